#include "app/CampaignReplies.h"

#include "model/XmlChildReaders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SysUtils.h"

#include <stdexcept>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

std::u16string CampaignRepliesNameOf(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return std::u16string(name.View());
}

NETUtils::IXmlNamedNode* FirstChildOf(NETUtils::IXmlNamedNode* node)
{
    ComQIPtr<NETUtils::IXmlElement> element(node);
    return element ? element->GetFirstChild() : nullptr;
}

// The first element of the chain named `name` (exact), skipping texts and other nodes.
NETUtils::IXmlNamedNode* FindElement(NETUtils::IXmlNamedNode* first, const char16_t* name)
{
    for (NETUtils::IXmlNamedNode* node = first; node; node = node->GetNext())
        if (node->GetKind() == NETUtils::XML_NODE_ELEMENT && CampaignRepliesNameOf(node) == name)
            return node;
    return nullptr;
}

bool SameNoCase(const std::u16string& a, const char16_t* b) { return win::WStrICmp(a.c_str(), b) == 0; }

// The text of the child element `name` of `element`; empty without one.
std::u16string CampaignRepliesChildText(NETUtils::IXmlNamedNode* element, const char16_t* name)
{
    return XmlElementText(FindElement(FirstChildOf(element), name));
}

} // namespace

void ReadInviteMessages(NETUtils::IXmlNamedNode* reply, const std::vector<std::u16string>& languages,
                        const InviteTextStore& store)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CRequestInviteMessages::InternalParse()");
    const auto missing = [](const char16_t* tag) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CRequestInviteMessages::InternalParse()- didn't find tag <%s>",
                 tag);
    };
    const auto readKind = [&](NETUtils::IXmlNamedNode* element, int kind) {
        NETUtils::IXmlNamedNode* first = FirstChildOf(element);
        for (const std::u16string& code : languages) {
            if (NETUtils::IXmlNamedNode* text = FindElement(first, code.c_str()))
                store(code, XmlElementText(text), kind);
            else
                LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CRequestInviteMessages::ParseMessages- didn't find tag <%s>",
                         code.c_str());
        }
    };
    NETUtils::IXmlNamedNode* pc = FindElement(reply, u"pc");
    if (!pc)
        return missing(u"pc");
    NETUtils::IXmlNamedNode* inPc = FirstChildOf(pc);
    static constexpr struct {
        const char16_t* tag;
        int kind;
    } kKinds[] = {{u"facebook", 0}, {u"mail", 5}, {u"twitter", 1}, {u"gmail", 2}, {u"yahoo", 3}, {u"outlook", 4}};
    for (const auto& k : kKinds) {
        NETUtils::IXmlNamedNode* element = FindElement(inPc, k.tag);
        if (!element)
            return missing(k.tag);
        readKind(element, k.kind);
    }
    NETUtils::IXmlNamedNode* dirOra = FindElement(inPc, u"DirOra");
    if (!dirOra)
        return missing(u"DirOra");
    NETUtils::IXmlNamedNode* inDirOra = FirstChildOf(dirOra);
    static constexpr struct {
        const char16_t* tag;
        int kind;
    } kHolders[] = {{u"VelmoUser", 6}, {u"NonVelmoUser", 7}};
    for (const auto& k : kHolders) {
        NETUtils::IXmlNamedNode* element = FindElement(inDirOra, k.tag);
        if (!element)
            return missing(k.tag);
        readKind(element, k.kind);
    }
}

bool ReadPreRollInfo(NETUtils::IXmlNamedNode* reply, PreRollInfo& out)
{
    NETUtils::IXmlNamedNode* precall = FindElement(reply, u"precall");
    if (!precall) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CSoapPreRollInfo::OnSoapRes() - didn't find tag <precall>");
        return false;
    }
    NETUtils::IXmlNamedNode* first = FirstChildOf(precall);
    for (NETUtils::IXmlNamedNode* item = first; item; item = item->GetNext()) {
        if (item->GetKind() != NETUtils::XML_NODE_ELEMENT || !SameNoCase(CampaignRepliesNameOf(item), u"item"))
            continue;
        const std::u16string id = CampaignRepliesChildText(item, u"id");
        std::optional<std::u16string>* target = SameNoCase(id, u"Get12Way")      ? &out.get12Way
                                                : SameNoCase(id, u"Cancel12Way")  ? &out.cancel12Way
                                                : SameNoCase(id, u"PreCallVideo") ? &out.preCallVideo
                                                                                  : nullptr;
        if (target)
            *target = CampaignRepliesChildText(item, u"url");
    }
    if (NETUtils::IXmlNamedNode* wt = FindElement(first, u"wt"))
        for (NETUtils::IXmlNamedNode* en = FirstChildOf(wt); en && out.splashUrls.size() < kMaxSplashPictures;
             en = en->GetNext())
            if (en->GetKind() == NETUtils::XML_NODE_ELEMENT && SameNoCase(CampaignRepliesNameOf(en), u"en"))
                out.splashUrls.push_back(CampaignRepliesChildText(en, u"splashurl"));
    return true;
}

void ForEachPushableId(NETUtils::IXmlNamedNode* reply, const std::function<void(const std::u16string& id)>& visit)
{
    if (!reply) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::CSoapPushableRoster::OnSoapRes() - didn't find xml");
        throw std::runtime_error("the pushable-rosters reply has no element");
    }
    for (NETUtils::IXmlNamedNode* node = FirstChildOf(reply); node; node = node->GetNext()) {
        if (node->GetKind() != NETUtils::XML_NODE_ELEMENT)
            continue;
        std::u16string id = XmlElementText(node);
        for (char16_t& c : id)
            c = win::WCharToLower(c);
        if (!id.empty())
            visit(id);
    }
}

std::u16string ReadBroadcastLink(NETUtils::IXmlNamedNode* reply)
{
    NETUtils::IXmlNamedNode* params = reply ? FindElement(reply, u"params") : nullptr;
    if (!params)
        throw std::runtime_error("the broadcast reply has no params element");
    return CampaignRepliesChildText(params, u"link");
}

bool IsWebAddress(const std::u16string& address)
{
    const size_t colon = address.find(u':');
    if (colon == std::u16string::npos || address.compare(colon, 3, u"://") != 0)
        return false;
    const std::u16string scheme = address.substr(0, colon);
    return SameNoCase(scheme, u"http") || SameNoCase(scheme, u"https");
}

std::u16string ReadSurveyUrl(NETUtils::IXmlNamedNode* reply)
{
    return XmlElementText(FindElement(reply, u"survey"));
}

NETUtils::IXmlNamedNode* FindVMByMsgIdMessage(NETUtils::IXmlNamedNode* reply)
{
    if (NETUtils::IXmlNamedNode* msg = FindElement(reply, u"msg"))
        return msg;
    return reply ? FindChildElement(reply, u"msg") : nullptr;
}
