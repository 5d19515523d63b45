#include "services/NetUsage.h"

#include "services/Activity.h"
#include "services/TaskEx.h"
#include "services/WorkerRuntime.h"

namespace {
SYSUtils::IThreadCtx* ActivityCtx()
{
    WorkerRuntime* rt = WorkerRuntime::Instance();
    return rt ? rt->ThreadCtx() : nullptr;
}
} // namespace

NetUsage::~NetUsage()
{
    try {
        Abort();
    } catch (...) {
        // The token is dead already; only the worker context's kill could not be queued.
        m_token.Reset();
    }
}

void NetUsage::Init(const GUID& key)
{
    CActivity activity(ActivityCtx(), "NetUsage Init");
    Abort();
    m_token = new CUIMarshal(key);
}

void NetUsage::Abort()
{
    if (!m_token)
        return;
    CActivity activity(ActivityCtx(), "NetUsage Abort");
    m_token->Kill();
    if (!(m_token->GetKey() == GUID_NULL)) {
        // The worker runs in order, so the kill comes after every task the requester queued before.
        ComPtr<CTaskEx> kill(new CTaskEx_KillWorkerCtx);
        kill->PostToWorker(*this);
    }
    m_token.Reset();
}

void NetUsage::SoftAbort()
{
    if (!m_token || m_token->GetKey() == GUID_NULL)
        return;
    ComPtr<CTaskEx> soft(new CTaskEx_SoapSoftAbort);
    soft->PostToWorker(*this);
}
