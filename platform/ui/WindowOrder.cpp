#include "platform/ui/WindowOrder.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace win::ui {

void RaiseAboveAll(Window& window)
{
    if (!window.isWindow() || !window.isVisible())
        return;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display* display = x11->display()) {
            XRaiseWindow(display, static_cast<::Window>(window.winId()));
            XFlush(display);
            return;
        }
    }
    window.raise();
}

} // namespace win::ui
