#include "runtime/LogRotator.h"

#include "platform/threads/File.h"
#include "runtime/FileFinder.h"

#include <algorithm>
#include <vector>

namespace {

// The name without its extension (the text from the last '.', when that comes after the last '_').
std::u16string_view StripExtension(std::u16string_view name)
{
    const size_t dot = name.rfind(u'.');
    const size_t underscore = name.rfind(u'_');
    if (dot != std::u16string_view::npos && (underscore == std::u16string_view::npos || dot > underscore))
        return name.substr(0, dot);
    return name;
}

std::u16string_view PrefixOf(std::u16string_view name)
{
    const size_t underscore = name.rfind(u'_');
    return underscore == std::u16string_view::npos ? name : name.substr(0, underscore);
}

} // namespace

DWORD LogFileNumber(std::u16string_view name)
{
    name = StripExtension(name);
    const size_t underscore = name.rfind(u'_');
    if (underscore == std::u16string_view::npos)
        return 0;
    uint64_t value = 0;
    for (size_t i = underscore + 1; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(name[i] - u'0');
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<DWORD>(value);
}

bool LogFileNameLess(std::u16string_view a, std::u16string_view b)
{
    const std::u16string_view pa = PrefixOf(a), pb = PrefixOf(b);
    if (pa != pb)
        return pa < pb; // char16_t compares as unsigned code units
    return LogFileNumber(a) < LogFileNumber(b);
}

void CStdLogRotator::Rotate(const std::u16string& folder, const std::u16string& extension)
{
    std::vector<std::u16string> names;
    for (CFileFinder finder(folder, u"*" + extension); finder.IsValid(); finder.FindNext()) {
        if (finder.GetFindData().attributes & CFileFinder::kAttributeDirectory)
            continue;
        names.push_back(finder.GetFindData().fileName);
    }
    if (m_keep < 0 || names.size() <= static_cast<size_t>(m_keep))
        return;
    std::sort(names.begin(), names.end(),
              [](const std::u16string& a, const std::u16string& b) { return LogFileNameLess(a, b); });
    const size_t drop = names.size() - static_cast<size_t>(m_keep);
    for (size_t i = 0; i < drop; ++i)
        DeleteFileW((folder + u"/" + names[i]).c_str()); // a file that will not go stays
}
