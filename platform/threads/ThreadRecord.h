// The per-thread record of the platform layer: the thread's APC queue, the waitable timers whose
// completion routines belong to it, and its window-message queue, each queue with a wake
// descriptor that polls readable while the queue holds something.
//
// A thread may also have one poll source (the socket layer's reactor): work that is served only in
// the thread's alertable waits, where it turns into queued APCs.
//
// A foreign event loop (the GUI thread runs Qt's) watches ApcWakeFd, PollSourceFd and MsgWakeFd,
// sleeps no longer than NextTimerDelay, and drains the queues on the thread (RunApcs; PeekMessageW
// and DispatchMessageW), so the thread's APCs, timers, poll source and window messages work while it
// owns the thread.
#pragma once

#include "platform/threads/MsgQueue.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

using PAPCFUNC = void (*)(ULONG_PTR);
using PTIMERAPCROUTINE = void (*)(LPVOID argument, DWORD timerLowValue, DWORD timerHighValue);

namespace win {

class TimerObject;

// Work served inside the alertable waits of one thread: its descriptor polls readable while there
// is something to serve, and Serve, run on that thread, handles it (typically by queuing APCs).
class PollSource {
public:
    virtual ~PollSource() = default;
    virtual int Fd() const = 0;
    virtual void Serve() = 0;
};

class ThreadRecord {
public:
    ThreadRecord();
    ~ThreadRecord();
    ThreadRecord(const ThreadRecord&) = delete;
    ThreadRecord& operator=(const ThreadRecord&) = delete;

    DWORD ThreadId() const { return m_tid.load(std::memory_order_acquire); }
    bool Ended() const;

    // Queues a call to run on the thread in its next alertable wait; false when the thread has ended.
    bool QueueApc(std::function<void()> fn);
    bool HasApcs() const;
    // Serves the poll source, then runs queued APCs and the routines of the timers due when it was
    // called until none is left: a periodic timer due again by the time its routine returns (one
    // that outlasts its period) waits for the next call, so that the wait that called this returns.
    // Owner thread only. True when anything ran.
    bool RunApcs();

    // The thread's poll source (null removes it). Owner thread only; End drops it.
    void SetPollSource(std::shared_ptr<PollSource> source);
    std::shared_ptr<PollSource> GetPollSource() const;
    // The poll source's descriptor, -1 without one.
    int PollSourceFd() const;
    // Milliseconds until the earliest timer of this thread is due (0: due now); INFINITE when none.
    DWORD NextTimerDelay() const;

    // Queues a posted message; false when the thread has ended.
    bool PostMsg(const MSG& msg);
    bool PeekMsg(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove);
    bool HasMessages() const;

    // The APC queue's wake descriptor, for a foreign event loop (or anyone else) to watch: from the
    // first call on it polls readable whenever the queue holds something.
    int ApcWakeFd() const;
    // The same descriptor for the thread's own alertable waits, which run the queue before they poll:
    // until someone else watches it, the thread's calls queued for itself need no wake.
    int OwnWaitApcFd() const { return m_apcFd; }
    int MsgWakeFd() const { return m_msgFd; }

    // The thread ends: queued APCs and messages are dropped, timers disarmed, and later queuing fails.
    void End();

private:
    friend class TimerObject;
    friend void AdoptThreadRecord(std::shared_ptr<ThreadRecord> record);
    friend std::shared_ptr<ThreadRecord> CurrentThreadRecord();

    static void Signal(int fd, bool readable);

    std::atomic<DWORD> m_tid{0};
    mutable std::mutex m_lock;
    bool m_ended = false;
    std::deque<std::function<void()>> m_apcs;
    std::deque<MSG> m_msgs;
    std::shared_ptr<PollSource> m_pollSource;
    int m_apcFd = -1;
    mutable bool m_apcSignalled = false; // m_apcFd is readable (written since last read)
    mutable std::atomic<bool> m_apcFdWatched{false}; // ApcWakeFd was asked for
    int m_msgFd = -1;
    // Armed timers by due time (TickCount64); guarded by the timers' global lock.
    std::multimap<int64_t, TimerObject*> m_timers;
    // The timer whose routine this thread is calling now; guarded by the timers' global lock.
    TimerObject* m_runningTimer = nullptr;
};

// The calling thread's record, made on first use.
std::shared_ptr<ThreadRecord> CurrentThreadRecord();
// The record of a live thread by id, or null.
std::shared_ptr<ThreadRecord> FindThreadRecord(DWORD threadId);
// Makes `record` the calling thread's record (a thread made by CreateThread gets the record its
// creator made for it, so that APCs can be queued to it at once).
void AdoptThreadRecord(std::shared_ptr<ThreadRecord> record);
// Ends the calling thread's record now (thread exit) and forgets it.
void EndCurrentThreadRecord();

} // namespace win

// Queues `fn(data)` to the thread; 0 when the handle is not a thread or the thread has ended.
DWORD QueueUserAPC(PAPCFUNC fn, HANDLE thread, ULONG_PTR data);

// Waitable timers that deliver their completion routine as an APC to the thread that set them.
// They are not waited on directly (WaitFor... on one fails with ERROR_INVALID_HANDLE).
HANDLE CreateWaitableTimerW(const void* security, BOOL manualReset, LPCWSTR name);
// `dueTime` negative: relative, in 100 ns units; positive: absolute FILETIME (UTC); 0: now.
// `period` non-zero: repeats every `period` ms. Re-arming replaces the previous setting.
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE routine,
                      LPVOID argument, BOOL resume);
// Disarms the timer from any thread; its routine does not run afterwards. From a thread other than
// the timer's owner, it waits while the owner is running the routine (so does closing the last
// handle), so that the routine's argument may be freed once it returns.
BOOL CancelWaitableTimer(HANDLE timer);
