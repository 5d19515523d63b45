#include "testing/XRootPicture.h"

#include "testing/XvfbServer.h"

#include <X11/Xlib.h>

namespace testsupport {

namespace {
// A connection whose server went away is only marked; Xlib's default would end the process.
void OnLost(Display*, void* flag) { *static_cast<bool*>(flag) = true; }
} // namespace

bool XRootPicture::Paint(const std::string& display, const std::vector<XBox>& boxes)
{
    Display* d = m_display ? static_cast<Display*>(m_display) : XOpenDisplay(display.c_str());
    if (!d)
        return false;
    if (!m_display)
        XSetIOErrorExitHandler(d, OnLost, &m_dead);
    m_display = d;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, root, &attributes);
    const Pixmap pixmap = XCreatePixmap(d, root, attributes.width, attributes.height, attributes.depth);
    const GC gc = XCreateGC(d, pixmap, 0, nullptr);
    for (const XBox& b : boxes) {
        XSetForeground(d, gc, b.rgb);
        XFillRectangle(d, pixmap, gc, b.x, b.y, static_cast<unsigned>(b.width), static_cast<unsigned>(b.height));
    }
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XSync(d, False);
    return true;
}

void XRootPicture::MovePointer(int x, int y)
{
    if (!m_display || m_dead)
        return;
    Display* d = static_cast<Display*>(m_display);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
}

XRootPicture::~XRootPicture()
{
    // After the server was killed the connection is dead; Xlib's close would only fail on it.
    if (!m_display)
        return;
    Display* d = static_cast<Display*>(m_display);
    XCloseDisplay(d); // on a dead connection only frees (requests of a failed connection return at once)
}

bool StartTwoMonitorSession(XvfbServer& xvfb, XRootPicture& picture, std::string* error)
{
    if (!xvfb.Start("3840x1080x24", error) || !xvfb.SetMonitors({"L 1920x1080+0+0", "R 1920x1080+1920+0"}, error))
        return false;
    if (!picture.Paint(xvfb.Display(), {{0, 0, 1920, 1080, kLeftColour},
                                        {1920, 0, 1920, 1080, kRightColour},
                                        {1920 + 400, 300, 400, 300, kBoxColour}})) {
        if (error)
            *error = "no picture on the root window";
        return false;
    }
    return true;
}

} // namespace testsupport
