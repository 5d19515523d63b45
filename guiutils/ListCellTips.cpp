#include "guiutils/ListCellTips.h"

#include <algorithm>

using namespace win::ui;

namespace {
constexpr UINT_PTR kColumnBits = 0x3FF;
}

int ListCellFromPoint(const ListCtrl& list, POINT point, RECT* cell, int* column)
{
    const int top = list.GetTopIndex();
    const int last = std::min(top + list.GetCountPerPage(), list.GetItemCount());
    const RECT client = list.GetClientRect();
    for (int row = top; row < last; ++row) {
        RECT bounds{};
        list.GetItemRect(row, &bounds, LVIR_BOUNDS);
        if (!PtInRect(&bounds, point.x, point.y))
            continue;
        int left = bounds.left;
        for (int c = 0; c < list.GetColumnCount(); ++c) {
            const int width = list.GetColumnWidth(c);
            if (point.x >= left && point.x <= left + width) {
                if (cell)
                    *cell = RECT{left, bounds.top, std::min<int>(left + width, client.right), bounds.bottom};
                if (column)
                    *column = c;
                return row;
            }
            left += width;
        }
        return -1;
    }
    return -1;
}

INT_PTR ListCellToolId(int row, int column)
{
    return static_cast<INT_PTR>(row) * 1024 + static_cast<INT_PTR>(static_cast<UINT_PTR>(column) & kColumnBits) + 1;
}

bool ListCellOfToolId(UINT_PTR id, int& row, int& column)
{
    if (id == 0)
        return false;
    row = static_cast<int>((id - 1) >> 10);
    column = static_cast<int>((id - 1) & kColumnBits);
    return true;
}

void CListCellTip::Follow(ListCtrl& list, INT_PTR id, const RECT& cell, POINT point)
{
    if (!m_tip.IsCreated())
        m_tip.Create(&list, TTS_ALWAYSTIP | TTS_NOPREFIX);
    if (id != m_id) {
        Forget();
        if (id > 0) {
            // The text is asked for when the pointer comes to a new cell, as the tip would.
            NMTTDISPINFOW need;
            need.hdr.hwndFrom = list.GetSafeHwnd();
            need.hdr.idFrom = static_cast<UINT_PTR>(id);
            need.hdr.code = TTN_NEEDTEXTW;
            need.tip = &m_tip;
            if (list.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&need)) && need.lpszText) {
                m_tip.AddTool(static_cast<UINT>(id), cell, need.lpszText);
                m_id = id;
            }
        }
    }
    m_tip.Activate(true);
    m_tip.RelayEvent(WM_MOUSEMOVE, point);
}

void CListCellTip::Forget()
{
    if (m_id > 0)
        m_tip.DelTool(static_cast<UINT>(m_id));
    m_id = -1;
}

int ListRowUnderPointer(const win::ui::ListCtrl& list, POINT point)
{
    if (win::ui::Window::WindowFromPoint(list.ClientToScreen(point)) != &list)
        return -1;
    win::ui::LVHITTESTINFO hit;
    hit.pt = point;
    return list.HitTest(hit);
}

BOOL AnswerCellTipText(win::ui::NMTTDISPINFOW& need, int maxWidth, const char16_t* buffer,
                       const std::function<size_t(UINT_PTR)>& fill)
{
    if (need.hdr.idFrom == 0)
        return FALSE;
    if (need.tip)
        need.tip->SetMaxTipWidth(maxWidth);
    if (fill(need.hdr.idFrom) == 0)
        return FALSE;
    need.lpszText = buffer;
    return TRUE;
}
