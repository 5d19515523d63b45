#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/VCAppBar.h"
#include "vcalldlg/YoutubeDlg.h"

#include "devices/MediaDeviceMgr.h"
#include "model/GlobalParams.h"
#include "model/VCLRMgr.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "services/HttpEng.h"
#include "services/MainDlg.h"
#include "vcall/AlertsMgr.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/DeviceMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/AudioButtons.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/PushToTalk.h"
#include "vcall/ui/Ribbon.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include <utility>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

constexpr UINT kCallDlgWinIniChange = 0x001A;
constexpr UINT_PTR kCallDlgTimerWinIni = 12;
// The statistics the window reports.
constexpr DWORD kStatMaximized = 10, kStatAccepted = 7, kStatAcceptedClosed = 101, kCallDlgStatRelayed = 9,
                kStatRecording = 99, kStatRecordingSession = 97, kStatSideBarOpened = 100;

RecordingConversionHooks& Hooks()
{
    static RecordingConversionHooks hooks;
    return hooks;
}

void SetConversionPaused(bool paused)
{
    if (Hooks().setPaused)
        Hooks().setPaused(paused);
}

// The recordings of the call, stopped now, join the recorded-calls history as waiting for their
// conversion: the history otherwise finds them only when it is loaded again at the next sign-in.
void HandRecordingsToHistory()
{
    try {
        hist::CVCLRMgr* history = hist::GetVCLRMgr();
        if (history && !history->GetUserName().empty() && history->ScanFolder(hist::CVCLRMgr::kScanLive))
            history->OnChanged(0);
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CVCallDlg::HandRecordingsToHistory");
    }
}

// The open call window, and the window the keyboard hook acts on (its render window).
CVCallDlg* g_pOpenCallDlg = nullptr;
HWND g_hKeyHookTarget = nullptr;

RECT Rect(int left, int top, int right, int bottom) { return RECT{left, top, right, bottom}; }

void PlaceCallDlg(win::ui::Window* wnd, const RECT& r)
{
    if (wnd && !wnd->IsDestroyed())
        wnd->setGeometry(r.left, r.top, RectWidth(r), RectHeight(r));
}

void PlaceItem(VelmoUI::WindowItem* item, const RECT& r)
{
    if (item)
        PlaceCallDlg(item->GetWnd(), r);
}

std::vector<CObjPtr<CVCUser>> ActiveParticipants(CVideoCallMgr* mgr)
{
    std::vector<CObjPtr<CVCUser>> out;
    if (!mgr)
        return out;
    const CObjPtr<CVCUsers> active = mgr->GetActiveParticipants();
    for (size_t i = 0; i < active->GetCount(); ++i)
        out.push_back(active->GetAt(i));
    return out;
}

// The web traffic mode of the HTTP engine's worker (1 while a call runs); a worker that cannot take
// the command leaves the mode as it is.
void SetWebTrafficMode(bool call)
{
    try {
        CHttpEng::SetTrafficMode(call);
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CVCallDlg::SetWebTrafficMode");
    }
}

// The toolbar's button of a device ("MIC" has "MIC_BTN"), or null.
VelmoUI::AudioVideoButton* ToolbarDeviceButton(VelmoUI::ControllerNormal* bar, const std::u16string& device)
{
    const std::shared_ptr<VelmoUI::Item> root = bar ? bar->GetRoot() : nullptr;
    return root ? dynamic_cast<VelmoUI::AudioVideoButton*>(root->FindChild(device + u"_BTN").get()) : nullptr;
}

void SendClose(win::ui::Window* wnd)
{
    if (wnd && !wnd->IsDestroyed())
        wnd->SendMessage(WM_CLOSE, 0, 0);
}

} // namespace

// ---- The render windows' host -----------------------------------------------------------------------

struct CVCallDlg::DlgHost : VelmoUI::ICallDlgHost {
    // The call window's top band, where the ribbon's buttons and open strip lie.
    static constexpr LONG kRibbonBand = 65;

    explicit DlgHost(CVCallDlg& dlg) : m_dlg(dlg) {}

