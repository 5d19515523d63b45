#include "guiutils/ListCtrlSearchResults.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"

#include <algorithm>
#include <vector>

using namespace win::ui;

namespace {

constexpr DWORD kListStyle = 0x1040D; // report, single selection, selection always shown, owner-drawn, tab stop
constexpr DWORD kSearchResultsTypeMask = 0x0003;

// ASCII letters folded to lower case, then code-unit order.
int CompareAsciiCaseBlind(const std::u16string& a, const std::u16string& b)
{
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// What a sort compares, taken before the rows start moving: by row index (the rows' item data).
struct SortKeys {
    std::vector<std::u16string> texts;
    std::vector<UINT> stateImages;
};
SortKeys* g_sortKeys = nullptr; // GUI thread only, set for the length of one sort

RECT Widened(RECT rect, const RECT& client)
{
    rect.right = std::max(rect.right, client.right);
    return rect;
}

} // namespace

CListCtrlSearchResults::CListCtrlSearchResults() = default;
CListCtrlSearchResults::~CListCtrlSearchResults() = default;

void CListCtrlSearchResults::PreSubclassWindow()
{
    ModifyStyle(kSearchResultsTypeMask, kListStyle);
    setFocusPolicy(Qt::StrongFocus);
    LayoutHeader();
    EnableToolTips();
}

void CListCtrlSearchResults::SetColours(COLORREF background, COLORREF evenRow, COLORREF oddRow)
{
    m_clrBackground = background;
    m_clrEvenRow = evenRow;
    m_clrOddRow = oddRow;
    Invalidate();
}

int CListCtrlSearchResults::CompareRows(LPARAM first, LPARAM second, LPARAM list)
{
    const auto* self = reinterpret_cast<const CListCtrlSearchResults*>(list);
    const SortKeys* keys = g_sortKeys;
    if (!self || !keys || first < 0 || second < 0 || static_cast<size_t>(first) >= keys->texts.size() ||
        static_cast<size_t>(second) >= keys->texts.size())
        return 0;
    const int direction = self->m_nSortDirection;
    if (self->m_bCheckBoxSorting && self->m_nSortColumn == 0) {
        // Unsigned after taking 1 away: a row without a state image counts as the largest.
        const UINT sa = keys->stateImages[static_cast<size_t>(first)] - 1;
        const UINT sb = keys->stateImages[static_cast<size_t>(second)] - 1;
        if (sb < sa)
            return direction;
        if (sa < sb)
            return -direction;
        return 0;
    }
    return -(CompareAsciiCaseBlind(keys->texts[static_cast<size_t>(first)], keys->texts[static_cast<size_t>(second)]) *
             direction);
}

void CListCtrlSearchResults::Renumber()
{
    for (int i = 0; i < GetItemCount(); ++i)
        SetItemData(i, i);
}

void CListCtrlSearchResults::Resort()
{
    HDITEMW item;
    item.mask = HDI_FORMAT;
    if (GetHeaderCtrl()->GetItem(m_nSortColumn, item)) {
        item.fmt |= m_nSortDirection == -1 ? HDF_SORTUP : HDF_SORTDOWN;
        GetHeaderCtrl()->SetItem(m_nSortColumn, item);
    }
    SortNow();
}

void CListCtrlSearchResults::SortNow()
{
    // The keys are taken by row index before the rows move; the rows are numbered first, so that
    // the item data the sort hands over are those indexes.
    SortKeys keys;
    for (int i = 0; i < GetItemCount(); ++i) {
        keys.texts.push_back(GetItemText(i, m_nSortColumn));
        keys.stateImages.push_back(GetItemState(i, LVIS_STATEIMAGEMASK) >> 12);
    }
    Renumber();
    g_sortKeys = &keys;
    SortItems(&CompareRows, reinterpret_cast<LPARAM>(this));
    g_sortKeys = nullptr;
    Renumber();
}

LRESULT CListCtrlSearchResults::OnColumnClick(const NMLISTVIEW& nm)
{
    const int column = nm.iSubItem;
    HeaderCtrl* header = GetHeaderCtrl();
    HDITEMW item;
    item.mask = HDI_FORMAT;
    // The sort column shows its arrow once sorted; before that (the first column at the start) a
    // click starts it ascending like any other column's.
    const bool sorted = header->GetItem(m_nSortColumn, item) && (item.fmt & (HDF_SORTUP | HDF_SORTDOWN));
    if (column == m_nSortColumn && sorted) {
        m_nSortDirection = -m_nSortDirection;
        if (header->GetItem(column, item) && (item.fmt & (HDF_SORTUP | HDF_SORTDOWN))) {
            item.fmt ^= HDF_SORTUP | HDF_SORTDOWN;
            header->SetItem(column, item);
        }
    } else {
        m_nSortDirection = -1;
        if (m_nSortColumn != -1 && header->GetItem(m_nSortColumn, item)) {
            item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
            header->SetItem(m_nSortColumn, item);
        }
        m_nSortColumn = column;
        if (header->GetItem(column, item)) {
            item.fmt |= m_nSortDirection == -1 ? HDF_SORTUP : HDF_SORTDOWN;
            header->SetItem(column, item);
        }
    }
    m_bRenumbering = 1;
    SortNow();
    m_bRenumbering = 0;
    return 0;
}

void CListCtrlSearchResults::DrawRowBackground(HDC dc, int row, const RECT& rect)
{
    CDCEx out(dc);
    if (GetItemState(row, LVIS_SELECTED)) {
        out.FillSolidRect(kSelectedFill, rect);
        GdiTPen outline(kSelectedOutline, 1);
        out.FrameRect(outline, RECT{rect.left, rect.top, rect.right - 1, rect.bottom - 1});
        return;
    }
    out.FillSolidRect(row % 2 == 0 ? m_clrEvenRow : m_clrOddRow, rect);
}

std::u16string CListCtrlSearchResults::GetCellText(int row, int column) const { return GetItemText(row, column); }

void CListCtrlSearchResults::DrawRow(HDC dc, int row, const RECT& rect)
{
    DrawRowBackground(dc, row, rect);
    CDCEx out(dc);
    GdiTFont font(u"Tahoma", 11, 0);
    for (int column = 0; column < GetColumnCount(); ++column) {
        std::u16string text = GetCellText(row, column);
        if (m_bTranslate && !text.empty())
            text = i18n::Locale::Translate(text);
        RECT cell{};
        if (column == 0)
            GetItemRect(row, &cell, LVIR_LABEL);
        else
            GetSubItemRect(row, column, &cell);
        if (cell.right - cell.left > 0)
            out.DrawText(text, font, cell, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER, kTextColour, CLR_INVALID, true);
    }
}

void CListCtrlSearchResults::PaintAll(HDC target)
{
    const RECT client = GetClientRect();
    RECT area = client;
    area.top += GetHeaderHeight();
    CMemDcAuto dc(target, &client);
    int lastBottom = area.top;
    for (int row = 0; row < GetItemCount(); ++row) {
        RECT bounds{};
        GetItemRect(row, &bounds, LVIR_BOUNDS);
        lastBottom = bounds.bottom;
        if (bounds.bottom > area.top && bounds.top < client.bottom)
            DrawRow(dc, row, Widened(bounds, client));
    }
    if (GetItemCount() > 0 && lastBottom >= client.bottom)
        return;
    CDCEx(dc).FillSolidRect(m_clrBackground, RECT{client.left, std::max(lastBottom, area.top), client.right, client.bottom});
}

int CListCtrlSearchResults::CellRectFromPoint(POINT point, RECT* cell, int* column) const
{
    return ListCellFromPoint(*this, point, cell, column);
}

INT_PTR CListCtrlSearchResults::OnToolHitTest(POINT point, TOOLINFOW* info) const
{
    RECT cell{};
    int column = 0;
    const int row = CellRectFromPoint(point, &cell, &column);
    if (row < 0)
        return -1;
    const INT_PTR id = ListCellToolId(row, column);
    if (info) {
        info->hwnd = GetSafeHwnd();
        info->rect = cell;
        info->uId = static_cast<UINT_PTR>(id);
    }
    return id;
}

bool CListCtrlSearchResults::NeedText(NMTTDISPINFOW& info)
{
    int row = 0, column = 0;
    if (!ListCellOfToolId(info.hdr.idFrom, row, column))
        return false;
    const std::u16string text = GetCellText(row, column);
    if (text.empty())
        return false;
    if (info.tip)
        info.tip->SetMaxTipWidth(256);
    CopyTipText(text, m_tipText, kTipChars + 1);
    info.lpszText = m_tipText;
    return true;
}

void CListCtrlSearchResults::OnMouseMove(POINT point)
{
    if (!m_bToolTips)
        return;
    TOOLINFOW info;
    const INT_PTR id = OnToolHitTest(point, &info);
    m_cellTip.Follow(*this, id, info.rect, point);
}

void CListCtrlSearchResults::OnSetFocus()
{
    if (GetNextItem(-1, LVNI_SELECTED) < 0 && GetItemCount() > 0)
        SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CListCtrlSearchResults::OnLButtonDblClk(UINT flags, POINT point)
{
    Default(WM_LBUTTONDBLCLK, flags, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    if (Window* parent = GetParentWindow())
        if (Window* grand = parent->GetParentWindow())
            grand->PostMessage(kRowDoubleClicked, 0, 0);
}

void CListCtrlSearchResults::OnLButtonDown(UINT flags, POINT point)
{
    Default(WM_LBUTTONDOWN, flags, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
}

LRESULT CListCtrlSearchResults::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_ERASEBKGND:
        PaintAll(reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_PAINT: {
        // Everything was painted in the erase step.
        PAINTSTRUCT ps;
        BeginPaint(GetSafeHwnd(), &ps);
        EndPaint(GetSafeHwnd(), &ps);
        return 0;
    }
    case OCM_DRAWITEM:
        return TRUE;
    case WM_SETFOCUS: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        OnSetFocus();
        return r;
    }
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(static_cast<UINT>(wParam), point);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), point);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(point);
        break;
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_COLUMNCLICK)
            return OnColumnClick(*nm);
        if (nm->hdr.code == LVN_ITEMCHANGED) {
            RECT row{};
            if (GetItemRect(nm->iItem, &row, LVIR_BOUNDS)) {
                const RECT wide = Widened(row, GetClientRect());
                InvalidateRect(&wide);
            }
            return 0;
        }
        if (nm->hdr.code == LVN_INSERTITEM && !m_bRenumbering) {
            // Every row inserted gets its index as its item data.
            SetItemData(nm->iItem, nm->iItem);
            return 0;
        }
        break;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr)
            break;
        if (hdr->code == TTN_NEEDTEXTW)
            return NeedText(*reinterpret_cast<NMTTDISPINFOW*>(lParam)) ? TRUE : FALSE;
        if (hdr->hwndFrom == GetHeaderCtrl()->GetSafeHwnd()) {
            if (hdr->code == HDN_BEGINTRACKW)
                return OnBeginTrack();
            if (hdr->code == HDN_DIVIDERDBLCLICKW)
                return 1;
            if (hdr->code == HDN_ITEMCHANGEDW) {
                const auto* nm = reinterpret_cast<const NMHEADERW*>(lParam);
                const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
                if (nm->pitem && (nm->pitem->mask & HDI_WIDTH))
                    Invalidate();
                return r;
            }
        }
        break;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}

