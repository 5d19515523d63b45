#include "model/VCard.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"

namespace contact_text {

std::u16string ToLower(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = win::WCharToLower(c);
    return out;
}

std::u16string Trim(std::u16string_view text)
{
    auto white = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    size_t b = 0, e = text.size();
    while (b < e && white(text[b]))
        ++b;
    while (e > b && white(text[e - 1]))
        --e;
    return std::u16string(text.substr(b, e - b));
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (win::WCharToLower(a[i]) != win::WCharToLower(b[i]))
            return false;
    }
    return true;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

} // namespace contact_text

std::u16string CVCard::GetJid() const
{
    CriticalSectionLock g(m_lock);
    return m_sJid;
}

std::u16string CVCard::GetDisplayName() const
{
    CriticalSectionLock g(m_lock);
    return m_sDisplayName;
}

void CVCard::SetDisplayName(std::u16string_view name)
{
    std::u16string trimmed = contact_text::Trim(name);
    CriticalSectionLock g(m_lock);
    m_sDisplayName = std::move(trimmed);
}

std::u16string CVCard::GetPhoneNumber(int kind) const
{
    switch (kind) {
    case PHONE_MOBILE:
        return m_sMobilePhone;
    case PHONE_HOME:
        return m_sHomePhone;
    case PHONE_OFFICE:
        return m_sOfficePhone;
    default:
        LogWrite(LOG_SITE_NAMED("guts", u"User", LOG_WARNING), u"User %s have unknown phone type: %d", GetJid().c_str(),
                 kind);
        return {};
    }
}

void CVCard::Clear()
{
    CriticalSectionLock g(m_lock);
    m_sDisplayName.clear();
    m_sHomePhone.clear();
    m_sOfficePhone.clear();
    m_sMobilePhone.clear();
    m_sPictureId.clear();
    m_dwPrivacyFlag0 = 1;
    m_bPictureVisible = 1;
    m_dwPrivacyFlag8 = 1;
    m_nRevision = -1;
    m_dwDefaultPhone = PHONE_OTHER;
    m_dwVCardRequestState = 0;
    m_nNeededRevision = -1;
}
