#include "runtime/SettingsFolders.h"

#include "platform/win/ShellFolders.h"

namespace {

constexpr DWORD kShellPathChars = 260;

bool IsSeparator(WCHAR c) { return c == u'/' || c == u'\\'; }

// Makes the folder and the folders above it; one that is already there counts as made.
bool MakeFolder(const std::u16string& path)
{
    int r = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return r == static_cast<int>(ERROR_SUCCESS) || r == static_cast<int>(ERROR_ALREADY_EXISTS);
}

std::u16string Below(std::u16string base, const WCHAR* subfolder)
{
    if (subfolder)
        AppendPathComponent(base, subfolder);
    return base;
}

} // namespace

void AppendPathComponent(std::u16string& path, std::u16string_view part)
{
    if (part.empty())
        return;
    bool pathEnds = !path.empty() && IsSeparator(path.back());
    bool partBegins = IsSeparator(part.front());
    if (pathEnds && partBegins)
        part.remove_prefix(1);
    else if (!pathEnds && !partBegins)
        path += u'/';
    path += part;
}

std::u16string GetSpecialFolderPath(std::u16string& out, bool create, const WCHAR* subfolder, int csidl)
{
    out.clear();
    WCHAR folder[kShellPathChars] = {};
    int flags = csidl | (create ? CSIDL_FLAG_CREATE : 0);
    if (SUCCEEDED(SHGetFolderPathW(nullptr, flags, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        std::u16string path = Below(folder, subfolder);
        if (!create || MakeFolder(path)) {
            out = std::move(path);
            return out;
        }
    }
    if (!create)
        return out;
    // The temporary folder stands in for a data folder that cannot be found or made.
    WCHAR temp[kShellPathChars] = {};
    DWORD n = GetTempPathW(kShellPathChars, temp);
    if (n == 0 || n >= kShellPathChars)
        return out;
    std::u16string path = Below(std::u16string(temp, n), subfolder);
    if (MakeFolder(path))
        out = std::move(path);
    return out;
}

std::u16string GetAppDataSubfolder(std::u16string& out, bool create, const WCHAR* subfolder)
{
    std::u16string sub = kAppDataFolderName;
    if (subfolder)
        AppendPathComponent(sub, subfolder);
    return GetSpecialFolderPath(out, create, sub.c_str(), CSIDL_APPDATA);
}

std::u16string GetUsersFolder(std::u16string& out, bool create, const WCHAR* subfolder)
{
    std::u16string sub = kUsersFolderName;
    if (subfolder)
        AppendPathComponent(sub, subfolder);
    return GetAppDataSubfolder(out, create, sub.c_str());
}

std::u16string GetCacheFolder(std::u16string& out, bool create)
{
    return GetAppDataSubfolder(out, create, kCacheFolderName);
}
