#include "runtime/ThreadPool.h"

#include "runtime/ComPtr.h"
#include "runtime/CriticalSection.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/ThreadLocal.h"
#include "runtime/ObjBase.h"
#include "runtime/PoolSchedules.h"
#include "runtime/ThreadCtx.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <vector>

namespace SYSUtils {

namespace {

std::atomic<DWORD> g_idleTime{15000};

// Live pool cores; the event is signalled while there are none (see WaitThreadPoolsEnded).
std::atomic<LONG> g_liveCores{0};
std::mutex g_coresLock;
HANDLE g_noCoresEvent = nullptr;

HANDLE NoCoresEvent()
{
    std::lock_guard g(g_coresLock);
    if (!g_noCoresEvent)
        g_noCoresEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return g_noCoresEvent;
}

void CoreBorn()
{
    HANDLE e = NoCoresEvent();
    std::lock_guard g(g_coresLock);
    if (g_liveCores.fetch_add(1) == 0)
        ResetEvent(e);
}

void CoreDied()
{
    HANDLE e = NoCoresEvent();
    std::lock_guard g(g_coresLock);
    if (g_liveCores.fetch_sub(1) == 1)
        SetEvent(e);
}

[[noreturn]] void RaiseSystemError()
{
    RaiseLastError();
}

} // namespace

void SetThreadPoolIdleTime(DWORD ms) { g_idleTime.store(ms); }
DWORD ThreadPoolIdleTime() { return g_idleTime.load(); }

DWORD WaitThreadPoolsEnded(DWORD milliseconds) { return WaitForSingleObject(NoCoresEvent(), milliseconds); }

// ---- completion port and processors ---------------------------------------------------------------

class CCompletionPort : public CImplUncounted<ICompletionPort> {
public:
    explicit CCompletionPort(HANDLE port) : m_port(port), m_ref(port) {}

    HANDLE Associate(HANDLE file, ULONG_PTR key) override
    {
        if (file == INVALID_HANDLE_VALUE)
            RaiseError(E_INVALIDARG, &ICompletionPort::kIID);
        HANDLE h = CreateIoCompletionPort(file, m_port, key, 0);
        if (!h)
            RaiseSystemError();
        return h;
    }

    void Post(DWORD bytes, ULONG_PTR key, IOverlapped* object) override
    {
        if (!object)
            RaiseError(E_POINTER, &ICompletionPort::kIID);
        object->AddRef(); // the packet's reference
        if (!m_ref.Post(bytes, key, OverlappedOf(object))) {
            const DWORD e = GetLastError();
            object->Release();
            SetLastError(e);
            RaiseSystemError();
        }
    }

    HANDLE Port() const { return m_port; }
    const win::PortRef& Ref() const { return m_ref; }

private:
    ~CCompletionPort() override
    {
        // Packets nobody took: release what they carry without calling it.
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        for (;;) {
            const BOOL ok = GetQueuedCompletionStatus(m_port, &bytes, &key, &ov, 0);
            if (!ok && !ov)
                break;
            if (ov)
                OverlappedObject(ov)->Release();
            else if (key)
                reinterpret_cast<IUnknown*>(key)->Release();
        }
        CloseHandle(m_port);
    }

    HANDLE m_port;
    win::PortRef m_ref;
};

// The pool's plain task processor: each task is one packet {bytes 0, key = task}.
class CPoolTaskProcessor : public CImplUncounted<ITaskProcessor> {
public:
    explicit CPoolTaskProcessor(CCompletionPort* port) : m_port(port) {}

    void Push(ITask* task) override
    {
        if (!task)
            RaiseError(E_POINTER, &ITaskProcessor::kIID);
        task->AddRef();
        IUnknown* key = task;
        if (!m_port->Ref().Post(0, reinterpret_cast<ULONG_PTR>(key), nullptr)) {
            const DWORD e = GetLastError();
            task->Release();
            SetLastError(e);
            RaiseSystemError();
        }
    }

