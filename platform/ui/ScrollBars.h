// The scroll-bar functions of windows (SB_HORZ, SB_VERT; SB_CTL reaches no control here and fails)
// go through one replaceable function table, so that the program can answer them itself for the
// windows whose bars it draws. The layer's own entries keep the state in the window; a replacement
// reaches them through the entry it saved, never through the table again. Also: window properties
// and the frame recalculation (SetWindowPos with SWP_FRAMECHANGED) that such windows need.
// GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <string>

namespace win::ui {

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

inline constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
                      SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
inline constexpr int SB_CTL = 2, SB_BOTH = 3;
inline constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_RTDN = 2, ESB_DISABLE_BOTH = 3;
inline constexpr DWORD WS_EX_LEFTSCROLLBAR = 0x00004000;
inline constexpr LRESULT HTHSCROLL = 6, HTVSCROLL = 7;
inline constexpr UINT WM_STYLECHANGED = 0x007D, WM_NCRBUTTONDOWN = 0x00A4, WM_NCRBUTTONUP = 0x00A5,
                      WM_NCMBUTTONDOWN = 0x00A7, WM_NCMBUTTONUP = 0x00A8;
inline constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20;

struct ScrollBarFunctions {
    int (*SetScrollInfo)(HWND, int bar, const SCROLLINFO* info, BOOL redraw);
    int (*GetScrollPos)(HWND, int bar);
    int (*SetScrollPos)(HWND, int bar, int pos, BOOL redraw);
    BOOL (*SetScrollRange)(HWND, int bar, int minPos, int maxPos, BOOL redraw);
    BOOL (*EnableScrollBar)(HWND, UINT which, UINT arrows);
    BOOL (*GetScrollInfo)(HWND, int bar, SCROLLINFO* info);
    BOOL (*GetScrollRange)(HWND, int bar, int* minPos, int* maxPos);
    BOOL (*ShowScrollBar)(HWND, int bar, BOOL show);
};

// The table every call below goes through; entries may be replaced.
ScrollBarFunctions& ScrollBarTable();
// The layer's own functions (the state a window keeps).
const ScrollBarFunctions& SystemScrollBarFunctions();

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL EnableScrollBar(HWND hwnd, UINT which, UINT arrows);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);

// Named values attached to a window; a window's properties go when it is destroyed.
BOOL SetPropW(HWND hwnd, const std::u16string& name, void* value);
void* GetPropW(HWND hwnd, const std::u16string& name);
void* RemovePropW(HWND hwnd, const std::u16string& name);

// Recalculates the window's frame: WM_NCCALCSIZE (wParam FALSE, lParam a RECT of the whole window in
// window coordinates that the procedure shrinks to the client area) through the window's procedure,
// then the frame becomes the difference and the window repaints. FALSE for no window.
BOOL RecalcFrame(HWND hwnd);

} // namespace win::ui
