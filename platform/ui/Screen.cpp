#include "platform/ui/Screen.h"

#include "platform/ui/gdi/Gdi.h"

HWND GetDesktopWindow()
{
    // Odd, so never a window id (CreateWindowId hands out even ones): IsWindow answers false for it.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10001));
}

namespace win::ui {

RECT GetWorkArea()
{
    if (const win::gdi::ScreenMetrics* handed = win::gdi::ScreenMetricsScope::Current())
        return handed->work;
    return win::gdi::ReadScreenMetrics().work;
}

} // namespace win::ui