    CCompletionPort* Port() const { return m_port; }

private:
    ComPtr<CCompletionPort> m_port;
};

// A lock for a few instructions' hold between two threads in full flow (a serial processor's queue):
// a taker that finds it held watches it a moment before it sleeps, since its holder is about to leave
// it. A plain mutex puts the taker to sleep at once and costs the holder a wake on every clash; a
// taker that kept trying to take it would pull its line from the holder in the middle of its steps.
// The state: 0 free, 1 held, 2 held with a taker asleep (or about to be).
class CBriefLock {
public:
    void lock()
    {
        for (int i = 0; i < kSpins; ++i) {
            int free = 0;
            if (m_state.load(std::memory_order_relaxed) == 0 &&
                m_state.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            CpuRelax();
        }
        while (m_state.exchange(2, std::memory_order_acquire) != 0)
            m_state.wait(2, std::memory_order_relaxed);
    }
    void unlock()
    {
        if (m_state.exchange(0, std::memory_order_release) == 2)
            m_state.notify_one();
    }

    static void CpuRelax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

private:
    static constexpr int kSpins = 100;
    std::atomic<int> m_state{0};
};

// A serial processor of the pool: its queue is drained on a pool thread (one packet {bytes 1,
// key = processor} while the queue is not empty) or by whoever takes its lock with force.
class CPoolSerialProcessor : public CImplUncounted<ITaskProcessorSerial> {
public:
    explicit CPoolSerialProcessor(CCompletionPort* port) : m_port(port) {}

    void* FindInterface(REFIID iid) override
    {
        return iid == IUnknown::kIID || iid == ITaskProcessorSerial::kIID || iid == ITaskProcessor::kIID
                   ? static_cast<ITaskProcessorSerial*>(this)
                   : nullptr;
    }

    void Push(ITask* task) override
    {
        if (!task)
            RaiseError(E_POINTER, &ITaskProcessor::kIID);
        {
            std::lock_guard g(m_queueLock);
            const bool idle = m_queue.empty() && !m_draining;
            task->AddRef();
            m_queue.push_back(task);
            m_queued.store(true, std::memory_order_release);
            if (!idle)
                return; // a drain is already scheduled or running
        }
        AddRef(); // the packet's reference
        IUnknown* key = static_cast<ITaskProcessorSerial*>(this);
        if (!m_port->Ref().Post(1, reinterpret_cast<ULONG_PTR>(key), nullptr)) {
            const DWORD e = GetLastError();
            Release();
            SetLastError(e);
            RaiseSystemError();
        }
    }

    bool Lock(bool force) override
    {
        m_execLock.Enter();
        if (force) {
            // A task of this processor that takes its own lock must not run the queue again (it
            // would run itself, still at the head, once more).
            if (m_drainer.load() != GetCurrentThreadId())
                Drain();
            return true;
        }
        bool empty;
        {
            std::lock_guard g(m_queueLock);
            empty = m_queue.empty() && !m_draining;
        }
        if (!empty) {
            m_execLock.Leave();
            return false;
        }
        return true;
    }

    void Unlock() override { m_execLock.Leave(); }

    // A pool thread's drain packet.
    void DrainFromPacket()
    {
        CriticalSectionLock g(m_execLock);
        if (m_drainer.load() != GetCurrentThreadId())
            Drain();
    }

private:
    // Runs queued tasks in order, taking them from the queue a batch at a time. While a drain runs,
    // pushes post nothing (it takes their tasks too before it ends) and the processor counts as busy
    // for Lock, so nothing overtakes the batch. Called with the execution lock held. The queue and the
    // batch trade their buffers, so a busy processor queues without allocating. After a batch the
    // drain watches the queue a moment before it ends: a producer in full flow then hands its tasks
    // over without a drain packet and a pool thread's wake for each.
    void Drain()
    {
        m_drainer.store(GetCurrentThreadId());
        bool ran = false;
        for (;;) {
            if (ran)
                AwaitPush();
            {
                std::lock_guard g(m_queueLock);
                if (m_queue.empty()) {
                    m_draining = false;
                    break;
                }
                m_batch.swap(m_queue);
                m_queued.store(false, std::memory_order_relaxed);
                m_draining = true;
            }
            for (ITask* task : m_batch) {
                ExecuteTaskGuarded(task);
                task->Release(); // the queue's reference
            }
            m_batch.clear();
            if (m_batch.capacity() > kKeptBatch)
                std::vector<ITask*>().swap(m_batch); // a burst's buffer is not kept for good
            ran = true;
        }
        m_drainer.store(0);
    }

