// The main window's members that lower code and the other windows reach through the main-window host:
// look-ups, marks and values the window keeps, and the events it tells its observers. A member whose
// work belongs to a part of the window not built yet keeps its declaration and does nothing.
#include "app/VelmoDlg.h"
#include "app/ModuleWindows.h"
#include "AddInviteDlgs/FriendsRequestDlg.h"
#include "guidlgs/EndRecordingDlg.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/DeleteGroupDlg.h"
#include "rosterui/IMMainDlg.h"
#include "runtime/SettingsReg.h"
#include "settings/SettingsDlg.h"

#include "im/JabberCtxFacebook.h"
#include "im/JabberCtxVelmo.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "runtime/Log.h"
#include "services/DeviceEvents.h"
#include "im/AIMsg.h"
#include "services/AppShell.h"
#include "services/MainDlgEvents.h"
#include "settings/WelcomeCenterDlg.h"
#include "model/VODMgr.h"
#include "app/VCallHostsRegistrar.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VCallIMLink.h"
#include "vcall/VideoCallMgr.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// The pop-up kind of a received video message.
constexpr DWORD kPopupKindVideoMessage = 1;
} // namespace

void CVelmoDlg::LoginDlgSetIdle()
{
    if (m_pLoginDlg)
        m_pLoginDlg->EnableControls(TRUE);
}

bool CVelmoDlg::IsXmppConnected() const { return m_pJabberCtx && m_pJabberCtx->IsConnected(); }

bool CVelmoDlg::IsCallActive()
{
    // A call runs while the manager is not idle, or while the call window's player or room view is up.
    if (CallMgr().GetCommandHandler().GetCurrentIndex() != kIdleCall)
        return true;
    CModuleCallWindow* call = m_pModules ? m_pModules->callWindow.get() : nullptr;
    return call && call->HasWindow() && call->HasLivePlayerWindow();
}

void CVelmoDlg::NotifyJabberDisconnected()
{
    CObjPtr<CEvtJabberDisconnected> event(new CEvtJabberDisconnected);
    // The main window hears the context's event first, then its own observers.
    OnJabberEvent(event.Get());
    Notify(event.Get());
}

void CVelmoDlg::NotifyJabberConnected()
{
    // The context's connection is up: the window leaves offline mode with the event raised here.
    m_nVelmoMode = OM_JABBER_CONNECTED;
    CObjPtr<CEvtJabberConnected> event(new CEvtJabberConnected);
    OnJabberEvent(event.Get());
    Notify(event.Get());
    OnJabberConnectedWork();
}

void CVelmoDlg::SetVelmoMode(int mode)
{
    m_nVelmoMode = mode;
    CObjPtr<CEvtBase> event;
    if (mode == OM_JABBER_DISCONNECTED)
        event = new CEvtJabberDisconnected;
    else if (mode == OM_JABBER_CONNECTED)
        event = new CEvtJabberConnected;
    else
        return;
    // The handler receives a reference of its own, as from a subject.
    event->AddRefObj();
    OnNotify(event.Get());
}


void CVelmoDlg::RemoveFriendRequest(const std::u16string& userName)
{
    OpenModuleWindow<CFriendsRequestDlg>& open = Modules().friendsRequest;
    if (userName.empty() || !open.object || IsGone(open))
        return;
    if (const CObjPtr<CGUIUser> user = GetUserByJid(false, userName, false))
        open.object->RemoveRequest(user.Get());
}

void CVelmoDlg::OnSubscriptionAccepted(CGUIUser* contact)
{
    // The contact's request is answered: the friend-request window stops offering it.
    if (contact)
        RemoveFriendRequest(contact->GetUserName());
}
void CVelmoDlg::RunEndRecordingDlg()
{
    CEndRecordingDlg notice(this);
    notice.DoModal();
}

void CVelmoDlg::NotifyUserState(CGUIUser* contact, int state, int subState)
{
    if (!contact)
        return;
    CObjPtr<CEvt_USER_STATE> event(
        new CEvt_USER_STATE(contact->GetUserName(), static_cast<WORD>(state), static_cast<WORD>(subState)));
    Notify(event.Get());
}

