// The roster and presence of the own-service context: the server's roster and its pushes, the stored
// roster shown first, presence of contacts and of the own other sessions, and the roster items sent.
#include "im/JabberCtxVelmo.h"

#include "im/JabberCtxHelpers.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MFCMgr.h"
#include "model/MsgCatalog.h"
#include "model/VCard.h"
#include "netutils/JabberStanza.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "services/GuiTaskQueue.h"
#include "services/SignInTrace.h"
#include "services/TaskGui.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#define VELM_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxVelmo", level)
#define JTRF_LOG(level) LOG_SITE_NAMED("jtrf", u"JabberCtxVelmo", level)

using NETUtils::IXmlElement;
using NETUtils::IXmlNamedNode;
namespace jx = NETUtils::JabberXml;

namespace {

std::u16string Attr(IXmlElement* e, const char16_t* name, bool* present = nullptr)
{
    SYSUtils::WStrRef v;
    const bool has = jx::GetAttribute(e, name, v);
    if (present)
        *present = has;
    return std::u16string(v.View());
}

bool HasAttr(IXmlElement* e, const char16_t* name)
{
    bool present = false;
    Attr(e, name, &present);
    return present;
}

std::u16string DefaultGroup() { return i18n::MsgCatalog::GetText(u"All"); }

// Adds the received group names of an item's `group` children; true when one was empty (or only "p").
bool TakeGroups(IXmlElement* item, CGUIUser* contact)
{
    bool repair = false;
    for (IXmlElement* g = jx::ChildElement(item, u"group"); g; g = jx::FindElement(g->GetNext(), u"group")) {
        const std::u16string name = UnescapeGroupName(jx::TextOf(g).View());
        if (name.empty())
            repair = true;
        else
            contact->AddGroup(name);
    }
    return repair;
}

const char16_t* const kChangeNames[] = {u"ID",     u"NAME",        u"",         u"",           u"",
                                        u"",       u"",            u"STATUS",   u"STATUS_STR", u"PLACE",
                                        u"PHOTO",  u"LOGGEDIN",    u"CAMERA",   u"",           u"SUBS",
                                        u"FAVORITE", u"DELAYED",   u"VERSION",  u"SCREENSHOT", u"GROUP",
                                        u"PHONENUMBER", u"CUSER_SIGNIN", u"CUSER_SIGNOUT"};

std::u16string ChangeMaskText(DWORD mask)
{
    if ((mask & 0x1FFFFF) == 0x1FFFFF)
        return u"ALL";
    std::u16string text;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        std::u16string name = bit < std::size(kChangeNames) ? kChangeNames[bit] : u"";
        if (name.empty()) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%X", 1u << bit);
            for (const char* p = buf; *p; ++p)
                name += char16_t(*p);
        }
        if (!text.empty())
            text += u"|";
        text += name;
    }
    return text;
}

bool OfflineLike(int32_t presence)
{
    return presence == PRESENCE_OFFLINE || presence == PRESENCE_INVISIBLE || presence == PRESENCE_UNKNOWN ||
           presence == PRESENCE_OFFLINE_UNSEEN;
}

} // namespace

std::u16string UnescapeGroupName(std::u16string_view name)
{
    if (!name.empty() && name.find_first_not_of(u'p') == std::u16string_view::npos)
        return std::u16string(name.substr(1));
    return std::u16string(name);
}

struct CJabberCtxVelmo::RosterMerge {
    // The roster's stanza, which keeps its items alive, and the next item to merge.
    ComPtr<Element> stanza;
    ComPtr<Element> next;
    CObjPtr<CGUIUsers> contacts{new CGUIUsers};
    CObjPtr<CGUIUsers> received{new CGUIUsers};
    int32_t counter = 0;
    // Whether slices were handed to the list already (a roster merged at once goes in one piece).
    bool listed = false;
};

namespace {

// The next slice of the roster work, on the GUI thread after what was queued before it.
class CTaskGui_RosterSlice : public CTaskGui {
public:
    CTaskGui_RosterSlice(std::shared_ptr<const std::atomic<bool>> alive, std::function<void()> run)
        : m_alive(std::move(alive)), m_run(std::move(run))
    {
    }
    void Execute() override
    {
        if (m_alive->load())
            m_run();
    }

private:
    std::shared_ptr<const std::atomic<bool>> m_alive;
    std::function<void()> m_run;
};

} // namespace

