// A window's shape and see-through: the window region (the part of the window that shows and takes
// the mouse; the window mask here) and the layered window's constant alpha (the window opacity). A
// window must carry WS_EX_LAYERED before its alpha can be set. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

namespace win::ui {

inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr DWORD LWA_COLORKEY = 0x1, LWA_ALPHA = 0x2;

// A rectangle with elliptic corners of `width` x `height`; like every rectangle region it holds the
// pixels from (left, top) up to, not including, (right, bottom).
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
// Polygon fill modes: even-odd, or every point the outline winds round.
inline constexpr int ALTERNATE = 1, WINDING = 2;
// The pixels inside the closed outline through `points` (ALTERNATE or WINDING); null for fewer than
// three points.
HRGN CreatePolygonRgn(const POINT* points, int count, int mode);
// Paints the region's edge, `width` pixels wide and `height` high, inside the region in the brush:
// the outline of a shaped window. FALSE without a DC, a region or a size.
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);

// The window's region becomes `region` in window coordinates (null: the whole window again). The
// window owns the region from then on and deletes it. 0 for no window of this thread, else 1.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
// Copies the window's region into `region`: SIMPLEREGION or COMPLEXREGION, ERROR_REGION when the
// window has none (or there is no such window).
int GetWindowRgn(HWND hwnd, HRGN region);

// With LWA_ALPHA the whole window shows at alpha / 255. A colour key is kept but not applied: no
// window of the program uses one. FALSE for a window without WS_EX_LAYERED.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);

} // namespace win::ui
