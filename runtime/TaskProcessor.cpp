#include "runtime/TaskProcessor.h"

#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"

#include <utility>

// Records of this file carry the module tag "netu" and the file name "TaskProcessor".
#define TP_SITE(level)                                                                                       \
    ([]() -> const LogSite* {                                                                                \
        static const LogSite site{LogTag("netu"), u"TaskProcessor", __LINE__, (level)};                      \
        return &site;                                                                                        \
    }())

namespace {
constexpr LONG kMaxQueuedTasks = 0x10000000;
constexpr DWORD kDrainSlice = 10; // ms the ending thread keeps waiting for late procedure calls
constexpr DWORD kAbandonedExitCode = 0xFFFFFFFF;
} // namespace

// ---- CTaskTimeout ----------------------------------------------------------------------------

CTaskTimeout::CTaskTimeout(DWORD interval) : m_dwInterval(interval)
{
    m_hArmed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CTaskTimeout::~CTaskTimeout()
{
    {
        CriticalSectionLock g(m_cs);
        CloseTimerLocked();
    }
    if (m_hArmed)
        CloseHandle(m_hArmed);
}

void CTaskTimeout::CloseTimerLocked()
{
    if (m_hTimer) {
        CancelWaitableTimer(m_hTimer);
        CloseHandle(m_hTimer);
        m_hTimer = nullptr;
    }
}

bool CTaskTimeout::StartTimer()
{
    CriticalSectionLock g(m_cs);
    CloseTimerLocked();
    const DWORD interval = GetInterval();
    if (interval == INFINITE) {
        SetEvent(m_hArmed);
        return false;
    }
    m_hTimer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!m_hTimer) {
        SetEvent(m_hArmed);
        return false;
    }
    LARGE_INTEGER due;
    due.QuadPart = static_cast<LONGLONG>(interval) * -10000;
    const LONG period = IsPeriodic() ? static_cast<LONG>(interval) : 0;
    // Set here, on the processor's thread, so the completion routine is queued to that thread.
    SetWaitableTimer(m_hTimer, &due, period, &CTaskProcessor::TaskTimerAPCProc, static_cast<CTask*>(this), TRUE);
    SetEvent(m_hArmed);
    return true;
}

void CTaskTimeout::StopTimer()
{
    CriticalSectionLock g(m_cs);
    CloseTimerLocked();
}

bool CTaskTimeout::HasTimer()
{
    CriticalSectionLock g(m_cs);
    return m_hTimer != nullptr;
}

// ---- the thread's link ------------------------------------------------------------------------

// What the processor and its thread share. The thread holds its own reference, so a thread that
// outlives Uninit's limit still finds its handles; once detached it no longer calls the processor.
struct CTaskProcessor::CThreadLink {
    CThreadLink(CTaskProcessor* p, DWORD idle) : processor(p), idleInterval(idle) {}
    ~CThreadLink()
    {
        for (HANDLE h : {semaphore, stopEvent, startEvent})
            if (h)
                CloseHandle(h);
    }
    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    CTaskProcessor* const processor;
    const DWORD idleInterval;
    HANDLE semaphore = nullptr; // the thread's own handles to the processor's semaphore and stop event
    HANDLE stopEvent = nullptr;
    HANDLE startEvent = nullptr; // auto-reset; set once OnThreadInit has returned
    std::atomic<bool> initResult{false};
    std::atomic<bool> detached{false};
    std::atomic<LONG> refs{1};
};

// ---- CTaskProcessor ---------------------------------------------------------------------------

CTaskProcessor::CTaskProcessor() = default;

CTaskProcessor::~CTaskProcessor()
{
    Uninit();
}

bool CTaskProcessor::OnThreadInit()
{
    return true;
}

void CTaskProcessor::OnThreadExit() {}

void CTaskProcessor::OnIdle() {}

