#include "runtime/FileFinder.h"

#include "platform/threads/FileInfo.h"
#include "platform/win/Text.h"

#include <algorithm>

namespace {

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
    std::vector<std::u16string> names;
    win::ListFolder(m_folder, names);
    for (std::u16string& name : names)
        if (MatchesPattern(name, pattern))
            m_matches.push_back(std::move(name));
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

    win::FileFacts facts;
    if (!win::GetFileFacts(m_folder + m_findData.fileName, facts)) {
        m_findData.attributes = kAttributeNormal;
        return;
    }
    DWORD attributes = 0;
    if (facts.directory)
        attributes |= kAttributeDirectory;
    if (!facts.writable)
        attributes |= kAttributeReadOnly;
    const std::u16string& name = m_findData.fileName;
    if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..")
        attributes |= kAttributeHidden;
    m_findData.attributes = attributes ? attributes : kAttributeNormal;
    m_findData.size = facts.size;
    m_findData.lastAccessTime = facts.lastAccessTime;
    m_findData.lastWriteTime = facts.lastWriteTime;
    m_findData.creationTime = facts.creationTime;
}

void CFileFinder::GetFilePath(std::u16string& out) const { out = m_folder + m_findData.fileName; }

void CFileFinder::GetFileName(std::u16string& out) const { out = m_findData.fileName; }
