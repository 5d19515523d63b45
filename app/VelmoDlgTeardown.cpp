// How a session of the main window ends: the sign-out command and its hidden social-network logout page,
// the teardown that returns every part of the window to its signed-out state, the closing of the other
// top-level windows, the one question before work in progress is dropped, and the program's exit.
#include "app/FacebookSignIn.h"
#include "app/VelmoDlg.h"
#include "app/AppFactories.h"
#include "app/ModuleWindows.h"
#include "app/Velmo.h"
#include "app/MainWindowIds.h"

#include "guidlgs/TransferFileDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "guiutils/SndMan.h"
#include "im/ChatHistoryMgr.h"
#include "im/JabberCtxFacebook.h"
#include "im/JabberCtxVelmo.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UDMgr.h"
#include "model/VODMgr.h"
#include "model/WindowHelpers.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/ui/Menu.h"
#include "recording/RecordingConversion.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/UsageReporting.h"
#include "services/VelmoStatistics.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"

#include <QApplication>
#include <QWindow>

#include <vector>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// The statistic of a sign-out or an exit of a signed-in user.
constexpr DWORD kStatisticSignOut = 35;
constexpr int kMaxWindowText = 256;

// A working window the close-all question covers: the windows of the module maps are brought to the
// front before they close; a recording's save window is asked to cancel instead of getting the
// closing flag.
struct WorkingWindow {
    QPointer<win::ui::Window> window;
    bool fromMap = false;
    bool cancelFirst = false;
};

// Every request token of the main window's web requests: aborted at sign-out, so that late replies
// are dropped.
std::vector<NetUsage*> SessionRequestTokens(CVelmoDlg& dlg)
{
    return {&dlg.m_updateLogin.m_usage,
            &dlg.m_getCredits.m_usage,
            &dlg.m_findUsers.m_usage,
            &dlg.m_findFacebookVelmoUsers.m_usage,
            &dlg.m_velmoIdByFbId.m_usage,
            &dlg.m_callMe.m_usage,
            &dlg.m_survey.m_usage,
            &dlg.m_netUsage,
            &dlg.m_rosterEmailInvitations.m_usage,
            &dlg.m_rosterLinkInvitations.m_usage,
            &dlg.m_firstTimeActivity.m_usage,
            &dlg.m_requestInviteMessages.m_usage,
            &dlg.m_soapPreRollInfo.m_usage,
            &dlg.m_soapPushableRoster.m_usage,
            &dlg.m_broadcastVideo.m_usage};
}
} // namespace

void CVelmoDlg::OnSignOut()
{
    if (CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken.size() &&
        CGlobalParams::GetInstance()->m_Facebook.m_sAppLink.size()) {
        // Without automatic sign-in the stored social-network token and user go with the session.
        CRegSettings general;
        if (general.OpenSection(u"General", false, KEY_READ) && general.ReadDwordRaw(u"SignAuto") == 0)
            ForgetRememberedFacebookSignIn();
        ReplaceLogoutPageOnSignOut();
    }
    m_bSoundQuiet = FALSE;
    SignOutOrSignIn();
}

LRESULT CVelmoDlg::OnLogoutPageDone(WPARAM, LPARAM)
{
    if (m_pEventBrowser) {
        if (!m_pEventBrowser->IsDestroyed())
            m_pEventBrowser->DestroyWindow();
        m_pEventBrowser.reset();
    }
    return 0;
}

void CVelmoDlg::SignOutOrSignIn()
{
    if (m_bSignedIn) {
        if (!m_bSkipSignOutConfirmation && !ConfirmCloseAllWindows(true))
            return;
        PostStatistic(kStatisticSignOut, 0);
        SetRecordingConversionPaused(true);
        DisconnectAll();
        // The sign-in pane the user's Log out shows takes the keyboard, as the window does at the start:
        // Return in the pane signs in again, also where no window manager gives the focus on a click.
        if (isVisible() && !isMinimized())
            if (QWindow* handle = windowHandle())
                BringWindowToForeground(handle);
        return;
    }
    if (!m_pLoginDlg)
        return;
    if (m_pLoginDlg->m_bSigningIn) {
        m_pLoginDlg->StopSignIn();
        m_pLoginDlg->EnableControls(TRUE);
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::SignOutOrSignIn() : ========================= ResetDuringLogin "
                                         u"=============================================");
    }
    m_pLoginDlg->DoLoginInternal(0);
}

