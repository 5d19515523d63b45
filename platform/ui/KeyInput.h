// Key presses as the messages of the thread's queue: on the desktop a key press goes through the
// application's pre-translation before a window sees it (its keyboard accelerators), while Qt hands
// key events straight to the widgets. The watch puts that step back in front of them.
#pragma once

#include "platform/threads/MsgQueue.h"

#include <QObject>

#include <functional>
#include <memory>

namespace win::ui {

// Offers every key press that arrives at a top-level window of the program to `offer` before any
// window sees it, as the message of the window that has the focus (the nearest toolkit window that
// holds the focus widget): WM_SYSKEYDOWN while Alt is held without Ctrl (lParam bit 29 set), else
// WM_KEYDOWN; wParam the virtual key, lParam a repeat count of 1 (bit 30 for a repeat). GetKeyState
// already answers the key's modifiers. An answer of true eats the key. Keys without a virtual-key
// code and keys outside the toolkit's windows are not offered. The watch ends when the answer is
// destroyed. GUI thread; needs the Qt application object.
std::unique_ptr<QObject> WatchKeyPresses(std::function<bool(MSG& msg)> offer);

} // namespace win::ui
