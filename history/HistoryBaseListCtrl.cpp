#include "history/HistoryBaseListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "platform/ui/HeaderCtrl.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/ToolTip.h"

#include <algorithm>
#include <string>

using namespace win::ui;

namespace {
constexpr WPARAM kVkDelete = 0x2E;
constexpr int kMaxTipWidth = 1024;
} // namespace

CHistoryBaseListCtrl::CHistoryBaseListCtrl() = default;

CHistoryBaseListCtrl::~CHistoryBaseListCtrl() = default;

BOOL CHistoryBaseListCtrl::Create(Window* parent, const RECT& rect, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(0, WS_CHILD | WS_VISIBLE);
    ApplyStyles();
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    show();
    return TRUE;
}

void CHistoryBaseListCtrl::PreSubclassWindow() { ApplyStyles(); }

void CHistoryBaseListCtrl::ApplyStyles()
{
    ModifyStyle(LVS_SINGLESEL | LVS_NOCOLUMNHEADER, LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS | WS_TABSTOP);
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    MeasureOwnerDrawnRows();
}

// ---- sorting and selection -----------------------------------------------------------------------

void CHistoryBaseListCtrl::SetSort(int direction, int column)
{
    m_nSortDirection = direction;
    SortByColumn(column, true);
}

int CHistoryBaseListCtrl::GetArrow(int column) const
{
    HDITEMW item;
    item.mask = HDI_FORMAT;
    if (!GetHeaderCtrl() || !GetHeaderCtrl()->GetItem(column, item))
        return 0;
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

void CHistoryBaseListCtrl::SetArrow(int column, int arrow)
{
    HeaderCtrl* header = GetHeaderCtrl();
    HDITEMW item;
    item.mask = HDI_FORMAT;
    if (!header || !header->GetItem(column, item))
        return;
    item.fmt = (item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | arrow;
    header->SetItem(column, item);
}

void CHistoryBaseListCtrl::SortByColumn(int column, bool keepDirection)
{
    if (column < 0 || column >= GetColumnCount())
        return;
    const int direction = m_nSortDirection;
    SetDefaultSortDirection(column);
    const bool sortable = m_nSortDirection != 0;
    m_nSortDirection = direction;
    if (!sortable)
        return;
    const int previous = m_nSortColumn;
    m_nSortColumn = column;
    if (previous == column) {
        if (!keepDirection) {
            m_nSortDirection = -direction;
            const int arrow = GetArrow(column);
            if (arrow)
                SetArrow(column, arrow == HDF_SORTUP ? HDF_SORTDOWN : HDF_SORTUP);
        }
    } else {
        SetDefaultSortDirection(column);
        if (previous >= 0)
            SetArrow(previous, 0);
        SetArrow(column, m_nSortDirection == -1 ? HDF_SORTUP : HDF_SORTDOWN);
    }
    SortItems(m_pfnCompare, reinterpret_cast<LPARAM>(this));
    Invalidate();
}

void CHistoryBaseListCtrl::SelectAll(bool select)
{
    for (int i = 0, n = GetItemCount(); i < n; ++i)
        SetItemState(i, select ? LVIS_SELECTED : 0, LVIS_SELECTED);
    Invalidate();
}

void CHistoryBaseListCtrl::NotifyParent(int row, int kind)
{
    if (Window* parent = GetParentWindow())
        parent->PostMessage(WM_HISTORY_LIST_EVENT, static_cast<WPARAM>(static_cast<intptr_t>(row)), kind);
}

int CHistoryBaseListCtrl::GetFirstSelected() const { return GetNextItem(-1, LVNI_SELECTED); }

void CHistoryBaseListCtrl::OnHistoryChanged(bool inPlace)
{
    if (inPlace) {
        Invalidate();
        NotifyParent(-1, kHistRepaint);
        return;
    }
    m_cellTip.Forget();
    Fill();
    NotifyParent(-1, kHistRefilled);
}

void CHistoryBaseListCtrl::RebuildForView()
{
    if (m_nCurrentView < 0)
        return;
    m_cellTip.Forget();
    Detach();
    for (int i = GetColumnCount() - 1; i >= 0; --i)
        DeleteColumn(i);
    m_nSortColumn = -1;
    InsertColumns();
    Fill();
    if (GetItemCount() > 0)
        SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// ---- painting ------------------------------------------------------------------------------------

void CHistoryBaseListCtrl::DrawRow(HDC dc, int row, const RECT& rect)
{
    CDCEx out(dc);
    if (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
        out.FillSolidRect(kSelectedRow, rect);
        out.FrameRect(GdiTPen(kSelectedFrame, 1), rect);
    } else {
        out.FillSolidRect(row % 2 == 0 ? kEvenRow : kOddRow, rect);
    }
    DrawItemContent(dc, row, rect);
}

void CHistoryBaseListCtrl::Paint(HDC target)
{
    RECT client = GetClientRect();
    client.top += GetHeaderHeight();
    if (client.bottom <= client.top)
        return;
    CMemDcAuto mem(target, &client);
    CDCEx out(mem);
    out.FillSolidRect(kBackground, RECT{client.left, client.top, client.right, client.top + 2});
    int lastBottom = client.top;
    for (int i = GetTopIndex(), n = GetItemCount(); i < n; ++i) {
        RECT r{};
        if (!GetItemRect(i, &r, LVIR_BOUNDS))
            break;
        if (r.top >= client.bottom)
            break;
        if (r.bottom <= client.top)
            continue;
        r.right = std::max(r.right, client.right);
        DrawRow(mem, i, r);
        lastBottom = r.bottom;
    }
    if (lastBottom < client.bottom)
        out.FillSolidRect(kBackground, RECT{client.left, std::max(lastBottom, client.top), client.right, client.bottom});
}

// ---- tips ----------------------------------------------------------------------------------------

std::u16string CHistoryBaseListCtrl::GetToolTipText(int row, int column)
{
    const std::string text = "Item : " + std::to_string(row) + " , SubItem : " + std::to_string(column) + " ";
    return std::u16string(text.begin(), text.end());
}

int CHistoryBaseListCtrl::CellFromPoint(POINT point, RECT* cell, int* column) const
{
    return ListCellFromPoint(*this, point, cell, column);
}

std::u16string CHistoryBaseListCtrl::ToolText(UINT_PTR id)
{
    int row = 0, column = 0;
    if (!ListCellOfToolId(id, row, column))
        return {};
    const size_t copied = CopyTipText(GetToolTipText(row, column), m_tipText, kTipChars + 1);
    return std::u16string(m_tipText, copied);
}

void CHistoryBaseListCtrl::OnMouseMove(POINT point)
{
    RECT cell{};
    int column = 0;
    const int row = CellFromPoint(point, &cell, &column);
    m_cellTip.Follow(*this, row < 0 ? -1 : ListCellToolId(row, column), cell, point);
}

// ---- input ---------------------------------------------------------------------------------------

void CHistoryBaseListCtrl::OnMouseButton(UINT message, WPARAM flags, POINT point)
{
    LVHITTESTINFO hit;
    hit.pt = point;
    const int row = HitTest(hit);
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        ListCtrl::WindowProc(message, flags, MAKELPARAM(point.x, point.y));
        NotifyParent(row, message == WM_LBUTTONDOWN ? kHistLeftDown : kHistLeftDouble);
        return;
    }
    // Right button: the clicked row becomes the selection unless it is in it already (or Ctrl is
    // held); empty space clears the selection.
    if (!(flags & MK_CONTROL)) {
        if (row < 0) {
            for (int i = 0, n = GetItemCount(); i < n; ++i)
                SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
        } else if (!(GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) {
            for (int i = 0, n = GetItemCount(); i < n; ++i)
                if (i != row)
                    SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
            SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
        Invalidate();
    }
    NotifyParent(row, message == WM_RBUTTONDOWN ? kHistRightDown : kHistRightDouble);
}

LRESULT CHistoryBaseListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_ERASEBKGND:
        Paint(reinterpret_cast<HDC>(wParam));
        return TRUE;
    case OCM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kRowHeight;
        return TRUE;
    case OCM_DRAWITEM:
        return TRUE; // every row is drawn with the background
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        OnMouseButton(message, wParam, point);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(point);
        break;
    case WM_CHAR:
        if (wParam == 1) {
            if (Window* parent = GetParentWindow())
                parent->PostMessage(WM_HISTORY_LIST_KEY, 0, 0);
        } else {
            OnChar(static_cast<char16_t>(wParam));
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == kVkDelete) {
            if (Window* parent = GetParentWindow())
                parent->PostMessage(WM_HISTORY_LIST_KEY, wParam == VK_RETURN ? 1 : 2, 0);
            return 0;
        }
        break;
    case OCM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->code == LVN_DELETEITEM) {
            m_cellTip.Forget();
            ReleaseItem(reinterpret_cast<const NMLISTVIEW*>(lParam)->lParam);
            return 0;
        }
        if (hdr->code == LVN_COLUMNCLICK) {
            SortByColumn(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem, false);
            return 1;
        }
        if (hdr->code == LVN_ITEMCHANGING) {
            const int row = reinterpret_cast<const NMLISTVIEW*>(lParam)->iItem;
            RECT r{};
            if (row >= 0 && GetItemRect(row, &r, LVIR_BOUNDS)) {
                r.right = std::max(r.right, GetClientRect().right);
                InvalidateRect(&r);
            }
            return 0;
        }
        break;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr && hdr->code == TTN_NEEDTEXTW) {
            return AnswerCellTipText(*reinterpret_cast<NMTTDISPINFOW*>(lParam), kMaxTipWidth, m_tipText,
                                     [this](UINT_PTR id) { return ToolText(id).size(); });
        }
        break;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
