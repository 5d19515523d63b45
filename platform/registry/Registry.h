// The current user's registry: a key tree kept in one text file under $XDG_CONFIG_HOME/Velmo/, reached
// through the Windows registry functions.
//
// Every change is written at once (new file, then an atomic rename; mode 0600) under an exclusive lock on a
// lock file beside it, so several processes can share the tree; each process rereads the file when another
// one has changed it. Keys and value names are case-insensitive and keep the case they were made with;
// values keep their type and their exact bytes. A damaged file is read as far as it goes and is never a
// failure; its unreadable lines are reported (SetProblemReporter) and the damaged file is kept beside the
// new one as "HKCU.reg.bad" when the tree is next written.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <string_view>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using LPLONG = LONG*;
struct SECURITY_ATTRIBUTES;
struct FILETIME;

// The one predefined root kept here.
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));

// ---- Access rights ---------------------------------------------------------------------------
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_DELETE = 0x00010000;       // the standard right DELETE
inline constexpr REGSAM KEY_READ_CONTROL = 0x00020000; // the standard right READ_CONTROL
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
inline constexpr REGSAM KEY_MAXIMUM_ALLOWED = 0x02000000; // MAXIMUM_ALLOWED: every right

// ---- Options and dispositions ----------------------------------------------------------------
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1; // accepted; such keys are kept like any other
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// ---- Value types -----------------------------------------------------------------------------
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// ---- Error codes the registry functions return beside those of WinTypes.h ----------------------
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;

// ---- Functions (return ERROR_SUCCESS or a Windows error code) ----------------------------------
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);

// Reads a value: its type, and its bytes when `data` is given. With `data` null and `dataSize` given, only
// the size is reported. A buffer that is too small gives ERROR_MORE_DATA with the size needed in *dataSize
// and leaves the buffer untouched. Texts are returned as stored: a terminator is not added.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// The same with names in UTF-8; REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data come back in UTF-8.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Stores exactly `dataSize` bytes of `type` under `name` (null or empty: the key's unnamed value).
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
// The same with names in UTF-8; text types are given in UTF-8 and stored in UTF-16.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Values in the order they were first stored; sub-keys in case-insensitive name order. `nameChars` holds
// the room of `name` (terminator included) and receives the length without the terminator. Last-write
// times are not kept: `lastWriteTime` is left untouched.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize);
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classChars, FILETIME* lastWriteTime);

namespace registry {

// Receives one line of text for each problem found in a stored file (damaged lines, a file that cannot be
// read or written). Called on the thread that met the problem, outside the registry's locks.
using ProblemReporter = std::function<void(std::u16string_view text)>;
void SetProblemReporter(ProblemReporter reporter);
void ReportProblem(std::u16string_view text);

// The folder of the current user's tree: $XDG_CONFIG_HOME/Velmo (default ~/.config/Velmo), read each
// time a key is opened from the root, so tests may point it elsewhere.
std::u16string StoreFolder();

} // namespace registry
