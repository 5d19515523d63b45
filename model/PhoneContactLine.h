// One telephone contact as the Outlook import hands it to the phone book: a text line of five fields,
// " name; mobile; home; office; e-mail". The import writes the lines and the phone book reads them
// back. Any thread.
#pragma once

#include <string>
#include <string_view>

struct PhoneContactFields {
    std::u16string name, mobile, home, office, email;
};

// The line of a contact. A ';' inside a field is written as ',': a name such as "Smith; John" would
// otherwise shift every field after it when the line is read back.
std::u16string FormatPhoneContactLine(const PhoneContactFields& fields);

// Reads a line: cut at ';' (a run of them is one cut, so the blank after each ';' is what keeps an
// empty field), each token trimmed, the first five by position; later ones are ignored. True when the
// contact has a name and at least one of the three numbers.
bool ParsePhoneContactLine(std::u16string_view line, PhoneContactFields& fields);
