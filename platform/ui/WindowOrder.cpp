#include "platform/ui/WindowOrder.h"

#include <QApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>

namespace win::ui {

void RaiseAboveAll(Window& window)
{
    if (!window.isWindow() || !window.isVisible())
        return;
    // While one of the program's menus is open the window stays below it, as every window stays below an
    // open menu: the next raise puts it back on top once the menu has closed.
    if (QApplication::activePopupWidget())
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
