// Screen capture of a Wayland session: the desktop portal (org.freedesktop.portal.ScreenCast) asks
// the user for a monitor and hands over a PipeWire stream of it, which the grabber reads into the
// same 24-bit bottom-up pictures the X11 grabber makes. One portal session serves every grabber of
// the process, so opening a second grabber while one is held asks the user nothing more.
#pragma once

#include "platform/video/ScreenCapture.h"

#include <memory>

namespace video {

// True where the desktop is a Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland"):
// there an X server, if any, is XWayland, whose root shows none of the native windows.
bool IsWaylandSession();

// A grabber on the portal's stream; null when no portal answers, the user refused, or no picture came
// within the wait. The first grabber of a session waits for the user's choice (up to `waitMs`); the
// session closes when the last grabber holding it is released. The one monitor is the chosen stream
// at (0, 0) with its current size; the session closed by the portal or a stream error makes every call
// fail, as a server gone away does for the X11 grabber.
std::unique_ptr<IScreenGrabber> OpenPortalScreenGrabber(int waitMs = 120000);

// The monitor name the portal's stream is listed under.
inline constexpr char16_t kPortalMonitorName[] = u"PORTAL";

} // namespace video
