// The keyboard layouts of the user's session, as the X server's keyboard extension names them.
#pragma once

#include <string>
#include <vector>

namespace win::ui {

// The layout names ("us", "es", ...) of the X display in DISPLAY, in their order, from the root
// window's "_XKB_RULES_NAMES" (what setxkbmap and the desktops set). Empty without X, without DISPLAY
// or without the property. Any thread.
std::vector<std::string> GetKeyboardLayoutNames();

} // namespace win::ui
