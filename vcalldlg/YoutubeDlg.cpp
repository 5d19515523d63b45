#include "vcalldlg/YoutubeDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "model/ClientMetric.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UrlEncoding.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/ImportHooks.h"
#include "runtime/Log.h"
#include "services/MetricEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcalldlg/VCallDlg.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

// The announcements of call control (kinds of NotifyWatchTogether).
enum : int { kWatchPause = 0, kWatchPlay = 1, kWatchEnd = 2, kWatchSilentAd = 5, kWatchClosed = 6 };

constexpr COLORREF kYouTubeBlack = RGB(0, 0, 0);

std::u16string EncodedForYouTube(const std::u16string& value) { return win::Utf8ToUtf16(UrlPercentEncode(value)); }
std::string NarrowForYouTube(const std::u16string& text) { return win::Utf16ToUtf8(text); }

QUrl ToQUrl(const std::u16string& address)
{
    return QUrl(QString::fromUtf16(address.data(), static_cast<qsizetype>(address.size())));
}

// Whole seconds between two ticks.
int32_t YouTubeSecondsSince(DWORD start, DWORD now) { return static_cast<int32_t>((now - start) / 1000u); }

int32_t DecimalOrZero(const std::u16string& text)
{
    const std::string ascii = NarrowForYouTube(text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    return error == std::errc() && end == ascii.data() + ascii.size() ? value : 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CYouTubeDlg, win::ui::Window)
ON_MESSAGE(WM_CREATE, &CYouTubeDlg::OnCreate)
ON_WM_SIZE()
ON_MESSAGE(WM_DESTROY, &CYouTubeDlg::OnDestroy)
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_BROWSER_PAGE_LOADED, &CYouTubeDlg::OnPageLoaded)
ON_MESSAGE(WM_WT_PLAYER_EVENT, &CYouTubeDlg::OnPagePlayerEvent)
ON_MESSAGE(WM_WT_START_SEARCH, &CYouTubeDlg::OnStartSearch)
ON_MESSAGE(WM_WT_THUMBNAIL, &CYouTubeDlg::OnThumbnail)
ON_MESSAGE(WM_WT_PLAYER_VOLUME, &CYouTubeDlg::OnPlayerVolumeMsg)
ON_MESSAGE(WM_WT_PLAYER_RTM_STATE, &CYouTubeDlg::OnMovieRTMStateMsg)
ON_MESSAGE(WM_WT_UNMUTE, &CYouTubeDlg::OnUnmuteMsg)
ON_MESSAGE(WM_VC_PLAYER_COMMAND_TEXT, &CYouTubeDlg::OnOpenGraphMsg)
ON_MESSAGE(WM_WT_CLOSE, &CYouTubeDlg::OnCloseMsg)
ON_MESSAGE(WM_AD_STARTED, &CYouTubeDlg::OnAdStarted)
ON_MESSAGE(WM_AD_STATUS, &CYouTubeDlg::OnAdStatus)
ON_MESSAGE(WM_AD_NONE, &CYouTubeDlg::OnNoAd)
END_MESSAGE_MAP()

CYouTubeDlg::CYouTubeDlg() = default;

CYouTubeDlg::~CYouTubeDlg()
{
    // A window deleted with its parent, never destroyed on its own: the worker and the page go here.
    if (!m_bDestroyed) {
        m_Thumbnails.StopWorker();
        try {
            DestroyBrowser();
        } catch (...) {
        }
    }
}

bool CYouTubeDlg::Create(win::ui::Window* parent, int id)
{
    setParent(parent);
    SetDlgCtrlID(id);
    ModifyStyle(~0u, WS_CHILD);
    const RECT origin = parent ? parent->GetClientRect() : RECT{};
    setGeometry(origin.left + kLeft, origin.top + kTop, kWidth, kHeight);
    // Shown without taking the focus from the call window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (CallProc(WM_CREATE, 0, 0) == -1)
        return false;
    show();
    return true;
}

LRESULT CYouTubeDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (DefWindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    CreateBrowser();
    m_Thumbnails.CreateWorker(GetSafeHwnd());
    return 0;
}

void CYouTubeDlg::CreateBrowser()
{
    try {
        DestroyBrowser();
        m_pPage = std::make_unique<CEventBrowserWatchTogetherPlayer>(this, GetPageUrl(kPageStart));
        m_nPageState = kPlayerStartPage;
        m_pPage->Create(this);
        m_pPage->setGeometry(0, 0, 0, 0);
        RegisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
    } catch (...) {
        // The player stays without a page; every later step then does nothing.
        m_pPage.reset();
    }
}

