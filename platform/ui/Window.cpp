#include "platform/ui/Window.h"

#include "platform/ui/GuiLoop.h"
#include "platform/ui/KeyState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace win::ui {
namespace {

// The window holding the mouse capture, and the last pointer position seen (screen).
thread_local Window* g_capture = nullptr;
thread_local POINT g_cursor{};

// Windows of this thread by id (the GUI thread's only).
std::unordered_map<HWND, Window*>& Registry()
{
    static thread_local std::unordered_map<HWND, Window*> windows;
    return windows;
}

const MessageMapEntry kWindowEntries[] = {{0, 0, 0, 0, nullptr}};

} // namespace

namespace {

constexpr quint32 kXFirstDigitRowKey = 10, kXLastDigitRowKey = 19;

WPARAM DigitRowKey(const QKeyEvent* e)
{
    const quint32 code = e->nativeScanCode();
    if (code < kXFirstDigitRowKey || code > kXLastDigitRowKey || (e->modifiers() & Qt::KeypadModifier) ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return 0;
    return code == kXLastDigitRowKey ? WPARAM('0') : static_cast<WPARAM>('1' + (code - kXFirstDigitRowKey));
}

} // namespace

WPARAM VirtualKey(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_Shift:
        return 0x10;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
        return 0x12;
    case Qt::Key_NumLock:
        return VK_NUMLOCK;
    case Qt::Key_Plus: // the numeric pad's add and subtract keys have their own codes
        return (e->modifiers() & Qt::KeypadModifier) ? 0x6B : 0;
    case Qt::Key_Minus:
        return (e->modifiers() & Qt::KeypadModifier) ? 0x6D : 0;
    default:
        if (e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F24)
            return 0x70 + (e->key() - Qt::Key_F1);
        // The digit row's keys are told by their position, whatever character the layout and Shift
        // give (Shift+3 is the 3 key with Shift held): on X the native scan code is the key code, the
        // row's 1-9 and 0 at 10-19.
        if (const WPARAM row = DigitRowKey(e))
            return row;
        // The numeric pad's digits have codes of their own (0x60-0x69), apart from the main row's.
        if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9 && (e->modifiers() & Qt::KeypadModifier))
            return static_cast<WPARAM>(0x60 + (e->key() - Qt::Key_0));
        if ((e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) || (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z))
            return static_cast<WPARAM>(e->key());
        return 0;
    }
}


Window::Window(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    m_hwnd = CreateWindowId([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
        return CallProc(message, wParam, lParam);
    });
    Registry()[m_hwnd] = this;
    if (IGuiLoop* loop = ProcessGuiLoop())
        m_wakeTarget = loop->CreateWakeTarget(u"Window", WM_TIMER, [] {});
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Window::~Window()
{
    for (const OutDc& out : m_dcs)
        DeleteDC(out.dc);
    m_dcs.clear();
    m_picturePainter.reset();
    if (g_capture == this)
        g_capture = nullptr;
    if (m_hwnd) {
        Registry().erase(m_hwnd);
        DestroyWindowId(m_hwnd);
        m_hwnd = nullptr;
    }
    if (m_wakeTarget)
        if (IGuiLoop* loop = ProcessGuiLoop())
            loop->DestroyWakeTarget(m_wakeTarget);
}

Window* Window::FromHandle(HWND hwnd)
{
    auto it = Registry().find(hwnd);
    return it == Registry().end() ? nullptr : it->second;
}

Window* Window::GetDlgItem(int id) const
{
    for (QObject* child : children())
        if (auto* w = dynamic_cast<Window*>(child); w && w->m_ctrlId == id)
            return w;
    return nullptr;
}

Window* Window::GetParentWindow() const { return dynamic_cast<Window*>(parentWidget()); }

LRESULT Window::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hwnd ? ::SendMessageW(m_hwnd, message, wParam, lParam) : 0;
}

BOOL Window::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hwnd ? ::PostMessageW(m_hwnd, message, wParam, lParam) : FALSE;
}