void CVelmoDlg::DisconnectAll()
{
    const bool wasSignedIn = m_bSignedIn != FALSE;
    m_bTeardownDone = TRUE;
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    // 1. The session's usage statistics end.
    if (CVelmoStatistics* statistics = GetVelmoStatistics())
        statistics->End();
    // 2-3. The user's stored values, then the session's timers.
    if (!me->GetUserName().empty()) {
        CUDMgr::SaveForUser(me->GetUserName());
        SaveSocialSettings();
    }
    KillTimers();
    DetachHistoryListeners();
    m_bPopupShown = FALSE;
    // 4. The session's objects, windows, stores, requests and connections.
    ResetSessionState();
    // 5-7. The window's session values, the sign-in reply's parameters and the campaign worker.
    m_bFirstRosterHandled = FALSE;
    m_bRosterHasUsers = FALSE;
    m_bPendingFirstRoster = FALSE;
    m_bConnectedView = FALSE;
    m_nSignInUpdateFlag = 0;
    m_bForcedUpdate = FALSE;
    m_bResumedFromSleep = FALSE;
    CGlobalParams::GetInstance()->ResetForSignOut();
    if (m_pCampaignWorker) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::DisconnectAll() - destroying worker thread\n");
        StopCampaignWorker();
    }
    // 8. The own contact as nobody signed in.
    me->m_nPreviousPresence = me->m_nPresence;
    me->m_nPresence = 0;
    me->m_sStatusText.clear();
    me->ClearResources();
    // 9. The tray shows the offline state; the launcher's tasks are those of a signed-out user again
    // (log in rather than log out, no status changes).
    UpdateTrayIcon(0);
    m_jumpList.UpdateTasks(CJumpList::kSignedOut);
    const std::u16string tip = i18n::MsgCatalog::GetText(u"Velmo ") + GetStatusText(0, false);
    m_trayIcon.SetTooltipText(tip.c_str());
    // 10. The contact pane's banner and status prompt; the contact menus are not usable signed out.
    if (m_pMainDlg)
        m_pMainDlg->UnInitWB();
    // The next completed sign-in widens the window for the banner again.
    m_bBannerWidthPending = TRUE;
    ShowStatusPrompt();
    EnableMenuButtons(false);
    // 11. No reconnect is pending.
    KillTimer(kTimerJabberReconnect);
    m_nReconnectTimer = 0;
    m_nReconnectPriority = 0;
    m_dwReconnectStart = 0;
    // 12. The sign-in pane in the contact pane's place, idle and ready.
    if (m_pMainDlg)
        m_pMainDlg->hide();
    if (m_pLoginDlg) {
        m_pLoginDlg->StopSignIn();
        m_pLoginDlg->EnableControls(TRUE);
        m_pLoginDlg->ReadRegistryParams();
        m_pLoginDlg->m_nLoginStatus = -1;
        m_pLoginDlg->Invalidate();
        m_pLoginDlg->show();
        m_pLoginDlg->setFocus();
    }
    // 13-14. Every sound stops; the sign-out sound plays for a user who was signed in.
    Snd::StopAll();
    if (wasSignedIn && !m_bSoundQuiet)
        if (const Snd::SoundInfo* sound = Snd::FindSoundByLogName(u"I_SIGN_OUT"))
            if (CurrentModuleFactories().playSound)
                CurrentModuleFactories().playSound(sound->id);
    // 15. Signed out.
    m_bSignedIn = FALSE;
    m_bSkipSignOutConfirmation = FALSE;
    LayoutPanes();
}

