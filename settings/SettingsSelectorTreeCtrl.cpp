#include "settings/SettingsSelectorTreeCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "platform/ui/ListCtrl.h"
#include "settings/SettingsDlg.h"

#include <QPointer>

using namespace win::ui;

CTreeItem::CTreeItem(int id, UINT iconId) : m_nId(id)
{
    if (iconId != 0)
        m_Icon.LoadPngResource(nullptr, iconId);
}

CSettingsSelectorTreeCtrl::CSettingsSelectorTreeCtrl(QWidget* parent) : TreeCtrl(parent)
{
    ModifyStyle(0, WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_NOSCROLL | TVS_NONEVENHEIGHT);
    // Rows are as high as their integral: 1 pixel a unit.
    SetItemHeight(1);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    LoadImages();
}

CSettingsSelectorTreeCtrl::~CSettingsSelectorTreeCtrl()
{
    // The rows go first, so that every row's reference is given back.
    DeleteAllItems();
    for (HBITMAP pattern : {m_hCurrentGroupPattern, m_hGroupPattern, m_hSpacerPattern})
        if (pattern)
            DeleteObject(pattern);
}

void CSettingsSelectorTreeCtrl::LoadImages()
{
    m_CurrentGroupImage.LoadPngResource(nullptr, kCurrentGroupImage);
    m_GroupImage.LoadPngResource(nullptr, kGroupImage);
    m_SpacerImage.LoadPngResource(nullptr, kSpacerImage);
    m_Arrow.LoadPngResource(nullptr, kArrowImage);
    m_Marker.LoadPngResource(nullptr, kMarkerImage);
    m_hCurrentGroupPattern = MakePatternBitmap(m_CurrentGroupImage);
    m_hGroupPattern = MakePatternBitmap(m_GroupImage);
    m_hSpacerPattern = MakePatternBitmap(m_SpacerImage);
}

HTREEITEM CSettingsSelectorTreeCtrl::InsertItem(HTREEITEM parent, int id, UINT iconId)
{
    CObjPtr<CTreeItem> record(new CTreeItem(id, iconId));
    TVINSERTSTRUCTW insert;
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_PARAM | TVIF_INTEGRAL;
    insert.item.lParam = reinterpret_cast<LPARAM>(record.Get());
    insert.item.iIntegral = id == kSpacerId ? kSpacerHeight : kItemHeight;
    HTREEITEM item = TreeCtrl::InsertItem(insert);
    if (!item)
        return nullptr;
    // The row holds its own reference from here on.
    record.Detach();
    if (id != kSpacerId)
        m_ids[id] = item;
    return item;
}

CTreeItem* CSettingsSelectorTreeCtrl::ItemOf(HTREEITEM item) const
{
    return item ? reinterpret_cast<CTreeItem*>(GetItemData(item)) : nullptr;
}

int CSettingsSelectorTreeCtrl::GetItemId(HTREEITEM item) const
{
    const CTreeItem* record = ItemOf(item);
    return record ? record->m_nId : -1;
}

HTREEITEM CSettingsSelectorTreeCtrl::FindItem(int id) const
{
    const auto it = m_ids.find(id);
    return it == m_ids.end() ? nullptr : it->second;
}

HTREEITEM CSettingsSelectorTreeCtrl::HitTest(POINT point) const
{
    for (HTREEITEM item = GetFirstVisibleItem(); item; item = GetNextVisibleItem(item)) {
        RECT r{};
        if (!GetItemRect(item, &r))
            continue;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return GetItemId(item) == kSpacerId ? nullptr : item;
    }
    return nullptr;
}

void CSettingsSelectorTreeCtrl::SelectItem(HTREEITEM item)
{
    if (!item)
        return;
    HTREEITEM target = nullptr, group = nullptr;
    if (!GetParentItem(item)) {
        target = item == m_hCurrentGroup ? m_hSelected : GetChildItem(item);
        group = item;
    } else {
        target = item;
        group = GetParentItem(item);
    }
    // The spacer, or a group without pages: nothing to show.
    if (!target)
        return;
    QPointer<CSettingsSelectorTreeCtrl> alive(this);
    if (target != m_hSelected) {
        Window* parent = GetParentWindow();
        if (m_hSelected && parent && parent->SendMessage(WM_SETTINGS_CAN_LEAVE, GetItemId(m_hSelected), 0) != 0)
            return;
        if (!alive)
            return;
        HTREEITEM old = m_hSelected;
        m_hSelected = target;
        if (old)
            SetItemState(old, 0, TVIS_SELECTED);
        SetItemState(target, TVIS_SELECTED, TVIS_SELECTED);
        if (parent)
            parent->SendMessage(WM_SETTINGS_SHOW_PAGE, static_cast<WPARAM>(old ? GetItemId(old) : -1),
                                static_cast<LPARAM>(GetItemId(target)));
        if (!alive)
            return;
    }
    if (group != m_hCurrentGroup) {
        HTREEITEM old = m_hCurrentGroup;
        m_hCurrentGroup = group;
        if (old) {
            SetItemState(old, 0, TVIS_SELECTED);
            Expand(old, TVE_COLLAPSE);
        }
        SetItemState(group, TVIS_SELECTED, TVIS_SELECTED);
        Expand(group, TVE_EXPAND);
    }
    Invalidate();
    setFocus();
}

void CSettingsSelectorTreeCtrl::OnDeleteItem(LPARAM notify)
{
    const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(notify);
    if (!nm || nm->hdr.code != TVN_DELETEITEM)
        return;
    HTREEITEM item = nm->itemOld.hItem;
    for (auto it = m_ids.begin(); it != m_ids.end(); ++it)
        if (it->second == item) {
            m_ids.erase(it);
            break;
        }
    if (m_hSelected == item)
        m_hSelected = nullptr;
    if (m_hHot == item)
        m_hHot = nullptr;
    if (m_hCurrentGroup == item)
        m_hCurrentGroup = nullptr;
    if (auto* record = reinterpret_cast<CTreeItem*>(nm->itemOld.lParam)) {
        SetItemData(item, 0);
        record->ReleaseObj();
    }
}