// ---- the check-box lists --------------------------------------------------------------------------

const char16_t* const CListCtrlIntrests::kInterests[kInterestCount] = {
    u"Automotive",
    u"Boating",
    u"Book Clubs",
    u"Business & Money",
    u"Computers & Technology",
    u"Culture, Arts & Literature",
    u"Diet/Weight Management",
    u"Finance",
    u"Fishing",
    u"Food & Drink",
    u"Games",
    u"Gardening",
    u"Health & Fitness",
    u"Hobbies & Crafts",
    u"Movies",
    u"Music",
    u"News & Politics",
    u"Real Estate",
    u"Religion & Philosophy",
    u"Schools and Education",
    u"Science",
    u"Sports",
    u"Television",
    u"Travel & Vacations",
    u"Video Games",
};

CListCtrlIntrests::CListCtrlIntrests()
{
    EnsureSkinPictures();
    m_Checks.LoadPngResource(nullptr, kCheckPicture);
}

void CListCtrlIntrests::SetupCheckBoxList()
{
    CListCtrlSearchResults::PreSubclassWindow();
    EnableToolTips();
}

void CListCtrlIntrests::PreSubclassWindow()
{
    SetupCheckBoxList();
    SetItemHeight(kItemHeight);
    FillInterests();
}

void CListCtrlIntrests::AddInterestColumns()
{
    InsertColumn(0, u"", LVCFMT_LEFT, 32);
    InsertColumn(1, i18n::Locale::Translate(u"Interests"), LVCFMT_LEFT, 230);
    for (int column = 0; column < 2; ++column) {
        HDITEMW item;
        item.mask = HDI_LPARAM;
        item.lParam = column;
        GetHeaderCtrl()->SetItem(column, item);
    }
}