void CVelmoDlg::ResetSessionState()
{
    // 1-2. The session's background work sees its end; the sign-in pane's animation stops.
    if (m_hSessionEvent)
        SetEvent(m_hSessionEvent);
    if (m_pLoginDlg)
        m_pLoginDlg->KillTimer(kTimerSignInAnimation);
    // 3. The call manager forgets the session's participants.
    if (m_pCallHosts)
        CallMgr().ResetForSignOut();
    // 4. No reconnect and no open menu.
    KillTimer(kTimerJabberReconnect);
    m_nReconnectTimer = 0;
    win::ui::EndMenu();
    // 5-7. The session's link, lists and texts.
    m_strCallMeState = u"1";
    m_strCallMeLink.clear();
    // The sign-in reply's call-me values are those of a signed-out client until the next reply.
    if (m_pLoginDlg) {
        m_pLoginDlg->m_strCallMeEnable = u"1";
        m_pLoginDlg->m_strCallMeLink.clear();
        m_pLoginDlg->m_strCallMePassword.clear();
        m_pLoginDlg->m_dwCallMeVisible = 1;
    }
    m_roomLinks.clear();
    m_pendingContactRequests.clear();
    m_pPopupObject = nullptr;
    // The desktop commands kept for a sign-in that did not come, and the program waiting for a
    // callee's card.
    ForgetPendingCommands();
    m_dialableCountries.clear();
    m_mobileCountries.clear();
    // 8. Every other window closes; the next first chat counts as an activity again.
    CloseAllWindows();
    m_bRecordFirstTimeActivities = TRUE;
    // 9. The programs attached through the desktop command API are told and dropped.
    if (s_pCommandWindow)
        s_pCommandWindow->DetachAllClients();
    // 10. The user's chat history closes; nothing is stored for chat lines from here on.
    m_nChatHistoryAvailable = 0;
    CChatHistoryMgr::Instance().CloseDB();
    // 11-17: a failure here ends the stretch; the teardown goes on after it.
    try {
        if (CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance()) {
            roster->Detach(this);
            roster->CloseDB();
        }
        // 12. A buddy video message still waiting for its pop-up: the history keeps what it holds.
        if (!m_strPendingBuddyMsgId.empty()) {
            m_strPendingBuddyMsgId.clear();
            hist::GetVODMgr()->SaveNow();
        }
        // 13. Late replies of the session's requests are dropped.
        for (NetUsage* token : SessionRequestTokens(*this))
            token->Abort();
        // 14. The call window goes at once.
        CloseVCallWindow(true);
        // 15. No contact is observed or listed any more; the side panel closes.
        DetachAllContacts();
        m_hLastUsedTree = nullptr;
        m_hLastUsedTreeParent = nullptr;
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnCommandSideCarClose();
        // 16. Both XMPP contexts disconnect.
        if (IJabberCtx* jabber = MainJabberCtx())
            jabber->Disconnect(true);
        if (IJabberCtx* social = SocialJabberCtx())
            social->Disconnect(true);
        // 17. The history stores hear of the sign-out.
        NotifyHistoryUserChanged(0, 1);
    } catch (...) {
    }
}

void CVelmoDlg::CloseAllWindows()
{
    try {
        // The windows are collected first: closing one may make or end others.
        std::vector<QPointer<win::ui::Window>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = dynamic_cast<win::ui::Window*>(widget))
                windows.emplace_back(window);
        // A window that has gone already has nothing to close (and the registry may delete its
        // object meanwhile).
        for (const QPointer<win::ui::Window>& window : windows)
            if (window && !window->IsDestroyed())
                CloseTopLevelWindow(window.data());
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::CloseAllWindows()");
    }
    if (m_pMainDlg)
        m_pMainDlg->EnableStatusButton(true);
    m_dwCameraInUse = 0;
}

void CVelmoDlg::CloseTopLevelWindow(win::ui::Window* window)
{
    const HWND hwnd = window->GetSafeHwnd();
    try {
        std::u16string text = window->GetWindowText();
        if (text.size() > kMaxWindowText)
            text.resize(kMaxWindowText);
        if (!text.empty())
            LogWrite(VELMODLG_LOG(LOG_INFO), u"found window: hWnd=0x%08X, Txt=%s", unsigned(uintptr_t(hwnd)),
                     text.c_str());
        // The main window, the program's helper windows without a title, and child windows stay.
        const bool ownDialog = dynamic_cast<CVelmoBaseDlg*>(window) != nullptr;
        if (window == this || (text.empty() && !ownDialog) || (window->GetStyle() & WS_CHILD))
            return;
        if (IsOpenDownloadRecWindow(window)) {
            window->SendMessage(WM_CLOSE_NO_CONFIRM, 0, 0);
            window->SendMessage(WM_CLOSE, 0, 0);
        } else if (m_bExiting) {
            window->SendMessage(WM_CLOSE, 0, 0);
        } else if (!IsUpgradeWindow(window) && !(m_pEventBrowser && window == m_pEventBrowser.get())) {
            window->SendMessage(WM_CLOSE, 0, 0);
        } else {
            return;
        }
        LogWrite(VELMODLG_LOG(LOG_INFO), u"Closing window: hWnd=0x%08X, Txt=%s", unsigned(uintptr_t(hwnd)),
                 text.c_str());
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"EnumWndProc() - hWnd : 0x%ld", long(uintptr_t(hwnd)));
    }
}

bool CVelmoDlg::IsOpenDownloadRecWindow(win::ui::Window* window)
{
    Modules().Prune();
    for (const auto& open : Modules().recordingDownloads)
        if (open.window && open.window.data() == window)
            return true;
    return false;
}

bool CVelmoDlg::IsUpgradeWindow(win::ui::Window* window) { return window && window == m_pUpgradeWindow; }

