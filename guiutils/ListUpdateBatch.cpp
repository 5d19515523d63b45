#include "guiutils/ListUpdateBatch.h"

using namespace win::ui;

CListUpdateBatch::CListUpdateBatch(ListCtrl* list, bool markMode)
    : m_list(list), m_startCount(list ? list->GetItemCount() : 0), m_markMode(markMode)
{
    if (!m_list)
        return;
    m_list->SendMessage(WM_SETREDRAW, FALSE);
    if (m_markMode && m_startCount > 0)
        m_kept = std::make_unique<bool[]>(static_cast<size_t>(m_startCount)); // all clear
}

CListUpdateBatch::~CListUpdateBatch()
{
    if (!m_list)
        return;
    if (m_kept) {
        // Deleting from the top index down keeps the lower indices, and so the flags, valid.
        for (int i = m_startCount - 1; i >= 0; --i)
            if (!m_kept[static_cast<size_t>(i)] && i < m_list->GetItemCount())
                m_list->DeleteItem(i);
        m_kept.reset();
    }
    m_list->SendMessage(WM_SETREDRAW, TRUE);
    m_list->Invalidate();
}

int CListUpdateBatch::Find(CAObject* item) const
{
    LVFINDINFOW find;
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(item);
    return m_list->FindItem(find, -1);
}

void CListUpdateBatch::AddOrMark(CAObject* item, int position)
{
    if (!m_list || !item)
        return;
    const int row = Find(item);
    if (row < 0) {
        LVITEMW insert;
        insert.mask = LVIF_PARAM;
        insert.lParam = reinterpret_cast<LPARAM>(item);
        const int count = m_list->GetItemCount();
        insert.iItem = (!m_markMode && position >= 0 && position <= count) ? position : count;
        if (m_list->InsertItem(insert) >= 0)
            item->AddRefObj();
        return;
    }
    if (m_kept && row < m_startCount)
        m_kept[static_cast<size_t>(row)] = true;
}

void CListUpdateBatch::Remove(CAObject* item)
{
    if (!m_list || !item)
        return;
    const int row = Find(item);
    if (row < 0 || !m_list->DeleteItem(row))
        return;
    // The rows below it moved up one: their flags move with them, so that the end of the batch deletes
    // the rows that were not named, not their neighbours.
    if (row < m_startCount) {
        if (m_kept)
            for (int i = row; i + 1 < m_startCount; ++i)
                m_kept[static_cast<size_t>(i)] = m_kept[static_cast<size_t>(i) + 1];
        --m_startCount;
    }
}
