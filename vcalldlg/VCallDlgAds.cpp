// The call window's push-to-talk, its in-call video advertisements (when one is due, its start in the
// player and in the advertisement window, its end) and the usage metric of the call's end.
#include "vcalldlg/VCallDlg.h"

#include "model/ClientMetric.h"
#include "model/GlobalParams.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "services/MetricEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/DeviceMgr.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/PushToTalk.h"
#include "vcalldlg/AdvertisementDlg.h"
#include "vcalldlg/VCAppBar.h"
#include "vcalldlg/YoutubeDlg.h"

#include <climits>
#include <cstdio>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

// The watch-together manager's message kinds the call window sets around talk.
enum : int { kMessageTalking = 3, kMessageNone = 6 };
// Call control's announcement of an advertisement shared in the call.
constexpr int kWatchAdShared = 4;

std::string NarrowForAds(const std::u16string& text) { return win::Utf16ToUtf8(text); }

} // namespace

UINT AdTimerMs(int32_t seconds)
{
    // A delay the service sent below 0 means no timer, as 0 does; a huge one stays within the timer's range.
    if (seconds <= 0)
        return 0;
    return seconds >= static_cast<int32_t>(UINT_MAX / 1000u) ? UINT_MAX : static_cast<UINT>(seconds) * 1000u;
}

// ---- Push-to-talk --------------------------------------------------------------------------------------

LRESULT CVCallDlg::OnPushToTalk(WPARAM wParam, LPARAM lParam)
{
    const bool down = wParam == 1;
    if (m_pWatchMgr) {
        if (lParam == 0)
            m_pWatchMgr->SetPushToTalkPressed(down);
        else if (lParam == 1) {
            m_pWatchMgr->SetPushToTalkLocked(down);
            if (m_pPushToTalk)
                m_pPushToTalk->SetLocked(down);
        }
    }
    std::shared_ptr<IAVDevice> speaker = m_pDeviceMgr ? m_pDeviceMgr->GetDevice(u"SPK") : nullptr;
    const bool speakerOff = speaker && speaker->IsOff();
    std::shared_ptr<IAVDevice> mic = m_pDeviceMgr ? m_pDeviceMgr->GetDevice(u"MIC") : nullptr;
    CYouTubeDlg* player = GetPlayer();
    CAdvertisementDlg* ad = GetAdvertisementDlg();
    if (down) {
        CVideoCallMgr* mgr = GetVideoCallMgr();
        const bool alone = m_bRoomCall && (!mgr || mgr->GetCallUsersCount(true) <= 1);
        if (m_pWatchMgr && !alone)
            m_pWatchMgr->SetMessage(kMessageTalking, u"");
        if (mic)
            mic->TurnOn();
        if (m_pDeviceMgr)
            m_pDeviceMgr->NotifyStateChanged(u"MIC");
        if (!speakerOff) {
            // The page answers with its volume, which lowers it while the user talks.
            if (player) {
                player->RequestVolume();
                player->m_bVolumeDucked = true;
            }
            if (ad)
                ad->FadeForPushToTalk(true);
        }
    } else {
        if (m_pWatchMgr)
            m_pWatchMgr->SetMessage(kMessageNone, u"");
        if (mic)
            mic->TurnOff();
        if (m_pDeviceMgr)
            m_pDeviceMgr->NotifyStateChanged(u"MIC");
        if (!speakerOff) {
            // A release before the page answered leaves the volume as it is.
            if (player && player->m_fVolume != -1.0f) {
                player->SetVolume(player->m_fVolume);
                player->m_fVolume = -1.0f;
                player->m_bVolumeDucked = false;
            }
            if (ad)
                ad->FadeForPushToTalk(false);
        }
    }
    return 0;
}

// ---- In-call video advertisements ------------------------------------------------------------------------

CAdvertisementDlg* CVCallDlg::GetAdvertisementDlg() const
{
    auto* ad = dynamic_cast<CAdvertisementDlg*>(m_pAdvertisementDlg);
    return ad && !ad->IsDestroyed() ? ad : nullptr;
}

bool CVCallDlg::IsShowingAdvert() const
{
    return GetAdvertisementDlg() != nullptr || (m_pPreRoll && !m_pPreRoll->IsDestroyed());
}

void CVCallDlg::ForgetAdvertisementDlg(win::ui::Window* ad)
{
    if (m_pAdvertisementDlg == ad)
        m_pAdvertisementDlg = nullptr;
}

bool CVCallDlg::IsVideoAdDue(bool forced)
{
    CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params || params->m_InCallAd.m_sVideoAdUrl.empty())
        return false;
    if ((m_pSideBar && m_pSideBar->isVisible()) || m_pFullScreenWnd)
        return false;
    const int32_t due = params->m_InCallAd.m_nWatchViewCount;
    const bool adPending = m_pWatchMgr && m_pWatchMgr->IsAdPlaying();
    const bool playerShown = m_pPlayer && !m_pPlayer->IsDestroyed() && m_pPlayer->isVisible();
    if (adPending || m_nBannerHeight <= 0 || playerShown || !(forced || due > 0) ||
        static_cast<int64_t>(m_nMoviesStarted) < due)
        return false;
    if (m_pWatchMgr)
        m_pWatchMgr->SetAdPlaying(true);
    KillTimer(kTimerVideoAd);
    return true;
}

