// Shell folders, the program's own path and the temporary folder, mapped to the XDG base directories.
//
// Paths are returned as UTF-16 text with '/' separators and no trailing separator (GetTempPathW keeps the
// trailing separator the callers of that function expect).
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

using HMODULE = HANDLE;

// ---- Folder ids for SHGetFolderPathW ----------------------------------------------------------
inline constexpr int CSIDL_PERSONAL = 0x0005;      // the user's documents (GetUserDocumentsFolder)
inline constexpr int CSIDL_APPDATA = 0x001A;       // the user's data folder: $XDG_DATA_HOME or ~/.local/share
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C; // the same folder (no roaming profiles here)
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;   // create the folder when it is missing
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// Fills `path` (room for 260 characters) with the folder of `csidl`. S_OK when the folder exists (or was
// created with CSIDL_FLAG_CREATE), S_FALSE when it does not exist, E_INVALIDARG for an unknown id or a
// null path, E_FAIL when there is no home folder, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) when the
// path does not fit, and HRESULT_FROM_WIN32 of the error when the folder cannot be created.
HRESULT SHGetFolderPathW(void* owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

// Creates the folder and every missing folder above it (mode 0700). ERROR_SUCCESS, ERROR_ALREADY_EXISTS
// when the folder was there, ERROR_PATH_NOT_FOUND for an empty or relative path, ERROR_ACCESS_DENIED or
// ERROR_PATH_NOT_FOUND when a part cannot be made.
int SHCreateDirectoryExW(void* owner, LPCWSTR path, const void* securityAttributes);

// The program's own file (module must be null). Returns the characters copied without the terminator;
// when the buffer is too small the text is truncated, terminated, `size` is returned and the last error is
// ERROR_INSUFFICIENT_BUFFER. 0 with the last error set on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The temporary folder with a trailing '/'. Returns its length without the terminator, or the size needed
// including the terminator when the buffer is too small.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);

namespace win {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. Empty when there is no home folder.
std::u16string GetUserDataFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Empty when there is no home folder.
std::u16string GetUserConfigFolder();
// The user's home folder ($HOME when it is an absolute path, else the password entry's). Empty when there
// is none.
std::u16string GetHomeFolder();
// The documents folder: $XDG_DOCUMENTS_DIR, else the one named in user-dirs.dirs of the config folder,
// else ~/Documents. Empty when there is no home folder.
std::u16string GetUserDocumentsFolder();
// $TMPDIR when it is an absolute path, else /tmp.
std::u16string GetTempFolder();
// The process's current folder (where relative file names lead); empty when it cannot be read.
std::u16string GetCurrentFolder();
// The full path of the running program (/proc/self/exe), and the folder that holds it.
std::u16string GetProgramPath();
std::u16string GetProgramFolder();

// Makes GetProgramPath (and everything built on it) answer `path` instead of the real program; an empty
// path restores the real one. For tests that need a program folder of their own.
void SetProgramPathForTesting(std::u16string path);

// Path text conversions for the file system: UTF-16 <-> the UTF-8 bytes the kernel sees.
std::string ToNativePath(std::u16string_view path);
std::u16string FromNativePath(std::string_view path);

// The folder part of a path ("/a/b/c" -> "/a/b", "/a" -> "/", "c" -> "").
std::u16string PathFolder(std::u16string_view path);

// The target of a symbolic link, absolute (a relative target is taken from the link's folder) and
// without dot segments; false, with `target` untouched, when `path` is no symbolic link. The target
// need not exist.
bool ResolveSymbolicLink(const std::u16string& path, std::u16string& target);

// Whether a path leads to another machine: a "//server/share" or "\\server\share" name, or a place on
// a share mounted through GVfs, or a place on a network file system (NFS, SMB/CIFS).
bool PathIsNetworkPath(const std::u16string& path);

} // namespace win
