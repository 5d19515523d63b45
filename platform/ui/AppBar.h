// Application desktop toolbars: a window that docks at an edge of the screen and has the desktop keep a
// strip free for it, so that maximized windows of other programs stop at the strip. A bar registers
// (ABM_NEW, with the message its notices come as), asks where its strip may go (ABM_QUERYPOS), takes
// it (ABM_SETPOS) and leaves (ABM_REMOVE). Notices reach the bar as its callback message with the
// notice code in wParam: ABN_POSCHANGED when the room left by the other panels changes, and the bar
// gets WM_DISPLAYCHANGE when the screen's size changes.
//
// On X11 the bar is a dock window (_NET_WM_WINDOW_TYPE_DOCK) whose strip is its _NET_WM_STRUT_PARTIAL,
// which window managers keep free; the room left is the screen without the struts of the other
// windows. Wayland has no way for an ordinary window to reserve an edge: there ABM_NEW answers FALSE.
// GUI thread only.
#pragma once

#include "platform/win/Rect.h"
#include "platform/win/WinTypes.h"

namespace win::ui {

class Window;

inline constexpr DWORD ABM_NEW = 0x0, ABM_REMOVE = 0x1, ABM_QUERYPOS = 0x2, ABM_SETPOS = 0x3, ABM_GETSTATE = 0x4,
                       ABM_ACTIVATE = 0x6, ABM_WINDOWPOSCHANGED = 0x9;
inline constexpr UINT ABN_STATECHANGE = 0x0, ABN_POSCHANGED = 0x1, ABN_FULLSCREENAPP = 0x2;
inline constexpr UINT ABE_LEFT = 0, ABE_TOP = 1, ABE_RIGHT = 2, ABE_BOTTOM = 3;
// ABM_GETSTATE: the bars stay above the other windows.
inline constexpr UINT_PTR ABS_ALWAYSONTOP = 0x2;

struct APPBARDATA {
    DWORD cbSize = 36;
    Window* hWnd = nullptr;
    UINT uCallbackMessage = 0;
    UINT uEdge = ABE_RIGHT;
    RECT rc{};
    LPARAM lParam = 0;
};

// The desktop side of the bars.
class IAppBarDesk {
public:
    virtual ~IAppBarDesk() = default;
    // One request; the answer as the request defines it (TRUE or FALSE for most).
    virtual UINT_PTR Message(DWORD message, APPBARDATA& data) = 0;
    // The primary screen's width and height.
    virtual SIZE ScreenSize() = 0;
};

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data);
SIZE AppBarScreenSize();
// Puts another desktop side in place (a test's scripted one); null: the window system's own.
void SetAppBarDesk(IAppBarDesk* desk);

} // namespace win::ui
