#include "guidlgs/SharingAreaWnd.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowOrder.h"
#include "platform/ui/WindowShape.h"
#include "platform/video/PortalScreenCast.h"
#include "platform/video/ScreenCapture.h"
#include "runtime/Log.h"
#include "vcall/ui/CallDlgHost.h"

#include <QGuiApplication>
#include <QScreen>

using namespace win::ui;

namespace {

#define SAW_LOG(level) LOG_SITE_NAMED("gdgs", u"SharingAreaWnd", level)

constexpr UINT kSharingAreaWndTextFormat = DT_CENTER | DT_NOPREFIX;

// The monitor the last lookup by name found, for every frame of the process.
struct FoundMonitor {
    bool found = false;
    RECT monitor{};
    RECT work{};
};

FoundMonitor& LastMonitor()
{
    static FoundMonitor last;
    return last;
}

RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// The monitors of the session as desktop capture names them; the work area is the screen's available
// area where a screen lies exactly on the monitor.
void FindMonitor(const std::u16string& name)
{
    std::unique_ptr<video::IScreenGrabber> grabber = video::OpenScreenGrabber();
    std::vector<video::ScreenMonitor> monitors;
    if (!grabber || !grabber->GetMonitors(monitors))
        return;
    for (const video::ScreenMonitor& m : monitors) {
        if (m.deviceName != name)
            continue;
        FoundMonitor& last = LastMonitor();
        last.found = true;
        last.monitor = RECT{m.rect.left, m.rect.top, m.rect.right, m.rect.bottom};
        last.work = RECT{m.work.left, m.work.top, m.work.right, m.work.bottom};
        for (QScreen* screen : QGuiApplication::screens())
            if (ToRect(screen->geometry()) == last.monitor)
                last.work = ToRect(screen->availableGeometry());
    }
}

} // namespace

// The frame's window: frameless, topmost, never activated, outside the window manager's placement so
// that it lies exactly on the area.
class CSharingAreaWnd::FrameWindow final : public Window {
    DECLARE_MESSAGE_MAP()
public:
    explicit FrameWindow(CSharingAreaWnd& outer)
        : Window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                              Qt::X11BypassWindowManagerHint),
          m_outer(outer)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        ModifyStyle(0, WS_POPUP | WS_CLIPCHILDREN);
        ModifyStyleEx(0, WS_EX_LAYERED);
    }

    CBtnEx m_CloseBtn;

private:
    LRESULT OnCreateMsg(WPARAM, LPARAM)
    {
        m_outer.OnCreate(*this);
        return 0;
    }
    LRESULT OnDestroyMsg(WPARAM, LPARAM)
    {
        KillTimer(IDT_SHARING_NOTICE);
        KillTimer(IDT_SHARING_TOPMOST);
        KillTimer(IDT_SHARING_OLD);
        return 0;
    }
    LRESULT OnEraseBkgnd(HDC) { return TRUE; }
    void OnPaint() { m_outer.OnPaint(*this); }
    void OnTimer(UINT_PTR id) { m_outer.OnTimer(*this, id); }
    void OnCloseButton() { m_outer.EndNotice(); }

    CSharingAreaWnd& m_outer;
};

BEGIN_MESSAGE_MAP(CSharingAreaWnd::FrameWindow, Window)
ON_MESSAGE(WM_CREATE, &CSharingAreaWnd::FrameWindow::OnCreateMsg)
ON_MESSAGE(WM_DESTROY, &CSharingAreaWnd::FrameWindow::OnDestroyMsg)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_TIMER()
ON_COMMAND(CSharingAreaWnd::kCloseId, &CSharingAreaWnd::FrameWindow::OnCloseButton)
END_MESSAGE_MAP()

CSharingAreaWnd::CSharingAreaWnd() = default;

CSharingAreaWnd::~CSharingAreaWnd() { Destroy(); }

Window* CSharingAreaWnd::GetWindow() const { return m_pWnd && !m_pWnd->IsDestroyed() ? m_pWnd.get() : nullptr; }

