// Window messages on the platform layer: each thread has a queue of posted messages, and a window
// handle is an id that maps to the thread that made it and a window procedure.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <memory>

struct HWND__;
using HWND = HWND__*;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
    // What the message owns: released with the message, delivered or not (PostMessagePayload).
    std::shared_ptr<void> payload;
    // A message sent from another thread, answered when dispatched (SendMessageW).
    std::shared_ptr<struct SentCall> sent;
};

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT QS_KEY = 0x0001;
inline constexpr UINT QS_MOUSEMOVE = 0x0002;
inline constexpr UINT QS_MOUSEBUTTON = 0x0004;
inline constexpr UINT QS_POSTMESSAGE = 0x0008;
inline constexpr UINT QS_TIMER = 0x0010;
inline constexpr UINT QS_PAINT = 0x0020;
inline constexpr UINT QS_SENDMESSAGE = 0x0040;
inline constexpr UINT QS_HOTKEY = 0x0080;
inline constexpr UINT QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr UINT QS_RAWINPUT = 0x0400;
inline constexpr UINT QS_ALLEVENTS = 0x04BF;
inline constexpr UINT QS_ALLINPUT = 0x04FF;

inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

namespace win {

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// A new window id owned by the calling thread; messages posted to it queue on that thread and
// DispatchMessageW hands them to `proc` there.
HWND CreateWindowId(WindowProc proc);
// Forgets the id: later posts to it fail and queued messages for it are dropped at dispatch.
void DestroyWindowId(HWND hwnd);
// The id of the thread that owns the window, 0 when the window does not exist.
DWORD WindowThreadId(HWND hwnd);

// Posts a message whose lParam is the payload's object; the message holds the payload until it has
// been dispatched or dropped (the window gone, the thread ended), so it is released either way.
BOOL PostMessagePayload(HWND hwnd, UINT message, WPARAM wParam, std::shared_ptr<void> payload);
// The payload of the message the calling thread is dispatching now; null outside a dispatch or for a
// message without one.
std::shared_ptr<void> CurrentPayload();
template <typename T> std::shared_ptr<T> CurrentPayloadAs() { return std::static_pointer_cast<T>(CurrentPayload()); }

// How long SendMessageW from another thread waits for the window's thread to answer.
inline constexpr UINT kSendMessageTimeout = 10000;

} // namespace win

BOOL IsWindow(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The process-wide message number of `name` (0xC000..0xFFFF; the same name, the same number); 0 for an
// empty name or when the range is used up.
UINT RegisterWindowMessageW(LPCWSTR name);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// `hwnd` null: any message of the thread; (HWND)-1: thread messages only; else that window's.
// `filterMin` = `filterMax` = 0: every message number.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Calls the window's procedure; 0 for thread messages and windows that no longer exist.
LRESULT DispatchMessageW(const MSG* msg);
// Calls the window's procedure and answers its result. On the window's own thread the call is direct;
// from another thread the message is queued to the window's thread and the caller blocks until it has
// been handled or kSendMessageTimeout ms have passed (then 0, ERROR_TIMEOUT). 0 for a window that does
// not exist.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The same with its own time-out in ms; FALSE on time-out or for a window that does not exist.
BOOL SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout, DWORD_PTR* result);
// High word: the kinds of message waiting now; low word: the same (every queued message counts as
// new). Posted messages are the only kind this layer queues.
DWORD GetQueueStatus(UINT flags);