void CListCtrlIntrests::FillInterests()
{
    m_bTranslate = true;
    SetExtendedStyle(LVS_EX_CHECKBOXES);
    m_bCheckBoxSorting = 1;
    AddInterestColumns();
    Retranslate();
}

void CListCtrlIntrests::Retranslate()
{
    LVCOLUMNW column;
    column.mask = LVCF_TEXT;
    SetColumn(0, column);
    column.text = i18n::Locale::Translate(u"Interests");
    SetColumn(1, column);
    DeleteAllItems();
    for (int id = 0; id < kInterestCount; ++id) {
        const int row = InsertItem(GetItemCount(), u"");
        SetItemText(row, 1, i18n::Locale::Translate(kInterests[id]));
        SetItemData(row, id);
    }
}

std::u16string CListCtrlIntrests::GetCheckedIds() const
{
    std::u16string ids;
    for (int row = 0; row < GetItemCount(); ++row) {
        if ((GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 1)
            continue;
        if (!ids.empty())
            ids += u',';
        const std::string number = std::to_string(GetItemData(row));
        ids.append(number.begin(), number.end());
    }
    return ids;
}

std::u16string CListCtrlIntrests::GetCellText(int row, int column) const
{
    // Read through a cell buffer of 260 units.
    char16_t buffer[kCellChars + 1];
    CopyTipText(GetItemText(row, column), buffer, kCellChars + 1);
    return buffer;
}

void CListCtrlIntrests::DrawRow(HDC dc, int row, const RECT& rect)
{
    CListCtrlSearchResults::DrawRow(dc, row, rect);
    const int cell = m_Checks.GetWidth() / 3;
    const int width = std::min(GetColumnWidth(0), cell);
    const bool unchecked = (GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 1;
    m_Checks.DrawPart(dc, rect.left + 2, rect.top + 2, width, m_Checks.GetHeight(), unchecked ? 0 : cell, 0, width,
                      m_Checks.GetHeight());
}

void CListCtrlIntrests::OnSetFocus()
{
    if (GetItemCount() > 0)
        SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CListCtrlIntrests::OnToggled()
{
    if (Window* parent = GetParentWindow())
        parent->PostMessage(kInterestToggled, 0, 0);
}

void CListCtrlIntrests::OnLButtonDown(UINT flags, POINT point)
{
    Default(WM_LBUTTONDOWN, flags, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    LVHITTESTINFO hit;
    hit.pt = point;
    const int row = HitTest(hit);
    if (row < 0)
        return;
    // A click anywhere on the row toggles its box.
    const UINT image = GetItemState(row, LVIS_STATEIMAGEMASK) >> 12;
    SetItemState(row, INDEXTOSTATEIMAGEMASK(image == 1 ? 2 : 1), LVIS_STATEIMAGEMASK);
    SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    RedrawItems(row, row);
    OnToggled();
}

LRESULT CListCtrlIntrests::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
        // Row 0 without the list's own focus handling.
        Window::DefWindowProc(message, wParam, lParam);
        OnSetFocus();
        return 0;
    case WM_KILLFOCUS: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        const int selected = GetNextItem(-1, LVNI_SELECTED);
        if (selected >= 0)
            SetItemState(selected, 0, LVIS_SELECTED | LVIS_FOCUSED);
        return r;
    }
    case OCM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kItemHeight;
        return TRUE;
    default:
        break;
    }
    return CListCtrlSearchResults::WindowProc(message, wParam, lParam);
}

void CListCtrlInviteMail::PreSubclassWindow() { SetupCheckBoxList(); }

LRESULT CListCtrlInviteMail::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case OCM_MEASUREITEM:
        // The report list's own handling, not the interests list's.
        return CListCtrlSearchResults::WindowProc(message, wParam, lParam);
    case WM_RBUTTONDOWN: {
        const LRESULT r = CListCtrlSearchResults::WindowProc(message, wParam, lParam);
        if (Window* parent = GetParentWindow())
            parent->PostMessage(kRightPressed, 0, 0);
        return r;
    }
    default:
        break;
    }
    return CListCtrlIntrests::WindowProc(message, wParam, lParam);
}