LRESULT Window::NotifyParent(UINT code)
{
    Window* parent = GetParentWindow();
    if (!parent)
        return 0;
    return parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_ctrlId), static_cast<WORD>(code)),
                               reinterpret_cast<LPARAM>(m_hwnd));
}

UINT_PTR Window::SetTimer(UINT_PTR id, UINT elapse)
{
    IGuiLoop* loop = ProcessGuiLoop();
    if (!loop || !m_wakeTarget || !m_hwnd)
        return 0;
    const HWND self = m_hwnd;
    return loop->SetTimer(m_wakeTarget, id, elapse, [self](UINT_PTR timer) {
        if (Window* w = FromHandle(self))
            w->CallProc(WM_TIMER, timer, 0);
    });
}

BOOL Window::KillTimer(UINT_PTR id)
{
    IGuiLoop* loop = ProcessGuiLoop();
    return loop && m_wakeTarget && loop->KillTimer(m_wakeTarget, id) ? TRUE : FALSE;
}

RECT Window::GetClientRect() const
{
    return RECT{0, 0, std::max(0, width() - m_insets.left() - m_insets.right()),
                std::max(0, height() - m_insets.top() - m_insets.bottom())};
}

RECT Window::GetWindowRect() const
{
    const QPoint tl = mapToGlobal(QPoint(0, 0));
    return RECT{tl.x(), tl.y(), tl.x() + width(), tl.y() + height()};
}

POINT Window::ClientToScreen(POINT client) const
{
    const QPoint g = mapToGlobal(QPoint(client.x + m_insets.left(), client.y + m_insets.top()));
    return POINT{g.x(), g.y()};
}

POINT Window::ScreenToClient(POINT screen) const
{
    const QPoint p = mapFromGlobal(QPoint(screen.x, screen.y)) - QPoint(m_insets.left(), m_insets.top());
    return POINT{p.x(), p.y()};
}

void Window::SetWindowText(const std::u16string& text)
{
    setWindowTitle(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    // A control shows its text: a new one is drawn, as a static or a button redraws on a new text.
    if (!isWindow())
        update();
}

std::u16string Window::GetWindowText() const
{
    const QString t = windowTitle();
    return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<size_t>(t.size()));
}

DWORD Window::GetStyle() const
{
    DWORD s = m_style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
    if (isVisible())
        s |= WS_VISIBLE;
    if (!isEnabled())
        s |= WS_DISABLED;
    if (isWindow() && isMinimized())
        s |= WS_MINIMIZE;
    if (isWindow() && isMaximized())
        s |= WS_MAXIMIZE;
    return s;
}

void Window::ModifyStyle(DWORD remove, DWORD add)
{
    m_style = (m_style & ~remove) | add;
    if ((remove | add) & WS_DISABLED)
        setEnabled(!(add & WS_DISABLED));
}

// Extended style bits other than the stay-on-top flag (such as WS_EX_LAYERED) are kept as given.
constexpr const char* kKeptExStyle = "velmoExStyle";

DWORD Window::GetExStyle() const
{
    const DWORD kept = property(kKeptExStyle).toUInt();
    return kept | ((windowFlags() & Qt::WindowStaysOnTopHint) ? WS_EX_TOPMOST : 0);
}

void Window::ModifyStyleEx(DWORD remove, DWORD add)
{
    const DWORD kept = property(kKeptExStyle).toUInt();
    setProperty(kKeptExStyle, static_cast<uint>(((kept & ~remove) | add) & ~WS_EX_TOPMOST));
    if (!((remove | add) & WS_EX_TOPMOST))
        return;
    const bool visible = isVisible();
    const bool topmost = (add & WS_EX_TOPMOST) != 0;
    if (topmost == ((GetExStyle() & WS_EX_TOPMOST) != 0))
        return;
    // Changing a top-level window's flags hides it; it comes back where it was.
    const QPoint at = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) {
        move(at);
        show();
    }
}

