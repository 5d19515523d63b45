// The main window's observer: every event of the XMPP contexts, the connectivity watch, the contacts,
// the local databases and the module windows arrives in CVelmoDlg::OnJabberEvent on the GUI thread.
// A question's answer is written into the event before Notify returns to its sender. Also the own
// presence, the status prompt, the key filter and two web-link commands.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "devices/MediaDeviceMgr.h"
#include "guidlgs/ChatEvents.h"
#include "guidlgs/ChatWnd.h"
#include "guiutils/AddFriendEvents.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/ShellOpen.h"
#include "im/ChatHistoryMgr.h"
#include "im/JabberCtxFacebook.h"
#include "im/JabberCtxVelmo.h"
#include "model/AppHelpers.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/InternetDetection.h"
#include "services/MainDlgEvents.h"
#include "settings/SettingsDlg.h"
#include "settings/SettingsEvents.h"
#include "settings/WelcomeEvents.h"

#include <QPainter>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// Usage statistics counted here: a video device plugged in, its name and id, the own presence set,
// a chat ended with its participant count.
constexpr DWORD kStatisticVideoDevAdded = 38, kStatisticVideoDevText = 39, kStatisticOwnPresence = 60,
                kStatisticChatEnded = 254;
// The first-time activity of a contact request.
constexpr DWORD kActivityContactRequest = 8;
// Posted to itself when the local database is ready.
constexpr UINT kMsgDBInitDone = CVelmoDlg::kMsgLoadSocialSettings;
// The partner link of the call-me badge.
constexpr int kPartnerLinkCallMeBadge = 4;
// The pop-up kind of a received chat message.
constexpr int kPopupChatMessage = 3;
// A change kind the main window sends for phone-book data.
constexpr DWORD kChangeCard = 2;
// The friend finder's request for the invitation texts again (an event of no class of its own).
constexpr WORD kEvtRequestInviteTexts = 12010;

bool IsOwnUser(CGUIUser* user)
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    return user && me && (user == me.Get() || (!me->GetJid().empty() && user->GetJid() == me->GetJid()));
}

// The phone-book entries of an event's list, keyed by user name.
CObjPtr<CGUIUsers> PhoneBookEntries(CGUIUsers* users)
{
    CObjPtr<CGUIUsers> list(new CGUIUsers);
    if (users)
        for (const auto& [key, user] : users->Entries())
            if (user && user->GetUserType() == USER_PHONEBOOK)
                list->SetAt(user->GetUserName(), user);
    return list;
}

} // namespace

void CVelmoDlg::OnNotify(CEvtBase* event)
{
    OnJabberEvent(event);
    CObserver::OnNotify(event);
}

void CVelmoDlg::OnJabberEvent(CEvtBase* event)
{
    if (!event)
        return;
    const CObjPtr<CEvtBase> hold(event);
    const WORD type = event->GetType();
    if (type == EvtId::CEvtUserChange) {
        OnUserChange(dynamic_cast<CGUIUser*>(event->GetSubject()), static_cast<CEvtUserChange*>(event)->GetKinds());
        return;
    }
    if (type >= EvtId::CEvtIntDetectionConnected && type <= EvtId::CEvtJabberDisconnected) {
        OnConnectionEvent(type);
        return;
    }
    if (type == EvtId::CEvtPnpAddVideoDev) {
        OnVideoDeviceAdded();
        return;
    }
    if (auto* e = dynamic_cast<CEvtExtendedRoster*>(event)) {
        OnPhoneBookEvent(*e);
        return;
    }
    if (type >= EvtId::CEvAFU_RequestSubscribtion && type <= EvtId::CEvAFU_AdviseUser) {
        OnAddFriendsEvent(event);
        return;
    }
    if (type >= EvtId::CEvGEN_UpdateStatistics && type <= EvtId::CEvGEN_GetVCard) {
        OnGeneralEvent(event);
        return;
    }
    if (type >= EvtId::CEvSU_ChangeStatusToAway && type <= EvtId::CEvSU_AskHardwareAcceleration) {
        OnSettingsEvent(event);
        return;
    }
    if (type >= EvtId::CEvChat_GetConnectionSecureState && type <= EvtId::CEvChat_UpdateStatistics) {
        OnChatEvent(event);
        return;
    }
    if (type == EvtId::CEvWelcome_SetSelfPicture || type == EvtId::CEvWelcome_SetCameraInUse)
        OnWelcomeEvent(event);
}

