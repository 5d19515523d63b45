#include "platform/ui/ListCtrl.h"

#include "platform/ui/ScrollBars.h"
#include "platform/ui/StableMerge.h"
#include "platform/win/Text.h"

#include <algorithm>

namespace win::ui {

struct ListRow {
    std::vector<std::u16string> texts; // by sub-item; missing cells are empty
    LPARAM data = 0;
    UINT state = 0;
    int image = 0;
    size_t index = 0; // the row's place, kept current so that a find by data needs no scan
};

namespace {

bool StartsWithCaseBlind(const std::u16string& text, const std::u16string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (win::WCharToLower(text[i]) != win::WCharToLower(prefix[i]))
            return false;
    return true;
}

} // namespace

ListCtrl::ListCtrl(QWidget* parent) : Window(parent), m_header(new HeaderCtrl(this))
{
    m_header->SetDlgCtrlID(0);
    LayoutHeader();
}

ListCtrl::~ListCtrl()
{
    // No notifications here: the owner's class is gone already; its destruction released its rows'
    // data (WM_DESTROY or DeleteAllItems).
}

ListRow* ListCtrl::Row(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_rows.size())
        return nullptr;
    return m_rows[static_cast<size_t>(index)].get();
}

void ListCtrl::Reindex(size_t from)
{
    for (size_t i = from; i < m_rows.size(); ++i)
        m_rows[i]->index = i;
}

LRESULT ListCtrl::NotifyRow(int code, int index, UINT oldState, UINT newState, UINT changed, int subItem)
{
    NMLISTVIEW nm;
    nm.iItem = index;
    nm.iSubItem = subItem;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    nm.uChanged = changed;
    if (const ListRow* row = Row(index))
        nm.lParam = row->data;
    return NotifyReflected(*this, nm.hdr, code);
}

int ListCtrl::InsertItem(const LVITEMW& item)
{
    if (item.iSubItem != 0)
        return -1;
    auto row = std::make_unique<ListRow>();
    if (item.mask & LVIF_TEXT)
        row->texts.push_back(item.text);
    if (item.mask & LVIF_PARAM)
        row->data = item.lParam;
    if (item.mask & LVIF_IMAGE)
        row->image = item.iImage;
    if (item.mask & LVIF_STATE)
        row->state = item.state & item.stateMask & ~LVIS_FOCUSED;
    if ((m_exStyle & LVS_EX_CHECKBOXES) && !(row->state & LVIS_STATEIMAGEMASK))
        row->state |= INDEXTOSTATEIMAGEMASK(1);
    const size_t at = std::clamp<size_t>(static_cast<size_t>(std::max(item.iItem, 0)), 0, m_rows.size());
    ListRow* raw = row.get();
    m_rows.insert(m_rows.begin() + static_cast<ptrdiff_t>(at), std::move(row));
    Reindex(at);
    m_byData.emplace(raw->data, raw);
    if ((raw->state & LVIS_SELECTED) && (GetStyle() & LVS_SINGLESEL))
        for (auto& other : m_rows)
            if (other.get() != raw)
                ApplyState(*other, 0, LVIS_SELECTED);
    SyncScrollBar();
    if (m_redraw)
        Invalidate();
    NotifyRow(LVN_INSERTITEM, static_cast<int>(at));
    return static_cast<int>(at);
}

int ListCtrl::InsertItem(int index, const std::u16string& text)
{
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.text = text;
    return InsertItem(item);
}

BOOL ListCtrl::DeleteItem(int index)
{
    ListRow* row = Row(index);
    if (!row)
        return FALSE;
    // The owner releases the row's data on the notification; the row is still in place while it runs.
    const LPARAM data = row->data;
    NotifyRow(LVN_DELETEITEM, index);
    // The notification may have changed the rows, deleted this one too: delete it wherever it is now,
    // if it still is, found by its address alone.
    const auto range = m_byData.equal_range(data);
    auto it = std::find_if(range.first, range.second, [&](const auto& entry) { return entry.second == row; });
    if (it == range.second)
        return TRUE;
    m_byData.erase(it);
    const size_t at = row->index;
    m_rows.erase(m_rows.begin() + static_cast<ptrdiff_t>(at));
    Reindex(at);
    ClampTop();
    SyncScrollBar();
    if (m_redraw)
        Invalidate();
    return TRUE;
}

