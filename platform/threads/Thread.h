// Threads with Windows handles: a thread handle is a waitable object signalled when the thread's
// procedure has returned. Threads are never killed; a thread whose handle is closed runs on to its
// end and is joined then (see JoinEndedThreads).
#pragma once

#include "platform/threads/Sync.h"
#include "platform/threads/ThreadRecord.h"

#include <memory>
#include <string>

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
inline constexpr DWORD STILL_ACTIVE = 259;

// Starts `start(parameter)` on a new thread and returns once the thread runs (its id is known and
// APCs and messages can be queued to it). `security`, `stackSize` and `flags` are ignored.
HANDLE CreateThread(const void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, DWORD* threadId);
// STILL_ACTIVE while the thread runs, then the value its procedure returned.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetThreadId(HANDLE thread);

// Thread priorities by their Windows values: LOWEST maps to the weakest nice value (19), IDLE to
// SCHED_IDLE, NORMAL back to nice 0 under SCHED_OTHER.
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;

namespace win {

// Waits until every thread whose handles were all closed before it ended has run its last steps
// (thread-exit destructors included). The process does the same when it exits.
void JoinEndedThreads();

// The record of the thread behind a thread handle, or null.
std::shared_ptr<ThreadRecord> ThreadRecordOf(HANDLE thread);

// Names the calling thread for debuggers and /proc (cut to the 15 bytes the system keeps).
void SetCurrentThreadName(const char* name);
std::string CurrentThreadName();

// Sets the priority of the thread with that id (see THREAD_PRIORITY_*); false on failure.
bool SetThreadPriorityById(DWORD threadId, int priority);
// The thread's nice value and whether it runs under SCHED_IDLE; false when the thread is unknown.
bool GetThreadScheduling(DWORD threadId, int& nice, bool& idle);

} // namespace win
