// The report list as an item store on a window: rows of sub-item texts under header columns, each row
// with item data, an image index and state bits (selected, focused, the check-box state image). It
// draws nothing; its owner paints the rows. Rows are found by item data through a hash, not a scan.
// Deleting a row reports it with LVN_DELETEITEM while the row is still in place, reflected to the
// control itself (OCM_NOTIFY) so that the owner's class releases its item data there, also when all
// rows go or the window is destroyed; a reflected notification the control does not take (answers 0)
// goes on to the parent as WM_NOTIFY. Geometry is the report view: the header band on top (a
// HeaderCtrl child holding the columns; a click on a title is LVN_COLUMNCLICK), then rows of one
// height from the top row down, the columns' widths across. Scrolling keeps its state through the
// scroll-bar function table (platform/ui/ScrollBars.h), so that a skinned bar shows it, and follows
// WM_VSCROLL / WM_HSCROLL and the wheel. GUI thread only.
#pragma once

#include "platform/ui/HeaderCtrl.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/Window.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace win::ui {

struct ListRow;

// Item fields (LVITEMW::mask) and state bits.
inline constexpr UINT LVIF_TEXT = 0x0001, LVIF_IMAGE = 0x0002, LVIF_PARAM = 0x0004, LVIF_STATE = 0x0008;
inline constexpr UINT LVIS_FOCUSED = 0x0001, LVIS_SELECTED = 0x0002, LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }
// LVM_GETNEXTITEM relations.
inline constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
// LVM_FINDITEMW kinds.
inline constexpr UINT LVFI_PARAM = 0x0001, LVFI_STRING = 0x0002, LVFI_PARTIAL = 0x0008, LVFI_WRAP = 0x0020;
// LVM_HITTEST / LVM_SUBITEMHITTEST answers.
inline constexpr UINT LVHT_NOWHERE = 0x01, LVHT_ONITEMICON = 0x02, LVHT_ONITEMLABEL = 0x04,
                      LVHT_ONITEMSTATEICON = 0x08, LVHT_ONITEM = 0x0E, LVHT_BELOW = 0x10;
// LVM_GETITEMRECT parts.
inline constexpr int LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2;
// Column fields and formats (the header item's format: HDF_SORTUP / HDF_SORTDOWN add its arrows).
inline constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;
inline constexpr int LVCFMT_LEFT = 0x0, LVCFMT_RIGHT = 0x1, LVCFMT_CENTER = 0x2;
// Styles.
inline constexpr DWORD LVS_REPORT = 0x0001, LVS_SINGLESEL = 0x0004, LVS_SHOWSELALWAYS = 0x0008,
                       LVS_OWNERDRAWFIXED = 0x0400, LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_CHECKBOXES = 0x4, LVS_EX_FULLROWSELECT = 0x20,
                       LVS_EX_INFOTIP = 0x400;

inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_DELETEITEM = LVM_FIRST + 8,
                      LVM_DELETEALLITEMS = LVM_FIRST + 9, LVM_GETNEXTITEM = LVM_FIRST + 12,
                      LVM_GETITEMRECT = LVM_FIRST + 14, LVM_HITTEST = LVM_FIRST + 18,
                      LVM_ENSUREVISIBLE = LVM_FIRST + 19, LVM_SCROLL = LVM_FIRST + 20,
                      LVM_DELETECOLUMN = LVM_FIRST + 28, LVM_GETCOLUMNWIDTH = LVM_FIRST + 29,
                      LVM_SETCOLUMNWIDTH = LVM_FIRST + 30, LVM_GETHEADER = LVM_FIRST + 31,
                      LVM_REDRAWITEMS = LVM_FIRST + 21, LVM_UPDATE = LVM_FIRST + 42, LVM_GETTOPINDEX = LVM_FIRST + 39,
                      LVM_GETCOUNTPERPAGE = LVM_FIRST + 40, LVM_SETITEMSTATE = LVM_FIRST + 43,
                      LVM_GETITEMSTATE = LVM_FIRST + 44, LVM_SORTITEMS = LVM_FIRST + 48,
                      LVM_GETSELECTEDCOUNT = LVM_FIRST + 50, LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,
                      LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55, LVM_SUBITEMHITTEST = LVM_FIRST + 57,
                      LVM_GETITEMW = LVM_FIRST + 75, LVM_SETITEMW = LVM_FIRST + 76,
                      LVM_INSERTITEMW = LVM_FIRST + 77, LVM_FINDITEMW = LVM_FIRST + 83,
                      LVM_GETCOLUMNW = LVM_FIRST + 95, LVM_SETCOLUMNW = LVM_FIRST + 96,
                      LVM_INSERTCOLUMNW = LVM_FIRST + 97, LVM_GETITEMTEXTW = LVM_FIRST + 115,
                      LVM_SETITEMTEXTW = LVM_FIRST + 116;