    // Waits a few microseconds at most for a push, without the queue's lock. The flag is looked at
    // between stretches of idling, not in a tight loop: each look takes its line from a producer that
    // is writing it, and a producer left alone queues several tasks in the time of one hand-over.
    void AwaitPush() const
    {
        for (int i = 0; i < kPushLooks && !m_queued.load(std::memory_order_acquire); ++i)
            for (int j = 0; j < kPushLookGap; ++j)
                CBriefLock::CpuRelax();
    }

    static constexpr int kPushLooks = 8;
    static constexpr int kPushLookGap = 64;
    static constexpr size_t kKeptBatch = 4096;

    ~CPoolSerialProcessor() override
    {
        for (ITask* t : m_queue)
            t->Release();
    }

    // What a push writes, on a cache line of its own: a drain's own steps (its batch, its thread)
    // would otherwise take the line from the producer between two pushes.
    alignas(64) CBriefLock m_queueLock; // held only for the queue's own steps, never across a task
    std::vector<ITask*> m_queue;
    std::atomic<bool> m_queued{false}; // whether m_queue has had a push since the last batch was taken
    bool m_draining = false; // under m_queueLock
    alignas(64) CriticalSection m_execLock;
    std::atomic<DWORD> m_drainer{0};
    std::vector<ITask*> m_batch; // the batch a drain runs, under m_execLock
    ComPtr<CCompletionPort> m_port;
};

// One per pool thread; while anyone but the thread holds it, the thread does not retire.
class CThreadLock : public CImplUncounted<IUnknown> {
};

// ---- the container calls, forwarded to the pool's shared state ---------------------------------------

// The pool object and the pool threads' view of it answer the container calls alike.
template <class Base, class Core>
class CPoolContainerCalls : public Base {
public:
    ITaskProcessor* GetTaskProcessor() override { return m_core->m_processor; }
    ITaskProcessor* GetHomeTaskProcessor() override { return m_core->m_home; }
    void CreateSerialProcessor(ITaskProcessorSerial** out) override { m_core->CreateSerialProcessor(out); }
    void LockThread(IUnknown** out) override { m_core->LockThread(out); }
    void ScheduleTimer(DWORD delay, ITaskProcessor::ITask* task, IUnknown** guard) override
    {
        m_core->ScheduleTimer(delay, task, guard);
    }
    void ScheduleHandle(HANDLE handle, IUnknown* keepAlive, bool oneShot, ITaskProcessor::ITask* task,
                        IUnknown** guard) override
    {
        m_core->ScheduleHandle(handle, keepAlive, oneShot, task, guard);
    }
    ICompletionPort* GetCompletionPort() override { return m_core->m_processor->Port(); }
    IObjGuidMap* GetObjectMap() override { return m_core->m_map; }

protected:
    explicit CPoolContainerCalls(Core* core) : m_core(core) {}
    Core* m_core;
};

// ---- the pool's shared state --------------------------------------------------------------------

// Everything the pool's threads use. The pool object and each pool thread hold it, so that a thread
// that outlives the pool's shutdown budget still finds it when it comes back.
class CPoolCore {
public:
    struct Entry {
        HANDLE thread = nullptr;
    };

    // The pool's container as pool threads see it: no reference counting of its own.
    class CContainer : public CPoolContainerCalls<CImplEmbedded<IThreadContainer>, CPoolCore> {
    public:
        explicit CContainer(CPoolCore* core) : CPoolContainerCalls(core) {}
    };

    CPoolCore();
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    void Init(DWORD concurrency);
    // Starts threads until `n` are counted; call with the pool lock held (or before any thread).
    void StartThreadsLocked(DWORD n);
    void Shutdown();

    // IThreadContainer / IThreadPool operations.
    void CreateSerialProcessor(ITaskProcessorSerial** out);
    void LockThread(IUnknown** out);
    void ScheduleTimer(DWORD delay, ITaskProcessor::ITask* task, IUnknown** guard);
    void ScheduleHandle(HANDLE handle, IUnknown* keepAlive, bool oneShot, ITaskProcessor::ITask* task,
                        IUnknown** guard);
    DWORD ThreadCount() const { return m_threadCount.load(); }
    void SetMinThreads(DWORD n);
    void SetMaxThreads(DWORD n);
    DWORD MinThreads()
    {
        CriticalSectionLock g(m_lock);
        return m_min;
    }
    DWORD MaxThreads()
    {
        CriticalSectionLock g(m_lock);
        return m_max;
    }

