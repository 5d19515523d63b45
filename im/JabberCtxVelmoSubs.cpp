// Presence subscriptions of the own-service context turned into friend requests (asked, answered,
// kept while offline), and the blocked contacts kept as the privacy list "blist" on the server.
#include "im/JabberCtxVelmo.h"

#include "im/AIMsg.h"
#include "im/JabberCtxHelpers.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <string>

#define VELM_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxVelmo", level)

using NETUtils::IXmlElement;
namespace jx = NETUtils::JabberXml;

namespace {

// Builds the items of "blist" for one call: a "deny" item per blocked contact, numbered from 1, then
// the final "allow" item. The items are siblings under a holder; the Jabber layer copies the first
// with its siblings into the list.
class BlacklistBuilder {
public:
    BlacklistBuilder() : m_holder(jx::NewElement(u"list")) {}

    void Deny(std::u16string_view jid)
    {
        IXmlElement* item = jx::AddChild(m_holder.Get(), u"item");
        jx::AddAttribute(item, u"type", jx::MakeText(u"jid"));
        jx::AddAttribute(item, u"value", jx::MakeText(jid));
        jx::AddAttribute(item, u"action", jx::MakeText(u"deny"));
        jx::AddAttribute(item, u"order", NextOrder());
        for (const char16_t* stanza : {u"message", u"iq", u"presence-out"})
            jx::AddChild(item, stanza);
    }
    // Adds the final item and gives the first one.
    IXmlElement* Finish()
    {
        IXmlElement* item = jx::AddChild(m_holder.Get(), u"item");
        jx::AddAttribute(item, u"action", jx::MakeText(u"allow"));
        jx::AddAttribute(item, u"order", NextOrder());
        return jx::ChildElement(m_holder.Get(), u"item");
    }

private:
    SYSUtils::WStrRef NextOrder() { return jx::MakeText(win::Utf8ToUtf16(std::to_string(++m_order))); }

    ComPtr<IXmlElement> m_holder;
    unsigned m_order = 0;
};

std::u16string AttrText(IXmlElement* element, const char16_t* name)
{
    SYSUtils::WStrRef value;
    jx::GetAttribute(element, name, value);
    return std::u16string(value.View());
}

// A whole bare jid: a user part, one "@" and a domain, without a resource.
bool IsBareJid(std::u16string_view text)
{
    const size_t at = text.find(u'@');
    return at != std::u16string_view::npos && at > 0 && at + 1 < text.size() &&
           text.find(u'@', at + 1) == std::u16string_view::npos && text.find(u'/') == std::u16string_view::npos;
}

} // namespace

void CJabberCtxVelmo::RequestSubscribtion(CGUIUser* contact, const std::u16string& text, bool list)
{
    if (!contact)
        return;
    const std::u16string jid = contact->GetJid();
    CObjPtr<CGUIUser> me = GetSignedInUser();
    if (me && contact_text::EqualsNoCase(jid, me->GetJid())) {
        LogWrite(VELM_LOG(LOG_WARNING),
                 u"CJabberCtxVelmo::RequestSubscribtion() - user is trying to subscribe himeself --> abort");
        return;
    }
    if (!m_serviceDomain.empty() && contact_text::EqualsNoCase(contact->GetDomain(), m_serviceDomain)) {
        LogWrite(VELM_LOG(LOG_WARNING),
                 u"CJabberCtxVelmo::RequestSubscribtion() - user [%s] is trying to subscribe user with old domain --> abort",
                 jid.c_str());
        return;
    }
    if (contact->m_dwSubscription & SUB_TO)
        return;
    IMainDlgHost* host = GetMainDlgHost();
    if ((contact->m_dwSubscription & SUB_BLOCKED) && host)
        host->SetUserBlocked(contact, false, false, true);
    if (!(contact->m_dwSubscription & SUB_ASK)) {
        const bool wasContact = contact->IsContact();
        contact->SetSubscriptionFlags(contact->m_dwSubscription | SUB_ASK | SUB_IN_ROSTER);
        SetUser(contact, !wasContact);
        if (list) {
            CObjPtr<CGUIUsers> added(new CGUIUsers);
            added->SetAt(contact->GetUserName(), CObjPtr<CGUIUser>(contact));
            LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::RequestSubscribtion - calling AddUsers [count : %ld]",
                     static_cast<long>(added->GetCount()));
            if (host)
                host->AddUsers(added.Get(), false);
        }
        contact->NotifyChanged(USER_CHANGE_SUBS);
    }
    ComPtr<IXmlElement> status;
    if (!text.empty())
        status = MakeTextElement(u"status", text);
    if (host && host->IsXmppConnected()) {
        ComPtr<CTaskEx> task(new CTaskEx_JabOut_RequestSubscription(jid, status.Get()));
        Post(task.Get());
        return;
    }
    LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::RequestSubscribtion() - calling database AddOfflineAction");
    m_roster.AddOfflineAction(jid, AIMSGID_REQUEST_SUBSCRIBTION, text);
}

void CJabberCtxVelmo::AllowSubscribtion(CGUIUser* contact, bool allow)
{
    if (!contact)
        return;
    if (!allow) {
        RemoveUser(contact, 0);
        return;
    }
    contact->SetSubscriptionFlags(contact->m_dwSubscription | SUB_FROM);
    ComPtr<CTaskEx> task(new CTaskEx_JabOut_AllowSubscribtion(contact->GetJid()));
    Post(task.Get());
}

