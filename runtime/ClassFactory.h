// A class-factory record: the IClassFactoryEx of one class and the creation routine installed by the
// first code that needs the class. Its counts move the library's object count `Count`.
#pragma once

#include "runtime/SysUtils.h"

#include <atomic>

namespace SYSUtils {

template <std::atomic<LONG>& (*Count)()>
class CImplCFT final : public IClassFactoryEx {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIID || iid == IClassFactory::kIID || iid == IClassFactoryEx::kIID) {
            *out = static_cast<IClassFactoryEx*>(this);
            Count().fetch_add(1);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(Count().fetch_add(1) + 1); }
    ULONG Release() override { return static_cast<ULONG>(Count().fetch_sub(1) - 1); }
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        try {
            CreateObject(iid, out);
        } catch (...) {
            return HResultFromCurrentException();
        }
        return *out ? S_OK : E_NOINTERFACE;
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            Count().fetch_add(1);
        else
            Count().fetch_sub(1);
        return S_OK;
    }
    void CreateObject(REFIID iid, void** out) override
    {
        *out = nullptr;
        CreationRoutine r = m_routine.load(std::memory_order_acquire);
        if (!r)
            return;
        CreationActivity activity(iid);
        r(iid, out);
    }
    // Installs `routine` unless the record has one already.
    void Install(CreationRoutine routine)
    {
        CreationRoutine expected = nullptr;
        m_routine.compare_exchange_strong(expected, routine, std::memory_order_acq_rel);
    }

private:
    std::atomic<CreationRoutine> m_routine{nullptr};
};

} // namespace SYSUtils
