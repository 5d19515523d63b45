// The worker thread: a task processor with a thread of its own, started by the first push. Tasks run
// one at a time, in order, on that thread, which waits through its thread context meanwhile, so
// tasks may use schedules, timers and nested waits there.
#pragma once

#include "runtime/ITaskProcessor.h"
#include "runtime/Streams.h"

namespace SYSUtils {

struct IThread : IHandle {
    static constexpr IID kIID = MakeGuid("6B247FE9-D941-4699-9BFF-F0A212FAA7C9");
    // The name the thread gets when it starts (set it before the first push).
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() = 0;
    // The thread's priority (THREAD_PRIORITY_LOWEST: the weakest nice value; THREAD_PRIORITY_IDLE:
    // SCHED_IDLE): set on a running thread at once, else when it starts.
    virtual void SetPriority(int priority) = 0;
    virtual int GetPriority() = 0;
    // 0 before the thread started.
    virtual DWORD GetThreadId() = 0;
    // Asks the thread to end after the tasks queued so far and waits for it (through the caller's
    // thread context); on the worker thread itself it only asks.
    virtual void Stop() = 0;
};

// Creation routine of the worker-thread record: answers ITaskProcessor and IUnknown with the first
// face, IThread and IHandle with the second.
void CreateWorkerThreadObject(REFIID iid, void** out);
// A new worker thread through its class-factory record.
void CreateWorkerThread(ITaskProcessor** out);

// How long Stop waits for a worker that does not end before it gives up on it (4999 ms).
inline constexpr DWORD kWorkerStopLimit = 4999;

} // namespace SYSUtils
