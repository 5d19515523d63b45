// The tree control as an item store on a window: rows under a parent after a sibling, each with a
// text, item data, expand and select bits and an integral height in units of the item height. It
// draws nothing; its owner paints the rows. Deleting a row deletes its children first and reports
// every deleted row with TVN_DELETEITEM, reflected to the control itself (OCM_NOTIFY) so that the
// owner's class frees its item data there, also when all rows go (TVI_ROOT) or the window is
// destroyed. Row rectangles are in content coordinates: the visible rows (every ancestor expanded)
// stacked from y = 0 in tree order. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <cstddef>
#include <string>
#include <unordered_set>

namespace win::ui {

struct TreeItem;
using HTREEITEM = TreeItem*;

// Special handles: the invisible root, and the places of a new row among its siblings.
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));

// Item fields (TVITEMW::mask) and state bits.
inline constexpr UINT TVIF_TEXT = 0x0001, TVIF_STATE = 0x0008, TVIF_HANDLE = 0x0010, TVIF_PARAM = 0x0004,
                      TVIF_CHILDREN = 0x0040, TVIF_INTEGRAL = 0x0080;
inline constexpr UINT TVIS_SELECTED = 0x0002, TVIS_EXPANDED = 0x0020;
// TVM_EXPAND actions.
inline constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3;
// TVM_GETNEXTITEM relations.
inline constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
                      TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7;
// Control styles.
inline constexpr DWORD TVS_NOSCROLL = 0x2000, TVS_NONEVENHEIGHT = 0x4000;

// The control's messages.
inline constexpr UINT TV_FIRST = 0x1100;
inline constexpr UINT TVM_INSERTITEM = TV_FIRST + 50, TVM_DELETEITEM = TV_FIRST + 1, TVM_EXPAND = TV_FIRST + 2,
                      TVM_GETITEMRECT = TV_FIRST + 4, TVM_GETCOUNT = TV_FIRST + 5, TVM_GETNEXTITEM = TV_FIRST + 10,
                      TVM_GETITEM = TV_FIRST + 62, TVM_SETITEM = TV_FIRST + 63, TVM_SORTCHILDRENCB = TV_FIRST + 21,
                      TVM_SETITEMHEIGHT = TV_FIRST + 27, TVM_GETITEMHEIGHT = TV_FIRST + 28;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_NOTIFY = 0x004E;
// A notification reflected to the control that sent it.
inline constexpr UINT OCM_NOTIFY = 0x2000 + WM_NOTIFY;
inline constexpr int TVN_FIRST = -400;
inline constexpr int TVN_DELETEITEM = TVN_FIRST - 58;

struct TVITEMW {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    std::u16string text;
    int cChildren = 0;
    LPARAM lParam = 0;
    int iIntegral = 1;
};

struct TVINSERTSTRUCTW {
    HTREEITEM hParent = nullptr; // null or TVI_ROOT: a root row
    HTREEITEM hInsertAfter = nullptr; // a sibling, TVI_FIRST, TVI_LAST or TVI_SORT
    TVITEMW item;
};

struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    int code = 0;
};

// A control's notification: `hdr` filled in (the control, its id, `code`), reflected to the control
// itself (OCM_NOTIFY), then sent to the parent as WM_NOTIFY unless the control took it (a non-zero
// answer). Answers the answer.
LRESULT NotifyReflected(Window& control, NMHDR& hdr, int code);

struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action = 0;
    TVITEMW itemOld; // TVN_DELETEITEM: the deleted row's handle and item data
    TVITEMW itemNew;
};

// The sort callback: negative puts the first row first, positive the second, 0 keeps their order.
using PFNTVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sortParam);

struct TVSORTCB {
    HTREEITEM hParent = nullptr;
    PFNTVCOMPARE lpfnCompare = nullptr;
    LPARAM lParam = 0;
};

