#include "vcall/ui/RenderWnd.h"

#include "guiutils/DCEx.h"
#include "model/GUIUser.h"
#include "model/GlobalParams.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/KeyState.h"
#include "render/VCRenEng.h"
#include "runtime/Log.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/DeviceMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/CallDlgHost.h"
#include "vcall/ui/ControllerFullScreen.h"
#include "vcall/ui/PushToTalk.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace VelmoUI {

using RenderEngine::IRenderEngine;
using RenderEngine::IRenderMgr;
using RenderEngine::IVCRenEng;
using RenderEngine::QueryRenderInterface;

namespace {

// Posted to the window itself when its engine presented a frame (from the render thread).
constexpr UINT WM_RENDER_FRAME_PRESENTED = WM_APP + 0x124;

constexpr WPARAM VK_F11 = 0x7A, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;

BannerMaker& Maker()
{
    static BannerMaker maker;
    return maker;
}

// The full-screen window's key hook: an application-wide filter that sees every key press first. A
// press of Esc, F11 or an arrow key with no modifier down, and not repeated by the held key, is the
// window's and goes no further.
class KeyHook final : public QObject {
public:
    explicit KeyHook(HWND window) : m_window(window) { qApp->installEventFilter(this); }
    ~KeyHook() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }
    HWND Window() const { return m_window; }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->isAutoRepeat() ||
            (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const WPARAM vk = win::ui::VirtualKey(key);
        if (vk != VK_ESCAPE && vk != VK_F11 && vk != VK_LEFT && vk != VK_UP && vk != VK_RIGHT && vk != VK_DOWN)
            return false;
        ComPtr<IRenderMgr> mgr;
        try {
            if (auto* w = dynamic_cast<CRenderWnd*>(win::ui::Window::FromHandle(m_window)))
                mgr = w->RenderMgr();
            if (mgr) {
                if (vk == VK_ESCAPE || vk == VK_F11)
                    mgr->SetFullScreenMode(m_window, nullptr, true, false, false);
                else if (vk == VK_LEFT || vk == VK_UP)
                    mgr->ShowPrevUser(m_window, vk == VK_UP);
                else
                    mgr->ShowNextUser(m_window, vk == VK_DOWN);
            }
        } catch (...) {
            LogWrite(LOG_SITE_NAMED("vcal", u"RenderWnd", LOG_EXCEPTION), u"CRenderWnd key hook");
        }
        return true;
    }

private:
    HWND m_window;
};

std::unique_ptr<KeyHook>& Hook()
{
    static std::unique_ptr<KeyHook> hook;
    return hook;
}

