#include "platform/threads/Handle.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace win {
namespace {

struct HandleTable {
    // Lookups, by far the most frequent use (every wait, post and I/O call), share the lock.
    std::shared_mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> handles;
    std::map<std::u16string, std::weak_ptr<KernelObject>> names;
    uintptr_t next = 4;
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable; // lives until process exit, used from static dtors
    return *table;
}

HANDLE InsertLocked(HandleTable& t, std::shared_ptr<KernelObject> obj)
{
    uintptr_t v = t.next;
    t.next += 4;
    t.handles.emplace(v, std::move(obj));
    return reinterpret_cast<HANDLE>(v);
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> obj)
{
    auto& t = Table();
    std::lock_guard g(t.lock);
    return InsertLocked(t, std::move(obj));
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h)
{
    auto& t = Table();
    std::shared_lock g(t.lock);
    auto it = t.handles.find(reinterpret_cast<uintptr_t>(h));
    return it == t.handles.end() ? nullptr : it->second;
}

HANDLE CreateNamed(const std::u16string& name, const std::shared_ptr<KernelObject>& obj,
                   std::shared_ptr<KernelObject>* existing)
{
    auto& t = Table();
    std::lock_guard g(t.lock);
    auto it = t.names.find(name);
    if (it != t.names.end()) {
        if (auto live = it->second.lock()) {
            if (existing)
                *existing = live;
            return InsertLocked(t, live);
        }
    }
    if (existing)
        existing->reset();
    obj->m_name = name;
    t.names[name] = obj;
    return InsertLocked(t, obj);
}

} // namespace win

BOOL CloseHandle(HANDLE h)
{
    std::shared_ptr<win::KernelObject> dying;
    auto& t = win::Table();
    {
        std::lock_guard g(t.lock);
        auto it = t.handles.find(reinterpret_cast<uintptr_t>(h));
        if (it == t.handles.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        dying = std::move(it->second);
        t.handles.erase(it);
    }
    return TRUE; // the object dies here, outside the table lock, when this was its last handle
}

BOOL DuplicateHandleSimple(HANDLE source, HANDLE* target)
{
    auto obj = win::LookupHandle(source);
    if (!obj || !target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = win::InsertHandle(std::move(obj));
    return TRUE;
}

// CreateMutexW lives with the other waitable objects in Sync.cpp.
