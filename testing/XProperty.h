// Test support: a window's or the root window's CARDINAL property as xprop reads it from the X server
// DISPLAY names ("_NET_WM_STRUT_PARTIAL(CARDINAL) = 0, 200, ..." gives {0, 200, ...}).
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// `window` is an X window id in decimal or hex, or "root"; empty when the window has no such property.
std::vector<long> XpropCardinals(const std::string& window, const char* property);

} // namespace testsupport