bool Contains(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

Qt::CursorShape ShapeOf(HCURSOR cursor)
{
    switch (win::ui::SystemCursorId(cursor)) {
    case IDC_HAND_ID:
        return Qt::PointingHandCursor;
    case IDC_SIZEALL_ID:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

void SetBannerMaker(BannerMaker maker) { Maker() = std::move(maker); }

bool HasBannerMaker() { return static_cast<bool>(Maker()); }

std::shared_ptr<IBanner> MakeBanner() { return Maker() ? Maker()() : nullptr; }

HWND CRenderWnd::KeyHookWindow() { return Hook() ? Hook()->Window() : nullptr; }

CRenderWnd::CRenderWnd() : m_hCursor(win::ui::LoadSystemCursor(IDC_ARROW_ID)) {}

CRenderWnd::CRenderWnd(bool bannerWanted, std::shared_ptr<AlertsMgr> alerts, std::shared_ptr<RecordingMgr> recording,
                       std::shared_ptr<DeviceMgr> devices, std::shared_ptr<WatchTogetherMgr> watch)
    : CRenderWnd()
{
    m_pAlertsMgr = std::move(alerts);
    m_pRecordingMgr = std::move(recording);
    m_pDeviceMgr = std::move(devices);
    m_pWatchMgr = std::move(watch);
    if (m_pWatchMgr)
        m_pWatchMgr->Attach(this);
    m_bFullScreen = true;
    m_bBannerWanted = bannerWanted;
}

CRenderWnd::~CRenderWnd()
{
    // A window deleted without being destroyed lets go of its engine, bar, strip and hook first.
    DestroyWindow();
    if (m_pWatchMgr)
        m_pWatchMgr->Detach(this);
    DetachAll();
    m_pAlertsMgr.reset();
    m_pRecordingMgr.reset();
    m_pWatchMgr.reset();
    m_pDeviceMgr.reset();
    m_pToolbar.reset();
    m_pPushToTalk.reset();
    m_pMenuUser = nullptr;
    m_pBanner.reset();
    m_pRenderMgr = nullptr;
}

bool CRenderWnd::Create(win::ui::Window* parent, const RECT& rect)
{
    if (parent) {
        setParent(parent);
        ModifyStyle(0, WS_CHILD);
    } else {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        ModifyStyle(0, WS_POPUP);
    }
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    const HWND self = GetSafeHwnd();
    win::ui::SetRenderParent(self, parent ? parent->GetSafeHwnd() : nullptr);
    win::ui::SetRenderClientSize(self, SIZE{rect.right - rect.left, rect.bottom - rect.top});
    win::ui::SetFramePresentedHandler(self, [self] { ::PostMessageW(self, WM_RENDER_FRAME_PRESENTED, 0, 0); });
    return CallProc(WM_CREATE, 0, 0) != -1;
}

ComPtr<IRenderMgr> CRenderWnd::TakeRenderMgr()
{
    ComPtr<IRenderMgr> mgr;
    IRenderMgr* raw = nullptr;
    if (SUCCEEDED(RenderEngine::GetRenderMgr(&raw)) && raw)
        mgr.Attach(raw);
    return mgr;
}

ComPtr<IRenderEngine> CRenderWnd::Engine()
{
    return m_pRenderMgr ? m_pRenderMgr->GetRender(GetSafeHwnd()) : ComPtr<IRenderEngine>();
}

LRESULT CRenderWnd::PostToCallWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    ICallDlgHost* host = GetCallDlgHost();
    const HWND call = host ? host->CallWindow() : nullptr;
    if (!call)
        return -1;
    ::PostMessageW(call, message, wParam, lParam);
    return 0;
}

void CRenderWnd::SetMenuUser(CObjPtr<CVCUser> user) { m_pMenuUser = std::move(user); }

RECT CRenderWnd::BannerRect(int width, int height) const
{
    const int left = (width - kBannerWidth) / 2;
    return RECT{left, height - kBannerTop, left + kBannerWidth, height - kBannerBottom};
}

void CRenderWnd::ApplyCursor() { setCursor(ShapeOf(m_hCursor)); }

// ---- Creation and destruction ----------------------------------------------------------------------

LRESULT CRenderWnd::OnCreate(WPARAM, LPARAM)
{
    m_pRenderMgr = nullptr;
    m_pRenderMgr = TakeRenderMgr();
    m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP);
    if (!m_bFullScreen)
        return 0;

    const RECT client = GetClientRect();
    const int W = client.right, H = client.bottom;
    if (m_bBannerWanted) {
        m_pBanner = MakeBanner();
        if (!m_pBanner || !m_pBanner->Create(this, BannerRect(W, H))) {
            LogWrite(LOG_SITE_NAMED("vcal", u"RenderWnd", LOG_ERROR), u"Can't to create banner");
            m_pBanner.reset();
        }
    }
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params)
        return -1;
    if (!m_pToolbar) {
        const bool logo = params->m_pLogo != nullptr;
        m_pToolbar = std::make_shared<ControllerFullScreen>(ControllerFullScreen::kRootId, logo, m_pAlertsMgr,
                                                            m_pRecordingMgr, m_pDeviceMgr, m_pWatchMgr);
        m_pToolbar->Create(RECT{0, H, W, H + kToolbarHeight}, WS_CHILD, GetSafeHwnd(), nullptr);
        if (logo)
            m_pToolbar->SetPartnerLogo(*params->m_pLogo);
    }
    Hook() = std::make_unique<KeyHook>(GetSafeHwnd());
    activateWindow();

    if (params->m_WatchTogether.m_bEnabled) {
        if (ICallDlgHost* host = GetCallDlgHost())
            if (win::ui::Window* player = host->PlayerWindow()) {
                const bool shown = player->isVisible();
                player->setParent(this, player->windowFlags());
                if (shown)
                    player->show();
            }
        if (!m_pPushToTalk) {
            m_pPushToTalk = std::make_shared<PushToTalk>(kPttId, false, m_pWatchMgr);
            const RECT again = GetClientRect();
            const int bottom = m_bBannerWanted ? again.bottom - kBannerTop : again.bottom;
            const RECT strip{0, bottom - kPttHeight, again.right - kPttRightGap, bottom};
            m_pPushToTalk->Create(&strip, GetSafeHwnd(), nullptr);
            m_pPushToTalk->HideWindow(); // until watch together makes it active
        }
    }
    return 0;
}