void DestroyPlayerPage(std::unique_ptr<CEventBrowserWatchTogetherPlayer>& page)
{
    if (!page)
        return;
    const HWND window = page->GetSafeHwnd();
    if (!page->IsDestroyed())
        page->DestroyWindow();
    page.reset();
    if (window)
        UnregisterBrowserFocusWindow(window);
}

void CYouTubeDlg::DestroyBrowser() { DestroyPlayerPage(m_pPage); }

void CYouTubeDlg::Navigate(const std::u16string& address)
{
    m_bPageLoaded = false;
    m_pPage->Navigate(address);
}

void CYouTubeDlg::FitPage()
{
    if (!HasBrowser())
        return;
    const RECT c = GetClientRect();
    m_pPage->setGeometry(c.left, c.top, RectWidth(c), RectHeight(c));
}

void CYouTubeDlg::OnSize(UINT, int, int)
{
    FitPage();
    Invalidate();
}

LRESULT CYouTubeDlg::OnDestroy(WPARAM, LPARAM)
{
    if (m_Thumbnails.HasWorker())
        LogWrite(VCAL_SITE(LOG_INFO), u"CYouTubeDlg::OnDestroy() - destroying worker thread\n");
    // The worker ends first; only then are the pictures freed.
    m_Thumbnails.StopWorker();
    m_pLastThumbnail.reset();
    try {
        DestroyBrowser();
    } catch (...) {
    }
    m_bDestroyed = true;
    return 0;
}

void CYouTubeDlg::OnTimer(UINT_PTR id)
{
    if (id != IDT_WT_MAXIMIZE_ECHO)
        return;
    KillTimer(IDT_WT_MAXIMIZE_ECHO);
    m_bEchoSuppression = false;
}

LRESULT CYouTubeDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx dc(mem);
    dc.FillSolidRect(kYouTubeBlack, c);
    return TRUE;
}

// ---- Addresses ----------------------------------------------------------------------------------------

std::u16string CYouTubeDlg::GetPageUrl(int kind) const
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return {};
    const std::u16string language = EncodedForYouTube(i18n::MsgCatalog::GetLanguage());
    std::u16string base;
    switch (kind) {
    case kPageStart: base = params->m_WatchTogether.m_sStartLink; break;
    case kPagePlayer: base = params->m_WatchTogether.m_sPlayerLink; break;
    case kPageEndMovie: base = params->m_WatchTogether.m_sEndMovieLink; break;
    case kPageInCallAd: return params->m_InCallAd.m_sVideoAdUrl + u"&lang=" + language;
    default: return {};
    }
    const CObjPtr<CGUIUser> self = GetSignedInUser();
    return base + u"?conferenceID=" + EncodedForYouTube(ConferenceId()) + u"&userID=" +
           EncodedForYouTube(self ? self->GetUserName() : std::u16string()) + u"&lang=" + language;
}

std::u16string CYouTubeDlg::AccessTokenFor(const std::u16string& address) const
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return {};
    // The token goes only to a page that came over TLS from the player page's own host: the page may
    // have gone on to any other site since the player loaded it.
    const QUrl page = ToQUrl(address), player = ToQUrl(params->m_WatchTogether.m_sPlayerLink);
    const QLatin1String tls("https");
    const bool ours = page.isValid() && player.isValid() && page.scheme() == tls && player.scheme() == tls &&
                      !page.host().isEmpty() && page.host() == player.host();
    return ours ? params->m_Facebook.m_sAccessToken : std::u16string();
}

// ---- The call window and call control ---------------------------------------------------------------

CVCallDlg* CYouTubeDlg::CallDlg()
{
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    return call && !call->IsDestroyed() ? call : nullptr;
}

CVideoCallMgr* CYouTubeDlg::CallMgr() { return GetVideoCallMgr(); }

std::u16string CYouTubeDlg::ConferenceId() const
{
    CVideoCallMgr* mgr = CallMgr();
    return mgr ? mgr->GetConferenceId() : std::u16string();
}

int32_t CYouTubeDlg::ParticipantCount(bool /*roomAware*/) const
{
    CVideoCallMgr* mgr = CallMgr();
    return (mgr ? static_cast<int32_t>(mgr->GetCallUsersCount(false)) : 0) + 1;
}

