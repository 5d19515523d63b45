// Refills a report list from a store without losing the rows that stay: each entry to show is put
// once, in display order, and the end drops the rows of entries not put. In place, rows end up in
// the order of the puts; deferred, the rows that stay keep their order (and selection) and new rows
// come after them (a sort usually follows). A row's item data is its entry, holding one reference
// taken when the row is inserted; the list gives it back when the row goes (its LVN_DELETEITEM).
// Rows are found through the list's own item-data index, so a refill of a large store takes
// linear time. The caller turns redraw off before the first put; the end turns it on and repaints.
// GUI thread only.
#pragma once

#include "platform/ui/ListCtrl.h"

#include <vector>

class CListRowSync {
public:
    CListRowSync(win::ui::ListCtrl& list, bool deferred) : m_list(list), m_bDeferred(deferred) {}
    ~CListRowSync() { End(); }
    CListRowSync(const CListRowSync&) = delete;
    CListRowSync& operator=(const CListRowSync&) = delete;

    // Shows `entry` (any type with AddRef); a row inserted for it takes a reference.
    template <class E>
    void Put(E* entry)
    {
        if (PutData(reinterpret_cast<LPARAM>(entry)))
            entry->AddRef();
    }
    // Deletes the rows of entries not put, turns redraw on and repaints; later calls do nothing.
    void End();

private:
    // True when a row was inserted for `data`.
    bool PutData(LPARAM data);

    win::ui::ListCtrl& m_list;
    const bool m_bDeferred;
    bool m_bEnded = false;
    int m_nPosition = 0;
    std::vector<int> m_kept; // deferred: the rows that stay
};
