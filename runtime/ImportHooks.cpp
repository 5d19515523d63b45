#include "runtime/ImportHooks.h"

#include "platform/win/Text.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_focusGuardInstalled{false};
std::mutex g_browserWindowsLock;
std::vector<HWND> g_browserWindows;

bool IsRegistered(HWND window)
{
    std::lock_guard lock(g_browserWindowsLock);
    return std::find(g_browserWindows.begin(), g_browserWindows.end(), window) != g_browserWindows.end();
}

} // namespace

ApiHook* ApiHookAdd(ApiHook* record, const char* moduleName, const char* functionName, void* replacement)
{
    if (!record)
        return nullptr;
    record->next = nullptr;
    record->prev = nullptr;
    if (!moduleName || !functionName)
        return record;
    record->moduleName = moduleName;
    record->functionName = functionName;
    record->replacement = replacement;
    record->flags = 0;
    record->realFunction = nullptr; // no import tables to find it in
    return record;
}

ApiHook* ApiHookRemove(ApiHook* record)
{
    if (!record || !record->realFunction)
        return nullptr;
    ApiHook* next = record->next;
    record->next = nullptr;
    record->prev = nullptr;
    return next;
}

ApiHook* ApiHookFirst() { return nullptr; }

void ApiHookPatchAllModules(const char*, void*, void*, int) {}
void ApiHookPatchModule(const char*, void*, void*, HMODULE) {}
void ApiHookPatchNewModule(HMODULE, DWORD) {}

int InstallFocusGuard()
{
    g_focusGuardInstalled.store(true);
    return 1;
}

int RemoveFocusGuard()
{
    g_focusGuardInstalled.store(false);
    return 1;
}

bool IsFocusGuardInstalled() { return g_focusGuardInstalled.load(); }

void RegisterBrowserFocusWindow(HWND window)
{
    std::lock_guard lock(g_browserWindowsLock);
    g_browserWindows.push_back(window);
}

void UnregisterBrowserFocusWindow(HWND window)
{
    std::lock_guard lock(g_browserWindowsLock);
    g_browserWindows.erase(std::remove(g_browserWindows.begin(), g_browserWindows.end(), window),
                           g_browserWindows.end());
}

std::vector<HWND> GetBrowserFocusWindows()
{
    std::lock_guard lock(g_browserWindowsLock);
    return g_browserWindows;
}

bool IsBrowserWindowClass(const WCHAR* className)
{
    if (!className)
        return false;
    return win::WStrICmp(className, u"Internet Explorer_Server") == 0 ||
           win::WStrICmp(className, u"Shell DocObject View") == 0;
}

bool FocusGuardAllowsFocus(HWND window, const WCHAR* className, const std::function<HWND(HWND)>& getParent)
{
    if (!g_focusGuardInstalled.load() || !window || !IsBrowserWindowClass(className))
        return true;
    for (HWND ancestor = getParent ? getParent(window) : nullptr; ancestor; ancestor = getParent(ancestor))
        if (IsRegistered(ancestor))
            return true;
    return false;
}
