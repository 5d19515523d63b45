// The process-wide record of the runtime and network interfaces the service layer shares, and of the
// shared web worker; with the start and the stop of the service layer's thread hand-off.
#pragma once

#include "runtime/ComPtr.h"
#include "platform/ui/GuiLoop.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/Mutators.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadCtx.h"

#include <functional>
#include <mutex>

class WorkerRuntime {
public:
    // The process's record, or null before InitWorkerRuntime and after DestroyWorkerRuntime.
    static WorkerRuntime* Instance();

    SYSUtils::IThreadCtx* ThreadCtx() const { return m_threadCtx.Get(); }
    SYSUtils::IErrorInfoEx::IFactory* ErrorFactory() const { return m_errorFactory.Get(); }
    // The network layers' tunnel chainer factories (null while the network library offers none).
    IUnknown* LayerExFactory() const { return m_layerExFactory.Get(); }
    IUnknown* LayerSimpleFactory() const { return m_layerSimpleFactory.Get(); }
    SYSUtils::IWStrFactory* WStrFactory() const { return m_wstrFactory.Get(); }
    SYSUtils::IAStrFactory* AStrFactory() const { return m_astrFactory.Get(); }
    SYSUtils::IBufferFactory* BufferFactory() const { return m_bufferFactory.Get(); }
    SYSUtils::IMutatorZLib::IFactory* ZLibFactory() const { return m_zlibFactory.Get(); }
    SYSUtils::IStreamFileFactory* StreamFileFactory() const { return m_streamFileFactory.Get(); }

    // The shared web worker, null until the first post.
    SYSUtils::ITaskProcessor* Worker() const;
    // The shared web worker, made when there is none; `onCreated` runs on a new one before anyone
    // else can push to it.
    SYSUtils::ITaskProcessor* EnsureWorker(const std::function<void(SYSUtils::ITaskProcessor*)>& onCreated);

    // Asks the shared worker to stop after the tasks queued so far, waits for it (see IThread::Stop)
    // and lets it go. The record stays usable meanwhile, since the worker's last tasks read it.
    void StopWorker();

    WorkerRuntime() = default;
    // Stops the shared worker (StopWorker), then releases the references from the last to the first.
    ~WorkerRuntime();
    WorkerRuntime(const WorkerRuntime&) = delete;
    WorkerRuntime& operator=(const WorkerRuntime&) = delete;

    // Takes the references again (each one set is released before it is replaced).
    void Fill();

private:
    // In the record's order.
    ComPtr<SYSUtils::IThreadCtx> m_threadCtx;
    ComPtr<SYSUtils::IErrorInfoEx::IFactory> m_errorFactory;
    ComPtr<IUnknown> m_layerExFactory;
    ComPtr<IUnknown> m_layerSimpleFactory;
    ComPtr<SYSUtils::IWStrFactory> m_wstrFactory;
    ComPtr<SYSUtils::IAStrFactory> m_astrFactory;
    ComPtr<SYSUtils::IBufferFactory> m_bufferFactory;
    ComPtr<SYSUtils::IMutatorZLib::IFactory> m_zlibFactory;
    ComPtr<SYSUtils::IStreamFileFactory> m_streamFileFactory;
    mutable std::mutex m_workerLock;
    ComPtr<SYSUtils::ITaskProcessor> m_worker;
};

// Start-up, GUI thread: fills the worker runtime and creates the GUI task queue with its window on
// `loop` (a queue made before is replaced), timed by `clock` (GetTickCount when empty). Raises
// SYSUtilsException when a factory or the window cannot be had.
void InitWorkerRuntime(win::ui::IGuiLoop& loop, std::function<DWORD()> clock = {});
// Start-up of a program that owns its GUI task queue: fills the worker runtime only.
void StartWorkerRuntime();
// Exit, first step: destroys the GUI task queue (tasks still queued are released unrun).
void DestroyGuiTaskQueue();
// Exit, after the logger stopped: stops the shared worker and releases the worker runtime. The
// network library and the runtime are stopped by the caller afterwards.
void DestroyWorkerRuntime();
