#include "runtime/ThreadContainer.h"

#include "runtime/ComPtr.h"
#include "platform/threads/ThreadLocal.h"
#include "runtime/IServer.h"
#include "runtime/ObjBase.h"
#include "runtime/ThreadCtx.h"
#include "runtime/ThreadPool.h"

#include <mutex>
#include <unordered_map>

namespace SYSUtils {

namespace {
std::atomic<LONG> g_containerUseCount{0};
} // namespace

// ---- the factory -------------------------------------------------------------------------------

class CImplThreadPoolFactory final : public CObjBase, public IThreadPool::IFactory, public IThreadContainer::IFactory {
public:
    CImplThreadPoolFactory()
    {
        GetThreadCtx(&m_ctx); // the factory keeps the thread context alive
        m_containerSlot = TlsAlloc();
        if (m_containerSlot == TLS_OUT_OF_INDEXES)
            RaiseLastError();
        m_lockSlot = TlsAlloc();
        if (m_lockSlot == TLS_OUT_OF_INDEXES) {
            TlsFree(m_containerSlot);
            RaiseLastError();
        }
    }
    ~CImplThreadPoolFactory()
    {
        TlsFree(m_containerSlot);
        TlsFree(m_lockSlot);
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIID || iid == IThreadPool::IFactory::kIID)
            *out = static_cast<IThreadPool::IFactory*>(this);
        else if (iid == IThreadContainer::IFactory::kIID)
            *out = static_cast<IThreadContainer::IFactory*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        g_containerUseCount.fetch_add(1);
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(g_containerUseCount.fetch_add(1) + 1); }
    ULONG Release() override { return static_cast<ULONG>(g_containerUseCount.fetch_sub(1) - 1); }

    void CreateThreadPool(DWORD concurrency, IThreadPool** out) override { CreateThreadPoolObject(concurrency, out); }
    void GetThreadContainer(IThreadContainer** out) override;

    DWORD ContainerSlot() const { return m_containerSlot; }
    DWORD LockSlot() const { return m_lockSlot; }

private:
    ComPtr<IThreadCtx> m_ctx;
    DWORD m_containerSlot = 0;
    DWORD m_lockSlot = 0;
};

namespace {
std::atomic<CImplThreadPoolFactory*> g_factory{nullptr};
std::mutex g_factoryLock;

bool FactoryExists() { return g_factory.load(std::memory_order_acquire) != nullptr; }

void DestroyFactory()
{
    std::lock_guard g(g_factoryLock);
    delete g_factory.exchange(nullptr);
}

CImplThreadPoolFactory* EnsureFactory()
{
    if (auto* f = g_factory.load(std::memory_order_acquire))
        return f;
    std::lock_guard g(g_factoryLock);
    if (auto* f = g_factory.load(std::memory_order_acquire))
        return f;
    auto* f = new CImplThreadPoolFactory;
    RegisterSingleton(SINGLETON_THREADPOOL,
                      SingletonSlot{"CImplThreadPoolFactory", &g_containerUseCount, DestroyFactory, FactoryExists});
    g_factory.store(f, std::memory_order_release);
    return f;
}
} // namespace

void CreateThreadPoolFactoryObject(REFIID iid, void** out)
{
    *out = nullptr;
    EnsureFactory()->QueryInterface(iid, out);
}

LONG ThreadPoolUseCount() { return g_containerUseCount.load(); }

namespace ThreadPoolFactoryImpl {
void AddUse()
{
    IThreadContainer::IFactory* f = nullptr;
    CreateThroughRecord(CF_ThreadPoolFactory, CreateThreadPoolFactoryObject, &f);
    if (!f)
        RaiseError(E_NOINTERFACE, &IThreadContainer::IFactory::kIID);
}
void ReleaseUse() { g_containerUseCount.fetch_sub(1); }
DWORD ContainerSlot() { return g_factory.load(std::memory_order_acquire)->ContainerSlot(); }
DWORD ThreadLockSlot() { return g_factory.load(std::memory_order_acquire)->LockSlot(); }
} // namespace ThreadPoolFactoryImpl

void GetThreadContainer(IThreadContainer** out)
{
    ComPtr<IThreadContainer::IFactory> f;
    CreateThroughRecord(CF_ThreadPoolFactory, CreateThreadPoolFactoryObject, &f);
    if (!f)
        RaiseError(E_NOINTERFACE, &IThreadContainer::IFactory::kIID);
    f->GetThreadContainer(out);
}

namespace {
// A new reference to the container the calling thread's slot names, or null (see
// CImplThreadContainerDef::Adopt).
IThreadContainer* AdoptSlotContainer(DWORD slot);
} // namespace