CBtnEx* CSharingAreaWnd::GetCloseButton() const { return GetWindow() ? &m_pWnd->m_CloseBtn : nullptr; }

HWND CSharingAreaWnd::GetOwnerWindow() const
{
    if (m_hOwner)
        return m_hOwner;
    VelmoUI::ICallDlgHost* host = VelmoUI::GetCallDlgHost();
    return host ? host->CallWindow() : nullptr;
}

bool CSharingAreaWnd::Create(Window* owner)
{
    SetParent(owner);
    return true;
}

void CSharingAreaWnd::Destroy()
{
    if (!m_pWnd)
        return;
    if (!m_pWnd->IsDestroyed())
        m_pWnd->DestroyWindow();
    // The widget goes once the event that destroyed it has ended.
    m_pWnd.release()->deleteLater();
}

RECT CSharingAreaWnd::GetAreaRect(bool wholeArea) const
{
    if (m_nMonitorId != 0) {
        const FoundMonitor& last = LastMonitor();
        if (!last.found)
            return RECT{};
        return wholeArea ? last.monitor : last.work;
    }
    if (wholeArea) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? ToRect(screen->geometry()) : GetWorkArea();
    }
    return GetWorkArea();
}

BOOL CSharingAreaWnd::Create(int monitorId, const std::u16string& monitorName, UINT notifyMessage, bool showNotice,
                             bool wholeArea)
{
    Destroy();
    m_nNotifyMessage = notifyMessage;
    m_nMonitorId = monitorId;
    // A Wayland client cannot place a window on the shared area: the portal's stream is the whole
    // monitor the user chose, and the frame stays hidden. Its notice still runs its time, and its end
    // starts the capture as elsewhere. Looking the monitor up there would ask the portal.
    m_bHidden = video::IsWaylandSession();
    if (monitorId != 0 && !m_bHidden)
        FindMonitor(monitorName);
    m_bNotice = showNotice;
    m_bWholeArea = wholeArea;
    m_rcArea = GetAreaRect(wholeArea);
    m_pWnd = std::make_unique<FrameWindow>(*this);
    m_pWnd->setGeometry(m_rcArea.left, m_rcArea.top, RectWidth(m_rcArea), RectHeight(m_rcArea));
    m_pWnd->CallProc(WM_CREATE, 0, 0);
    return TRUE;
}

SIZE CSharingAreaWnd::MeasureNotice() const
{
    GdiTFont font(u"Tahoma", kFontHeight, 1);
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(m_sText.c_str(), int(m_sText.size()), font);
    win::ui::ReleaseDC(nullptr, screen);
    return size;
}

RECT CSharingAreaWnd::GetNoticeBox() const
{
    const SIZE text = MeasureNotice();
    const int w = RectWidth(m_rcArea), h = RectHeight(m_rcArea);
    const int left = (w - text.cx) / 2, top = (h - text.cy) / 2;
    return RECT{left - kBoxMargin, top - kBoxMargin, left + text.cx + kBoxMargin, top + text.cy + kBoxMargin};
}

POINT CSharingAreaWnd::GetCloseButtonPos() const
{
    const RECT box = GetNoticeBox();
    const int width = GetCloseButton() ? RectWidth(GetCloseButton()->GetRect()) : 0;
    return POINT{box.right - 5 - width, box.top + 5};
}

void CSharingAreaWnd::OnCreate(FrameWindow& window)
{
    m_rcArea = GetAreaRect(m_bWholeArea);
    if (m_bNotice) {
        window.KillTimer(IDT_SHARING_OLD);
        window.KillTimer(IDT_SHARING_NOTICE);
        window.m_CloseBtn.Create(u"", kCloseStrip, &window, kCloseId, 0, 0, 0);
        const POINT at = GetCloseButtonPos();
        window.m_CloseBtn.MoveTo(at.x, at.y);
        window.m_CloseBtn.ApplyRect();
        window.m_CloseBtn.show();
        window.SetTimer(IDT_SHARING_NOTICE, kNoticeMs);
    }
    ApplyShape();
    if (m_bHidden)
        return;
    window.show();
    window.SetTimer(IDT_SHARING_TOPMOST, kTopmostMs);
    SetLayeredWindowAttributes(window.GetSafeHwnd(), kColourKey, 0, LWA_COLORKEY);
    window.Invalidate();
    RaiseAboveAll(window);
}

