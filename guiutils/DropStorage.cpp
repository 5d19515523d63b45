#include "guiutils/DropStorage.h"

#include "platform/win/LeBytes.h"

#include <algorithm>

namespace dropformat {

std::vector<BYTE> BuildUsersBlock(const std::vector<std::u16string>& ids, const std::vector<std::u16string>& names)
{
    const size_t count = std::min(ids.size(), names.size());
    size_t units = 2;
    for (size_t i = 0; i < count; ++i)
        units += ids[i].size() + names[i].size() + 2;
    std::vector<BYTE> block(2 * units, 0);
    BYTE* p = block.data();
    auto put = [&p](const std::u16string& s) {
        for (char16_t c : s) {
            win::StoreLe16(p, c);
            p += 2;
        }
        p += 2; // its NUL, already zero
    };
    for (size_t i = 0; i < count; ++i) {
        put(ids[i]);
        put(names[i]);
    }
    return block;
}

void ReadUsersBlock(const BYTE* block, size_t size, CStorageUsers& users)
{
    if (!block)
        return;
    const size_t units = size / 2;
    auto unit = [block](size_t i) { return static_cast<char16_t>(win::LoadLe16(block + 2 * i)); };
    // The string starting at `i` when its NUL lies inside the block; `next` is after that NUL.
    auto take = [&](size_t i, std::u16string& out, size_t& next) {
        size_t end = i;
        while (end < units && unit(end) != 0)
            ++end;
        if (end >= units)
            return false;
        out.clear();
        out.reserve(end - i);
        for (size_t k = i; k < end; ++k)
            out.push_back(unit(k));
        next = end + 1;
        return true;
    };
    size_t pos = 0;
    std::u16string id, name;
    while (pos < units) {
        size_t afterId = 0, afterName = 0;
        if (!take(pos, id, afterId) || id.empty())
            return;
        if (!take(afterId, name, afterName))
            return;
        users.Add(id, name);
        pos = afterName;
    }
}

std::vector<BYTE> BuildSourceStateBlock(DWORD state)
{
    std::vector<BYTE> block(4);
    win::StoreLe32(block.data(), state);
    return block;
}

bool ReadSourceStateBlock(const BYTE* block, size_t size, DWORD& state)
{
    if (!block || size < 4)
        return false;
    state = win::LoadLe32(block);
    return true;
}

} // namespace dropformat
