// The program's own intrusive reference-counted objects and their holder.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <utility>

// Base of the program's own shared objects: a count changed with interlocked operations, starting at
// 0; the releaser that brings it to 0 deletes the object. Holders (CObjPtr) make the changes.
class CAObject {
public:
    virtual ~CAObject() = default;

    void AddRefObj() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseObj()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    LONG RefCountObj() const { return m_refs.load(std::memory_order_relaxed); }
    // Whether the caller holds the only reference; when it does, every other holder's use of the object
    // happened before this answer (their releases are ordered before it), so the object may be reused.
    bool IsSoleRefObj() const { return m_refs.load(std::memory_order_acquire) == 1; }

protected:
    CAObject() = default;
    CAObject(const CAObject&) {}
    CAObject& operator=(const CAObject&) { return *this; }

private:
    std::atomic<LONG> m_refs{0};
};

// Holder of one CAObject reference.
template <class T>
class CObjPtr {
public:
    CObjPtr() = default;
    CObjPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRefObj();
    }
    CObjPtr(const CObjPtr& o) : CObjPtr(o.m_p) {}
    template <class U>
    CObjPtr(const CObjPtr<U>& o) : CObjPtr(o.Get())
    {
    }
    CObjPtr(CObjPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~CObjPtr()
    {
        if (m_p)
            m_p->ReleaseObj();
    }
    CObjPtr& operator=(T* p)
    {
        if (p)
            p->AddRefObj();
        T* old = std::exchange(m_p, p);
        if (old)
            old->ReleaseObj();
        return *this;
    }
    CObjPtr& operator=(const CObjPtr& o) { return *this = o.m_p; }
    CObjPtr& operator=(CObjPtr&& o) noexcept
    {
        if (this != &o) {
            T* old = std::exchange(m_p, std::exchange(o.m_p, nullptr));
            if (old)
                old->ReleaseObj();
        }
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const T* p) const { return m_p == p; }
    // Gives up the reference without releasing it.
    T* Detach() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};
