// The millisecond tick clock: a monotonic clock whose low 32 bits are `timeGetTime` and
// `GetTickCount`. Tests move it with an offset to stand on either side of the 32-bit wrap.
#pragma once

#include "platform/win/WinTypes.h"

namespace win {

// Milliseconds of the monotonic clock plus the test offset, 64 bits wide (never wraps).
int64_t TickCount64();

// Adds `offset` milliseconds to every later reading of the clock (0 restores it). Process-wide.
void SetTickOffset(int64_t offset);
int64_t GetTickOffset();

// The offset that makes the 32-bit tick read `value` now.
int64_t TickOffsetFor(DWORD value);

// Stops (true) or restarts (false) the clock's own running, process-wide: while stopped it moves only
// with the offset, so a test that moves it by hand sees exactly the times it sets.
void FreezeTickClock(bool frozen);

// Milliseconds of the monotonic clock alone, without offset or freeze: for bounds on real waits.
int64_t RealTickCount64();

} // namespace win

DWORD timeGetTime();
DWORD GetTickCount();
ULONGLONG GetTickCount64();
