#include "vcalldlg/AdvertisementDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/ClientMetric.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UrlEncoding.h"
#include "platform/threads/Tick.h"
#include "platform/ui/Screen.h"
#include "platform/win/Text.h"
#include "runtime/ImportHooks.h"
#include "runtime/Log.h"
#include "services/MetricEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VideoCallMgr.h"
#include "vcalldlg/ModeratorDlg.h"
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/YoutubeDlg.h"

#include <QGuiApplication>
#include <QScreen>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

using namespace win::ui;

namespace {

constexpr COLORREF kAdBlack = RGB(0, 0, 0), kFrame = RGB(0xC0, 0xC0, 0xC0);

std::string NarrowForAd(const std::u16string& text) { return win::Utf16ToUtf8(text); }

int32_t AdSecondsSince(DWORD start) { return start ? static_cast<int32_t>((GetTickCount() - start) / 1000u) : 0; }

} // namespace

RECT CAdvertisementDlg::WorkArea(const QWidget* window)
{
    QScreen* screen = window ? QGuiApplication::screenAt(window->frameGeometry().center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return GetWorkArea();
    const QRect a = screen->availableGeometry();
    return RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
}

bool CAdvertisementDlg::WindowSize(int32_t width, int32_t height, const RECT& work, SIZE& size)
{
    const int64_t w = int64_t(width) + 2 * kInsetSide, h = int64_t(height) + kInsetTop + kInsetSide;
    if (width < 1 || height < 1 || w > int64_t(work.right) - work.left || h > int64_t(work.bottom) - work.top)
        return false;
    size = SIZE{LONG(w), LONG(h)};
    return true;
}

BEGIN_MESSAGE_MAP(CAdvertisementDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CAdvertisementDlg::OnCreate)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_DESTROY, &CAdvertisementDlg::OnDestroy)
ON_MESSAGE(WM_CLOSE, &CAdvertisementDlg::OnClose)
ON_COMMAND(CAdvertisementDlg::IDC_AD_CLOSE, &CAdvertisementDlg::OnCloseButton)
ON_MESSAGE(WM_BROWSER_PAGE_LOADED, &CAdvertisementDlg::OnPageLoaded)
ON_MESSAGE(WM_AD_STARTED, &CAdvertisementDlg::OnAdStartedMsg)
ON_MESSAGE(WM_AD_NONE, &CAdvertisementDlg::OnNoAd)
ON_MESSAGE(WM_AD_STATUS, &CAdvertisementDlg::OnAdStatus)
END_MESSAGE_MAP()

CAdvertisementDlg::CAdvertisementDlg(CVCallDlg* callWindow, std::u16string campaignId, bool received)
    : Dialog(callWindow), m_pCallDlg(callWindow), m_hCallDlg(callWindow ? callWindow->GetSafeHwnd() : nullptr),
      m_strCampaignId(std::move(campaignId)), m_bReceived(received)
{
    EnsureSkinPictures();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    ModifyStyle(0, WS_POPUP | WS_CLIPCHILDREN);
}

CAdvertisementDlg::~CAdvertisementDlg() = default;

bool CAdvertisementDlg::Open()
{
    if (!CreateModeless()) {
        DestroyWindow();
        return false;
    }
    show();
    return true;
}

std::u16string CAdvertisementDlg::PageUrl(const std::u16string& campaignId)
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return {};
    return params->m_InCallAd.m_sVideoAdUrl + u"&vcamp_id=" + win::Utf8ToUtf16(UrlPercentEncode(campaignId)) +
           u"&lang=" + win::Utf8ToUtf16(UrlPercentEncode(i18n::MsgCatalog::GetLanguage()));
}

LRESULT CAdvertisementDlg::OnCreate(WPARAM, LPARAM)
{
    CreateBrowser();
    return 0;
}

