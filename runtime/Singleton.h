// Base of the runtime's process-wide singleton objects: no count of their own, AddRef and Release move
// a count kept for the singleton, and the runtime's tear-down pass frees the object once that count is 0.
#pragma once

#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"

#include <atomic>
#include <mutex>

namespace SYSUtils {

// T derives from CSingletonObj<T, Kind, Ifaces...>, has a default constructor (which may raise: then no
// singleton is left) and a static `kName`.
template <class T, SingletonKind Kind, class... Ifaces>
class CSingletonObj : public CObjBase, public Ifaces... {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<T*>(this)->FindInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        Count().fetch_add(1);
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(Count().fetch_add(1) + 1); }
    ULONG Release() override { return static_cast<ULONG>(Count().fetch_sub(1) - 1); }
    virtual void* FindInterface(REFIID iid) { return FindIn<Ifaces...>(static_cast<T*>(this), iid); }

    // Creation routine for the class-factory record.
    static void Create(REFIID iid, void** out)
    {
        *out = nullptr;
        std::lock_guard g(Lock());
        T* obj = Instance().load(std::memory_order_acquire);
        if (!obj) {
            obj = new T;
            Instance().store(obj, std::memory_order_release);
            RegisterSingleton(Kind, SingletonSlot{T::kName, &Count(), &Destroy, &Exists});
        }
        *out = obj->FindInterface(iid);
        if (*out)
            Count().fetch_add(1);
    }
    static std::atomic<LONG>& Count()
    {
        static std::atomic<LONG> count{0};
        return count;
    }
    // The live singleton or null, without a reference.
    static T* Peek() { return Instance().load(std::memory_order_acquire); }

protected:
    CSingletonObj() = default;
    virtual ~CSingletonObj() = default;

private:
    static std::atomic<T*>& Instance()
    {
        static std::atomic<T*> obj{nullptr};
        return obj;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static void Destroy()
    {
        std::lock_guard g(Lock());
        delete Instance().exchange(nullptr);
    }
    static bool Exists() { return Instance().load() != nullptr; }
};

} // namespace SYSUtils