BOOL ListCtrl::DeleteAllItems()
{
    NotifyRow(LVN_DELETEALLITEMS, -1);
    while (!m_rows.empty())
        DeleteItem(static_cast<int>(m_rows.size()) - 1);
    m_top = 0;
    SyncScrollBar();
    return TRUE;
}

BOOL ListCtrl::GetItem(LVITEMW& item) const
{
    const ListRow* row = Row(item.iItem);
    if (!row)
        return FALSE;
    if (item.mask & LVIF_TEXT)
        item.text = GetItemText(item.iItem, item.iSubItem);
    if (item.mask & LVIF_PARAM)
        item.lParam = row->data;
    if (item.mask & LVIF_IMAGE)
        item.iImage = row->image;
    if (item.mask & LVIF_STATE)
        item.state = row->state & (item.stateMask ? item.stateMask : ~0u);
    return TRUE;
}

BOOL ListCtrl::SetItem(const LVITEMW& item)
{
    ListRow* row = Row(item.iItem);
    if (!row || item.iSubItem < 0)
        return FALSE;
    if (item.mask & LVIF_TEXT) {
        if (!SetItemText(item.iItem, item.iSubItem, item.text))
            return FALSE;
    }
    if (item.mask & LVIF_PARAM)
        SetItemData(item.iItem, item.lParam);
    if (item.mask & LVIF_IMAGE)
        row->image = item.iImage;
    if (item.mask & LVIF_STATE)
        SetItemState(item.iItem, item.state, item.stateMask);
    if (m_redraw)
        Invalidate();
    return TRUE;
}

std::u16string ListCtrl::GetItemText(int index, int subItem) const
{
    const ListRow* row = Row(index);
    if (!row || subItem < 0 || static_cast<size_t>(subItem) >= row->texts.size())
        return {};
    return row->texts[static_cast<size_t>(subItem)];
}

BOOL ListCtrl::SetItemText(int index, int subItem, const std::u16string& text)
{
    ListRow* row = Row(index);
    // A cell beyond the columns has no place to be shown; the first cell always exists.
    if (!row || subItem < 0 || (subItem > 0 && subItem >= std::max(GetColumnCount(), 1)))
        return FALSE;
    if (row->texts.size() <= static_cast<size_t>(subItem))
        row->texts.resize(static_cast<size_t>(subItem) + 1);
    row->texts[static_cast<size_t>(subItem)] = text;
    if (m_redraw)
        Invalidate();
    return TRUE;
}

LPARAM ListCtrl::GetItemData(int index) const
{
    const ListRow* row = Row(index);
    return row ? row->data : 0;
}

BOOL ListCtrl::SetItemData(int index, LPARAM data)
{
    ListRow* row = Row(index);
    if (!row)
        return FALSE;
    const auto range = m_byData.equal_range(row->data);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == row) {
            m_byData.erase(it);
            break;
        }
    row->data = data;
    m_byData.emplace(data, row);
    return TRUE;
}

UINT ListCtrl::GetItemState(int index, UINT mask) const
{
    const ListRow* row = Row(index);
    return row ? (row->state & mask) : 0;
}

void ListCtrl::ApplyState(ListRow& row, UINT state, UINT mask)
{
    const UINT old = row.state;
    const UINT next = (old & ~mask) | (state & mask);
    if (next == old)
        return;
    const int index = static_cast<int>(row.index);
    if (NotifyRow(LVN_ITEMCHANGING, index, old, next, LVIF_STATE) != 0)
        return;
    // The owner may have moved or deleted rows while it was asked: change only a row still in place.
    if (Row(index) != &row)
        return;
    row.state = next;
    NotifyRow(LVN_ITEMCHANGED, index, old, row.state, LVIF_STATE);
}