class TreeCtrl : public Window {
public:
    explicit TreeCtrl(QWidget* parent = nullptr);
    ~TreeCtrl() override;

    // ---- rows ----
    // The new row, null when the parent or the sibling is not a row of this tree (or not the sibling's
    // parent).
    HTREEITEM InsertItem(const TVINSERTSTRUCTW& insert);
    // Deletes the row and everything under it (TVI_ROOT or null: every row). FALSE for no such row.
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    UINT GetCount() const { return static_cast<UINT>(m_count); }

    // ---- walk ----
    HTREEITEM GetNextItem(HTREEITEM item, UINT relation) const;
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    // Null for a root row.
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
    BOOL ItemHasChildren(HTREEITEM item) const;
    // The number of rows directly under a row (TVI_ROOT: the root rows).
    size_t GetChildCount(HTREEITEM item) const;

    // ---- fields ----
    // The fields of the mask for item.hItem; FALSE for no row.
    BOOL GetItem(TVITEMW& item) const;
    BOOL SetItem(const TVITEMW& item);
    LPARAM GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, LPARAM data);
    std::u16string GetItemText(HTREEITEM item) const;
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    int GetItemIntegral(HTREEITEM item) const;
    BOOL SetItemIntegral(HTREEITEM item, int integral);

    // Expands, collapses or toggles a row. A row without children keeps its state: FALSE.
    BOOL Expand(HTREEITEM item, UINT action);

    // ---- geometry ----
    // The height of one unit (integral 1) in pixels; SetItemHeight answers the previous one. A height
    // below 1 resets it to the default.
    int GetItemHeight() const { return m_itemHeight; }
    int SetItemHeight(int height);
    // The row's rectangle in content coordinates (the client width wide), FALSE when it is not visible.
    BOOL GetItemRect(HTREEITEM item, RECT* rect) const;
    // The sum of the heights of the visible rows.
    int GetContentHeight() const;
    // The first child of an expanded, visible row (TVI_ROOT or null: of the root rows) whose visible
    // rows (its own and its children's) end at or below content position y; null when none does or the
    // children do not show. Its later siblings follow it down. Costs the depth and the logarithm of
    // the child count, as do the two above, once the rows are laid out after a change.
    HTREEITEM GetFirstChildReaching(HTREEITEM parent, int y) const;
    // The visible row whose rectangle holds content position y (its top in, its bottom out); null
    // above the first row and below the last. Costs the depth and the logarithm of the child counts.
    HTREEITEM GetRowAt(int y) const;

    // Orders the children of `sort.hParent` (TVI_ROOT or null: the root rows) by the callback over their
    // item data. The order is a stable merge, which stays in bounds and keeps the relative order of
    // rows the callback finds equal, whatever the callback answers.
    BOOL SortChildrenCB(const TVSORTCB& sort);

    // WM_SETREDRAW: drawing off or on (on repaints).
    bool IsRedrawOn() const { return m_redraw; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static constexpr int kDefaultItemHeight = 16;

private:
    bool IsRow(HTREEITEM item) const;
    TreeItem* ParentNode(HTREEITEM parent) const;
    void Unlink(TreeItem* node);
    void DeleteNode(TreeItem* node);
    bool IsVisible(const TreeItem* node) const;
    static HTREEITEM NextInOrder(const TreeItem* node, bool visibleOnly);
    // The layout index: a change under a row marks it and every row above; the layout works the
    // marked rows' children out again, in height units.
    static void Touch(TreeItem* node);
    static void Layout(TreeItem* node);
    // Where a row starts, in height units, once laid out.
    int RowStart(const TreeItem* node) const;

    TreeItem* m_root;
    // Every live row of this tree, so that a stale or foreign handle is refused instead of followed.
    std::unordered_set<const TreeItem*> m_rows;
    size_t m_count = 0;
    int m_itemHeight = kDefaultItemHeight;
    bool m_redraw = true;
};

} // namespace win::ui