// ---- Script calls -------------------------------------------------------------------------------------

void CYouTubeDlg::CallPlayerScript(PlayerScriptFunction function, const std::u16string& text, bool flag,
                                   double value)
{
    if (m_nPageState != kPlayerMovieReady || !HasBrowser())
        return;
    std::vector<CJsArg> args;
    const std::u16string token = AccessTokenFor(m_pPage->GetLocationURL());
    switch (function) {
    case kScriptPause:
    case kScriptPlay:
        args = {text, value, function == kScriptPause ? false : flag, m_strMovieName, m_bTimelinePublish, token};
        break;
    case kScriptSetVolume: args = {value}; break;
    case kScriptOnMaximize: args = {flag}; break;
    case kScriptDeleteOpenGraphPost: args = {text}; break;
    default: break;
    }
    m_pPage->ExecuteJSFunction(kPlayerScriptNames[function], args.data(), static_cast<int>(args.size()));
}

void CYouTubeDlg::SetMaximized(bool maximized)
{
    CallPlayerScript(kScriptOnMaximize, {}, maximized);
    SetTimer(IDT_WT_MAXIMIZE_ECHO, kMaximizeEchoMs);
    m_bEchoSuppression = true;
}

// ---- Page messages ------------------------------------------------------------------------------------

LRESULT CYouTubeDlg::OnPageLoaded(WPARAM, LPARAM)
{
    if (!HasBrowser())
        return 0;
    FitPage();
    m_bPageLoaded = true;
    // A page that was still loading when the movie page was asked for reports its end first: only the
    // movie page's own load makes it ready.
    if (m_nPageState == kPlayerMovieLoading && IsMoviePageShown()) {
        m_nPageState = kPlayerMovieReady;
        if (CVCallDlg* call = CallDlg())
            call->ShowPlayerTile(true);
        // Only the commands queued before this step: those they queue again wait for the next load.
        for (size_t n = m_Queued.size(); n > 0 && !m_Queued.empty(); --n) {
            const std::u16string command = m_Queued.front();
            m_Queued.pop_front();
            ParseCmd(command);
        }
        m_bFirstPlayNotice = true;
    }
    if (m_nPageState == kPlayerSharedAd && HasBrowser())
        m_pPage->ExecuteJSFunction(u"InCallAds.player.showPlaceHolder", nullptr, 0);
    return 0;
}

// The call window hands the push-to-talk strip's texts on under the same number: they run as the
// page's own events.
static_assert(WM_CALLUI_PLAYER_TEXT == WM_WT_PLAYER_EVENT);

bool CYouTubeDlg::IsMoviePageShown() const
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params || !HasBrowser())
        return false;
    const auto page = [](const std::u16string& address) {
        return ToQUrl(address).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    };
    return page(m_pPage->GetLocationURL()) == page(params->m_WatchTogether.m_sPlayerLink);
}

LRESULT CYouTubeDlg::OnPagePlayerEvent(WPARAM, LPARAM)
{
    if (const std::shared_ptr<std::u16string> text = win::CurrentPayloadAs<std::u16string>())
        OnPageEvent(*text);
    return 0;
}

void CYouTubeDlg::OnPageEvent(const std::u16string& text)
{
    const size_t bar = text.rfind(u'|');
    if (bar == std::u16string::npos)
        return;
    const bool shared = text.compare(bar + 1, std::u16string::npos, u"true") == 0;
    if (shared && m_bEchoSuppression)
        return;
    CVideoCallMgr* mgr = CallMgr();
    if (!mgr)
        return;
    if (m_nStatusTarget != -1) {
        mgr->SendWatchTogetherCommand(text, static_cast<DWORD>(m_nStatusTarget));
        m_nStatusTarget = -1;
        return;
    }
    const std::u16string word = text.substr(0, text.find(u'|'));
    CVCallDlg* call = CallDlg();
    if (word == kPlayerCommandWords[0] || word == kPlayerCommandWords[1]) {
        if (shared) {
            mgr->SendWatchTogetherCommand(text, 0);
            mgr->NotifyWatchTogether(word == kPlayerCommandWords[0] ? kWatchPause : kWatchPlay, u"You");
        }
        if (m_bFirstPlayNotice) {
            m_bFirstPlayNotice = false;
            if (call)
                call->PostMessage(WM_RENDER_USERCHANGED, 0, 0);
        }
    } else if (word == kPlayerCommandWords[2]) {
        OnMovieEnded();
    } else if (word == kPlayerCommandWords[3]) {
        if (call)
            call->MinimizePlayerTile();
    } else if (word == kPlayerCommandWords[4]) {
        if (call)
            call->ZoomPlayerTile();
    } else if (word == kPlayerCommandWords[5]) {
        if (call)
            call->PostMessage(WM_WT_UNMUTE, 0, 0);
    }
}

