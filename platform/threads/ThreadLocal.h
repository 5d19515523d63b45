// Thread-local slots by index, as the runtime's singletons keep their per-thread pointers.
#pragma once

#include "platform/win/WinTypes.h"

inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

// A new slot index (never 0), its value empty on every thread; TLS_OUT_OF_INDEXES when none is
// left (last error ERROR_NOT_ENOUGH_MEMORY).
DWORD TlsAlloc();
// Frees the slot; values that threads stored in it are forgotten.
BOOL TlsFree(DWORD index);
// The calling thread's value (null when never set); sets the last error to 0 on success.
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
