// The session's lock and unlock, as windows hear of them: a registered window gets
// WM_WTSSESSION_CHANGE posted with WTS_SESSION_LOCK or WTS_SESSION_UNLOCK (lParam the session id, 0).
// The events come from logind's Lock and Unlock signals of this process's session on the system bus,
// watched from the first registration; where there is no system bus or no session nothing arrives.
// Tests drive the same delivery with NotifySessionChange. GUI thread only.
#pragma once

#include "platform/threads/MsgQueue.h"

inline constexpr UINT WM_WTSSESSION_CHANGE = 0x02B1;
inline constexpr WPARAM WTS_SESSION_LOCK = 7, WTS_SESSION_UNLOCK = 8;
inline constexpr DWORD NOTIFY_FOR_THIS_SESSION = 0;

// FALSE for no window.
BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags);
BOOL WTSUnRegisterSessionNotification(HWND hwnd);

namespace win::ui {

// Posts the change to every registered window, as a signal of the session does.
void NotifySessionChange(WPARAM code);
// How many windows are registered.
size_t SessionNotificationCount();

} // namespace win::ui