void CVCallDlg::StartVideoAd(const std::u16string& campaign, const std::u16string& data, int kind)
{
    if ((m_pSideBar && m_pSideBar->isVisible()) || m_pFullScreenWnd || GetAdvertisementDlg()) {
        LogWrite(VCAL_SITE(LOG_INFO), u"IN CALL AD. Ad for campaign %s dropped: the call window is busy",
                 campaign.c_str());
        return;
    }
    // The service's size for the ad window is taken only when the window fits on the call window's screen.
    if (const CGlobalParams* params = CGlobalParams::PeekInstance()) {
        const InCallAdParams& sizes = params->m_InCallAd;
        SIZE window{};
        if (!CAdvertisementDlg::WindowSize(sizes.m_nAdWindowWidth, sizes.m_nAdWindowHeight,
                                           CAdvertisementDlg::WorkArea(this), window)) {
            LogWrite(VCAL_SITE(LOG_WARNING),
                     u"IN CALL AD. Ad for campaign %s dropped: an ad window of %dx%d does not fit the screen",
                     campaign.c_str(), int(sizes.m_nAdWindowWidth), int(sizes.m_nAdWindowHeight));
            return;
        }
    }
    if (m_nSavedMicState == 0)
        SaveMicState();
    CYouTubeDlg* player = GetPlayer();
    if (!player)
        return;
    if (m_pWatchMgr)
        m_pWatchMgr->SetAdPlaying(true);
    if (kind != 0)
        player->StartAd(TRUE, static_cast<BOOL>(kind));
    auto* ad = new CAdvertisementDlg(this, campaign, kind != 0);
    if (!ad->Open()) {
        // The window went with its object.
        return;
    }
    m_pAdvertisementDlg = ad;
    std::shared_ptr<IAVDevice> speaker = m_pDeviceMgr ? m_pDeviceMgr->GetDevice(u"SPK") : nullptr;
    if (speaker && speaker->IsOff())
        ad->SetMuted(true);
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->NotifyWatchTogether(kWatchAdShared, data);
}

void CVCallDlg::EndVideoAd(bool resetPlayer, bool closeAdWindow)
{
    if (closeAdWindow) {
        if (CAdvertisementDlg* ad = GetAdvertisementDlg())
            ad->SendMessage(WM_VC_AD_STATUS, 0, 1);
        m_pAdvertisementDlg = nullptr;
    }
    CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return;
    params->m_InCallAd.m_sAdCampaignId.clear();
    params->m_InCallAd.m_sBannerSrc.clear();
    params->m_InCallAd.m_sBackgroundImageSrc.clear();
    params->m_InCallAd.m_sBackgroundImageTarget.clear();
    if (m_pWatchMgr) {
        m_pWatchMgr->SetAdPlaying(false);
        m_pWatchMgr->SetMessage(kMessageNone, u"");
    }
    if (resetPlayer)
        if (CYouTubeDlg* player = GetPlayer()) {
            m_nMoviesStarted = 0;
            player->ResetToStartPage(TRUE);
            // The ad's picture leaves the watch-together tile with it.
            ResetPlayerTilePicture();
        }
    if (const UINT banner = AdTimerMs(params->m_InCallAd.m_nBannerExtTime))
        SetTimer(kTimerBanner, banner);
    KillTimer(kTimerVideoAd);
    if (const UINT next = AdTimerMs(params->m_InCallAd.m_nBannerStartTimeAlt))
        SetTimer(kTimerVideoAd, next);
}

LRESULT CVCallDlg::OnEndVideoAdMsg(WPARAM, LPARAM)
{
    EndVideoAd(true, false);
    return 0;
}

LRESULT CVCallDlg::OnAdNone(WPARAM, LPARAM)
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return -1;
    KillTimer(kTimerVideoAd);
    if (const UINT next = AdTimerMs(params->m_InCallAd.m_nBannerStartTimeAlt))
        SetTimer(kTimerVideoAd, next);
    if (CYouTubeDlg* player = GetPlayer())
        player->ResetToStartPage(FALSE);
    return 0;
}

RECT CVCallDlg::GetPlayerScreenRect() const
{
    if (!m_pPlayer || m_pPlayer->IsDestroyed())
        return RECT{};
    const RECT c = m_pPlayer->GetClientRect();
    const POINT tl = m_pPlayer->ClientToScreen(POINT{c.left, c.top});
    return RECT{tl.x, tl.y, tl.x + RectWidth(c), tl.y + RectHeight(c)};
}

// ---- The call's end as a usage metric ----------------------------------------------------------------------

void CVCallDlg::SendVideoEndedMetric(bool clicked, BOOL roomAware)
{
    if (m_bVideoEndedSent)
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr)
        return;
    m_bVideoEndedSent = 1;
    if (CYouTubeDlg* player = GetPlayer())
        player->ReportPlaybackEnd(TRUE, roomAware);
    const DWORD participants = mgr->GetCallUsersCount(false) + 1;
    if (participants <= 1)
        return;
    // The tick difference in 32 bits stays right across the counter's wrap; no start gives 0.
    const DWORD start = static_cast<DWORD>(m_qwCallStartTick);
    const DWORD seconds = m_qwCallStartTick == 0 ? 0 : (static_cast<DWORD>(GetTickCount()) - start) / 1000u;
    char duration[16];
    std::snprintf(duration, sizeof duration, "%d", static_cast<int>(seconds));
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    auto event = std::make_unique<CMetricEvent_VideoEnded>(
        NewBracelessGuidText(), win::Utf16ToUtf8(GetOSVersion()), win::Utf16ToUtf8(GetInstallId()),
        win::Utf16ToUtf8(GetSignedInUserNameOfModel()), std::string(), win::Utf16ToUtf8(GetAppVersionString()),
        "Client", params ? win::Utf16ToUtf8(params->GetLinkedFacebookId()) : std::string(), "Win PC");
    event->m_strConfID = NarrowForAds(mgr->GetConferenceId());
    event->m_strEndVideoReason = clicked ? "Click" : "Drop";
    event->m_strDuration = duration;
    event->m_nPartsCount = static_cast<int32_t>(participants);
    CallUsage().AddMetric(event.release());
}