bool CVelmoDlg::ConfirmCloseAllWindows(bool signOut)
{
    m_bCloseAllRunning = TRUE;
    const auto answer = [this](bool goOn) {
        m_bCloseAllRunning = FALSE;
        return goOn;
    };
    const std::u16string text = i18n::MsgCatalog::GetText(
        signOut ? u"By logging out, all windows will be closed and open tasks will not be completed.\n\nAre you sure you "
                  u"want to log out from Velmo?"
                : u"By exiting, all windows will be closed and open tasks will not be completed.\n\nAre you sure you "
                  u"want to exit Velmo?");
    // While the phone book is to be updated, its window comes first.
    if (m_bPhoneBookUpdateOption) {
        ShowPhoneBookUpdateDlg();
        return answer(false);
    }
    // The working windows, in the order they are visited.
    CModuleRegistry& reg = Modules();
    reg.Prune();
    std::vector<WorkingWindow> windows;
    const auto add = [&windows](win::ui::Window* window, bool fromMap, bool cancelFirst = false) {
        if (window && !window->IsDestroyed())
            windows.push_back({window, fromMap, cancelFirst});
    };
    const bool callRunning = m_pCallHosts && !CallMgr().m_bNoCall;
    if (reg.videoMessage.object && reg.videoMessage.object->IsBusy())
        add(reg.videoMessage.window.data(), false);
    if (const auto logs = reg.dialogs.find(MODULE_SEND_LOGS); logs != reg.dialogs.end())
        add(logs->second.window.data(), false);
    for (const auto& open : reg.videoMessageDownloads)
        add(open.window.data(), true);
    for (const auto& open : reg.downloads)
        add(open.window.data(), true);
    for (const QPointer<win::ui::Window>& save : reg.recordingSaves)
        add(save.data(), true, true);
    for (const auto& open : reg.videoMessageUploads)
        add(open.window.data(), true);
    for (const auto& open : reg.transfers)
        add(open.window.data(), true);
    for (const auto& open : reg.recordingUploads)
        add(open.window.data(), true);
    for (const auto& open : reg.recordingDownloads)
        add(open.window.data(), true);
    // Asked once, before the first open window closes; anything but yes keeps every window.
    if ((callRunning || !windows.empty()) && !m_bNoConfirmation) {
        BringToFront(this);
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Velmo"), text, false);
        if (box.DoModal() != IDYES)
            return answer(false);
    }
    if (callRunning)
        CloseVCallWindow(true);
    for (const WorkingWindow& working : windows) {
        if (working.fromMap && working.window)
            BringToFront(working.window.data());
        if (!working.window)
            continue;
        if (working.cancelFirst)
            working.window->SendMessage(WM_CLOSE_NO_CONFIRM, 0, 0);
        else if (auto* dialog = dynamic_cast<CVelmoBaseDlg*>(working.window.data()))
            dialog->m_bClosing = TRUE;
        if (working.window)
            working.window->SendMessage(WM_CLOSE, 0, 0);
    }
    return answer(true);
}

void CVelmoDlg::OnFileExit()
{
    m_bExiting = TRUE;
    if (!m_bSignedIn) {
        if (m_pLoginDlg)
            m_pLoginDlg->WriteRegistryParams();
    } else {
        PostStatistic(kStatisticSignOut, 0);
    }
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnFileExit() - checking open windows");
    if (!ConfirmCloseAllWindows(false)) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnFileExit() - user refuse to exit");
        m_bExiting = FALSE;
        return;
    }
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnFileExit() - closed all windows --> destroying main window");
    DestroyWindow();
}

void CVelmoDlg::OnClose() { SendMessage(WM_CLOSE, 0, 0); }

LRESULT CVelmoDlg::OnExitVELMOMsg(WPARAM, LPARAM)
{
    OnExitVELMO();
    return 0;
}

void CVelmoDlg::OnExitVELMO()
{
    LogWrite(VELMODLG_LOG(LOG_INFO),
             u"CVelmoDlg::OnExitVELMO() - received exit message properly from set up....performing exit...");
    m_bNoConfirmation = TRUE;
    OnFileExit();
}

void CVelmoDlg::CloseVCallWindow(bool force)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"Close VCall window");
    CModuleCallWindow* call = m_pModules ? Modules().callWindow.get() : nullptr;
    win::ui::Window* window = call && call->HasWindow() ? call->Window() : nullptr;
    if (!window || window->IsDestroyed()) {
        // Without a call window a call still under way is ended through the call manager.
        if (m_pCallHosts && !CallMgr().m_bNoCall)
            CallMgr().OnEndOfCall();
        return;
    }
    if (force) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"Force close vcall window");
        call->ReportCallEnd(1, 0);
        call->DestroyNow();
        StopCallLoopSound();
        return;
    }
    LogWrite(VELMODLG_LOG(LOG_INFO), u"Ordinary close vcall window");
    window->PostMessage(WM_CLOSE, 0, 0);
}
