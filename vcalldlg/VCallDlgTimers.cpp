// The call window's timers and in-call alerts: the one-second refresh of the toolbars, the CPU and
// connection-quality watches, the hiding of the alerts, the in-call advertisement and banner timers,
// and the window's sounds.
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/VCAppBar.h"
#include "vcalldlg/YoutubeDlg.h"

#include "guiutils/SndMan.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "vcall/AlertsMgr.h"
#include "vcall/CallHosts.h"
#include "vcall/REC.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/ControllerFullScreen.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/ControllerSidebar.h"

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

constexpr int kAlertHighCpu = 7, kAlertPoorQuality = 10;
constexpr int kDualCoreHelpTopic = 48;

// Consecutive seconds above the high CPU load, for every call window of the process; 1 when none.
DWORD g_nHighCpuSeconds = 1;

} // namespace

DWORD CVCallDlg::HighCpuCount() { return g_nHighCpuSeconds; }

void CVCallDlg::AddAlert(int id, bool on)
{
    if (!m_pAlertsMgr)
        return;
    const int before = m_pAlertsMgr->GetCount();
    m_pAlertsMgr->SetAlert(id, on);
    const int after = m_pAlertsMgr->GetCount();
    if (after != before && after > 0)
        SetTimer(kTimerHideAlerts, kHideAlertsMs);
}

void CVCallDlg::FormatCallTime(std::u16string& out) const
{
    ULONGLONG seconds = 0;
    if (m_bCallAccepted && m_qwCallStartTick != 0)
        seconds = (GetTickCount64() - m_qwCallStartTick) / 1000u;
    out = win::FormatW(u"%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                       static_cast<int>(seconds % 60));
}

void CVCallDlg::ShowDualCoreNotice()
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo video call"),
                       i18n::MsgCatalog::GetText(
                           u"Your computer needs to be more powerful (dual core PC) to turn on High Quality Video."),
                       false);
    // The box translates the link's text when it shows it.
    box.SetHelpLink(u"Learn more...", kDualCoreHelpTopic);
    ModalScope modal(*this);
    box.DoModal();
}

void CVCallDlg::PlayDlgSound(UINT id)
{
    const Snd::SoundInfo* info = Snd::FindSound(id);
    LogWrite(VCAL_SITE(LOG_INFO), u"SND: PlaySound %s", info ? info->logName : u"");
    CallSounds().PlaySound(static_cast<int>(id));
}

void CVCallDlg::PlayMinimizeSound() { PlayDlgSound(kSoundMinimize); }

void CVCallDlg::PlayRestoreSound() { PlayDlgSound(kSoundRestore); }

void CVCallDlg::OnConnectedToConference()
{
    if (m_pAlertsMgr)
        m_pAlertsMgr->Clear();
    PlayDlgSound(kSoundConnectedToConf);
    if (m_pWatchMgr && m_pWatchMgr->IsFeatureAvailable() && m_pPlayer) {
        PlacePlayer(m_pFullScreenWnd != nullptr);
        m_pWatchMgr->MovePushToTalk();
    }
}

int CVCallDlg::GetQualityScore()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    return mgr ? mgr->GetQuality() : -1;
}

// ---- The timers ---------------------------------------------------------------------------------------

LRESULT CVCallDlg::OnTimerMsg(WPARAM id, LPARAM)
{
    OnTimer(static_cast<UINT_PTR>(id));
    return 0;
}

void CVCallDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerSecond: RefreshToolbars(); break;
    case kTimerCpu: WatchCpu(); break;
    case kTimerDialer:
        KillTimer(kTimerDialer);
        UpdateDialerPanel();
        break;
    case kTimerQualityQuiet:
        KillTimer(kTimerQualityQuiet);
        m_bQualityAlertShown = 0;
        m_nTimer13 = 0;
        break;
    case kTimerQualityAlert:
        m_bQualityAlertShown = 1;
        KillTimer(kTimerQualityAlert);
        m_nTimer14 = 0;
        AddAlert(kAlertPoorQuality, true);
        KillTimer(kTimerAlerts);
        break;
    case kTimerAlerts: WatchQuality(); break;
    case kTimerHideAlerts:
        KillTimer(kTimerHideAlerts);
        if (m_pAlertsMgr)
            m_pAlertsMgr->HideAlerts(true);
        break;
    case kTimerSideCar: OnSideCarTimer(); break;
    case kTimerVideoAd: OnVideoAdTimer(); break;
    case kTimerBanner:
        KillTimer(kTimerBanner);
        ShowBannerKind3();
        break;
    default: CVelmoBaseDlg::OnTimer(id); break;
    }
}

