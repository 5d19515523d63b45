// Dark window scroll bars drawn by the program in the non-client area of a window (a list or tree
// pane). The window is subclassed, its own bars are hidden during the frame calculation, and every
// scroll-bar query and change anybody makes on it goes through the layer's function table to the
// program's copy of the scroll state. A window is skinned while it carries the property
// "CoolSBSubclassPtr", whose value is its SkinScrollState. GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/ScrollBars.h"

// One bar.
struct SkinScrollBar {
    enum : UINT { kDisableLtUp = 1, kDisableRtDn = 2, kAlwaysThumb = 4, kWanted = 8 };
    UINT flags = 0;
    int shown = 0;              // the last frame calculation found room for the bar
    win::ui::SCROLLINFO info;
    int arrowLength = -1;       // along the bar; negative n: -n x 10 pixels
    int thickness = -1;         // across; same encoding
    int kind = 0;               // 0 horizontal, 1 vertical
    int style = 0;              // 0 standard arrows, 2 skinned and hot-tracked, others skinned
    int minThumbSize = 16;
};

// The state of one skinned window; a member of the window object that installs it.
struct SkinScrollState {
    SkinScrollState();
    ~SkinScrollState();
    SkinScrollState(const SkinScrollState&) = delete;
    SkinScrollState& operator=(const SkinScrollState&) = delete;

    win::ui::WNDPROC previousProc = nullptr;
    SkinScrollBar horz, vert;
    int thumbDragging = 0;
    int leftScrollBar = 0;
    int leftEdge = 0, rightEdge = 0, topEdge = 0, bottomEdge = 0;
    int keepStyle = 0;
    int clickedBar = -1;
    int clickedPortion = -1;
    // The drag: the bar (along x) at its start, thumb size and position, the mouse's offset within the
    // thumb, the last position sent and the starting thumb position.
    RECT dragBar{};
    int dragThumbSize = 0, dragThumbPos = 0, dragMouseOffset = 0, dragLastPos = 0, dragStartThumbPos = 0;
    UINT_PTR hoverTimerId = 0;
    int hoverBar = -1, hoverPortion = -1, lastHoverPortion = -1;
    UINT scrollMessage = 0;
    int pressedPortion = -1;
    UINT_PTR repeatTimerId = 0;
    HWND window = nullptr;
    RECT hoverRect{};
    BitmapCore upArrow, downArrow, leftArrow, rightArrow, grip;
};

inline constexpr char16_t kSkinScrollProperty[] = u"CoolSBSubclassPtr";
// Bar portions: the scroll codes they send.
inline constexpr int kPortionNone = -1, kPortionLineUp = 0, kPortionLineDown = 1, kPortionPageUp = 2,
                     kPortionPageDown = 3, kPortionThumb = 5;
inline constexpr UINT_PTR kRepeatFirstTimer = 0xFFFD, kRepeatTimer = 0xFFFE, kHoverTimer = 0xFFFFFFF2;

// Puts the skinned replacements into the scroll-bar function table: 1 when done (also already before).
int SkinScrollbars_InstallHooks();
// Restores the table.
int SkinScrollbars_RemoveHooks();
bool SkinScrollbars_HooksInstalled();

// Skins `window` with `state`: 0 when it already is or there is no state, else 1.
int SkinScrollbars_Install(SkinScrollState* state, win::ui::Window* window);
// E_FAIL for a window that is not skinned, else 0.
HRESULT SkinScrollbars_Uninstall(win::ui::Window* window);
void SkinScrollbars_SetMinThumbSize(win::ui::Window* window, int size);
SkinScrollState* SkinScrollbars_StateOf(HWND hwnd);

// The skinned operations (other bars and windows reach the layer's own functions).
BOOL SkinScrollbars_GetScrollInfo(HWND hwnd, int bar, win::ui::SCROLLINFO* info);
int SkinScrollbars_GetScrollPos(HWND hwnd, int bar);
BOOL SkinScrollbars_GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
int SkinScrollbars_SetScrollInfo(HWND hwnd, int bar, const win::ui::SCROLLINFO* info, BOOL redraw);
int SkinScrollbars_SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
BOOL SkinScrollbars_SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL SkinScrollbars_EnableScrollBar(HWND hwnd, UINT which, UINT arrows);
BOOL SkinScrollbars_ShowScrollBar(HWND hwnd, int bar, BOOL show);

// Geometry along x (a vertical bar's rectangle and points come with x and y swapped). The thumb's
// size and position within `bar`; the portion of a point.
void SkinScrollbars_CalcThumb(const SkinScrollBar& sb, const RECT& bar, int* size, int* pos);
int SkinScrollbars_HitPortion(const SkinScrollBar& sb, const RECT& bar, int x, int y);
// The bars' rectangles in window coordinates (empty when not shown).
RECT SkinScrollbars_BarRect(const SkinScrollState& state, win::ui::Window* window, int bar);

LRESULT SkinScrollbars_WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
