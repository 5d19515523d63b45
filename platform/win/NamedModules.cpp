#include "platform/win/NamedModules.h"

#include <map>
#include <mutex>

namespace {

struct Module {
    uintptr_t id;
    win::ModuleExports exports;
    int loads = 0;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

// By name lowered; handles are ids, so a handle outliving its module finds nothing.
std::map<std::u16string, Module>& Modules()
{
    static std::map<std::u16string, Module> modules;
    return modules;
}

uintptr_t g_nextId = 1;

std::u16string Lowered(const std::u16string& name)
{
    std::u16string out = name;
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

Module* ById(uintptr_t id)
{
    for (auto& [name, module] : Modules())
        if (module.id == id)
            return &module;
    return nullptr;
}

} // namespace

namespace win {

void RegisterNamedModule(const std::u16string& name, ModuleExports exports)
{
    std::lock_guard<std::mutex> hold(Lock());
    Modules()[Lowered(name)] = Module{g_nextId++, std::move(exports), 0};
}

void UnregisterNamedModule(const std::u16string& name)
{
    std::lock_guard<std::mutex> hold(Lock());
    Modules().erase(Lowered(name));
}

int NamedModuleLoadCount(const std::u16string& name)
{
    std::lock_guard<std::mutex> hold(Lock());
    const auto it = Modules().find(Lowered(name));
    return it == Modules().end() ? 0 : it->second.loads;
}

} // namespace win

HMODULE LoadLibraryW(LPCWSTR name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> hold(Lock());
    const auto it = Modules().find(Lowered(name));
    if (it == Modules().end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++it->second.loads;
    return reinterpret_cast<HMODULE>(it->second.id);
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    if (!module || !name)
        return nullptr;
    std::lock_guard<std::mutex> hold(Lock());
    const Module* m = ById(reinterpret_cast<uintptr_t>(module));
    if (!m)
        return nullptr;
    for (const auto& [exportName, address] : m->exports)
        if (exportName == name)
            return address;
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    std::lock_guard<std::mutex> hold(Lock());
    Module* m = module ? ById(reinterpret_cast<uintptr_t>(module)) : nullptr;
    if (!m || m->loads == 0)
        return FALSE;
    --m->loads;
    return TRUE;
}
