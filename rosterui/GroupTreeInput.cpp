// The contact tree's own keyboard and mouse handling: a multi-selection of contact rows with an anchor
// and a caret, expanding and collapsing group rows, paging and the wheel through the host's scroll bar,
// the own list's Delete and F2, and the reports to the parent window.
#include "model/GUIUser.h"
#include "model/GlobalParams.h"
#include "platform/ui/KeyState.h"
#include "rosterui/GroupTree.h"
#include "rosterui/GroupTreeEx.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <algorithm>

using namespace win::ui;

#define TREE_LOG(level) LOG_SITE_NAMED("rstr", u"GroupTree", level)

namespace {

constexpr UINT kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26,
               kVkRight = 0x27, kVkDown = 0x28, kVkDelete = 0x2E, kVkAdd = 0x6B, kVkSubtract = 0x6D,
               kVkF2 = 0x71;
constexpr int kModuleRename = 18;
constexpr int kCompactKeyRows = 7;
// The order in which a press or a release offers itself to the row buttons.
constexpr int kReleaseOrder[] = {0, 1, 3, 11, 2, 4, 5, 6, 7, 8, 9, 10, 12};

bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

bool GroupTreeInputPtIn(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Keys reach the tree as messages; the pre-translation sees them first, as the message loop would.
MSG KeyMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return msg;
}

IMainDlgHost* MainWindow() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

// The promotional entry and the connect-to-social-network entry of the flat list.
bool IsFlatListEntry(CGUIUser* user, int viewMode)
{
    return viewMode == 3 && user && (user->IsBuddyUser() || user->IsConnectFacebookUser());
}

} // namespace

BOOL CGroupTree::HasParlorRoom(CGUIUser* user) const
{
    return user && CGlobalParams::GetInstance()->m_bParlorEnabled && !user->m_sProfileUrl.empty();
}

void CGroupTreeItem::SetSelected(BOOL on)
{
    if (m_pSelection)
        m_pSelection->remove(m_hItem);
    m_bSelected = on ? 1 : 0;
    if (on && m_pSelection)
        m_pSelection->push_front(m_hItem);
}

// ---- selection ------------------------------------------------------------------------------------

CObjPtr<CGUIUsers> CGroupTree::GetUsersOfItems(const std::list<HTREEITEM>& items) const
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (HTREEITEM h : items) {
        const CGroupTreeItem* r = GetRecord(h);
        if (!r || !r->m_spUser)
            continue;
        const std::u16string key = r->m_spUser->GetUserName();
        if (!users->Lookup(key))
            users->SetAt(key, r->m_spUser);
    }
    return users;
}

CGroupTreeItem* CGroupTree::GetSelectedGroup() const
{
    for (HTREEITEM h : m_selection)
        if (CGroupTreeItem* r = GetRecord(h); r && !r->m_spUser)
            return r;
    return nullptr;
}

void CGroupTree::ClearSelection()
{
    const std::list<HTREEITEM> rows = m_selection;
    for (HTREEITEM h : rows) {
        CGroupTreeItem* r = GetRecord(h);
        if (!r) {
            m_selection.remove(h);
            continue;
        }
        r->SetSelected(FALSE);
        if (r->m_spUser)
            SetRowButtonsState(r, -1, 0);
    }
    m_selection.clear();
}

void CGroupTree::DeselectGroupChildren(HTREEITEM group)
{
    if (group == GetRootItem()) {
        ClearSelection();
        return;
    }
    for (HTREEITEM h = GetChildItem(group); h; h = GetNextSiblingItem(h))
        if (CGroupTreeItem* r = GetRecord(h); r && r->m_bSelected)
            r->SetSelected(FALSE);
}

BOOL CGroupTree::IsGroupOfItem(HTREEITEM group, HTREEITEM item) const
{
    const CGroupTreeItem* g = GetRecord(group);
    const CGroupTreeItem* r = GetRecord(item);
    return g && r && !g->m_spUser && r->m_spUser && GetParentItem(item) == group;
}

// ---- geometry and scrolling -----------------------------------------------------------------------

