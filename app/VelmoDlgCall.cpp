// Every way of calling contacts from outside the call window ends in CVelmoDlg::StartVideoCallWith:
// the refusals while nothing can be called or someone is ringing, the unblock question, the users
// already in the call and the camera check come first. Beside it the conference size box, the call
// menu event for the call window, the camera-in-use mask's companions and the relay server list.
#include "app/ClosingOffers.h"
#include "app/CmdWnd.h"
#include "app/ModuleWindows.h"
#include "app/PostedReference.h"
#include "app/VelmoDlg.h"
#include "app/VelmoDlgSidePanel.h"
#include "app/MainWindowIds.h"

#include "guidlgs/ChatWnd.h"
#include "guidlgs/MessageBoxWnd.h"
#include "im/AIMsg.h"
#include "im/JabberCtxVelmo.h"
#include "guidlgs/VMsgWnd.h"
#include "model/AppHelpers.h"
#include "model/ClientMetric.h"
#include "model/ExtendedRosterMgr.h"
#include "rosterui/BlockContactMsgBox.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "services/MainDlgEvents.h"
#include "services/MetricEvents.h"
#include "services/UsageReporting.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/VideoCallMgr.h"

#include <QWindow>

#include <cstdio>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The errors of a desktop-command client: the call cannot be made now, no user given.
constexpr unsigned kErrorCallNotNow = 6, kErrorNoUser = 7;
// The call status that a refused camera check announces, and the purpose of the check.
constexpr LONG kStatusCameraRefused = 7;
// The telephone participants a conference may have.
constexpr long kPhoneParticipantLimit = 6;
// The call-menu action the desktop command API asks the call window for.
constexpr LONG kCallMenuAction = 20;
// The help topics of the main window signed in and signed out.
constexpr int kHelpSignedIn = 25, kHelpSignedOut = 36;
// The roster flag of a blocked contact.
constexpr DWORD kBlockedFlag = 8;

// The usage statistics of strangers offered as contacts after a call, and of a call answered with
// the camera while no call window was open.
constexpr DWORD kStatisticStrangersAfterCall = 148, kStatisticAnsweredWithCamera = 2;
// The usage statistic of strangers offered as contacts after a chat.
constexpr DWORD kStatisticStrangersAfterChat = 147;
// The usage statistics of a room invitation taken, taken by its second action, and declined.
constexpr DWORD kStatisticRoomTaken = 140, kStatisticRoomSecond = 141, kStatisticRoomDeclined = 139;
// The room answers to the inviter: taken, declined.
constexpr BYTE kRoomAnswerTaken = 0, kRoomAnswerDeclined = 2;
// The after-call actions of the setting "VMAfterVCNew".
constexpr int kAfterCallVideoMessage = 1, kAfterCallChat = 2, kAfterCallNoResponse = 3;

// A dialled number nobody knows: a telephone participant still named by its number that is neither a
// contact's number nor in the phone book.
bool IsUnknownNumber(CGUIUser& user)
{
    if (!user.IsPhoneUser() || user.GetDisplayName() != user.m_sMobilePhone)
        return false;
    const std::u16string number = user.GetGuiName();
    int kind = 0;
    if (FindUserByPhoneNumber(number, kind))
        return false;
    if (CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance())
        if (CObjPtr<CGUIUsers> entries = roster->PhoneBookGetUsersByPhoneNumber(number); entries && entries->GetCount())
            return false;
    return true;
}

bool VelmoDlgCallIsBlocked(CGUIUser* user) { return user && (user->m_dwSubscription.load() & kBlockedFlag) != 0; }

// Runs a modal box kept in `slot` while it is shown; a box shown before in that slot ends first.
int RunSingleBox(CMessageBoxDlg*& slot, HWND owner, int kind, const char16_t* caption, const std::u16string& text)
{
    if (slot)
        slot->EndDialog(IDCANCEL);
    CMessageBoxDlg box(owner, kind, i18n::MsgCatalog::GetText(caption), text, false);
    slot = &box;
    const int result = box.DoModal();
    if (slot == &box)
        slot = nullptr;
    return result;
}

} // namespace

