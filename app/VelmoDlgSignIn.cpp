// The main window's steps when a sign-in completes (the per-user stores opened, the contact view in
// place of the sign-in pane, the session timers armed, the campaign requests started) and each time
// the main XMPP session comes up.
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "app/CampaignTasks.h"
#include "app/Direct3DProbe.h"
#include "app/ModuleWindows.h"
#include "app/VCallHostsRegistrar.h"
#include "app/Velmo.h"
#include "guiutils/SndMan.h"
#include "im/ChatHistoryMgr.h"
#include "im/JabberCtxVelmo.h"
#include "model/AppHelpers.h"
#include "model/CurrentVideoCall.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UDMgr.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "recording/RecordingConversion.h"
#include "rosterui/GroupTree.h"
#include "render/D3DProbes.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtils.h"
#include "runtime/WorkerThread.h"
#include "services/AppShell.h"
#include "vcall/VideoCallMgr.h"

#include <exception>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// The usage statistic of the 3D check at sign-in.
constexpr DWORD kStatistic3DSupport = 224;
// The re-subscription timer's period while signed in, and the outbox timer's delay.
constexpr UINT kResubscribePeriod = 120000, kOutboxDelay = 5000;
constexpr UINT_PTR kTimerOutboxSend = 9;
// The update dialog, and the update flag of the sign-in reply that opens it.
constexpr int kModuleUpdate = 26;
} // namespace

void CVelmoDlg::OnSignInCompleted()
{
    ++m_nSignInsCompleted;
    try {
        if (m_pLoginDlg)
            CallMgr().SetVCallProtocol(m_pLoginDlg->m_nVCallProtocol);
        m_bTeardownDone = FALSE;
        // 1. A new session: its event, the 3D statistic, the signed-in mark.
        if (!m_hSessionEvent)
            m_hSessionEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        else
            ResetEvent(m_hSessionEvent);
        PostStatistic(kStatistic3DSupport, ProgramDirect3DSupport() == RenderEngine::kDirect3DMissing ? 2 : 1);
        m_bSignedIn = TRUE;
        // 2-3. The user's chat history and extended roster, in the user's folder.
        const std::u16string folder = GetCurrentUserFolder();
        // Chat windows store their lines while the store is open.
        m_nChatHistoryAvailable = CChatHistoryMgr::Instance().InitDB(folder + u"/ChatHistory.db") ? 1 : 0;
        if (CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance()) {
            roster->Attach(this);
            roster->OpenDB(folder + u"/ExtendedRoster.db");
        }
        // 4. The own user's history values and sign-in count.
        CObjPtr<CGUIUser> me = GetSignedInUser();
        // The session goes out with the presence chosen while signed out. None chosen (the first
        // start, or a sign-out, which leaves the own presence offline) is online: an offline value
        // would go out as the presence and the contacts would go on seeing the user offline.
        if (me->m_nPresence < PRESENCE_BUSY || me->m_nPresence > PRESENCE_AWAY) {
            me->m_nPreviousPresence = me->m_nPresence;
            me->m_nPresence = PRESENCE_ONLINE;
            m_nOwnPresence = PRESENCE_ONLINE;
        }
        CUDMgr::LoadForUser(me->GetUserName());
        ++m_nOwnSignIns;
        ++me->m_dwLoginCount;
        AttachHistoryListeners();
        // 5. The sign-in sound, unless the program started minimised.
        if (!m_bStartMinimizedCopy)
            if (const Snd::SoundInfo* sound = Snd::FindSoundByLogName(u"I_SIGN_IN"))
                if (CurrentModuleFactories().playSound)
                    CurrentModuleFactories().playSound(sound->id);
        // 6-8. The contact view takes the sign-in pane's place. A sign-out left the contact list
        // without a grouping: it takes the saved one again, or no contact would be filed anywhere.
        if (CGroupTree* tree = MainTree(); tree && tree->m_nGroupBy < 0) {
            tree->ReadViewSettings();
            if (tree->m_nGroupBy < 0)
                tree->m_nGroupBy = 0; // a new tree's grouping: by status
            tree->SetGroupBy(tree->m_nGroupBy, TRUE, TRUE);
        }
        if (m_pMainDlg)
            m_pMainDlg->UpdateControls();
        m_bConnectedView = TRUE;
        EnableMenuButtons(true);
        CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
        if (list && list->m_pDialer)
            list->m_pDialer->ReselectCountry();
        if (m_pMainDlg)
            m_pMainDlg->SetStatusText(u"");
        if (m_pLoginDlg) {
            m_pLoginDlg->KillTimer(kTimerSignInAnimation);
            m_pLoginDlg->m_nDrawState = 0;
            m_pLoginDlg->Invalidate();
            m_pLoginDlg->hide();
        }
        if (m_pMainDlg)
            m_pMainDlg->show();
        FitWidthToPane(true);
        // 9. The banner column in layout mode 1 only.
        if (m_nBannerMode == 1) {
            if (m_pMainDlg && !m_pMainDlg->m_bWebBannerInitialised)
                WidenForBanner();
        } else if (m_pMainDlg) {
            m_pMainDlg->UnInitWB();
        }
        LayoutPanes();
        // 10. No alerts yet: files, video messages, calls.
        if (m_pMainDlg)
            for (int kind : {2, 1, 0})
                m_pMainDlg->SetAlertCount(kind, 0);
        // 11. The contact tree's scroll bars, quick-find and tool tip.
        LogWrite(VELMODLG_LOG(LOG_INFO), u"UpdateScroll");
        if (list) {
            list->GetTreeHost().UpdateScrollBar();
            list->SendMessage(WM_GROUPTREE_RESET_FIND, 0, 0);
            list->UpdateSocialBanner();
        }
        // The contact tree's tool tip again (a sign-out's reset gave its tool back).
        if (m_pMainDlg && m_pMainDlg->m_pTree)
            m_pMainDlg->m_pTree->CreateHintTip();
        LogWrite(VELMODLG_LOG(LOG_INFO), u"InitToolTip");
        ShowConnecting(false);
        // 12. The update dialog when the service asks for an update.
        if (m_nSignInUpdateFlag == 1)
            ShowModule(kModuleUpdate, nullptr, u"", nullptr, 2, u"", 0);
        // 13. The tray tip with the own presence.
        const std::u16string tip =
            i18n::MsgCatalog::GetText(u"Velmo ") + GetStatusText(me->m_nPresence, true);
        m_trayIcon.SetTooltipText(tip.c_str());
        UpdateTrayIcon(0);
        // 14. The re-subscription timer, and a fresh current-call record.
        KillResubscribeTimer();
        m_nResubscribeTimer = SetTimer(kTimerResubscribe, kResubscribePeriod);
        CallHosts().CurrentCall().Reset();
        // 15. The sign-in statistics; the history stores learn the signed-in user.
        LogWrite(VELMODLG_LOG(LOG_INFO), u"UpdateLoginStatistics");
        RecordSignInStatistics();
        NotifyHistoryUserChanged(1, 0);
        // 16. The dialer shows the remaining call time.
        PostMessage(kMsgRemainingCallTime, static_cast<WPARAM>(m_dwRemainingCallTime), 2);
        // 17. The buddy entry, when the service and the user both want it.
        if (CGlobalParams* params = CGlobalParams::GetInstance();
            params && params->m_bShowBuddy && params->m_bUserShowsBuddy)
            ShowBuddyEntry(true);
        // 18. The jump list for presence 2; converting recorded calls goes on.
        m_jumpList.UpdateTasks(2);
        SetRecordingConversionPaused(false);
        // 19. A new campaign worker with both campaign requests.
        StartCampaignWorker();
        const CampaignTaskFactories& rows = CurrentCampaignTaskFactories();
        for (const auto& make : {rows.makeInviteInfo, rows.makePreRollInfo})
            if (make && m_pCampaignWorker)
                if (ComPtr<SYSUtils::ITaskProcessor::ITask> task = make(this))
                    m_pCampaignWorker->Push(task.Get());
    } catch (const std::exception& e) {
        // The steps after the failing one stay undone.
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnSignInCompleted() - %s",
                 win::Utf8ToUtf16(e.what()).c_str());
    }
}