RECT CGroupTree::ScreenRect(HTREEITEM item) const
{
    RECT r{};
    if (item && GetItemRect(item, &r)) {
        r.top -= m_nScrollY;
        r.bottom -= m_nScrollY;
    }
    return r;
}

HTREEITEM CGroupTree::HitTestItem(int x, int y) const
{
    // The row under the content position, found through the tree's layout index; rows span the
    // client width.
    HTREEITEM h = GetRowAt(y + m_nScrollY);
    RECT r{};
    if (!h || !GetItemRect(h, &r) || x < r.left || x >= r.right)
        return nullptr;
    return h;
}

void CGroupTree::SetHostScrollPos(int pos)
{
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    win::ui::SetScrollInfo(m_pHost->GetSafeHwnd(), SB_VERT, &si, TRUE);
    PostHostUpdate();
}

void CGroupTree::EnsureItemVisible(HTREEITEM item)
{
    RECT row{};
    if (!m_pHost || !item || !GetItemRect(item, &row))
        return;
    row = ScreenRect(item);
    const RECT client = GetClientRect();
    int pos = win::ui::GetScrollPos(m_pHost->GetSafeHwnd(), SB_VERT);
    bool moved = false;
    if (row.top < client.top) {
        pos -= client.top - row.top;
        moved = true;
    }
    if (row.bottom > client.bottom) {
        pos += row.bottom - client.bottom;
        moved = true;
    }
    if (moved)
        SetHostScrollPos(pos);
}

void CGroupTree::ScrollItemIntoView(HTREEITEM item, BOOL movingUp)
{
    RECT row{};
    if (!m_pHost || !item || !GetItemRect(item, &row))
        return;
    row = ScreenRect(item);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    win::ui::GetScrollInfo(m_pHost->GetSafeHwnd(), SB_VERT, &si);
    const int last = si.nMax - static_cast<int>(si.nPage) - si.nMin + 1;
    if (row.top >= last)
        SetHostScrollPos(last);
    else if (movingUp)
        SetHostScrollPos(si.nPos + row.top);
    else
        SetHostScrollPos(si.nPos + row.bottom - static_cast<int>(si.nPage));
}

// ---- keyboard -------------------------------------------------------------------------------------

void CGroupTree::NoteLastUsed(const char16_t* where)
{
    setFocus(Qt::OtherFocusReason);
    try {
        if (IMainDlgHost* main = MainWindow()) {
            Window* parent = GetParentWindow();
            main->SetLastUsedTree(GetSafeHwnd(), parent ? parent->GetSafeHwnd() : nullptr);
        }
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), where);
    }
}

void CGroupTree::ReleaseButtonsAtCursor()
{
    const POINT at = ScreenToClient(Window::GetCursorPos());
    for (int b : kReleaseOrder)
        PressSpecialButton(b, nullptr, nullptr, at);
}

HTREEITEM CGroupTree::FirstKeyRow() const
{
    HTREEITEM first = GetRootItem();
    return m_bCompact && first ? GetChildItem(first) : first;
}

HTREEITEM CGroupTree::LastKeyRow() const
{
    HTREEITEM first = GetFirstVisibleItem();
    if (!first)
        return nullptr;
    HTREEITEM last = first;
    int counted = 1;
    for (HTREEITEM h = GetNextVisibleItem(first); h; h = GetNextVisibleItem(h)) {
        if (m_bCompact && counted >= kCompactKeyRows)
            break;
        last = h;
        ++counted;
    }
    return last;
}

void CGroupTree::ToggleGroup(HTREEITEM item, bool save)
{
    CGroupTreeItem* r = GetRecord(item);
    if (!r)
        return;
    r->m_bExpanded = r->m_bExpanded ? 0 : 1;
    Expand(item, r->m_bExpanded ? TVE_EXPAND : TVE_COLLAPSE);
    if (save)
        SetGroupState(r->m_strGroup, r->m_bExpanded);
}

