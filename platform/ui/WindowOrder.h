// Puts a top-level window above every other window without activating it (SetWindowPos with
// HWND_TOPMOST, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE): the frames that must stay over whatever
// the user brings up. On X11 the window is restacked by the server itself, since Qt leaves a window
// that the window manager does not manage where it is. While a menu of the program is open it does
// nothing: menus stand above every window. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

namespace win::ui {

void RaiseAboveAll(Window& window);

} // namespace win::ui