void CVCallDlg::RefreshToolbars()
{
    // A tile that came or went in the side bar's view moves the dial pad placed below the tiles.
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (mgr && mgr->GetActiveParticipants()->GetCount() > 0 && m_pSideBar && !m_pSideBar->IsDestroyed() &&
        m_pSideBar->isVisible()) {
        const DWORD tiles = static_cast<DWORD>(SideBarTileRects().size());
        if (tiles != m_nSideBarTiles) {
            m_nSideBarTiles = tiles;
            UpdateDialerPanel();
        }
    }
    // The call window's toolbar, and those of the side bar while it shows and of the full-screen
    // window while it exists.
    const int quality = GetQualityScore();
    std::u16string callTime;
    FormatCallTime(callTime);
    const bool recording = RenderEngine::IsRecordingActive();
    std::u16string elapsed;
    if (recording) {
        REC* recorder = m_pRenderMgr ? m_pRenderMgr->GetRecorder(0) : nullptr;
        elapsed = recorder ? recorder->GetElapsedText() : u"00:00";
    }
    auto refresh = [&](VelmoUI::Controller* bar) {
        if (!bar)
            return;
        bar->SetQualityLevel(quality);
        if (!m_bClosing)
            bar->SetCallTime(callTime);
        if (recording)
            bar->SetRecordingBalloonText(elapsed);
    };
    refresh(m_pToolbar.get());
    if (m_pSideBar && !m_pSideBar->IsDestroyed() && m_pSideBar->isVisible())
        refresh(m_pSideBar->GetToolbar());
    if (m_pFullScreenWnd)
        refresh(m_pFullScreenWnd->GetToolbar());
}

void CVCallDlg::WatchCpu()
{
    const float load = m_pCpuProbe ? m_pCpuProbe->GetSystemUsage() : 0.0f;
    if (load <= kHighCpuLoad) {
        g_nHighCpuSeconds = 1;
        return;
    }
    if (++g_nHighCpuSeconds > kHighCpuSeconds) {
        LogWrite(VCAL_SITE(LOG_INFO), u"found 10 seconds of high CPU, displaying warning");
        KillTimer(kTimerCpu);
        AddAlert(kAlertHighCpu, true);
        g_nHighCpuSeconds = 1;
    }
}

void CVCallDlg::WatchQuality()
{
    const int score = GetQualityScore();
    if (score == -1 || m_bQualityAlertShown)
        return;
    if (!m_nTimer14) {
        if (score <= kPoorQuality)
            m_nTimer14 = SetTimer(kTimerQualityAlert, kQualityAlertMs);
    } else if (score > kPoorQuality) {
        AddAlert(kAlertPoorQuality, false);
        KillTimer(kTimerQualityAlert);
        m_nTimer14 = 0;
    }
}

void CVCallDlg::OnVideoAdTimer()
{
    KillTimer(kTimerVideoAd);
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params)
        return;
    CYouTubeDlg* player = GetPlayer();
    // A movie in the player keeps the advertisement away until it ends.
    if (player && (player->IsMoviePage() || !player->GetMovieId().empty()))
        return;
    m_strAdCampaign = params->m_InCallAd.m_sAdCampaignId;
    if (IsVideoAdDue(false)) {
        if (m_pPlayer && !m_pPlayer->isVisible()) {
            const RECT body = Body();
            m_pPlayer->setGeometry(body.left, body.bottom - 2, 2, 2);
            m_pPlayer->show();
        }
        if (player)
            player->StartAd(FALSE, FALSE);
        return;
    }
    if (const UINT next = AdTimerMs(params->m_InCallAd.m_nBannerStartTimeAlt))
        SetTimer(kTimerVideoAd, next);
}