void CVelmoDlg::StartVideoCallWith(CGUIUsers* users, ICmdClientReplies* apiClient, const std::u16string& phoneNumber)
{
    if (!m_bSignedIn)
        return;
    const bool callActive = IsCallActive();
    const auto reply = [&](unsigned code) {
        if (apiClient)
            apiClient->SendError(code);
    };
    if (!users || users->GetCount() == 0) {
        reply(kErrorNoUser);
        return;
    }
    if (CheckIncomingCallPending()) {
        reply(kErrorCallNotNow);
        return;
    }
    if (!ConfirmBlockedUsers(users))
        return;
    CVideoCallMgr& mgr = CallMgr();
    if (mgr.CanAddUserToCall(!phoneNumber.empty()) || !callActive) {
        CObjPtr<CGUIUsers> copy = users->Clone();
        if (!RemoveUsersInCall(copy.Get()))
            return;
        if (!CheckCameraAvailable(kPurposeStartCall, copy.Get())) {
            mgr.NotifyCallStatus(kStatusCameraRefused, 0);
            reply(kErrorCallNotNow);
            return;
        }
        // The client follows the call through its call observer.
        auto* client = dynamic_cast<CCmdWnd::ClientState*>(apiClient);
        CObserver* owner = client ? &client->vcall : nullptr;
        if (!phoneNumber.empty()) {
            mgr.MakeCall(copy->GetAt(0).Get(), phoneNumber, 1, owner);
            return;
        }
        mgr.CallTo(users, owner, 0, CallOriginCode());
        return;
    }
    reply(kErrorCallNotNow);
    if (!m_pCallNotStartedBox)
        ShowCallNotStartedBox();
}

void CVelmoDlg::CanAddToCall(CGUIUsers* users)
{
    // The contact list's call button: a call with the selected contacts, or their addition to the
    // running call; the start of a call makes every check that belongs to it.
    StartVideoCallWith(users, nullptr, u"");
}

void CVelmoDlg::ShowCallNotStartedBox()
{
    RunSingleBox(m_pCallNotStartedBox, GetSafeHwnd(), kMsgBoxOk, u"Velmo video call",
                 i18n::MsgCatalog::GetText(u"You can only invite another participant to the conversation once the "
                                           u"conversation starts."));
}

DWORD CVelmoDlg::CallOriginCode()
{
    switch (m_nTargetSource) {
    case kSourceContactList: {
        IMainDlgHost::ContactListView view;
        GetContactListView(view);
        const DWORD byView[] = {6, 4, 5};
        return view.viewMode >= 0 && view.viewMode <= 2 ? byView[view.viewMode] : 50;
    }
    case 0: return 14;
    case 11: return 10;
    default: return 50;
    }
}

bool CVelmoDlg::CheckIncomingCallPending()
{
    CModuleRegistry& reg = Modules();
    reg.Prune();
    const auto ringing = [](int kind) { return kind >= 7 && kind <= 10; };
    bool pending = false;
    for (const OpenPopupWindow& popup : reg.popups)
        pending = pending || (ringing(popup.kind) && popup.window && ::IsWindow(popup.id));
    // The incoming calls of kinds 7 to 10 show as call notifications.
    for (const auto& notification : reg.notifications)
        pending = pending || (ringing(notification.object->Kind()) && notification.window);
    if (!pending)
        return false;
    RunSingleBox(m_pIncomingCallBox, m_hLastUsedTreeParent ? m_hLastUsedTreeParent : GetSafeHwnd(), kMsgBoxOk,
                 u"Velmo video call",
                 i18n::MsgCatalog::GetText(u"You cannot start a video conversation when someone is trying to call you."));
    return true;
}

CObjPtr<CGUIUsers> CVelmoDlg::GetBlockedUsers(CGUIUsers* users)
{
    if (!users)
        return {};
    CObjPtr<CGUIUsers> blocked(new CGUIUsers);
    for (const auto& [key, user] : users->Entries())
        if (VelmoDlgCallIsBlocked(user.Get()))
            blocked->SetAt(user->GetUserName(), user);
    return blocked;
}