bool CTaskProcessor::Init()
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, kMaxQueuedTasks, nullptr);
    if (!semaphore) {
        LogWrite(TP_SITE(LOG_ERROR), u"CTaskProc::Init() CreateEvent 1 failed\n");
        return false;
    }
    {
        CriticalSectionLock state(m_csState);
        m_hSemaphore = semaphore;
    }
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop) {
        LogWrite(TP_SITE(LOG_ERROR), u"CTaskProc::Init() CreateEvent 1 failed\n");
        return false;
    }
    {
        CriticalSectionLock state(m_csState);
        m_hStopEvent = stop;
    }

    auto* link = new CThreadLink(this, m_dwIdleInterval);
    link->startEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (link->startEvent)
        ResetEvent(link->startEvent);
    if (!link->startEvent || !DuplicateHandleSimple(semaphore, &link->semaphore) ||
        !DuplicateHandleSimple(stop, &link->stopEvent)) {
        LogWrite(TP_SITE(LOG_ERROR), u"CTaskProc::Init() CreateEvent 2 failed\n");
        link->Release();
        Uninit();
        return false;
    }

    link->AddRef(); // the thread's reference
    DWORD tid = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CTaskProcessor::ThreadProc, link, 0, &tid);
    if (!thread) {
        link->Release();
        link->Release();
        LogWrite(TP_SITE(LOG_ERROR), u"CreateThread failed");
        Uninit();
        return false;
    }
    {
        CriticalSectionLock state(m_csState);
        m_hThread = thread;
        m_pLink = link; // the processor's reference
    }
    m_dwThreadId.store(tid, std::memory_order_release);

    bool ok = false;
    const DWORD w = WaitForSingleObject(link->startEvent, m_dwInitLimit);
    if (w == WAIT_TIMEOUT)
        LogWrite(TP_SITE(LOG_ERROR), u"Task processor initialization timed out");
    else if (w != WAIT_OBJECT_0)
        LogWrite(TP_SITE(LOG_ERROR), u"WaitForSingleObject failed");
    else if (!link->initResult.load(std::memory_order_acquire))
        LogWrite(TP_SITE(LOG_ERROR), u"Task processor failed to initialize");
    else
        ok = true;
    if (!ok)
        Uninit(); // before returning, so that a late thread is stopped or let go first
    return ok;
}

void CTaskProcessor::Uninit()
{
    CriticalSectionLock serial(m_csUninit);
    HANDLE stop;
    HANDLE thread;
    CThreadLink* link;
    {
        CriticalSectionLock state(m_csState);
        stop = m_hStopEvent;
        thread = m_hThread;
        link = m_pLink;
    }
    if (stop) {
        if (!SetEvent(stop))
            LogWrite(TP_SITE(LOG_ERROR), u"SetEvent failed\n");
        if (thread) {
            if (WaitForSingleObject(thread, m_dwUninitLimit) != WAIT_OBJECT_0) {
                // Threads are never killed: this one is let go. It keeps its own handles through the
                // link and, once it comes back, ends without touching this processor again.
                LogWrite(TP_SITE(LOG_ERROR), u"Failed to uninitialize. Terminating");
                if (link)
                    link->detached.store(true, std::memory_order_release);
            }
            {
                CriticalSectionLock state(m_csState);
                m_hThread = nullptr;
            }
            m_dwThreadId.store(0, std::memory_order_release);
            CloseHandle(thread);
        }
        {
            CriticalSectionLock state(m_csState);
            m_hStopEvent = nullptr;
        }
        CloseHandle(stop);
    }

    std::list<CObjPtr<CTask>> dropped;
    {
        CriticalSectionLock state(m_csState);
        if (m_pLink) {
            m_pLink->Release();
            m_pLink = nullptr;
        }
        if (m_hSemaphore) {
            CloseHandle(m_hSemaphore);
            m_hSemaphore = nullptr;
        }
        CriticalSectionLock queue(m_csQueue);
        dropped.swap(m_tasks);
    }
    // `dropped` releases the tasks here, outside the locks: a task's destructor may push again.
}

HANDLE CTaskProcessor::GetStopEvent()
{
    CriticalSectionLock state(m_csState);
    return m_hStopEvent;
}

