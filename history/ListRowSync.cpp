#include "history/ListRowSync.h"

#include <algorithm>

using namespace win::ui;

bool CListRowSync::PutData(LPARAM data)
{
    if (m_bEnded)
        return false;
    LVFINDINFOW find;
    find.flags = LVFI_PARAM;
    find.lParam = data;
    const int found = m_list.FindItem(find, m_nPosition - 1);
    if (found >= 0) {
        if (m_bDeferred) {
            m_kept.push_back(found);
            return false;
        }
        for (int i = found - 1; i >= m_nPosition; --i)
            m_list.DeleteItem(i);
        ++m_nPosition;
        return false;
    }
    LVITEMW item;
    item.mask = LVIF_PARAM;
    item.iItem = m_bDeferred ? m_list.GetItemCount() : m_nPosition;
    item.lParam = data;
    const int at = m_list.InsertItem(item);
    if (at < 0)
        return false;
    if (m_bDeferred)
        m_kept.push_back(at);
    else
        ++m_nPosition;
    return true;
}

void CListRowSync::End()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    if (m_bDeferred) {
        // Every row not kept goes, from the last up, so no index moves before it is used.
        std::sort(m_kept.begin(), m_kept.end());
        auto kept = m_kept.rbegin();
        for (int i = m_list.GetItemCount() - 1; i >= 0; --i) {
            while (kept != m_kept.rend() && *kept > i)
                ++kept;
            if (kept != m_kept.rend() && *kept == i)
                continue;
            m_list.DeleteItem(i);
        }
    } else {
        for (int i = m_list.GetItemCount() - 1; i >= m_nPosition; --i)
            m_list.DeleteItem(i);
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE);
    m_list.Invalidate();
}