void CGroupTree::HandleKeyDown(HTREEITEM item, int scrollMode)
{
    NoteLastUsed(u"CGroupTree::HandleKeyDown");
    if (!item) {
        ClearSelection();
        ReleaseButtonsAtCursor();
        Invalidate();
        if (Window* w = ReportWindow())
            w->PostMessage(WM_GROUPTREE_RBUTTONDOWN, 0, 0);
        return;
    }
    const RECT oldAnchor = ScreenRect(m_hAnchor);
    const bool above = m_hAnchor && ScreenRect(item).top < oldAnchor.top;
    ClearSelection();
    ReleaseButtonsAtCursor();
    CGroupTreeItem* r = GetRecord(item);
    if (r)
        r->SetSelected(TRUE);
    m_hAnchor = m_hCaret = item;
    if (r)
        for (int b : kReleaseOrder)
            PressSpecialButton(b, r, item, ScreenToClient(Window::GetCursorPos()));
    Invalidate();
    if (Window* w = ReportWindow())
        w->PostMessage(WM_GROUPTREE_RBUTTONDOWN, 0, 0);
    if (scrollMode == 1)
        EnsureItemVisible(item);
    else if (scrollMode == 2)
        ScrollItemIntoView(item, above);
}

void CGroupTree::SelectItemByKey(HTREEITEM item, BOOL paging)
{
    const int mode = paging ? 2 : 1;
    if (!KeyDown(VK_SHIFT)) {
        HandleKeyDown(item, mode);
        return;
    }
    ClearSelection();
    ReleaseButtonsAtCursor();
    ExtendSelection(item, mode);
    if (CGroupTreeItem* hot = GetRecord(m_hHot); hot && hot->m_spUser) {
        CObjPtr<CGUIUsers> users(GetUsersOfItems(m_selection));
        const bool several = users->GetCount() > 1;
        SetRowButtonsState(hot, several ? 0 : 1, several ? 3 : 1);
        Invalidate();
    }
}

void CGroupTree::ExtendSelection(HTREEITEM item, int scrollMode)
{
    if (!item)
        return;
    if (!m_hAnchor)
        m_hAnchor = m_hCaret = item;
    RECT itemRect{}, anchorRect{};
    if (!GetItemRect(item, &itemRect) || !GetItemRect(m_hAnchor, &anchorRect))
        return;
    const bool up = itemRect.top < anchorRect.top;
    HTREEITEM upper = up ? item : m_hAnchor;
    HTREEITEM lower = up ? m_hAnchor : item;
    const auto isContact = [this](HTREEITEM h) {
        const CGroupTreeItem* r = GetRecord(h);
        return r && r->m_spUser;
    };
    // 3. The caret moves onto the row unless it is a group row at the end in the moving direction.
    const bool beyond = up ? GetPrevVisibleItem(item) != nullptr : GetNextVisibleItem(item) != nullptr;
    const bool caretMoves = isContact(item) || beyond;
    if (caretMoves)
        m_hCaret = item;
    // 4. Group rows at the ends are left out.
    std::vector<HTREEITEM> range;
    for (HTREEITEM h = upper; h; h = GetNextVisibleItem(h)) {
        range.push_back(h);
        if (h == lower)
            break;
    }
    auto firstContact = std::find_if(range.begin(), range.end(), isContact);
    if (firstContact == range.end()) {
        HandleKeyDown(item, scrollMode);
        return;
    }
    auto lastContact = std::find_if(range.rbegin(), range.rend(), isContact);
    upper = *firstContact;
    lower = *lastContact;
    m_hAnchor = up ? lower : upper;
    if (!caretMoves)
        m_hCaret = up ? upper : lower;
    // 6. Every contact row of the range, in order.
    const auto end = lastContact.base();
    for (auto it = firstContact; it != end; ++it) {
        CGroupTreeItem* r = GetRecord(*it);
        if (!r || !r->m_spUser)
            continue;
        r->SetSelected(TRUE);
        if (std::next(it) != end)
            SetRowButtonsState(r, -1, 3);
    }
    if (scrollMode == 1)
        EnsureItemVisible(up ? upper : lower);
    else if (scrollMode == 2)
        ScrollItemIntoView(up ? upper : lower, up);
    Invalidate();
}