void ReportUnhandledError(IErrorInfoEx* error)
{
    try {
        CImplThreadPoolFactory* f = g_factory.load(std::memory_order_acquire);
        if (!f || !error)
            return;
        ComPtr<IThreadContainer> container;
        container.Attach(AdoptSlotContainer(f->ContainerSlot()));
        if (!container)
            return;
        IObjGuidMap* map = container->GetObjectMap();
        if (!map)
            return;
        ComPtr<IUnknown> registered;
        map->Get(IServer::IEvents::kIID, &registered);
        if (!registered)
            return;
        ComPtr<IServer::IEvents> filter;
        if (FAILED(registered->QueryInterface(IServer::IEvents::kIID, filter.OutVoid())) || !filter)
            return;
        filter->OnError(error);
    } catch (...) {
    }
}

// ---- the per-thread container --------------------------------------------------------------------

namespace {

// The per-thread containers alive, each with the thread whose slot names it.
std::mutex g_containersLock;
std::unordered_map<const IThreadContainer*, DWORD>& LiveContainers()
{
    static std::unordered_map<const IThreadContainer*, DWORD> live;
    return live;
}
// The last container made for the calling thread (compared, never followed).
thread_local const IThreadContainer* t_madeHere = nullptr;

} // namespace

class CImplThreadContainerDef : public CImplObj<IThreadContainer> {
public:
    explicit CImplThreadContainerDef(DWORD slot) : m_slot(slot)
    {
        g_containerUseCount.fetch_add(1);
        CreateObjGuidMap(false, &m_map);
    }

    // The count reaches 0 under g_containersLock, together with leaving the list of live containers,
    // so that a container found in the list under the lock always has a reference to add to.
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        std::unique_lock g(g_containersLock);
        const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            LiveContainers().erase(static_cast<IThreadContainer*>(this));
        g.unlock();
        if (n == 0)
            delete this; // outside the lock: the object map's contents may come back here
        return n;
    }

    // A new reference to the container the calling thread's slot names, or null when there is none to
    // use. A container made here for the thread is used only while it is alive: the slot is a plain
    // pointer that only its own thread can clear, and the last reference often goes on another thread,
    // so the slot may name a freed container (or a new one of another thread at the same address).
    // Any other value (a pool thread's view of its pool) lives as long as the thread and is used as it
    // is. Called under g_containersLock.
    static IThreadContainer* Adopt(IThreadContainer* slotValue)
    {
        if (!slotValue)
            return nullptr;
        if (slotValue == t_madeHere) {
            const auto found = LiveContainers().find(slotValue);
            if (found == LiveContainers().end() || found->second != GetCurrentThreadId())
                return nullptr;
        }
        slotValue->AddRef();
        return slotValue;
    }
    // Lists the container as the calling thread's. Called under g_containersLock.
    void Register()
    {
        LiveContainers()[static_cast<IThreadContainer*>(this)] = GetCurrentThreadId();
        t_madeHere = this;
    }

    ITaskProcessor* GetTaskProcessor() override { return Ctx()->GetTaskProcessor(); }
    ITaskProcessor* GetHomeTaskProcessor() override { return Ctx()->GetTaskProcessor(); }
    void CreateSerialProcessor(ITaskProcessorSerial** out) override;
    void LockThread(IUnknown** out) override
    {
        if (IUnknown* old = *out) {
            *out = nullptr;
            old->Release();
        }
    }
    void ScheduleTimer(DWORD delay, ITaskProcessor::ITask* task, IUnknown** guard) override;
    void ScheduleHandle(HANDLE handle, IUnknown* keepAlive, bool oneShot, ITaskProcessor::ITask* task,
                        IUnknown** guard) override;
    ICompletionPort* GetCompletionPort() override { return nullptr; }
    IObjGuidMap* GetObjectMap() override { return m_map; }

    class CTaskProcessorSerial;

private:
    ~CImplThreadContainerDef() override
    {
        // The destroying thread's slot, when it still names this container.
        if (TlsGetValue(m_slot) == static_cast<IThreadContainer*>(this))
            TlsSetValue(m_slot, nullptr);
        if (m_map)
            m_map->Release();
        g_containerUseCount.fetch_sub(1);
    }

    IThreadCtx* Ctx()
    {
        if (!m_ctx)
            GetThreadCtx(&m_ctx);
        return m_ctx;
    }

    const DWORD m_slot;
    std::atomic<ULONG> m_refs{0};
    IObjGuidMap* m_map = nullptr;
    ComPtr<IThreadCtx> m_ctx;
};

namespace {
IThreadContainer* AdoptSlotContainer(DWORD slot)
{
    std::lock_guard g(g_containersLock);
    return CImplThreadContainerDef::Adopt(static_cast<IThreadContainer*>(TlsGetValue(slot)));
}
} // namespace

void CImplThreadPoolFactory::GetThreadContainer(IThreadContainer** out)
{
    if (IThreadContainer* old = *out) {
        *out = nullptr;
        old->Release();
    }
    std::unique_lock g(g_containersLock);
    auto* slotValue = static_cast<IThreadContainer*>(TlsGetValue(m_containerSlot));
    if (IThreadContainer* c = CImplThreadContainerDef::Adopt(slotValue)) {
        *out = c;
        return;
    }
    auto* c = new CImplThreadContainerDef(m_containerSlot);
    c->AddRef();
    c->Register();
    if (!TlsSetValue(m_containerSlot, static_cast<IThreadContainer*>(c))) {
        const DWORD e = GetLastError();
        g.unlock();
        c->Release();
        SetLastError(e);
        RaiseLastError();
    }
    *out = c;
}

