// Kernel-object handles: a process-wide table from handle values to reference-counted objects,
// and the name table behind named mutexes and events.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>
#include <string>

namespace win {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    const std::u16string& Name() const { return m_name; }

private:
    friend HANDLE CreateNamed(const std::u16string&, const std::shared_ptr<KernelObject>&, std::shared_ptr<KernelObject>*);
    std::u16string m_name;
};

// Enters an object in the handle table and returns its new handle (never null).
HANDLE InsertHandle(std::shared_ptr<KernelObject> obj);
// The object behind a handle, or null when the handle is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(h));
}

// Named objects live in one in-process table. When `name` is already taken by a live object,
// that object is returned in *existing and no new entry is made; otherwise `obj` is entered.
// Returns a new handle to whichever object now carries the name.
HANDLE CreateNamed(const std::u16string& name, const std::shared_ptr<KernelObject>& obj,
                   std::shared_ptr<KernelObject>* existing);

} // namespace win

BOOL CloseHandle(HANDLE h);
BOOL DuplicateHandleSimple(HANDLE source, HANDLE* target);

// A mutex; with a name, the second creation in the process opens the first and sets
// ERROR_ALREADY_EXISTS as its last error.
HANDLE CreateMutexW(const void* security, BOOL initialOwner, LPCWSTR name);