    HWND CallWindow() override { return m_dlg.GetSafeHwnd(); }
    bool PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        IMainDlgHost* main = GetMainDlgHost();
        return main && main->PostToMainDlg(message, wParam, lParam);
    }
    // The main window's menu picture strip, which the render window's menus share.
    BitmapCore* MenuImageStrip() override
    {
        IMainDlgHost* main = GetMainDlgHost();
        MainDlgImages* images = main ? main->SharedImages() : nullptr;
        return images ? images->menuStrip : nullptr;
    }
    bool IsEndBannerDue() override { return m_dlg.ShouldShowEndBanner(false); }
    bool IsToolbarItemEnabled(const std::u16string& id) override
    {
        return m_dlg.m_pToolbar && m_dlg.m_pToolbar->IsItemEnabled(id);
    }
    bool IsWatchTogetherChecked() override { return m_dlg.m_pToolbar && m_dlg.m_pToolbar->IsWatchTogetherChecked(); }
    // A press in the call's picture below the window's top band closes the ribbon's open strip.
    void OfferRibbonPress(POINT screen) override
    {
        VelmoUI::Ribbon* ribbon = m_dlg.m_pRibbon.get();
        if (!ribbon || !ribbon->GetWnd() || !ribbon->GetWnd()->isVisible() || !ribbon->IsMenuOpen())
            return;
        if (m_dlg.ScreenToClient(screen).y >= kRibbonBand)
            ribbon->CloseMenu();
    }
    void OfferRibbonMove(POINT screen) override
    {
        // Only a ribbon that hides itself and is hidden now slides in: a shown one keeps its own
        // hide check running.
        VelmoUI::Ribbon* ribbon = m_dlg.m_pRibbon.get();
        if (!ribbon || !ribbon->GetWnd() || ribbon->IsPinned() || ribbon->GetWnd()->isVisible())
            return;
        RECT area = m_dlg.GetClientRect();
        area.top = 0;
        const POINT p = m_dlg.ScreenToClient(screen);
        if (p.x >= area.left && p.x < area.right && p.y >= area.top && p.y < area.bottom &&
            p.y <= RectHeight(area) / 3)
            ribbon->Reveal();
    }
    win::ui::Window* PlayerWindow() override { return m_dlg.m_pPlayer; }
    bool IsSideBarOpen() override { return m_dlg.IsSideBarOpen(); }
    bool IsAddToCallOpen() override { return m_dlg.m_pAddContactsDlg != nullptr; }
    bool CanShowWatchTogetherFullScreen() override { return m_dlg.AreAllTilesNarrow(); }
    bool GetCallState(VelmoUI::CallMenuState& out) override
    {
        CVideoCallMgr* mgr = GetVideoCallMgr();
        if (!mgr)
            return false;
        out.desktopSharer = mgr->GetDesktopSharingUser();
        out.connectedRemotes = static_cast<DWORD>(mgr->GetActiveParticipants()->GetCount());
        out.recording = RenderEngine::IsRecordingActive();
        return true;
    }

    CVCallDlg& m_dlg;
};

// The F11 key of the call: an application filter, so that the key works wherever the focus is.
class CVCallDlg::KeyFilter : public QObject {
public:
    explicit KeyFilter(CVCallDlg& dlg) : m_dlg(dlg) { qApp->installEventFilter(this); }
    ~KeyFilter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key reaches the filter once for each object on its way: the window it goes to counts.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F11)
            return false;
        const bool held = (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)) != 0;
        return m_dlg.OnFullScreenKey(122, held, key->isAutoRepeat());
    }

private:
    CVCallDlg& m_dlg;
};

void SetRecordingConversionHooks(const RecordingConversionHooks& hooks) { Hooks() = hooks; }

const RecordingConversionHooks& GetRecordingConversionHooks() { return Hooks(); }

// ---- Construction -------------------------------------------------------------------------------------

CVCallDlg::CVCallDlg() : CVelmoBaseDlg(IDD, nullptr)
{
    m_nFrameWidth = kMargin;
    m_pCpuProbe = std::make_unique<CpuUsageProbe>();
    m_nViewMode = 1;
    m_pAlertsMgr = std::make_shared<VelmoUI::AlertsMgr>();
    m_pDeviceMgr = std::make_shared<DeviceMgr>();
    m_pRecordingMgr = std::make_shared<VelmoUI::RecordingMgr>();
    m_pWatchMgr = std::make_shared<VelmoUI::WatchTogetherMgr>();
    m_pWatchMgr->Attach(this);
    m_hHandCursor = win::ui::LoadSystemCursor(IDC_HAND_ID);
    if (CGlobalParams* params = CGlobalParams::GetInstance())
        m_pWatchMgr->SetFeatureAvailable(params->m_WatchTogether.m_bEnabled != 0);
    std::u16string room;
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        m_bRoomCall = mgr->GetRoomId(room) ? 1 : 0;
    ModifyStyle(0, WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_SYSMENU);
}

CVCallDlg::~CVCallDlg()
{
    if (g_pOpenCallDlg == this)
        g_pOpenCallDlg = nullptr;
    // A window that never went through its destruction gives the conversion back here.
    if (std::exchange(m_bConversionHeld, false))
        SetConversionPaused(false);
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->StopDesktopSharing();
    // A teardown stage that failed before the drop target was revoked leaves it to here.
    if (m_pDropTarget)
        Revoke();
    m_pKeyFilter.reset();
    m_pModalDlg = nullptr;
    m_pBannerPane.reset();
    // The by-value windows in reverse order: player, phones panel, monitor chooser, desktop view.
    if (!m_PhonesPanel.IsDestroyed())
        m_PhonesPanel.DestroyWindow();
    if (m_pDesktopView && m_pDesktopView->IsWindow())
        m_pDesktopView->Destroy();
    m_pCpuProbe.reset();
    m_pDeviceMgr.reset();
    m_pWatchMgr.reset();
    m_pRecordingMgr.reset();
    m_pAlertsMgr.reset();
    m_pToolbar.reset();
    m_pRibbon.reset();
    m_pPushToTalk.reset();
    m_pTitleUser = nullptr;
    m_pRenderMgr.Reset();
    m_pFullScreenWnd.reset();
}

