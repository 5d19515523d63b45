#include "model/SignInSessionReader.h"

#include "model/XmlChildReaders.h"

#include <optional>

namespace {

// A signed 32-bit attribute value; none when it is missing or not a number.
std::optional<int32_t> ReadNumber(NETUtils::IXmlNamedNode* element, const WCHAR* name)
{
    if (!element)
        return std::nullopt;
    std::u16string text;
    ReadXmlChildText(element, name, text);
    if (text.empty())
        return std::nullopt;
    uint32_t value = 0;
    try {
        ReadXmlChildUInt32(element, name, value);
    } catch (const CXmlNumberError&) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

void ReadPositive(NETUtils::IXmlNamedNode* element, const WCHAR* name, int32_t& out)
{
    if (const std::optional<int32_t> value = ReadNumber(element, name); value && *value > 0)
        out = *value;
}

std::u16string NodeName(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return std::u16string(name.View());
}

} // namespace

SignInSessionValues ReadSignInSessionValues(NETUtils::IXmlNamedNode* reply)
{
    SignInSessionValues values;
    if (NETUtils::IXmlNamedNode* params = FindChildElement(reply, u"params")) {
        ReadPositive(params, u"roster_max_allowed", values.rosterMaxAllowed);
        ReadPositive(params, u"unknown_max_allowed", values.unknownMaxAllowed);
        ReadPositive(params, u"invite_max", values.inviteMax);
        ReadPositive(params, u"pushableperiod", values.pushablePeriodMinutes);
        if (const std::optional<int32_t> package = ReadNumber(params, u"package"); package && *package >= 0) {
            values.hasPackage = true;
            values.package = *package;
        }
    }
    if (NETUtils::IXmlNamedNode* banners = FindChildElement(reply, u"banners")) {
        if (const std::optional<int32_t> flags = ReadNumber(banners, u"flags")) {
            values.hasBannerFlags = true;
            values.bannerFlags = static_cast<DWORD>(*flags);
        }
        ComQIPtr<NETUtils::IXmlElement> list(banners);
        for (NETUtils::IXmlNamedNode* child = list ? list->GetFirstChild() : nullptr; child; child = child->GetNext()) {
            if (child->GetKind() != NETUtils::XML_NODE_ELEMENT || NodeName(child) != u"banner")
                continue;
            const std::optional<int32_t> module = ReadNumber(child, u"module");
            if (!module || *module < 0 || *module >= SignInSessionValues::kMaxBannerModules)
                continue;
            std::u16string url;
            ReadXmlChildText(child, u"url", url);
            values.bannerUrls[*module] = std::move(url);
        }
    }
    if (NETUtils::IXmlNamedNode* version = FindChildElement(reply, u"version")) {
        if (const std::optional<int32_t> show = ReadNumber(version, u"show_welcome_popup")) {
            values.hasWelcome = true;
            values.showWelcome = *show != 0;
            values.welcomeVersion = ReadNumber(version, u"welcome_popup_version").value_or(-1);
            ReadXmlChildText(version, u"welcome_popup_id", values.welcomePageId);
        }
    }
    return values;
}
