// Waitable kernel objects (events, semaphores, mutexes; threads in Thread.h) and the wait functions.
//
// Every waitable object keeps its state under its own lock and takes it atomically in TryAcquire.
// A blocking wait tries its handles in index order and, when none can be taken, polls their
// descriptors (plus the thread's APC and message wake descriptors) until something changes, then
// tries again. No waiter registers anywhere, so waits nest freely (an APC or a window procedure
// may wait again inside a wait).
#pragma once

#include "platform/threads/Handle.h"

#include <mutex>

inline constexpr DWORD ERROR_NOT_OWNER = 288;

namespace win {

class Waitable : public KernelObject {
public:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    ~Waitable() override;

    // Takes the object for thread `tid` when it is signalled for that thread (an auto-reset event
    // resets, a semaphore counts down, a mutex becomes owned or counts a recursion). `abandoned` is
    // set when a mutex is taken whose owner ended without releasing it.
    bool TryAcquire(DWORD tid, bool& abandoned);
    // A descriptor that polls readable while the object is signalled for every thread; -1 when no
    // descriptor could be made (last error set).
    int PollFd();

protected:
    // State hooks, called with m_lock held.
    virtual bool SignalledLocked(DWORD tid) const = 0;
    virtual void TakeLocked(DWORD tid, bool& abandoned) = 0;
    // Brings the descriptor in line with the state; call after every state change, under m_lock.
    void StateChangedLocked();

    mutable std::mutex m_lock;

private:
    int m_fd = -1;
    bool m_fdReadable = false;
};

// Ends the calling thread's ownership of every mutex it holds: they become abandoned.
void AbandonOwnedMutexes();

// The wait behind every wait function: wait for any of `count` handles for at most `timeout` ms.
// `alertable`: the thread's poll source is served and queued APCs and due APC timers of the calling
// thread run first, and the result is then WAIT_IO_COMPLETION. `wakeMask` non-zero: queued window
// messages of the thread end the wait with the result WAIT_OBJECT_0 + count. Handles are tried in index order; the lowest signalled
// one wins (WAIT_OBJECT_0 + i, or WAIT_ABANDONED_0 + i for an abandoned mutex).
DWORD WaitAny(const HANDLE* handles, DWORD count, DWORD timeout, bool alertable, DWORD wakeMask);

} // namespace win

inline constexpr DWORD MWMO_WAITALL = 0x0001;
inline constexpr DWORD MWMO_ALERTABLE = 0x0002;
inline constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

HANDLE CreateEventW(const void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);

HANDLE CreateSemaphoreW(const void* security, LONG initialCount, LONG maximumCount, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount);

BOOL ReleaseMutex(HANDLE h);

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable);
// Wait-all is not supported (ERROR_NOT_SUPPORTED); at most MAXIMUM_WAIT_OBJECTS handles, at least one.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable);
// At most MAXIMUM_WAIT_OBJECTS - 1 handles (none allowed). Any queued message of the thread that
// `wakeMask` covers ends the wait with WAIT_OBJECT_0 + count.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags);

void Sleep(DWORD milliseconds);
// WAIT_IO_COMPLETION when APCs ran (alertable only), else 0.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
