#include "app/FacebookMatchingReply.h"

#include "im/JabberCtxHelpers.h"
#include "model/XmlChildReaders.h"
#include "services/Soap.h"

namespace {

bool IsElementNamed(NETUtils::IXmlNamedNode* node, std::u16string_view name)
{
    if (!node || node->GetKind() != NETUtils::XML_NODE_ELEMENT)
        return false;
    SYSUtils::WStrRef text;
    node->GetName(text);
    return text.View() == name;
}

// The reply when it is the element itself, else its child of that name.
NETUtils::IXmlNamedNode* ReplyElement(NETUtils::IXmlNamedNode* reply, const char16_t* name)
{
    if (!reply)
        return nullptr;
    return IsElementNamed(reply, name) ? reply : FindChildElement(reply, name);
}

std::u16string FacebookMatchingReplyChildText(NETUtils::IXmlNamedNode* parent, const char16_t* name)
{
    return XmlElementText(FindChildElement(parent, name));
}

FacebookMatch ReadMatch(NETUtils::IXmlNamedNode* entry)
{
    return {FacebookMatchingReplyChildText(entry, u"fbid"), FacebookMatchingReplyChildText(entry, u"velmoid"), FacebookMatchingReplyChildText(entry, u"domain")};
}

} // namespace

void ForEachFacebookMatch(NETUtils::IXmlNamedNode* reply, const std::function<void(const FacebookMatch&)>& visit)
{
    ComQIPtr<NETUtils::IXmlElement> contacts(ReplyElement(reply, u"contacts"));
    if (!contacts)
        return;
    size_t taken = 0;
    for (NETUtils::IXmlNamedNode* node = contacts->GetFirstChild(); node && taken < kMaxFacebookMatches;
         node = node->GetNext()) {
        if (node->GetKind() != NETUtils::XML_NODE_ELEMENT)
            continue;
        const FacebookMatch match = ReadMatch(node);
        if (match.fbid.empty() || match.velmoid.empty() || match.domain.empty())
            continue;
        ++taken;
        visit(match);
    }
}

bool ReadVelmoIdReply(NETUtils::IXmlNamedNode* reply, FacebookMatch& out)
{
    out = {};
    NETUtils::IXmlNamedNode* info = ReplyElement(reply, u"userinfo");
    if (!info)
        return false;
    out = ReadMatch(info);
    return true;
}

std::u16string AccountIqBody(const std::vector<std::pair<const char16_t*, std::u16string>>& fields)
{
    std::u16string user, password, key;
    GetSignedInCredentials(user, password, key);
    std::vector<std::pair<const char16_t*, std::u16string>> all{{u"from", user}, {u"pwd", password}, {u"authkey", key}};
    all.insert(all.end(), fields.begin(), fields.end());
    ComPtr<NETUtils::IXmlElement> iq = NewXmlElement(u"iq");
    NETUtils::IXmlNamedNode* last = nullptr;
    std::vector<ComPtr<NETUtils::IXmlElement>> children;
    for (const auto& [name, text] : all) {
        children.push_back(MakeTextElement(name, text));
        if (last)
            last->SetNext(children.back().Get());
        else
            iq->SetFirstChild(children.back().Get());
        last = children.back().Get();
    }
    std::u16string body;
    SOAPUtils::XmlToStr(iq.Get(), body);
    return body;
}