void CVCallDlg::SetRoom(CConnectToRoom* room) { m_pRoom = CObjPtr<CAObject>(room); }

CConnectToRoom* CVCallDlg::GetRoom() const { return dynamic_cast<CConnectToRoom*>(m_pRoom.Get()); }

void CVCallDlg::SetRoomText(const std::u16string& text, bool room)
{
    m_RoomText = text;
    m_bRoomTextFlag = room;
}

int CVCallDlg::DeviceButtonState(const std::u16string& device) const
{
    const VelmoUI::AudioVideoButton* button = ToolbarDeviceButton(m_pToolbar.get(), device);
    if (!button || !button->IsEnabled())
        return -1;
    return button->IsOff() ? kDeviceButtonMuted : kDeviceButtonOn;
}

void CVCallDlg::SetDeviceButtonState(const std::u16string& device, int state)
{
    if (state != kDeviceButtonOn && state != kDeviceButtonMuted)
        return;
    if (VelmoUI::AudioVideoButton* button = ToolbarDeviceButton(m_pToolbar.get(), device))
        button->ShowOff(state == kDeviceButtonMuted);
}

CVCallDlg* CVCallDlg::GetOpenCallDlg() { return g_pOpenCallDlg; }

void CVCallDlg::SetCallUiBits(bool set, DWORD bits)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr)
        return;
    // Only the bits allowed while the window is open can be added.
    mgr->EnableCallControls(set, set ? bits & mgr->allowedControlMask : bits);
}

RECT CVCallDlg::Body() const
{
    RECT body;
    GetBodyRect(&body);
    return body;
}

ComPtr<RenderEngine::IRenderMgr> CVCallDlg::AcquireRenderMgr()
{
    ComPtr<RenderEngine::IRenderMgr> mgr;
    RenderEngine::IRenderMgr* raw = nullptr;
    if (SUCCEEDED(RenderEngine::GetRenderMgr(&raw)) && raw)
        mgr.Attach(raw);
    return mgr;
}

void CVCallDlg::ReacquireRenderService()
{
    if (!m_pRenderMgr)
        m_pRenderMgr = AcquireRenderMgr();
}

SIZE CVCallDlg::GetMinTrackSize() const
{
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        if (CObjPtr<CVCUser> sender = mgr->GetViewUser())
            if (sender->m_Status.VideoQuality() > 3)
                return SIZE{kSmallTrack, kSmallTrack};
    return SIZE{kMinTrackWidth, kMinTrackHeight};
}

// ---- Creation -----------------------------------------------------------------------------------------

RECT CVCallDlg::PhonesPanelRect(bool aboveToolbar) const
{
    const RECT body = Body();
    const int h = m_PhonesPanel.PanelHeight();
    if (!aboveToolbar)
        return Rect(body.right - 122, body.bottom - h - 2, body.right - 2, body.bottom - 2);
    const int top = body.bottom - m_nBannerHeight - h - kToolbarHeight;
    return Rect(body.right - 122, top, body.right - 2, top + h);
}

LRESULT CVCallDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    SetConversionPaused(true);
    m_bConversionHeld = true;
    m_pShRsrc = ShRsrc::Instance();
    IMainDlgHost* host = GetMainDlgHost();
    const bool banners = host && host->GetBannerMode() == 1;
    m_nBannerHeight = banners ? kBannerHeight : 0;
    if (banners) {
        m_Sponsor.m_nResId = kSponsorGif;
        m_Sponsor.m_strResType = "gif";
        m_Sponsor.m_nFrameDelay = 200;
        const RECT body = Body();
        m_Sponsor.Create(u"", Rect(body.left, body.bottom - m_nBannerHeight, body.right, body.bottom), this, kSponsorId);
        m_Sponsor.hide();    }
    if (banners)
        FetchSponsor();
    if (!m_PhonesPanel.Create(this, PhonesPanelRect(false)))
        return -1;
    if (m_pUsersToCall || m_pRoom)
        PostMessage(WM_VC_START_PENDING_CALL, 0, 0);
    else if (!CreateRibbon())
        return -1;
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params)
        return -1;
    const bool logo = params->m_pLogo != nullptr;
    m_pToolbar = std::make_shared<VelmoUI::ControllerNormal>(VelmoUI::ControllerNormal::kRootId, logo, m_pAlertsMgr,
                                                             m_pRecordingMgr, m_pDeviceMgr, m_pWatchMgr);
    const RECT body = Body();
    m_pToolbar->Create(Rect(body.left, body.bottom - kToolbarHeight, body.right, body.bottom), WS_CHILD | WS_VISIBLE,
                       GetSafeHwnd(), nullptr);
    if (logo)
        m_pToolbar->SetPartnerLogo(*params->m_pLogo);
    // The dial pad; without its maker the window has none and its steps are skipped.
    if (const auto& makeDialer = incall::GetInCallWindowMakers().dialer) {
        m_pDialer = makeDialer();
        if (!m_pDialer || !m_pDialer->Create(this))
            return -1;
    }
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->Attach(this);
    if (g_pMediaDeviceMgr)
        g_pMediaDeviceMgr->Attach(this);
    resize(2 * kMargin + kWidth, kMargin + m_nCaptionHeight + kHeight);
    CentreInWorkArea();
    if (m_pDialer) {
        const RECT bodyNow = Body();
        const POINT corner = ClientToScreen(POINT{bodyNow.right - 125, bodyNow.bottom - 53 - m_nBannerHeight});
        const RECT own = m_pDialer->GetWindowRect();
        m_rcDialer = Rect(corner.x - RectWidth(own), corner.y - RectHeight(own), corner.x, corner.y);
        m_pDialer->Place(m_rcDialer);
    }
    Register(GetSafeHwnd(), nullptr);
    m_bAccept[0] = FALSE;
    m_bAccept[3] = FALSE;
    g_pOpenCallDlg = this;
    m_pDlgHost = std::make_unique<DlgHost>(*this);
    VelmoUI::SetCallDlgHost(m_pDlgHost.get());
    return 0;
}

