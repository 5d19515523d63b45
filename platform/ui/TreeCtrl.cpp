#include "platform/ui/TreeCtrl.h"

#include "platform/ui/StableMerge.h"

#include "platform/win/Text.h"

#include <QWidget>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace win::ui {

LRESULT NotifyReflected(Window& control, NMHDR& hdr, int code)
{
    hdr.hwndFrom = control.GetSafeHwnd();
    hdr.idFrom = static_cast<UINT_PTR>(control.GetDlgCtrlID());
    hdr.code = code;
    const WPARAM id = static_cast<WPARAM>(control.GetDlgCtrlID());
    const LRESULT taken = control.CallProc(OCM_NOTIFY, id, reinterpret_cast<LPARAM>(&hdr));
    if (taken)
        return taken;
    if (Window* parent = control.GetParentWindow())
        return parent->SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&hdr));
    return 0;
}

struct TreeItem {
    TreeItem* parent = nullptr;
    TreeItem* prev = nullptr;
    TreeItem* next = nullptr;
    TreeItem* first = nullptr;
    TreeItem* last = nullptr;
    size_t children = 0;
    std::u16string text;
    LPARAM data = 0;
    UINT state = 0;
    int integral = 1;
    // The layout index, in height units: where the row starts among its siblings' visible rows, and
    // the height of its visible rows (itself and, expanded, its children's). `dirty` says that the
    // children's figures (and `childUnits`, `order`) must be worked out again; a change marks the row
    // and every row above it.
    int offset = 0;
    int sub = 0;
    int childUnits = 0;
    bool dirty = true;
    std::vector<TreeItem*> order; // the children in order, for searches by position
};

TreeCtrl::TreeCtrl(QWidget* parent) : Window(parent), m_root(new TreeItem)
{
    m_root->state = TVIS_EXPANDED;
}

TreeCtrl::~TreeCtrl()
{
    // No notifications here: the owner's class is gone already. Its own destruction deleted the rows
    // whose data it owns (WM_DESTROY or DeleteAllItems).
    std::vector<TreeItem*> stack;
    for (TreeItem* c = m_root->first; c; c = c->next)
        stack.push_back(c);
    while (!stack.empty()) {
        TreeItem* node = stack.back();
        stack.pop_back();
        for (TreeItem* c = node->first; c; c = c->next)
            stack.push_back(c);
        delete node;
    }
    delete m_root;
}

bool TreeCtrl::IsRow(HTREEITEM item) const
{
    return item && item != TVI_ROOT && m_rows.count(item) != 0;
}

TreeItem* TreeCtrl::ParentNode(HTREEITEM parent) const
{
    if (!parent || parent == TVI_ROOT)
        return m_root;
    return IsRow(parent) ? parent : nullptr;
}

HTREEITEM TreeCtrl::InsertItem(const TVINSERTSTRUCTW& insert)
{
    TreeItem* parent = ParentNode(insert.hParent);
    if (!parent)
        return nullptr;
    TreeItem* after = nullptr; // the new row goes after this sibling; null: first
    const HTREEITEM where = insert.hInsertAfter;
    if (where == TVI_FIRST) {
        after = nullptr;
    } else if (where == TVI_LAST || where == nullptr || where == TVI_ROOT) {
        after = parent->last;
    } else if (where == TVI_SORT) {
        const std::u16string text = (insert.item.mask & TVIF_TEXT) ? insert.item.text : std::u16string();
        after = nullptr;
        for (TreeItem* c = parent->first; c && win::WStrICmp(c->text.c_str(), text.c_str()) <= 0; c = c->next)
            after = c;
    } else {
        if (!IsRow(where) || where->parent != parent)
            return nullptr;
        after = where;
    }

    auto* node = new TreeItem;
    const TVITEMW& it = insert.item;
    if (it.mask & TVIF_TEXT)
        node->text = it.text;
    if (it.mask & TVIF_PARAM)
        node->data = it.lParam;
    if (it.mask & TVIF_STATE)
        node->state = it.state & it.stateMask & TVIS_SELECTED; // expanding needs children
    if (it.mask & TVIF_INTEGRAL)
        node->integral = it.iIntegral > 0 ? it.iIntegral : 1;
    node->parent = parent;
    node->prev = after;
    node->next = after ? after->next : parent->first;
    if (node->next)
        node->next->prev = node;
    else
        parent->last = node;
    if (after)
        after->next = node;
    else
        parent->first = node;
    ++parent->children;
    ++m_count;
    m_rows.insert(node);
    Touch(parent);
    return node;
}