void CJabberCtxVelmo::OnJabberRoster(Element* stanza, Element* firstItem)
{
    LogWrite(VELM_LOG(LOG_INFO), u"==> OnJabberRoster receiving roster from jabber");
    std::u16string folder;
    GetDataFolder(nullptr, folder, true);
    m_rosterMerge = std::make_unique<RosterMerge>();
    m_rosterMerge->stanza = stanza;
    m_rosterMerge->next = jx::FindElement(firstItem, u"item");
    m_rosterMerge->counter = m_unknownMaxAllowed;
    m_rosterState = GR_ALREADY_GOT;
    if (!m_rosterWorkPosted)
        RosterWork();
}

void CJabberCtxVelmo::RosterWork()
{
    m_rosterWorkPosted = false;
    if (m_storedListing)
        ListStoredSlice();
    else if (m_rosterMerge)
        MergeRosterSlice();
    if (!m_storedListing && !m_rosterMerge)
        return;
    m_rosterWorkPosted = true;
    ComPtr<CTaskGui> task(new CTaskGui_RosterSlice(m_alive, [this] { RosterWork(); }));
    PostGuiTask(task.Get());
}

void CJabberCtxVelmo::MergeRosterSlice()
{
    RosterMerge* merge = m_rosterMerge.get();
    CObjPtr<CGUIUsers> listed(new CGUIUsers);
    for (size_t n = 0; merge->next && n < m_rosterSliceItems; ++n) {
        ComPtr<Element> item = merge->next;
        merge->next = jx::FindElement(item->GetNext(), u"item");
        ProcessRosterItem(item.Get(), merge->contacts.Get(), listed.Get(), merge->counter);
        // An item's handling may sign out (and so end the merge).
        if (m_rosterMerge.get() != merge)
            return;
    }
    // `listed` holds the slice's received contacts; those to be shown go to the list with the slice.
    CObjPtr<CGUIUsers> shown(new CGUIUsers);
    for (const auto& [key, contact] : listed->Entries()) {
        merge->received->SetAt(key, contact);
        if (merge->contacts->Lookup(key))
            shown->SetAt(key, contact);
    }
    if (merge->next || merge->listed) {
        merge->listed = true;
        if (shown->GetCount() > 0)
            if (IMainDlgHost* host = GetMainDlgHost())
                host->AddUsers(shown.Get(), true);
    }
    if (merge->next)
        return;
    const std::unique_ptr<RosterMerge> done = std::move(m_rosterMerge);
    FinishRosterMerge(*done);
}

void CJabberCtxVelmo::FinishRosterMerge(RosterMerge& merge)
{
    CMFCMgr::LoadForSignedInUser();
    LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::OnJabberRoster db users : %u,gui users : %u",
             static_cast<unsigned>(merge.received->GetCount()), static_cast<unsigned>(merge.contacts->GetCount()));
    m_roster.SetRoster(merge.received);
    SetPresence(true);
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnJabberRoster(merge.contacts.Get(), merge.listed);
    sign_in_trace::RosterMerged();
    TakeReferral();
}

void CJabberCtxVelmo::TakeReferral()
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    if (!me || me->m_dwStatsSent)
        return;
    CGlobalParams* params = CGlobalParams::GetInstance();
    // The friend who invited the user: asked for presence at once.
    const std::u16string friendId = params->GetCookieValue(CVelmoCookieClient::kFriendId);
    if (!friendId.empty()) {
        const bool full = friendId.find(u'@') != std::u16string::npos;
        if (CObjPtr<CGUIUser> contact = MainDlgUserById(full ? friendId : friendId + u"@" + m_serviceDomain)) {
            PostStatistic(kReferralStatistic, 0);
            RequestSubscribtion(contact.Get(), std::u16string(), true);
        }
    }
    // The name given at the web registration of this account, while the card has none.
    const std::u16string name = params->GetCookieValue(CVelmoCookieClient::kDisplayName);
    if (!name.empty() && params->GetCookieValue(CVelmoCookieClient::kWebRegId) == me->GetUserName() &&
        me->GetDisplayName().empty()) {
        me->SetDisplayName(name);
        SaveSelfVCard(0);
        me->NotifyChanged(USER_CHANGE_NAME);
    }
}

