// The blocks another program hands a drop: the contacts block ("CLIPBOARD_FORMAT_USERS"), the source
// state and the file list (CF_HDROP). Any bytes are read within the block; the contacts read back
// build the same block again, and every file name is found within the block.
#include "guiutils/DropStorage.h"
#include "platform/ui/DragDrop.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CObjPtr<CStorageUsers> users(new CStorageUsers);
    dropformat::ReadUsersBlock(data, size, *users);
    if (users->m_lstIds.size() != users->m_lstNames.size())
        std::abort();
    size_t used = 0;
    for (size_t i = 0; i < users->GetCount(); ++i) {
        if (users->m_lstIds[i].empty())
            std::abort();
        used += 2 * (users->m_lstIds[i].size() + users->m_lstNames[i].size() + 2);
    }
    if (used > size)
        std::abort();
    CObjPtr<CStorageUsers> again(new CStorageUsers);
    const std::vector<BYTE> rebuilt = dropformat::BuildUsersBlock(users->m_lstIds, users->m_lstNames);
    dropformat::ReadUsersBlock(rebuilt.data(), rebuilt.size(), *again);
    if (again->m_lstIds != users->m_lstIds || again->m_lstNames != users->m_lstNames)
        std::abort();

    DWORD state = 0;
    if (dropformat::ReadSourceStateBlock(data, size, state) != (size >= 4))
        std::abort();

    HGLOBAL drop = GlobalAlloc(GHND, size);
    if (void* p = GlobalLock(drop)) {
        std::memcpy(p, data, size);
        GlobalUnlock(drop);
    }
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    if (count > size)
        std::abort();
    for (UINT i = 0; i < count && i < 64; ++i) {
        WCHAR name[260];
        const UINT length = DragQueryFileW(drop, i, name, 260);
        if (length >= 260 || name[length] != 0)
            std::abort();
    }
    GlobalFree(drop);
    return 0;
}