int CVelmoDlg::GetUsersCount() const
{
    int count = 0;
    for (const auto& [key, user] : GetUserDirectory().Entries()) {
        if (!user || !user->IsContact())
            continue;
        const int type = user->GetUserType();
        if (type != USER_PHONEBOOK && type != USER_FACEBOOK)
            ++count;
    }
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::GetUsersCount() - found %d users", count);
    return count;
}

int CVelmoDlg::GetUnknownUsersCount() const
{
    int count = 0;
    for (const auto& [key, user] : GetUserDirectory().Entries())
        if (user && user->IsContact() && user->GetUserType() == USER_REGULAR && user->m_nPresence == PRESENCE_UNKNOWN)
            ++count;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::GetUnknownUsersCount() - found %d unknown users", count);
    return count;
}

void CVelmoDlg::RefreshSettingsBlockedPage()
{
    if (CSettingsDlg* settings = OpenSettingsWindow())
        settings->OnBlockedUsersChanged();
}

void CVelmoDlg::RefreshSettingsPrivacyPage(bool showVideoAuto, bool acceptAnyCalls)
{
    if (CSettingsDlg* settings = OpenSettingsWindow())
        settings->ForwardToVideoCallPage(showVideoAuto, acceptAnyCalls);
}

bool CVelmoDlg::SetOwnRoomLink(const std::u16string& link)
{
    if (m_roomLinks.empty())
        return false;
    m_roomLinks.front() = link;
    return true;
}

void CVelmoDlg::SetMessageFromJabber(const std::u16string& text)
{
    if (!m_pMainDlg)
        return;
    if (text.empty())
        ShowStatusPrompt();
    else
        m_pMainDlg->SetStatusText(text);
}

DWORD CVelmoDlg::BuddyListView() const
{
    // The list the pane shows: 1 the service's contacts, 2 the social network's, 0 all.
    CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
    // Before the pane first chose a list it shows all of them.
    return list && list->GetTree().m_nFilter > 0 ? static_cast<DWORD>(list->GetTree().m_nFilter) : 0;
}

bool CVelmoDlg::ChatNotificationTest()
{
    // A group chat that arrived while the user was away opens its window only while chat messages
    // are to be announced at all (the notification settings' chat-message choice).
    CSettingsReg::CNotifications notifications;
    notifications.Reset();
    notifications.Load();
    return notifications.ChatMsg != 0;
}

std::u16string CVelmoDlg::DeleteGroupDlgGroup()
{
    const auto it = Modules().dialogs.find(MODULE_DELETE_GROUP);
    if (it == Modules().dialogs.end() || IsGone(it->second))
        return {};
    const auto* dialog = dynamic_cast<const CDeleteGroupDlg*>(it->second.window.data());
    return dialog ? dialog->GetGroupName() : std::u16string();
}

void CVelmoDlg::CloseDeleteGroupDlg()
{
    const auto it = Modules().dialogs.find(MODULE_DELETE_GROUP);
    if (it != Modules().dialogs.end() && !IsGone(it->second))
        it->second.window->SendMessage(WM_CLOSE, 0, 0);
}
int CVelmoDlg::ShownAnimationFrame() const { return m_images.waitingFrames > 0 ? m_animWaiting.GetCurrentFrame() : -1; }

void CVelmoDlg::SelectAnimationFrame(int frame)
{
    if (m_images.waitingFrames <= 0 || frame < 0 || frame >= m_images.waitingFrames)
        return;
    m_images.waitingFrame = frame;
    // The contact pictures draw the main window's copy of the frame the animation shows.
    m_animWaiting.SelectFrame(frame);
    m_animWaiting.Frame().CopyTo(m_imgWaitingFrame);
}

void CVelmoDlg::ReattachHistoryListeners()
{
    // Each (re)connection starts the three badge listeners afresh on the signed-in user's stores.
    DetachHistoryListeners();
    AttachHistoryListeners();
}

void CVelmoDlg::SetLoginStatus(int code)
{
    if (m_pLoginDlg)
        m_pLoginDlg->SetLoginStatus(code);
}

void CVelmoDlg::PrepareConnectionTimer()
{
    if (m_pLoginDlg)
        m_pLoginDlg->PrepareConnectionTimer();
}