bool CVelmoDlg::ConfirmBlockedUsers(CGUIUsers* users, HWND owner)
{
    CObjPtr<CGUIUsers> blocked = GetBlockedUsers(users);
    if (!blocked || blocked->GetCount() == 0)
        return true;
    // The wording follows the number of users asked for, not of the blocked ones.
    const bool one = users->GetCount() == 1;
    const std::u16string format = i18n::MsgCatalog::GetText(
        one ? u"The selected contact is blocked and cannot communicate with you. Would you like to unblock this "
              u"contact?"
            : u"One or more of the selected contacts is blocked and cannot communicate with you. Would you like to "
              u"unblock this/these contacts?");
    WCHAR text[400];
    i18n::FormatPositional(text, std::size(text), format.c_str());
    CMessageBoxDlg box(owner ? owner : GetSafeHwnd(), kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Blocked contact"), text,
                       false);
    if (box.DoModal() != IDYES)
        return false;
    if (ShowConnectionLostDlg(this))
        return false;
    for (const auto& [key, user] : blocked->Entries())
        SetUserBlocked(user.Get(), false, false, true);
    return true;
}

bool CVelmoDlg::RemoveUsersInCall(CGUIUsers* users)
{
    if (!users)
        return false;
    const size_t given = users->GetCount();
    CVideoCallMgr& mgr = CallMgr();
    // From the last user to the first.
    const auto entries = users->Entries();
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].second && mgr.IsUserInCall(entries[i].second.Get()))
            users->SetAt(entries[i].first, nullptr);
    if (users->GetCount() > 0)
        return true;
    ShowAlreadyInCallMessage(given);
    return false;
}

void CVelmoDlg::ShowAlreadyInCallMessage(size_t count)
{
    RunSingleBox(m_pAlreadyInCallBox, GetSafeHwnd(), kMsgBoxOk, u"Join video conversation",
                 i18n::MsgCatalog::GetText(count == 1
                                               ? u"The selected contact is already participating in the video "
                                                 u"conversation."
                                               : u"The selected contacts are already participating in the video "
                                                 u"conversation."));
}

LRESULT CVelmoDlg::OnConferenceLimit(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 0 && lParam != 0)
        return 0;
    CModuleRegistry& reg = Modules();
    win::ui::Window* call = reg.callWindow ? reg.callWindow->Window() : nullptr;
    if (call)
        if (QWindow* handle = call->windowHandle())
            BringWindowToForeground(handle);
    const std::u16string text = i18n::FormatPositionalText(
        i18n::MsgCatalog::GetText(u"The conference can have up to %ld Velmo participants and %ld phone participants."),
        static_cast<long>(m_dwMaxVideoUsers), kPhoneParticipantLimit);
    RunSingleBox(m_pConferenceLimitBox, call ? call->GetSafeHwnd() : GetSafeHwnd(), kMsgBoxOk, u"Velmo video call",
                 text);
    return 0;
}

