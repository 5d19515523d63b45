// The reference count and interface lookup every object of the Direct3D face shares (runtime's
// object helpers lie above platform/).
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>

namespace gfx {

template <class Interface>
class ComObject : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = (iid == IUnknown::kIID || iid == Interface::kIID) ? static_cast<Interface*>(this) : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace gfx
