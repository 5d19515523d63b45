// The contacts a list's rows show, held by the rows' item data while some row shows them, so that a
// row never points at a contact that went away. A row whose item data is not a held contact has none.
// GUI thread only.
#pragma once

#include "model/GUIUser.h"
#include "platform/ui/ListCtrl.h"
#include "runtime/ObjPtr.h"

#include <unordered_map>

class CListedUsers {
public:
    // A row at the end of `list` showing the contact (null: none added); the row's index or -1.
    int AddRow(win::ui::ListCtrl& list, CGUIUser* user)
    {
        if (!user)
            return -1;
        const LPARAM data = reinterpret_cast<LPARAM>(user);
        m_users[data] = CObjPtr<CGUIUser>(user);
        win::ui::LVITEMW item;
        item.mask = win::ui::LVIF_PARAM;
        item.iItem = list.GetItemCount();
        item.lParam = data;
        const int row = list.InsertItem(item);
        // Whatever the insertion made of the item data, the row shows the contact.
        list.SetItemData(row, data);
        return row;
    }
    CGUIUser* Find(LPARAM data) const
    {
        const auto it = m_users.find(data);
        return it == m_users.end() ? nullptr : it->second.Get();
    }
    // A row of `list` with this item data is going: its contact is let go unless another row shows it
    // too. The contact let go, else null.
    CObjPtr<CGUIUser> Drop(const win::ui::ListCtrl& list, LPARAM data)
    {
        const auto it = m_users.find(data);
        if (it == m_users.end() || list.CountItemsWithData(data) > 1)
            return {};
        CObjPtr<CGUIUser> user = std::move(it->second);
        m_users.erase(it);
        return user;
    }
    template <class Fn> void ForEach(Fn fn) const
    {
        for (const auto& [data, user] : m_users)
            fn(user.Get());
    }

private:
    std::unordered_map<LPARAM, CObjPtr<CGUIUser>> m_users;
};