void CVelmoDlg::OnWelcomeEvent(CEvtBase* event)
{
    if (event->GetType() == EvtId::CEvWelcome_SetCameraInUse) {
        auto* e = static_cast<CEvWelcome_SetCameraInUse*>(event);
        SetCameraInUseState(static_cast<DWORD>(e->m_nState), e->m_nRemove != 0);
        return;
    }
    // The chosen photo becomes the own picture; the previous one goes with the event.
    auto* e = static_cast<CEvWelcome_SetSelfPicture*>(event);
    CObjPtr<CGUIUser> me = GetSignedInUser();
    std::swap(me->m_Picture, e->m_Picture);
    if (!me->m_Picture.IsEmpty())
        me->m_Picture.Resize(264, 216);
    if (IJabberCtx* jabber = MainJabberCtx())
        jabber->SaveSelfPic();
}

CSettingsDlg* CVelmoDlg::OpenSettingsWindow()
{
    Modules().Prune();
    return Modules().settings.object;
}

void CVelmoDlg::OnUserChange(CGUIUser* user, DWORD kinds)
{
    if (!user)
        return;
    if (IsOwnUser(user)) {
        if (m_pMainDlg) {
            if (kinds & USER_CHANGE_STATUS_STR) {
                const std::u16string text = user->m_sStatusText;
                if (text.empty())
                    ShowStatusPrompt();
                else
                    m_pMainDlg->SetStatusText(text);
            }
            m_pMainDlg->RefreshOwnUserHeader();
        }
        return;
    }
    // A contact who came online now (not a stored presence) is announced by the signed-in pop-up.
    if ((kinds & USER_CHANGE_LOGGEDIN) && !(kinds & USER_CHANGE_DELAYED)) {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        list->SetAt(user->GetUserName(), user);
        ShowModule(MODULE_POP_DLG, list.Get(), u"", nullptr, 0, user->GetJid(), 0);
    }
}

void CVelmoDlg::OnConnectionEvent(WORD type)
{
    switch (type) {
    case EvtId::CEvtIntDetectionConnected:
        LogWrite(VELMODLG_LOG(LOG_INFO), u"============================ ITNDET_EVENT_CONNECTED "
                                         u"=========================================================");
        if (m_bSignedIn) {
            LogWrite(VELMODLG_LOG(LOG_INFO), u"Check if we are in jabber disconnected (offline) mode");
            if (GetVelmoMode() == OM_JABBER_DISCONNECTED) {
                LogWrite(VELMODLG_LOG(LOG_INFO), u"we are in offline mode --> killing priority timer and calling InitJabber");
                if (m_nReconnectTimer)
                    KillTimer(m_nReconnectTimer);
                m_nReconnectTimer = 0;
                if (m_pJabberCtx && !m_pJabberCtx->IsConnected() && m_pLoginDlg) {
                    CObjPtr<CGUIUser> me = GetSignedInUser();
                    m_pLoginDlg->InitJabber(me->GetUserName(), me->m_sPassword);
                }
                if (m_pJabberFB && !m_pJabberFB->IsConnected())
                    ConnectFacebookJabber(true);
                return;
            }
        }
        // Back from sleep the session reconnects; otherwise a sign-in waiting for the network starts.
        if (m_bResumedFromSleep) {
            OnResumeReconnect();
            return;
        }
        if (m_pLoginDlg && m_pLoginDlg->m_nConnectionTimerDelay != 0) {
            m_pLoginDlg->KillTimer(CIMLoginDlg::IDT_GET_INTERNET_CONNECTION);
            m_pLoginDlg->m_nConnectionTimerDelay = 0;
            m_pLoginDlg->DoLoginInternal(0);
        }
        return;
    case EvtId::CEvtIntDetectionDisconnected:
        LogWrite(VELMODLG_LOG(LOG_INFO), u"============================ ITNDET_EVENT_DISCONNECTED "
                                         u"=========================================================");
        return;
    case EvtId::CEvtJabberConnected:
        LogWrite(VELMODLG_LOG(LOG_INFO), u"Jabber Connected");
        UpdateTrayIcon(0);
        if (m_nReconnectTimer)
            KillTimer(m_nReconnectTimer);
        m_nReconnectTimer = 0;
        m_nReconnectPriority = 0;
        if (CSettingsDlg* settings = OpenSettingsWindow())
            settings->SetSignedIn(true);
        if (m_pMainDlg)
            m_pMainDlg->RefreshView(TRUE, FALSE);
        m_dwReconnectStart = 0;
        return;
    case EvtId::CEvtJabberDisconnected: OnJabberDisconnectedEvent(); return;
    default: return;
    }
}