void Window::SetCapture()
{
    if (g_capture == this)
        return;
    ReleaseCapture();
    g_capture = this;
    // The pointer itself is taken only for a press (the drag outside the window): a capture without a
    // held button (a hovered button's, a list's) routes this program's mouse alone. Taking the pointer
    // for it would keep a press on another program's window, made before this program sees the pointer
    // go, from ever reaching that window.
    if (isVisible() && QGuiApplication::mouseButtons() != Qt::NoButton)
        grabMouse();
}

Window* Window::GetCapture() { return g_capture; }

void Window::ReleaseCapture()
{
    if (Window* w = std::exchange(g_capture, nullptr))
        w->releaseMouse();
}

Window* Window::WindowFromPoint(POINT screen)
{
    for (QWidget* w = QApplication::widgetAt(QPoint(screen.x, screen.y)); w; w = w->parentWidget())
        if (auto* win = dynamic_cast<Window*>(w))
            return win;
    return nullptr;
}

POINT Window::GetCursorPos() { return g_cursor; }

void Window::NoteCursor(const QPointF& globalPos) { g_cursor = POINT{globalPos.toPoint().x(), globalPos.toPoint().y()}; }

void Window::SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw)
{
    ScrollState& s = m_scroll[bar == SB_VERT ? 1 : 0];
    s.minPos = minPos;
    s.maxPos = std::max(minPos, maxPos);
    s.pos = std::clamp(s.pos, s.minPos, s.maxPos);
    if (redraw)
        Invalidate();
}

void Window::GetScrollRange(int bar, int* minPos, int* maxPos) const
{
    const ScrollState& s = m_scroll[bar == SB_VERT ? 1 : 0];
    if (minPos)
        *minPos = s.minPos;
    if (maxPos)
        *maxPos = s.maxPos;
}

int Window::SetScrollPos(int bar, int pos, BOOL redraw)
{
    ScrollState& s = m_scroll[bar == SB_VERT ? 1 : 0];
    const int previous = s.pos;
    s.pos = std::clamp(pos, s.minPos, s.maxPos);
    if (redraw)
        Invalidate();
    return previous;
}

int Window::GetScrollPos(int bar) const { return m_scroll[bar == SB_VERT ? 1 : 0].pos; }

void Window::SetScrollPage(int bar, UINT page) { m_scroll[bar == SB_VERT ? 1 : 0].page = page; }

UINT Window::GetScrollPage(int bar) const { return m_scroll[bar == SB_VERT ? 1 : 0].page; }

WNDPROC Window::SetSubclassProc(WNDPROC proc)
{
    const WNDPROC previous = m_subclass;
    m_subclass = proc;
    return previous;
}

LRESULT Window::CallProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_subclass ? m_subclass(m_hwnd, message, wParam, lParam) : WindowProc(message, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC previous, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (previous)
        return previous(hwnd, message, wParam, lParam);
    Window* w = Window::FromHandle(hwnd);
    return w ? w->WindowProc(message, wParam, lParam) : 0;
}

void Window::ScrollWindow(int dx, int dy)
{
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            w->move(w->pos() + QPoint(dx, dy));
    Invalidate();
}

void Window::SetNonClientInsets(const QMargins& insets)
{
    m_insets = insets;
    if (isWindow() && !insets.isNull())
        setWindowFlag(Qt::FramelessWindowHint, true);
    m_kept = QRegion();
    update();
}

void Window::InvalidateRect(const RECT* r)
{
    // Without a rect the frame goes too: the layer paints it with every paint that covers it.
    const QRect area = r ? QRect(r->left, r->top, r->right - r->left, r->bottom - r->top)
                               .translated(m_insets.left(), m_insets.top())
                               .intersected(rect().marginsRemoved(m_insets))
                         : rect();
    m_kept -= area;
    update(area);
}

// ---- The window's picture and its DCs ------------------------------------------------------------