void CGroupTree::SelectAll()
{
    HTREEITEM first = FirstKeyRow();
    HTREEITEM last = LastKeyRow();
    if (!first || !last)
        return;
    HTREEITEM anchor = m_hAnchor, caret = m_hCaret;
    ClearSelection();
    m_hAnchor = last;
    ExtendSelection(first, 0);
    m_hAnchor = anchor;
    m_hCaret = caret;
}

BOOL CGroupTree::PreTranslateMessage(MSG* msg)
{
    if (!msg)
        return FALSE;
    if (m_ToolTip.IsCreated() && msg->message >= WM_MOUSEMOVE && msg->message <= WM_MBUTTONUP)
        m_ToolTip.RelayEvent(msg->message, POINT{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)});
    if (msg->message == WM_CHAR && msg->wParam == 1) {
        if (m_hAnchor)
            ReleaseButtonsAtCursor();
        SelectAll();
        return TRUE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        DoDblClick();
        return TRUE;
    }
    return FALSE;
}

LRESULT CGroupTree::OnCharMsg(WPARAM wParam, LPARAM lParam)
{
    MSG msg = KeyMsg(GetSafeHwnd(), WM_CHAR, wParam, lParam);
    PreTranslateMessage(&msg);
    return 0;
}

LRESULT CGroupTree::OnKeyDownMsg(WPARAM wParam, LPARAM lParam)
{
    MSG msg = KeyMsg(GetSafeHwnd(), WM_KEYDOWN, wParam, lParam);
    if (!PreTranslateMessage(&msg))
        OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    return 0;
}