LRESULT CYouTubeDlg::OnStartSearch(WPARAM, LPARAM)
{
    if (CVCallDlg* call = CallDlg())
        call->PostMessage(WM_CALLUI_WATCH_TOGETHER, 1, 22);
    return 0;
}

LRESULT CYouTubeDlg::OnThumbnail(WPARAM wParam, LPARAM)
{
    std::shared_ptr<BitmapCore> picture = win::CurrentPayloadAs<BitmapCore>();
    if (!picture || reinterpret_cast<WPARAM>(picture.get()) != wParam)
        return 0;
    m_pLastThumbnail = picture;
    if (CVCallDlg* call = CallDlg())
        win::PostMessagePayload(call->GetSafeHwnd(), WM_WT_THUMBNAIL, wParam, picture);
    return 0;
}

LRESULT CYouTubeDlg::OnPlayerVolumeMsg(WPARAM wParam, LPARAM)
{
    OnPlayerVolume(static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(wParam))) / 100.0);
    return 0;
}

void CYouTubeDlg::OnPlayerVolume(double volume)
{
    const bool wasSet = m_fVolume != -1.0f;
    m_fVolume = static_cast<float>(volume);
    if (!wasSet && volume > 10.0)
        SetVolume(10.0);
}

LRESULT CYouTubeDlg::OnMovieRTMStateMsg(WPARAM, LPARAM)
{
    if (const std::shared_ptr<CPlayerRtmState> state = win::CurrentPayloadAs<CPlayerRtmState>())
        OnMovieRTMEvent(state->state, state->code, state->movieId);
    return 0;
}

LRESULT CYouTubeDlg::OnPassToCallWindow(UINT message, WPARAM wParam)
{
    if (CVCallDlg* call = CallDlg())
        call->PostMessage(message, wParam, 0);
    return 0;
}

LRESULT CYouTubeDlg::OnOpenGraphMsg(WPARAM wParam, LPARAM)
{
    // The story id travels on as the message's payload, which the call window takes.
    if (CVCallDlg* call = CallDlg())
        win::PostMessagePayload(call->GetSafeHwnd(), WM_VC_PLAYER_COMMAND_TEXT, wParam, win::CurrentPayload());
    return 0;
}

// ---- Movies -------------------------------------------------------------------------------------------

void CYouTubeDlg::StartThumbnail(const std::u16string& videoId) { m_Thumbnails.Request(videoId); }

void CYouTubeDlg::NavigateToMovie(const std::u16string& movieId, const std::u16string& movieUrl,
                                  const std::u16string& movieName, const std::u16string& postOG, BOOL play,
                                  BOOL initiator, double position)
{
    CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params || !HasBrowser())
        return;
    CVCallDlg* call = CallDlg();
    m_bInitiator = initiator != FALSE;
    if (!movieId.empty() && movieId != m_strMovieId)
        StartThumbnail(movieId);
    if (m_strMovieId.empty() && !movieId.empty() && !IsAdPlaying() && call)
        call->SaveMicState();
    if (position < 1.0) {
        if (IsAdPlaying()) {
            if (call)
                call->m_nMoviesStarted = 1;
            ReportPlaybackEnd(FALSE, FALSE);
        } else if (call) {
            ++call->m_nMoviesStarted;
        }
    }
    m_Previous.startTime = m_dwMovieStartTime;
    m_Previous.videoId = m_strMovieId;
    m_Previous.confId = ConferenceId();
    m_Previous.timelinePublish = m_bTimelinePublish;
    const bool fromStart = position == -1.0;
    // The end of what plays is reported with that movie's own values, before the new ones replace them.
    if (m_nPageState == kPlayerMovieReady && play && fromStart)
        ReportPlaybackEnd(FALSE, FALSE);
    m_strMovieName = movieName;
    m_bTimelinePublish = postOG == u"true";

    if (m_nPageState == kPlayerMovieReady) {
        const double at = fromStart ? 0.0 : position;
        if (play) {
            CallPlayerScript(kScriptPlay, movieId, fromStart, at);
        } else {
            CallPlayerScript(kScriptPause, movieId, false, at);
        }
    } else {
        m_nStatusTarget = -1;
        const bool positioned = position != -1.0;
        CVideoCallMgr* mgr = CallMgr();
        const bool muted = mgr && mgr->IsSpeakerOff();
        const std::u16string base = GetPageUrl(kPagePlayer);
        const auto address = [&](const std::u16string& token) {
            std::u16string url = base + u"&movieId=" + EncodedForYouTube(movieId) + u"&movieUrl=" + EncodedForYouTube(movieUrl) +
                                 u"&firsttime=" + (positioned ? u"1" : u"0") + u"&&movieName=" + EncodedForYouTube(movieName) +
                                 u"&postOG=" + EncodedForYouTube(postOG) + u"&accessToken=" + EncodedForYouTube(token) +
                                 u"&isMuted=" + (muted ? u"1" : u"0");
            if (positioned)
                url += u"&movieTime=" + win::Utf8ToUtf16(std::to_string(static_cast<int32_t>(position)));
            return url;
        };
        // The token's value never reaches the log.
        LogWrite(VCAL_SITE(LOG_INFO), u"CYouTubeDlg::NavigateToMovie - url [%s]", address(u"").c_str());
        m_nPageState = kPlayerMovieLoading;
        Navigate(address(AccessTokenFor(base)));
        m_strMovieUrl = movieUrl;
        m_dwMovieStartTime = GetTickCount();
    }
    m_strMovieId = movieId;
}