QPainter* Window::PicturePainter()
{
    if (m_picturePainter)
        return m_picturePainter->isActive() ? m_picturePainter.get() : nullptr;
    if (m_picture.size() != size()) {
        // A new size: the old picture stays at the top left until painted over; nothing is kept.
        // Opaque windows keep an opaque picture: the backing store's own format, shown by plain copies.
        QImage next(size(), testAttribute(Qt::WA_TranslucentBackground) ? QImage::Format_ARGB32_Premultiplied
                                                                         : QImage::Format_RGB32);
        if (!next.isNull()) {
            next.fill(Qt::transparent);
            if (!m_picture.isNull()) {
                QPainter copy(&next);
                copy.setCompositionMode(QPainter::CompositionMode_Source);
                copy.drawImage(0, 0, m_picture);
            }
        }
        m_picture = std::move(next);
        m_kept = QRegion();
    }
    if (m_picture.isNull())
        return nullptr;
    m_picturePainter = std::make_unique<QPainter>(&m_picture);
    return m_picturePainter->isActive() ? m_picturePainter.get() : nullptr;
}

void Window::EndPicturePainter()
{
    if (m_dcs.empty() && !m_painting)
        m_picturePainter.reset();
}

HDC Window::PictureDc(QPainter* painter, const QRegion& area, QPoint origin)
{
    HDC dc = win::gdi::CreatePainterDC(painter, width(), height());
    if (painter)
        win::gdi::SetPainterImage(dc, &m_picture);
    win::gdi::SetSystemClip(dc, area);
    SetViewportOrgEx(dc, origin.x(), origin.y(), nullptr);
    return dc;
}

HDC Window::AcquireDc(bool whole)
{
    if (!m_hwnd)
        return nullptr;
    QPainter* painter = PicturePainter();
    QRegion area = whole ? QRegion(rect()) : QRegion(rect().marginsRemoved(m_insets));
    if (m_painting)
        area &= m_paintRegion;
    HDC dc = PictureDc(painter, area, whole ? QPoint() : QPoint(m_insets.left(), m_insets.top()));
    m_dcs.push_back(OutDc{dc, whole});
    return dc;
}

int Window::ReleaseDC(HDC dc)
{
    auto it = std::find_if(m_dcs.begin(), m_dcs.end(), [dc](const OutDc& out) { return out.dc == dc; });
    if (!dc || it == m_dcs.end())
        return 0;
    const bool whole = it->whole;
    m_dcs.erase(it);
    // Drawn outside a paint: the picture shows it with the next update, which does not paint it over.
    if (win::gdi::HasDrawn(dc) && !m_painting) {
        const QRegion area = whole ? QRegion(rect()) : QRegion(rect().marginsRemoved(m_insets));
        m_kept += area;
        update(area);
    }
    DeleteDC(dc);
    EndPicturePainter();
    return 1;
}

void Window::DestroyWindow()
{
    if (!m_hwnd)
        return;
    hide();
    CallProc(WM_DESTROY, 0, 0);
    if (m_wakeTarget)
        if (IGuiLoop* loop = ProcessGuiLoop()) {
            loop->DestroyWakeTarget(m_wakeTarget);
            m_wakeTarget = 0;
        }
    CallProc(WM_NCDESTROY, 0, 0);
    Registry().erase(m_hwnd);
    DestroyWindowId(m_hwnd);
    m_hwnd = nullptr;
    PostNcDestroy();
}

const MessageMap* Window::GetThisMessageMap()
{
    static const MessageMap map = {nullptr, kWindowEntries};
    return &map;
}

LRESULT Window::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e && e->message; ++e) {
            if (e->message != message)
                continue;
            if (message == WM_COMMAND) {
                const UINT id = LOWORD(wParam);
                // A keyboard accelerator's command (code 1, no control) is routed as a menu's.
                const UINT code = HIWORD(wParam) == kAcceleratorCode && !lParam ? 0 : HIWORD(wParam);
                if (code != e->code || ((e->firstId || e->lastId) && (id < e->firstId || id > e->lastId)))
                    continue;
            }
            handled = true;
            return e->thunk(this, wParam, lParam);
        }
    }
    handled = false;
    return 0;
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    const LRESULT r = Dispatch(message, wParam, lParam, handled);
    return handled ? r : DefWindowProc(message, wParam, lParam);
}