    ComPtr<CPoolTaskProcessor> m_processor;
    IObjGuidMap* m_map = nullptr;
    ComPtr<ITaskProcessor> m_home;
    CContainer m_view{this};

private:
    ~CPoolCore();
    static DWORD ThreadProc(LPVOID param);
    void Loop(Entry* self);
    void Reap();
    void BusyEnter();
    void BusyLeave() { m_busy.fetch_sub(1); }

    std::atomic<LONG> m_refs{0};
    std::list<Entry*> m_threads;
    std::list<Entry*> m_exiting;
    // Whether m_exiting may hold threads to reap: read on every packet without taking m_lock.
    std::atomic<bool> m_reapPending{false};
    std::atomic<DWORD> m_threadCount{0};
    DWORD m_min = 1;
    DWORD m_max = 0xFFFFFFFF;
    HANDLE m_noThreads = nullptr;
    HANDLE m_stop = nullptr;
    CriticalSection m_lock;
    std::atomic<LONG> m_busy{0};
    bool m_stopping = false;
    const DWORD m_idleTime;
};

CPoolCore::CPoolCore() : m_idleTime(g_idleTime.load())
{
    ThreadPoolFactoryImpl::AddUse();
    CoreBorn();
    CreateObjGuidMap(true, &m_map);
}

CPoolCore::~CPoolCore()
{
    if (m_stop)
        CloseHandle(m_stop);
    if (m_noThreads)
        CloseHandle(m_noThreads);
    m_home.Reset();
    if (m_map)
        m_map->Release();
    m_processor.Reset(); // its port releases what is left in it
    ThreadPoolFactoryImpl::ReleaseUse();
    CoreDied();
}

void CPoolCore::Init(DWORD concurrency)
{
    m_noThreads = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!m_noThreads)
        RaiseSystemError();
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_stop)
        RaiseSystemError();

    ComPtr<IThreadCtx> ctx;
    GetThreadCtx(&ctx);
    m_home = ctx->GetTaskProcessor();

    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, concurrency);
    if (!port)
        RaiseSystemError();
    ComPtr<CCompletionPort> cp(new CCompletionPort(port));
    m_processor = new CPoolTaskProcessor(cp);

    CriticalSectionLock g(m_lock);
    StartThreadsLocked(m_min);
}

namespace {
struct StartBlock {
    CPoolCore* core; // one reference, the thread's
    CPoolCore::Entry* entry;
};
} // namespace

void CPoolCore::StartThreadsLocked(DWORD n)
{
    while (!m_stopping && m_threadCount.load() < n) {
        auto* entry = new Entry;
        AddRef();
        auto* block = new StartBlock{this, entry};
        entry->thread = CreateThread(nullptr, 0, ThreadProc, block, 0, nullptr);
        if (!entry->thread) {
            const DWORD e = GetLastError();
            delete block;
            delete entry;
            Release();
            SetLastError(e);
            RaiseSystemError();
        }
        m_threads.push_back(entry);
        if (m_threads.size() == 1)
            ResetEvent(m_noThreads);
        m_threadCount.fetch_add(1);
    }
}

void CPoolCore::BusyEnter()
{
    const LONG busy = m_busy.fetch_add(1) + 1;
    if (static_cast<DWORD>(busy) != m_threadCount.load())
        return;
    try {
        CriticalSectionLock g(m_lock);
        const DWORD now = static_cast<DWORD>(m_busy.load());
        if (now == m_threadCount.load() && now < m_max)
            StartThreadsLocked(now + 1);
    } catch (...) {
    }
}

DWORD CPoolCore::ThreadProc(LPVOID param)
{
    auto* block = static_cast<StartBlock*>(param);
    CPoolCore* core = block->core;
    Entry* entry = block->entry;
    delete block;
    try {
        core->Loop(entry);
    } catch (...) {
        ThreadLog("Thread pool: a pool thread ended on an exception");
    }
    core->Release();
    return 0;
}