int CYouTubeDlg::ParseCmd(const std::u16string& commandText)
{
    const auto reject = [] {
        LogWrite(VCAL_SITE(LOG_ERROR),
                 u"CYouTubeDlg::ParseCmd() - parsing command error, command has an invalid format!");
        return kCmdNothing;
    };
    const std::optional<CPlayerCommand> command = ParsePlayerCommand(commandText);
    // A command that fails its checks does nothing at all, not even fetch its video's thumbnail.
    if (!command || !command->wellFormed)
        return reject();
    StartThumbnail(command->videoId);
    LogWrite(VCAL_SITE(LOG_INFO),
             u"CYouTubeDlg::ParseCmd() - command type [%s], movie id [%s], movie url [%s],seeking point [%s]",
             command->type.c_str(), command->videoId.c_str(), command->movieUrl.c_str(), command->position.c_str());
    const bool notify = command->notify == u"true";
    if (command->type == kPlayerCommandWords[0]) {
        if (m_nPageState != kPlayerMovieReady) {
            if (m_Queued.size() < kMaxQueuedCommands)
                m_Queued.push_back(commandText);
            else
                LogWrite(VCAL_SITE(LOG_WARNING), u"CYouTubeDlg::ParseCmd() - command queue full, command dropped");
        }
        NavigateToMovie(command->videoId, u"", u"", u"", FALSE, FALSE, command->seconds);
        return notify ? kCmdPaused : kCmdNothing;
    }
    if (command->type == kPlayerCommandWords[1]) {
        NavigateToMovie(command->videoId, u"", u"", u"", TRUE, FALSE, command->seconds);
        return notify ? kCmdPlaying : kCmdNothing;
    }
    if (command->type == kPlayerCommandWords[2]) {
        if (CVideoCallMgr* mgr = CallMgr())
            mgr->NotifyWatchTogether(kWatchClosed, u"");
    }
    return kCmdNothing;
}

void CYouTubeDlg::OnRemoteCommand(const std::u16string& commandText, CVCUser* participant)
{
    const CObjPtr<CVCUser> sender(participant);
    const int result = ParseCmd(commandText);
    CVideoCallMgr* mgr = CallMgr();
    if (!mgr || (result != kCmdPaused && result != kCmdPlaying))
        return;
    mgr->NotifyWatchTogether(result == kCmdPaused ? kWatchPause : kWatchPlay,
                             sender ? sender->GetDisplayName() : std::u16string());
}

void CYouTubeDlg::OnMovieEnded()
{
    if (!HasBrowser())
        return;
    m_nPageState = kPlayerEndPage;
    ReportPlaybackEnd(FALSE, FALSE);
    m_strMovieId.clear();
    m_strMovieName.clear();
    m_pLastThumbnail.reset();
    m_dwMovieStartTime = GetTickCount();
    CVCallDlg* call = CallDlg();
    if (call && call->IsVideoAdDue(false)) {
        StartAd(FALSE, FALSE);
        return;
    }
    Navigate(GetPageUrl(kPageEndMovie));
    if (CVideoCallMgr* mgr = CallMgr())
        mgr->NotifyWatchTogether(kWatchEnd, u"");
    if (call)
        call->RestoreMicState(call->GetSavedMicState(), true);
}