void CVelmoDlg::OnJabberDisconnectedEvent()
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"Jabber Disconnected");
    UpdateTrayIcon(0);
    CObjPtr<CGUIUser> me = GetSignedInUser();
    me->ClearResources();
    const auto users = GetUserDirectory().Entries();
    for (const auto& [key, user] : users)
        if (user)
            user->ClearResources();
    HandlePriority4JReconnect(GetReconnectPriority());
    // Every service contact whose presence is known shows offline now; the own user keeps its own.
    for (size_t i = users.size(); i-- > 0;) {
        CGUIUser* user = users[i].second.Get();
        if (!user || !user->IsContact() || user->GetUserType() != USER_REGULAR || user->m_nPresence == PRESENCE_UNKNOWN ||
            IsOwnUser(user))
            continue;
        user->m_nPreviousPresence = user->m_nPresence;
        user->m_nPresence = 0;
        user->NotifyChanged(USER_CHANGE_STATUS);
    }
    if (CSettingsDlg* settings = OpenSettingsWindow())
        settings->SetSignedIn(false);
    ClearChatSenderMaps();
    if (m_pMainDlg)
        m_pMainDlg->RefreshView(TRUE, FALSE);
}

void CVelmoDlg::OnVideoDeviceAdded()
{
    PostStatistic(kStatisticVideoDevAdded, 1);
    if (!g_pMediaDeviceMgr)
        return;
    const std::vector<CVideoDeviceInfo> devices = g_pMediaDeviceMgr->GetVideoDevices();
    if (devices.empty())
        return;
    std::u16string id;
    if (!CMediaDeviceMgr::GetDeviceIdFromPath(devices.front().strDevicePath, id))
        return;
    const std::u16string text = devices.front().strName + u"@" + id;
    PostStatisticText(kStatisticVideoDevText, text.c_str());
}

void CVelmoDlg::OnPhoneBookEvent(CEvtExtendedRoster& e)
{
    switch (e.GetType()) {
    case EvtId::CEvtOnDBPhoneBookGet:
    case EvtId::CEvtOnDBPhoneBookInsert: {
        CObjPtr<CGUIUsers> list = PhoneBookEntries(e.GetUsers());
        m_savedTree = {};
        AddUsers(list.Get(), false);
        return;
    }
    case EvtId::CEvtOnDBPhoneBookUpdate:
        for (const auto& [key, user] : PhoneBookEntries(e.GetUsers())->Entries())
            user->NotifyChanged(kChangeCard);
        return;
    case EvtId::CEvtOnDBPhoneBookDelete: RemoveUsers(PhoneBookEntries(e.GetUsers()).Get()); return;
    case EvtId::CEvtPhoneBookUISetState:
        // The update window shows the state the store reports. The done state comes from the database
        // worker as a plain store event of this type, so the state is read from the event's object.
        if (auto* state = dynamic_cast<CPhoneBookUIState*>(e.GetFirst()))
            m_pPhoneBookUpdateState = state;
        ShowModule(MODULE_PHONE_BOOK_UPDATE, nullptr, u"", nullptr, 0, u"", 0);
        return;
    case EvtId::CEvtFirstTimeActivitySendReport: OnFirstTimeActivityReport(e.GetValue()); return;
    case EvtId::CEvtDBInitDone: PostMessage(kMsgDBInitDone, 0, 0); return;
    default: return;
    }
}