namespace {

Qt::Edges EdgesOfHit(LRESULT hit)
{
    Qt::Edges edges;
    if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT)
        edges |= Qt::LeftEdge;
    if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT)
        edges |= Qt::RightEdge;
    if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT)
        edges |= Qt::TopEdge;
    if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT)
        edges |= Qt::BottomEdge;
    return edges;
}

} // namespace

LRESULT Window::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE:
        // A window of unknown kind keeps the keys it is given, Enter and Escape too.
        return DLGC_WANTALLKEYS;
    case WM_NCHITTEST:
        return HitTest(mapFromGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))));
    case WM_NCLBUTTONDOWN:
        // The window system moves or resizes the frameless window.
        if (QWindow* w = window()->windowHandle()) {
            const LRESULT hit = static_cast<LRESULT>(wParam);
            if (hit == HTCAPTION)
                w->startSystemMove();
            else if (const Qt::Edges edges = EdgesOfHit(hit))
                w->startSystemResize(edges);
        }
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        case SC_CLOSE:
            CallProc(WM_CLOSE, 0, 0);
            break;
        case SC_MOVE:
            if (QWindow* w = window()->windowHandle())
                w->startSystemMove();
            break;
        case SC_SIZE: {
            // The low bits: 1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left,
            // 8 bottom-right.
            static constexpr LRESULT kHits[] = {HTNOWHERE, HTLEFT, HTRIGHT, HTTOP, HTTOPLEFT,
                                                HTTOPRIGHT, HTBOTTOM, HTBOTTOMLEFT, HTBOTTOMRIGHT};
            const size_t zone = wParam & 0xF;
            if (QWindow* w = window()->windowHandle(); w && zone < std::size(kHits))
                if (const Qt::Edges edges = EdgesOfHit(kHits[zone]))
                    w->startSystemResize(edges);
            break;
        }
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    default:
        return 0;
    }
}

LRESULT Window::HitTest(QPoint p)
{
    if (!rect().contains(p))
        return HTNOWHERE;
    const QRect client = rect().marginsRemoved(m_insets);
    if (client.contains(p))
        return HTCLIENT;
    const int b = m_sizingBorder;
    if (b > 0) {
        const bool left = p.x() < b, right = p.x() >= width() - b, top = p.y() < b, bottom = p.y() >= height() - b;
        if (top && left)
            return HTTOPLEFT;
        if (top && right)
            return HTTOPRIGHT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (bottom && right)
            return HTBOTTOMRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
    }
    return p.y() < m_insets.top() ? HTCAPTION : HTNOWHERE;
}

// ---- Qt events into messages ---------------------------------------------------------------------

bool Window::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
        CallProc(WM_ACTIVATE, e->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
    return QWidget::event(e);
}

void Window::paintEvent(QPaintEvent* e)
{
    // The messages paint the picture where it is not kept; the widget shows the picture.
    QPainter* painter = PicturePainter();
    const QRegion repaint = e->region().subtracted(m_kept);
    if (painter && !repaint.isEmpty()) {
        m_painting = true;
        m_paintRegion = repaint;
        if (!m_insets.isNull()) {
            HDC dc = PictureDc(painter, repaint, QPoint());
            CallProc(WM_NCPAINT, reinterpret_cast<WPARAM>(dc), 0);
            DeleteDC(dc);
        }
        // The client area: its own origin and clip.
        HDC dc = PictureDc(painter, repaint.intersected(rect().marginsRemoved(m_insets)),
                           QPoint(m_insets.left(), m_insets.top()));
        m_paintDc = dc;
        CallProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        CallProc(WM_PAINT, 0, 0);
        m_paintDc = nullptr;
        DeleteDC(dc);
        m_painting = false;
        m_paintRegion = QRegion();
    }
    EndPicturePainter();
    if (m_picture.isNull())
        return;
    QPainter screen(this);
    screen.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : e->region())
        screen.drawImage(r, m_picture, r);
}

