// The replay of what the user did while offline: the roster store hands the stored actions back one
// at a time (paced by the context's two timers) and the own-service context sends each.
#include "im/JabberCtxVelmo.h"

#include "im/AIMsg.h"
#include "im/JabberCtxHelpers.h"
#include "model/GUIUsers.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/XmlDom.h"

#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/NodeList.h>

#define VELM_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxVelmo", level)

using NETUtils::IXmlElement;
namespace jx = NETUtils::JabberXml;

namespace {

Poco::XML::Element* FirstChildElement(Poco::XML::Node* node)
{
    for (Poco::XML::Node* child = node ? node->firstChild() : nullptr; child; child = child->nextSibling())
        if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE)
            return static_cast<Poco::XML::Element*>(child);
    return nullptr;
}

std::u16string NameOf(Poco::XML::Node* node) { return win::Utf8ToUtf16(node->nodeName()); }

// The element sent beside a stored chat line, from the stored record's first child: the time it was
// written, an offline group chat, or the members of a group chat.
ComPtr<IXmlElement> ChatExtension(Poco::XML::Element* stored)
{
    if (!stored)
        return {};
    const std::u16string name = NameOf(stored);
    if (name == u"c_time")
        return MakeTextElement(u"c_time", SYSUtils::XmlGetAttributeText(stored, u"TimeStamp"));
    if (name == u"c_off")
        return jx::NewElement(u"c_off");
    if (name == u"c_members") {
        ComPtr<IXmlElement> members = jx::NewElement(u"c_members");
        for (Poco::XML::Node* member = stored->firstChild(); member; member = member->nextSibling()) {
            if (member->nodeType() != Poco::XML::Node::ELEMENT_NODE)
                continue;
            const SYSUtils::WStrRef id = jx::MakeText(SYSUtils::XmlGetAttributeText(member, u"ID"));
            jx::AddChild(members.Get(), u"item", &id);
        }
        return members;
    }
    return {};
}

} // namespace

bool ReadOfflineChatXml(std::u16string_view text, StoredOfflineChat& out)
{
    SYSUtils::XmlDocumentPtr document = SYSUtils::XmlLoadDocument(win::Utf16ToUtf8(text));
    Poco::XML::Element* chat = document.isNull() ? nullptr : document->documentElement();
    if (!chat)
        return false;
    out.body = SYSUtils::XmlGetAttributeText(chat, u"Text");
    out.chatId = SYSUtils::XmlGetAttributeText(chat, u"ChatID");
    out.rightToLeft = SYSUtils::XmlGetAttributeText(chat, u"RTL") == u"1";
    out.extension = ChatExtension(FirstChildElement(chat));
    return true;
}

void CJabberCtxVelmo::OnDBOfflineAction(int32_t type, const std::u16string& jid, const std::u16string& text)
{
    LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::OnDBOfflineAction() - event received");
    if (type == -1) {
        LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::OnDBOfflineAction() - eOfflineActionFail - no action found in "
                                     u"table--> quiting...");
        m_actionTimer.KillTimer();
        return;
    }
    if (type == -2) {
        LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::OnDBOfflineAction() - eOfflineChatMsgFail - no action found "
                                     u"in table--> quiting...");
        m_offlineMsgTimer.KillTimer();
        return;
    }
    LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::OnDBOfflineAction() - JID [%s], TXT [%s]", jid.c_str(),
             text.c_str());
    CObjPtr<CGUIUser> contact = GetUser(jid, false, 0);
    if (!contact) {
        LogWrite(VELM_LOG(LOG_ERROR), u"CJabberCtxVelmo::OnOfflineAction() - could not find user by jid [%s]",
                 jid.c_str());
        return;
    }
    switch (type) {
    case AIMSGID_RECORDED_VIDEO:
    case AIMSGID_SEND_FILES: {
        ComPtr<CImplAIMsg> message = CreateAIMsg(static_cast<WORD>(type));
        if (auto video = AIMsgAs<CImplAIMsg_RECORDED_VIDEO>(message.Get()))
            video->SetText(text);
        else if (auto files = AIMsgAs<CImplAIMsg_SEND_FILES>(message.Get()))
            files->SetText(text);
        SendAIMsg(jid, message.Get());
        break;
    }
    case AIMSGID_REQUEST_SUBSCRIBTION:
        RequestSubscribtion(contact.Get(), text, false);
        break;
    case AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE:
        if (text.empty() && !m_offlineChatSenders.empty())
            m_offlineChatSenders.erase(m_offlineChatSenders.begin()); // that sender's messages are all sent
        else
            SendOfflinceChatMessage(text, contact.Get());
        break;
    default:
        LogWrite(VELM_LOG(LOG_ERROR), u"CJabberCtxVelmo::OnOfflineAction() - wrong nID [%d]", static_cast<int>(type));
        break;
    }
}

void CJabberCtxVelmo::SendOfflinceChatMessage(const std::u16string& text, CGUIUser* contact)
{
    try {
        StoredOfflineChat chat;
        if (!contact || text.empty() || !ReadOfflineChatXml(text, chat))
            return;
        std::u16string displayName;
        if (CObjPtr<CGUIUser> me = GetSignedInUser())
            displayName = me->GetGuiName();
        ComPtr<CTaskEx> task(new CTaskEx_JabOut_SendChatMsg(contact->GetJid(), displayName, chat.body, u"", false,
                                                            chat.chatId, chat.extension.Get(), chat.rightToLeft));
        Post(task.Get());
    } catch (...) {
        LogWrite(VELM_LOG(LOG_ERROR), u"CJabberCtxVelmo::SendOfflinceChatMessage");
    }
}
