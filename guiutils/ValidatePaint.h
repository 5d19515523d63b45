// The WM_PAINT of controls that draw everything in WM_ERASEBKGND: the paint only validates.
#pragma once

#include "platform/ui/Window.h"

inline void ValidatePaint(win::ui::Window* w)
{
    win::ui::PAINTSTRUCT ps;
    win::ui::BeginPaint(w->GetSafeHwnd(), &ps);
    win::ui::EndPaint(w->GetSafeHwnd(), &ps);
}