void CVelmoDlg::OnAddFriendsEvent(CEvtBase* event)
{
    IJabberCtx* jabber = MainJabberCtx();
    if (auto* e = dynamic_cast<CEvAFU_RequestSubscribtion*>(event)) {
        if (jabber)
            jabber->RequestSubscribtion(e->m_pUser.Get(), e->m_Text, e->m_Flag != 0);
        RecordFirstTimeActivity(kActivityContactRequest);
    } else if (auto* state = dynamic_cast<CEvAFU_APIUserState*>(event)) {
        NotifyUserState(state->m_pUser.Get(), state->m_State, state->m_Result);
    } else if (auto* q = dynamic_cast<CEvAFU_MaxAllowedUnknownUsers*>(event)) {
        q->m_Result = m_nMaxUnknownUsers;
    } else if (auto* unknown = dynamic_cast<CEvAFU_UnknownUserCount*>(event)) {
        unknown->m_Result = GetUnknownUsersCount();
    } else if (auto* count = dynamic_cast<CEvAFU_UserCount*>(event)) {
        count->m_Result = GetUsersCount();
    } else if (auto* allow = dynamic_cast<CEvAFU_AllowSubscribtion*>(event)) {
        if (jabber)
            jabber->AllowSubscribtion(allow->m_pUser.Get(), allow->m_Allow != 0);
        // Accepted here, the participant is no longer one to offer after a call.
        OpenModuleWindow<CModuleAddContactsAfterCall>& offer = Modules().addContactsAfterCall;
        if (allow->m_Allow != 0 && allow->m_pUser && offer.object && !IsGone(offer))
            offer.object->RemoveUser(allow->m_pUser->GetUserName());
    } else if (auto* block = dynamic_cast<CEvAFU_BlockUser*>(event)) {
        SetUserBlocked(block->m_pUser.Get(), block->m_Block != 0, false, true);
    } else if (auto* roster = dynamic_cast<CEvAFU_MaxAllowedRoserUsers*>(event)) {
        roster->m_Result = m_nMaxRosterUsers;
    } else if (auto* advise = dynamic_cast<CEvAFU_AdviseUser*>(event)) {
        if (advise->m_pUser)
            advise->m_pUser->Attach(this);
    } else if (event->GetType() == kEvtRequestInviteTexts) {
        RequestInviteInfo(0);
    }
}

