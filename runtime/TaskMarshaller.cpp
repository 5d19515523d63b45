#include "runtime/TaskMarshaller.h"

#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"
#include "runtime/TaskGeneric.h"
#include "runtime/ThreadContainer.h"

namespace SYSUtils {

namespace TaskMarshaller_Impl {

// The proxy task. Its task pointer changes only under the target's execution lock.
class CProxy final : public CImplObj<ITaskProcessor::ITask> {
public:
    CProxy(ITaskProcessorSerial* target, ITaskProcessor::ITask* task, bool alwaysQueue)
        : m_target(target), m_task(task), m_alwaysQueue(alwaysQueue)
    {
    }

    void Execute() override;

    // Runs the task if it is still attached (under the target's lock, or on its processor).
    void RunTask()
    {
        ComPtr<ITaskProcessor::ITask> task = m_task;
        if (task)
            task->Execute();
    }

    void Detach()
    {
        ComPtr<ITaskProcessorSerial> target = m_target;
        target->Lock(true);
        try {
            m_task.Reset();
        } catch (...) {
            target->Unlock();
            throw;
        }
        target->Unlock();
    }

private:
    ComPtr<ITaskProcessorSerial> m_target;
    ComPtr<ITaskProcessor::ITask> m_task;
    const bool m_alwaysQueue;
};

// One queued execution of a proxy.
class CTask : public CTaskGeneric {
public:
    explicit CTask(CProxy* proxy) : m_proxy(proxy) {}

protected:
    ComPtr<CProxy> m_proxy;
};

class CTask_Execute final : public CTask {
public:
    using CTask::CTask;
    void Execute() override { m_proxy->RunTask(); }
};

void CProxy::Execute()
{
    if (!m_alwaysQueue) {
        ComPtr<ITaskProcessorSerial> target = m_target;
        if (target->Lock(false)) {
            struct Unlock {
                ITaskProcessorSerial* t;
                ~Unlock() { t->Unlock(); }
            } unlock{target};
            RunTask();
            return;
        }
    }
    ComPtr<ITaskProcessor::ITask> queued(new CTask_Execute(this));
    m_target->Push(queued);
}

} // namespace TaskMarshaller_Impl

class CImplTaskMarshaller final : public CImplObj<IMarshaller> {
public:
    void Marshal(ITaskProcessor* target, IUnknown* task, bool alwaysQueue) override
    {
        Detach();
        if (!target)
            return;
        // The proxy takes the target's execution lock: the target is a serial processor.
        ComPtr<ITaskProcessorSerial> serial;
        HRESULT hr = target->QueryInterface(ITaskProcessorSerial::kIID, serial.OutVoid());
        if (FAILED(hr) || !serial)
            RaiseError(FAILED(hr) ? hr : E_NOINTERFACE, &ITaskProcessorSerial::kIID);

        ComPtr<ITaskProcessor::ITask> t;
        if (task) {
            hr = task->QueryInterface(ITaskProcessor::ITask::kIID, t.OutVoid());
            if (FAILED(hr)) {
                if (hr != E_NOINTERFACE)
                    RaiseError(hr, &ITaskProcessor::ITask::kIID);
                t.Reset();
            }
        }
        m_proxy = new TaskMarshaller_Impl::CProxy(serial, t, alwaysQueue);
    }

    ITaskProcessor::ITask* GetProxy() override { return m_proxy.Get(); }

private:
    ~CImplTaskMarshaller() override
    {
        try {
            Detach();
        } catch (...) {
        }
    }

    void Detach()
    {
        if (!m_proxy)
            return;
        m_proxy->Detach();
        m_proxy.Reset();
    }

    ComPtr<TaskMarshaller_Impl::CProxy> m_proxy;
};

void CreateTaskMarshallerObject(REFIID iid, void** out) { CreateObjectAs<CImplTaskMarshaller>(iid, out); }

void CreateTaskMarshaller(IMarshaller** out)
{
    CreateThroughRecordOrRaise(CF_TaskMarshaller, CreateTaskMarshallerObject, out);
}

} // namespace SYSUtils