// Owner-drawn rows (LVS_OWNERDRAWFIXED): each paint hands every row in view to the control's own
// OCM_DRAWITEM with a DRAWITEMSTRUCT of ODT_LISTVIEW (itemState ODS_SELECTED for a selected row).
inline constexpr UINT ODT_LISTVIEW = 102;
inline constexpr WPARAM VK_END = 0x23, VK_HOME = 0x24, VK_UP = 0x26, VK_DOWN = 0x28;

inline constexpr int LVN_FIRST = -100;
inline constexpr int LVN_ITEMCHANGING = LVN_FIRST - 0, LVN_ITEMCHANGED = LVN_FIRST - 1, LVN_INSERTITEM = LVN_FIRST - 2,
                     LVN_DELETEITEM = LVN_FIRST - 3, LVN_DELETEALLITEMS = LVN_FIRST - 4,
                     LVN_COLUMNCLICK = LVN_FIRST - 8;

struct LVITEMW {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0; // LVIF_TEXT: which cell; the other fields are the row's
    UINT state = 0;
    UINT stateMask = 0;
    std::u16string text;
    int iImage = 0;
    LPARAM lParam = 0;
};

struct LVCOLUMNW {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT; // LVCFMT_* with the header's HDF_SORTUP / HDF_SORTDOWN
    int cx = 0;
    std::u16string text;
    int iSubItem = 0;
};

struct LVFINDINFOW {
    UINT flags = 0;
    std::u16string psz; // LVFI_STRING: the first column's text, case-blind (LVFI_PARTIAL: a prefix)
    LPARAM lParam = 0;  // LVFI_PARAM: the item data
};

struct LVHITTESTINFO {
    POINT pt; // client coordinates
    UINT flags = 0;
    int iItem = -1;
    int iSubItem = -1;
};

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0; // LVIF_STATE for a state change
    POINT ptAction;
    LPARAM lParam = 0; // the row's item data
};

// The sort callback over two rows' item data: negative puts the first first, 0 keeps their order.
using PFNLVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sortParam);

class ListCtrl : public Window {
public:
    explicit ListCtrl(QWidget* parent = nullptr);
    ~ListCtrl() override;

    // ---- rows ----
    // The new row's index: item.iItem clamped to 0..count, or -1 when item.iSubItem is not 0. With
    // check boxes a row without a state image gets the unchecked one.
    int InsertItem(const LVITEMW& item);
    int InsertItem(int index, const std::u16string& text);
    // FALSE for no such row.
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    // How many rows carry this item data (a row being deleted still counts while it is reported).
    int CountItemsWithData(LPARAM data) const { return static_cast<int>(m_byData.count(data)); }

    // ---- fields ----
    // The fields of the mask for item.iItem (text: of item.iSubItem); FALSE for no row.
    BOOL GetItem(LVITEMW& item) const;
    BOOL SetItem(const LVITEMW& item);
    std::u16string GetItemText(int index, int subItem) const;
    BOOL SetItemText(int index, int subItem, const std::u16string& text);
    LPARAM GetItemData(int index) const;
    BOOL SetItemData(int index, LPARAM data);
    UINT GetItemState(int index, UINT mask) const;
    // Index -1: every row. Selecting in a single-selection list clears the other rows; one row at most
    // holds the focus. Each row whose state is to change is asked with LVN_ITEMCHANGING (a non-zero
    // answer keeps the row as it is) and then reported with LVN_ITEMCHANGED.
    BOOL SetItemState(int index, UINT state, UINT mask);
    // The check box: state image 2 checked, 1 unchecked.
    BOOL GetCheck(int index) const;
    BOOL SetCheck(int index, BOOL check);
    // The next row after `start` (-1: from the first) with every bit of `relation`; -1 for none.
    int GetNextItem(int start, UINT relation) const;
    UINT GetSelectedCount() const;
    // The first row after `start` (-1: from the first) that matches; LVFI_WRAP goes on from the top.
    // -1 for none.
    int FindItem(const LVFINDINFOW& find, int start = -1) const;
    // Orders the rows by the callback over their item data, a stable merge that stays in bounds
    // whatever the callback answers.
    BOOL SortItems(PFNLVCOMPARE compare, LPARAM sortParam);

    // ---- columns (the header's items) ----
    // The header window: a child across the top, control id 0, hidden with LVS_NOCOLUMNHEADER.
    HeaderCtrl* GetHeaderCtrl() const { return m_header; }
    int InsertColumn(int index, const LVCOLUMNW& column);
    int InsertColumn(int index, const std::u16string& text, int format = LVCFMT_LEFT, int width = -1);
    BOOL DeleteColumn(int index);
    int GetColumnCount() const { return m_header->GetItemCount(); }
    BOOL GetColumn(int index, LVCOLUMNW& column) const;
    BOOL SetColumn(int index, const LVCOLUMNW& column);
    int GetColumnWidth(int index) const;
    BOOL SetColumnWidth(int index, int width);

