// The per-user data folders: "Velmo Details" in the user's data folder, with "Users" (one folder per
// signed-in user), "Cache", "Logs" and the like below it. Paths use '/' between their parts.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

inline constexpr const WCHAR* kAppDataFolderName = u"Velmo Details";
inline constexpr const WCHAR* kUsersFolderName = u"Users";
inline constexpr const WCHAR* kCacheFolderName = u"Cache";

// The shell folder `csidl` with `subfolder` (may be null or empty, may hold several parts) appended.
// With `create` the whole path is made; when the shell folder cannot be found or the path cannot be
// made, the same subfolder under the temporary folder is used instead (made the same way), and the
// result is empty when that fails too. Without `create` a failed look-up gives the empty text and the
// path is not checked. `out` receives the result, which is also returned.
std::u16string GetSpecialFolderPath(std::u16string& out, bool create, const WCHAR* subfolder, int csidl);

// "<user data>/Velmo Details[/<subfolder>]".
std::u16string GetAppDataSubfolder(std::u16string& out, bool create, const WCHAR* subfolder);
// "<user data>/Velmo Details/Users[/<subfolder>]".
std::u16string GetUsersFolder(std::u16string& out, bool create, const WCHAR* subfolder);
// "<user data>/Velmo Details/Cache".
std::u16string GetCacheFolder(std::u16string& out, bool create);

// Appends `part` with exactly one separator between the two: nothing for an empty part; a leading
// separator of `part` is dropped when `path` ends with one, and one is added when neither has it (an
// empty path included). '\' counts as a separator where one is looked for, '/' is the one added.
void AppendPathComponent(std::u16string& path, std::u16string_view part);