void CGroupTree::OnKeyDown(UINT key, UINT /*repeat*/, UINT /*flags*/)
{
    if ((m_pHost && !m_pHost->KeysAllowed()) || !m_hAnchor)
        return;
    switch (key) {
    case kVkPrior:
    case kVkNext: {
        const bool pageUp = key == kVkPrior;
        HTREEITEM target = nullptr;
        if (m_pHost) {
            if (!m_hCaret)
                m_hCaret = m_hAnchor;
            SCROLLINFO si;
            si.fMask = SIF_ALL;
            win::ui::GetScrollInfo(m_pHost->GetSafeHwnd(), SB_VERT, &si);
            m_pHost->SendMessage(WM_VSCROLL, pageUp ? SB_PAGEUP : SB_PAGEDOWN, 0);
            RECT r{};
            if (GetItemRect(m_hCaret, &r)) {
                const int page = static_cast<int>(si.nPage);
                const int top = r.top + (pageUp ? -page : page) - m_nScrollY;
                target = HitTestItem(r.left, top);
            }
        }
        if (target)
            SelectItemByKey(target, TRUE);
        else
            PostMessage(WM_KEYDOWN, pageUp ? kVkHome : kVkEnd, 0);
        break;
    }
    case kVkHome:
        SelectItemByKey(FirstKeyRow(), TRUE);
        break;
    case kVkEnd:
        SelectItemByKey(LastKeyRow(), TRUE);
        break;
    case kVkLeft:
    case kVkRight:
    case kVkAdd:
    case kVkSubtract: {
        CGroupTreeItem* r = GetRecord(m_hAnchor);
        if (!r || r->m_spUser)
            break;
        const bool open = key == kVkRight || key == kVkAdd;
        const bool save = key == kVkAdd || key == kVkSubtract;
        if (!save && (r->m_bExpanded != 0) == open)
            break;
        r->m_bExpanded = open ? 1 : 0;
        Expand(m_hAnchor, open ? TVE_EXPAND : TVE_COLLAPSE);
        if (save)
            SetGroupState(r->m_strGroup, r->m_bExpanded);
        if (m_pHost) {
            PostHostUpdate();
            ScrollItemIntoView(m_hAnchor, TRUE);
        }
        break;
    }
    case kVkUp:
    case kVkDown: {
        const bool up = key == kVkUp;
        if (!m_hCaret)
            m_hCaret = m_hAnchor;
        HTREEITEM next = up ? GetPrevVisibleItem(m_hCaret) : GetNextVisibleItem(m_hCaret);
        if (!next)
            break;
        const CGroupTreeItem* r = GetRecord(next);
        if (KeyDown(VK_SHIFT) && r && !r->m_spUser) {
            // A range steps over group headers: the caret rests on the header and the key comes again.
            if (up ? GetPrevVisibleItem(next) : GetNextVisibleItem(next)) {
                m_hCaret = next;
                PostMessage(WM_KEYDOWN, key, 0);
            }
            break;
        }
        if (m_bCompact) {
            RECT client = GetClientRect();
            client.bottom += 5;
            const RECT row = ScreenRect(next);
            if (row.top < client.top || row.bottom > client.bottom)
                break;
        }
        SelectItemByKey(next, FALSE);
        break;
    }
    case kVkDelete:
        try {
            IMainDlgHost* main = MainWindow();
            if (!main || !(m_wFlags & TREE_OWN_LIST) || (m_wFlags & TREE_SPECIAL_GROUPS_ONLY))
                break;
            if (CGroupTreeItem* group = GetSelectedGroup()) {
                if (!IsReservedGroupName(group->m_strGroup))
                    main->DeleteGroup();
                break;
            }
            CObjPtr<CGUIUsers> users(GetUsersOfItems(m_selection));
            bool phoneBook = false, others = false, facebook = false;
            const int n = users->GetCount();
            for (int i = 0; i < n; ++i) {
                CGUIUser* u = users->GetAt(i).Get();
                if (!u)
                    continue;
                (u->IsPhoneBookUser() ? phoneBook : others) = true;
                facebook = facebook || u->IsFacebookUser();
            }
            if (phoneBook && others)
                break;
            if (facebook && !(n == 1 && users->GetAt(0)->IsFacebookFriend(true) && IsFilterShown(1)))
                break;
            if (main->MainWindowMode() != OM_JABBER_DISCONNECTED)
                main->RemoveContacts(nullptr);
        } catch (...) {
            LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnKeyDown() - case VK_DELETE");
        }
        break;
    case kVkF2: {
        CObjPtr<CGUIUsers> users(GetUsersOfItems(m_selection));
        IMainDlgHost* main = MainWindow();
        if (!main || users->GetCount() != 1)
            break;
        CGUIUser* u = users->GetAt(0).Get();
        if (!u || !u->IsContact() || u->m_nPresence == 5 || u->IsEmailUser() || u->IsPhoneUser() ||
            u->IsFacebookUser())
            break;
        main->ShowModule(kModuleRename, users.Get(), u"", nullptr, 0, u"", 0);
        break;
    }
    default:
        break;
    }
}

// ---- mouse ----------------------------------------------------------------------------------------

void CGroupTree::RightClickSteps(HTREEITEM item, HTREEITEM oldAnchor)
{
    m_hHot = nullptr;
    CGroupTreeItem* r = GetRecord(item);
    if (!r)
        return;
    if (r->m_spUser && (r->m_spUser->IsEmailUser() || r->m_spUser->IsPhoneUser()))
        return;
    if (IsFlatListEntry(r->m_spUser.Get(), m_nViewMode))
        return;
    if (CGroupTreeItem* old = GetRecord(oldAnchor); old && old != r && old->m_spUser) {
        SetRowButtonsState(old, 0, 0);
        const RECT rc = ScreenRect(oldAnchor);
        InvalidateRect(&rc);
    }
    if (r->m_spUser)
        SetRowButtonsState(r, 1, 1);
    if (r->m_spUser || !IsReservedGroupName(r->m_strGroup))
        if (Window* w = ReportWindow())
            w->PostMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
}