void CJabberCtxVelmo::ProcessRosterItem(Element* item, CGUIUsers* contacts, CGUIUsers* received, int32_t& counter)
{
    bool hasSubscription = false;
    const std::u16string subscription = Attr(item, u"subscription", &hasSubscription);
    if (!hasSubscription)
        return;
    const std::u16string jid = Attr(item, u"jid");
    CObjPtr<CGUIUser> contact = GetUser(jid, false, 1);
    if (!contact || (!m_serviceDomain.empty() && contact_text::EqualsNoCase(contact->GetDomain(), m_serviceDomain))) {
        LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::OnJabberRoster_ProcessUser found user with old domain %s",
                 jid.c_str());
        return;
    }
    const DWORD before = contact->m_dwSubscription;
    DWORD flags = SUB_IN_ROSTER | (before & SUB_BLOCKED);
    contact->m_nPreviousPresence = contact->m_nPresence;
    if (subscription == u"both" || subscription == u"to") {
        contact->m_nPresence = PRESENCE_OFFLINE;
        flags |= SUB_TO;
    } else {
        contact->m_nPresence = PRESENCE_UNKNOWN;
        if (HasAttr(item, u"ask"))
            flags |= SUB_ASK;
    }
    if (subscription == u"both" || subscription == u"from")
        flags |= SUB_FROM;
    contact->SetSubscriptionFlags(flags);
    if (contact->IsContactOrSelf())
        GetVCard(contact, true);
    contact->m_sRosterName = Attr(item, u"name");
    if (TakeGroups(item, contact.Get()))
        SetUser(contact.Get(), false);
    if (contact->m_dwSubscription & SUB_ASK) {
        if (counter != 0)
            --counter;
        else
            RemoveUser(contact.Get(), 1);
    }
    const std::u16string key = contact->GetUserName();
    received->SetAt(key, contact);
    const int type = contact->GetUserType();
    if ((contact->m_dwSubscription & (SUB_TO | SUB_ASK)) || type == USER_PHONEBOOK || type == USER_FACEBOOK)
        contacts->SetAt(key, contact);
    if (contact->m_dwSubscription != before)
        contact->NotifyChanged(USER_CHANGE_STATUS);
}

void CJabberCtxVelmo::OnJabberXcpPush(Element*, Element* item)
{
    if (!item || !HasAttr(item, u"subscription"))
        return;
    const std::u16string subscription = Attr(item, u"subscription");
    CObjPtr<CGUIUser> contact = GetUser(Attr(item, u"jid"), false, 0);
    if (!contact)
        return;
    IMainDlgHost* host = GetMainDlgHost();
    const std::u16string all = DefaultGroup();
    if (jx::ChildElement(item)) {
        std::vector<std::u16string> groups = contact->GetGroups();
        std::erase_if(groups, [&](const std::u16string& g) { return g != all; });
        contact->SetGroups(std::move(groups));
        TakeGroups(item, contact.Get());
    } else {
        contact->SetGroups({all});
    }
    DWORD flags = contact->m_dwSubscription | SUB_IN_ROSTER;
    contact->SetSubscriptionFlags(flags);
    if (HasAttr(item, u"ask")) {
        contact->m_nPreviousPresence = contact->m_nPresence;
        contact->m_nPresence = PRESENCE_UNKNOWN;
        contact->SetSubscriptionFlags(flags |= SUB_ASK);
        m_roster.UpdateUser(contact);
        if (host) {
            CObjPtr<CGUIUsers> one(new CGUIUsers);
            one->SetAt(contact->GetUserName(), contact);
            host->AddUsers(one.Get(), false);
        }
    }
    if (subscription == u"from") {
        if ((flags & (SUB_TO | SUB_FROM)) == (SUB_TO | SUB_FROM)) {
            contact->m_nPreviousPresence = contact->m_nPresence;
            contact->m_nPresence = PRESENCE_UNKNOWN;
            contact->SetSubscriptionFlags((flags & ~(SUB_TO | SUB_ASK)) | SUB_FROM);
            if (host)
                host->OnContactRemoved(contact.Get(), true, true);
            m_roster.RemoveUser(contact);
        } else {
            if (host)
                host->AddFriendRequest(contact.Get());
            contact->SetSubscriptionFlags(flags | SUB_FROM);
            m_roster.UpdateUser(contact);
        }
    } else if (subscription == u"to") {
        contact->SetSubscriptionFlags((flags | SUB_TO) & ~SUB_ASK);
        m_roster.UpdateUser(contact);
    } else if (subscription == u"both") {
        contact->SetSubscriptionFlags((flags | SUB_TO | SUB_FROM) & ~(SUB_ASK | SUB_THEIR_REQUEST));
        m_roster.UpdateUser(contact);
    } else if (subscription == u"remove") {
        contact->m_nPreviousPresence = contact->m_nPresence;
        contact->m_nPresence = PRESENCE_UNKNOWN;
        flags &= ~(SUB_TO | SUB_ASK);
        contact->SetSubscriptionFlags(flags);
        if (host)
            host->OnContactRemoved(contact.Get(), true, true);
        if (flags & ~SUB_IN_ROSTER)
            m_roster.UpdateUser(contact);
        else
            m_roster.RemoveUser(contact);
        if (host)
            host->RemoveFriendRequest(contact->GetUserName());
    }
    if (host)
        host->RegroupContactTreeByGroup();
}

