// Screen capture of an X11 session: the monitors of the display (RandR 1.5), the root window's size,
// and a grabber that copies a rectangle of the screen through shared memory into a 24-bit bottom-up
// picture with the mouse pointer drawn in. A Wayland session's screen comes through the desktop
// portal instead (PortalScreenCast.h), behind the same grabber interface.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace video {

// Edge coordinates on the virtual screen: right and bottom are one past the last pixel.
struct ScreenRect {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;

    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// One monitor of the session: the RandR monitor name stands in for the display's device name, and the
// work area is the monitor rectangle (X11 has no system-wide task-bar area).
struct ScreenMonitor {
    std::u16string deviceName;
    ScreenRect rect;
    ScreenRect work;
    bool primary = false;
};

class IScreenGrabber {
public:
    virtual ~IScreenGrabber() = default;

    // The monitors in the server's order; false when the server cannot be asked (gone, no RandR).
    virtual bool GetMonitors(std::vector<ScreenMonitor>& out) = 0;
    // The whole desktop (the root window); false when the server is gone.
    virtual bool GetDesktopRect(ScreenRect& out) = 0;
    // Makes the capture surface for pictures of width x height (each at least 16); false when the
    // shared memory or the server refused.
    virtual bool CreateSurface(LONG width, LONG height) = 0;
    virtual void ReleaseSurface() = 0;
    // Copies the surface's size of screen from (x, y) into `dst` (bottom-up rows of 24-bit BGR, each
    // padded to 4 bytes) and draws the pointer over it. False without a surface, when the rectangle
    // leaves the screen or when the server is gone; after the server went away every call fails.
    virtual bool Grab(LONG x, LONG y, BYTE* dst) = 0;
    // The bare shared-memory grab of the surface's size at (x, y), no conversion (for measurements).
    virtual bool GrabRaw(LONG x, LONG y) = 0;
};

// A grabber on its own connection to `display` (null: the session's screen: $DISPLAY, or the desktop
// portal's stream in a Wayland session); null when no X server or portal answers.
// One grabber belongs to one thread at a time.
std::unique_ptr<IScreenGrabber> OpenScreenGrabber(const char* display = nullptr);

// Draws a 32-bit premultiplied ARGB pointer picture (rows top-down) with its top-left corner at
// (x, y) of a bottom-up 24-bit picture, clipped to it.
void BlendPointer(const uint32_t* argb, int pw, int ph, LONG x, LONG y, BYTE* dst, LONG width, LONG height);

} // namespace video
