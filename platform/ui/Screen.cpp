#include "platform/ui/Screen.h"

#include <QGuiApplication>
#include <QScreen>

HWND GetDesktopWindow()
{
    // Odd, so never a window id (CreateWindowId hands out even ones): IsWindow answers false for it.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10001));
}

namespace win::ui {

RECT GetWorkArea()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            return RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
        }
    return RECT{0, 0, 1024, 768};
}

} // namespace win::ui
