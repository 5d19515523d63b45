#include "testing/XClientWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <poll.h>

namespace testsupport {

namespace {
// A connection whose server went away is only marked; Xlib's default would end the process.
void OnLost(Display*, void* flag) { *static_cast<bool*>(flag) = true; }
// A request on a window that has just gone fails; Xlib's default handler would end the process,
// while the call that made it reports the failure by itself.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The _NET_WM_PID of a window; 0 without one.
unsigned long PidOf(Display* d, Window w)
{
    const Atom property = XInternAtom(d, "_NET_WM_PID", True);
    if (property == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 32 && items == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return pid;
}
} // namespace

bool XClientWindow::Open(const std::string& display)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XSetIOErrorExitHandler(d, OnLost, &m_dead);
    XSetErrorHandler(IgnoreError);
    m_display = d;
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(d, &event, &error, &major, &minor) == True;
}

bool XClientWindow::Find(pid_t pid, const XClientWindow* besides, int minWidth, const std::string& titlePrefix)
{
    if (!m_display || m_dead)
        return false;
    Display* d = static_cast<Display*>(m_display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    m_window = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return false;
    for (unsigned int i = 0; i < count && !m_window; ++i)
        m_window = FindIn(children[i], pid, besides, minWidth, titlePrefix, 2);
    if (children)
        XFree(children);
    return m_window != 0;
}

unsigned long XClientWindow::FindIn(unsigned long window, pid_t pid, const XClientWindow* besides, int minWidth,
                                    const std::string& titlePrefix, int depth)
{
    Display* d = static_cast<Display*>(m_display);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable)
        return 0;
    if (PidOf(d, window) == static_cast<unsigned long>(pid))
        return (!besides || window != besides->m_window) && a.width >= minWidth &&
                       TitleOf(window).rfind(titlePrefix, 0) == 0
                   ? window
                   : 0;
    // A window manager puts each top-level window into a frame of its own: the program's window is
    // a child of the frame (or of a child of it).
    if (depth == 0)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = FindIn(children[i], pid, besides, minWidth, titlePrefix, depth - 1);
    if (children)
        XFree(children);
    return found;
}

bool XClientWindow::WaitFor(pid_t pid, int limitMs, const XClientWindow* besides, int minWidth,
                            const std::string& titlePrefix)
{
    if (!m_display)
        return false;
    Display* d = static_cast<Display*>(m_display);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask | PropertyChangeMask);
    XSync(d, False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!Find(pid, besides, minWidth, titlePrefix)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_dead)
            return false;
        // A title set on a window already mapped sends the root window no event: looked at again.
        WaitEvents(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    return true;
}

void XClientWindow::WaitEvents(int ms)
{
    if (!m_display || m_dead)
        return;
    Display* d = static_cast<Display*>(m_display);
    if (!XPending(d)) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, ms);
    }
    while (!m_dead && XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
}

std::vector<unsigned> XClientWindow::Grab(int x, int y, int width, int height)
{
    return GrabFrom(false, x, y, width, height);
}

std::vector<unsigned> XClientWindow::GrabScreen(int x, int y, int width, int height)
{
    return GrabFrom(true, x, y, width, height);
}