void TreeCtrl::Unlink(TreeItem* node)
{
    TreeItem* parent = node->parent;
    if (node->prev)
        node->prev->next = node->next;
    else
        parent->first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        parent->last = node->prev;
    --parent->children;
    // A row whose last child went is no longer expanded.
    if (!parent->first && parent != m_root)
        parent->state &= ~TVIS_EXPANDED;
    node->parent = node->prev = node->next = nullptr;
    Touch(parent);
}

void TreeCtrl::DeleteNode(TreeItem* node)
{
    while (node->first)
        DeleteNode(node->first);
    // The owner frees the row's data on the notification; the row is still in place while it runs.
    NMTREEVIEWW nm;
    nm.hdr.hwndFrom = GetSafeHwnd();
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    nm.hdr.code = TVN_DELETEITEM;
    nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    nm.itemOld.hItem = node;
    nm.itemOld.lParam = node->data;
    CallProc(OCM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
    if (!m_rows.count(node))
        return; // the notification deleted it already
    Unlink(node);
    m_rows.erase(node);
    --m_count;
    delete node;
}

BOOL TreeCtrl::DeleteItem(HTREEITEM item)
{
    if (!item || item == TVI_ROOT) {
        while (m_root->first)
            DeleteNode(m_root->first);
        return TRUE;
    }
    if (!IsRow(item))
        return FALSE;
    DeleteNode(item);
    return TRUE;
}

HTREEITEM TreeCtrl::NextInOrder(const TreeItem* node, bool visibleOnly)
{
    if (node->first && (!visibleOnly || (node->state & TVIS_EXPANDED)))
        return node->first;
    for (const TreeItem* n = node; n; n = n->parent) {
        if (n->next)
            return n->next;
        if (n->parent && !n->parent->parent)
            break; // reached a root row without a next sibling
    }
    return nullptr;
}

bool TreeCtrl::IsVisible(const TreeItem* node) const
{
    for (const TreeItem* p = node->parent; p && p != m_root; p = p->parent)
        if (!(p->state & TVIS_EXPANDED))
            return false;
    return true;
}

HTREEITEM TreeCtrl::GetNextItem(HTREEITEM item, UINT relation) const
{
    switch (relation) {
    case TVGN_ROOT:
        return m_root->first;
    case TVGN_FIRSTVISIBLE:
        return m_root->first;
    case TVGN_CHILD: {
        const TreeItem* node = ParentNode(item);
        return node ? node->first : nullptr;
    }
    default:
        break;
    }
    if (!IsRow(item))
        return nullptr;
    switch (relation) {
    case TVGN_NEXT:
        return item->next;
    case TVGN_PREVIOUS:
        return item->prev;
    case TVGN_PARENT:
        return item->parent == m_root ? nullptr : item->parent;
    case TVGN_NEXTVISIBLE:
        return IsVisible(item) ? NextInOrder(item, true) : nullptr;
    case TVGN_PREVIOUSVISIBLE: {
        if (!IsVisible(item))
            return nullptr;
        if (!item->prev)
            return item->parent == m_root ? nullptr : item->parent;
        TreeItem* n = item->prev;
        while ((n->state & TVIS_EXPANDED) && n->last)
            n = n->last;
        return n;
    }
    default:
        return nullptr;
    }
}

BOOL TreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    const TreeItem* node = ParentNode(item);
    return node && node->first ? TRUE : FALSE;
}

size_t TreeCtrl::GetChildCount(HTREEITEM item) const
{
    const TreeItem* node = ParentNode(item);
    return node ? node->children : 0;
}

BOOL TreeCtrl::GetItem(TVITEMW& item) const
{
    if (!IsRow(item.hItem))
        return FALSE;
    const TreeItem* node = item.hItem;
    if (item.mask & TVIF_TEXT)
        item.text = node->text;
    if (item.mask & TVIF_PARAM)
        item.lParam = node->data;
    if (item.mask & TVIF_STATE)
        item.state = node->state & (item.stateMask ? item.stateMask : ~0u);
    if (item.mask & TVIF_INTEGRAL)
        item.iIntegral = node->integral;
    if (item.mask & TVIF_CHILDREN)
        item.cChildren = node->first ? 1 : 0;
    return TRUE;
}

