// Outgoing chat of both XMPP contexts: a line or a composing notice goes to the worker while the
// context is connected and into the roster store as an offline chat record while it is not.
#include "im/JabberCtxBase.h"

#include "im/AIMsg.h"
#include "im/JabberCtxHelpers.h"
#include "model/GUIUsers.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"
#include "runtime/XmlDom.h"
#include "services/MainDlg.h"

#define CHAT_LOG(level) LOG_SITE("jabr", level)

using namespace SYSUtils;

namespace {

// Clients from this version on decode escaped chat text.
constexpr uint64_t kEscapedChatVersion = 0x0001000000030046ull;

std::u16string NodeName(NETUtils::IXmlNamedNode* node)
{
    WStrRef name;
    node->GetName(name);
    return std::u16string(name.View());
}

std::u16string FirstChildName(NETUtils::IXmlNamedNode* node)
{
    ComQIPtr<NETUtils::IXmlElement> element(node);
    NETUtils::IXmlNamedNode* child = element ? element->GetFirstChild() : nullptr;
    return child ? NodeName(child) : std::u16string();
}

void Require(bool ok)
{
    if (!ok)
        RaiseError(E_FAIL, nullptr);
}

} // namespace

std::u16string EscapeChatText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        switch (c) {
        case u'%': out += u"%%"; break;
        case u'&': out += u"%3"; break;
        case u'<': out += u"%1"; break;
        case u'>': out += u"%2"; break;
        default: out += c;
        }
    }
    return out;
}

std::u16string MakeOfflineChatXml(std::u16string_view text, std::u16string_view chatId,
                                  NETUtils::IXmlElement* group, bool rightToLeft, uint64_t utcNow)
{
    XmlDocumentPtr doc = XmlCreateDocument();
    Require(!doc.isNull());
    XmlElementPtr root;
    XmlAppendChildElement(u"chat", VARIANT(), root, doc);
    Require(!root.isNull());
    doc->appendChild(root);
    XmlPutAttribute(u"Text", root, VARIANT::Bstr(text));
    XmlPutAttribute(u"ChatID", root, VARIANT::Bstr(chatId));
    XmlPutAttribute(u"RTL", root, VARIANT::Bstr(rightToLeft ? u"1" : u"0"));
    if (group) {
        for (NETUtils::IXmlNamedNode* node = group; node; node = node->GetNext()) {
            const std::u16string name = NodeName(node);
            if (name == u"c_off") {
                XmlElementPtr off;
                XmlAppendChildElement(u"c_off", VARIANT(), off, doc);
                Require(!off.isNull());
                root->appendChild(off);
                break;
            }
            if (name == u"c_members") {
                XmlElementPtr members;
                XmlAppendChildElement(u"c_members", VARIANT(), members, doc);
                Require(!members.isNull());
                ComQIPtr<NETUtils::IXmlElement> list(node);
                for (NETUtils::IXmlNamedNode* item = list ? list->GetFirstChild() : nullptr; item;
                     item = item->GetNext()) {
                    XmlElementPtr user;
                    XmlAppendChildElement(u"user", VARIANT(), user, doc);
                    Require(!user.isNull());
                    XmlPutAttribute(u"ID", user, VARIANT::Bstr(FirstChildName(item)));
                    members->appendChild(user);
                }
                root->appendChild(members);
                break;
            }
        }
    } else {
        XmlElementPtr time;
        XmlAppendChildElement(u"c_time", VARIANT(), time, doc);
        Require(!time.isNull());
        XmlSetAttributeVariant(VARIANT::UI8(utcNow), time, u"TimeStamp");
        root->appendChild(time);
    }
    return win::Utf8ToUtf16(XmlDocumentText(doc));
}

bool CJabberCtxBase::SendChatMsg(CGUIUser* contact, const std::u16string& text, bool composing,
                                 const std::u16string& chatId, NETUtils::IXmlElement* group,
                                 const std::u16string& resource, bool rightToLeft, void* parent)
{
    if (!contact)
        return false;
    const int32_t presence = contact->m_nPresence;
    const bool absent = presence == PRESENCE_OFFLINE || presence == PRESENCE_INVISIBLE ||
                        presence == PRESENCE_UNKNOWN || presence == PRESENCE_OFFLINE_UNSEEN;
    if ((contact->m_dwSubscription & kSubscriptionTo) && absent && text.empty() && !(!chatId.empty() && !composing))
        return false;

    const std::u16string body = contact->m_qwClientVersion >= kEscapedChatVersion ? EscapeChatText(text) : text;
    if (!IsConnected()) {
        if (composing)
            return true;
        return StoreOfflineChatMessage(contact, body, chatId, group, rightToLeft, parent);
    }

    std::u16string to = contact->GetJid();
    if (!resource.empty() && presence != PRESENCE_OFFLINE)
        to += u"/" + resource;
    std::u16string displayName;
    if (CObjPtr<CGUIUser> me = GetSignedInUser())
        displayName = me->GetGuiName();
    ComPtr<CTaskEx> task(
        new CTaskEx_JabOut_SendChatMsg(to, displayName, body, u"", composing, chatId, group, rightToLeft));
    PostOut(task.Get());
    return true;
}

bool CJabberCtxBase::StoreOfflineChatMessage(CGUIUser* contact, const std::u16string& text,
                                             const std::u16string& chatId, NETUtils::IXmlElement* group,
                                             bool rightToLeft, void* parent)
{
    const int stored = m_roster.GetNumOfflineChat();
    IMainDlgHost* host = GetMainDlgHost();
    if (host) {
        host->RaiseOfflineChatHighest(stored + 1);
        if (stored >= host->OfflineChatLimit() && host->ShowConnectionLostDlg(parent)) {
            LogWrite(CHAT_LOG(LOG_ERROR), u"offline chat store is full, message to %s dropped",
                     contact->GetJid().c_str());
            return false;
        }
    }
    const std::u16string xml = MakeOfflineChatXml(text, chatId, group, rightToLeft, win::UtcNowFileTime());
    contact->m_bPendingAction = 1;
    m_roster.AddOfflineAction(contact->GetJid(), AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, xml);
    return true;
}
