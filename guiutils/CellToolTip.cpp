#include "guiutils/CellToolTip.h"

using namespace win::ui;

INT_PTR CCellToolTip::MakeTool(const Window* list, int row, int column, const RECT& cell, TOOLINFOW* info)
{
    const INT_PTR id = (static_cast<INT_PTR>(row) << kColumnBits | (column & static_cast<int>(kColumnMask))) + 1;
    if (info) {
        info->hwnd = list->GetSafeHwnd();
        info->rect = cell;
        info->uId = static_cast<UINT_PTR>(id);
    }
    return id;
}

void CCellToolTip::Track(Window* list, POINT point, INT_PTR id, const RECT& cell)
{
    if (!m_tip.IsCreated())
        m_tip.Create(list, TTS_ALWAYSTIP | TTS_NOPREFIX);
    if (id != m_toolId) {
        Forget();
        if (id > 0) {
            // The text is asked for when the pointer comes to a new cell, as the tip would.
            NMTTDISPINFOW need;
            need.hdr.hwndFrom = list->GetSafeHwnd();
            need.hdr.idFrom = static_cast<UINT_PTR>(id);
            need.hdr.code = TTN_NEEDTEXTW;
            need.tip = &m_tip;
            list->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&need));
            if (need.lpszText && *need.lpszText) {
                m_tip.AddTool(static_cast<UINT>(id), cell, need.lpszText);
                m_toolId = id;
            }
        }
    }
    m_tip.Activate(true);
    m_tip.RelayEvent(WM_MOUSEMOVE, point);
}

void CCellToolTip::Forget()
{
    if (m_toolId > 0)
        m_tip.DelTool(static_cast<UINT>(m_toolId));
    m_toolId = -1;
}
