#include "services/WorkerRuntime.h"

#include "netutils/NetUtils.h"
#include "runtime/WorkerThread.h"
#include "services/GuiTaskQueue.h"

#include <memory>

namespace {
std::unique_ptr<WorkerRuntime> g_runtime;
std::unique_ptr<GuiTaskQueue> g_queue;

template <class I>
void QueryFrom(IUnknown* source, ComPtr<I>& out)
{
    out.Reset();
    ComQIPtr<I> q(source); // a failure other than E_NOINTERFACE raises
    out = q.Get();
}
} // namespace

WorkerRuntime* WorkerRuntime::Instance() { return g_runtime.get(); }

void WorkerRuntime::Fill()
{
    SysUtilsInitialize();
    m_bufferFactory = SYSUtils::GetBufferFactory();
    if (!m_bufferFactory)
        SYSUtils::RaiseError(E_NOINTERFACE, &SYSUtils::IBufferFactory::kIID);
    QueryFrom(m_bufferFactory.Get(), m_errorFactory);
    QueryFrom(m_bufferFactory.Get(), m_wstrFactory);
    QueryFrom(m_bufferFactory.Get(), m_astrFactory);
    QueryFrom(m_bufferFactory.Get(), m_streamFileFactory);
    SYSUtils::GetZLibFactory(m_zlibFactory.ReleaseAndGetAddressOf());
    SYSUtils::GetThreadCtx(m_threadCtx.ReleaseAndGetAddressOf());
    NetUtilsInitialize();
    // The tunnel chainer factories come with the network layers' tunnels; until the library offers
    // them these stay empty.
    m_layerExFactory.Reset();
    m_layerSimpleFactory.Reset();
}

SYSUtils::ITaskProcessor* WorkerRuntime::Worker() const
{
    std::lock_guard g(m_workerLock);
    return m_worker.Get();
}

SYSUtils::ITaskProcessor* WorkerRuntime::EnsureWorker(const std::function<void(SYSUtils::ITaskProcessor*)>& onCreated)
{
    std::lock_guard g(m_workerLock);
    if (!m_worker) {
        SysUtilsInitialize();
        ComPtr<SYSUtils::ITaskProcessor> worker;
        SYSUtils::CreateWorkerThread(&worker);
        if (!worker)
            SYSUtils::RaiseError(E_NOINTERFACE, &SYSUtils::ITaskProcessor::kIID);
        m_worker = worker;
        if (onCreated)
            onCreated(m_worker.Get());
    }
    return m_worker.Get();
}

void WorkerRuntime::StopWorker()
{
    ComPtr<SYSUtils::ITaskProcessor> worker;
    {
        std::lock_guard g(m_workerLock);
        worker = m_worker;
    }
    if (worker) {
        try {
            ComQIPtr<SYSUtils::IThread> thread(worker.Get());
            if (thread)
                thread->Stop();
        } catch (...) {
        }
    }
    std::lock_guard g(m_workerLock);
    m_worker.Reset();
}

WorkerRuntime::~WorkerRuntime()
{
    StopWorker();
    m_streamFileFactory.Reset();
    m_zlibFactory.Reset();
    m_bufferFactory.Reset();
    m_astrFactory.Reset();
    m_wstrFactory.Reset();
    m_layerSimpleFactory.Reset();
    m_layerExFactory.Reset();
    m_errorFactory.Reset();
    m_threadCtx.Reset();
}

void StartWorkerRuntime()
{
    if (!g_runtime)
        g_runtime = std::make_unique<WorkerRuntime>();
    g_runtime->Fill();
}

void InitWorkerRuntime(win::ui::IGuiLoop& loop, std::function<DWORD()> clock)
{
    StartWorkerRuntime();
    g_queue.reset(); // the window a queue held before goes first
    g_queue = std::make_unique<GuiTaskQueue>(loop, std::move(clock));
}

void DestroyGuiTaskQueue() { g_queue.reset(); }

void DestroyWorkerRuntime()
{
    if (g_runtime)
        g_runtime->StopWorker(); // while the record is still there for the worker's last tasks
    g_runtime.reset();
}