LRESULT CRenderWnd::OnDestroy(WPARAM, LPARAM)
{
    const HWND self = GetSafeHwnd();
    if (m_pRenderMgr)
        m_pRenderMgr->RemoveWindowRender(self);
    if (m_pToolbar) {
        if (m_pToolbar->IsWindowAlive())
            m_pToolbar->DestroyWindow();
        m_pToolbar.reset();
    }
    if (m_pPushToTalk) {
        if (m_pPushToTalk->IsWindowAlive())
            m_pPushToTalk->DestroyWindow();
        m_pPushToTalk.reset();
    }
    if (m_pWatchMgr)
        m_pWatchMgr->Detach(this);
    if (Hook())
        Hook().reset();
    m_pBanner.reset();
    win::ui::SetFramePresentedHandler(self, nullptr);
    win::ui::ForgetFrameSlot(self);
    return 0;
}

// ---- Painting and size -------------------------------------------------------------------------------

LRESULT CRenderWnd::OnEraseBkgnd(WPARAM wParam, LPARAM)
{
    CDCEx(reinterpret_cast<HDC>(wParam)).FillSolidRect(0x000000, GetClientRect());
    return TRUE;
}

LRESULT CRenderWnd::OnPaint(WPARAM, LPARAM)
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    const QImage frame = win::ui::LastPresentedFrame(GetSafeHwnd());
    if (!frame.isNull())
        if (QPainter* painter = win::gdi::PreparePainter(dc))
            painter->drawImage(0, 0, frame);
    // A paint of a presented frame asks for no new one: that would present again without end.
    if (!std::exchange(m_bFramePaint, false) && m_pRenderMgr)
        m_pRenderMgr->Redraw(GetSafeHwnd());
    win::ui::EndPaint(GetSafeHwnd(), &ps);
    return 0;
}

LRESULT CRenderWnd::OnFramePresented(WPARAM, LPARAM)
{
    m_bFramePaint = true;
    Invalidate();
    return 0;
}

LRESULT CRenderWnd::OnSize(WPARAM wParam, LPARAM lParam)
{
    const int cx = LOWORD(lParam), cy = HIWORD(lParam);
    win::ui::SetRenderClientSize(GetSafeHwnd(), SIZE{cx, cy});
    if (m_pRenderMgr)
        m_pRenderMgr->OnSize(GetSafeHwnd(), static_cast<int32_t>(wParam), cx, cy);
    if (m_pToolbar && m_pToolbar->IsWindowAlive()) {
        if (m_pToolbar->IsShown())
            m_pToolbar->SlideIn(true);
        else
            m_pToolbar->SlideOut(true);
    }
    if (m_pPushToTalk)
        PlacePushToTalk();
    if (m_pBanner)
        m_pBanner->Move(BannerRect(cx, cy));
    return 0;
}

// ---- Mouse ---------------------------------------------------------------------------------------

