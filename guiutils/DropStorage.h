// What a drop hands its window: the dropped files, the dragged contacts and the contact tree's
// grouping mode of the drag's source, each a counted object; and the two private drag formats of
// contacts, "CLIPBOARD_FORMAT_USERS" and "CLIPBOARD_FORMAT_SOURCE_STATE", written and read here.
#pragma once

#include "runtime/ObjPtr.h"

#include <string>
#include <vector>

// The contact tree's grouping mode carried by a drag.
class CStorageSourceState : public CAObject {
public:
    DWORD m_dwState = 0;
};

// Dropped file paths, in drop order.
class CStorageFiles : public CAObject {
public:
    std::vector<std::u16string> m_lstFiles;
};

// Dragged contacts: ids (jids) and display names, two lists of equal length, and whether a reader
// finished filling them. A window that gets one with WM_VC_DROPUSERS finds it as the message's
// payload, released with the message; it keeps a reference of its own to hold it longer.
class CStorageUsers : public CAObject {
public:
    std::vector<std::u16string> m_lstIds;
    std::vector<std::u16string> m_lstNames;
    BOOL m_bRead = FALSE;
    // Set by a contact tree's drop: DROPEFFECT_COPY or DROPEFFECT_MOVE, and the group dropped on (the
    // names are then the groups the contacts were dragged from).
    DWORD m_dwDropEffect = 0;
    std::u16string m_sTargetGroup;

    void Add(const std::u16string& id, const std::u16string& name)
    {
        m_lstIds.push_back(id);
        m_lstNames.push_back(name);
    }
    size_t GetCount() const { return m_lstIds.size(); }
};

namespace dropformat {

inline constexpr const char16_t* kUsersFormat = u"CLIPBOARD_FORMAT_USERS";
inline constexpr const char16_t* kSourceStateFormat = u"CLIPBOARD_FORMAT_SOURCE_STATE";

// The users block: for each user its id and display name, each ended by one NUL (UTF-16LE), then a
// 32-bit zero. 2 x (sum of (id + name + 2) + 2) bytes; 4 zero bytes for no users. The lists must be of
// equal length (the shorter one bounds what is written).
std::vector<BYTE> BuildUsersBlock(const std::vector<std::u16string>& ids, const std::vector<std::u16string>& names);
// Appends the block's pairs to `users` until a pair starts with an empty id. Bounded by the block:
// a pair is taken only while both of its strings end inside it, and an odd last byte is ignored, so
// a foreign program's block without its terminator yields the whole pairs it holds.
void ReadUsersBlock(const BYTE* block, size_t size, CStorageUsers& users);

// The source-state block: one 32-bit value, little-endian.
std::vector<BYTE> BuildSourceStateBlock(DWORD state);
// The first 32-bit value; false (nothing read) for a block shorter than 4 bytes.
bool ReadSourceStateBlock(const BYTE* block, size_t size, DWORD& state);

} // namespace dropformat
