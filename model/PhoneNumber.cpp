#include "model/PhoneNumber.h"

#include "model/CountryTable.h"
#include "model/VCard.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"

#include <algorithm>

int PhoneKindFromLookupKind(int lookupKind)
{
    switch (lookupKind) {
    case 0:
        return PHONE_HOME;
    case 1:
        return PHONE_MOBILE;
    case 2:
        return PHONE_OFFICE;
    default:
        return PHONE_OTHER;
    }
}

std::u16string GetDialingAccessCode()
{
    CSettingsReg::CDialer dialer;
    dialer.Reset();
    dialer.Load();
    return dialer.DialingAccessCode;
}

void SplitPhoneNumber(std::u16string_view number, std::u16string& code, std::u16string& rest)
{
    if (number.empty() || number.front() != u'+') {
        SplitPhoneNumber(number, {}, code, rest);
        return;
    }
    SplitPhoneNumber(number, GetDialingAccessCode(), code, rest);
}

void SplitPhoneNumber(std::u16string_view number, std::u16string_view accessCode, std::u16string& code,
                      std::u16string& rest)
{
    if (number.empty())
        return;
    if (number.front() != u'+') {
        rest.assign(number);
        return;
    }
    std::u16string s(number);
    // Only the whole access code right after the "+" is dropped, and exactly its length.
    if (!accessCode.empty() && s.size() > accessCode.size() && std::u16string_view(s).substr(1, accessCode.size()) == accessCode)
        s.erase(1, accessCode.size());
    const size_t longest = std::min<size_t>(s.size() - 1, 4);
    for (size_t n = longest; n >= 1; --n) {
        std::u16string_view candidate = std::u16string_view(s).substr(1, n);
        if (FindCountryByDialCode(candidate, std::u16string_view(s).substr(1 + n)) != -1) {
            code.assign(candidate);
            rest = s.substr(1 + n);
            return;
        }
    }
    code.clear();
    rest = std::move(s);
}

void FormatPhoneNumber(std::u16string_view number, std::u16string& text)
{
    std::u16string code, rest;
    SplitPhoneNumber(number, code, rest);
    text = code.empty() ? rest : u"(+" + code + u") " + rest;
}

std::u16string PrefixPlus(std::u16string_view text) { return u"+" + std::u16string(text); }

bool AddDialCode(std::u16string_view number, std::u16string_view code, std::u16string& full)
{
    if (number.empty())
        return false;
    if (number.front() == u'+') {
        if (number.size() == 1)
            return false;
        full.assign(number);
        return true;
    }
    full = u"+" + std::u16string(code) + std::u16string(number);
    return true;
}

void StripPhoneFormatting(std::u16string& text)
{
    text = contact_text::ToLower(text);
    std::erase_if(text, [](char16_t c) { return c == u')' || c == u'(' || c == u' ' || c == u'-' || c == u'.'; });
}

namespace {

// The key of a telephone keypad letter (lower case), 0 for any other character.
char16_t KeypadDigit(char16_t c)
{
    static constexpr std::u16string_view kKeys[] = {u"", u"abc", u"def", u"ghi", u"jkl", u"mno", u"pqrs", u"tuv", u"wxyz"};
    for (size_t key = 0; key < std::size(kKeys); ++key)
        if (kKeys[key].find(c) != std::u16string_view::npos)
            return static_cast<char16_t>(u'1' + key);
    return 0;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

bool NormalizePhoneNumber(std::u16string& number, std::u16string& code, std::u16string_view fallbackDialCode)
{
    // 1. A stripped copy split into its dialing code and national number.
    std::u16string text = number;
    StripPhoneFormatting(text);
    std::u16string found, national;
    SplitPhoneNumber(text, found, national);
    // 2-3. The national number: keypad letters after its first character become digits.
    if (national.empty())
        return false;
    for (size_t i = 0; i < national.size(); ++i) {
        const char16_t c = national[i];
        if (c > 0xFF)
            return false;
        if (IsDigit(c) || c == u'#' || c == u'*')
            continue;
        const char16_t digit = i == 0 ? 0 : KeypadDigit(c);
        if (!digit)
            return false;
        national[i] = digit;
    }
    // 4. The full number, with the dialer's country where the number named none.
    const std::u16string dialCode = found.empty() ? std::u16string(fallbackDialCode) : found;
    number = dialCode.empty() ? national : u"+" + dialCode + national;
    if (found.empty()) {
        std::u16string again, rest;
        SplitPhoneNumber(number, again, rest);
        found = std::move(again);
        if (!found.empty())
            national = std::move(rest);
    }
    code = found;
    // 5. North American numbers have their area code and local number.
    return code != u"1" || national.size() > 7;
}

bool NormalizePhoneNumber(std::u16string& number, std::u16string& code)
{
    IMainDlgHost* host = GetMainDlgHost();
    const int country = host ? host->DialingCountry() : -1;
    const CountryRow* row = country >= 0 ? GetCountryRow(static_cast<uint32_t>(country)) : nullptr;
    return NormalizePhoneNumber(number, code, row ? row->dialCode : std::u16string_view());
}

bool IsDestinationCode(std::u16string_view destinations, std::u16string_view code)
{
    static constexpr std::u16string_view kSeparator = u"; ";
    while (true) {
        const size_t end = destinations.find(kSeparator);
        std::u16string_view entry = destinations.substr(0, end);
        if (entry.empty())
            return false;
        while (!entry.empty() && entry.front() == u'0')
            entry.remove_prefix(1);
        if (contact_text::EqualsNoCase(entry, code))
            return true;
        if (end == std::u16string_view::npos)
            return false;
        destinations.remove_prefix(end + kSeparator.size());
    }
}