LRESULT CRenderWnd::OnLButtonDown(WPARAM wParam, LPARAM lParam)
{
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    try {
        if (ICallDlgHost* host = GetCallDlgHost())
            host->OfferRibbonPress(ClientToScreen(POINT{x, y}));
    } catch (...) {
    }
    m_bLeftPressed = true;
    if (!m_pRenderMgr)
        return 0;
    m_pRenderMgr->OnLButtonDown(GetSafeHwnd(), static_cast<UINT>(wParam), x, y);
    if (!m_bFullScreen)
        return 0;
    // A single click on the watch-together control acts as a double click there.
    ComPtr<IRenderEngine> engine = Engine();
    ComPtr<IVCRenEng> vc = QueryRenderInterface<IVCRenEng>(engine.Get());
    if (!vc)
        return 0;
    ComPtr<RenderEngine::IRenderObj> controls = vc->FindChild(u"controls");
    if (!controls || controls->GetChildCount() == 0)
        return 0;
    ComPtr<RenderEngine::IRenderObj> watch = controls->FindChild(u"watchtogether");
    const RenderEngine::ObjPlacement* placement = watch ? watch->GetPlacement() : nullptr;
    if (placement && Contains(placement->Bounds(), x, y))
        m_pRenderMgr->OnLButtonDblClk(GetSafeHwnd(), static_cast<UINT>(wParam), x, y);
    return 0;
}

