#include "guiutils/Credits.h"

#include "model/AppHelpers.h"
#include "model/XmlChildReaders.h"
#include "runtime/ComPtr.h"
#include "runtime/Log.h"
#include "services/CallMgr.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// The first element of the chain named exactly `name`.
NETUtils::IXmlNamedNode* FindElement(NETUtils::IXmlNamedNode* first, const WCHAR* name)
{
    for (NETUtils::IXmlNamedNode* n = NETUtils::FindObjectByName(first, name); n;
         n = NETUtils::FindObjectByName(n->GetNext(), name))
        if (n->GetKind() == NETUtils::XML_NODE_ELEMENT)
            return n;
    return nullptr;
}

} // namespace

float CCredits::ReadNumber(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    // Only the characters a number can hold reach the converter; it stops where the number ends.
    std::string ascii;
    if (i < text.size() && text[i] == u'+')
        ++i;
    for (; i < text.size() && ascii.size() < 64; ++i) {
        const char16_t c = text[i];
        if (c > 0x7F)
            break;
        ascii.push_back(static_cast<char>(c));
    }
    float value = 0;
    const std::from_chars_result read = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // Out of range, "inf" and "nan" are no balance.
    return read.ec == std::errc() && std::isfinite(value) ? value : 0.0f;
}

bool CCredits::UpdateCredits(NETUtils::IXmlNamedNode* node)
{
    try {
        ComQIPtr<NETUtils::IXmlElement> element(node);
        NETUtils::IXmlNamedNode* credit = element ? FindElement(element->GetFirstChild(), u"credit") : nullptr;
        if (!credit) {
            LogWrite(LOG_SITE("guts", LOG_ERROR), u"CCredits::UpdateCredits() - didn't find tag <credit>");
            return false;
        }
        auto read = [credit](const char16_t* name) {
            std::u16string text;
            ReadXmlChildText(credit, name, text);
            const std::u16string quoted = u"\"" + std::u16string(name) + u"\"";
            LogWrite(LOG_SITE("guts", LOG_INFO), u"CCredits::UpdateCredits()  - reading attr : %s, val : %s",
                     quoted.c_str(), text.c_str());
            return text;
        };
        m_fAmount = ReadNumber(read(u"amount"));
        const float total = ReadNumber(read(u"totalbalance"));
        if (ICallMgr* calls = GetCallMgr())
            calls->SetCredits(total, m_fAmount);
        m_bBuyCredit = read(u"buycredit") == u"1";
        m_strDestinations = read(u"destinations");
        if (const std::u16string recharge = read(u"autorecharge"); !recharge.empty())
            m_bAutoRecharge = recharge == u"1";
        m_fMinCreditBalance = ReadNumber(read(u"mincreditbalance"));
        m_strUrlBuyCredits = read(u"urlbuycredits");
        return true;
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"Unknown exception in %s", u"CCredits::UpdateCredits()");
        return false;
    }
}

std::u16string CCredits::GetDefaultBuyCreditsUrl() { return BuildPartnerLinkUrl(3); }