BOOL CVCallDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    setAttribute(Qt::WA_NoSystemBackground);
    // Keep-awake: inhibitors that end with their bus connections, so no setting of the user's changes.
    m_KeepAwake.Take(QStringLiteral("Velmo"), QStringLiteral("Video call"));
    RefreshTitle();
    SetTimer(kTimerSecond, 1000);
    SetTimer(kTimerAlerts, 1000);
    if (QWindow* handle = windowHandle())
        BringWindowToForeground(handle);
    UpdateTitle();
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    if (video.AutoRecord)
        ToggleRecording();
    return TRUE;
}

bool CVCallDlg::CreateRibbon()
{
    const RECT client = GetClientRect();
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    m_nViewMode = video.Use3DVideo ? 1 : 2;
    const bool pinned = video.PinnedRibbon != 0;
    if (CGlobalParams* params = CGlobalParams::GetInstance())
        if (params->m_WatchTogether.m_bEnabled && params->m_nWatchShowCounter < params->m_nWatchCount &&
            m_nViewMode == 1) {
            m_nViewMode = 2;
            m_b3DLeftForPlayer = 1;
        }
    m_pRibbon = std::make_shared<VelmoUI::Ribbon>(VelmoUI::kRibbonId, pinned);
    const RECT strip = Rect(client.left, client.top, client.right, client.top + kRibbonHeight);
    m_pRibbon->Create(&strip, WS_CHILD | (pinned ? WS_VISIBLE : 0), GetSafeHwnd(), nullptr);
    // An unpinned ribbon starts hidden, also once the call window shows its children: it slides in.
    if (!pinned)
        if (win::ui::Window* wnd = m_pRibbon->GetWnd())
            wnd->hide();
    using namespace VelmoUI;
    m_pRibbon->SetItemChecked(kRibbonView, m_nViewMode == 1 ? u"3D" : u"2D", true);
    for (const char16_t* entry : {u"CONTACTS", u"PHONE", u"CALL ME LINK"})
        m_pRibbon->SetItemEnabled(kRibbonAddToCall, entry, false);
    for (const char16_t* entry : {u"MODERATOR PANEL", u"BROADCAST"})
        m_pRibbon->SetItemEnabled(kRibbonModeration, entry, false);
    for (const char16_t* entry : {u"3D", u"2D"})
        m_pRibbon->SetItemEnabled(kRibbonView, entry, false);
    for (const char16_t* entry : {u"TAKE SNAPSHOT", u"SCREEN SHARING", u"DIALPAD"})
        m_pRibbon->SetItemEnabled(kRibbonActions, entry, false);
    for (const char16_t* entry : {u"LOW RESOLUTION", u"STANDARD RESOLUTION", u"HIGH RESOLUTION", u"HD"})
        m_pRibbon->SetItemEnabled(kRibbonVideoSettings, entry, false);
    m_pRibbon->SetItemEnabled(kRibbonActions, u"RECORD", true);
    if (CreateRenderWindows() == -1)
        return false;
    if (!m_bRoomCall) {
        m_qwCallStartTick = GetTickCount64();
        m_dwSecondTick = 0;
    }
    SetWebTrafficMode(true);
    g_hKeyHookTarget = m_RenderWnd.GetSafeHwnd();
    if (!m_pKeyFilter && qApp)
        m_pKeyFilter = std::make_unique<KeyFilter>(*this);
    return true;
}

