#include "model/PhoneNumber.h"

#include "model/CountryTable.h"
#include "model/VCard.h"
#include "runtime/SettingsReg.h"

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