void CGroupTree::HandleBtnDown(POINT point, BOOL left, BOOL dblClick)
{
    NoteLastUsed(u"CGroupTree::HandleBtnDown");
    HTREEITEM item = HitTestItem(point.x, point.y);
    if (!item) {
        ClearSelection();
        Invalidate();
        if (Window* w = ReportWindow())
            w->PostMessage(WM_GROUPTREE_RBUTTONDOWN, 0, 0);
        if (left && !dblClick)
            for (int b : kReleaseOrder)
                PressSpecialButton(b, nullptr, nullptr, point);
        m_hAnchor = m_hCaret = nullptr;
        return;
    }
    CGroupTreeItem* r = GetRecord(item);
    if (!r)
        return;
    const bool shift = KeyDown(VK_SHIFT);
    const bool ctrl = KeyDown(VK_CONTROL) && !shift;
    const bool contact = r->m_spUser != nullptr;
    const HTREEITEM oldAnchor = m_hAnchor;
    if (ctrl) {
        if (contact) {
            if (left)
                r->SetSelected(r->m_bSelected ? FALSE : TRUE);
            else if (!r->m_bSelected)
                r->SetSelected(TRUE);
            m_hAnchor = m_hCaret = item;
        } else if (left) {
            m_hAnchor = m_hCaret = item;
            DeselectGroupChildren(item);
            ToggleGroup(item, true);
            PostHostUpdate();
        }
        if (!left)
            RightClickSteps(item, oldAnchor);
    } else if (shift) {
        ClearSelection();
        if (left && !contact) {
            if (IsGroupOfItem(item, m_hAnchor))
                std::swap(m_hAnchor, m_hCaret);
            ToggleGroup(item, true);
            PostHostUpdate();
            ExtendSelection(item, 0);
        } else {
            ExtendSelection(item, 0);
            if (!left)
                RightClickSteps(item, oldAnchor);
        }
    } else {
        if (left || !contact || !r->m_bSelected)
            ClearSelection();
        m_hAnchor = m_hCaret = item;
        if (!r->m_bSelected)
            r->SetSelected(TRUE);
        if (left && !contact) {
            if (CGroupTreeItem* old = GetRecord(oldAnchor); old && old->m_spUser)
                SetRowButtonsState(old, 0, 0);
            SendMessage(WM_SETREDRAW, FALSE, 0);
            ToggleGroup(item, false);
            SendMessage(WM_SETREDRAW, TRUE, 0);
            SetGroupState(r->m_strGroup, r->m_bExpanded);
            if (m_pHost) {
                PostHostUpdate();
                ScrollItemIntoView(item, TRUE);
            }
        } else if (!left) {
            RightClickSteps(item, oldAnchor);
        }
    }
    Invalidate();
    if (left && !dblClick && contact) {
        CGUIUser* u = r->m_spUser.Get();
        std::vector<int> order;
        if (u->IsPhoneBookUser())
            order.push_back(5);
        else if (u->IsFacebookUser() && !u->IsFacebookFriend(false))
            order.push_back(1);
        else
            order.push_back(0);
        order.insert(order.end(), {3, 2, 4, 6});
        if (u->IsOnline(true) && HasParlorRoom(u))
            order.push_back(11);
        else if (u->IsPhoneBookUser())
            order.push_back(7);
        order.insert(order.end(), {8, 9, 10, 12});
        for (int b : order)
            PressSpecialButton(b, r, item, point);
    }
    m_hAnchor = item;
    if (Window* w = ReportWindow())
        w->PostMessage(WM_GROUPTREE_RBUTTONDOWN, 0, 0);
}

void CGroupTree::OnLButtonDown(UINT, POINT point)
{
    if (const CGroupTreeItem* r = GetRecord(HitTestItem(point.x, point.y)); r && r->m_spUser)
        m_bContactPressed = TRUE;
    HandleBtnDown(point, TRUE, FALSE);
}

void CGroupTree::OnLButtonUp(UINT, POINT) { m_bContactPressed = FALSE; }

void CGroupTree::OnRButtonDown(UINT, POINT point) { HandleBtnDown(point, FALSE, FALSE); }

void CGroupTree::OnRButtonDblClk(UINT, POINT point) { HandleBtnDown(point, FALSE, TRUE); }