void CVelmoDlg::OnGeneralEvent(CEvtBase* event)
{
    IJabberCtx* jabber = MainJabberCtx();
    switch (event->GetType()) {
    case EvtId::CEvGEN_UpdateStatistics: {
        auto* e = static_cast<CEvGEN_UpdateStatistics*>(event);
        PostStatistic(e->m_Counter, e->m_Value);
        return;
    }
    case EvtId::CEvGEN_FindUserJID: {
        auto* e = static_cast<CEvGEN_FindUserJID*>(event);
        if (m_pJabberCtx && !e->m_Jid.empty())
            e->m_pResult = m_pJabberCtx->GetUser(e->m_Jid, e->m_Flag != 0, 0);
        return;
    }
    case EvtId::CEvGEN_SetSavedTree: {
        auto* e = static_cast<CEvGEN_SetSavedTree*>(event);
        m_savedTree = {e->m_Value, e->m_pObject};
        return;
    }
    case EvtId::CEvGEN_ShowModule: {
        auto* e = static_cast<CEvGEN_ShowModule*>(event);
        if (e->m_pFiles)
            ShowModuleFiles(e->m_Module, e->m_pUsers.Get(), e->m_pFiles.Get());
        else
            ShowModule(e->m_Module, e->m_pUsers.Get(), e->m_Text, e->GetChatStart(), e->m_Object, e->m_Text2, e->m_Flag);
        return;
    }
    case EvtId::CEvGEN_SetModelUsersMenu: {
        auto* e = static_cast<CEvGEN_SetModelUsersMenu*>(event);
        SetTargetUsers(static_cast<int>(reinterpret_cast<intptr_t>(e->m_pSource)), e->m_pUsers.Get());
        return;
    }
    case EvtId::CEvGEN_ModuleIsClosing: {
        auto* e = static_cast<CEvGEN_ModuleIsClosing*>(event);
        const auto module = static_cast<WPARAM>(e->m_Module);
        const auto object = reinterpret_cast<LPARAM>(e->m_pObject);
        // The welcome center's wizard still reports while the window goes: its closing comes later.
        if (e->m_Module == MODULE_WELCOME_CENTER)
            PostMessage(WM_MODULE_IS_CLOSING, module, object);
        else
            SendMessage(WM_MODULE_IS_CLOSING, module, object);
        return;
    }
    case EvtId::CEvGEN_PostMessage: {
        auto* e = static_cast<CEvGEN_PostMessage*>(event);
        SendMessage(e->m_Message, e->m_wParam, e->m_lParam);
        return;
    }
    case EvtId::CEvGEN_DrawMessageStrip: {
        auto* e = static_cast<CEvGEN_DrawMessageStrip*>(event);
        if (QPainter* painter = win::gdi::PreparePainter(e->m_hDC))
            DrawIconFromStrip(*painter, e->m_X, e->m_Y, e->m_nIcon);
        return;
    }
    case EvtId::CEvGEN_LoginOK: static_cast<CEvGEN_LoginOK*>(event)->m_Result = m_bSignedIn ? 1 : 0; return;
    case EvtId::CEvGEN_StartVideoCall:
        // The chat window's Video call: a call with its participants, with every check of a call.
        StartVideoCallWith(static_cast<CEvGEN_StartVideoCall*>(event)->m_pUsers.Get(), nullptr, u"");
        return;
    case EvtId::CEvGEN_UpdateStatisticsText: {
        auto* e = static_cast<CEvGEN_UpdateStatisticsText*>(event);
        PostStatisticText(e->m_Counter, e->m_Text.c_str());
        return;
    }
    case EvtId::CEvGEN_IsJabberConnected:
        static_cast<CEvGEN_IsJabberConnected*>(event)->m_Result = jabber && jabber->IsConnected();
        return;
    case EvtId::CEvGEN_IsJabberNetUsageValid:
        static_cast<CEvGEN_IsJabberNetUsageValid*>(event)->m_Result = jabber && jabber->IsConnected();
        return;
    case EvtId::CEvGEN_GetVELMOMode: static_cast<CEvGEN_GetVELMOMode*>(event)->m_Result = GetVelmoMode(); return;
    case EvtId::CEvGEN_ShowMenuXP: {
        auto* e = static_cast<CEvGEN_ShowMenuXP*>(event);
        ShowPopupMenu(e->m_MenuId, e->m_X, e->m_Y, e->m_Right, e->m_Bottom, e->m_hOwner, e->m_ItemValue,
                      reinterpret_cast<HWND>(e->m_Object), e->m_MenuWidth);
        return;
    }
    case EvtId::CEvGEN_ChangeStatusInTray:
        UpdateTrayIcon(static_cast<int>(static_cast<CEvGEN_ChangeStatusInTray*>(event)->m_Status));
        return;
    case EvtId::CEvGEN_GetVCard: {
        auto* e = static_cast<CEvGEN_GetVCard*>(event);
        if (jabber && e->m_pUser)
            jabber->GetVCard(e->m_pUser, e->m_Result != 0);
        return;
    }
    default: return;
    }
}

