#include "vcall/ui/Window.h"

#include "guiutils/DCEx.h"
#include "platform/ui/ScrollBars.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/WindowClass.h"

#include <QCursor>

namespace VelmoUI {

// The platform window behind a toolkit window: every message it gets goes to the shared procedure.
class Window::HostWnd final : public win::ui::Window {
public:
    explicit HostWnd(QWidget* parent, Qt::WindowFlags flags) : win::ui::Window(parent, flags)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        ++m_depth;
        const LRESULT r = VelmoUI::Window::WndProc(GetSafeHwnd(), message, wParam, lParam);
        --m_depth;
        return r;
    }
    // Whether one of its own messages is being handled now (the window must then outlive the call).
    bool Busy() const { return m_depth > 0; }

private:
    int m_depth = 0;
};

namespace {

LRESULT DefaultProcessing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        return 1;
    win::ui::Window* w = win::ui::Window::FromHandle(hwnd);
    return w ? w->DefWindowProc(message, wParam, lParam) : 0;
}

bool EnsureClass(const std::u16string& name)
{
    if (win::ui::FindWindowClass(name))
        return true;
    win::ui::WindowClass cls;
    cls.name = name;
    cls.style = win::ui::kClassStyleDoubleClicks;
    cls.cursor = win::ui::kCursorArrow;
    return win::ui::RegisterWindowClass(cls) || win::ui::FindWindowClass(name).has_value();
}

} // namespace

Window::~Window()
{
    DestroyWindow();
    DeleteHost();
}

void Window::DeleteHost()
{
    // A pop-up closed from inside one of its own messages (an entry chosen, its close button) goes
    // once that message is done.
    if (auto* host = static_cast<HostWnd*>(m_wnd.data())) {
        if (host->Busy())
            host->deleteLater();
        else
            delete host;
    }
    m_wnd = nullptr;
}

win::ui::Window* Window::GetWnd() const
{
    return m_hwnd ? win::ui::Window::FromHandle(m_hwnd) : nullptr;
}

bool Window::HandleMessage(MSG*) { return false; }

bool Window::Create(const std::u16string& className, const RECT& rect, DWORD style, HWND parent, HANDLE)
{
    if (!EnsureClass(className))
        return false;
    win::ui::Window* parentWnd = parent ? win::ui::Window::FromHandle(parent) : nullptr;
    if (parent && !parentWnd)
        return false;
    DestroyWindow();
    DeleteHost();
    const bool popup = (style & WS_POPUP) != 0;
    Qt::WindowFlags flags;
    if (popup)
        flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    // A pop-up is a top-level window of its own (no owner), as its owner keeps it by its object.
    m_wnd = new HostWnd(popup ? nullptr : parentWnd, flags);
    m_wnd->setAttribute(Qt::WA_ShowWithoutActivating);
    m_wnd->ModifyStyle(~0u, style & ~WS_VISIBLE);
    if (popup)
        m_wnd->ModifyStyleEx(~0u, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    CreateParams params{this, rect, style, popup ? (WS_EX_TOPMOST | WS_EX_TOOLWINDOW) : 0u};
    const HWND hwnd = m_wnd->GetSafeHwnd();
    if (m_wnd->CallProc(WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&params)) == 0 || m_hwnd != hwnd) {
        DeleteHost();
        m_hwnd = nullptr;
        return false;
    }
    m_wnd->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_wnd->CallProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(&params));
    m_wnd->CallProc(WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(static_cast<WORD>(rect.right - rect.left), static_cast<WORD>(rect.bottom - rect.top)));
    if (style & WS_VISIBLE)
        ShowNoActivate();
    return true;
}

void Window::DestroyWindow()
{
    if (win::ui::Window* w = GetWnd())
        w->DestroyWindow();
    m_hwnd = nullptr;
}

void Window::ShowNoActivate()
{
    if (win::ui::Window* w = GetWnd())
        w->show();
}

void Window::HideWindow()
{
    if (win::ui::Window* w = GetWnd())
        w->hide();
}

bool Window::IsShown() const
{
    win::ui::Window* w = GetWnd();
    return w && w->isVisible();
}

void Window::MoveTo(int x, int y, int width, int height)
{
    if (win::ui::Window* w = GetWnd())
        w->setGeometry(x, y, width, height);
}

void Window::SetRegion(const QRegion& region)
{
    if (win::ui::Window* w = GetWnd()) {
        if (region.isEmpty())
            w->clearMask();
        else
            w->setMask(region);
    }
}

