// The thread pool's schedules: a timer or a handle wait asked of the pool runs as a schedule of the
// pool's home thread (its thread context), and the task given runs there when it fires. The guard
// handed out cancels the schedule when its last reference goes; the schedule is then released on the
// home thread, where it lives.
#pragma once

#include "runtime/ITaskProcessor.h"
#include "runtime/ThreadContainer.h"

namespace SYSUtils {

// `task` runs on `home` once, `delay` ms from now; INFINITE only cancels what *guard held.
void ArrangePoolTimer(DWORD delay, ITaskProcessor::ITask* task, ITaskProcessor* home, IUnknown** guard);
// `task` runs on `home` each time `handle` is signalled (once with `oneShot`); `keepAlive` is held as
// long as the schedule.
void ArrangePoolHandle(HANDLE handle, IUnknown* keepAlive, bool oneShot, ITaskProcessor::ITask* task,
                       ITaskProcessor* home, IUnknown** guard);

} // namespace SYSUtils
