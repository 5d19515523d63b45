// The reference-counted IUnknown base of the program's own small COM-style objects (GUI tasks,
// owner tokens): it answers IUnknown only, and its last Release deletes the object.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>

class CUnknownGeneric : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIID) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }
    ULONG RefCount() const { return m_refs.load(std::memory_order_relaxed); }

protected:
    CUnknownGeneric() = default;
    CUnknownGeneric(const CUnknownGeneric&) = delete;
    CUnknownGeneric& operator=(const CUnknownGeneric&) = delete;
    virtual ~CUnknownGeneric() = default;

private:
    std::atomic<ULONG> m_refs{0};
};
