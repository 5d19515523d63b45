// The program's own objects of one COM interface: a count that starts at 1 and changes with
// interlocked operations, deletion by the release that brings it to 0, and QueryInterface answering
// IUnknown and the interface (E_NOINTERFACE otherwise).
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>

template <class I>
class ComObject : public I {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == I::kIID) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};