void CSharingAreaWnd::ApplyShape()
{
    Window* window = GetWindow();
    if (!window)
        return;
    const int w = RectWidth(m_rcArea), h = RectHeight(m_rcArea);
    // The colour-keyed inside is cut out of the window, so that it shows and passes the mouse through.
    HRGN shape = CreateRectRgn(0, 0, w, h);
    HRGN inside = CreateRectRgn(kBorder, kBorder, w - kBorder, h - kBorder);
    CombineRgn(shape, shape, inside, RGN_DIFF);
    DeleteObject(inside);
    if (m_bNotice) {
        const RECT box = GetNoticeBox();
        // The outline's right and bottom pixels are part of the box.
        HRGN notice = CreateRoundRectRgn(box.left, box.top, box.right + 1, box.bottom + 1, kCorner, kCorner);
        CombineRgn(shape, shape, notice, RGN_OR);
        DeleteObject(notice);
    }
    SetWindowRgn(window->GetSafeHwnd(), shape, TRUE);
}

void CSharingAreaWnd::OnPaint(FrameWindow& window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window.GetSafeHwnd(), &ps);
    const RECT area{0, 0, RectWidth(m_rcArea), RectHeight(m_rcArea)};
    {
        CMemDcAuto mem(dc, &area);
        CDCEx out(mem);
        out.FillSolidRect(kFrame, area);
        out.FillSolidRect(kColourKey, RECT{area.left + kBorder, area.top + kBorder, area.right - kBorder,
                                           area.bottom - kBorder});
        if (m_bNotice) {
            const RECT box = GetNoticeBox();
            GdiTPen pen(kBoxText, 1);
            GdiTBrush brush(kBoxFill);
            out.RoundRect(pen, brush, box, POINT{kCorner, kCorner});
            GdiTFont font(u"Tahoma", kFontHeight, 1);
            const RECT text{box.left + kBoxMargin, box.top + kBoxMargin, box.right - kBoxMargin, box.bottom - kBoxMargin};
            out.DrawText(m_sText, font, text, kSharingAreaWndTextFormat, kBoxText);
        }
    }
    EndPaint(window.GetSafeHwnd(), &ps);
}

void CSharingAreaWnd::OnTimer(FrameWindow& window, UINT_PTR id)
{
    if (id == IDT_SHARING_NOTICE)
        EndNotice();
    else if (id == IDT_SHARING_TOPMOST)
        RaiseAboveAll(window);
}

void CSharingAreaWnd::EndNotice()
{
    Window* window = GetWindow();
    if (!m_bNotice || !window)
        return;
    m_bNotice = false;
    window->KillTimer(IDT_SHARING_OLD);
    window->KillTimer(IDT_SHARING_NOTICE);
    m_pWnd->m_CloseBtn.hide();
    ApplyShape();
    window->Invalidate();
    if (m_nNotifyMessage)
        if (const HWND owner = GetOwnerWindow())
            ::PostMessageW(owner, m_nNotifyMessage, static_cast<WPARAM>(m_nMonitorId), 1);
}

void CSharingAreaWnd::Place(const RECT& screen)
{
    m_rcArea = screen;
    if (Window* window = GetWindow()) {
        window->setGeometry(screen.left, screen.top, RectWidth(screen), RectHeight(screen));
        ApplyShape();
    }
}

RECT CSharingAreaWnd::GetWindowRect() const { return GetWindow() ? GetWindow()->GetWindowRect() : RECT{}; }

void CSharingAreaWnd::Show()
{
    if (m_bHidden)
        return;
    if (Window* window = GetWindow())
        window->show();
}

void CSharingAreaWnd::Hide()
{
    if (Window* window = GetWindow())
        window->hide();
}

bool CSharingAreaWnd::IsVisible() const { return GetWindow() && GetWindow()->isVisible(); }