void CPoolCore::Reap()
{
    CriticalSectionLock g(m_lock);
    m_reapPending.store(false, std::memory_order_relaxed);
    while (!m_exiting.empty()) {
        Entry* e = m_exiting.front();
        WaitForSingleObject(e->thread, INFINITE); // past its loop: it only has to return
        m_exiting.pop_front();
        CloseHandle(e->thread);
        delete e;
    }
}

void CPoolCore::Loop(Entry* self)
{
    const DWORD containerSlot = ThreadPoolFactoryImpl::ContainerSlot();
    const DWORD lockSlot = ThreadPoolFactoryImpl::ThreadLockSlot();
    if (!TlsSetValue(containerSlot, static_cast<IThreadContainer*>(&m_view)))
        RaiseSystemError();
    ComPtr<CThreadLock> lock(new CThreadLock);
    if (!TlsSetValue(lockSlot, static_cast<IUnknown*>(lock.Get())))
        RaiseSystemError();
    ComPtr<IThreadCtx> ctx;
    GetThreadCtx(&ctx);
    const win::PortRef port = m_processor->Port()->Ref(); // a copy: it keeps the port while the thread runs

    for (;;) {
        const DWORD timeout = ThreadCtxPool::IdleTimeout(m_idleTime);
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        const BOOL ok = port.Get(&bytes, &key, &ov, timeout);

        if (m_reapPending.load(std::memory_order_acquire))
            Reap();

        if (ov) {
            BusyEnter();
            try {
                OverlappedObject(ov)->OnComplete(ok, bytes, key);
            } catch (...) {
            }
            BusyLeave();
            continue;
        }
        if (ok) {
            if (key == 0)
                break; // stop
            auto* item = reinterpret_cast<IUnknown*>(key);
            BusyEnter();
            if (bytes == 0)
                ExecuteTaskGuarded(static_cast<ITaskProcessor::ITask*>(item));
            else if (bytes == 1)
                static_cast<CPoolSerialProcessor*>(static_cast<ITaskProcessorSerial*>(item))->DrainFromPacket();
            BusyLeave();
            item->Release();
            continue;
        }
        if (ThreadCtxPool::HasWork()) {
            BusyEnter();
            try {
                ThreadCtxPool::RunStep(m_stop);
            } catch (...) {
                BusyLeave();
                throw;
            }
            BusyLeave();
        } else if (lock->RefCount() == 1) {
            CriticalSectionLock g(m_lock);
            if (m_threadCount.load() > m_min) {
                m_threadCount.fetch_sub(1);
                break; // retire
            }
        }
    }

    ctx->ReleaseThread();
    {
        CriticalSectionLock g(m_lock);
        auto it = std::find(m_threads.begin(), m_threads.end(), self);
        if (it != m_threads.end()) { // not when the pool's shutdown has given up on this thread
            m_threads.erase(it);
            m_exiting.push_back(self);
            m_reapPending.store(true, std::memory_order_release);
            if (m_threads.empty())
                SetEvent(m_noThreads);
        }
    }
    TlsSetValue(lockSlot, nullptr);
    TlsSetValue(containerSlot, nullptr);
}

void CPoolCore::Shutdown()
{
    if (m_processor) {
        CriticalSectionLock g(m_lock);
        m_stopping = true;
        for (DWORD n = m_threadCount.load(); n > 0; --n)
            PostQueuedCompletionStatus(m_processor->Port()->Port(), 0, 0, nullptr);
        m_threadCount.store(0);
        SetEvent(m_stop);
    }

    if (!m_noThreads)
        return; // never started

    ComPtr<IThreadCtx> ctx;
    GetThreadCtx(&ctx);
    ComPtr<IThreadCtx::IScheduleHandle> waitFor;
    ctx->CreateScheduleHandle(&waitFor);
    ComPtr<IThreadCtx::IScheduleTimer> budget;
    ctx->CreateScheduleTimer(&budget);
    {
        CriticalSectionLock g(m_lock);
        budget->Set(static_cast<DWORD>(m_threads.size() + m_exiting.size()) * 1000);
    }
    waitFor->SetHandle(m_noThreads);
    waitFor->Wait();

    {
        CriticalSectionLock g(m_lock);
        std::list<Entry*> all;
        all.splice(all.end(), m_threads);
        all.splice(all.end(), m_exiting);
        for (Entry* e : all) {
            waitFor->SetHandle(e->thread);
            if (!waitFor->Wait()) {
                // Threads are never killed: this one keeps the pool's state alive until it ends.
                ThreadLog("Thread pool: a thread did not end within the shutdown budget; it is left to end "
                          "on its own");
            }
            waitFor->SetHandle(nullptr);
            CloseHandle(e->thread);
            delete e;
        }
        CreateObjGuidMap(true, &m_map); // cleared (the old one released): a thread left running may still look into it
    }
}