bool Window::SetTimer(UINT_PTR id, UINT elapse)
{
    win::ui::Window* w = GetWnd();
    return w && w->SetTimer(id, elapse) != 0;
}

bool Window::KillTimer(UINT_PTR id)
{
    win::ui::Window* w = GetWnd();
    return w && w->KillTimer(id);
}

POINT Window::ClientToScreen(POINT client) const
{
    win::ui::Window* w = GetWnd();
    return w ? w->ClientToScreen(client) : client;
}

LRESULT Window::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const LRESULT r = DefaultProcessing(hwnd, message, wParam, lParam);
        const auto* params = reinterpret_cast<const CreateParams*>(lParam);
        if (r == 1 && params && params->lpCreateParams) {
            auto* self = static_cast<Window*>(params->lpCreateParams);
            self->m_hwnd = hwnd;
            win::ui::SetPropW(hwnd, kCreatorProp, self);
            self->OnCreate();
            return 1;
        }
    }
    auto* self = static_cast<Window*>(win::ui::GetPropW(hwnd, kCreatorProp));
    if (!self)
        return -1;
    if (self->m_tip && (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP))
        self->m_tip->RelayEvent(message, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    const bool handled = self->HandleMessage(&msg);
    if (message == WM_MOUSEACTIVATE && handled && self->NoActivate())
        return MA_NOACTIVATEANDEAT;
    if (message == WM_DESTROY)
        win::ui::RemovePropW(hwnd, kCreatorProp);
    return DefaultProcessing(hwnd, message, wParam, lParam);
}

// ---- WindowItem ----------------------------------------------------------------------------------------

WindowItem::WindowItem(const std::u16string& id, Item::IEvents* events)
    : m_root(std::make_shared<Item>(nullptr, id, events))
{
}

WindowItem::~WindowItem()
{
    m_root.reset();
    DestroyWindow();
}

void WindowItem::OnCreate()
{
    if (m_root)
        m_root->SetHostWindow(m_hwnd);
}

void WindowItem::OnSize(UINT, int width, int height)
{
    if (m_root)
        m_root->SetPlacement(RECT{0, 0, width, height});
}

void WindowItem::Paint(HDC dc)
{
    if (!m_root)
        return;
    CDCEx holder(dc);
    m_root->Paint(holder);
}

bool WindowItem::HandleMessage(MSG* msg)
{
    if (!m_root)
        return false;
    // Handlers may release this window's tree: keep the root for the call.
    const std::shared_ptr<Item> root = m_root;
    if (root->HandleMessage(msg))
        return true;
    switch (msg->message) {
    case WM_SIZE:
        OnSize(static_cast<UINT>(msg->wParam), LOWORD(static_cast<uintptr_t>(msg->lParam)),
               HIWORD(static_cast<uintptr_t>(msg->lParam)));
        return false;
    case WM_KILLFOCUS:
        root->OnKillFocus(reinterpret_cast<HWND>(msg->wParam));
        return false;
    case WM_ERASEBKGND:
        Paint(reinterpret_cast<HDC>(msg->wParam));
        return true;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: {
        POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        if (root->GetParent())
            p = root->LocalToRoot(p);
        const UINT flags = static_cast<UINT>(msg->wParam);
        if (msg->message == WM_MOUSEMOVE)
            root->OnMouseMove(flags, p.x, p.y);
        else if (msg->message == WM_LBUTTONDOWN)
            root->OnLButtonDown(flags, p.x, p.y);
        else if (msg->message == WM_LBUTTONUP)
            root->OnLButtonUp(flags, p.x, p.y);
        else
            root->OnLButtonDblClk(flags, p.x, p.y);
        return false;
    }
    default:
        return false;
    }
}

// ---- Helpers -----------------------------------------------------------------------------------------

void SetWindowCursor(HWND hwnd, bool hand)
{
    if (win::ui::Window* w = hwnd ? win::ui::Window::FromHandle(hwnd) : nullptr)
        w->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

POINT GetCursorPos() { return win::ui::Window::GetCursorPos(); }

namespace {
int g_screenWidthForTest = 0;
} // namespace

int VirtualScreenWidth() { return g_screenWidthForTest ? g_screenWidthForTest : GetSystemMetrics(SM_CXVIRTUALSCREEN); }

void SetVirtualScreenWidthForTest(int width) { g_screenWidthForTest = width; }

} // namespace VelmoUI
