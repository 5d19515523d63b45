// Function hooks and the browser focus guard.
//
// The hook records keep their shape, but this platform has no import tables to rewrite: a hook never
// finds its real function, so every record stays unregistered and nothing is patched. Calls that need
// replacing go through the user-interface layer's own function table instead.
//
// The focus guard keeps embedded browser windows from taking the keyboard focus unless they sit inside a
// window that asked for it. The window layer asks FocusGuardAllowsFocus before it moves the focus.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <vector>

struct HWND__;
using HWND = HWND__*;
using HMODULE = HANDLE;

// One hooked function; registered records form a list, newest first.
struct ApiHook {
    ApiHook* next = nullptr;
    ApiHook* prev = nullptr;
    const char* moduleName = nullptr;   // the caller's text, not copied
    const char* functionName = nullptr; // the caller's text, not copied
    DWORD flags = 0;
    void* realFunction = nullptr;       // null: the function was not found and the record is unregistered
    void* replacement = nullptr;
};

// Initialises `record` for `functionName` of `moduleName`. The function cannot be found here, so the
// record comes back unregistered (realFunction null) and nothing is patched. Returns `record`.
ApiHook* ApiHookAdd(ApiHook* record, const char* moduleName, const char* functionName, void* replacement);
// Removes a registered record and returns its successor; null for an unregistered record.
ApiHook* ApiHookRemove(ApiHook* record);
// The newest registered record, or null.
ApiHook* ApiHookFirst();
// Rewriting import entries: nothing to do on this platform.
void ApiHookPatchAllModules(const char* moduleName, void* from, void* to, int skipOwnModule);
void ApiHookPatchModule(const char* moduleName, void* from, void* to, HMODULE moduleBase);
void ApiHookPatchNewModule(HMODULE module, DWORD loadFlags);

// Switches the focus guard on (1; also when it already was) and off (1).
int InstallFocusGuard();
int RemoveFocusGuard();
bool IsFocusGuardInstalled();

// Windows that host an embedded browser and may give it the focus. Duplicates are kept in registration
// order; unregistering removes every entry of the window.
void RegisterBrowserFocusWindow(HWND window);
void UnregisterBrowserFocusWindow(HWND window);
std::vector<HWND> GetBrowserFocusWindows();

// Whether a window class is one of the embedded browser's ("Internet Explorer_Server",
// "Shell DocObject View", any letter case).
bool IsBrowserWindowClass(const WCHAR* className);

// The guard's decision for moving the focus to `window` of class `className`: refused when the guard is
// on, the window is a browser window and none of its ancestors (from its parent up, as `getParent`
// reports them) is registered; allowed otherwise.
bool FocusGuardAllowsFocus(HWND window, const WCHAR* className, const std::function<HWND(HWND)>& getParent);