LRESULT CRenderWnd::OnLButtonUp(WPARAM wParam, LPARAM lParam)
{
    if (!std::exchange(m_bLeftPressed, false))
        return 0; // a release without a press inside reaches no engine
    if (m_pRenderMgr)
        m_pRenderMgr->OnLButtonUp(GetSafeHwnd(), static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return 0;
}

LRESULT CRenderWnd::OnLButtonDblClk(WPARAM wParam, LPARAM lParam)
{
    if (m_pRenderMgr)
        m_pRenderMgr->OnLButtonDblClk(GetSafeHwnd(), static_cast<UINT>(wParam), GET_X_LPARAM(lParam),
                                      GET_Y_LPARAM(lParam));
    return 0;
}

LRESULT CRenderWnd::OnRButtonDown(WPARAM wParam, LPARAM lParam)
{
    m_bRightPressed = true;
    if (m_pRenderMgr)
        m_pRenderMgr->OnRButtonDown(GetSafeHwnd(), static_cast<UINT>(wParam), GET_X_LPARAM(lParam),
                                    GET_Y_LPARAM(lParam));
    return 0;
}

LRESULT CRenderWnd::OnRButtonUp(WPARAM wParam, LPARAM lParam)
{
    if (!std::exchange(m_bRightPressed, false))
        return 0;
    if (m_pRenderMgr)
        m_pRenderMgr->OnRButtonUp(GetSafeHwnd(), static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return 0;
}

LRESULT CRenderWnd::OnMouseWheel(WPARAM wParam, LPARAM)
{
    const auto delta = static_cast<int16_t>(HIWORD(wParam));
    if (m_pRenderMgr) {
        if (delta <= 0)
            m_pRenderMgr->ShowNextUser(GetSafeHwnd(), true);
        else
            m_pRenderMgr->ShowPrevUser(GetSafeHwnd(), true);
    }
    return 0;
}

LRESULT CRenderWnd::OnMouseMove(WPARAM wParam, LPARAM lParam)
{
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    ICallDlgHost* host = GetCallDlgHost();
    try {
        const win::ui::Window* parent = GetParentWindow();
        if (host && parent && parent->GetSafeHwnd() == host->CallWindow())
            host->OfferRibbonMove(ClientToScreen(POINT{x, y}));
    } catch (...) {
    }
    if (x == m_nLastMouseX && y == m_nLastMouseY)
        return 0;
    m_nLastMouseX = x;
    m_nLastMouseY = y;
    if (ComPtr<IRenderEngine> engine = Engine()) {
        int32_t index = -1;
        const std::u16string text = engine->GetTooltip(&index);
        const RECT client = GetClientRect();
        if (m_bFullScreen && m_pToolbar && m_pToolbar->IsWindowAlive())
            m_pToolbar->SlideIn(false);
        if (m_ToolTip.IsCreated()) {
            if (Contains(client, x, y) && !text.empty() && index >= 0) {
                m_ToolTip.AddTool(1, client, text);
                m_ToolTip.Activate(true);
                m_ToolTip.SetTopmost();
                m_ToolTip.RelayEvent(WM_MOUSEMOVE, POINT{x, y});
            } else {
                m_ToolTip.Activate(false);
                m_ToolTip.DelTool(1);
            }
        }
    }
    if (m_pRenderMgr)
        m_pRenderMgr->OnMouseMove(GetSafeHwnd(), static_cast<UINT>(wParam), x, y);
    return 0;
}

// ---- Messages of the toolbar and the engines --------------------------------------------------------

LRESULT CRenderWnd::OnItemEvent(WPARAM wParam, LPARAM lParam)
{
    return PostToCallWindow(WM_CALLUI_ITEM_EVENT, wParam, lParam);
}

LRESULT CRenderWnd::OnEndCall(WPARAM wParam, LPARAM)
{
    if (m_pToolbar)
        m_pToolbar->DisableAll();
    ICallDlgHost* host = GetCallDlgHost();
    if (host && host->IsEndBannerDue() && m_pRenderMgr) {
        // Full screen ends first; the call ends after the banner.
        m_pRenderMgr->SetFullScreenMode(KeyHookWindow(), nullptr, true, false, true);
        return 0;
    }
    return PostToCallWindow(WM_CALLUI_END_CALL, wParam, 0);
}

LRESULT CRenderWnd::OnStandardView(WPARAM, LPARAM)
{
    if (m_pRenderMgr)
        m_pRenderMgr->SetFullScreenMode(GetSafeHwnd(), nullptr, true, false, false);
    return 0;
}

LRESULT CRenderWnd::OnToolbarReady(WPARAM, LPARAM)
{
    ICallDlgHost* host = GetCallDlgHost();
    if (!host || !host->CallWindow() || !m_pDeviceMgr || !m_pToolbar || !m_pWatchMgr)
        return -1;
    struct Pair {
        const char16_t* button;
        const char16_t* device;
    };
    for (const Pair& p : {Pair{u"CAMERA_BTN", kCameraDevice}, Pair{u"MIC_BTN", kMicDevice}, Pair{u"SPK_BTN", kSpkDevice}}) {
        m_pToolbar->EnableItem(p.button, host->IsToolbarItemEnabled(p.button));
        const std::shared_ptr<IAVDevice> device = m_pDeviceMgr->GetDevice(p.device);
        if (device && device->IsOff())
            m_pToolbar->RefreshDeviceButton(p.button);
    }
    for (const char16_t* id : {u"CAMERA_DEVICES_BTN", u"MIC_DEVICES_BTN", u"SPK_DEVICES_BTN"})
        m_pToolbar->EnableItem(id, host->IsToolbarItemEnabled(id));
    if (m_pWatchMgr->IsFeatureAvailable() && m_pPushToTalk) {
        SetPushToTalkActive(m_pWatchMgr->IsActive());
        m_pPushToTalk->SetEnabled(m_pWatchMgr->IsButtonEnabled());
        m_pPushToTalk->SetMessage(m_pWatchMgr->GetCurrentMessageText());
        m_pPushToTalk->SetLocked(m_pWatchMgr->IsPushToTalkLocked());
        if (!m_pWatchMgr->GetFacebookPostText().empty())
            m_pPushToTalk->ShowFacebookNotice(m_pWatchMgr->GetFacebookPostText());
        m_pToolbar->EnableItem(u"WATCH_TOGETHER_BTN", host->IsToolbarItemEnabled(u"WATCH_TOGETHER_BTN"));
        m_pToolbar->SetWatchTogetherChecked(host->IsWatchTogetherChecked());
    }
    return 0;
}

LRESULT CRenderWnd::OnCameraSettings(WPARAM, LPARAM) { return PostToCallWindow(WM_CALLUI_CAMERA_SETTINGS, 0, 0); }

LRESULT CRenderWnd::OnMicAutoAdjust(WPARAM, LPARAM) { return PostToCallWindow(WM_CALLUI_MIC_AUTO_ADJUST, 0, 0); }

LRESULT CRenderWnd::OnWatchTogether(WPARAM wParam, LPARAM)
{
    if (m_pWatchMgr)
        m_pWatchMgr->SetSearchWndShown(wParam == 1);
    ICallDlgHost* host = GetCallDlgHost();
    if (!host || !host->PostToMainWindow(WM_WATCH_TOGETHER_PANEL_USED, wParam, 0))
        return -1;
    return 0;
}

LRESULT CRenderWnd::OnPushToTalk(WPARAM wParam, LPARAM lParam)
{
    if (m_pWatchMgr) {
        if (lParam == 0)
            m_pWatchMgr->SetPushToTalkPressed(wParam == 1);
        else if (lParam == 1)
            m_pWatchMgr->SetPushToTalkLocked(wParam == 1);
    }
    return PostToCallWindow(WM_CALLUI_PUSH_TO_TALK, wParam, lParam);
}

LRESULT CRenderWnd::OnSetCursor(WPARAM wParam, LPARAM)
{
    m_hCursor = wParam ? reinterpret_cast<HCURSOR>(wParam) : win::ui::LoadSystemCursor(IDC_ARROW_ID);
    ApplyCursor();
    return 0;
}

LRESULT CRenderWnd::OnShownUser(WPARAM wParam, LPARAM lParam)
{
    if (!m_bFullScreen)
        PostToCallWindow(WM_RENDER_USERCHANGED, wParam, lParam);
    return 0;
}

LRESULT CRenderWnd::OnCancelMode(WPARAM, LPARAM)
{
    win::ui::EndMenu();
    return 0;
}

// ---- What the owners call ----------------------------------------------------------------------------

void CRenderWnd::Pause(bool paused)
{
    if (!m_pRenderMgr)
        return;
    m_pRenderMgr->Pause(GetSafeHwnd(), paused);
    m_pRenderMgr->Redraw(GetSafeHwnd());
}

CObjPtr<CGUIUsers> CRenderWnd::GetCallees()
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    ComPtr<IVCRenEng> vc = QueryRenderInterface<IVCRenEng>(Engine().Get());
    RenderEngine::IRenderObj* layer = vc ? vc->GetUILayer() : nullptr;
    if (!layer)
        return users;
    CriticalSectionLock lock(*vc->GetLock());
    for (int i = 0, n = layer->GetChildCount(); i < n; ++i) {
        ComPtr<RenderEngine::IUIObj> ui = QueryRenderInterface<RenderEngine::IUIObj>(layer->GetChild(i).Get());
        if (!ui || ui->GetType() != RenderEngine::IUIObj::uiMyCall)
            continue;
        CVCUser* callee = ui->GetSecondUser();
        if (!callee)
            continue;
        CObjPtr<CGUIUser> contact(new CGUIUser);
        contact->SetJid(callee->GetId());
        users->SetAt(contact->GetUserName(), contact);
    }
    return users;
}

void CRenderWnd::SetBannerKind(int kind)
{
    if (m_bFullScreen && m_pBanner)
        m_pBanner->SetBanner(kind);
}

void CRenderWnd::ShowCredits(int kind, bool show)
{
    if (m_pToolbar && m_pToolbar->IsWindowAlive())
        m_pToolbar->ShowCredits(kind, show);
}

void CRenderWnd::AnnounceRecording(bool own)
{
    if (m_pToolbar)
        m_pToolbar->SlideInAndAnnounceRecording(own);
}

void CRenderWnd::SaveAudioButtonVolumes()
{
    if (!m_pToolbar)
        return;
    m_pToolbar->SaveButtonVolume(u"MIC_BTN");
    m_pToolbar->SaveButtonVolume(u"SPK_BTN");
}

void CRenderWnd::RefreshAudioButtons()
{
    if (!m_pToolbar)
        return;
    m_pToolbar->RefreshDeviceButton(u"MIC_BTN");
    m_pToolbar->RefreshDeviceButton(u"SPK_BTN");
}

void CRenderWnd::SetPushToTalkActive(bool active)
{
    if (!m_pPushToTalk || !m_pPushToTalk->IsWindowAlive() || !QueryRenderInterface<IVCRenEng>(Engine().Get()))
        return;
    m_pPushToTalk->SetActive(active);
    m_bPushToTalkActive = active;
}

void CRenderWnd::PlacePushToTalk()
{
    if (!m_pPushToTalk || !m_pPushToTalk->IsWindowAlive() || !m_bPushToTalkActive)
        return;
    const RECT client = GetClientRect();
    ComPtr<IRenderEngine> engine = Engine();
    if (!QueryRenderInterface<IVCRenEng>(engine.Get()))
        return;
    // The full-screen engine answers its controls only to the render manager's id.
    RenderEngine::IFullScreenControl* raw = nullptr;
    if (FAILED(engine->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(&raw))) || !raw)
        return;
    ComPtr<RenderEngine::IFullScreenControl> controls;
    controls.Attach(raw);
    RECT video{};
    controls->GetSavedRect(video);
    m_pPushToTalk->MoveTo(video.left, client.bottom - kPttPlacedAbove, video.right - video.left, kPttHeight);
    m_pPushToTalk->ShowNoActivate();
}

