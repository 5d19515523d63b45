#include "runtime/WorkerThread.h"

#include "runtime/ComPtr.h"
#include "runtime/CriticalSection.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "runtime/ObjBase.h"
#include "runtime/ObjQueue.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadCtx.h"

#include <mutex>
#include <string>

namespace SYSUtils {

namespace {

// What the worker and its thread share. The thread holds its own reference, so a thread that
// outlives Stop's limit still finds its queue, events and name when it comes back.
class CWorkerShared {
public:
    CWorkerShared() { queue.CreateQueueSemaphore(); }
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    CObjQueueBase queue;
    HANDLE stopEvent = nullptr; // made on the first start, never reset
    std::mutex nameLock;
    std::string name;
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

private:
    ~CWorkerShared()
    {
        if (stopEvent)
            CloseHandle(stopEvent);
    }
    std::atomic<LONG> m_refs{1};
};

struct StartArgs {
    CWorkerShared* shared; // the thread's reference
    HANDLE startEvent;
};

void Body(CWorkerShared* shared, IThreadCtx* ctx)
{
    // Describe the thread's activity while the body runs.
    static const ActivityItem kItem = {1, "Worker thread", -1};
    void* saved = ctx->GetThreadValue();
    ActivityRecord record{saved, ctx, &kItem, 1};
    ctx->SetThreadValue(&record);
    struct Restore {
        IThreadCtx* ctx;
        void* saved;
        ~Restore() { ctx->SetThreadValue(saved); }
    } restore{ctx, saved};

    std::string name;
    {
        std::lock_guard g(shared->nameLock);
        if (shared->name.empty())
            shared->name = "CImplWorkerThread";
        name = shared->name;
    }
    win::SetCurrentThreadName(name.c_str());
    if (const int priority = shared->priority.load(); priority != THREAD_PRIORITY_NORMAL)
        win::SetThreadPriorityById(GetCurrentThreadId(), priority);

    ComPtr<IThreadCtx::IScheduleHandle> stop;
    ctx->CreateScheduleHandle(&stop);
    stop->SetHandle(shared->stopEvent);

    for (;;) {
        ComPtr<IUnknown> item;
        if (!shared->queue.PopEntry(item.ReleaseAndGetAddressOf())) {
            // Stopped, released, or another schedule ended the wait. The stop can win the wait over
            // tasks queued before it: those still run, up to the stop's own null entry.
            if (WaitForSingleObject(shared->stopEvent, 0) == WAIT_OBJECT_0)
                while (shared->queue.TryPopEntry(item.ReleaseAndGetAddressOf()) && item)
                    ExecuteTaskGuarded(static_cast<ITaskProcessor::ITask*>(item.Get()));
            break;
        }
        if (!item)
            break; // the null entry
        ExecuteTaskGuarded(static_cast<ITaskProcessor::ITask*>(item.Get()));
    }
}

DWORD WorkerProc(LPVOID param)
{
    auto* args = static_cast<StartArgs*>(param);
    CWorkerShared* shared = args->shared;
    SetEvent(args->startEvent); // the starter returns and closes it
    delete args;

    ComPtr<IThreadCtx> ctx;
    for (;;) {
        HRESULT hr = S_OK;
        try {
            if (!ctx)
                GetThreadCtx(&ctx);
            Body(shared, ctx);
        } catch (...) {
            hr = HResultFromCurrentException();
        }
        if (hr >= 0)
            break;
    }
    if (ctx)
        ctx->ReleaseThread();
    shared->Release();
    return 0;
}

} // namespace

class CImplWorkerThread final : public CImplObj<ITaskProcessor, IThread> {
public:
    CImplWorkerThread() : m_shared(new CWorkerShared) {}

    void* FindInterface(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == ITaskProcessor::kIID)
            return static_cast<ITaskProcessor*>(this);
        if (iid == IThread::kIID || iid == IHandle::kIID)
            return static_cast<IThread*>(this);
        return nullptr;
    }
    void Push(ITask* task) override
    {
        if (!task)
            RaiseError(E_POINTER, &ITaskProcessor::kIID);
        Start();
        m_shared->queue.Append(task);
    }