BOOL ListCtrl::SetItemState(int index, UINT state, UINT mask)
{
    if (index == -1) {
        // Selecting or focusing every row at once: a single-selection list keeps at most one.
        for (size_t i = 0; i < m_rows.size(); ++i) {
            UINT m = mask;
            if (i > 0 && (state & mask & LVIS_FOCUSED))
                m &= ~LVIS_FOCUSED;
            if (i > 0 && (state & mask & LVIS_SELECTED) && (GetStyle() & LVS_SINGLESEL))
                m &= ~LVIS_SELECTED;
            if (i < m_rows.size())
                ApplyState(*m_rows[i], state, m);
        }
        if (m_redraw)
            Invalidate();
        return TRUE;
    }
    ListRow* row = Row(index);
    if (!row)
        return FALSE;
    const bool single = (GetStyle() & LVS_SINGLESEL) != 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        ListRow& other = *m_rows[i];
        if (&other == row)
            continue;
        UINT clear = 0;
        if (state & mask & LVIS_FOCUSED)
            clear |= LVIS_FOCUSED;
        if ((state & mask & LVIS_SELECTED) && single)
            clear |= LVIS_SELECTED;
        if (clear && (other.state & clear))
            ApplyState(other, 0, clear);
    }
    // A notification may have deleted the row: apply only to a row still in place.
    if (Row(index) == row)
        ApplyState(*row, state, mask);
    if (m_redraw)
        Invalidate();
    return TRUE;
}

BOOL ListCtrl::GetCheck(int index) const
{
    return ((GetItemState(index, LVIS_STATEIMAGEMASK) >> 12) == 2) ? TRUE : FALSE;
}

