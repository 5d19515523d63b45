#include "runtime/FileFinder.h"

#include "platform/win/Text.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

bool NameLess(const std::u16string& a, const std::u16string& b)
{
    int c = win::WStrICmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

} // namespace

bool CFileFinder::MatchesPattern(std::u16string_view name, std::u16string_view pattern)
{
    if (pattern == u"*.*")
        pattern = u"*";
    constexpr size_t npos = std::u16string_view::npos;
    size_t n = 0, p = 0;
    size_t starAt = npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || win::WCharToLower(pattern[p]) == win::WCharToLower(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != npos) {
            // Let the last '*' take one more character and try again from there.
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

CFileFinder::CFileFinder(std::u16string_view folder, std::u16string_view pattern)
    : m_folder(folder)
{
    m_folder += u'/';
    if (DIR* dir = opendir(win::Utf16ToUtf8(m_folder).c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::u16string name = win::Utf8ToUtf16(entry->d_name);
            if (MatchesPattern(name, pattern))
                m_matches.push_back(std::move(name));
        }
        closedir(dir);
    }
    std::sort(m_matches.begin(), m_matches.end(), NameLess);
    if (!m_matches.empty())
        Load(0);
}

CFileFinder::~CFileFinder() = default;

bool CFileFinder::FindNext()
{
    if (!m_valid)
        return false;
    if (m_current + 1 >= m_matches.size()) {
        m_valid = false;
        m_matches.clear();
        return false;
    }
    Load(m_current + 1);
    return true;
}

void CFileFinder::Load(size_t index)
{
    m_current = index;
    m_valid = true;
    m_findData = FindData{};
    m_findData.fileName = m_matches[index];

    const std::string path = win::Utf16ToUtf8(m_folder + m_findData.fileName);
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 &&
        statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &st) != 0) {
        m_findData.attributes = kAttributeNormal;
        return;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.stx_mode))
        attributes |= kAttributeDirectory;
    if (!(st.stx_mode & S_IWUSR))
        attributes |= kAttributeReadOnly;
    const std::u16string& name = m_findData.fileName;
    if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..")
        attributes |= kAttributeHidden;
    m_findData.attributes = attributes ? attributes : kAttributeNormal;
    m_findData.size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    m_findData.lastAccessTime = ToFileTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
    m_findData.lastWriteTime = ToFileTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    m_findData.creationTime = (st.stx_mask & STATX_BTIME) ? ToFileTime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                                                          : ToFileTime(st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec);
}

void CFileFinder::GetFilePath(std::u16string& out) const { out = m_folder + m_findData.fileName; }

void CFileFinder::GetFileName(std::u16string& out) const { out = m_findData.fileName; }