int CVCallDlg::CreateRenderWindows()
{
    try {
        const RECT body = Body();
        if (m_pWatchMgr->IsFeatureAvailable()) {
            m_pPushToTalk = std::make_shared<VelmoUI::PushToTalk>(VelmoUI::kPttId, false, m_pWatchMgr);
            const int bottom = body.bottom - 62 - m_nBannerHeight;
            const RECT ptt = Rect(body.left, bottom - VelmoUI::CRenderWnd::kPttHeight, body.right, bottom);
            m_pPushToTalk->Create(&ptt, GetSafeHwnd(), nullptr);
        }
        m_RenderWnd.SetDlgCtrlID(kRenderWndId);
        if (!m_RenderWnd.Create(this, Rect(body.left, body.top + 30, body.right, body.bottom - 62 - m_nBannerHeight)))
            return -1;
        m_RenderWnd.show();
        // The strip lies over the render window's bottom: it stays above it, where the user can press it.
        if (m_pPushToTalk && m_pPushToTalk->GetWnd())
            m_pPushToTalk->GetWnd()->raise();
        ReacquireRenderService();
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        if (m_pRenderMgr)
            m_pRenderMgr->SetRenderMode(m_RenderWnd.GetSafeHwnd(), 0, nullptr, m_nViewMode == 1);
        m_RenderWnd.Attach(this);
    } catch (...) {
    }
    return 0;
}

// ---- Layout ---------------------------------------------------------------------------------------------

LRESULT CVCallDlg::OnSizeMsg(WPARAM kind, LPARAM lParam)
{
    CVelmoBaseDlg::OnSize(static_cast<UINT>(kind), LOWORD(lParam), HIWORD(lParam));
    const SIZE track = GetMinTrackSize();
    setMinimumSize(track.cx, track.cy);
    m_bMinimized = kind == SIZE_MINIMIZED ? 1 : 0;
    const RECT body = Body();
    if (!m_bMinimized) {
        if (m_pRibbon) {
            if (!m_pRibbon->HitTest(POINT{-1, -1}))
                m_pRibbon->CloseMenu();
            PlaceItem(m_pRibbon.get(), Rect(body.left, body.top, body.right, body.top + kRibbonHeight));
        }
        if (m_pToolbar) {
            PlaceItem(m_pToolbar.get(), Rect(body.left, body.bottom - kToolbarHeight, body.right, body.bottom));
            ::PostMessageW(m_pToolbar->GetHwnd(), WM_CALLUI_CLOSE_POPUPS, 0, 0);
        }
    }
    if (!m_RenderWnd.IsDestroyed()) {
        if (kind == SIZE_MINIMIZED) {
            if (!m_pFullScreenWnd && m_RenderWnd.isVisible()) {
                m_RenderWnd.Pause(true);
                return 0;
            }
        } else if (m_RenderWnd.isVisible()) {
            if (ComPtr<RenderEngine::IRenderMgr> mgr = m_RenderWnd.RenderMgr()) {
                mgr->Pause(m_RenderWnd.GetSafeHwnd(), false);
                mgr->Redraw(m_RenderWnd.GetSafeHwnd());
            }
        }
    }
    if (!m_PhonesPanel.IsDestroyed())
        LayoutPhonesPanel();
    if (m_pDialer && m_pDialer->IsWindow() && m_pDialer->IsVisible())
        UpdateDialerPanel();
    if (kind == SIZE_MAXIMIZED) {
        if (!m_bMaximizedReported) {
            PostStatistic(kStatMaximized, 1);
            m_bMaximizedReported = 1;
        }
    } else if (m_bMaximizedReported) {
        PostStatistic(kStatMaximized, 0);
        m_bMaximizedReported = 0;
    }
    if (!m_RenderWnd.IsDestroyed())
        PlaceCallDlg(&m_RenderWnd, Rect(body.left, body.top, body.right, body.bottom - m_nBannerHeight - kToolbarHeight));
    m_pWatchMgr->MovePushToTalk();
    if (m_nBannerHeight && m_pBannerPane)
        m_pBannerPane->Move(Rect(body.left, body.bottom - m_nBannerHeight - kToolbarHeight, body.right, body.bottom));
    PlaceCallDlg(m_pPreRoll, Rect(body.left, body.top, body.right, body.bottom - kToolbarHeight));
    Invalidate();
    return 0;
}

void CVCallDlg::LayoutPhonesPanel()
{
    PlaceCallDlg(&m_PhonesPanel, PhonesPanelRect(true));
    m_PhonesPanel.Invalidate();
    m_PhonesPanel.repaint();
}

LRESULT CVCallDlg::OnPhonesPanelChanged(WPARAM, LPARAM)
{
    if (!m_PhonesPanel.IsDestroyed())
        LayoutPhonesPanel();
    return 0;
}

LRESULT CVCallDlg::OnGetMinMaxInfo(WPARAM, LPARAM lParam)
{
    // lParam, when given, is the SIZE of the minimum tracking size to fill.
    if (auto* track = reinterpret_cast<SIZE*>(lParam))
        *track = GetMinTrackSize();
    return 0;
}

