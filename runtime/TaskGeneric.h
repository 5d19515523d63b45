// Base of the task classes that run on a runtime task processor.
#pragma once

#include "runtime/ITaskProcessor.h"
#include "runtime/ObjBase.h"

#include <atomic>

class CTaskGeneric : public SYSUtils::ITaskProcessor::ITask {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIID || iid == SYSUtils::ITaskProcessor::ITask::kIID) {
            *out = static_cast<SYSUtils::ITaskProcessor::ITask*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Deletes the task with its last reference; derived classes may add to this.
    ULONG Release() override
    {
        ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    CTaskGeneric() = default;
    virtual ~CTaskGeneric() = default;

private:
    std::atomic<ULONG> m_refs{0};
};