void CAdvertisementDlg::CreateBrowser()
{
    DestroyBrowser();
    if (!CGlobalParams::PeekInstance())
        return;
    try {
        const std::u16string address = PageUrl(m_strCampaignId);
        m_pPage = std::make_unique<CEventBrowserWatchTogetherPlayer>(this, address);
        m_pPage->Create(this);
        m_pPage->setGeometry(0, 0, 0, 0);
        LogWrite(VCAL_SITE(LOG_INFO), u"IN CALL AD. Before navigate to SHARED AD IN POP UP WINDOW. sURL = %s",
                 address.c_str());
        RegisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
    } catch (...) {
        // The window stays without a page; its close button still ends it.
        m_pPage.reset();
    }
}

void CAdvertisementDlg::DestroyBrowser() { DestroyPlayerPage(m_pPage); }

BOOL CAdvertisementDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_btnClose.Create(u"", kCloseStrip, this, IDC_AD_CLOSE, 0, 0, 0);
    LayoutControls();
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return TRUE;
    Placement p;
    p.work = WorkArea(m_pCallDlg);
    // The call window opens none of another size.
    if (!WindowSize(params->m_InCallAd.m_nAdWindowWidth, params->m_InCallAd.m_nAdWindowHeight, p.work, p.size))
        return TRUE;
    if (m_pCallDlg && !m_pCallDlg->IsDestroyed()) {
        p.callMinimized = m_pCallDlg->isMinimized();
        p.callFullScreen = m_pCallDlg->GetFullScreenWnd() != nullptr;
        p.call = m_pCallDlg->GetWindowRect();
        p.player = m_pCallDlg->GetPlayerScreenRect();
    }
    const RECT r = PlaceRect(p);
    setGeometry(r.left, r.top, RectWidth(r), RectHeight(r));
    LayoutControls();
    return TRUE;
}

RECT CAdvertisementDlg::PlaceRect(const Placement& p)
{
    const LONG w = p.size.cx, h = p.size.cy;
    LONG left = 0, top = 0;
    if (p.callMinimized) {
        left = (p.work.right - w) / 2;
        top = (p.work.bottom - h) / 2;
    } else if (p.callFullScreen) {
        left = top = 0;
    } else if (p.call.right + w <= p.work.right || p.call.left - w >= p.work.left) {
        left = p.call.right + w <= p.work.right ? p.call.right : p.call.left - w;
        top = p.call.top;
        if (top + h > p.work.bottom)
            top = p.work.bottom - h;
    } else {
        left = p.player.right - w;
        top = p.player.top;
    }
    return RECT{left, top, left + w, top + h};
}

void CAdvertisementDlg::LayoutControls()
{
    const RECT c = GetClientRect();
    if (!m_btnClose.IsDestroyed())
        m_btnClose.move(c.right - 20, c.top + 3);
    if (HasPage())
        m_pPage->setGeometry(c.left + kInsetSide, c.top + kInsetTop, std::max<LONG>(0, RectWidth(c) - 2 * kInsetSide),
                             std::max<LONG>(0, RectHeight(c) - kInsetTop - kInsetSide));
}

void CAdvertisementDlg::OnSize(UINT, int, int)
{
    if (!m_btnClose.IsDestroyed())
        LayoutControls();
}

LRESULT CAdvertisementDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx dc(mem);
    dc.FillSolidRect(kAdBlack, c);
    GdiTPen pen(kFrame, 1);
    dc.FrameRect(pen, c);
    return TRUE;
}

void CAdvertisementDlg::OnLButtonDown(UINT, POINT point) { CModeratorDlg::DragUnlessOn(*this, m_btnClose, point); }

// ---- Sound ---------------------------------------------------------------------------------------------------

void CAdvertisementDlg::SetMuted(bool muted)
{
    m_bMuted = muted;
    if (muted) {
        FadeVolume(kFullVolume, 0.0);
        m_fAdVolume = 0.0;
    } else {
        FadeVolume(0.0, kPlayVolume);
        m_fAdVolume = kPlayVolume;
    }
}