void CRenderWnd::ShowTileMenu(int16_t kind, CObjPtr<CVCUser> user)
{
    if (win::ui::IsMenu(m_hMenu))
        SendMessage(WM_CANCELMODE);
    SetMenuUser(std::move(user));
    PostMessage(RenderEngine::WM_RENDER_USER_MENU, static_cast<WPARAM>(static_cast<uint16_t>(kind)), 0);
}

void CRenderWnd::SetTileMinimized(CObjPtr<CVCUser> user, bool minimize)
{
    SetMenuUser(std::move(user));
    PostMessage(WM_COMMAND, minimize ? 575 : 576);
}

void CRenderWnd::SetVideoPaused(CObjPtr<CVCUser> user, bool pause)
{
    SetMenuUser(std::move(user));
    PostMessage(WM_COMMAND, pause ? 565 : 566);
}

void CRenderWnd::ZoomTile(CObjPtr<CVCUser> user)
{
    SetMenuUser(std::move(user));
    PostMessage(WM_COMMAND, 553);
}

void CRenderWnd::DropParticipant(CObjPtr<CVCUser> user)
{
    SetMenuUser(std::move(user));
    PostMessage(WM_COMMAND, 562);
}

void CRenderWnd::ShowDialer() { PostMessage(WM_COMMAND, 579); }

