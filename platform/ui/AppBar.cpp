#include "platform/ui/AppBar.h"

#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <map>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xproto.h>

namespace win::ui {
namespace {

Display* XDisplay()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The 32-bit values of a window property of `type` (empty when it has none of that type).
template <class T>
std::vector<T> Property(Display* display, ::Window window, Atom property, Atom type)
{
    std::vector<T> values;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Format-32 data comes as an array of longs.
        if (actual == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                values.push_back(static_cast<T>(items[i]));
        }
        XFree(data);
    }
    return values;
}

// The bars of the X11 desktop: dock windows with a strut at their edge.
class X11Desk final : public QObject, public IAppBarDesk, public QAbstractNativeEventFilter {
public:
    ~X11Desk() override
    {
        if (m_filtering && qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }

    // A panel that leaves the desktop (its window no longer among the managed ones) frees its strip
    // even when the work area stays the same: a bar docked inside it, whose own strut spans that
    // strip too, moves out only when told.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || m_bars.empty())
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        Display* display = XDisplay();
        if (display && change->window == DefaultRootWindow(display) &&
            change->atom == Atom_(display, "_NET_CLIENT_LIST"))
            TellMovedRooms();
        return false;
    }

    UINT_PTR Message(DWORD message, APPBARDATA& data) override
    {
        Display* display = XDisplay();
        Window* window = data.hWnd;
        if (!display || !window)
            return FALSE;
        const auto it = m_bars.find(window);
        switch (message) {
        case ABM_NEW:
            if (it != m_bars.end())
                return FALSE;
            m_bars[window] = Bar{QPointer<Window>(window), data.uCallbackMessage, {}};
            MakeDock(display, *window);
            WatchScreen();
            return TRUE;
        case ABM_REMOVE:
            if (it == m_bars.end())
                return FALSE;
            m_bars.erase(it);
            if (window->testAttribute(Qt::WA_WState_Created)) {
                const ::Window id = static_cast<::Window>(window->winId());
                XDeleteProperty(display, id, Atom_(display, "_NET_WM_STRUT_PARTIAL"));
                XDeleteProperty(display, id, Atom_(display, "_NET_WM_STRUT"));
                XFlush(display);
            }
            // The strip it gave back may be one the other bars docked beside.
            TellMovedRooms();
            return TRUE;
        case ABM_QUERYPOS: {
            if (it == m_bars.end())
                return FALSE;
            const RECT room = Room(display, *window);
            switch (data.uEdge) {
            case ABE_LEFT: data.rc.left = std::max(data.rc.left, room.left); break;
            case ABE_TOP: data.rc.top = std::max(data.rc.top, room.top); break;
            case ABE_BOTTOM: data.rc.bottom = std::min(data.rc.bottom, room.bottom); break;
            default: data.rc.right = std::min(data.rc.right, room.right); break;
            }
            return TRUE;
        }
        case ABM_SETPOS:
            if (it == m_bars.end())
                return FALSE;
            it->second.room = Room(display, *window);
            SetStrut(display, *window, data.uEdge, data.rc);
            return TRUE;
        case ABM_GETSTATE:
            return ABS_ALWAYSONTOP;
        case ABM_ACTIVATE:
        case ABM_WINDOWPOSCHANGED:
            return it != m_bars.end();
        default:
            return FALSE;
        }
    }