void CVelmoDlg::OnChatEvent(CEvtBase* event)
{
    switch (event->GetType()) {
    case EvtId::CEvChat_GetConnectionSecureState:
        static_cast<CEvChat_GetConnectionSecureState*>(event)->m_Result = m_nSecureConnection;
        return;
    case EvtId::CEvChat_GetFilesSendPermission:
        static_cast<CEvChat_GetFilesSendPermission*>(event)->m_Result = m_nFilesSendPermission;
        return;
    case EvtId::CEvChat_GetShowBanner: static_cast<CEvChat_GetShowBanner*>(event)->m_Result = m_nShowChatBanner; return;
    case EvtId::CEvChat_CloseChatPopup: CloseChatPopups(static_cast<CEvChat_CloseChatPopup*>(event)->m_pChatDlg); return;
    case EvtId::CEvChat_PostChatMsg: OnPostChatMsg(*static_cast<CEvChat_PostChatMsg*>(event)); return;
    case EvtId::CEvChat_IsHistoryAvailable:
        static_cast<CEvChat_IsHistoryAvailable*>(event)->m_Result = m_nChatHistoryAvailable;
        return;
    case EvtId::CEvChat_AddHistory: {
        static_assert(CEvChat_AddHistory::kParticipants == kChatRecipients);
        auto* e = static_cast<CEvChat_AddHistory*>(event);
        CChatHistoryMgr::Instance().AddChatInfo(e->m_Sender, e->m_Text, e->m_Time, e->m_Participants);
        return;
    }
    case EvtId::CEvChat_GetChatUsers: static_cast<CEvChat_GetChatUsers*>(event)->m_Result = m_nChatUsers; return;
    case EvtId::CEvChat_ShowChatInTray: ShowChatOverlayIcon(); return;
    case EvtId::CEvChat_ShowBlockedWarning: {
        // Invite, drop-in and a participant's double-click go ahead only on a non-zero answer.
        auto* e = static_cast<CEvChat_ShowBlockedWarning*>(event);
        e->m_Result = e->m_pUsers && ConfirmBlockedUsers(e->m_pUsers.Get(), e->m_hOwner) ? 1 : 0;
        return;
    }
    case EvtId::CEvChat_CheckAllUsersOnline: {
        // The chat window asks without mobile push: every participant must be reachable now.
        auto* e = static_cast<CEvChat_CheckAllUsersOnline*>(event);
        e->m_Result = CanChatWithUsers(e->m_pUsers.Get(), e->m_PushAllowed == 0) ? 1 : 0;
        return;
    }
    case EvtId::CEvChat_CheckAnyUserUnknownOrFacebook: {
        auto* e = static_cast<CEvChat_CheckAnyUserUnknownOrFacebook*>(event);
        e->m_Result = HasUnknownPresenceUsers(e->m_pUsers.Get()) || HasFacebookChatUsers(e->m_pUsers.Get()) ? 1 : 0;
        return;
    }
    case EvtId::CEvChat_GetResourceIdleInterval:
        static_cast<CEvChat_GetResourceIdleInterval*>(event)->m_Result = m_ullResourceIdleInterval;
        return;
    case EvtId::CEvChat_DrawEmoticonsImage: {
        auto* e = static_cast<CEvChat_DrawEmoticonsImage*>(event);
        if (QPainter* painter = win::gdi::PreparePainter(e->m_hDC))
            DrawIconFromStrip12(static_cast<int>(e->m_Index), *painter, e->m_X, e->m_Y);
        return;
    }
    case EvtId::CEvChat_GetEmoticonsImage: {
        // The asker owns the bitmap.
        auto* e = static_cast<CEvChat_GetEmoticonsImage*>(event);
        BitmapCore cell;
        if (MakeStripCellBitmap(static_cast<int>(e->m_Index), e->m_Background, cell))
            e->m_hResult = win::gdi::CreateBitmapFromImage(cell.GetImage(), false);
        return;
    }
    case EvtId::CEvChat_UpdateStatistics:
        PostStatistic(kStatisticChatEnded, static_cast<DWORD>(static_cast<CEvChat_UpdateStatistics*>(event)->m_Count + 1));
        return;
    default: return;
    }
}

void CVelmoDlg::CloseChatPopups(CChatDlg* chat)
{
    if (!chat)
        return;
    CObjPtr<CGUIUsers> session;
    chat->GetChatSession(session);
    if (!session)
        return;
    Modules().Prune();
    // A copy: a pop-up may go at once when it is closed.
    std::vector<QPointer<win::ui::Window>> closing;
    for (const auto& entry : Modules().popups) {
        if (entry.kind != kPopupChatMessage)
            continue;
        for (const auto& [key, user] : session->Entries())
            if (user && !entry.address.empty() && user->GetJid() == entry.address) {
                closing.push_back(entry.window);
                break;
            }
    }
    for (const auto& window : closing)
        if (window)
            window->SendMessage(WM_CLOSE, 0, 0);
}

void CVelmoDlg::OnPostChatMsg(CEvChat_PostChatMsg& e)
{
    CGUIUser* user = e.m_pUser.Get();
    if (!user)
        return;
    const bool social = user->GetUserType() == USER_FACEBOOK;
    IJabberCtx* jabber = social ? SocialJabberCtx() : MainJabberCtx();
    // A chat line to a social contact while that network is down waits in the store for the next
    // connection; the context's send still runs.
    if (social && (!jabber || !jabber->IsConnected()) && !e.m_Composing && !e.m_Text.empty())
        if (CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance())
            store->DBStoreOfflineFBChat(user->GetJid(), e.m_Text);
    if (!jabber)
        return;
    e.m_Result = jabber->SendChatMsg(user, e.m_Text, e.m_Composing != 0, e.m_GroupId, e.m_pProperties, e.m_Resource,
                                     e.m_RightToLeft != 0, e.m_pChatDlg)
                     ? 1
                     : 0;
}

