#include "guiutils/CheckedListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CCheckedListCtrl, ListCtrl)
ON_WM_ERASEBKGND()
ON_MESSAGE(OCM_DRAWITEM, &CCheckedListCtrl::OnDrawItem)
ON_MESSAGE(OCM_MEASUREITEM, &CCheckedListCtrl::OnMeasureItem)
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_KEYDOWN, &CCheckedListCtrl::OnKeyDown)
ON_MESSAGE(WM_DESTROY, &CCheckedListCtrl::OnDestroy)
ON_WM_SIZE()
END_MESSAGE_MAP()

CCheckedListCtrl::CCheckedListCtrl()
{
    EnsureSkinPictures();
    m_Checks.LoadPngResource(nullptr, kCheckPicture);
}

CCheckedListCtrl::~CCheckedListCtrl() = default;

void CCheckedListCtrl::Setup(bool singleSelection)
{
    m_bSingleSelection = singleSelection;
    ModifyStyle(LVS_SINGLESEL, WS_TABSTOP | LVS_NOCOLUMNHEADER | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS |
                                   LVS_REPORT | (singleSelection ? LVS_SINGLESEL : 0));
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    setFocusPolicy(Qt::StrongFocus);
    LayoutHeader();
    if (GetColumnCount() == 0)
        InsertColumn(0, std::u16string());
    MeasureOwnerDrawnRows();
    FitColumn();
}

int CCheckedListCtrl::CheckCellWidth() const { return m_Checks.GetWidth() / 3; }

void CCheckedListCtrl::NotifyCount()
{
    NMCHECKCOUNT nm;
    nm.hdr.hwndFrom = GetSafeHwnd();
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    nm.hdr.code = kCheckCountCode;
    nm.count = m_nChecked;
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_NOTIFY, reinterpret_cast<WPARAM>(GetSafeHwnd()), reinterpret_cast<LPARAM>(&nm));
}

void CCheckedListCtrl::SetRowCheck(int row, BOOL checked)
{
    const bool was = GetCheck(row) != FALSE;
    if (!was && checked) {
        ++m_nChecked;
        NotifyCount();
    } else if (was && !checked) {
        --m_nChecked;
        NotifyCount();
    }
    SetCheck(row, checked);
}

BOOL CCheckedListCtrl::DeleteRow(int row)
{
    if (row < 0 || row >= GetItemCount())
        return FALSE;
    ReleaseRow(row);
    if (GetCheck(row)) {
        --m_nChecked;
        NotifyCount();
    }
    const BOOL deleted = DeleteItem(row);
    FitColumn();
    return deleted;
}

void CCheckedListCtrl::FitColumn()
{
    if (GetColumnCount() == 0)
        return;
    const RECT client = GetClientRect();
    SetColumnWidth(0, client.right - client.left);
}

RECT CCheckedListCtrl::GetCheckRect(int row) const
{
    RECT item{};
    GetItemRect(row, &item, LVIR_BOUNDS);
    const int height = m_Checks.GetHeight();
    const int left = item.left + m_nCheckIndent;
    const int top = item.top + (GetItemHeight() - height) / 2;
    return RECT{left, top, left + CheckCellWidth(), top + height};
}

void CCheckedListCtrl::MeasureItem(MEASUREITEMSTRUCT* measure) { measure->itemHeight = static_cast<UINT>(m_nItemHeight); }

LRESULT CCheckedListCtrl::OnMeasureItem(WPARAM, LPARAM lParam)
{
    MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    return TRUE;
}

BOOL CCheckedListCtrl::OnEraseBkgnd(HDC dc)
{
    CDCEx(dc).FillSolidRect(kBackground, GetClientRect());
    return TRUE;
}

LRESULT CCheckedListCtrl::OnDrawItem(WPARAM, LPARAM lParam)
{
    const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    CDCEx dc(draw->hDC);
    RECT row = draw->rcItem;
    row.right = GetClientRect().right;
    if (draw->itemState & ODS_SELECTED) {
        dc.FillSolidRect(kSelectedFill, row);
        GdiTPen outline(kSelectedOutline, 1);
        dc.FrameRect(outline, RECT{row.left + 1, row.top + 1, row.right - 1, row.bottom - 1});
    } else {
        dc.FillSolidRect(kBackground, row);
        GdiTPen separator(kSeparator, 1);
        dc.DrawLine(separator, POINT{row.left, row.bottom - 1}, POINT{row.right, row.bottom - 1});
    }
    const int item = static_cast<int>(draw->itemID);
    const RECT box = GetCheckRect(item);
    const int cell = GetCheck(item) ? 1 : 0;
    m_Checks.DrawPart(draw->hDC, box.left, box.top, CheckCellWidth(), m_Checks.GetHeight(), cell * CheckCellWidth(), 0,
                      CheckCellWidth(), m_Checks.GetHeight());
    RECT content = row;
    content.left += 2 * m_nCheckIndent + CheckCellWidth();
    DrawRowContent(draw->hDC, item, content);
    return TRUE;
}

void CCheckedListCtrl::OnLButtonDown(UINT flags, POINT point)
{
    LVHITTESTINFO hit;
    hit.pt = point;
    const int row = HitTest(hit);
    if (row >= 0) {
        const RECT box = GetCheckRect(row);
        if (point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom) {
            const bool was = GetCheck(row) != FALSE;
            m_nChecked += was ? -1 : 1;
            NotifyCount();
            SetCheck(row, was ? FALSE : TRUE);
        }
    }
    // The click also selects the row.
    ListCtrl::DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
}

LRESULT CCheckedListCtrl::OnKeyDown(WPARAM key, LPARAM lParam)
{
    if (key != VK_SPACE)
        return ListCtrl::DefWindowProc(WM_KEYDOWN, key, lParam);
    const int first = GetFirstSelected();
    if (first < 0)
        return 0;
    const BOOL target = GetCheck(first) ? FALSE : TRUE;
    for (int row = first; row >= 0; row = GetNextItem(row, LVNI_SELECTED)) {
        if ((GetCheck(row) != FALSE) != (target != FALSE))
            m_nChecked += target ? 1 : -1;
        SetCheck(row, target);
    }
    NotifyCount();
    return 0;
}

LRESULT CCheckedListCtrl::OnDestroy(WPARAM, LPARAM)
{
    for (int row = 0; row < GetItemCount(); ++row) {
        if (GetCheck(row))
            --m_nChecked;
        ReleaseRow(row);
    }
    NotifyCount();
    DeleteAllItems();
    return 0;
}

LRESULT CCheckedListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Keys before the list sees them: Enter and Escape stay here, Ctrl+A (character 1) selects every
    // row of a multi-selection list.
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && (wParam == VK_RETURN || wParam == VK_ESCAPE))
        return 0;
    if (message == WM_CHAR && wParam == 1 && !m_bSingleSelection) {
        SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
        if (GetItemCount() > 0)
            SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
        return 0;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