LPARAM Window::ClientPoint(const QPointF& pos) const
{
    const QPoint p = pos.toPoint() - QPoint(m_insets.left(), m_insets.top());
    return MAKELPARAM(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()));
}

WPARAM Window::KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) const { return MouseKeyFlags(buttons, mods); }

bool Window::NonClientAt(const QPointF& globalPos, LRESULT& hit)
{
    if (g_capture == this)
        return false;
    const QPoint global = globalPos.toPoint();
    hit = CallProc(WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(global.x()), static_cast<WORD>(global.y())));
    return hit != HTCLIENT;
}

Window* Window::MouseTarget(const QPointF& globalPos)
{
    // As the system routes the mouse: to the capturing window, else to the window under the pointer
    // (Qt keeps sending a press's moves and release to the pressed widget wherever the pointer goes).
    if (g_capture)
        return g_capture;
    if (rect().contains(mapFromGlobal(globalPos).toPoint()))
        return this;
    const QPoint g = globalPos.toPoint();
    return WindowFromPoint(POINT{g.x(), g.y()});
}

void Window::DeliverMouse(MouseKind kind, Qt::MouseButton button, Qt::MouseButtons buttons,
                          Qt::KeyboardModifiers mods, const QPointF& globalPos)
{
    const QPoint global = globalPos.toPoint();
    const LPARAM screen = MAKELPARAM(static_cast<WORD>(global.x()), static_cast<WORD>(global.y()));
    const QPointF local = mapFromGlobal(globalPos);
    LRESULT hit = HTCLIENT;
    // The non-client area: presses and double clicks of any window with insets or a hit test of its
    // own, moves and releases of windows with insets.
    const bool nonClient = (kind == MouseKind::Press || kind == MouseKind::DoubleClick || !m_insets.isNull()) &&
                           NonClientAt(globalPos, hit);
    switch (kind) {
    case MouseKind::Press:
        if (nonClient) {
            if (button == Qt::LeftButton)
                CallProc(WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), screen);
            return;
        }
        CallProc(button == Qt::LeftButton ? WM_LBUTTONDOWN : button == Qt::RightButton ? WM_RBUTTONDOWN : WM_MBUTTONDOWN,
                   KeyFlags(buttons, mods), ClientPoint(local));
        return;
    case MouseKind::Release:
        if (nonClient) {
            if (button == Qt::LeftButton)
                CallProc(WM_NCLBUTTONUP, static_cast<WPARAM>(hit), screen);
            return;
        }
        CallProc(button == Qt::LeftButton ? WM_LBUTTONUP : button == Qt::RightButton ? WM_RBUTTONUP : WM_MBUTTONUP,
                   KeyFlags(buttons, mods), ClientPoint(local));
        return;
    case MouseKind::DoubleClick:
        if (nonClient) {
            CallProc(WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(hit), screen);
            return;
        }
        CallProc(button == Qt::RightButton ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, KeyFlags(buttons, mods),
                   ClientPoint(local));
        return;
    case MouseKind::Move:
        m_tracking = true;
        if (nonClient) {
            CallProc(WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), screen);
            return;
        }
        CallProc(WM_MOUSEMOVE, KeyFlags(buttons, mods), ClientPoint(local));
        return;
    }
}

void Window::RouteMouse(MouseKind kind, QMouseEvent* e)
{
    NoteCursor(e->globalPosition());
    Window* target = MouseTarget(e->globalPosition());
    if (target)
        target->DeliverMouse(kind, e->button(), e->buttons(), e->modifiers(), e->globalPosition());
}

void Window::mousePressEvent(QMouseEvent* e) { RouteMouse(MouseKind::Press, e); }
void Window::mouseReleaseEvent(QMouseEvent* e) { RouteMouse(MouseKind::Release, e); }
void Window::mouseDoubleClickEvent(QMouseEvent* e) { RouteMouse(MouseKind::DoubleClick, e); }
void Window::mouseMoveEvent(QMouseEvent* e) { RouteMouse(MouseKind::Move, e); }

