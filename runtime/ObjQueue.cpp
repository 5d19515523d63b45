#include "runtime/ObjQueue.h"

#include "runtime/ComPtr.h"
#include "platform/threads/Sync.h"
#include "runtime/SysUtilsException.h"
#include "runtime/ThreadCtx.h"

namespace SYSUtils {

CObjQueueBase::~CObjQueueBase()
{
    for (IUnknown* p : TakeAll())
        if (p)
            p->Release();
    if (m_semaphore)
        CloseHandle(m_semaphore);
}

void CObjQueueBase::CreateQueueSemaphore()
{
    m_semaphore = CreateSemaphoreW(nullptr, 0, 0x0FFFFFFF, nullptr);
    if (!m_semaphore)
        RaiseLastError();
}

void CObjQueueBase::Append(IUnknown* object)
{
    {
        CriticalSectionLock g(m_lock);
        if (object)
            object->AddRef();
        m_list.push_back(object);
    }
    ReleaseSemaphore(m_semaphore, 1, nullptr);
}

bool CObjQueueBase::TakeHead(IUnknown** out)
{
    CriticalSectionLock g(m_lock);
    if (m_list.empty())
        return false;
    *out = m_list.front();
    m_list.pop_front();
    return true;
}

std::vector<IUnknown*> CObjQueueBase::TakeAll()
{
    CriticalSectionLock g(m_lock);
    std::vector<IUnknown*> all(m_list.begin(), m_list.end());
    m_list.clear();
    return all;
}

bool CObjQueueBase::TryPopEntry(IUnknown** out)
{
    if (IUnknown* old = *out) {
        *out = nullptr;
        old->Release();
    }
    const DWORD r = WaitForSingleObject(m_semaphore, 0);
    if (r == WAIT_TIMEOUT)
        return false;
    if (r == WAIT_FAILED)
        RaiseLastError();
    TakeHead(out);
    return true;
}

bool CObjQueueBase::PopEntry(IUnknown** out)
{
    if (TryPopEntry(out))
        return true;
    // Wait for the semaphore as one schedule among the thread's others, which keep being served.
    ComPtr<IThreadCtx> ctx;
    GetThreadCtx(&ctx);
    ComPtr<IThreadCtx::IScheduleHandle> schedule;
    ctx->CreateScheduleHandle(&schedule);
    schedule->SetHandle(m_semaphore);
    const bool fired = schedule->Wait();
    schedule.Reset();
    if (!fired)
        return false;
    TakeHead(out);
    return true;
}

void* CImplObjQueue::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == IObjQueue::kIID || iid == IObjHandler::kIID)
        return static_cast<IObjQueue*>(this);
    return nullptr;
}

void CreateObjQueueObject(REFIID iid, void** out)
{
    *out = nullptr;
    CImplObjQueue* q = new CImplObjQueue;
    q->AddRef();
    try {
        q->CreateQueueSemaphore();
    } catch (...) {
        q->Release();
        throw;
    }
    *out = q->FindInterface(iid);
    if (!*out)
        q->Release();
}

} // namespace SYSUtils