LRESULT CVelmoDlg::OnShowConferenceRoom(WPARAM wParam, LPARAM lParam)
{
    if (m_pConferenceRoom) {
        m_pConferenceRoom->EndDialog(IDCANCEL);
        m_pConferenceRoom = nullptr;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<CModuleConferenceRoom> room =
        factories.makeConferenceRoom ? factories.makeConferenceRoom(GetSafeHwnd(), wParam, lParam) : nullptr;
    if (!room)
        return 0;
    m_pConferenceRoom = room.get();
    room->DoModal();
    if (m_pConferenceRoom == room.get())
        m_pConferenceRoom = nullptr;
    return 0;
}

void CVelmoDlg::PostCallMenuEvent()
{
    CModuleRegistry& reg = Modules();
    win::ui::Window* call = reg.callWindow ? reg.callWindow->Window() : nullptr;
    if (!call)
        return;
    // One reference for the call window, dropped when the message cannot be posted.
    auto* event = new CEvt_VCMENU(kCallMenuAction, nullptr);
    event->AddRefObj();
    if (!call->PostMessage(WM_VCMENU, reinterpret_cast<WPARAM>(event), 0))
        event->ReleaseObj();
}

void CVelmoDlg::SetRelayServerList(const std::u16string& text) { CallMgr().SetServerList(text); }

int CVelmoDlg::GetHelpTopic() const { return m_bSignedIn ? kHelpSignedIn : kHelpSignedOut; }

void CVelmoDlg::ShowNewVideoMessage()
{
    CObjPtr<CGUIUsers> none(new CGUIUsers);
    ShowModule(MODULE_RECORD_VIDEO_MESSAGE, none.Get(), u"", nullptr, 1, u"", 0);
}

win::ui::Window* CVelmoDlg::GetActiveVideoMessageDlg()
{
    CModuleRegistry& reg = Modules();
    reg.Prune();
    CVMsgWnd* window = reg.videoMessage.object;
    if (!window || !reg.videoMessage.window)
        return nullptr;
    const ModuleFactories& factories = CurrentModuleFactories();
    const VideoMessageState state = factories.readVideoMessageState
                                        ? factories.readVideoMessageState(*window)
                                        : VideoMessageState{window->IsRecorderReady(), window->GetStatus()};
    if (!state.recorderReady ||
        (state.status != CVMsgWnd::kStWebcamLoading && state.status != CVMsgWnd::kStCameraOn))
        return nullptr;
    // The calls history goes when a call starts from the video-message window.
    EndSingleWindow(reg, MODULE_HISTORY_CALLS);
    return window->isVisible() ? window : nullptr;
}

// ---- Follow-ups of the closing call window, call answers and the block box ----------------------

void CVelmoDlg::PostWithReference(UINT message, WPARAM wParam, CAObject* object)
{
    PostCounted(GetSafeHwnd(), message, wParam, object);
}

void CVelmoDlg::OnCallWindowClosed()
{
    // The boxes of the call that may still be shown.
    if (m_pCameraBox) {
        m_pCameraBox->EndDialog(IDCANCEL);
        m_pCameraBox = nullptr;
    }
    for (CMessageBoxDlg** box :
         {&m_pIncomingCallBox, &m_pAlreadyInCallBox, &m_pCallNotStartedBox, &m_pAnotherPhoneBox, &m_pJoinPhoneBox})
        if (*box) {
            (*box)->EndDialog(IDCANCEL);
            *box = nullptr;
        }
    // The watch-together search beside the call window goes with it.
    if (m_pModules)
        DestroyWatchTogetherSearch(*m_pModules);
    SetCameraInUseState(kCameraVideoCall, true);
    CGuiNotifier::NotifyTrafficChanged(false);
    if (!m_pCallHosts)
        return;
    CVideoCallMgr& mgr = CallMgr();
    // A collection of its own, taken under the manager's lock: the media threads change the call's list.
    CObjPtr<CGUIUsers> participants = mgr.GetCallUsers();
    const auto entries = participants ? participants->Entries() : decltype(participants->Entries()){};
    CObjPtr<CGUIUsers> strangers(new CGUIUsers), socialToInvite(new CGUIUsers);
    bool numberOffered = false;
    for (const auto& [key, user] : entries) {
        if (!user)
            continue;
        if (CObjPtr<CGUIUser> service = closing_offers::TakeOverPhoneBookLink(*this, *user))
            if (closing_offers::IsSocialContactToInvite(*this, *service))
                socialToInvite->SetAt(service->GetUserName(), service);
        if (user->GetUserType() == USER_REGULAR && !user->IsContact() && !user->IsSignedInUser() && !VelmoDlgCallIsBlocked(user.Get()))
            strangers->SetAt(user->GetUserName(), user);
        // One offer to keep a dialled number per call.
        if (!numberOffered && IsUnknownNumber(*user)) {
            PostWithReference(kMsgSavePhoneNumber, 0, user.Get());
            numberOffered = true;
        }
    }
    if (strangers->GetCount() > 0) {
        PostStatistic(kStatisticStrangersAfterCall, 0);
        PostWithReference(kMsgAddContactsAfterCall, 0, strangers.Get());
    }
    if (socialToInvite->GetCount() > 0)
        PostWithReference(kMsgInviteFacebookUsers, 0, socialToInvite.Get());
    mgr.ClearCallUsers();

    // The after-call action, for a call with contacts only (social-network chat users left out); a
    // call with a social-network user goes on as a chat with its service users.
    const closing_offers::AfterCallUsers after = closing_offers::UsersForAfterCall(*this, entries);
    const CObjPtr<CGUIUsers>& users = after.users;
    if (after.social) {
        ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", 0);
        return;
    }
    CSettingsReg::CGeneral general;
    general.Reset();
    general.Load();
    bool allContacts = true;
    for (const auto& [key, user] : users->Entries())
        allContacts = allContacts && user && user->IsContact() && user->m_nPresence != PRESENCE_UNKNOWN;
    if (general.VMAfterVCNew == 0 || users->GetCount() == 0 || !allContacts)
        return;
    switch (general.VMAfterVCNew) {
    case kAfterCallVideoMessage: ShowModule(MODULE_RECORD_VIDEO_MESSAGE, users.Get(), u"", nullptr, 0, u"", 0); break;
    case kAfterCallChat: ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", 0); break;
    case kAfterCallNoResponse:
        if (users->GetCount() == 1)
            PostWithReference(kMsgNoResponse, 0, users->GetAt(0).Get());
        break;
    default: break;
    }
}

void CVelmoDlg::AnswerCall(const std::u16string& caller, int result, int kind, bool metric)
{
    if (m_pIncomingCallBox) {
        m_pIncomingCallBox->EndDialog(IDCANCEL);
        m_pIncomingCallBox = nullptr;
    }
    CVideoCallMgr& mgr = CallMgr();
    if (result != 1) {
        CGuiNotifier::NotifyTrafficChanged(false);
        mgr.CallAnswer(caller, result);
        return;
    }
    CModuleRegistry& reg = Modules();
    const bool callWindow = reg.callWindow && reg.callWindow->HasWindow();
    if (metric && (kind == 7 || kind == 8) && (!callWindow || (mgr.m_bRoomCall && mgr.GetCallUsersCount(false) == 1))) {
        auto event = NewVideoStartedMetric();
        event->m_strCallerStatus = "Answer";
        event->m_strStartCallStatus = "Start";
        event->m_nGUI = -1;
        event->m_strConfID = win::Utf16ToUtf8(mgr.GetConferenceId());
        event->m_nPartsCount = 2;
        event->m_strPartsID = win::Utf16ToUtf8(CGUIUser::UserNameFromJid(caller));
        ::AddMetric(event.release());
    }
    m_hLastUsedTree = nullptr;
    m_hLastUsedTreeParent = nullptr;
    // The camera's answer decides whether the call is taken with video.
    const bool camera = CheckCameraAvailable(3);
    if (camera && !callWindow)
        PostStatistic(kStatisticAnsweredWithCamera, 0);
    mgr.CallAnswer(caller, camera ? 1 : 0);
}

void CVelmoDlg::OnBlockBoxClosed(const CBlockContactMsgBox& box)
{
    CGUIUser* user = box.GetUser();
    if (box.GetResult() != IDYES || !user)
        return;
    if (m_pCallHosts && user->IsContact() && CallMgr().IsUserInCall(user)) {
        CMessageBoxDlg refusal(m_hLastUsedTreeParent ? m_hLastUsedTreeParent : GetSafeHwnd(), kMsgBoxOk,
                               i18n::MsgCatalog::GetText(u"Block contact"),
                               i18n::MsgCatalog::GetText(u"You cannot block a contact participating in your video call."),
                               false);
        refusal.DoModal();
        return;
    }
    SetUserBlocked(user, true, false, true);
    if (box.GetRemoveOption() == CBlockContactMsgBox::kRemoveAsWell)
        DropContactFromView(user, true, true, true);
}

// The message carries a reference to the call's participants, taken here whatever happens.
LRESULT CVelmoDlg::OnAddContactsAfterVCMsg(WPARAM value, LPARAM posted)
{
    const CObjPtr<CGUIUsers> users = TakePosted<CGUIUsers>(posted);
    if (!users) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnAddContactsAfterVC() - spUsers is NULL!!!!");
        return 0;
    }
    OpenModuleWindow<CModuleAddContactsAfterCall>& open = Modules().addContactsAfterCall;
    if (open.object && IsGone(open))
        open = {};
    if (!m_bSignedIn || open.object)
        return 0;
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<CModuleAddContactsAfterCall> made =
        factories.makeAddContactsAfterCall ? factories.makeAddContactsAfterCall(users.Get(), value) : nullptr;
    if (!made || !made->Window())
        return 0;
    CModuleAddContactsAfterCall* offer = made.get();
    win::ui::Window* window = offer->Window();
    open = Track(offer, window, std::move(made));
    window->show();
    return 0;
}