void CAdvertisementDlg::FadeForPushToTalk(bool pressed)
{
    if (m_fAdVolume == 0.0)
        return;
    if (pressed)
        FadeVolume(m_fAdVolume, kTalkVolume);
    else
        FadeVolume(kTalkVolume, m_fAdVolume);
}

void CAdvertisementDlg::FadeVolume(double from, double to)
{
    if (!HasPage())
        return;
    const CJsArg args[] = {from, to};
    m_pPage->ExecuteJSFunction(u"InCallAds.player.fadeVolume", args, 2);
}

// ---- The page's messages -----------------------------------------------------------------------------------

LRESULT CAdvertisementDlg::OnPageLoaded(WPARAM, LPARAM)
{
    if (!HasPage())
        return 0;
    LayoutControls();
    SetMuted(m_bMuted);
    return 0;
}

LRESULT CAdvertisementDlg::OnAdStartedMsg(WPARAM, LPARAM)
{
    if (m_bAdStarted)
        return 0;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    auto event = NewClientMetric<CMetricEvent_VideoAdStart>();
    event->m_strConfID = mgr ? NarrowForAd(mgr->GetConferenceId()) : std::string();
    event->m_nPartsCount = mgr ? static_cast<int32_t>(mgr->GetAVSUsers().GetCount()) : 0;
    event->m_strAdID = NarrowForAd(m_strCampaignId);
    event->m_strAdStartType = m_bReceived ? "Receive" : "Share";
    CallUsage().AddMetric(event.release());
    m_dwAdStartTime = GetTickCount();
    if (m_hCallDlg)
        ::PostMessageW(m_hCallDlg, WM_AD_STARTED, 0, 0);
    m_bAdStarted = true;
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    LogWrite(VCAL_SITE(LOG_INFO), u"IN CALL AD. Complete navigate to SHARED AD IN SMALL WINDOW. campid = %s",
             params ? params->m_InCallAd.m_sAdCampaignId.c_str() : u"");
    return 0;
}

LRESULT CAdvertisementDlg::OnNoAd(WPARAM, LPARAM)
{
    LogWrite(VCAL_SITE(LOG_INFO),
             u"IN CALL AD. SHARED AD IN SMALL WINDOW. No ad for user!!! why did we get here?  redirecting.");
    return 0;
}

LRESULT CAdvertisementDlg::OnAdStatus(WPARAM completed, LPARAM byUser)
{
    OnAdEnded(completed == 1, byUser == 1);
    return 0;
}

void CAdvertisementDlg::OnCloseButton() { OnAdEnded(true, true); }

void CAdvertisementDlg::OnAdEnded(bool completed, bool byUser)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    auto event = NewClientMetric<CMetricEvent_VideoAdEnd>();
    event->m_strConfID = mgr ? NarrowForAd(mgr->GetConferenceId()) : std::string();
    event->m_strAdID = NarrowForAd(m_strCampaignId);
    event->m_nDuration = AdSecondsSince(m_dwAdStartTime);
    event->m_strAdEndReason = byUser ? "Stop" : "Finish";
    CallUsage().AddMetric(event.release());
    m_bCompleted = completed;
    PostMessage(WM_CLOSE, 0, 0);
}

// ---- The end ---------------------------------------------------------------------------------------------------

LRESULT CAdvertisementDlg::OnClose(WPARAM, LPARAM)
{
    DestroyWindow();
    return 0;
}

LRESULT CAdvertisementDlg::OnDestroy(WPARAM, LPARAM)
{
    DestroyBrowser();
    CVCallDlg* call = m_hCallDlg && Window::FromHandle(m_hCallDlg) ? m_pCallDlg : nullptr;
    if (!call)
        return 0;
    // The call window forgets the window whichever way it goes; it is told only of a completed ad.
    call->ForgetAdvertisementDlg(this);
    if (m_bCompleted)
        call->SendMessage(WM_VC_END_VIDEO_AD, 0, 0);
    return 0;
}

void CAdvertisementDlg::PostNcDestroy() { deleteLater(); }