void CJabberCtxVelmo::OnJabberSubscribe(Element*, const WStrRef& from, bool subscribe, const WStrRef& textRef)
{
    CObjPtr<CGUIUser> contact = GetUser(from.View(), true, 1);
    if (!contact)
        return;
    contact->SetSubscriptionFlags(contact->m_dwSubscription | SUB_IN_ROSTER);
    if (!subscribe) {
        contact->SetSubscriptionFlags(contact->m_dwSubscription & ~SUB_FROM);
        if (contact->m_dwSubscription & ~SUB_IN_ROSTER)
            m_roster.UpdateUser(contact);
        else
            m_roster.RemoveUser(contact);
        contact->NotifyChanged(USER_CHANGE_SUBS);
        return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    if (contact->m_dwSubscription & SUB_TO) {
        // We already see the contact's presence: this completes the two-way subscription.
        AllowSubscribtion(contact.Get(), true);
        if (host)
            host->OnSubscriptionAccepted(contact.Get());
        contact->NotifyChanged(USER_CHANGE_SUBS);
        m_roster.UpdateUser(contact);
        return;
    }
    if (contact->m_dwSubscription & SUB_BLOCKED)
        return;
    contact->SetSubscriptionFlags(contact->m_dwSubscription | SUB_THEIR_REQUEST);
    if (contact->IsContact()) {
        AllowSubscribtion(contact.Get(), true);
        RequestSubscribtion(contact.Get(), std::u16string(), true);
        return;
    }
    // Someone outside the contact list: the user decides, whatever text came with the request (a text
    // alone would otherwise hand our presence to any stranger who types a line).
    if (!textRef.View().empty())
        LogWrite(VELM_LOG(LOG_INFO), u"OnJabberSubscribe - request with a text from %s left to the user",
                 contact->GetJid().c_str());
    CObjPtr<CGUIUsers> requests(new CGUIUsers);
    requests->SetAt(contact->GetUserName(), contact);
    LogWrite(VELM_LOG(LOG_INFO), u"calling to show module request for presence (MODULE_REQUEST_PRESENCE)");
    if (host)
        host->ShowModule(MODULE_REQUEST_PRESENCE, requests.Get(), std::u16string(), nullptr, 0, std::u16string(), 0);
}

void CJabberCtxVelmo::OnJabberSubscribeReply(Element*, const WStrRef& from, bool subscribed)
{
    CObjPtr<CGUIUser> contact = GetUser(from.View(), true, 1);
    if (!contact || !contact->IsContact())
        return;
    if (!subscribed) {
        contact->SetSubscriptionFlags(contact->m_dwSubscription & ~SUB_TO);
        contact->m_nPreviousPresence = contact->m_nPresence;
        contact->m_nPresence = PRESENCE_UNKNOWN;
        contact->NotifyChanged(USER_CHANGE_SUBS | USER_CHANGE_STATUS);
        return;
    }
    if (contact->m_dwSubscription & SUB_TO)
        return;
    const bool wasContact = contact->IsContact();
    contact->SetSubscriptionFlags((contact->m_dwSubscription & ~SUB_ASK) | SUB_TO);
    contact->m_nPreviousPresence = contact->m_nPresence;
    contact->m_nPresence = PRESENCE_OFFLINE;
    SetUser(contact.Get(), !wasContact);
    contact->NotifyChanged(USER_CHANGE_SUBS | USER_CHANGE_STATUS);
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || host->GetUsersCount() <= 1)
        SetPresence(true);
}

void CJabberCtxVelmo::OnJabberBlacklist(Element* firstItem)
{
    UserMap& contacts = GetUserDirectory();
    for (size_t i = 0, n = contacts.GetCount(); i < n; ++i) {
        CObjPtr<CGUIUser> contact = contacts.GetAt(i);
        if (!contact || !(contact->m_dwSubscription & SUB_BLOCKED))
            continue;
        contact->SetSubscriptionFlags(contact->m_dwSubscription & ~SUB_BLOCKED);
        contact->NotifyChanged(USER_CHANGE_SUBS | kBlockedListChange);
    }
    for (IXmlElement* item = jx::FindElement(firstItem, u"item"); item;
         item = jx::FindElement(item->GetNext(), u"item")) {
        if (AttrText(item, u"action") != u"deny" || AttrText(item, u"type") != u"jid")
            continue;
        const std::u16string jid = AttrText(item, u"value");
        // An item that names no contact is skipped; the rest of the list still counts.
        CObjPtr<CGUIUser> contact = IsBareJid(jid) ? GetUser(jid, false, 1) : CObjPtr<CGUIUser>();
        if (!contact) {
            LogWrite(VELM_LOG(LOG_ERROR), u"OnJabberBlacklist - item [%s] names no contact, skipped", jid.c_str());
            continue;
        }
        contact->SetSubscriptionFlags(contact->m_dwSubscription | SUB_BLOCKED);
        contact->NotifyChanged(USER_CHANGE_SUBS);
    }
    if (IMainDlgHost* host = GetMainDlgHost())
        host->RefreshSettingsBlockedPage();
}

void CJabberCtxVelmo::SetBlacklist()
{
    BlacklistBuilder list;
    UserMap& contacts = GetUserDirectory();
    for (size_t i = 0, n = contacts.GetCount(); i < n; ++i) {
        CObjPtr<CGUIUser> contact = contacts.GetAt(i);
        if (contact && (contact->m_dwSubscription & SUB_BLOCKED))
            list.Deny(contact->GetJid());
    }
    ComPtr<CTaskEx> task(new CTaskEx_JabOut_SetBlacklist(list.Finish()));
    Post(task.Get());
}
