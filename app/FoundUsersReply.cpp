#include "app/FoundUsersReply.h"

#include "model/XmlChildReaders.h"

namespace {

std::u16string FoundUsersReplyNameOf(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return std::u16string(name.View());
}

} // namespace

void ForEachFoundUser(NETUtils::IXmlNamedNode* reply, const std::function<void(const FoundUser&)>& visit)
{
    if (!reply)
        return;
    NETUtils::IXmlNamedNode* sn = reply;
    if (reply->GetKind() != NETUtils::XML_NODE_ELEMENT || FoundUsersReplyNameOf(reply) != u"sn")
        sn = FindChildElement(reply, u"sn");
    ComQIPtr<NETUtils::IXmlElement> list(sn);
    if (!list)
        return;
    size_t taken = 0;
    for (NETUtils::IXmlNamedNode* node = list->GetFirstChild(); node && taken < kMaxFoundUsers; node = node->GetNext()) {
        if (node->GetKind() != NETUtils::XML_NODE_ELEMENT || FoundUsersReplyNameOf(node) != u"contact")
            continue;
        FoundUser user;
        ReadXmlChildText(node, u"velmo_uid", user.id);
        if (user.id.empty())
            continue;
        ReadXmlChildText(node, u"jabberdomain", user.domain);
        ReadXmlChildText(node, u"mail", user.mail);
        ++taken;
        visit(user);
    }
}
