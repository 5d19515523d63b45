#include "platform/ui/KeyState.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace win::ui {
namespace {
bool g_numLock = false;
} // namespace

int16_t GetKeyState(int virtualKey)
{
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    const auto down = [](bool on) { return static_cast<int16_t>(on ? 0x8000 : 0); };
    switch (virtualKey) {
    case VK_NUMLOCK:
        return g_numLock ? 1 : 0;
    case VK_SHIFT:
        return down(mods & Qt::ShiftModifier);
    case VK_CONTROL:
        return down(mods & Qt::ControlModifier);
    case VK_MENU:
        return down(mods & Qt::AltModifier);
    default:
        return 0;
    }
}

void SetKeyToggled(int virtualKey, bool on)
{
    if (virtualKey == VK_NUMLOCK)
        g_numLock = on;
}

void NoteKeyPress(const QKeyEvent* e)
{
    if (e->key() == Qt::Key_NumLock && !e->isAutoRepeat())
        g_numLock = !g_numLock;
}

} // namespace win::ui
