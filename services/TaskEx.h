// Tasks of the shared web worker: web-service requests, downloads and the XMPP contexts' outgoing
// operations run there one at a time, in posting order. Each task carries its requester's token; the
// worker finds the requester's worker-side context by the token's key.
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/IServer.h"
#include "runtime/ObjGuidMap.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"
#include "services/UIMarshal.h"

#include <atomic>

class NetUsage;

class CTaskEx : public SYSUtils::CImplUncounted<SYSUtils::ITaskProcessor::ITask> {
public:

    // Called by the worker: looks the owner's context up and runs the task; an exception goes to
    // OnUnhandledError and the worker goes on.
    void Execute() final;
    // The task's work on the worker; `context` is the requester's worker-side context or null.
    virtual void Run(IUnknown* context) = 0;
    // By default the error travels to the GUI thread and takes the path of unhandled GUI task errors.
    virtual void OnUnhandledError(SYSUtils::IErrorInfoEx* error);

    // Queues the task on the shared worker (made on the first post) with the usage's current token as
    // its owner. Raises SYSUtilsException when there is no worker runtime.
    void PostToWorker(NetUsage& usage);

    CUIMarshal* GetOwner() const { return m_owner.Get(); }

    // The calling (worker) thread's object map, where requesters' contexts live under their keys.
    static SYSUtils::IObjGuidMap* WorkerObjectMap();

protected:
    CTaskEx() = default;
    ~CTaskEx() override = default;

    ComPtr<CUIMarshal> m_owner;

private:
};

// A task that starts a requester's activity with a context of its own (a download, a SOAP request).
class CTaskINet : public CTaskEx {
public:
    // A fresh key for the task, the usage re-initialised with it (aborting the previous activity),
    // then the post. Raises SYSUtilsException when no key can be made; nothing is posted then.
    void Start(NetUsage& usage);
    const GUID& GetKey() const { return m_key; }

protected:
    GUID m_key{};
};

// Offered by a worker-side context that must survive a soft abort: a request already handed whole to
// its connection, waiting for the reply.
struct IWorkerCtxSoftAbort : IUnknown {
    static constexpr IID kIID = MakeGuid("3B7E5F0A-2C41-4D8E-9A6B-51C0E2D7F813");
    virtual bool KeepOnSoftAbort() = 0;
};

// Worker commands; each is posted with an owner.
// Installs the worker's unhandled-error filter (the first task of the worker).
class CTaskEx_SetErrFilter : public CTaskEx {
public:
    void Run(IUnknown* context) override;
};
// Destroys the owner's worker-side context.
class CTaskEx_KillWorkerCtx : public CTaskEx {
public:
    void Run(IUnknown* context) override;
};
// Destroys the owner's worker-side context unless it keeps itself on a soft abort.
class CTaskEx_SoapSoftAbort : public CTaskEx {
public:
    void Run(IUnknown* context) override;
};

// The worker thread's filter for errors of tasks other than CTaskEx: they take the same path to the GUI thread.
class CUnhandlerErrFilter : public SYSUtils::CImplUncounted<SYSUtils::IServer::IEvents> {
public:
    void OnError(SYSUtils::IErrorInfoEx* error) override;

private:
    ~CUnhandlerErrFilter() override = default;
};

// Posts a worker command that has no requester (the HTTP engine's settings and mode commands): under a
// temporary token with the all-zero key, which is aborted at once (no context to kill).
void PostWorkerCommand(CTaskEx* task);

// Sends an error to the GUI thread, where CTaskGui::OnUnhandledError handles it.
void PostUnhandledErrorToGui(SYSUtils::IErrorInfoEx* error);