void CVCallDlg::UpdateDialerPanel()
{
    if (m_bDialerSuppressed || !m_pDialer || !m_pDialer->IsWindow())
        return;
    if (m_pSideBar && !m_pSideBar->IsDestroyed() && m_pSideBar->isVisible()) {
        // Inside the bar's video, below its lowest tile, and never closer than 50 pixels to its bottom.
        VelmoUI::CRenderWnd& view = m_pSideBar->RenderWnd();
        const RECT client = view.GetClientRect();
        const int height = m_pDialer->IsCompact() ? 24 : 164;
        const int width = 139;
        const POINT origin = view.ClientToScreen(POINT{client.left, client.top});
        const LONG lowest = client.bottom - kSideBarDialerGap - height + origin.y;
        LONG top = origin.y;
        for (const RECT& tile : SideBarTileRects())
            top = std::max(top, tile.bottom);
        top = std::min(top, lowest);
        const LONG left = origin.x + std::max<LONG>((RectWidth(client) - width) / 2, 0);
        m_pDialer->SetParent(&view);
        m_pDialer->Place(Rect(left, top, left + width, top + height));
        m_pDialer->Show();
        return;
    }
    if (m_bMinimized)
        return;
    const RECT body = Body();
    const int height = m_pDialer->IsCompact() ? 24 : 164;
    const POINT right = ClientToScreen(POINT{body.right - 264, body.bottom - m_nBannerHeight - 34});
    m_pDialer->Place(Rect(right.x, right.y - height, right.x + 139, right.y));
    m_pDialer->Show();
    m_pDialer->SetParent(this);
    m_pWatchMgr->MovePushToTalk();
}

void CVCallDlg::ShowDialerPanel()
{
    if (!m_pDialer || !m_pDialer->IsWindow())
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const std::vector<CObjPtr<CVCUser>> participants = ActiveParticipants(mgr);
    if (!participants.empty() && !m_bDialerSuppressed) {
        m_pDialer->Place(m_rcDialer);
        m_pDialer->SetUser(participants, -1);
        m_pDialer->Show();
    } else {
        m_pDialer->Hide();
    }
}

void CVCallDlg::ToggleDialerPanel()
{
    if (!m_pDialer || !m_pDialer->IsWindow())
        return;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const std::vector<CObjPtr<CVCUser>> participants = ActiveParticipants(mgr);
    if (m_pDialer->IsVisible() || participants.empty()) {
        m_pDialer->Hide();
        m_bDialerSuppressed = 1;
    } else {
        m_pDialer->SetUser(participants, -1);
        m_bDialerSuppressed = 0;
        UpdateDialerPanel();
    }
}

void CVCallDlg::ShowSideBar(bool open)
{
    try {
        SendClose(m_pAddContactsDlg);
        SendClose(m_pAdvertisementDlg);
        SendClose(m_pModeratorDlg);
    } catch (...) {
    }
    if (open) {
        if (m_pSideBar && !m_pSideBar->IsDestroyed() && m_pSideBar->isVisible())
            return;
        // The call window's own picture stops while the bar shows the call.
        if (!m_pSideBar && !m_pFullScreenWnd && m_pRenderMgr && !m_RenderWnd.IsDestroyed()) {
            const ComPtr<RenderEngine::IRenderEngine> engine = m_pRenderMgr->GetRender(m_RenderWnd.GetSafeHwnd());
            if (engine && !engine->IsPaused())
                m_RenderWnd.Pause(true);
        }
        m_pFullScreenWnd.reset();
        if (m_pToolbar) {
            m_pToolbar->SaveButtonVolume(u"MIC_BTN");
            m_pToolbar->SaveButtonVolume(u"SPK_BTN");
        }
        PostToToolbarWnd(WM_CALLUI_CLOSE_POPUPS);
        // An in-call ad does not go along to the bar.
        if (m_pWatchMgr && m_pWatchMgr->IsAdPlaying()) {
            if (CYouTubeDlg* player = GetPlayer())
                player->ReportPlaybackEnd(FALSE, FALSE);
            EndVideoAd(true, true);
        }
        OpenSideBar();
        if (!m_pSideBar) {
            LogWrite(VCAL_SITE(LOG_ERROR), u"Error to open side bar");
            if (IsMaximized())
                showMaximized();
            else
                show();
            m_RenderWnd.Pause(false);
            return;
        }
        if (m_pWatchMgr)
            m_pWatchMgr->MovePushToTalk();
        PostStatistic(kStatSideBarOpened, 0);
        if (m_bCallAccepted)
            PostStatistic(kStatAcceptedClosed, 1);
        // The dial pad goes along into the bar's view.
        if (!ActiveParticipants(GetVideoCallMgr()).empty() && m_pDialer && m_pDialer->IsWindow()) {
            m_pDialer->Hide();
            m_pDialer->SetParent(&m_pSideBar->RenderWnd());
            m_pSideBar->RenderWnd().update();
        }
        m_pSideBar->Pause(false);
        return;
    }
    PostStatistic(kStatAcceptedClosed, 0);
    if (m_pDialer && m_pDialer->IsWindow()) {
        m_pDialer->SetParent(this);
        m_pDialer->Hide();
    }
    m_pFullScreenWnd.reset();
    if (m_pSideBar) {
        CloseSideBar();
        if (IsMaximized())
            showMaximized();
        else
            show();
    }
}

