#include "services/TaskEx.h"

#include "services/AppIds.h"
#include "runtime/TaskGeneric.h"
#include "runtime/ThreadContainer.h"
#include "services/GuiTaskQueue.h"
#include "services/NetUsage.h"
#include "services/TaskGui.h"
#include "services/WorkerRuntime.h"

namespace {
// Where the worker keeps its thread container, so that the container (and the error filter in its
// object map) lives as long as the worker thread.
constexpr GUID kKeepContainerKey = MakeGuid("C3D6A1E2-7B5F-4A09-8E3D-2F61B8C4A507");
} // namespace

void PostUnhandledErrorToGui(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<CTaskGui> task(new CTaskGui_UnhandledErr(error));
    PostGuiTask(task);
}

SYSUtils::IObjGuidMap* CTaskEx::WorkerObjectMap()
{
    WorkerRuntime* rt = WorkerRuntime::Instance();
    SYSUtils::IThreadCtx* ctx = rt ? rt->ThreadCtx() : nullptr;
    return ctx ? ctx->GetObjectMap() : nullptr;
}

void CTaskEx::Execute()
{
    RunGuarded(
        [this] {
            ComPtr<IUnknown> context;
            if (m_owner)
                if (SYSUtils::IObjGuidMap* map = WorkerObjectMap())
                    map->Get(m_owner->GetKey(), &context);
            Run(context);
        },
        [this](SYSUtils::IErrorInfoEx* error) { OnUnhandledError(error); });
}

void CTaskEx::OnUnhandledError(SYSUtils::IErrorInfoEx* error) { PostUnhandledErrorToGui(error); }

void CTaskEx::PostToWorker(NetUsage& usage)
{
    m_owner = usage.GetToken();
    WorkerRuntime* rt = WorkerRuntime::Instance();
    if (!rt)
        SYSUtils::RaiseError(E_UNEXPECTED, &SYSUtils::ITaskProcessor::kIID);
    SYSUtils::ITaskProcessor* worker = rt->EnsureWorker([&usage](SYSUtils::ITaskProcessor* fresh) {
        // The filter is the worker's first task.
        ComPtr<CTaskEx> filter(new CTaskEx_SetErrFilter);
        filter->m_owner = usage.GetToken();
        fresh->Push(filter);
    });
    worker->Push(this);
}

void PostWorkerCommand(CTaskEx* task)
{
    NetUsage temporary;
    temporary.Init(GUID_NULL);
    task->PostToWorker(temporary);
    temporary.Abort();
}

void CTaskINet::Start(NetUsage& usage)
{
    const HRESULT hr = NewRandomGuid(&m_key);
    if (FAILED(hr))
        SYSUtils::RaiseHResult(hr);
    usage.Init(m_key);
    PostToWorker(usage);
}

void CTaskEx_SetErrFilter::Run(IUnknown*)
{
    ComPtr<SYSUtils::IThreadContainer> container;
    SYSUtils::GetThreadContainer(&container);
    ComPtr<SYSUtils::IServer::IEvents> filter(new CUnhandlerErrFilter);
    container->GetObjectMap()->Set(SYSUtils::IServer::IEvents::kIID, filter);
    if (SYSUtils::IObjGuidMap* map = WorkerObjectMap())
        map->Set(kKeepContainerKey, container);
}

void CTaskEx_KillWorkerCtx::Run(IUnknown* context)
{
    if (!context || !m_owner)
        return;
    if (SYSUtils::IObjGuidMap* map = WorkerObjectMap())
        map->Set(m_owner->GetKey(), nullptr);
}

void CTaskEx_SoapSoftAbort::Run(IUnknown* context)
{
    if (!context || !m_owner)
        return;
    ComQIPtr<IWorkerCtxSoftAbort> keeper(context);
    if (keeper && keeper->KeepOnSoftAbort())
        return;
    if (SYSUtils::IObjGuidMap* map = WorkerObjectMap())
        map->Set(m_owner->GetKey(), nullptr);
}

void CUnhandlerErrFilter::OnError(SYSUtils::IErrorInfoEx* error) { PostUnhandledErrorToGui(error); }
