#include "platform/threads/FileInfo.h"

#include "platform/win/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace win {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kEpochDifference = 11644473600ull;

ULONGLONG ToFileTime(int64_t seconds, uint32_t nanoseconds)
{
    if (seconds < -static_cast<int64_t>(kEpochDifference))
        return 0;
    return (static_cast<ULONGLONG>(seconds + static_cast<int64_t>(kEpochDifference)) * 10000000ull) +
           nanoseconds / 100;
}

} // namespace

bool ListFolder(const std::u16string& folder, std::vector<std::u16string>& names)
{
    DIR* dir = ::opendir(Utf16ToUtf8(folder).c_str());
    if (!dir)
        return false;
    while (dirent* entry = ::readdir(dir))
        names.push_back(Utf8ToUtf16(entry->d_name));
    ::closedir(dir);
    return true;
}

bool GetFileFacts(const std::u16string& path, FileFacts& out)
{
    const std::string p = Utf16ToUtf8(path);
    struct statx st {};
    if (::statx(AT_FDCWD, p.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 &&
        ::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &st) != 0)
        return false;
    out.directory = S_ISDIR(st.stx_mode);
    out.writable = (st.stx_mode & S_IWUSR) != 0;
    out.size = out.directory ? 0 : st.stx_size;
    out.lastAccessTime = ToFileTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
    out.lastWriteTime = ToFileTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    out.birthTimeKnown = (st.stx_mask & STATX_BTIME) != 0;
    out.creationTime = (st.stx_mask & STATX_BTIME) ? ToFileTime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                                                   : ToFileTime(st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec);
    return true;
}

bool CanMakeEntriesIn(const std::u16string& folder)
{
    return ::access(Utf16ToUtf8(folder).c_str(), W_OK | X_OK) == 0;
}

bool SetFileUserAttribute(const std::u16string& path, const char* name, const std::string& value)
{
    const std::string attribute = std::string("user.") + name;
    return ::setxattr(Utf16ToUtf8(path).c_str(), attribute.c_str(), value.data(), value.size(), 0) == 0;
}

bool GetFileUserAttribute(const std::u16string& path, const char* name, std::string& value)
{
    const std::string p = Utf16ToUtf8(path);
    const std::string attribute = std::string("user.") + name;
    char buffer[256];
    const ssize_t n = ::getxattr(p.c_str(), attribute.c_str(), buffer, sizeof buffer);
    if (n < 0)
        return false;
    value.assign(buffer, static_cast<size_t>(n));
    return true;
}

} // namespace win
