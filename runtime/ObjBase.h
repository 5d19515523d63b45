// Component objects: the object count every runtime object takes part in, and the implementation
// base that gives a class reference counting and interface lookup by IID.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <type_traits>

// Live runtime objects plus factory locks and references to the generic object.
LONG SysUtilsObjectCountValue();

namespace SYSUtils {

std::atomic<LONG>& ObjectCount();

// Empty base of every implementation class: counts the object while it lives.
class CObjBase {
protected:
    CObjBase() { ObjectCount().fetch_add(1, std::memory_order_relaxed); }
    CObjBase(const CObjBase&) : CObjBase() {}
    CObjBase& operator=(const CObjBase&) { return *this; }
    ~CObjBase() { ObjectCount().fetch_sub(1, std::memory_order_acq_rel); }
};

// Finds `iid` among the interfaces I... of `self`; IUnknown answers the first one.
template <class First, class... Rest, class Self>
void* FindIn(Self* self, REFIID iid)
{
    if (iid == IUnknown::kIID || iid == First::kIID)
        return static_cast<First*>(self);
    void* found = nullptr;
    ((found == nullptr && iid == Rest::kIID ? (found = static_cast<Rest*>(self), 0) : 0), ...);
    return found;
}

// Adds one to a process-wide object count while it lives (no count: nothing).
template <std::atomic<LONG>& (*Count)()>
class CCountedMember {
public:
    CCountedMember() { Count().fetch_add(1, std::memory_order_relaxed); }
    CCountedMember(const CCountedMember&) : CCountedMember() {}
    CCountedMember& operator=(const CCountedMember&) { return *this; }
    ~CCountedMember() { Count().fetch_sub(1, std::memory_order_acq_rel); }
};

// Reference counting and QueryInterface for an ordinary (non-singleton) object implementing Ifaces...,
// counted in the object count `Count`. The count starts at 0; the creator's first AddRef makes it 1;
// the last Release deletes the object. A class whose interfaces derive from other interfaces overrides
// FindInterface to answer the bases too.
template <std::atomic<LONG>& (*Count)(), class... Ifaces>
class CImplObjCounted : public Ifaces... {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        void* p = FindInterface(iid);
        *out = p;
        if (!p)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }
    virtual void* FindInterface(REFIID iid) { return FindIn<Ifaces...>(this, iid); }
    ULONG RefCount() const { return m_refs.load(std::memory_order_acquire); }

protected:
    CImplObjCounted() = default;
    virtual ~CImplObjCounted() = default;

private:
    [[no_unique_address]] CCountedMember<Count> m_counted;
    std::atomic<ULONG> m_refs{0};
};

template <>
class CCountedMember<nullptr> {
};

// An object that takes part in no object count (tasks, sinks, internal helpers).
template <class... Ifaces>
class CImplUncounted : public CImplObjCounted<nullptr, Ifaces...> {
protected:
    CImplUncounted() = default;
};

// A runtime object, counted in SysUtilsObjectCount.
template <class... Ifaces>
class CImplObj : public CImplObjCounted<&ObjectCount, Ifaces...> {
protected:
    CImplObj() = default;
};

// A face embedded in its owner (an event sink, a timer task, a stream over a member): it lives
// exactly as long as the owner, so it keeps no count of its own (AddRef and Release answer 1).
// QueryInterface answers IUnknown, Face and the interfaces Face derives from that are named in
// Bases..., all with the one Face pointer.
template <class Face, class... Bases>
class CImplEmbedded : public Face {
    static_assert((std::is_base_of_v<Bases, Face> && ...), "a face answers only for its own base interfaces");

public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIID || iid == Face::kIID || ((iid == Bases::kIID) || ...)) {
            *out = static_cast<Face*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

protected:
    CImplEmbedded() = default;
    ~CImplEmbedded() = default;
};

// Creation routine of an ordinary class: make it, take a reference, hand out `iid` or destroy it.
template <class T, class... Args>
void CreateObjectAs(REFIID iid, void** out, Args&&... args)
{
    *out = nullptr;
    T* obj = new T(std::forward<Args>(args)...);
    obj->AddRef();
    void* p = obj->FindInterface(iid);
    if (p) {
        *out = p; // the creator's reference passes to the caller
        return;
    }
    obj->Release();
}

} // namespace SYSUtils
