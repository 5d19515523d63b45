#include "platform/ui/KeyState.h"

#include "platform/ui/Messages.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace win::ui {
namespace {
bool g_numLock = false;
// The modifiers of the key event being handled (the application's own state lags behind it).
Qt::KeyboardModifiers g_keyMods;
// Which sides of Shift and Ctrl are held, from their own presses and releases.
bool g_leftShift = false, g_rightShift = false, g_leftCtrl = false, g_rightCtrl = false;

constexpr quint32 kXkShiftR = 0xffe2, kXkControlR = 0xffe4;

void NoteSide(const QKeyEvent* e, bool down)
{
    const bool right = e->nativeVirtualKey() == kXkShiftR || e->nativeVirtualKey() == kXkControlR;
    if (e->key() == Qt::Key_Shift)
        (right ? g_rightShift : g_leftShift) = down;
    else if (e->key() == Qt::Key_Control)
        (right ? g_rightCtrl : g_leftCtrl) = down;
    // A side still marked held while its modifier is off missed its release (the focus moved).
    if (!(e->modifiers() & Qt::ShiftModifier) && e->key() != Qt::Key_Shift)
        g_leftShift = g_rightShift = false;
    if (!(e->modifiers() & Qt::ControlModifier) && e->key() != Qt::Key_Control)
        g_leftCtrl = g_rightCtrl = false;
}
} // namespace

int16_t GetAsyncKeyState(int virtualKey)
{
    Qt::MouseButton button = Qt::NoButton;
    if (virtualKey == VK_LBUTTON)
        button = Qt::LeftButton;
    else if (virtualKey == VK_RBUTTON)
        button = Qt::RightButton;
    else if (virtualKey == VK_MBUTTON)
        button = Qt::MiddleButton;
    else
        return GetKeyState(virtualKey);
    return static_cast<int16_t>((QGuiApplication::mouseButtons() & button) ? 0x8000 : 0);
}

int16_t GetKeyState(int virtualKey)
{
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers() | g_keyMods;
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
    case VK_LSHIFT:
        return down(g_leftShift);
    case VK_RSHIFT:
        return down(g_rightShift);
    case VK_LCONTROL:
        return down(g_leftCtrl);
    case VK_RCONTROL:
        return down(g_rightCtrl);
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
    g_keyMods = e->modifiers();
    NoteSide(e, true);
    if (e->key() == Qt::Key_NumLock && !e->isAutoRepeat())
        g_numLock = !g_numLock;
}

void NoteKeyModifiers(Qt::KeyboardModifiers mods) { g_keyMods = mods; }

void NoteKeyRelease(const QKeyEvent* e)
{
    g_keyMods = e->modifiers();
    NoteSide(e, false);
}

} // namespace win::ui

namespace win::ui {

WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

} // namespace win::ui