void CVCallDlg::RefreshTitle()
{
    if (m_pTitleUser)
        SetCaption(win::FormatW(i18n::MsgCatalog::GetText(u"Velmo video call - %s").c_str(),
                                m_pTitleUser->GetDisplayName().c_str()));
    else
        SetCaption(i18n::MsgCatalog::GetText(u"Velmo video call"));
}

void CVCallDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    RefreshTitle();
    Invalidate();
    if (m_pToolbar)
        m_pToolbar->UpdateTooltipTexts();
    if (m_pRibbon)
        m_pRibbon->RefreshTexts();
    if (m_pPushToTalk)
        m_pPushToTalk->RefreshTexts();
    if (m_pFullScreenWnd)
        m_pFullScreenWnd->RefreshTexts();
}

void CVCallDlg::UpdateResolutionChecks(int mode)
{
    if (!m_pRibbon)
        return;
    using VelmoUI::kRibbonVideoSettings;
    m_pRibbon->SetItemChecked(kRibbonVideoSettings, u"LOW RESOLUTION", mode == 3);
    m_pRibbon->SetItemChecked(kRibbonVideoSettings, u"STANDARD RESOLUTION", mode == 0);
    m_pRibbon->SetItemChecked(kRibbonVideoSettings, u"HIGH RESOLUTION", mode == 1);
    m_pRibbon->SetItemChecked(kRibbonVideoSettings, u"HD", mode == 2);
}

void CVCallDlg::StopRecording()
{
    KeepCallUsers();
    if (m_pRenderMgr) {
        RecordedCallInfo info;
        m_pRenderMgr->StopRecorder(&info);
    }
}

void CVCallDlg::ToggleRecording()
{
    const bool running = RenderEngine::IsRecordingActive();
    if (m_pRibbon)
        m_pRibbon->SetRecording(!running);
    m_pRecordingMgr->SetRecording(!running, true, false);
    PostStatistic(kStatRecording, running ? 0 : 1);
    if (running) {
        StopRecording();
    } else {
        m_bRecordingSession = 1;
        if (m_pRenderMgr)
            m_pRenderMgr->StartRecorder();
    }
    // Call control keeps the recording count of the signed-in user's own participant.
    if (CVideoCallMgr* mgr = GetVideoCallMgr(); mgr && mgr->GetSelfUser())
        mgr->SetRecording(!running);
}

void CVCallDlg::UpdateTitle()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    std::u16string roomId;
    if (!mgr || !mgr->GetRoomId(roomId)) {
        RefreshTitle();
        return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    std::u16string name = host ? host->GetRoomName(roomId) : std::u16string();
    if (name.empty())
        name = roomId;
    SetCaption(win::FormatW(i18n::MsgCatalog::GetText(u"Velmo video call - %s").c_str(), name.c_str()));
    CallWindows().KillRoomPopup(roomId);
}

// ---- Closing ---------------------------------------------------------------------------------------------

LRESULT CVCallDlg::OnCloseMsg(WPARAM, LPARAM)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (mgr)
        mgr->NotifyWatchTogether(6, u"");
    if (m_pPreRoll) {
        DestroyWindow();
        return 0;
    }
    if (!m_bEndRequestedByUser) {
        LogWrite(VCAL_SITE(LOG_INFO), u"Start to close window by click on close button");
        if (mgr)
            mgr->NotifyCallStatus(5, 0);
        if (m_bCallAccepted)
            SendVideoEndedMetric(true, FALSE);
        EndCall();
        return 0;
    }
    LogWrite(VCAL_SITE(LOG_INFO), u"Close window by click on close button in exiting process");
    if (!IsDestroyed() && (!m_bClosing || m_pSideCar)) {
        m_bClosing = 1;
        DestroyWindow();
    }
    return 0;
}

void CVCallDlg::CloseOwnedPanels()
{
    SendClose(m_pAddContactsDlg);
    SendClose(m_pAdvertisementDlg);
    SendClose(m_pModeratorDlg);
}

LRESULT CVCallDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    // The inhibitors go first, before anything that can fail.
    m_KeepAwake.Release();
    try {
        DestroyStage1();
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"CVCallDlg::OnDestroy() 1");
    }
    try {
        DestroyStage15();
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"CVCallDlg::OnDestroy() 1.5");
    }
    try {
        DestroyStage2();
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"CVCallDlg::OnDestroy() 2");
    }
    try {
        DestroyStage3();
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"CVCallDlg::OnDestroy() 3");
    }
    return 0;
}

