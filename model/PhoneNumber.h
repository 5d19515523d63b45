// Phone-number texts: splitting an international number into its dialing code and national rest,
// its display form, completing a national number, and the one mapping between the contact list's
// number kinds and the phone kinds that dialers store and show.
#pragma once

#include <string>
#include <string_view>

// The kind FindUserByPhoneNumber reports (0 home, 1 mobile, 2 telephone, else none) as a PhoneKind
// (model/VCard.h). A dialer maps it once, before it stores or dials.
int PhoneKindFromLookupKind(int lookupKind);

// The access code that leaves the national network ("Dialer" settings, "011" by default).
std::u16string GetDialingAccessCode();

// Splits "+<code><rest>" at the longest known dialing code (four digits down to one). A number
// written as "+", the access code and an international number is read without the access code.
// Without a known code, `code` becomes "" and `rest` the whole number with its "+". A national
// number (no "+") goes to `rest` as it is and leaves `code` untouched; an empty number leaves both.
void SplitPhoneNumber(std::u16string_view number, std::u16string& code, std::u16string& rest);
// The same with the access code given.
void SplitPhoneNumber(std::u16string_view number, std::u16string_view accessCode, std::u16string& code,
                      std::u16string& rest);
// "(+<code>) <rest>" for a number with a known code, else the number as it is.
void FormatPhoneNumber(std::u16string_view number, std::u16string& text);
// "+" followed by the text.
std::u16string PrefixPlus(std::u16string_view text);
// The number in international form: a "+" number as it is, a national one behind "+" and `code`.
// False for an empty number and for a lone "+".
bool AddDialCode(std::u16string_view number, std::u16string_view code, std::u16string& full);

// The text in lower case without the formatting a typed number carries: every ")", "(", blank, "-"
// and ".".
void StripPhoneFormatting(std::u16string& text);
// Checks a dialled number and rewrites it to its full international form "+<code><national>": the
// formatting stripped, letters after the first national character read as telephone keypad digits,
// "#" and "*" kept anywhere. A number without a known dialing code takes `fallbackDialCode`; `code`
// receives the dialing code found. False, with the number left as given, when the national part is
// empty, holds a character above 255, starts with anything but a digit, "#" or "*", or holds a
// character that is no keypad letter; false after the rewrite for a number of code "1" without more
// than 7 national characters.
bool NormalizePhoneNumber(std::u16string& number, std::u16string& code, std::u16string_view fallbackDialCode);
// The same with the dialing code of the country the main window's dialer shows as the fallback.
bool NormalizePhoneNumber(std::u16string& number, std::u16string& code);
// Whether `code` is one of the "; "-separated destinations (each without its leading "0"s, compared
// without regard to case); the list ends at its first empty entry.
bool IsDestinationCode(std::u16string_view destinations, std::u16string_view code);