BOOL ListCtrl::SetCheck(int index, BOOL check)
{
    return SetItemState(index, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

int ListCtrl::GetNextItem(int start, UINT relation) const
{
    const size_t from = start < 0 ? 0 : static_cast<size_t>(start) + 1;
    for (size_t i = from; i < m_rows.size(); ++i) {
        const UINT s = m_rows[i]->state;
        if (((relation & LVNI_SELECTED) && !(s & LVIS_SELECTED)) || ((relation & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

UINT ListCtrl::GetSelectedCount() const
{
    return static_cast<UINT>(std::count_if(m_rows.begin(), m_rows.end(),
                                           [](const auto& r) { return (r->state & LVIS_SELECTED) != 0; }));
}

int ListCtrl::FindItem(const LVFINDINFOW& find, int start) const
{
    const size_t from = start < 0 ? 0 : static_cast<size_t>(start) + 1;
    const bool wrap = (find.flags & LVFI_WRAP) != 0;
    if (find.flags & LVFI_PARAM) {
        // The nearest row at or after `from`, else (wrapping) the first one.
        size_t best = SIZE_MAX, first = SIZE_MAX;
        const auto range = m_byData.equal_range(find.lParam);
        for (auto it = range.first; it != range.second; ++it) {
            const size_t i = it->second->index;
            first = std::min(first, i);
            if (i >= from)
                best = std::min(best, i);
        }
        if (best == SIZE_MAX && wrap)
            best = first;
        return best == SIZE_MAX ? -1 : static_cast<int>(best);
    }
    if (!(find.flags & (LVFI_STRING | LVFI_PARTIAL)))
        return -1;
    const bool partial = (find.flags & LVFI_PARTIAL) != 0;
    auto matches = [&](size_t i) {
        const std::u16string& text = m_rows[i]->texts.empty() ? std::u16string() : m_rows[i]->texts[0];
        return partial ? StartsWithCaseBlind(text, find.psz) : win::WStrICmp(text.c_str(), find.psz.c_str()) == 0;
    };
    for (size_t i = from; i < m_rows.size(); ++i)
        if (matches(i))
            return static_cast<int>(i);
    if (wrap)
        for (size_t i = 0; i < std::min(from, m_rows.size()); ++i)
            if (matches(i))
                return static_cast<int>(i);
    return -1;
}

BOOL ListCtrl::SortItems(PFNLVCOMPARE compare, LPARAM sortParam)
{
    if (!compare)
        return FALSE;
    StableMergeOrder(m_rows, [&](const std::unique_ptr<ListRow>& left, const std::unique_ptr<ListRow>& right) {
        return compare(right->data, left->data, sortParam) < 0;
    });
    Reindex(0);
    if (m_redraw)
        Invalidate();
    return TRUE;
}

int ListCtrl::InsertColumn(int index, const LVCOLUMNW& column)
{
    HDITEMW item;
    item.mask = HDI_WIDTH | HDI_FORMAT | HDI_TEXT;
    item.fmt = (column.mask & LVCF_FMT) ? column.fmt : LVCFMT_LEFT;
    item.cxy = (column.mask & LVCF_WIDTH) ? std::max(column.cx, 0) : kDefaultColumnWidth;
    if (column.mask & LVCF_TEXT)
        item.text = column.text;
    const int at = m_header->InsertItem(index, item);
    m_subItems.insert(m_subItems.begin() + at, (column.mask & LVCF_SUBITEM) ? column.iSubItem : at);
    SyncScrollBar();
    if (m_redraw)
        Invalidate();
    return at;
}

int ListCtrl::InsertColumn(int index, const std::u16string& text, int format, int width)
{
    LVCOLUMNW c;
    c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0);
    c.text = text;
    c.fmt = format;
    c.cx = width;
    return InsertColumn(index, c);
}

BOOL ListCtrl::DeleteColumn(int index)
{
    if (!m_header->DeleteItem(index))
        return FALSE;
    m_subItems.erase(m_subItems.begin() + index);
    SyncScrollBar();
    if (m_redraw)
        Invalidate();
    return TRUE;
}

BOOL ListCtrl::GetColumn(int index, LVCOLUMNW& column) const
{
    HDITEMW item;
    item.mask = HDI_WIDTH | HDI_FORMAT | HDI_TEXT;
    if (!m_header->GetItem(index, item))
        return FALSE;
    if (column.mask & LVCF_FMT)
        column.fmt = item.fmt;
    if (column.mask & LVCF_WIDTH)
        column.cx = item.cxy;
    if (column.mask & LVCF_TEXT)
        column.text = item.text;
    if (column.mask & LVCF_SUBITEM)
        column.iSubItem = m_subItems[static_cast<size_t>(index)];
    return TRUE;
}

BOOL ListCtrl::SetColumn(int index, const LVCOLUMNW& column)
{
    if (index < 0 || index >= GetColumnCount())
        return FALSE;
    HDITEMW item;
    item.mask = ((column.mask & LVCF_FMT) ? HDI_FORMAT : 0) | ((column.mask & LVCF_WIDTH) ? HDI_WIDTH : 0) |
                ((column.mask & LVCF_TEXT) ? HDI_TEXT : 0);
    item.fmt = column.fmt;
    item.cxy = std::max(column.cx, 0);
    item.text = column.text;
    // A width change comes back from the header (HDN_ITEMCHANGEDW) and moves the columns.
    m_header->SetItem(index, item);
    if (column.mask & LVCF_SUBITEM)
        m_subItems[static_cast<size_t>(index)] = column.iSubItem;
    if (m_redraw)
        Invalidate();
    return TRUE;
}

int ListCtrl::ColumnWidth(int column) const
{
    HDITEMW item;
    item.mask = HDI_WIDTH;
    return m_header->GetItem(column, item) ? item.cxy : 0;
}

int ListCtrl::GetColumnWidth(int index) const { return ColumnWidth(index); }

BOOL ListCtrl::SetColumnWidth(int index, int width)
{
    LVCOLUMNW c;
    c.mask = LVCF_WIDTH;
    c.cx = width;
    return SetColumn(index, c);
}

int ListCtrl::SetItemHeight(int height)
{
    const int previous = m_itemHeight;
    m_itemHeight = height > 0 ? height : kDefaultItemHeight;
    ClampTop();
    SyncScrollBar();
    return previous;
}

int ListCtrl::GetHeaderHeight() const { return (GetStyle() & LVS_NOCOLUMNHEADER) ? 0 : m_headerHeight; }

void ListCtrl::SetHeaderHeight(int height)
{
    m_headerHeight = height > 0 ? height : 0;
    LayoutHeader();
}

void ListCtrl::LayoutHeader()
{
    const RECT client = GetClientRect();
    m_header->setGeometry(client.left, client.top, std::max<int>(client.right - client.left, 0), m_headerHeight);
    m_header->SetOrigin(m_scrollX);
    m_header->setVisible(!(GetStyle() & LVS_NOCOLUMNHEADER) && m_headerHeight > 0);
    ClampTop();
    SyncScrollBar();
}

int ListCtrl::ColumnLeft(int column) const
{
    int x = -m_scrollX;
    for (int i = 0; i < column && i < GetColumnCount(); ++i)
        x += ColumnWidth(i);
    return x;
}

int ListCtrl::TotalWidth() const
{
    if (GetColumnCount() == 0) {
        const RECT client = GetClientRect();
        return client.right - client.left;
    }
    int width = 0;
    for (int i = 0; i < GetColumnCount(); ++i)
        width += ColumnWidth(i);
    return width;
}

BOOL ListCtrl::GetItemRect(int index, RECT* rect, int part) const
{
    if (!rect || !Row(index))
        return FALSE;
    const int top = GetHeaderHeight() + (index - m_top) * m_itemHeight;
    const int left = -m_scrollX;
    const int firstWidth = GetColumnCount() == 0 ? TotalWidth() : ColumnWidth(0);
    switch (part) {
    case LVIR_BOUNDS:
        *rect = RECT{left, top, left + TotalWidth(), top + m_itemHeight};
        return TRUE;
    case LVIR_ICON: {
        const int x = left + ((m_exStyle & LVS_EX_CHECKBOXES) ? kStateIconWidth : 0);
        *rect = RECT{x, top, x + kStateIconWidth, top + m_itemHeight};
        return TRUE;
    }
    case LVIR_LABEL: {
        const int x = left + ((m_exStyle & LVS_EX_CHECKBOXES) ? kStateIconWidth : 0);
        *rect = RECT{x, top, left + firstWidth, top + m_itemHeight};
        return TRUE;
    }
    default:
        return FALSE;
    }
}

BOOL ListCtrl::GetSubItemRect(int index, int subItem, RECT* rect) const
{
    if (!rect || !Row(index) || subItem < 0 || (subItem > 0 && subItem >= GetColumnCount()))
        return FALSE;
    const int top = GetHeaderHeight() + (index - m_top) * m_itemHeight;
    const int left = ColumnLeft(subItem);
    const int width = GetColumnCount() == 0 ? TotalWidth() : ColumnWidth(subItem);
    *rect = RECT{left, top, left + width, top + m_itemHeight};
    return TRUE;
}

int ListCtrl::HitTest(LVHITTESTINFO& info) const
{
    info.iItem = -1;
    info.iSubItem = -1;
    info.flags = LVHT_NOWHERE;
    const int y = info.pt.y - GetHeaderHeight();
    const int x = info.pt.x + m_scrollX;
    if (y < 0 || x < 0 || x >= TotalWidth())
        return -1;
    const int index = m_top + y / m_itemHeight;
    if (index >= GetItemCount()) {
        info.flags = LVHT_NOWHERE | LVHT_BELOW;
        return -1;
    }
    info.iItem = index;
    int box = 0;
    if (m_exStyle & LVS_EX_CHECKBOXES) {
        box = kStateIconWidth;
        if (x < box) {
            info.flags = LVHT_ONITEMSTATEICON;
            return index;
        }
    }
    info.flags = LVHT_ONITEMLABEL;
    return index;
}

int ListCtrl::SubItemHitTest(LVHITTESTINFO& info) const
{
    const int index = HitTest(info);
    if (index < 0)
        return -1;
    info.iSubItem = 0;
    const int x = info.pt.x + m_scrollX;
    int left = 0;
    for (int c = 0; c < GetColumnCount(); ++c) {
        const int right = left + ColumnWidth(c);
        if (x >= left && x < right) {
            info.iSubItem = c;
            break;
        }
        left = right;
    }
    return index;
}

int ListCtrl::GetCountPerPage() const
{
    const RECT client = GetClientRect();
    const int height = client.bottom - client.top - GetHeaderHeight();
    return std::max(height / m_itemHeight, 0);
}

void ListCtrl::ClampTop()
{
    const int maxTop = std::max(GetItemCount() - std::max(GetCountPerPage(), 1), 0);
    m_top = std::clamp(m_top, 0, maxTop);
}

void ListCtrl::SyncScrollBar()
{
    if (!m_header)
        return; // still being made
    // Through the table: a skinned bar keeps and shows its own copy.
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = std::max(GetItemCount() - 1, 0);
    info.nPage = static_cast<UINT>(std::max(GetCountPerPage(), 1));
    info.nPos = m_top;
    win::ui::SetScrollInfo(GetSafeHwnd(), SB_VERT, &info, m_redraw ? TRUE : FALSE);
    const RECT client = GetClientRect();
    info.nMax = std::max(TotalWidth() - 1, 0);
    info.nPage = static_cast<UINT>(std::max<int>(client.right - client.left, 1));
    info.nPos = m_scrollX;
    win::ui::SetScrollInfo(GetSafeHwnd(), SB_HORZ, &info, m_redraw ? TRUE : FALSE);
    m_header->SetOrigin(m_scrollX);
    if (m_vscrollFollowsRows) {
        const bool wanted = GetItemCount() > GetCountPerPage();
        if (wanted != ((GetStyle() & WS_VSCROLL) != 0))
            win::ui::ShowScrollBar(GetSafeHwnd(), SB_VERT, wanted ? TRUE : FALSE);
    }
}

void ListCtrl::SetVScrollFollowsRows(bool on)
{
    m_vscrollFollowsRows = on;
    SyncScrollBar();
}

void ListCtrl::OnScroll(int bar, WORD code, WORD thumb)
{
    if (bar == SB_VERT) {
        const int page = std::max(GetCountPerPage(), 1);
        int top = m_top;
        switch (code) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = thumb; break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = GetItemCount(); break;
        default: return;
        }
        Scroll(0, (top - m_top) * m_itemHeight);
        return;
    }
    const RECT client = GetClientRect();
    const int page = std::max<int>(client.right - client.left, 1);
    int x = m_scrollX;
    switch (code) {
    case SB_LINELEFT: x -= kLineScrollX; break;
    case SB_LINERIGHT: x += kLineScrollX; break;
    case SB_PAGELEFT: x -= page; break;
    case SB_PAGERIGHT: x += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: x = thumb; break;
    case SB_LEFT: x = 0; break;
    case SB_RIGHT: x = TotalWidth(); break;
    default: return;
    }
    Scroll(x - m_scrollX, 0);
}

BOOL ListCtrl::RedrawItems(int first, int last)
{
    if (!Row(first) || last < first)
        return FALSE;
    RECT top, bottom;
    GetItemRect(first, &top, LVIR_BOUNDS);
    if (!GetItemRect(last, &bottom, LVIR_BOUNDS))
        GetItemRect(GetItemCount() - 1, &bottom, LVIR_BOUNDS);
    const RECT client = GetClientRect();
    const RECT area{client.left, top.top, client.right, bottom.bottom};
    InvalidateRect(&area);
    return TRUE;
}

LRESULT ListCtrl::OnHeaderNotify(const NMHEADERW& nm)
{
    switch (nm.hdr.code) {
    case HDN_ITEMCLICKW:
        NotifyRow(LVN_COLUMNCLICK, -1, 0, 0, 0, nm.iItem);
        return 0;
    case HDN_ITEMCHANGEDW:
        if (nm.pitem && (nm.pitem->mask & HDI_WIDTH)) {
            m_scrollX = std::clamp(m_scrollX, 0, std::max(TotalWidth() - (GetClientRect().right - GetClientRect().left), 0));
            SyncScrollBar();
            Invalidate();
        }
        return 0;
    default:
        return 0;
    }
}

BOOL ListCtrl::EnsureVisible(int index, BOOL partialOk)
{
    if (!Row(index))
        return FALSE;
    const int page = std::max(GetCountPerPage(), 1);
    (void)partialOk; // whole rows only: a row is either in the page or not
    if (index < m_top)
        m_top = index;
    else if (index >= m_top + page)
        m_top = index - page + 1;
    ClampTop();
    SyncScrollBar();
    if (m_redraw)
        Invalidate();
    return TRUE;
}

BOOL ListCtrl::Scroll(int dx, int dy)
{
    m_scrollX = std::clamp(m_scrollX + dx, 0, std::max(TotalWidth() - (GetClientRect().right - GetClientRect().left), 0));
    m_top += dy / m_itemHeight;
    ClampTop();
    SyncScrollBar();
    if (m_redraw)
        Invalidate();
    return TRUE;
}

DWORD ListCtrl::SetExtendedStyle(DWORD style)
{
    const DWORD previous = m_exStyle;
    m_exStyle = style;
    // Turning check boxes on gives every row the unchecked box.
    if ((style & LVS_EX_CHECKBOXES) && !(previous & LVS_EX_CHECKBOXES))
        for (auto& row : m_rows)
            if (!(row->state & LVIS_STATEIMAGEMASK))
                row->state |= INDEXTOSTATEIMAGEMASK(1);
    if (m_redraw)
        Invalidate();
    return previous;
}

void ListCtrl::MeasureOwnerDrawnRows()
{
    MEASUREITEMSTRUCT measure;
    measure.CtlType = ODT_LISTVIEW;
    measure.CtlID = static_cast<UINT>(GetDlgCtrlID());
    measure.itemHeight = static_cast<UINT>(m_itemHeight);
    CallProc(OCM_MEASUREITEM, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&measure));
    if (measure.itemHeight > 0 && measure.itemHeight < 0x8000)
        SetItemHeight(static_cast<int>(measure.itemHeight));
}

void ListCtrl::DefaultLButtonDown(UINT flags, POINT point)
{
    setFocus(Qt::MouseFocusReason);
    LVHITTESTINFO hit;
    hit.pt = point;
    const int index = HitTest(hit);
    if (index < 0) {
        SetItemState(-1, 0, LVIS_SELECTED);
        return;
    }
    if ((flags & MK_CONTROL) && !(GetStyle() & LVS_SINGLESEL)) {
        const UINT selected = GetItemState(index, LVIS_SELECTED);
        SetItemState(index, (selected ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        return;
    }
    for (int i = 0; i < GetItemCount(); ++i)
        if (i != index && GetItemState(i, LVIS_SELECTED))
            SetItemState(i, 0, LVIS_SELECTED);
    SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

bool ListCtrl::DefaultKeyDown(UINT key)
{
    const int count = GetItemCount();
    if (count == 0)
        return false;
    const int focused = GetNextItem(-1, LVNI_FOCUSED);
    int target;
    switch (key) {
    case VK_UP:
        target = focused < 0 ? 0 : std::max(focused - 1, 0);
        break;
    case VK_DOWN:
        target = focused < 0 ? 0 : std::min(focused + 1, count - 1);
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = count - 1;
        break;
    default:
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (i != target && GetItemState(i, LVIS_SELECTED))
            SetItemState(i, 0, LVIS_SELECTED);
    SetItemState(target, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EnsureVisible(target, FALSE);
    return true;
}

void ListCtrl::PaintOwnerDrawn()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    const int last = std::min(GetItemCount(), m_top + GetCountPerPage() + 1);
    for (int i = m_top; i < last; ++i) {
        const ListRow* row = Row(i);
        if (!row)
            break; // a drawing owner deleted rows
        DRAWITEMSTRUCT draw;
        draw.CtlType = ODT_LISTVIEW;
        draw.CtlID = static_cast<UINT>(GetDlgCtrlID());
        draw.itemID = static_cast<UINT>(i);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = (row->state & LVIS_SELECTED) ? ODS_SELECTED : 0;
        draw.hDC = dc;
        GetItemRect(i, &draw.rcItem, LVIR_BOUNDS);
        draw.itemData = static_cast<ULONG_PTR>(row->data);
        CallProc(OCM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&draw));
    }
    EndPaint(GetSafeHwnd(), &ps);
}

LRESULT ListCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        if (GetStyle() & LVS_OWNERDRAWFIXED) {
            PaintOwnerDrawn();
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        DefaultLButtonDown(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_KEYDOWN:
        if (DefaultKeyDown(static_cast<UINT>(wParam)))
            return 0;
        break;
    case WM_VSCROLL:
    case WM_HSCROLL:
        OnScroll(message == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL: {
        const int notches = static_cast<int16_t>(HIWORD(wParam)) / 120;
        if (notches != 0)
            Scroll(0, -notches * kWheelRows * m_itemHeight);
        return 0;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->hwndFrom == m_header->GetSafeHwnd())
            return OnHeaderNotify(*reinterpret_cast<const NMHEADERW*>(lParam));
        break;
    }
    default:
        break;
    }
    return Window::DefWindowProc(message, wParam, lParam);
}

LRESULT ListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(wParam);
    switch (message) {
    case LVM_GETITEMCOUNT:
        return GetItemCount();
    case LVM_INSERTITEMW:
        return lParam ? InsertItem(*reinterpret_cast<const LVITEMW*>(lParam)) : -1;
    case LVM_DELETEITEM:
        return DeleteItem(index);
    case LVM_DELETEALLITEMS:
        return DeleteAllItems();
    case LVM_GETITEMW:
        return lParam ? GetItem(*reinterpret_cast<LVITEMW*>(lParam)) : FALSE;
    case LVM_SETITEMW:
        return lParam ? SetItem(*reinterpret_cast<const LVITEMW*>(lParam)) : FALSE;
    case LVM_GETITEMTEXTW: {
        // lParam: an LVITEMW whose iSubItem names the cell; the text comes back in it; answers its length.
        if (!lParam)
            return 0;
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        item->text = GetItemText(index, item->iSubItem);
        return static_cast<LRESULT>(item->text.size());
    }
    case LVM_SETITEMTEXTW: {
        if (!lParam)
            return FALSE;
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        return SetItemText(index, item->iSubItem, item->text);
    }
    case LVM_SETITEMSTATE: {
        if (!lParam)
            return FALSE;
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        return SetItemState(static_cast<int>(static_cast<intptr_t>(wParam)), item->state, item->stateMask);
    }
    case LVM_GETITEMSTATE:
        return static_cast<LRESULT>(GetItemState(index, static_cast<UINT>(lParam)));
    case LVM_GETNEXTITEM:
        return GetNextItem(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<UINT>(lParam));
    case LVM_GETSELECTEDCOUNT:
        return static_cast<LRESULT>(GetSelectedCount());
    case LVM_FINDITEMW:
        return lParam ? FindItem(*reinterpret_cast<const LVFINDINFOW*>(lParam),
                                 static_cast<int>(static_cast<intptr_t>(wParam)))
                      : -1;
    case LVM_SORTITEMS:
        return SortItems(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam));
    case LVM_GETITEMRECT: {
        // lParam: in, the part in the rectangle's left; out, the rectangle.
        auto* rect = reinterpret_cast<RECT*>(lParam);
        return rect ? GetItemRect(index, rect, rect->left) : FALSE;
    }
    case LVM_HITTEST:
        return lParam ? HitTest(*reinterpret_cast<LVHITTESTINFO*>(lParam)) : -1;
    case LVM_SUBITEMHITTEST:
        return lParam ? SubItemHitTest(*reinterpret_cast<LVHITTESTINFO*>(lParam)) : -1;
    case LVM_ENSUREVISIBLE:
        return EnsureVisible(index, static_cast<BOOL>(lParam));
    case LVM_SCROLL:
        return Scroll(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
    case LVM_GETTOPINDEX:
        return m_top;
    case LVM_GETCOUNTPERPAGE:
        return GetCountPerPage();
    case LVM_INSERTCOLUMNW:
        return lParam ? InsertColumn(index, *reinterpret_cast<const LVCOLUMNW*>(lParam)) : -1;
    case LVM_DELETECOLUMN:
        return DeleteColumn(index);
    case LVM_GETCOLUMNW:
        return lParam ? GetColumn(index, *reinterpret_cast<LVCOLUMNW*>(lParam)) : FALSE;
    case LVM_SETCOLUMNW:
        return lParam ? SetColumn(index, *reinterpret_cast<const LVCOLUMNW*>(lParam)) : FALSE;
    case LVM_GETCOLUMNWIDTH:
        return GetColumnWidth(index);
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(m_header->GetSafeHwnd());
    case LVM_REDRAWITEMS:
        return RedrawItems(index, static_cast<int>(lParam));
    case LVM_UPDATE:
        return RedrawItems(index, index);
    case LVM_SETCOLUMNWIDTH:
        return SetColumnWidth(index, static_cast<int>(static_cast<int16_t>(lParam)));
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // wParam: the bits to change (0: all), lParam: their values; answers the previous style.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : ~DWORD{0};
        return SetExtendedStyle((m_exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask));
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return m_exStyle;
    case WM_SETREDRAW:
        m_redraw = wParam != 0;
        setUpdatesEnabled(m_redraw);
        if (m_redraw)
            Invalidate();
        return 0;
    default:
        break;
    }
    const LRESULT r = Window::WindowProc(message, wParam, lParam);
    if (message == WM_DESTROY)
        DeleteAllItems();
    else if (message == WM_SIZE || (message == WM_SHOWWINDOW && wParam))
        LayoutHeader();
    return r;
}

} // namespace win::ui