    HANDLE GetHandle() override { return m_thread.load(); }
    void SetName(const char* name) override
    {
        std::lock_guard g(m_shared->nameLock);
        m_shared->name = name ? name : "";
    }
    const char* GetName() override
    {
        std::lock_guard g(m_shared->nameLock);
        return m_shared->name.c_str();
    }
    DWORD GetThreadId() override { return m_threadId.load(); }
    void SetPriority(int priority) override
    {
        m_shared->priority.store(priority);
        CriticalSectionLock g(m_startLock); // a thread starting now reads the value after it was stored
        if (const DWORD tid = m_threadId.load(); tid && m_thread.load())
            win::SetThreadPriorityById(tid, priority);
    }
    int GetPriority() override { return m_shared->priority.load(); }
    void Stop() override;

private:
    ~CImplWorkerThread()
    {
        try {
            Stop();
        } catch (...) {
            ThreadLog("Worker thread: stop failed while the worker was destroyed");
        }
        if (HANDLE h = m_thread.exchange(nullptr))
            CloseHandle(h);
        m_shared->Release();
    }

    void Start();

    CWorkerShared* m_shared;
    std::atomic<HANDLE> m_thread{nullptr};
    CriticalSection m_startLock;
    std::atomic<DWORD> m_threadId{0};
};

void CImplWorkerThread::Start()
{
    if (m_thread.load())
        return;
    CriticalSectionLock g(m_startLock);
    if (m_thread.load())
        return;
    if (!m_shared->stopEvent) {
        m_shared->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_shared->stopEvent)
            RaiseLastError();
    }
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started)
        RaiseLastError();
    m_shared->AddRef();
    auto* args = new StartArgs{m_shared, started};
    DWORD tid = 0;
    HANDLE h = CreateThread(nullptr, 0, WorkerProc, args, 0, &tid);
    if (!h) {
        const DWORD e = GetLastError();
        delete args;
        m_shared->Release();
        CloseHandle(started);
        SetLastError(e);
        RaiseLastError();
    }
    m_threadId.store(tid);
    m_thread.store(h);
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
}

void CImplWorkerThread::Stop()
{
    HANDLE thread = m_thread.load();
    if (!thread)
        return;
    SetEvent(m_shared->stopEvent);
    m_shared->queue.Append(nullptr); // wakes a waiting get, which then yields no task

    if (GetCurrentThreadId() == m_threadId.load())
        return; // on the worker itself: only ask

    ComPtr<IThreadCtx> ctx;
    GetThreadCtx(&ctx);
    ComPtr<IThreadCtx::IScheduleHandle> ended;
    ctx->CreateScheduleHandle(&ended);
    ended->SetHandle(thread);
    // The limit: a timer without a sink completes when it fires, which ends the context wait.
    ComPtr<IThreadCtx::IScheduleTimer> limit;
    ctx->CreateScheduleTimer(&limit);
    const DWORD began = GetTickCount();
    limit->Set(kWorkerStopLimit);
    if (!ended->Wait()) {
        // The limit passed, another schedule of this thread completed first, or its context is
        // being released: wait for the thread alone for whatever is left of the limit.
        const DWORD spent = GetTickCount() - began;
        if (spent <= kWorkerStopLimit)
            WaitForSingleObject(thread, kWorkerStopLimit - spent + 1);
    }
    ended.Reset();
    limit.Reset();
    if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) {
        // Threads are never killed: this one keeps its shared state until it ends.
        ThreadLog("Worker thread %u did not end within %u ms; it is left to end on its own", m_threadId.load(),
                  kWorkerStopLimit);
    }
    if (HANDLE h = m_thread.exchange(nullptr))
        CloseHandle(h);
}

void CreateWorkerThreadObject(REFIID iid, void** out)
{
    *out = nullptr;
    auto* w = new CImplWorkerThread;
    w->AddRef();
    *out = w->FindInterface(iid);
    if (*out)
        return; // the creator's reference passes to the caller
    w->Release();
}

void CreateWorkerThread(ITaskProcessor** out)
{
    CreateThroughRecordOrRaise(CF_WorkerThread, CreateWorkerThreadObject, out);
}

} // namespace SYSUtils
