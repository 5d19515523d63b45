// A component's own worker thread: tasks pushed from any thread run there one at a time, in the
// order they were queued; timed tasks arm a waitable timer on that thread and run there when it
// fires; a derived component may also do periodic work in OnIdle.
//
// Usage: derive from CTaskProcessor, call Init at the end of the constructor, and turn each public
// operation into a small CTask subclass that is queued with Push. The thread calls the derived
// class's overrides, so a derived class that overrides them calls Uninit in its own destructor.
//
// A thread that does not end within Uninit's limit is let go, not killed: it keeps what it needs
// through its own reference, runs no further queued task and calls nothing of the processor once it
// is back from what held it.
#pragma once

#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <list>

class CTaskProcessor;

// One unit of work for a CTaskProcessor. Held through CObjPtr.
class CTask : public CAObject {
public:
    CTask() = default;
    ~CTask() override = default;

    // The task's work; runs on the processor's thread.
    virtual void Execute() = 0;

    // The processor on which the task was last queued; null before.
    CTaskProcessor* GetProcessor() const { return m_pProcessor.load(std::memory_order_acquire); }

private:
    friend class CTaskProcessor;
    std::atomic<CTaskProcessor*> m_pProcessor{nullptr};
};

// A task that runs on the processor's thread when its interval has elapsed after it was queued with
// PushTimeout (and again every interval when periodic). Its owner keeps it alive while the timer is
// armed and calls StopTimer before it releases the task.
class CTaskTimeout : public CTask {
public:
    // `interval` in milliseconds; INFINITE arms no timer (queuing the task then only cancels it).
    explicit CTaskTimeout(DWORD interval);
    ~CTaskTimeout() override;

    // Replaces any earlier timer with one due `interval` ms from now, on the calling thread (the
    // processor's thread, from PushTimeout). Signals the armed event in every case. False when no
    // timer was armed.
    bool StartTimer();
    // Cancels and closes the timer, if any. Any thread.
    void StopTimer();

    DWORD GetInterval() const { return m_dwInterval.load(std::memory_order_relaxed); }
    // Takes effect at the next PushTimeout.
    void SetInterval(DWORD interval) { m_dwInterval.store(interval, std::memory_order_relaxed); }
    bool IsPeriodic() const { return m_bPeriodic.load(std::memory_order_relaxed); }
    // When set, the timer repeats every interval until StopTimer. Takes effect at the next PushTimeout.
    void SetPeriodic(bool periodic) { m_bPeriodic.store(periodic, std::memory_order_relaxed); }
    // GetTickCount when the task was last queued with PushTimeout; 0 before.
    DWORD GetQueueTime() const { return m_dwQueueTime.load(std::memory_order_relaxed); }
    // Auto-reset event, signalled each time the processor's thread has handled a PushTimeout.
    HANDLE GetArmedEvent() const { return m_hArmed; }
    bool HasTimer();

private:
    friend class CTaskProcessor;
    void CloseTimerLocked();

    std::atomic<DWORD> m_dwInterval;
    std::atomic<DWORD> m_dwQueueTime{0};
    HANDLE m_hTimer = nullptr; // guarded by m_cs
    std::atomic<bool> m_bPeriodic{false};
    HANDLE m_hArmed = nullptr;
    CriticalSection m_cs;
};

// How long Init waits for the thread to start, and Uninit for it to end.
inline constexpr DWORD kTaskProcInitLimit = 10000;
inline constexpr DWORD kTaskProcUninitLimit = 30000;

class CTaskProcessor {
public:
    CTaskProcessor();
    CTaskProcessor(const CTaskProcessor&) = delete;
    CTaskProcessor& operator=(const CTaskProcessor&) = delete;

protected:
    // Called first on the new thread; false makes Init fail.
    virtual bool OnThreadInit();
    // Called on the thread once it has been asked to stop, after the tasks queued before.
    virtual void OnThreadExit();
    // Called on the thread each time the idle interval has elapsed.
    virtual void OnIdle();

public:
    virtual ~CTaskProcessor();

    // Queues a task at the tail; any thread, also the processor's own. False (task released unrun)
    // before Init, after Uninit or after a failed Init.
    virtual bool Push(CObjPtr<CTask> spTask);
    // Hands a timed task to the thread, which (re-)arms its timer. False when there is no thread.
    virtual bool PushTimeout(CObjPtr<CTaskTimeout> spTask);

    // Creates the thread and waits until it has run OnThreadInit. True when the thread runs.
    bool Init();
    // Stops the thread after the tasks already queued, and drops tasks still queued afterwards.
    // Any thread; safe to call more than once.
    void Uninit();
    // Releases every queued task without running it.
    void RemoveAllTasks();
    // Runs the oldest queued task, if any.
    void ProcessSingleTask();

    // The worker thread's id; 0 when there is none.
    DWORD GetThreadId() const { return m_dwThreadId.load(std::memory_order_acquire); }

    // Procedure call queued by PushTimeout: arms the task's timer on the thread.
    static void _ProcessTaskTimeout(CTaskTimeout* task);
    // Completion routine of a task's timer: runs the task on the thread.
    static void TaskTimerAPCProc(LPVOID argument, DWORD timerLow, DWORD timerHigh);

protected:
    // Replaces the start and stop waiting limits (milliseconds). Call before Init or Uninit.
    void SetWaitLimits(DWORD initLimit, DWORD uninitLimit)
    {
        m_dwInitLimit = initLimit;
        m_dwUninitLimit = uninitLimit;
    }

    // The event that asks the thread to stop (manual reset), while the processor has one. Work that
    // may block for long on the thread (a slow OnThreadInit, a long task) can wait on it too.
    HANDLE GetStopEvent();

    // Milliseconds between OnIdle calls; INFINITE (never) by default. Set before Init.
    DWORD m_dwIdleInterval = INFINITE;

private:
    struct CThreadLink;
    static DWORD ThreadProc(LPVOID param);
    static DWORD RunThread(CThreadLink* link);

    std::list<CObjPtr<CTask>> m_tasks; // guarded by m_csQueue
    HANDLE m_hSemaphore = nullptr;     // guarded by m_csState
    CriticalSection m_csQueue;
    std::atomic<DWORD> m_dwThreadId{0};
    HANDLE m_hThread = nullptr;        // guarded by m_csState
    HANDLE m_hStopEvent = nullptr;     // guarded by m_csState
    CriticalSection m_csState;
    CThreadLink* m_pLink = nullptr;    // guarded by m_csState
    CriticalSection m_csUninit;        // one Uninit at a time
    DWORD m_dwInitLimit = kTaskProcInitLimit;
    DWORD m_dwUninitLimit = kTaskProcUninitLimit;
};