void CVelmoDlg::JoinPopupRoom(CAObject* room)
{
    auto* params = dynamic_cast<ROOMPARAM*>(room);
    CVideoCallMgr& mgr = CallMgr();
    CModuleRegistry& reg = Modules();
    // While a call session runs, its call window moves into the room.
    if (!mgr.m_bNoCall && reg.callWindow && reg.callWindow->HasWindow()) {
        reg.callWindow->JoinRoom(room);
        return;
    }
    if (params && CheckCameraAvailable(3))
        mgr.StartRoomCall(params->m_Text1, params->m_Text2, params->m_RoomId);
}

void CVelmoDlg::OnRoomPopupClosed(int kind, int result, const std::u16string& inviter, CAObject* room)
{
    if (kind == 11) {
        if (result == 1) {
            JoinPopupRoom(room);
            PostStatistic(kStatisticRoomTaken, 0);
        }
    } else if (kind == 12 || kind == 13) {
        const auto answer = [&](BYTE code) {
            if (!m_pJabberCtx || !IsXmppConnected())
                return;
            ComPtr<CImplAIMsg> message = CreateAIMsg(AIMSGID_VIDEO_CALL_ANSWER_ROOM);
            AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER_ROOM>(message.Get())->SetAnswer(code);
            m_pJabberCtx->SendAIMsg(inviter, message.Get());
        };
        if (result == 1) {
            answer(kRoomAnswerTaken);
            PostStatistic(kStatisticRoomTaken, 0);
        } else if (result == 2) {
            answer(kRoomAnswerTaken);
            PostStatistic(kStatisticRoomSecond, 0);
            if (room)
                JoinPopupRoom(room);
            else
                LogWrite(VELMODLG_LOG(LOG_ERROR), u"ROOM PARAMS IS EMPTY!!!!!");
        } else {
            answer(kRoomAnswerDeclined);
            PostStatistic(kStatisticRoomDeclined, 0);
        }
    }
    StopCallLoopSound();
}