void CYouTubeDlg::ResetToStartPage(BOOL navigate)
{
    m_strMovieId.clear();
    m_strMovieName.clear();
    m_pLastThumbnail.reset();
    if (!HasBrowser())
        return;
    m_nPageState = kPlayerStartPage;
    if (navigate)
        Navigate(GetPageUrl(kPageStart));
    if (CVideoCallMgr* mgr = CallMgr())
        mgr->NotifyWatchTogether(kWatchClosed, u"");
    if (CVCallDlg* call = CallDlg())
        call->RestoreMicState(call->GetSavedMicState(), true);
}

// ---- Ads ----------------------------------------------------------------------------------------------

void CYouTubeDlg::StartAd(BOOL shared, BOOL received)
{
    if (!HasBrowser())
        return;
    CGlobalParams* params = CGlobalParams::PeekInstance();
    if (m_nPageState == kPlayerSilentAd && shared && params) {
        auto event = NewClientMetric<CMetricEvent_VideoAdEnd>();
        event->m_strConfID = NarrowForYouTube(ConferenceId());
        event->m_strAdID = NarrowForYouTube(params->m_InCallAd.m_sAdCampaignId);
        event->m_nDuration = m_dwAdStartTime ? YouTubeSecondsSince(m_dwAdStartTime, GetTickCount()) : 0;
        event->m_strAdEndReason = received ? "Receive" : "Share";
        CallUsage().AddMetric(event.release());
        m_bAdEndReported = true;
    }
    m_nPageState = shared ? kPlayerSharedAd : kPlayerSilentAd;
    if (shared && received)
        m_bAdEndReported = true;
    m_pPage->SetPageKind(shared ? PAGE_KIND_SHARED_AD : PAGE_KIND_WATCH_TOGETHER_PLAYER);
    const std::u16string address = GetPageUrl(kPageInCallAd);
    LogWrite(VCAL_SITE(LOG_INFO),
             shared ? u"IN CALL AD. Before navigate to SILENT SHARED ad %s" : u"IN CALL AD. Before navigate to SILENT ad %s",
             address.c_str());
    Navigate(address);
    if (!shared)
        if (CVideoCallMgr* mgr = CallMgr())
            mgr->NotifyWatchTogether(kWatchSilentAd, u"");
}

LRESULT CYouTubeDlg::OnAdStarted(WPARAM, LPARAM)
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return -1;
    CVideoCallMgr* mgr = CallMgr();
    auto event = NewClientMetric<CMetricEvent_VideoAdStart>();
    event->m_strConfID = NarrowForYouTube(ConferenceId());
    event->m_nPartsCount = mgr ? static_cast<int32_t>(mgr->GetAVSUsers().GetCount()) : 0;
    event->m_strAdID = NarrowForYouTube(params->m_InCallAd.m_sAdCampaignId);
    event->m_strAdStartType = "Auto";
    CallUsage().AddMetric(event.release());
    m_bAdEndReported = false;
    m_dwAdStartTime = GetTickCount();
    if (CVCallDlg* call = CallDlg())
        call->ShowPlayerTile(true);
    LogWrite(VCAL_SITE(LOG_INFO),
             m_nPageState == kPlayerSharedAd ? u"IN CALL AD. Complete navigate to SILENT SHARED campid =  %s"
                                             : u"IN CALL AD. Complete navigate to SILENT campid =  %s",
             params->m_InCallAd.m_sAdCampaignId.c_str());
    return 0;
}

LRESULT CYouTubeDlg::OnAdStatus(WPARAM completed, LPARAM)
{
    CVideoCallMgr* mgr = CallMgr();
    if (!mgr)
        return -1;
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    const std::u16string campaign = params ? params->m_InCallAd.m_sAdCampaignId : std::u16string();
    auto event = NewClientMetric<CMetricEvent_VideoAdEnd>();
    event->m_strConfID = NarrowForYouTube(ConferenceId());
    event->m_strAdID = NarrowForYouTube(campaign);
    event->m_nDuration = m_dwAdStartTime ? YouTubeSecondsSince(m_dwAdStartTime, GetTickCount()) : 0;
    event->m_strAdEndReason = completed == 1 ? "Finish" : "Share";
    CallUsage().AddMetric(event.release());
    m_bAdEndReported = true;
    if (completed == 1) {
        if (CVCallDlg* call = CallDlg())
            call->EndVideoAd(true, false);
        return 0;
    }
    LogWrite(VCAL_SITE(LOG_INFO), u"IN CALL AD. Share ad!. campid = %s", campaign.c_str());
    mgr->ShareInCallAd();
    return 0;
}

