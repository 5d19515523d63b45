#include "history/ListChatHistory.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "im/ChatHistoryMgr.h"
#include "model/GUIUsers.h"
#include "platform/ui/HeaderCtrl.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/TreeCtrl.h"

#include <algorithm>

using namespace win::ui;

namespace {
constexpr DWORD WS_BORDER = 0x00800000;
constexpr WPARAM kVkDelete = 0x2E;
constexpr WPARAM kCtrlA = 1, kCtrlC = 3;
// The view-type bits of the list styles.
constexpr DWORD kViewBits = 0x0003;
constexpr DWORD kSmallIcon = 0x0002;
constexpr UINT kCellFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_LEFT;
constexpr int kCellPadding = 3;
} // namespace

CListChatHistory::CListChatHistory() = default;

CListChatHistory::~CListChatHistory()
{
    // The rows' references go with the rows, while the class that took them is still whole.
    DeleteAllItems();
}

BOOL CListChatHistory::Create(Window* parent, const RECT& rect, UINT id)
{
    DWORD style = GetStyle() | WS_CHILD | WS_VISIBLE;
    PreCreateWindow(style);
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, style);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    SetVScrollFollowsRows(true); // a page of a thousand rows scrolls
    MeasureOwnerDrawnRows();
    LayoutHeader();
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    show();
    return TRUE;
}

void CListChatHistory::PreCreateWindow(DWORD& style)
{
    style &= ~(WS_BORDER | kSmallIcon);
    style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED;
}