void CJabberCtxVelmo::OnDBGetRoster(CGUIUsers* contacts)
{
    m_storedListing = std::make_unique<StoredListing>();
    m_storedListing->contacts = contacts ? CObjPtr<CGUIUsers>(contacts) : CObjPtr<CGUIUsers>(new CGUIUsers);
    if (!m_rosterWorkPosted)
        RosterWork();
}

void CJabberCtxVelmo::ListStoredSlice()
{
    StoredListing& listing = *m_storedListing;
    const size_t count = listing.contacts->GetCount();
    // A stored roster of one slice goes to the list in one piece.
    if (listing.next == 0 && count <= m_rosterSliceItems) {
        listing.next = count;
        const std::unique_ptr<StoredListing> done = std::move(m_storedListing);
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnJabberRoster(done->contacts.Get(), false);
        FinishStoredListing(*done);
        return;
    }
    CObjPtr<CGUIUsers> slice(new CGUIUsers);
    for (size_t end = std::min(count, listing.next + m_rosterSliceItems); listing.next < end; ++listing.next)
        if (CObjPtr<CGUIUser> c = listing.contacts->GetAt(listing.next))
            slice->SetAt(c->GetUserName(), c);
    if (slice->GetCount() > 0)
        if (IMainDlgHost* host = GetMainDlgHost())
            host->AddUsers(slice.Get(), true);
    if (listing.next < count)
        return;
    const std::unique_ptr<StoredListing> done = std::move(m_storedListing);
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnJabberRoster(done->contacts.Get(), true);
    FinishStoredListing(*done);
}

void CJabberCtxVelmo::FinishStoredListing(StoredListing& listing)
{
    CMFCMgr::LoadForSignedInUser();
    // The pictures are read off the GUI thread and reach the contacts (and so the list) when read.
    std::vector<CObjPtr<CGUIUser>> pictures;
    for (size_t i = 0, n = listing.contacts->GetCount(); i < n; ++i)
        if (CObjPtr<CGUIUser> c = listing.contacts->GetAt(i))
            pictures.push_back(c);
    m_pictureReader.Read(pictures);
    LogWrite(VELM_LOG(LOG_INFO), u"ROSTER IS BEING LOADED FROM LOCAL DATA BASE");
}

void CJabberCtxVelmo::OnDBOfflineRequestSubscribtion(const std::u16string& jid, const std::u16string& text)
{
    // Each stored request is sent again; the call without a jid ends them.
    if (!jid.empty()) {
        RequestSubscribtion(GetUser(jid, false, 0).Get(), text, false);
        return;
    }
    if (m_rosterState != GR_NONE) {
        SetPresence(true);
        return;
    }
    m_rosterState = GR_ASKED;
    LogWrite(VELM_LOG(LOG_INFO), u"ROSTER IS BEING LOADED FROM JABBER");
    ComPtr<CTaskEx> fetch(new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_ROSTER));
    Post(fetch.Get());
}

void CJabberCtxVelmo::OnDBRemoveUsers(CGUIUsers* removed)
{
    if (!removed)
        return;
    CObjPtr<CGUIUsers> gone(new CGUIUsers);
    for (size_t i = 0, n = removed->GetCount(); i < n; ++i) {
        CObjPtr<CGUIUser> r = removed->GetAt(i);
        if (!r)
            continue;
        CObjPtr<CGUIUser> contact = GetUserEx(false, r->GetUserName(), false);
        if (contact && contact->GetJid() == r->GetJid())
            gone->SetAt(contact->GetUserName(), contact);
    }
    if (gone->GetCount() > 0)
        if (IMainDlgHost* host = GetMainDlgHost())
            host->RemoveUsers(gone.Get());
}