void CGroupTree::OnLButtonDblClk(UINT, POINT point)
{
    HandleBtnDown(point, TRUE, TRUE);
    CGroupTreeItem* r = GetRecord(m_hAnchor);
    if (!r || !r->m_spUser)
        return;
    CGUIUser* u = r->m_spUser.Get();
    if (u->m_nPresence == 5 && !u->IsPhoneBookUser())
        return;
    if (IsFlatListEntry(u, m_nViewMode))
        return;
    // With action buttons shown, a double click on any of them is only a press; the menu button always.
    const RECT row = ScreenRect(m_hAnchor);
    for (int b = 0; b < static_cast<int>(CGroupTreeItem::kButtons); ++b)
        if (IsOverSpecialButton(b, point, row, r))
            return;
    CObjPtr<CGUIUsers> users(GetUsersOfItems(m_selection));
    if (users->GetCount() == 1 && users->GetAt(0).Get() == u)
        DoDblClick();
}

void CGroupTree::DoDblClick()
{
    CObjPtr<CGUIUsers> users(GetUsersOfItems(m_selection));
    if (users->GetCount() != 1)
        return;
    CObjPtr<CGUIUser> u = users->GetAt(0);
    if (!u || (u->m_nPresence == PRESENCE_UNKNOWN && !u->IsPhoneBookUser()))
        return;
    NoteLastUsed(u"CGroupTree::DoDblClick()");
    if (Window* w = ReportWindow())
        w->SendMessage(WM_GROUPTREE_ITEM_DBLCLK, 0, 0);
}

void CGroupTree::OnMouseMove(UINT flags, POINT point)
{
    try {
        HTREEITEM item = HitTestItem(point.x, point.y);
        if (m_bContactPressed && item != m_hHot && StartDrag(point))
            return;
        // A drag over the tree owns the pointer.
        if (!m_bInDragOver)
            SetCapture();
        HTREEITEM oldHot = m_hHot;
        m_hHot = item;
        if (item)
            UpdateHint(point);
        Window* under = Window::WindowFromPoint(ClientToScreen(point));
        const bool otherWindow = under && under != this;
        if (otherWindow)
            m_hHot = nullptr;
        const RECT client = GetClientRect();
        if (!m_hHot && (!GroupTreeInputPtIn(client, point) || otherWindow))
            Window::ReleaseCapture();
        const BOOL held = (flags & (MK_LBUTTON | MK_RBUTTON)) ? TRUE : FALSE;
        if (m_hHot != oldHot) {
            for (int b = 0; b < static_cast<int>(CGroupTreeItem::kButtons); ++b)
                UpdateButtonState(held, b, point, oldHot, FALSE);
            RECT a = ScreenRect(oldHot), b = ScreenRect(m_hHot);
            RECT u{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
            if (!oldHot)
                u = b;
            else if (!m_hHot)
                u = a;
            InvalidateRect(&u);
        } else if (m_hHot) {
            for (int b = 0; b < static_cast<int>(CGroupTreeItem::kButtons); ++b)
                UpdateButtonState(held, b, point, nullptr, TRUE);
        }
        // The tip follows the mouse with the text and rectangle the hint has just set.
        MSG move = KeyMsg(GetSafeHwnd(), WM_MOUSEMOVE, flags, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
        PreTranslateMessage(&move);
    } catch (...) {
        m_bDragging = FALSE;
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnMouseMove(");
    }
}

BOOL CGroupTree::OnMouseWheel(UINT, short delta, POINT)
{
    if (!m_pHost)
        return TRUE;
    const RECT client = GetClientRect();
    if (delta < 0) {
        HTREEITEM h = HitTestItem(client.right - 1, client.bottom - 1);
        if (!h)
            return TRUE;
        EnsureItemVisible(ScreenRect(h).bottom > client.bottom ? h : GetNextVisibleItem(h));
    } else {
        HTREEITEM h = HitTestItem(client.left + 1, client.top + 1);
        if (!h)
            return TRUE;
        EnsureItemVisible(ScreenRect(h).top < client.top ? h : GetPrevVisibleItem(h));
    }
    return TRUE;
}

LRESULT CGroupTree::OnMouseWheelMsg(WPARAM wParam, LPARAM lParam)
{
    const POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), screen);
}