void CPoolCore::CreateSerialProcessor(ITaskProcessorSerial** out)
{
    auto* s = new CPoolSerialProcessor(m_processor->Port());
    s->AddRef();
    if (ITaskProcessorSerial* old = *out)
        old->Release();
    *out = s;
}

void CPoolCore::LockThread(IUnknown** out)
{
    if (IUnknown* old = *out) {
        *out = nullptr;
        old->Release();
    }
    auto* lock = static_cast<IUnknown*>(TlsGetValue(ThreadPoolFactoryImpl::ThreadLockSlot()));
    if (lock) {
        lock->AddRef();
        *out = lock;
    }
}

void CPoolCore::SetMinThreads(DWORD n)
{
    CriticalSectionLock g(m_lock);
    n = std::max<DWORD>(n, 1);
    m_min = n;
    if (m_max < n)
        m_max = n;
    StartThreadsLocked(n);
}

void CPoolCore::SetMaxThreads(DWORD n)
{
    CriticalSectionLock g(m_lock);
    n = std::max<DWORD>(n, 1);
    m_max = n;
    if (m_min > n)
        m_min = n;
}

// ---- schedules on the pool: they live on the home thread (PoolSchedules.cpp) ---------------------------

void CPoolCore::ScheduleTimer(DWORD delay, ITaskProcessor::ITask* task, IUnknown** guard)
{
    ArrangePoolTimer(delay, task, m_home, guard);
}

void CPoolCore::ScheduleHandle(HANDLE handle, IUnknown* keepAlive, bool oneShot, ITaskProcessor::ITask* task,
                               IUnknown** guard)
{
    ArrangePoolHandle(handle, keepAlive, oneShot, task, m_home, guard);
}

// ---- the pool object ------------------------------------------------------------------------------------

class CImplThreadPool : public CPoolContainerCalls<CImplObj<IThreadPool>, CPoolCore> {
public:
    explicit CImplThreadPool(CPoolCore* core) : CPoolContainerCalls(core) { m_core->AddRef(); }

    void* FindInterface(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == IThreadPool::kIID || iid == IThreadContainer::kIID)
            return static_cast<IThreadPool*>(this);
        return nullptr;
    }

    DWORD GetThreadCount() override { return m_core->ThreadCount(); }
    void SetMinThreads(DWORD n) override { m_core->SetMinThreads(n); }
    DWORD GetMinThreads() override { return m_core->MinThreads(); }
    void SetMaxThreads(DWORD n) override { m_core->SetMaxThreads(n); }
    DWORD GetMaxThreads() override { return m_core->MaxThreads(); }

private:
    ~CImplThreadPool() override
    {
        try {
            m_core->Shutdown();
        } catch (...) {
            ThreadLog("Thread pool: shutdown failed");
        }
        m_core->Release();
    }
};

void CreateThreadPoolObject(DWORD concurrency, IThreadPool** out)
{
    auto* core = new CPoolCore;
    core->AddRef();
    ComPtr<CImplThreadPool> pool(new CImplThreadPool(core));
    core->Release(); // the pool holds it now
    core->Init(concurrency);
    if (IThreadPool* old = *out)
        old->Release();
    *out = pool.Detach();
}

void CreateThreadPool(DWORD concurrency, IThreadPool** out)
{
    ComPtr<IThreadPool::IFactory> f;
    CreateThroughRecord(CF_ThreadPoolFactory, CreateThreadPoolFactoryObject, &f);
    if (!f)
        RaiseError(E_NOINTERFACE, &IThreadPool::IFactory::kIID);
    f->CreateThreadPool(concurrency, out);
}

} // namespace SYSUtils