void Window::leaveEvent(QEvent*)
{
    if (m_tracking) {
        m_tracking = false;
        CallProc(WM_MOUSELEAVE, 0, 0);
    }
}

void Window::wheelEvent(QWheelEvent* e)
{
    const QPoint global = e->globalPosition().toPoint();
    const WPARAM w = KeyFlags(e->buttons(), e->modifiers()) |
                     static_cast<WPARAM>(static_cast<WORD>(static_cast<int16_t>(e->angleDelta().y()))) << 16;
    CallProc(WM_MOUSEWHEEL, w, MAKELPARAM(static_cast<WORD>(global.x()), static_cast<WORD>(global.y())));
}

namespace {
bool IsDialogKey(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
}
} // namespace

bool Window::GiveKeyToDialog(QKeyEvent* e)
{
    if (!IsDialogKey(e) || isWindow() || dynamic_cast<Dialog*>(this))
        return false;
    if (CallProc(WM_GETDLGCODE, VirtualKey(e), 0) & DLGC_WANTALLKEYS)
        return false;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* dialog = dynamic_cast<Dialog*>(p)) {
            dialog->DialogKey(e->key() == Qt::Key_Escape ? IDCANCEL : IDOK);
            return true;
        }
        if (p->isWindow())
            break;
    }
    return false;
}

void Window::keyPressEvent(QKeyEvent* e)
{
    NoteKeyPress(e);
    // A control that leaves Enter and Escape to its dialog never hears them, as a dialog's keyboard
    // handling takes them before the control does.
    if (GiveKeyToDialog(e))
        return;
    if (const WPARAM vk = VirtualKey(e))
        CallProc(WM_KEYDOWN, vk, e->isAutoRepeat() ? 0x40000001 : 1);
    // Control with a letter types the control character (Ctrl+A is 1), as the keyboard translation does.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (mods == Qt::ControlModifier && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        CallProc(WM_CHAR, static_cast<WPARAM>(e->key() - Qt::Key_A + 1), 1);
        return;
    }
    const QString text = e->text();
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == u'\r' || c == u'\b' || c == u'\t')
            CallProc(WM_CHAR, c.unicode(), 1);
}

void Window::keyReleaseEvent(QKeyEvent* e)
{
    NoteKeyRelease(e);
    if (const WPARAM vk = VirtualKey(e))
        CallProc(WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

void Window::resizeEvent(QResizeEvent*)
{
    const RECT c = GetClientRect();
    const WPARAM kind = isMinimized() ? SIZE_MINIMIZED : isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    CallProc(WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
}

void Window::moveEvent(QMoveEvent*)
{
    const QPoint p = isWindow() ? pos() : pos();
    CallProc(WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(p.x() + m_insets.left()), static_cast<WORD>(p.y() + m_insets.top())));
}

void Window::showEvent(QShowEvent* e)
{
    // Shown again: painted whole.
    m_kept = QRegion();
    // A child window's own shown state changes only when it is shown or hidden itself: the toolkit's
    // show and hide of the children of a top-level window the window system minimises or restores
    // tell it nothing (a child that hid a part of itself when hidden would not show it again).
    if (!e->spontaneous() || isWindow())
        CallProc(WM_SHOWWINDOW, TRUE, 0);
}
void Window::hideEvent(QHideEvent* e)
{
    if (m_hwnd && (!e->spontaneous() || isWindow()))
        CallProc(WM_SHOWWINDOW, FALSE, 0);
}
void Window::focusInEvent(QFocusEvent*) { CallProc(WM_SETFOCUS, 0, 0); }
void Window::focusOutEvent(QFocusEvent*) { CallProc(WM_KILLFOCUS, 0, 0); }

void Window::closeEvent(QCloseEvent* e)
{
    // The window decides: DefWindowProc destroys it, a handler may keep it.
    e->ignore();
    CallProc(WM_CLOSE, 0, 0);
}

void Window::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange)
        CallProc(WM_ENABLE, isEnabled() ? TRUE : FALSE, 0);
    QWidget::changeEvent(e);
}

