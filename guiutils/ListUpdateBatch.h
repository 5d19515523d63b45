// A refresh of a report list whose rows stand for counted objects (the row's item data is the object):
// the list stops redrawing for the batch, rows are added or found by their object, and in mark mode
// every row present at the start that the refresh did not name again is deleted when the batch ends,
// so unchanged rows stay where they are (no delete and insert). A row inserted here holds one reference
// of its object; the owning list releases it when the row goes (its LVN_DELETEITEM). GUI thread only.
#pragma once

#include "platform/ui/ListCtrl.h"
#include "runtime/ObjPtr.h"

#include <memory>

class CListUpdateBatch {
public:
    CListUpdateBatch(win::ui::ListCtrl* list, bool markMode);
    // The end of the batch: in mark mode the unnamed rows of the starting count go, from the highest
    // index down; then redrawing is on again and the whole list is painted again.
    ~CListUpdateBatch();
    CListUpdateBatch(const CListUpdateBatch&) = delete;
    CListUpdateBatch& operator=(const CListUpdateBatch&) = delete;

    // The item's row is kept (mark mode, a row present at the start), or, when there is none, a row
    // holding the item is inserted at `position` (outside mark mode and within 0..count; else at the end).
    void AddOrMark(CAObject* item, int position);
    // Deletes the item's row, if any.
    void Remove(CAObject* item);

private:
    int Find(CAObject* item) const;

    win::ui::ListCtrl* m_list;
    std::unique_ptr<bool[]> m_kept; // one flag per row of the starting count, mark mode only
    int m_startCount;
    bool m_markMode;
};
