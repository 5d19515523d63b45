#include "guiutils/ScrollDialog.h"

#include "platform/ui/ScrollBars.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CScrollDialog, win::ui::Dialog)
ON_MESSAGE(WM_VSCROLL, &CScrollDialog::OnVScroll)
ON_MESSAGE(WM_HSCROLL, &CScrollDialog::OnHScroll)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CScrollDialog::CScrollDialog(win::ui::Window* parent) : win::ui::Dialog(parent) {}

void CScrollDialog::SetVirtualSize(int width, int height)
{
    m_rcArea.right = m_rcArea.left + width;
    m_rcArea.bottom = m_rcArea.top + height;
    if (m_bInitialised) {
        ResetScroll();
        UpdateScrollBars();
    }
}

BOOL CScrollDialog::OnInitDialog()
{
    win::ui::Dialog::OnInitDialog();
    m_nHorzPos = m_nVertPos = 0;
    if (IsRectEmpty(m_rcArea))
        m_rcArea = GetClientRect();
    m_bInitialised = true;
    return TRUE;
}

void CScrollDialog::UpdateScrollBars()
{
    const RECT win = GetWindowRect();
    int w = RectWidth(win), h = RectHeight(win);
    m_nHorzOverflow = (RectWidth(m_rcArea) - w) / 8;
    if (m_nHorzOverflow > 0)
        h -= 2 * GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYVTHUMB);
    m_nVertOverflow = (RectHeight(m_rcArea) - h) / 4;
    if (m_nVertOverflow > 0) {
        w -= 2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXHTHUMB);
        m_nHorzOverflow = (RectWidth(m_rcArea) - w) / 8;
    }
    m_nHorzMax = std::max(0, m_nHorzOverflow);
    m_nVertMax = std::max(0, m_nVertOverflow);
    m_nHorzPos = std::min(m_nHorzPos, m_nHorzMax);
    m_nVertPos = std::min(m_nVertPos, m_nVertMax);
    win::ui::SetScrollRange(GetSafeHwnd(), SB_HORZ, 0, m_nHorzMax, FALSE);
    win::ui::SetScrollRange(GetSafeHwnd(), SB_VERT, 0, m_nVertMax, FALSE);
    win::ui::SetScrollPos(GetSafeHwnd(), SB_HORZ, m_nHorzPos, TRUE);
    win::ui::SetScrollPos(GetSafeHwnd(), SB_VERT, m_nVertPos, TRUE);
    if (!(GetStyle() & WS_MAXIMIZE))
        if (Window* box = GetDlgItem(IDC_SCROLL_SIZEBOX)) {
            const RECT client = GetClientRect();
            box->move(client.right - box->width(), client.bottom - box->height());
        }
}

void CScrollDialog::ResetScroll()
{
    ScrollWindow(m_nHorzPos * 8, m_nVertPos * 4);
    m_nHorzPos = m_nVertPos = 0;
    win::ui::SetScrollPos(GetSafeHwnd(), SB_HORZ, 0, TRUE);
    win::ui::SetScrollPos(GetSafeHwnd(), SB_VERT, 0, TRUE);
}

void CScrollDialog::Scroll(int bar, WORD code, int trackPos)
{
    const bool vert = bar == SB_VERT;
    int& pos = vert ? m_nVertPos : m_nHorzPos;
    const int maximum = vert ? m_nVertMax : m_nHorzMax;
    const int page = vert ? std::max(m_nVertOverflow, 1) : 8;
    int step = 0;
    switch (code) {
    case SB_LINEUP:
        step = -1;
        break;
    case SB_LINEDOWN:
        step = 1;
        break;
    case SB_PAGEUP:
        step = -page;
        break;
    case SB_PAGEDOWN:
        step = page;
        break;
    case SB_THUMBTRACK:
        step = trackPos - pos;
        break;
    case SB_TOP:
        step = -pos;
        break;
    case SB_BOTTOM:
        step = maximum - pos;
        break;
    default:
        step = 0;
        break;
    }
    step = std::clamp(pos + step, 0, maximum) - pos;
    if (step == 0)
        return;
    pos += step;
    const int unit = vert ? 4 : 8;
    if (vert)
        ScrollWindow(0, -step * unit);
    else
        ScrollWindow(-step * unit, 0);
    win::ui::SetScrollPos(GetSafeHwnd(), bar, pos, TRUE);
}

LRESULT CScrollDialog::OnVScroll(WPARAM wParam, LPARAM)
{
    Scroll(SB_VERT, LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
    return 0;
}

LRESULT CScrollDialog::OnHScroll(WPARAM wParam, LPARAM)
{
    Scroll(SB_HORZ, LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
    return 0;
}

void CScrollDialog::OnSize(UINT, int, int)
{
    if (m_bInitialised) {
        ResetScroll();
        UpdateScrollBars();
    }
}

void CScrollDialog::OnLButtonDown(UINT flags, POINT pt)
{
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}
