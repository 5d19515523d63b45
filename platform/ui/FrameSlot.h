// The render windows' last-frame slots: a render engine, on its own thread, presents each finished
// frame into its window's slot; the window paints the slot's frame and snapshots copy it. The slot
// also keeps the client size the window last reported, which the render thread reads without
// touching the window itself. Any thread; frames are shared copies, never changed once stored.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/Rect.h"

#include <QImage>

#include <functional>

namespace win::ui {

// Stores `frame` as the window's last presented frame (replacing the previous one) and calls the
// window's repaint request, when it has one. Nothing for a null window.
void PresentFrame(HWND window, const QImage& frame);
// The window's last presented frame; a null image when none was presented.
QImage LastPresentedFrame(HWND window);
// What the window runs when a frame is presented (any thread; null removes it), e.g. to invalidate
// itself through a posted message.
void SetFramePresentedHandler(HWND window, std::function<void()> handler);
// The window's client size as the window reports it on every resize.
void SetRenderClientSize(HWND window, SIZE size);
// False when the window never reported a size.
bool GetRenderClientSize(HWND window, SIZE& size);
// The window's parent as the window reports it when it is made (null: no parent), so that the render
// thread can post to the parent without touching the window.
void SetRenderParent(HWND window, HWND parent);
HWND GetRenderParent(HWND window);
// Forgets the window's slot (when the window is destroyed).
void ForgetFrameSlot(HWND window);

} // namespace win::ui
