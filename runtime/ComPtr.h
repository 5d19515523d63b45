// Holders of the runtime's COM-style interfaces.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/SysUtilsException.h"

#include <memory>
#include <utility>

// Holds one reference of an interface.
template <class I>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(I* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(I* p)
    {
        if (p)
            p->AddRef();
        I* old = std::exchange(m_p, p);
        if (old)
            old->Release();
        return *this;
    }
    ComPtr& operator=(const ComPtr& o) { return *this = o.m_p; }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        if (this != std::addressof(o)) {
            I* old = std::exchange(m_p, std::exchange(o.m_p, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    void Reset()
    {
        if (I* old = std::exchange(m_p, nullptr))
            old->Release();
    }
    // Takes a pointer whose reference passes to the holder.
    void Attach(I* p)
    {
        Reset();
        m_p = p;
    }
    I* Detach() { return std::exchange(m_p, nullptr); }
    // Out-slot: releases what was held and gives the address to fill.
    I** operator&()
    {
        Reset();
        return &m_p;
    }
    I** ReleaseAndGetAddressOf()
    {
        Reset();
        return &m_p;
    }
    void** OutVoid()
    {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }

    I* Get() const { return m_p; }
    I* operator->() const { return m_p; }
    operator I*() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

protected:
    I* m_p = nullptr;
};

// An interface holder filled by QueryInterface: E_NOINTERFACE leaves it null, any other failure raises
// an object-creation error with the interface's IID.
template <class I>
class ComQIPtr : public ComPtr<I> {
public:
    ComQIPtr() = default;
    ComQIPtr(IUnknown* p) { *this = p; }
    ComQIPtr(const ComQIPtr& o) : ComPtr<I>(o) {}
    ComQIPtr& operator=(const ComQIPtr& o)
    {
        ComPtr<I>::operator=(o);
        return *this;
    }
    ComQIPtr& operator=(IUnknown* p)
    {
        if (this->m_p && p == static_cast<IUnknown*>(this->m_p))
            return *this; // already held
        // Asked before the held interface goes: `p` may be another interface of an object that
        // lives only through this holder.
        void* out = nullptr;
        const HRESULT hr = p ? p->QueryInterface(I::kIID, &out) : S_OK;
        this->Reset();
        if (FAILED(hr)) {
            if (hr != E_NOINTERFACE)
                RaiseCreateObjectError(hr, nullptr, &I::kIID, 0);
            return *this;
        }
        this->m_p = static_cast<I*>(out);
        return *this;
    }
};