std::vector<unsigned> XClientWindow::GrabFrom(bool screen, int x, int y, int width, int height)
{
    std::vector<unsigned> pixels;
    int left = 0, top = 0, windowWidth = 0, windowHeight = 0;
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || !Geometry(left, top, windowWidth, windowHeight))
        return pixels;
    Display* d = static_cast<Display*>(m_display);
    // The server copies only what is within the window and on the screen (else BadMatch).
    if (x + width > windowWidth || y + height > windowHeight || left + x < 0 || top + y < 0 ||
        left + x + width > DisplayWidth(d, DefaultScreen(d)) || top + y + height > DisplayHeight(d, DefaultScreen(d)))
        return pixels;
    XImage* image = screen ? XGetImage(d, DefaultRootWindow(d), left + x, top + y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), AllPlanes, ZPixmap)
                           : XGetImage(d, m_window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            pixels.push_back(static_cast<unsigned>(XGetPixel(image, i, j) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
}

int XClientWindow::CountNear(int x, int y, int width, int height, unsigned rgb, int tolerance)
{
    int n = 0;
    for (const unsigned p : Grab(x, y, width, height)) {
        const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                  b = static_cast<int>(p & 0xFF);
        n += std::abs(r - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
             std::abs(g - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
             std::abs(b - static_cast<int>(rgb & 0xFF)) <= tolerance;
    }
    return n;
}

bool XClientWindow::Geometry(int& x, int& y, int& width, int& height)
{
    if (!m_window || m_dead)
        return false;
    Display* d = static_cast<Display*>(m_display);
    XWindowAttributes a{};
    Window child = 0;
    if (!XGetWindowAttributes(d, m_window, &a) ||
        !XTranslateCoordinates(d, m_window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return false;
    width = a.width;
    height = a.height;
    return true;
}

void XClientWindow::Click(int x, int y)
{
    if (!Hover(x, y))
        return;
    Display* d = static_cast<Display*>(m_display);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

bool XClientWindow::Hover(int x, int y)
{
    int left = 0, top = 0, width = 0, height = 0;
    if (!Geometry(left, top, width, height))
        return false;
    Display* d = static_cast<Display*>(m_display);
    XTestFakeMotionEvent(d, DefaultScreen(d), left + x, top + y, CurrentTime);
    XSync(d, False);
    return true;
}

void XClientWindow::Type(const std::string& text)
{
    if (!m_display || m_dead)
        return;
    Display* d = static_cast<Display*>(m_display);
    for (const char c : text) {
        const char name[2] = {c, 0};
        const KeySym symbol = c == '\n' ? XK_Return : c == ' ' ? XK_space : XStringToKeysym(name);
        const KeyCode key = symbol == NoSymbol ? 0 : XKeysymToKeycode(d, symbol);
        if (!key)
            continue;
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XTestFakeKeyEvent(d, key, False, CurrentTime);
    }
    XSync(d, False);
}

void XClientWindow::Key(const std::string& name, bool ctrl)
{
    if (!m_display || m_dead)
        return;
    Display* d = static_cast<Display*>(m_display);
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode key = symbol == NoSymbol ? 0 : XKeysymToKeycode(d, symbol);
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    if (!key || (ctrl && !control))
        return;
    if (ctrl)
        XTestFakeKeyEvent(d, control, True, CurrentTime);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    if (ctrl)
        XTestFakeKeyEvent(d, control, False, CurrentTime);
    XSync(d, False);
}

std::string XClientWindow::Title()
{
    if (!m_window || m_dead)
        return {};
    return TitleOf(m_window);
}

std::string XClientWindow::TitleOf(unsigned long window)
{
    Display* d = static_cast<Display*>(m_display);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, window, property, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), items);
    if (data)
        XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, window, &name) && name)
            title = name;
        if (name)
            XFree(name);
    }
    return title;
}

bool XClientWindow::HasFocus()
{
    if (!m_window || m_dead)
        return false;
    Display* d = static_cast<Display*>(m_display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // The focus may be on the window itself or on a child of it (a toolkit's focus proxy).
    while (focus != None && focus != PointerRoot) {
        if (focus == m_window)
            return true;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

bool XClientWindow::WaitForWindowManager(int limitMs)
{
    if (!m_display || m_dead)
        return false;
    Display* d = static_cast<Display*>(m_display);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask | PropertyChangeMask);
    XSync(d, False);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                              &items, &after, &data) == Success &&
                           data && items == 1;
        if (data)
            XFree(data);
        if (found)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_dead)
            return false;
        WaitEvents(static_cast<int>(left.count()));
    }
}

bool XClientWindow::WaitHidden(int limitMs)
{
    if (!m_display || !m_window)
        return false;
    Display* d = static_cast<Display*>(m_display);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask | PropertyChangeMask);
    XSync(d, False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        XWindowAttributes a{};
        if (m_dead || !XGetWindowAttributes(d, m_window, &a) || a.map_state != IsViewable)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        WaitEvents(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

void XClientWindow::Move(int x, int y)
{
    if (!m_window || m_dead)
        return;
    Display* d = static_cast<Display*>(m_display);
    XMoveWindow(d, m_window, x, y);
    XRaiseWindow(d, m_window);
    XSync(d, False);
}

void XClientWindow::RequestClose()
{
    if (!m_window || m_dead)
        return;
    Display* d = static_cast<Display*>(m_display);
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = m_window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, m_window, False, NoEventMask, &e);
    XSync(d, False);
}

XClientWindow::~XClientWindow()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

} // namespace testsupport