    SIZE ScreenSize() override
    {
        if (Display* display = XDisplay())
            return SIZE{DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
        const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
        return screen ? SIZE{screen->geometry().width(), screen->geometry().height()} : SIZE{1024, 768};
    }

private:
    struct Bar {
        QPointer<Window> window;
        UINT callback = 0;
        RECT room{}; // the room it was docked in
    };

    static Atom Atom_(Display* display, const char* name) { return XInternAtom(display, name, False); }

    static void MakeDock(Display* display, Window& window)
    {
        // Before the window is mapped, so that the window manager places it as a dock; the toolkit's
        // own property keeps the type when it sets the window's types again.
        window.winId();
        if (QWindow* handle = window.windowHandle())
            handle->setProperty("_q_xcb_wm_window_type", 0x000004);
        const Atom dock = Atom_(display, "_NET_WM_WINDOW_TYPE_DOCK");
        XChangeProperty(display, static_cast<::Window>(window.winId()), Atom_(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
        XFlush(display);
    }

    static std::vector<long> Strut(Display* display, ::Window window)
    {
        std::vector<long> strut = Property<long>(display, window, Atom_(display, "_NET_WM_STRUT_PARTIAL"), XA_CARDINAL);
        if (strut.size() < 4)
            strut = Property<long>(display, window, Atom_(display, "_NET_WM_STRUT"), XA_CARDINAL);
        return strut;
    }

    // The screen without the struts of every other managed window (the bar's own left out, so that
    // a bar docking again finds its place free). At an edge where the bar holds a strip already, a
    // strut that reaches further in belongs to a panel that docked beside the bar, inside it: that
    // one does not push the bar, else two bars at one edge would move past each other without end.
    RECT Room(Display* display, Window& own)
    {
        const SIZE screen = ScreenSize();
        RECT room{0, 0, screen.cx, screen.cy};
        const ::Window root = DefaultRootWindow(display);
        const ::Window self = own.testAttribute(Qt::WA_WState_Created) ? static_cast<::Window>(own.winId()) : 0;
        std::vector<long> mine = self ? Strut(display, self) : std::vector<long>{};
        mine.resize(4, 0);
        const auto counts = [&](const std::vector<long>& strut, size_t edge) {
            return strut[edge] > 0 && (mine[edge] == 0 || strut[edge] <= mine[edge]);
        };
        // The window manager lists a dock only once it has handled its mapping: this program's other
        // bars count from their registration, so two bars docked one after the other never overlap.
        std::vector<::Window> clients = Property<::Window>(display, root, Atom_(display, "_NET_CLIENT_LIST"), XA_WINDOW);
        for (const auto& [window, bar] : m_bars)
            if (bar.window && bar.window->testAttribute(Qt::WA_WState_Created))
                clients.push_back(static_cast<::Window>(bar.window->winId()));
        std::sort(clients.begin(), clients.end());
        clients.erase(std::unique(clients.begin(), clients.end()), clients.end());
        for (::Window client : clients) {
            if (client == self)
                continue;
            const std::vector<long> strut = Strut(display, client);
            if (strut.size() < 4)
                continue;
            if (counts(strut, 0))
                room.left = std::max<LONG>(room.left, static_cast<LONG>(strut[0]));
            if (counts(strut, 1))
                room.right = std::min<LONG>(room.right, static_cast<LONG>(screen.cx - strut[1]));
            if (counts(strut, 2))
                room.top = std::max<LONG>(room.top, static_cast<LONG>(strut[2]));
            if (counts(strut, 3))
                room.bottom = std::min<LONG>(room.bottom, static_cast<LONG>(screen.cy - strut[3]));
        }
        return room;
    }

    void SetStrut(Display* display, Window& window, UINT edge, const RECT& rc)
    {
        const SIZE screen = ScreenSize();
        long strut[12] = {};
        switch (edge) {
        case ABE_LEFT: strut[0] = rc.right, strut[4] = rc.top, strut[5] = rc.bottom - 1; break;
        case ABE_TOP: strut[2] = rc.bottom, strut[8] = rc.left, strut[9] = rc.right - 1; break;
        case ABE_BOTTOM: strut[3] = screen.cy - rc.top, strut[10] = rc.left, strut[11] = rc.right - 1; break;
        default: strut[1] = screen.cx - rc.left, strut[6] = rc.top, strut[7] = rc.bottom - 1; break;
        }
        const ::Window id = static_cast<::Window>(window.winId());
        XChangeProperty(display, id, Atom_(display, "_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(display, id, Atom_(display, "_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        XFlush(display);
    }

    void WatchScreen()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen || screen == m_watched)
            return;
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = screen;
        // The screen's size: every bar hears WM_DISPLAYCHANGE. The room the panels leave (the toolkit
        // follows _NET_WORKAREA): the bars whose room changed hear ABN_POSCHANGED; a bar's own strut
        // changes the work area but not its room, so docking does not start again by itself.
        connect(screen, &QScreen::geometryChanged, this, [this] {
            for (const auto& [window, bar] : Bars())
                if (bar.window)
                    bar.window->PostMessage(WM_DISPLAYCHANGE, 32, 0);
        });
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { TellMovedRooms(); });
        if (!m_filtering && qGuiApp) {
            qGuiApp->installNativeEventFilter(this);
            m_filtering = true;
        }
    }

    // The bars whose room changed since they docked hear ABN_POSCHANGED.
    void TellMovedRooms()
    {
        Display* display = XDisplay();
        if (!display)
            return;
        for (const auto& [window, bar] : Bars())
            if (bar.window && bar.callback) {
                const RECT room = Room(display, *bar.window);
                const RECT& was = bar.room;
                if (room.left != was.left || room.top != was.top || room.right != was.right ||
                    room.bottom != was.bottom)
                    bar.window->PostMessage(bar.callback, ABN_POSCHANGED, 0);
            }
    }

    // A copy: a bar may leave while it hears a notice.
    std::map<Window*, Bar> Bars() const { return m_bars; }

    std::map<Window*, Bar> m_bars;
    QPointer<QScreen> m_watched;
    bool m_filtering = false;
};

IAppBarDesk*& Installed()
{
    static IAppBarDesk* desk = nullptr;
    return desk;
}

IAppBarDesk& Desk()
{
    if (IAppBarDesk* installed = Installed())
        return *installed;
    static X11Desk desk;
    return desk;
}

} // namespace

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data)
{
    if (!data || data->cbSize != 36)
        return FALSE;
    return Desk().Message(message, *data);
}

SIZE AppBarScreenSize() { return Desk().ScreenSize(); }

void SetAppBarDesk(IAppBarDesk* desk) { Installed() = desk; }

} // namespace win::ui