void CVelmoDlg::OnChatClosed(CChatWnd& chat)
{
    CObjPtr<CGUIUsers> session;
    chat.GetChatSession(session);
    const auto entries = session ? session->Entries() : decltype(session->Entries()){};
    CObjPtr<CGUIUsers> strangers(new CGUIUsers);
    CObjPtr<CGUIUsers> socialToInvite(new CGUIUsers);
    for (const auto& [key, user] : entries) {
        if (!user)
            continue;
        if (user->GetUserType() == USER_REGULAR && !user->IsContact())
            strangers->SetAt(user->GetUserName(), user);
        else if (user->GetUserType() == USER_FACEBOOK && closing_offers::IsSocialContactToInvite(*this, *user))
            socialToInvite->SetAt(user->GetUserName(), user);
    }
    // Strangers first: the invitation of social-network contacts waits for another chat.
    if (strangers->GetCount() > 0) {
        PostStatistic(kStatisticStrangersAfterChat, 0);
        PostWithReference(kMsgAddContactsAfterCall, 1, strangers.Get());
    } else if (socialToInvite->GetCount() > 0) {
        PostWithReference(kMsgInviteFacebookUsers, 1, socialToInvite.Get());
    }
    auto metric = NewClientMetric<CMetricEvent_ChatEnded>();
    metric->m_strPartsCount = std::to_string(static_cast<int>(entries.size()) + 1);
    if (chat.m_dwOpenTick != 0)
        metric->m_strDuration = std::to_string((GetTickCount() - chat.m_dwOpenTick) / 1000);
    ::AddMetric(metric.release());
}