void CJabberCtxVelmo::OnJabberPresence(Element* presence, const WStrRef& fromRef, const WStrRef& resourceRef,
                                       int32_t priority, const WStrRef& statusRef, const WStrRef& statusDescRef)
{
    CObjPtr<CGUIUser> contact = GetUser(fromRef.View(), false, 1);
    if (!contact)
        return;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    const std::u16string myName = me ? me->GetUserName() : std::u16string();
    const std::u16string myResource = me ? me->GetResource() : std::u16string();
    const std::u16string resource(resourceRef.View());
    const std::u16string statusDesc(statusDescRef.View());
    const bool sameUser = !myName.empty() && contact->GetUserName() == myName;
    const bool ownSession = sameUser && (resource.empty() || resource == myResource);
    const bool otherSession = sameUser && !resource.empty() && resource != myResource;

    // A new vCard revision announced in the presence.
    if (presence && !ownSession) {
        std::u16string title;
        if (IXmlElement* t = jx::ChildElement(presence, u"TITLE")) {
            title = std::u16string(jx::TextOf(t).View());
            const int32_t revision = static_cast<int32_t>(std::wcstol(
                std::wstring(title.begin(), title.end()).c_str(), nullptr, 10));
            if (revision != contact->m_nRevision) {
                if (contact->m_dwVCardRequestState == 0) {
                    LogWrite(VELM_LOG(LOG_INFO), u"OnJabberPresence - requesting from jabber server");
                    if (sameUser) {
                        ComPtr<CTaskEx> own(
                            new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_OWN_VCARD));
                        Post(own.Get());
                    } else {
                        GetVCard(contact, false);
                    }
                } else if (contact->m_dwVCardRequestState == 1) {
                    contact->m_nNeededRevision = revision;
                    LogWrite(VELM_LOG(LOG_INFO),
                             u"OnJabberPresence - already requesting from local need to check revision [%ld]",
                             static_cast<long>(revision));
                } else {
                    LogWrite(VELM_LOG(LOG_INFO), u"OnJabberPresence - already requesting from server --> do nothing");
                }
            }
        }
    }

    const bool invisible = statusDesc == u"Invisible";
    if (priority != 0 && priority != -1) {
        contact->UpdateResource(resource, true);
    } else if (!invisible) {
        if (priority == -1) {
            contact->ClearResources();
        } else {
            contact->UpdateResource(resource, false);
            if (!contact->GetResources().empty())
                return;
        }
    }
    if ((presence && jx::ChildElement(presence, u"x") && otherSession) || ownSession)
        return;

    int32_t value = priority;
    if (priority == -1 && invisible)
        value = PRESENCE_INVISIBLE;
    DWORD mask = 0;
    const std::u16string status(statusRef.View());
    if (status != contact->m_sStatusText) {
        contact->m_sStatusText = status;
        mask = USER_CHANGE_STATUS_STR;
    }
    if (presence) {
        if (IXmlElement* room = jx::ChildElement(presence, u"roomurl")) {
            const SYSUtils::WStrRef text = jx::TextOf(room);
            if (!text.View().empty())
                contact->m_sRoomUrl = std::u16string(text.View());
        } else {
            contact->m_sRoomUrl.clear();
        }
    }
    if (!(contact->m_dwSubscription & SUB_TO) && contact->GetUserName() != myName)
        value = PRESENCE_UNKNOWN;
    const int32_t old = contact->m_nPresence;
    if (value != old) {
        if (value == 0) {
            LogWrite(JTRF_LOG(LOG_INFO), u"<<PRIORITY ERROR>> trying to set priority 0 for myself");
        } else {
            mask |= USER_CHANGE_STATUS;
            if (OfflineLike(old) && !OfflineLike(value))
                mask |= USER_CHANGE_LOGGEDIN;
            contact->m_nPreviousPresence = old;
            contact->m_nPresence = value;
        }
    }
    if (!otherSession && contact->m_bPendingAction) {
        const std::u16string jid = contact->GetJid();
        if (std::find(m_offlineChatSenders.begin(), m_offlineChatSenders.end(), jid) == m_offlineChatSenders.end())
            m_offlineChatSenders.push_back(jid);
        if (!m_offlineMsgTimer.IsArmed())
            m_offlineMsgTimer.SetTimer(500);
    }
    if (presence && ReadDelayStamp(presence, nullptr))
        mask |= USER_CHANGE_DELAYED;
    LogWrite(VELM_LOG(LOG_INFO), u"Presence - user: %s mask: %s", contact->GetUserName().c_str(),
             ChangeMaskText(mask).c_str());
    contact->NotifyChanged(mask);
    if (contact->m_nPreviousPresence != contact->m_nPresence) {
        if (IMainDlgHost* host = GetMainDlgHost()) {
            host->NotifyUserState(contact.Get(), 2, value);
            if (contact->GetUserName() == myName)
                host->SetOwnPresence(value);
        }
    }
}