int CVelmoDlg::KeepMeLoggedInState() const { return m_pLoginDlg ? m_pLoginDlg->m_nSignInMode : 0; }

void CVelmoDlg::SelectLoginPassword()
{
    if (m_pLoginDlg)
        m_pLoginDlg->SelectPassword();
}


void CVelmoDlg::RefreshContactPane()
{
    if (m_pMainDlg)
        m_pMainDlg->RefreshView(TRUE, TRUE);
}

void CVelmoDlg::SetLastUsedTree(HWND tree, HWND parent)
{
    m_hLastUsedTree = tree;
    m_hLastUsedTreeParent = parent;
}

CObjPtr<CGUIUsers> CVelmoDlg::GetTargetUsers()
{
    if (!m_pMainDlg)
        return m_pTargetUsers ? m_pTargetUsers->Clone() : CObjPtr<CGUIUsers>();
    return m_pMainDlg->GetSelectedUsers(m_nTargetSource, m_pTargetUsers.Get());
}

std::u16string CVelmoDlg::GetStatusText(int presence, bool parentheses)
{
    static const char16_t* const kNames[] = {u"Offline", u"Busy", u"Online", u"Invisible", u"Away", u"Unknown"};
    const char16_t* english = presence == -1 ? kNames[0] : presence >= 0 && presence <= 5 ? kNames[presence] : kNames[5];
    const std::u16string text = i18n::MsgCatalog::GetText(english);
    return parentheses ? u"(" + text + u")" : text;
}

IJabberCtx* CVelmoDlg::MainJabberCtx() const { return m_pJabberCtx; }
IJabberCtx* CVelmoDlg::SocialJabberCtx() const { return m_pJabberFB; }

bool CVelmoDlg::GetContactListView(IMainDlgHost::ContactListView& view) const
{
    if (!m_pMainDlg)
        return false;
    // The lists other than the main one take the view last chosen for such a list.
    view.viewMode = m_nOtherListsViewMode;
    view.groupBy = m_nOtherListsGroupBy;
    view.showMostFrequent = m_bOtherListsMostFrequent != FALSE;
    return true;
}

int CVelmoDlg::RunAddFriendsDlg(HWND parent)
{
    // The contact-list pane's button: the hub over the pane, on the people the user may know.
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!factories.runAddFriends)
        return win::ui::IDCANCEL;
    win::ui::Window* owner = win::ui::Window::FromHandle(parent);
    if (!owner)
        owner = m_pMainDlg ? static_cast<win::ui::Window*>(m_pMainDlg.get()) : this;
    return factories.runAddFriends(owner, 0);
}

void CVelmoDlg::ShowPendingBuddyMessage()
{
    if (m_strPendingBuddyMsgId.empty())
        return;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnTimer() - IDT_VELMO_BUDDY_MESSAGE has been reached . updateing user");
    // The message's pop-up names its recipients; a message not in the history has none.
    hist::CVODMgrEntry* entry = hist::GetVODMgr()->FindById(m_strPendingBuddyMsgId);
    const CObjPtr<CGUIUsers> users(entry ? entry->m_pUsers.Get() : nullptr);
    ShowModule(MODULE_POP_DLG, users.Get(), m_strPendingBuddyMsgId, nullptr, kPopupKindVideoMessage, u"", 0);
    // The buddy entry shows whether it has a message, when the list holds it.
    if (FindBuddyEntry())
        RefreshContactPane();
}

void CVelmoDlg::OnTransferFileNotify(const std::u16string& document, CGUIUsers* users)
{
    if (document.empty() || !m_pJabberCtx)
        return;
    if (users) {
        ComPtr<CImplAIMsg> message = CreateAIMsg(AIMSGID_SEND_FILES);
        AIMsgAs<CImplAIMsg_SEND_FILES>(message.Get())->SetText(document);
        const auto entries = users->Entries();
        for (size_t i = entries.size(); i-- > 0;)
            if (entries[i].second)
                m_pJabberCtx->SendAIMsg(entries[i].second->GetJid(), message.Get());
    }
    PostStatistic(kStatisticFilesSent, 1);
}