    // ---- geometry and scrolling ----
    int GetItemHeight() const { return m_itemHeight; }
    // Below 1: the default. Answers the previous one.
    int SetItemHeight(int height);
    // The header band's height; 0 with LVS_NOCOLUMNHEADER.
    int GetHeaderHeight() const;
    void SetHeaderHeight(int height);
    // Places the header across the top (shown unless LVS_NOCOLUMNHEADER); after a style change.
    void LayoutHeader();
    // The row's rectangle (LVIR_BOUNDS: across every column; LVIR_LABEL: the first column; LVIR_ICON:
    // its image square) in client coordinates, also for a row scrolled out of view. FALSE for no row.
    BOOL GetItemRect(int index, RECT* rect, int part = LVIR_BOUNDS) const;
    // The cell's rectangle: its column's extent on the row.
    BOOL GetSubItemRect(int index, int subItem, RECT* rect) const;
    // The row under the point with where on it (the check box, the image, the label), -1 and
    // LVHT_NOWHERE elsewhere; SubItemHitTest also names the column.
    int HitTest(LVHITTESTINFO& info) const;
    int SubItemHitTest(LVHITTESTINFO& info) const;
    int GetTopIndex() const { return m_top; }
    int GetCountPerPage() const;
    // Scrolls the least that shows the whole row (partialOk: some of it).
    BOOL EnsureVisible(int index, BOOL partialOk);
    // Scrolls by dy pixels (whole rows) and dx pixels.
    BOOL Scroll(int dx, int dy);
    // Redraws the rows first..last (their rectangles invalidated).
    BOOL RedrawItems(int first, int last);
    int GetScrollX() const { return m_scrollX; }

    DWORD GetExtendedStyle() const { return m_exStyle; }
    // Answers the previous extended style.
    DWORD SetExtendedStyle(DWORD style);

    bool IsRedrawOn() const { return m_redraw; }
    // The vertical bar (WS_VSCROLL) shown exactly while the rows pass the page, as the system's list
    // shows its bar; set after every change of the rows or the size. Off by default: the style stays
    // as its owner set it.
    void SetVScrollFollowsRows(bool on);
    // Asks the control's own OCM_MEASUREITEM for the owner-drawn row height and takes it (above 0).
    void MeasureOwnerDrawnRows();
    // Changes the list theme: nothing; the list keeps its own colours.
    static HRESULT SetWindowTheme(HWND, const char16_t*, const char16_t*) { return 0; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Without a handler of the owner's class (or passed on by one): a press selects and focuses the row
    // under it (Control: toggles it in a multi-selection list; on no row the selection clears); Up,
    // Down, Home and End move the focused and selected row; an owner-drawn list has its rows in view
    // drawn; WM_VSCROLL scrolls by rows (a line, a page, to the thumb), WM_HSCROLL by pixels, the
    // wheel three rows a notch; the header's title click becomes LVN_COLUMNCLICK and its width
    // changes move the columns.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static constexpr int kDefaultItemHeight = 16;
    static constexpr int kDefaultHeaderHeight = 20;
    static constexpr int kDefaultColumnWidth = 60;
    // The check box and image squares at the start of the first column.
    static constexpr int kStateIconWidth = 16;
    static constexpr int kLineScrollX = 8;
    static constexpr int kWheelRows = 3;

protected:
    void DefaultLButtonDown(UINT flags, POINT point);
    bool DefaultKeyDown(UINT key);
    void PaintOwnerDrawn();
    // A notification about a row: reflected to the control, then to the parent unless taken.
    LRESULT NotifyRow(int code, int index, UINT oldState = 0, UINT newState = 0, UINT changed = 0,
                      int subItem = 0);
    // The header's notifications, as the list's own: answers what the list makes of them.
    LRESULT OnHeaderNotify(const NMHEADERW& nm);
    void OnScroll(int bar, WORD code, WORD thumb);

private:
    ListRow* Row(int index) const;
    void Reindex(size_t from);
    void ApplyState(ListRow& row, UINT state, UINT mask);
    int ColumnLeft(int column) const;
    int ColumnWidth(int column) const;
    int TotalWidth() const;
    void ClampTop();
    void SyncScrollBar();

    std::vector<std::unique_ptr<ListRow>> m_rows;
    std::unordered_multimap<LPARAM, ListRow*> m_byData;
    HeaderCtrl* m_header = nullptr; // a child: goes with the window
    std::vector<int> m_subItems;    // each column's sub-item
    int m_itemHeight = kDefaultItemHeight;
    int m_headerHeight = kDefaultHeaderHeight;
    int m_top = 0;
    int m_scrollX = 0;
    DWORD m_exStyle = 0;
    bool m_redraw = true;
    bool m_vscrollFollowsRows = false;
};

} // namespace win::ui