BOOL TreeCtrl::SetItem(const TVITEMW& item)
{
    if (!IsRow(item.hItem))
        return FALSE;
    TreeItem* node = item.hItem;
    if (item.mask & TVIF_TEXT)
        node->text = item.text;
    if (item.mask & TVIF_PARAM)
        node->data = item.lParam;
    if (item.mask & TVIF_STATE) {
        UINT mask = item.stateMask;
        if ((mask & TVIS_EXPANDED) && (item.state & TVIS_EXPANDED) && !node->first)
            mask &= ~TVIS_EXPANDED;
        node->state = (node->state & ~mask) | (item.state & mask);
    }
    if (item.mask & TVIF_INTEGRAL)
        node->integral = item.iIntegral > 0 ? item.iIntegral : 1;
    if (item.mask & (TVIF_STATE | TVIF_INTEGRAL))
        Touch(node);
    return TRUE;
}

LPARAM TreeCtrl::GetItemData(HTREEITEM item) const { return IsRow(item) ? item->data : 0; }

BOOL TreeCtrl::SetItemData(HTREEITEM item, LPARAM data)
{
    if (!IsRow(item))
        return FALSE;
    item->data = data;
    return TRUE;
}

std::u16string TreeCtrl::GetItemText(HTREEITEM item) const { return IsRow(item) ? item->text : std::u16string(); }

UINT TreeCtrl::GetItemState(HTREEITEM item, UINT mask) const { return IsRow(item) ? (item->state & mask) : 0; }

BOOL TreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask)
{
    TVITEMW it;
    it.mask = TVIF_STATE;
    it.hItem = item;
    it.state = state;
    it.stateMask = mask;
    return SetItem(it);
}

int TreeCtrl::GetItemIntegral(HTREEITEM item) const { return IsRow(item) ? item->integral : 0; }

BOOL TreeCtrl::SetItemIntegral(HTREEITEM item, int integral)
{
    if (!IsRow(item))
        return FALSE;
    item->integral = integral > 0 ? integral : 1;
    Touch(item);
    return TRUE;
}

BOOL TreeCtrl::Expand(HTREEITEM item, UINT action)
{
    if (!IsRow(item) || !item->first)
        return FALSE;
    const bool expanded = (item->state & TVIS_EXPANDED) != 0;
    bool want = expanded;
    if (action == TVE_EXPAND)
        want = true;
    else if (action == TVE_COLLAPSE)
        want = false;
    else if (action == TVE_TOGGLE)
        want = !expanded;
    else
        return FALSE;
    if (want)
        item->state |= TVIS_EXPANDED;
    else
        item->state &= ~TVIS_EXPANDED;
    Touch(item);
    return TRUE;
}

int TreeCtrl::SetItemHeight(int height)
{
    const int previous = m_itemHeight;
    m_itemHeight = height > 0 ? height : kDefaultItemHeight;
    return previous;
}

void TreeCtrl::Touch(TreeItem* node)
{
    for (TreeItem* n = node; n; n = n->parent)
        n->dirty = true;
}

void TreeCtrl::Layout(TreeItem* node)
{
    if (!node->dirty)
        return;
    node->order.clear();
    node->order.reserve(node->children);
    int units = 0;
    for (TreeItem* c = node->first; c; c = c->next) {
        c->offset = units;
        int sub = c->integral;
        // A collapsed row's children are worked out once it is expanded (which marks it).
        if ((c->state & TVIS_EXPANDED) && c->first) {
            Layout(c);
            sub += c->childUnits;
        }
        c->sub = sub;
        units += sub;
        node->order.push_back(c);
    }
    node->childUnits = units;
    node->dirty = false;
}

int TreeCtrl::RowStart(const TreeItem* node) const
{
    // Below each row above it (the root has none) and its earlier siblings' visible rows.
    int units = 0;
    for (const TreeItem* n = node; n != m_root; n = n->parent)
        units += n->offset + (n->parent != m_root ? n->parent->integral : 0);
    return units;
}