void CRenderWnd::RefreshTexts()
{
    if (m_pToolbar)
        m_pToolbar->UpdateTooltipTexts();
    if (m_pPushToTalk)
        m_pPushToTalk->RefreshTexts();
    InvalidateRect(nullptr);
}

// ---- Observer ----------------------------------------------------------------------------------------

void CRenderWnd::OnNotify(CEvtBase* event)
{
    switch (event ? event->GetType() : 0) {
    case EvtId::CEvt_CLIENT_DOWN:
        // Compared by relay id: the menu's participant is held, never reached through the event.
        if (auto* down = dynamic_cast<CEvt_CLIENT_DOWN*>(event);
            down && m_pMenuUser && (down->m_RemoteId == 0 || down->m_RemoteId == m_pMenuUser->GetRemoteId()) &&
            win::ui::IsMenu(m_hMenu)) {
            PostMessage(WM_CANCELMODE);
            m_hMenu = nullptr;
        }
        break;
    case EvtWatchTogetherActiveChanged::kType:
        if (m_pPushToTalk)
            SetPushToTalkActive(static_cast<EvtWatchTogetherActiveChanged*>(event)->Active);
        break;
    case EvtWatchTogetherEnableButtonChanged::kType:
        if (m_pPushToTalk) {
            auto* e = static_cast<EvtWatchTogetherEnableButtonChanged*>(event);
            if (e->Unlock)
                m_pPushToTalk->SetLocked(false);
            m_pPushToTalk->SetEnabled(e->Enabled);
        }
        break;
    case EvtWatchTogetherMessageChanged::kType:
        if (m_pPushToTalk)
            m_pPushToTalk->SetMessage(static_cast<EvtWatchTogetherMessageChanged*>(event)->Text);
        break;
    case EvtWatchTogetherMovePushToTalk::kType:
        PlacePushToTalk();
        break;
    case EvtWatchTogetherShowFacebookPost::kType:
        if (m_pPushToTalk) {
            auto* e = static_cast<EvtWatchTogetherShowFacebookPost*>(event);
            if (e->Show)
                m_pPushToTalk->ShowFacebookNotice(e->Text);
            else
                m_pPushToTalk->HideFacebookNotice();
        }
        break;
    default:
        break;
    }
    CObserver::OnNotify(event);
}