void CJabberCtxVelmo::AddGroupChildren(Element* parent, CGUIUser* contact)
{
    for (size_t i = 1; i < contact->m_arrGroups.size(); ++i) {
        if (contact->m_arrGroups[i].empty())
            continue;
        const std::u16string name = EscapeGroupName(contact->m_arrGroups[i]);
        const SYSUtils::WStrRef text = jx::MakeText(name);
        jx::AddChild(parent, u"group", &text);
    }
}

void CJabberCtxVelmo::SetUser(CGUIUser* contact, bool store)
{
    if (!contact)
        return;
    // The Jabber layer takes the first group element with its siblings.
    ComPtr<IXmlElement> holder = jx::NewElement(u"item");
    AddGroupChildren(holder.Get(), contact);
    ComPtr<CTaskEx> task(new CTaskEx_JabOut_SetUser(contact->GetJid(), contact->m_sRosterName,
                                                    jx::ChildElement(holder.Get(), u"group")));
    Post(task.Get());
    if (store)
        m_roster.UpdateUser(CObjPtr<CGUIUser>(contact));
}

void CJabberCtxVelmo::SetGroup(CGUIUsers* contacts, bool store)
{
    if (!contacts)
        return;
    ComPtr<IXmlElement> query = jx::NewElement(u"query");
    jx::SetAttribute(query.Get(), u"xmlns", jx::MakeText(u"jabber:iq:roster"));
    for (size_t i = 0, n = contacts->GetCount(); i < n; ++i) {
        CObjPtr<CGUIUser> c = contacts->GetAt(i);
        if (!c)
            continue;
        IXmlElement* item = jx::AddChild(query.Get(), u"item");
        jx::SetAttribute(item, u"jid", jx::MakeText(c->GetJid()));
        jx::SetAttribute(item, u"name", jx::MakeText(c->m_sRosterName));
        AddGroupChildren(item, c.Get());
        if (store)
            m_roster.UpdateUser(c);
    }
    // The Jabber layer makes the roster query itself and takes the first item with its siblings.
    IXmlElement* first = jx::ChildElement(query.Get(), u"item");
    if (!first)
        return;
    ComPtr<CTaskEx> task(new CTaskEx_JabOut_SetGroup(first));
    Post(task.Get());
}

void CJabberCtxVelmo::RemoveUser(CGUIUser* contact, int)
{
    if (!contact)
        return;
    const bool from = (contact->m_dwSubscription & SUB_FROM) != 0;
    contact->SetSubscriptionFlags(contact->m_dwSubscription & ~(SUB_TO | SUB_ASK));
    contact->m_nPresence = PRESENCE_UNKNOWN;
    contact->m_nPreviousPresence = PRESENCE_UNKNOWN;
    contact->m_sRosterName.clear();
    contact->m_sStatusText.clear();
    contact->RemoveCustomPicture(false);
    ComPtr<CTaskEx> task(new CTaskEx_JabOut_RemoveUser(contact->GetJid(), from));
    Post(task.Get());
    contact->NotifyChanged(USER_CHANGE_STATUS | USER_CHANGE_STATUS_STR | USER_CHANGE_PHOTO | USER_CHANGE_SUBS);
}

void CJabberCtxVelmo::RemoveUsers(CGUIUsers* contacts)
{
    if (!contacts)
        return;
    for (size_t i = 0, n = contacts->GetCount(); i < n; ++i)
        if (CObjPtr<CGUIUser> c = contacts->GetAt(i))
            RemoveUser(c.Get(), 0);
}

void CJabberCtxVelmo::SendDisconnectToUser(CGUIUser* contact)
{
    if (!contact)
        return;
    ComPtr<CTaskEx> task(new CTaskEx_JabOut_SendDisconnectToUser(contact->GetJid()));
    Post(task.Get());
}