// ---- Dialogs -------------------------------------------------------------------------------------

Dialog::Dialog(QWidget* parent) : Window(parent, Qt::Dialog) {}

int Dialog::DoModal()
{
    m_ended = false;
    m_result = -1;
    if (CallProc(WM_CREATE, 0, 0) == -1)
        return -1;
    CallProc(WM_INITDIALOG, 0, 0);
    if (m_ended)
        return m_result;
    // As the window system cancels every mouse mode when a modal dialog disables its owner: a capture
    // held on (a hovered button's, for one) would keep the pointer from the dialog for as long as it runs.
    ReleaseCapture();
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // A tip of the window under the pointer would stay over the dialog: its tool hears no leave now.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowType() == Qt::ToolTip && top->isVisible())
            top->hide();
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    m_loop = &loop;
    if (!m_ended)
        loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    hide();
    return m_result;
}

BOOL Dialog::CreateModeless()
{
    if (CallProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    CallProc(WM_INITDIALOG, 0, 0);
    return TRUE;
}

void Dialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (m_loop)
        m_loop->exit(0);
}

LRESULT Dialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDOK) {
            OnOK();
            return 0;
        }
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return 0;
        }
        return 0;
    case WM_CLOSE:
        if (m_loop) {
            OnCancel();
            return 0;
        }
        return Window::DefWindowProc(message, wParam, lParam);
    default:
        return Window::DefWindowProc(message, wParam, lParam);
    }
}

void Dialog::DialogKey(int command)
{
    Dialog* target = this;
    if (!isWindow())
        if (auto* top = dynamic_cast<Dialog*>(window()))
            target = top;
    target->CallProc(WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void Dialog::keyPressEvent(QKeyEvent* e)
{
    Window::keyPressEvent(e);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        DialogKey(IDOK);
    else if (e->key() == Qt::Key_Escape)
        DialogKey(IDCANCEL);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps)
{
    Window* w = Window::FromHandle(hwnd);
    HDC dc = w ? w->PaintDC() : nullptr;
    if (ps) {
        ps->hdc = dc;
        ps->fErase = FALSE;
        ps->rcPaint = w ? w->GetClientRect() : RECT{};
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

namespace {
// DCs of the screen handed out on this thread.
std::vector<HDC>& ScreenDcs()
{
    static thread_local std::vector<HDC> dcs;
    return dcs;
}

HDC ScreenDc()
{
    HDC dc = win::gdi::CreatePainterDC(nullptr, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    ScreenDcs().push_back(dc);
    return dc;
}
} // namespace

HDC GetDC(HWND hwnd)
{
    if (!hwnd)
        return ScreenDc();
    Window* w = Window::FromHandle(hwnd);
    return w ? w->GetDC() : nullptr;
}

HDC GetWindowDC(HWND hwnd)
{
    if (!hwnd)
        return ScreenDc();
    Window* w = Window::FromHandle(hwnd);
    return w ? w->GetWindowDC() : nullptr;
}

int ReleaseDC(HWND hwnd, HDC dc)
{
    auto& screen = ScreenDcs();
    if (auto it = std::find(screen.begin(), screen.end(), dc); dc && it != screen.end()) {
        screen.erase(it);
        DeleteDC(dc);
        return 1;
    }
    Window* w = hwnd ? Window::FromHandle(hwnd) : nullptr;
    return w ? w->ReleaseDC(dc) : 0;
}

ScopedWindowDc::ScopedWindowDc(Window* window, bool whole)
    : m_hwnd(window ? window->GetSafeHwnd() : nullptr),
      m_hDC(whole ? GetWindowDC(m_hwnd) : GetDC(m_hwnd))
{
}

ScopedWindowDc::~ScopedWindowDc()
{
    if (m_hDC)
        ReleaseDC(m_hwnd, m_hDC);
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w)
        return FALSE;
    w->InvalidateRect(rect);
    return TRUE;
}

} // namespace win::ui