void CListChatHistory::PreSubclassWindow()
{
    ModifyStyle(WS_BORDER | kViewBits, LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    MeasureOwnerDrawnRows();
    LayoutHeader();
}

// ---- rows ----------------------------------------------------------------------------------------

void CListChatHistory::AppendRow(CHistoryListItem* item)
{
    if (!item)
        return;
    item->AddRefObj(); // the row's reference, given back at LVN_DELETEITEM
    LVITEMW row;
    row.mask = LVIF_PARAM;
    row.iItem = GetItemCount();
    row.lParam = reinterpret_cast<LPARAM>(item);
    if (InsertItem(row) < 0)
        item->ReleaseObj();
}

CObjPtr<CHistoryListItem> CListChatHistory::GetItem(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return {};
    return CObjPtr<CHistoryListItem>(reinterpret_cast<CHistoryListItem*>(GetItemData(row)));
}

std::u16string CListChatHistory::GetCellText(int row, int column) const
{
    const CObjPtr<CHistoryListItem> item = GetItem(row);
    if (!item)
        return {};
    switch (column) {
    case 0: return item->m_strFromName;
    case 1: return item->m_strTo;
    case 2: return CChatHistoryMgr::FormatDate(item->m_strDate);
    case 3: return item->m_strText;
    default: return {};
    }
}

// ---- sorting and selection -----------------------------------------------------------------------

int CListChatHistory::GetDateArrow() const
{
    HDITEMW item;
    item.mask = HDI_FORMAT;
    if (!GetHeaderCtrl() || !GetHeaderCtrl()->GetItem(kDateColumn, item))
        return 0;
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

void CListChatHistory::SetDateArrow(int arrow)
{
    HeaderCtrl* header = GetHeaderCtrl();
    HDITEMW item;
    item.mask = HDI_FORMAT;
    if (!header || !header->GetItem(kDateColumn, item))
        return;
    item.fmt = (item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | arrow;
    header->SetItem(kDateColumn, item);
    header->Invalidate();
}

void CListChatHistory::SortDescending()
{
    m_nSort = 1;
    SetDateArrow(HDF_SORTDOWN);
}

void CListChatHistory::ToggleSort()
{
    m_nSort = -m_nSort;
    SetDateArrow(GetDateArrow() == HDF_SORTUP ? HDF_SORTDOWN : HDF_SORTUP);
}

void CListChatHistory::DeselectAll()
{
    SendMessage(WM_SETREDRAW, FALSE, 0);
    for (int i = 0, n = GetItemCount(); i < n; ++i)
        SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessage(WM_SETREDRAW, TRUE, 0);
    Invalidate();
}

bool CListChatHistory::SelectRowByKey(uint64_t key)
{
    for (int i = 0, n = GetItemCount(); i < n; ++i) {
        const CObjPtr<CHistoryListItem> item = GetItem(i);
        if (!item || item->GetKey() != key)
            continue;
        SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        RedrawItems(i, i);
        EnsureVisible(i, FALSE);
        return true;
    }
    return false;
}

// ---- painting ------------------------------------------------------------------------------------

void CListChatHistory::DrawItem(const DRAWITEMSTRUCT& draw)
{
    const int row = static_cast<int>(draw.itemID);
    const CObjPtr<CHistoryListItem> item = GetItem(row);
    if (!item)
        return;
    RECT bounds = draw.rcItem;
    bounds.right = std::max(bounds.right, GetClientRect().right);
    CMemDcAuto mem(draw.hDC, &bounds);
    CDCEx out(mem);
    if (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
        out.FillSolidRect(kSelectedRow, bounds);
        out.FrameRect(GdiTPen(kSelectedFrame, 1), bounds);
    } else {
        out.FillSolidRect(row % 2 == 0 ? m_crEvenRow : m_crOddRow, bounds);
    }
    GdiTFont font(u"Tahoma", 11, 0);
    const bool own = item->m_strFromId == GetSignedInUser()->GetUserName();
    for (int column = 0; column < 4 && column < GetColumnCount(); ++column) {
        RECT cell{};
        if (column == 0 ? !GetItemRect(row, &cell, LVIR_LABEL) : !GetSubItemRect(row, column, &cell))
            continue;
        cell.left += kCellPadding;
        cell.right -= kCellPadding;
        const COLORREF colour = column < 3 ? 0x000000 : own ? kOwnText : kOtherText;
        // Names and messages come from peers: drawn as the characters they hold.
        out.DrawPlainText(GetCellText(row, column), font, cell, kCellFormat, colour);
    }
}

// ---- tips ----------------------------------------------------------------------------------------

INT_PTR CListChatHistory::OnToolHitTest(POINT point, TOOLINFOW* info) const
{
    RECT cell{};
    int column = 0;
    const int row = ListCellFromPoint(*this, point, &cell, &column);
    if (row < 0)
        return -1;
    const INT_PTR id = ListCellToolId(row, column % 1024);
    if (info) {
        info->hwnd = GetSafeHwnd();
        info->rect = cell;
        info->uId = static_cast<UINT_PTR>(id);
    }
    return id;
}

std::u16string CListChatHistory::ToolText(UINT_PTR id)
{
    int row = 0, column = 0;
    if (!ListCellOfToolId(id, row, column))
        return {};
    const size_t copied = CopyTipText(GetCellText(row, column), m_tipText, kTipChars);
    return std::u16string(m_tipText, copied);
}

// ---- input ---------------------------------------------------------------------------------------

void CListChatHistory::PreTranslateMessage(UINT message, WPARAM wParam)
{
    Window* parent = GetParentWindow();
    if (message == WM_CHAR && wParam == kCtrlA) {
        for (int i = 0, n = GetItemCount(); i < n; ++i)
            SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
        Invalidate();
    } else if (message == WM_CHAR && wParam == kCtrlC) {
        if (parent)
            parent->PostMessage(WM_CHATLIST_COPY, 0, 0);
    } else if (message == WM_KEYDOWN && wParam == kVkDelete) {
        if (parent)
            parent->PostMessage(WM_CHATLIST_DELETE, 0, 0);
    }
}

LRESULT CListChatHistory::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_CHAR:
    case WM_KEYDOWN:
        PreTranslateMessage(message, wParam);
        break;
    case WM_ERASEBKGND: {
        CDCEx(reinterpret_cast<HDC>(wParam)).FillSolidRect(m_crEvenRow, GetClientRect());
        return TRUE;
    }
    case OCM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kRowHeight;
        return TRUE;
    case OCM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_RBUTTONDOWN: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        setFocus(Qt::MouseFocusReason);
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_LIST_CONTEXT_MENU, 0, 0);
        return r;
    }
    case WM_MOUSEMOVE: {
        TOOLINFOW info;
        const INT_PTR id = OnToolHitTest(point, &info);
        m_cellTip.Follow(*this, id, info.rect, point);
        break;
    }
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_DELETEITEM) {
            m_cellTip.Forget();
            if (auto* item = reinterpret_cast<CHistoryListItem*>(nm->lParam))
                item->ReleaseObj();
            return 0;
        }
        if (nm->hdr.code == LVN_ITEMCHANGED) {
            if (nm->iItem == -1)
                Invalidate();
            else
                RedrawItems(nm->iItem, nm->iItem);
            return 0; // the window hears it too
        }
        break;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr && hdr->code == TTN_NEEDTEXTW)
            return AnswerCellTipText(*reinterpret_cast<NMTTDISPINFOW*>(lParam), kTipWidth, m_tipText,
                                     [this](UINT_PTR id) { return ToolText(id).size(); });
        break;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