// A serial processor on one thread: its tasks go to the thread's own queue, which already runs
// them one at a time in order; the lock only reports whether tasks are outstanding.
class CImplThreadContainerDef::CTaskProcessorSerial final : public CImplUncounted<ITaskProcessorSerial> {
public:
    explicit CTaskProcessorSerial(CImplThreadContainerDef* container) : m_container(container) {}

    void* FindInterface(REFIID iid) override { return FindIn<ITaskProcessorSerial, ITaskProcessor>(this, iid); }

    void Push(ITask* task) override;
    bool Lock(bool force) override
    {
        if (m_pending.load() != 0 && !force)
            return false;
        m_pending.fetch_add(1);
        return true;
    }
    void Unlock() override { m_pending.fetch_sub(1); }

    void AddPending() { m_pending.fetch_add(1); }
    void RemovePending() { m_pending.fetch_sub(1); }
    DWORD Pending() const { return m_pending.load(); }

private:
    ~CTaskProcessorSerial() = default;

    ComPtr<IThreadContainer> m_container;
    std::atomic<DWORD> m_pending{0};
};

namespace {

using CSerialDef = CImplThreadContainerDef::CTaskProcessorSerial;

// One task queued through a per-thread serial processor; counted as pending while it lives.
class CSerialTask final : public CImplUncounted<ITaskProcessor::ITask> {
public:
    CSerialTask(CSerialDef* serial, ITaskProcessor::ITask* task) : m_serial(serial), m_task(task)
    {
        serial->AddPending();
    }

    void Execute() override
    {
        if (m_task)
            m_task->Execute();
    }

private:
    ~CSerialTask() { m_serial->RemovePending(); }

    ComPtr<CSerialDef> m_serial;
    ComPtr<ITaskProcessor::ITask> m_task;
};

// Sink of a delayed or handle-triggered task on a per-thread container.
class CScheduleExEvents : public CImplUncounted<IThreadCtx::IEvents> {
public:
    CScheduleExEvents(ITaskProcessor::ITask* task, IThreadContainer* container,
                      IThreadCtx::IScheduleHandle* oneShot)
        : m_task(task), m_container(container), m_oneShot(oneShot)
    {
    }

    bool OnSchedule() override
    {
        if (m_oneShot)
            m_oneShot->SetHandle(nullptr); // fires once
        ExecuteTaskGuarded(m_task);
        return true;
    }

private:
    virtual ~CScheduleExEvents() = default;

    ComPtr<ITaskProcessor::ITask> m_task;
    ComPtr<IThreadContainer> m_container;
    IThreadCtx::IScheduleHandle* m_oneShot; // the schedule it stops after the first firing
};

void ReleaseContainerGuard(IUnknown** guard)
{
    if (IUnknown* old = *guard) {
        *guard = nullptr;
        old->Release();
    }
}

} // namespace

void CSerialDef::Push(ITask* task)
{
    ComPtr<ITask> wrapped(new CSerialTask(this, task));
    m_container->GetTaskProcessor()->Push(wrapped); // the calling thread's context processor
}

void CImplThreadContainerDef::CreateSerialProcessor(ITaskProcessorSerial** out)
{
    auto* s = new CTaskProcessorSerial(this);
    s->AddRef();
    if (ITaskProcessorSerial* old = *out)
        old->Release();
    *out = s;
}

void CImplThreadContainerDef::ScheduleTimer(DWORD delay, ITaskProcessor::ITask* task, IUnknown** guard)
{
    if (delay == INFINITE) {
        ReleaseContainerGuard(guard);
        return;
    }
    if (!task)
        RaiseError(E_POINTER, &IThreadContainer::kIID);
    ComPtr<IThreadCtx::IScheduleTimer> timer;
    Ctx()->CreateScheduleTimer(&timer);
    ComPtr<IThreadCtx::IEvents> sink(new CScheduleExEvents(task, this, nullptr));
    timer->SetEvents(sink);
    timer->Set(delay);
    ReleaseContainerGuard(guard);
    *guard = timer.Detach();
}

void CImplThreadContainerDef::ScheduleHandle(HANDLE handle, IUnknown*, bool oneShot, ITaskProcessor::ITask* task,
                                             IUnknown** guard)
{
    if (!task)
        RaiseError(E_POINTER, &IThreadContainer::kIID);
    ComPtr<IThreadCtx::IScheduleHandle> schedule;
    Ctx()->CreateScheduleHandle(&schedule);
    ComPtr<IThreadCtx::IEvents> sink(new CScheduleExEvents(task, this, oneShot ? schedule.Get() : nullptr));
    schedule->SetEvents(sink);
    schedule->SetHandle(handle);
    ReleaseContainerGuard(guard);
    *guard = schedule.Detach();
}

} // namespace SYSUtils