LRESULT CYouTubeDlg::OnNoAd(WPARAM, LPARAM)
{
    LogWrite(VCAL_SITE(LOG_INFO), u"IN CALL AD. No ad for user. redirecting.");
    if (CVCallDlg* call = CallDlg())
        call->PostMessage(WM_AD_NONE, 0, 0);
    return 0;
}

// ---- Usage metrics ------------------------------------------------------------------------------------

void CYouTubeDlg::SendVideoEnded(const std::u16string& confId, const std::u16string& videoId, DWORD startTime,
                                 bool timelinePublish, bool roomAware)
{
    auto event = NewClientMetric<CMetricEvent_WTVideoEnded>();
    event->m_strConfID = NarrowForYouTube(confId);
    event->m_nPartsCount = ParticipantCount(roomAware);
    event->m_strURL = NarrowForYouTube(videoId);
    event->m_nDuration = videoId == m_strFailedMovie ? 0 : YouTubeSecondsSince(startTime, GetTickCount());
    event->m_nTimelinePublish = timelinePublish ? 1 : 0;
    CallUsage().AddMetric(event.release());
}

void CYouTubeDlg::OnMovieRTMEvent(const std::u16string& state, const std::u16string& code,
                                  const std::u16string& videoId)
{
    const bool start = state == u"start";
    if (start || m_strFailedMovie != m_strMovieId) {
        auto event = NewClientMetric<CMetricEvent_WTSelectVideo>();
        event->m_strConfID = NarrowForYouTube(ConferenceId());
        event->m_strCallerStatus = m_bInitiator ? "Init" : "";
        event->m_strWatchVidType = "YouTube";
        event->m_nPartsCount = ParticipantCount(false);
        event->m_strURL = NarrowForYouTube(videoId);
        if (!start)
            LogWrite(VCAL_SITE(LOG_WARNING),
                     u"CYouTubeDlg::OnMovieRTMEvent() - received error code %s when trying to play movie id %s!",
                     code.c_str(), videoId.c_str());
        event->m_nErrCode = start ? 0 : DecimalOrZero(code);
        CallUsage().AddMetric(event.release());
    }
    if (!m_Previous.videoId.empty() && m_Previous.startTime != 0) {
        SendVideoEnded(m_Previous.confId, m_Previous.videoId, m_Previous.startTime, m_Previous.timelinePublish, false);
        m_dwMovieStartTime = GetTickCount();
        // Each movie's end is reported once.
        m_Previous.videoId.clear();
    }
    m_strFailedMovie = start ? std::u16string() : m_strMovieId;
}

void CYouTubeDlg::ReportPlaybackEnd(BOOL skipWhenIdle, BOOL roomAware)
{
    if (skipWhenIdle && (m_nPageState == kPlayerStartPage || m_nPageState == kPlayerEndPage))
        return;
    if (m_dwMovieStartTime == 0)
        return;
    if (IsAdPlaying()) {
        if (m_bAdEndReported)
            return;
        const CGlobalParams* params = CGlobalParams::PeekInstance();
        auto event = NewClientMetric<CMetricEvent_VideoAdEnd>();
        event->m_strConfID = NarrowForYouTube(ConferenceId());
        event->m_strAdID = params ? NarrowForYouTube(params->m_InCallAd.m_sAdCampaignId) : std::string();
        event->m_nDuration = m_dwAdStartTime ? YouTubeSecondsSince(m_dwAdStartTime, GetTickCount()) : 0;
        event->m_strAdEndReason = "Stop";
        CallUsage().AddMetric(event.release());
        m_bAdEndReported = true;
        return;
    }
    SendVideoEnded(ConferenceId(), m_strMovieId, m_dwMovieStartTime, m_bTimelinePublish, roomAware != FALSE);
    m_dwMovieStartTime = GetTickCount();
    m_Previous.videoId.clear();
}