BEGIN_MESSAGE_MAP(CRenderWnd, win::ui::Window)
    ON_MESSAGE(WM_CREATE, &CRenderWnd::OnCreate)
    ON_MESSAGE(WM_DESTROY, &CRenderWnd::OnDestroy)
    ON_MESSAGE(WM_ERASEBKGND, &CRenderWnd::OnEraseBkgnd)
    ON_MESSAGE(WM_PAINT, &CRenderWnd::OnPaint)
    ON_MESSAGE(WM_SIZE, &CRenderWnd::OnSize)
    ON_MESSAGE(WM_LBUTTONDOWN, &CRenderWnd::OnLButtonDown)
    ON_MESSAGE(WM_LBUTTONUP, &CRenderWnd::OnLButtonUp)
    ON_MESSAGE(WM_LBUTTONDBLCLK, &CRenderWnd::OnLButtonDblClk)
    ON_MESSAGE(WM_RBUTTONDOWN, &CRenderWnd::OnRButtonDown)
    ON_MESSAGE(WM_RBUTTONUP, &CRenderWnd::OnRButtonUp)
    ON_MESSAGE(WM_MOUSEMOVE, &CRenderWnd::OnMouseMove)
    ON_MESSAGE(WM_MOUSEWHEEL, &CRenderWnd::OnMouseWheel)
    ON_MESSAGE(WM_CLOSE, &CRenderWnd::OnIgnored)
    ON_MESSAGE(WM_DISPLAYCHANGE, &CRenderWnd::OnIgnored)
    ON_MESSAGE(WM_CANCELMODE, &CRenderWnd::OnCancelMode)
    ON_MESSAGE(WM_RENDER_FRAME_PRESENTED, &CRenderWnd::OnFramePresented)
    ON_MESSAGE(WM_CALLUI_ITEM_EVENT, &CRenderWnd::OnItemEvent)
    ON_MESSAGE(WM_CALLUI_END_CALL, &CRenderWnd::OnEndCall)
    ON_MESSAGE(WM_CALLUI_STANDARD_VIEW, &CRenderWnd::OnStandardView)
    ON_MESSAGE(WM_CALLUI_TOOLBAR_READY, &CRenderWnd::OnToolbarReady)
    ON_MESSAGE(WM_CALLUI_CAMERA_SETTINGS, &CRenderWnd::OnCameraSettings)
    ON_MESSAGE(WM_CALLUI_MIC_AUTO_ADJUST, &CRenderWnd::OnMicAutoAdjust)
    ON_MESSAGE(WM_CALLUI_WATCH_TOGETHER, &CRenderWnd::OnWatchTogether)
    ON_MESSAGE(WM_CALLUI_PUSH_TO_TALK, &CRenderWnd::OnPushToTalk)
    ON_MESSAGE(RenderEngine::WM_RENDER_CURSOR, &CRenderWnd::OnSetCursor)
    ON_MESSAGE(RenderEngine::WM_RENDER_USER_MENU, &CRenderWnd::OnTileMenu)
    ON_MESSAGE(RenderEngine::WM_RENDER_LAYOUT_DRAWN, &CRenderWnd::OnShownUser)
    ON_COMMAND_RANGE(550, 579, &CRenderWnd::OnMenuCommand)
    ON_COMMAND_RANGE(819, 819, &CRenderWnd::OnMenuCommand)
    ON_COMMAND_RANGE(9429, 9450, &CRenderWnd::OnMenuCommand)
END_MESSAGE_MAP()

} // namespace VelmoUI