BOOL TreeCtrl::GetItemRect(HTREEITEM item, RECT* rect) const
{
    if (!rect || !IsRow(item) || !IsVisible(item))
        return FALSE;
    Layout(m_root);
    const int y = RowStart(item) * m_itemHeight;
    const RECT client = GetClientRect();
    *rect = RECT{0, y, client.right - client.left, y + item->integral * m_itemHeight};
    return TRUE;
}

int TreeCtrl::GetContentHeight() const
{
    Layout(m_root);
    return m_root->childUnits * m_itemHeight;
}

HTREEITEM TreeCtrl::GetFirstChildReaching(HTREEITEM parent, int y) const
{
    TreeItem* node = ParentNode(parent);
    if (!node || (node != m_root && (!(node->state & TVIS_EXPANDED) || !IsVisible(node))))
        return nullptr;
    Layout(m_root);
    const int start = node == m_root ? 0 : RowStart(node) + node->integral;
    // The children's visible rows stand one after another: the first whose rows end at or below y.
    const auto found = std::partition_point(node->order.begin(), node->order.end(), [&](const TreeItem* c) {
        return (start + c->offset + c->sub) * m_itemHeight < y;
    });
    return found == node->order.end() ? nullptr : *found;
}

HTREEITEM TreeCtrl::GetRowAt(int y) const
{
    Layout(m_root);
    if (y < 0 || m_itemHeight <= 0)
        return nullptr;
    const int unit = y / m_itemHeight;
    // Down from the root: among a row's children the one whose block of visible rows holds the unit,
    // then the row itself or, below it, one of its own children.
    int start = 0;
    const TreeItem* node = m_root;
    for (;;) {
        const auto found = std::partition_point(node->order.begin(), node->order.end(),
                                                [&](const TreeItem* c) { return start + c->offset + c->sub <= unit; });
        if (found == node->order.end())
            return nullptr;
        TreeItem* row = *found;
        start += row->offset;
        if (unit < start + row->integral)
            return row;
        start += row->integral;
        node = row;
    }
}

BOOL TreeCtrl::SortChildrenCB(const TVSORTCB& sort)
{
    TreeItem* parent = ParentNode(sort.hParent);
    if (!parent || !sort.lpfnCompare)
        return FALSE;
    if (parent->children < 2)
        return TRUE;
    std::vector<TreeItem*> rows;
    rows.reserve(parent->children);
    for (TreeItem* c = parent->first; c; c = c->next)
        rows.push_back(c);
    StableMergeOrder(rows, [&](const TreeItem* left, const TreeItem* right) {
        return sort.lpfnCompare(right->data, left->data, sort.lParam) < 0;
    });
    TreeItem* prev = nullptr;
    for (TreeItem* node : rows) {
        node->prev = prev;
        node->next = nullptr;
        if (prev)
            prev->next = node;
        prev = node;
    }
    parent->first = rows.front();
    parent->last = rows.back();
    Touch(parent);
    return TRUE;
}

LRESULT TreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TVM_INSERTITEM:
        return lParam ? reinterpret_cast<LRESULT>(InsertItem(*reinterpret_cast<const TVINSERTSTRUCTW*>(lParam))) : 0;
    case TVM_DELETEITEM:
        return DeleteItem(reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND:
        return Expand(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam));
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(m_count);
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(GetNextItem(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)));
    case TVM_GETITEM:
        return lParam ? GetItem(*reinterpret_cast<TVITEMW*>(lParam)) : FALSE;
    case TVM_SETITEM:
        return lParam ? SetItem(*reinterpret_cast<const TVITEMW*>(lParam)) : FALSE;
    case TVM_GETITEMRECT: {
        // lParam: in, the row's handle in the rectangle's first field; out, the rectangle.
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return FALSE;
        HTREEITEM item = *reinterpret_cast<HTREEITEM*>(rect);
        return GetItemRect(item, rect);
    }
    case TVM_SORTCHILDRENCB:
        return lParam ? SortChildrenCB(*reinterpret_cast<const TVSORTCB*>(lParam)) : FALSE;
    case TVM_SETITEMHEIGHT:
        return SetItemHeight(static_cast<int>(static_cast<int16_t>(wParam)));
    case TVM_GETITEMHEIGHT:
        return m_itemHeight;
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
    return r;
}

} // namespace win::ui
