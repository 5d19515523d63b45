// Libraries loaded at run time by name: LoadLibraryW, GetProcAddress and FreeLibrary over the modules
// this process registered under a name. A module is a table of named entry points; nothing is read
// from disk. A name nobody registered does not load. Handles count their loads; a module taken away
// while loaded leaves its handles loading nothing more. Any thread.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

using HMODULE = HANDLE; // as the shell folders declare it
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
// An entry point's address; the caller casts it to the entry's own type.
using FARPROC = void*;

namespace win {

using ModuleExports = std::vector<std::pair<std::string, FARPROC>>;

// Registers (or replaces) the module `name`, compared without case, with its exports.
void RegisterNamedModule(const std::u16string& name, ModuleExports exports);
// Takes the module away; its handles still out find no entry points.
void UnregisterNamedModule(const std::u16string& name);
// How many loads of the module are not freed yet (0 when it is not registered).
int NamedModuleLoadCount(const std::u16string& name);

} // namespace win

// The module's handle, one more load counted; null (ERROR_MOD_NOT_FOUND) when no module of that
// name is registered.
HMODULE LoadLibraryW(LPCWSTR name);
// The export of that exact name, null when the module has none or the handle loads nothing.
FARPROC GetProcAddress(HMODULE module, const char* name);
// One load less; FALSE for a handle that loads nothing.
BOOL FreeLibrary(HMODULE module);