bool CTaskProcessor::Push(CObjPtr<CTask> spTask)
{
    CriticalSectionLock state(m_csState);
    if (!m_hSemaphore || !spTask)
        return false;
    spTask->m_pProcessor.store(this, std::memory_order_release);
    try {
        {
            CriticalSectionLock queue(m_csQueue);
            m_tasks.push_back(spTask);
        }
        ReleaseSemaphore(m_hSemaphore, 1, nullptr);
    } catch (...) {
        LogWrite(TP_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CTaskProcessor::Push");
    }
    return true;
}

bool CTaskProcessor::PushTimeout(CObjPtr<CTaskTimeout> spTask)
{
    if (!spTask)
        return false;
    try {
        spTask->m_pProcessor.store(this, std::memory_order_release);
        spTask->m_dwQueueTime.store(GetTickCount(), std::memory_order_relaxed);
        std::shared_ptr<win::ThreadRecord> record;
        {
            CriticalSectionLock state(m_csState);
            if (m_hThread)
                record = win::ThreadRecordOf(m_hThread);
        }
        // The call holds the thread's reference; a call the ending thread drops releases it too.
        const bool queued = record && record->QueueApc([task = spTask] { _ProcessTaskTimeout(task.Get()); });
        if (!queued) {
            LogWrite(TP_SITE(LOG_ERROR), u"CTaskProc::Push failed retval:%d error:%d\n", 0,
                     static_cast<int>(ERROR_INVALID_HANDLE));
            return false;
        }
    } catch (...) {
        LogWrite(TP_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CTaskProcessor::PushTimeout");
        return false;
    }
    return true;
}

void CTaskProcessor::RemoveAllTasks()
{
    std::list<CObjPtr<CTask>> dropped;
    {
        CriticalSectionLock queue(m_csQueue);
        dropped.swap(m_tasks);
    }
}

void CTaskProcessor::ProcessSingleTask()
{
    CObjPtr<CTask> task;
    {
        CriticalSectionLock queue(m_csQueue);
        if (m_tasks.empty())
            return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    try {
        task->Execute();
    } catch (...) {
        LogWrite(TP_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CTaskProcessor::ProcessSingleTask");
    }
}

void CTaskProcessor::_ProcessTaskTimeout(CTaskTimeout* task)
{
    try {
        task->StartTimer();
    } catch (...) {
        LogWrite(TP_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CTaskProcessor::_ProcessTaskTimeout");
    }
}

void CTaskProcessor::TaskTimerAPCProc(LPVOID argument, DWORD, DWORD)
{
    try {
        static_cast<CTask*>(argument)->Execute();
    } catch (...) {
        LogWrite(TP_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CTaskProcessor::TaskTimerAPCProc");
    }
}

DWORD CTaskProcessor::ThreadProc(LPVOID param)
{
    auto* link = static_cast<CThreadLink*>(param);
    if (!link)
        return kAbandonedExitCode;
    const DWORD code = RunThread(link);
    link->Release();
    return code;
}

DWORD CTaskProcessor::RunThread(CThreadLink* link)
{
    if (link->detached.load(std::memory_order_acquire))
        return kAbandonedExitCode;
    link->initResult.store(link->processor->OnThreadInit(), std::memory_order_release);
    SetEvent(link->startEvent);

    // The semaphore comes first: a queued task wins over the stop event, so a stopping processor
    // runs every task queued before it calls OnThreadExit.
    const HANDLE handles[2] = {link->semaphore, link->stopEvent};
    const DWORD idle = link->idleInterval;
    for (;;) {
        const DWORD periodStart = GetTickCount();
        for (;;) {
            if (link->detached.load(std::memory_order_acquire))
                return kAbandonedExitCode;
            const DWORD elapsed = GetTickCount() - periodStart;
            if (idle != INFINITE && elapsed >= idle) {
                link->processor->OnIdle();
                break; // a new period
            }
            const DWORD wait = idle == INFINITE ? INFINITE : idle - elapsed;
            DWORD w = WaitForMultipleObjectsEx(2, handles, FALSE, wait, TRUE);
            if (w == WAIT_IO_COMPLETION) {
                // An alertable wait runs due timer routines before it looks at the handles: with a
                // timer whose routine outlasts its period (a 1 ms timer on a loaded machine) every
                // wait would end that way and no task would ever run. A task already queued, or the
                // stop, is taken between two such waits.
                w = WaitForMultipleObjectsEx(2, handles, FALSE, 0, FALSE);
            }
            if (link->detached.load(std::memory_order_acquire))
                return kAbandonedExitCode;
            if (w == WAIT_OBJECT_0) {
                link->processor->ProcessSingleTask();
                continue;
            }
            if (w == WAIT_TIMEOUT)
                continue;
            // The stop event (or a wait that cannot go on): finish.
            link->processor->OnThreadExit();
            // Let time-out calls and timer routines still queued run before the thread ends.
            while (SleepEx(kDrainSlice, TRUE) == WAIT_IO_COMPLETION) {
            }
            return 0;
        }
    }
}
