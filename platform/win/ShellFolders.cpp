#include "platform/win/ShellFolders.h"

#include "platform/win/Text.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kShellPathChars = 260; // room of the caller's buffer, terminator included

std::mutex& ProgramPathMutex()
{
    static std::mutex m;
    return m;
}
std::u16string& ProgramPathOverride()
{
    static std::u16string path;
    return path;
}

bool IsAbsolute(const char* p) { return p && p[0] == '/'; }

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home))
        return home;
    long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && IsAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

std::u16string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return win::FromNativePath(path);
}

// An XDG base directory: the variable when it holds an absolute path, else home + fallback.
std::u16string XdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (IsAbsolute(value))
        return StripTrailingSlashes(value);
    std::string home = HomeFolder();
    if (home.empty())
        return {};
    if (home.back() != '/')
        home += '/';
    return StripTrailingSlashes(home + fallback);
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD ErrnoToWin32(int e)
{
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    default:
        return ERROR_PATH_NOT_FOUND;
    }
}

// mkdir -p with mode 0700 for the folders it makes.
DWORD MakeFolderTree(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return ERROR_PATH_NOT_FOUND;
    if (IsFolder(path))
        return ERROR_ALREADY_EXISTS;
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(0, next);
        if (next > pos && !IsFolder(part)) {
            if (::mkdir(part.c_str(), 0700) != 0 && !(errno == EEXIST && IsFolder(part)))
                return ErrnoToWin32(errno == EEXIST ? ENOTDIR : errno);
        }
        pos = next + 1;
    }
    return ERROR_SUCCESS;
}

} // namespace

namespace win {

std::string ToNativePath(std::u16string_view path) { return Utf16ToUtf8(path); }
std::u16string FromNativePath(std::string_view path) { return Utf8ToUtf16(path); }

std::u16string GetHomeFolder()
{
    std::string home = HomeFolder();
    return home.empty() ? std::u16string() : StripTrailingSlashes(std::move(home));
}

std::u16string GetUserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::u16string GetUserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::u16string GetUserDocumentsFolder()
{
    std::string home = HomeFolder();
    if (home.empty())
        return {};
    if (home.back() != '/')
        home += '/';
    // $XDG_DOCUMENTS_DIR, else the line XDG_DOCUMENTS_DIR="..." of user-dirs.dirs (a leading $HOME
    // stands for the home folder); only an absolute path counts.
    std::string chosen;
    if (const char* value = std::getenv("XDG_DOCUMENTS_DIR"); IsAbsolute(value))
        chosen = value;
    const std::u16string config = GetUserConfigFolder();
    if (chosen.empty() && !config.empty()) {
        std::ifstream dirs(ToNativePath(config) + "/user-dirs.dirs");
        std::string line;
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        while (std::getline(dirs, line)) {
            size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
                continue;
            const size_t end = line.find('"', start + key.size());
            if (end == std::string::npos)
                continue;
            std::string value = line.substr(start + key.size(), end - start - key.size());
            if (value.rfind("$HOME", 0) == 0)
                value = home + value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
            if (IsAbsolute(value.c_str()))
                chosen = value;
        }
    }
    if (!chosen.empty())
        return StripTrailingSlashes(chosen);
    return StripTrailingSlashes(home + "Documents");
}

std::u16string GetCurrentFolder()
{
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() >= (size_t(1) << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
    return FromNativePath(buf.data());
}

std::u16string GetTempFolder()
{
    const char* value = std::getenv("TMPDIR");
    return StripTrailingSlashes(IsAbsolute(value) ? value : "/tmp");
}

std::u16string GetProgramPath()
{
    {
        std::lock_guard<std::mutex> lock(ProgramPathMutex());
        if (!ProgramPathOverride().empty())
            return ProgramPathOverride();
    }
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return FromNativePath(std::string_view(buf.data(), static_cast<size_t>(n)));
        buf.resize(buf.size() * 2);
    }
}

std::u16string GetProgramFolder() { return PathFolder(GetProgramPath()); }

void SetProgramPathForTesting(std::u16string path)
{
    std::lock_guard<std::mutex> lock(ProgramPathMutex());
    ProgramPathOverride() = std::move(path);
}

std::u16string PathFolder(std::u16string_view path)
{
    size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos)
        return {};
    if (slash == 0)
        return u"/";
    return std::u16string(path.substr(0, slash));
}

bool ResolveSymbolicLink(const std::u16string& path, std::u16string& target)
{
    namespace fs = std::filesystem;
    const fs::path link(ToNativePath(path));
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(link, ec)))
        return false;
    fs::path to = fs::read_symlink(link, ec);
    if (ec)
        return false;
    if (to.is_relative())
        to = link.parent_path() / to;
    const fs::path resolved = fs::weakly_canonical(to, ec);
    target = FromNativePath((ec ? to.lexically_normal() : resolved).string());
    return true;
}

bool PathIsNetworkPath(const std::u16string& path)
{
    if (path.size() > 2 && ((path[0] == u'/' && path[1] == u'/') || (path[0] == u'\\' && path[1] == u'\\')) &&
        path[2] != path[0])
        return true;
    // A share the desktop mounted through GVfs ("/run/user/1000/gvfs/smb-share:server=...").
    for (std::u16string_view scheme : {u"/gvfs/smb-share:", u"/gvfs/sftp:", u"/gvfs/ftp:", u"/gvfs/dav:", u"/gvfs/davs:",
                                       u"/gvfs/nfs:", u"/gvfs/afp-volume:"})
        if (path.find(scheme) != std::u16string::npos)
            return true;
    struct statfs info {};
    if (path.empty() || ::statfs(ToNativePath(path).c_str(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
        return true;
    default: return false;
    }
}

} // namespace win

HRESULT SHGetFolderPathW(void* owner, int csidl, HANDLE token, DWORD flags, LPWSTR path)
{
    if (!path)
        return E_INVALIDARG;
    path[0] = 0;
    std::u16string folder;
    switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        folder = win::GetUserDataFolder();
        break;
    case CSIDL_PERSONAL:
        folder = win::GetUserDocumentsFolder();
        break;
    default:
        return E_INVALIDARG;
    }
    if (folder.empty())
        return E_FAIL;
    if (folder.size() >= kShellPathChars)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::string native = win::ToNativePath(folder);
    HRESULT result = S_OK;
    if (!IsFolder(native)) {
        if (csidl & CSIDL_FLAG_CREATE) {
            DWORD err = MakeFolderTree(native);
            if (err != ERROR_SUCCESS && err != ERROR_ALREADY_EXISTS)
                return HRESULT_FROM_WIN32(err);
        } else {
            result = S_FALSE;
        }
    }
    folder.copy(path, folder.size());
    path[folder.size()] = 0;
    return result;
}

int SHCreateDirectoryExW(void* owner, LPCWSTR path, const void* securityAttributes)
{
    if (!path || !*path)
        return static_cast<int>(ERROR_PATH_NOT_FOUND);
    return static_cast<int>(MakeFolderTree(win::ToNativePath(path)));
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    if (module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::u16string path = win::GetProgramPath();
    if (path.empty()) {
        buffer[0] = 0;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (path.size() >= size) {
        path.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    std::u16string folder = win::GetTempFolder();
    if (folder.empty() || folder.back() != u'/')
        folder += u'/';
    if (!buffer || folder.size() + 1 > size)
        return static_cast<DWORD>(folder.size() + 1);
    folder.copy(buffer, folder.size());
    buffer[folder.size()] = 0;
    return static_cast<DWORD>(folder.size());
}