void CVelmoDlg::StartCampaignWorker()
{
    StopCampaignWorker();
    SysUtilsInitialize();
    ComPtr<SYSUtils::ITaskProcessor> worker;
    SYSUtils::CreateWorkerThread(&worker);
    if (!worker) {
        SysUtilsUninitialize();
        return;
    }
    if (ComQIPtr<SYSUtils::IThread> thread = worker.Get())
        thread->SetName(kCampaignWorkerName);
    m_pCampaignWorker = worker;
}

void CVelmoDlg::StopCampaignWorker()
{
    if (!m_pCampaignWorker)
        return;
    // Ends after the tasks queued so far.
    if (ComQIPtr<SYSUtils::IThread> thread = m_pCampaignWorker.Get())
        thread->Stop();
    m_pCampaignWorker.Reset();
    SysUtilsUninitialize(); // the runtime use StartCampaignWorker took
}

void CVelmoDlg::OnMainXmppConnected()
{
    m_bPendingFirstRoster = FALSE;
    ReattachHistoryListeners();
    CSettingsReg::CVideoMessages messages;
    messages.Reset();
    messages.Load();
    if (messages.AutoSendOutbox)
        SetTimer(kTimerOutboxSend, kOutboxDelay);
    if (m_bNewRegistration || m_bAccountCreated) {
        DownloadFacebookPicture();
        if (m_pJabberCtx)
            m_pJabberCtx->SaveSelfVCard(0);
    }
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params || !params->m_bShowBuddy || !params->m_bUserShowsBuddy)
        return;
    const CObjPtr<CGUIUser> buddy = FindBuddyEntry();
    if (!buddy)
        return;
    buddy->m_nPreviousPresence = buddy->m_nPresence;
    buddy->m_nPresence = 2;
    if (CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr)
        list->GetTree().SetGroupBy(list->GetTree().m_nGroupBy, TRUE, TRUE);
}

void CVelmoDlg::OnJabberConnectedWork() { OnMainXmppConnected(); }