void CVelmoDlg::SetMyStatus(int status, bool countStatistic)
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    me->m_nPreviousPresence = me->m_nPresence;
    me->m_nPresence = status;
    m_nOwnPresence = status;
    if (m_pJabberCtx && m_pJabberCtx->IsConnected())
        m_pJabberCtx->SetPresence(false);
    else if (m_pLoginDlg)
        m_pLoginDlg->SetStatus(GetStatusText(status, true), status);
    if (countStatistic)
        PostStatistic(kStatisticOwnPresence, 0);
    me->NotifyChanged(USER_CHANGE_STATUS | USER_CHANGE_STATUS_STR);
    if (m_bSignedIn) {
        const std::u16string tip = i18n::MsgCatalog::GetText(u"Velmo ") + GetStatusText(status, true);
        m_trayIcon.SetTooltipText(tip.c_str());
        UpdateTrayIcon(0);
    }
    update();
}

void CVelmoDlg::OnLangChanged()
{
    SetMenuBarTexts();
    update();
    if (m_pMainDlg)
        m_pMainDlg->update();
    if (m_pLoginDlg)
        m_pLoginDlg->update();
    const auto T = [](const char16_t* key) { return i18n::MsgCatalog::GetText(key); };
    IJabberCtx* social = SocialJabberCtx();
    const bool socialConnected = social && social->IsConnected();
    const bool socialSignedInBefore = social && social->HasConnected();
    // The pseudo contacts' fixed texts in the new language.
    for (const auto& [key, user] : GetUserDirectory().Entries()) {
        if (!user)
            continue;
        const int type = user->GetUserType();
        if (type == USER_FACEBOOK) {
            user->SetGroups({T(u"All")});
            ApplyFacebookFriendGroup(user.Get());
            std::vector<std::u16string> groups = user->GetGroups();
            groups.push_back(u"Facebook");
            user->SetGroups(std::move(groups));
        } else {
            std::vector<std::u16string> groups = user->GetGroups();
            const std::u16string first = T(type == USER_PHONEBOOK ? u"Phone" : u"All");
            if (groups.empty())
                groups.push_back(first);
            else
                groups.front() = first;
            user->SetGroups(std::move(groups));
        }
        if (type == USER_BUDDY) {
            const auto text = m_buddyStatusTexts.find(i18n::MsgCatalog::GetLanguage());
            user->m_sStatusText = text == m_buddyStatusTexts.end() ? std::u16string() : text->second;
            user->SetDisplayName(T(u"Call friends not on Velmo"));
        } else if (type == USER_CONNECT_FACEBOOK) {
            user->SetDisplayName(T(u"Facebook Friends"));
            user->m_sStatusText =
                T(!socialConnected && socialSignedInBefore ? u"Reconnect your Facebook" : u"Connect your Facebook");
        }
    }
    // A contact tree that holds no group yet is grouped by its mode now.
    if (m_pMainDlg && m_pMainDlg->m_pTree && m_pMainDlg->m_pTree->m_groupMap.empty())
        m_pMainDlg->m_pTree->SetGroupBy(m_pMainDlg->m_pTree->m_nGroupBy, TRUE, TRUE);
    UpdateTrayIcon(0);
    update();
}

void CVelmoDlg::ShowStatusPrompt()
{
    if (!m_pMainDlg)
        return;
    m_pMainDlg->SetStatusPrompt(i18n::MsgCatalog::GetText(u"What's your status?"));
    m_pMainDlg->SetStatusText(u"");
    m_pMainDlg->update();
}

BOOL CVelmoDlg::PreTranslateMessage(MSG* msg)
{
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
        return TRUE;
    return FALSE;
}

void CVelmoDlg::OnCommandVideoChatRoom()
{
    if (!m_strVideoChatRoomUrl.empty())
        ShellOpen(m_strVideoChatRoomUrl);
}

void CVelmoDlg::OnCommandCallMeBadge()
{
    const std::u16string url = BuildPartnerLinkUrl(kPartnerLinkCallMeBadge);
    if (!url.empty())
        ShellOpen(url);
}
