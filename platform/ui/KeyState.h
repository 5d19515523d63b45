// The state of keys as the windows see it. Num Lock's toggle state is the program's own record: it
// flips with each Num Lock press a window receives, and can be set (by start-up code that knows the
// keyboard, or by a test). The modifier keys answer from the keyboard modifiers of the last input.
// GUI thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <QtCore/qnamespace.h>

class QKeyEvent;

namespace win::ui {

inline constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_NUMLOCK = 0x90;
// The left and right Shift and Ctrl keys, told apart by the key events' native key (the X11 keysym);
// a press without one counts as the left key.
inline constexpr int VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3;

// The high bit (0x8000) when the key is down, the low bit (1) when it is toggled on. Only the keys
// above answer; any other key answers 0.
int16_t GetKeyState(int virtualKey);
// The mouse buttons (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) as the application sees them now: the high bit
// while the button is down; any other key as GetKeyState.
int16_t GetAsyncKeyState(int virtualKey);
// Sets the toggle state of a toggle key (Num Lock).
void SetKeyToggled(int virtualKey, bool on);
// The Win32 virtual-key code of a Qt key, for the keys the windows look at; 0 for others. A Num Lock
// press flips the toggle state here.
WPARAM VirtualKey(const QKeyEvent* e);
// Every key event a window receives passes here first.
void NoteKeyPress(const QKeyEvent* e);
void NoteKeyRelease(const QKeyEvent* e);
// The modifiers of a key event that is looked at before any window receives it.
void NoteKeyModifiers(Qt::KeyboardModifiers mods);
// The MK_* flags of mouse messages and drags: the buttons held, Shift and Ctrl.
WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

} // namespace win::ui