void CSettingsSelectorTreeCtrl::InvalidateItem(HTREEITEM item)
{
    RECT r{};
    if (item && GetItemRect(item, &r))
        InvalidateRect(&r);
}

void CSettingsSelectorTreeCtrl::OnMouseMove(POINT point)
{
    const RECT client = GetClientRect();
    const bool inside = point.x >= client.left && point.x < client.right && point.y >= client.top &&
                        point.y < client.bottom;
    if (inside && !m_bCaptured) {
        SetCapture();
        m_bCaptured = true;
    }
    HTREEITEM hot = inside ? HitTest(point) : nullptr;
    if (hot != m_hHot) {
        InvalidateItem(m_hHot);
        InvalidateItem(hot);
        m_hHot = hot;
    }
    if (!hot && m_bCaptured) {
        m_bCaptured = false;
        if (GetCapture() == this)
            ReleaseCapture();
    }
}

void CSettingsSelectorTreeCtrl::OnKeyDown(WPARAM key)
{
    if (!m_hSelected)
        return;
    HTREEITEM group = GetParentItem(m_hSelected);
    if (key == VK_UP) {
        if (HTREEITEM previous = GetPrevSiblingItem(m_hSelected)) {
            SelectItem(previous);
        } else if (HTREEITEM previousGroup = group ? GetPrevSiblingItem(group) : nullptr) {
            // The last page of the previous group.
            HTREEITEM last = GetChildItem(previousGroup);
            for (HTREEITEM next = last; next; next = GetNextSiblingItem(next))
                last = next;
            SelectItem(last);
        }
    } else if (key == VK_DOWN) {
        if (HTREEITEM next = GetNextSiblingItem(m_hSelected)) {
            SelectItem(next);
        } else if (HTREEITEM nextGroup = group ? GetNextSiblingItem(group) : nullptr) {
            // The spacer follows the last group: never selected.
            if (GetItemId(nextGroup) != kSpacerId && GetChildItem(nextGroup))
                SelectItem(nextGroup);
        }
    }
}

void CSettingsSelectorTreeCtrl::DrawItem(HDC dc, HTREEITEM item)
{
    RECT r{};
    if (!GetItemRect(item, &r))
        return;
    r.right -= kRightStripWidth;
    CDCEx out(dc);
    const CTreeItem* record = ItemOf(item);
    const int id = record ? record->m_nId : kSpacerId;
    const auto rows = [&](COLORREF upper, COLORREF lower) {
        out.FillSolidRect(upper, RECT{r.left, r.bottom - 2, r.right, r.bottom - 1});
        out.FillSolidRect(lower, RECT{r.left, r.bottom - 1, r.right, r.bottom});
    };
    const auto centred = [&](const BitmapCore& picture, int x) {
        if (!picture.IsEmpty())
            picture.DrawAt(dc, x, r.top + (r.bottom - r.top - picture.GetHeight()) / 2);
    };
    if (id == kSpacerId) {
        out.TilePattern(m_hSpacerPattern, r, POINT{r.left, r.top});
        return;
    }
    COLORREF text = kGroupText;
    if (!GetParentItem(item)) {
        const bool current = item == m_hCurrentGroup;
        out.TilePattern(current ? m_hCurrentGroupPattern : m_hGroupPattern, r, POINT{r.left, r.top});
        if (current)
            rows(kCurrentGroupLine, kPageBack);
        else
            rows(kLastLine, kLastLine);
        centred(m_Arrow, r.right - kArrowRight - m_Arrow.GetWidth());
    } else {
        const bool selected = item == m_hSelected, hot = item == m_hHot;
        out.FillSolidRect(hot && !selected ? kHotBack : kPageBack, r);
        text = selected ? kSelectedText : kPageText;
        if (GetNextSiblingItem(item))
            rows(kPageBack, kPageLine);
        else
            rows(kLastLine, kLastLine);
        if (selected)
            centred(m_Marker, r.right - m_Marker.GetWidth());
    }
    if (record)
        centred(record->m_Icon, r.left + kIconLeft);
    GdiTFont font(u"Arial", 12, 1);
    const std::u16string caption = GetItemText(item);
    out.DrawText(caption, font, RECT{r.left + kTextLeft, r.top, r.left + kTextLeft + kTextWidth, r.bottom},
                 DT_WORDBREAK | DT_VCENTER | DT_NOPREFIX, text);
}

void CSettingsSelectorTreeCtrl::Paint(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    CDCEx out(mem);
    out.FillSolidRect(kFill, client);
    out.FillSolidRect(kRightStrip, RECT{client.right - kRightStripWidth, client.top, client.right, client.bottom});
    for (HTREEITEM item = GetFirstVisibleItem(); item; item = GetNextVisibleItem(item))
        DrawItem(mem, item);
}

LRESULT CSettingsSelectorTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case OCM_NOTIFY:
        OnDeleteItem(lParam);
        return 0;
    case WM_ERASEBKGND: return TRUE;
    // The arrows move through the pages; Enter and Escape are the settings window's.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        if (dc)
            Paint(dc);
        EndPaint(GetSafeHwnd(), &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        SelectItem(HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: return 0;
    case WM_MOUSEMOVE: OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_KEYDOWN: OnKeyDown(wParam); return 0;
    default: break;
    }
    return TreeCtrl::WindowProc(message, wParam, lParam);
}