void CVCallDlg::DestroyStage1()
{
    LogWrite(VCAL_SITE(LOG_INFO), u"VCALL: -> CVCallDlg::OnDestroy()");
    for (UINT_PTR id : {18u, 2u, 16u, 10u})
        KillTimer(id);
    if (m_nTimer14)
        KillTimer(m_nTimer14);
    if (m_nTimer13)
        KillTimer(m_nTimer13);
    KillTimer(kTimerAlerts);
    if (g_pOpenCallDlg == this)
        g_pOpenCallDlg = nullptr;
    if (m_pDlgHost && VelmoUI::GetCallDlgHost() == m_pDlgHost.get())
        VelmoUI::SetCallDlgHost(nullptr);
    // Step 3 (the keep-awake release) ran before the stages.
    g_hKeyHookTarget = nullptr;
    m_pKeyFilter.reset();
    m_pSideCar = nullptr;
    m_pPreRoll = nullptr;
    if (g_pMediaDeviceMgr)
        g_pMediaDeviceMgr->Detach(this);
    if (m_pRibbon) {
        if (!m_bClosingForExit) {
            m_pRibbon->DestroyWindow();
        }
    }
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    video.Use3DVideo = (m_nViewMode == 1 || m_b3DLeftForPlayer) ? 1 : 0;
    if (m_pRibbon && !m_bClosingForExit)
        video.PinnedRibbon = m_pRibbon->IsPinned() ? 1 : 0;
    video.Save();
    if (!m_bClosingForExit)
        m_pRibbon.reset();
}

void CVCallDlg::DestroyStage15()
{
    if (m_pToolbar) {
        m_pToolbar->DestroyWindow();
        m_pToolbar.reset();
    }
    CloseOwnedPanels();
    CloseBannerPane();
    if (m_bRecordingSession)
        StopRecording();
    // The call is over for the conversion: it runs again, first on this call's recordings.
    if (std::exchange(m_bConversionHeld, false))
        SetConversionPaused(false);
    if (m_bRecordingSession) {
        HandRecordingsToHistory();
        if (Hooks().startNext)
            Hooks().startNext();
        CSettingsReg::CRecordedFiles files;
        files.Reset();
        files.Load();
        if (files.ShowMsg)
            if (IMainDlgHost* host = GetMainDlgHost())
                host->PostToMainDlg(WM_RECORDING_SAVED, 0, 0);
    }
}

void CVCallDlg::DestroyStage2()
{
    CloseSideBar();
    DestroyPlayer();
    if (m_pDesktopView && m_pDesktopView->IsWindow())
        m_pDesktopView->Destroy();
    if (m_pDialer && m_pDialer->IsWindow())
        m_pDialer->Destroy();
    if (m_pModalDlg && m_pModalDlg->IsModalRunning())
        m_pModalDlg->EndDialog(win::ui::IDCANCEL);
    if (!m_bClosingForExit && !m_RenderWnd.IsDestroyed())
        m_RenderWnd.DestroyWindow();
    m_pFullScreenWnd.reset();
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnModuleIsClosing(MODULE_VIDEO_CALL, 0);
    m_RenderWnd.Detach(this);
    if (CVideoCallMgr* mgr = GetVideoCallMgr()) {
        mgr->Detach(this);
        mgr->OnCloseDlg();
    }
    Revoke();
}

void CVCallDlg::DestroyStage3()
{
    SetWebTrafficMode(false);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (mgr)
        mgr->NotifyCallStatus(6, static_cast<LONG>((GetTickCount64() - m_qwCallStartTick) / 1000u));
    if (m_bRecordingSession) {
        PostStatistic(kStatRecordingSession, 0);
        PostStatistic(kStatRecording, 0);
    }
    if (m_bCallAccepted) {
        PostStatistic(kStatAcceptedClosed, 0);
        PostStatistic(kStatAccepted, 0);
        if (!m_bFirstParticipant)
            if (IMainDlgHost* host = GetMainDlgHost())
                host->RecordFirstTimeActivity(4);
        if (m_bSurvey) {
            LogWrite(VCAL_SITE(LOG_INFO), u"CVCallDlg::OnDestroy() - calling to HandleVCSurveyFromStatistics");
            HandleVCSurveyFromStatistics();
        } else {
            LogWrite(VCAL_SITE(LOG_INFO),
                     u"CVCallDlg::OnDestroy() - WE DO NOT HANDLE SURVEY SINCE CALL WAS NOT ACCEPTED");
        }
        if (mgr && mgr->m_bLocalServerCall)
            PostStatistic(kCallDlgStatRelayed, 1);
    }
    if (m_bMaximizedReported) {
        PostStatistic(kStatMaximized, 0);
        m_bMaximizedReported = 0;
    }
    if (m_pDeviceMgr)
        m_pDeviceMgr->DetachAll();
    if (m_pWatchMgr)
        m_pWatchMgr->DetachAll();
    LogWrite(VCAL_SITE(LOG_INFO), u"VCALL: <- CVCallDlg::OnDestroy()");
}
