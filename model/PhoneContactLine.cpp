#include "model/PhoneContactLine.h"

#include "model/VCard.h"

#include <algorithm>
#include <array>

namespace {

std::u16string Field(std::u16string text)
{
    std::replace(text.begin(), text.end(), u';', u',');
    return text;
}

} // namespace

std::u16string FormatPhoneContactLine(const PhoneContactFields& f)
{
    return u" " + Field(f.name) + u"; " + Field(f.mobile) + u"; " + Field(f.home) + u"; " + Field(f.office) + u"; " +
           Field(f.email);
}

bool ParsePhoneContactLine(std::u16string_view line, PhoneContactFields& fields)
{
    std::array<std::u16string*, 5> slots{&fields.name, &fields.mobile, &fields.home, &fields.office, &fields.email};
    for (std::u16string* slot : slots)
        slot->clear();
    size_t taken = 0, at = 0;
    while (taken < slots.size()) {
        at = line.find_first_not_of(u';', at);
        if (at == std::u16string_view::npos)
            break;
        const size_t end = std::min(line.find(u';', at), line.size());
        *slots[taken++] = contact_text::Trim(line.substr(at, end - at));
        at = end;
    }
    return !fields.name.empty() && (!fields.mobile.empty() || !fields.home.empty() || !fields.office.empty());
}
