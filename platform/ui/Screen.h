// The desktop as the Direct3D devices see it: its window handle (a device shown on no window of
// ours uses it; it has no last-frame slot) and the work area of the primary screen.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/Rect.h"

HWND GetDesktopWindow();

namespace win::ui {

// The primary screen without its panels (SystemParametersInfo SPI_GETWORKAREA); 1024 × 768 at the
// origin when no GUI application or screen exists. Off the GUI thread only under a
// win::gdi::ScreenMetricsScope, which answers instead.
RECT GetWorkArea();

} // namespace win::ui
