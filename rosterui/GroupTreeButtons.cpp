// The action buttons of contact rows: which buttons a row gets per view mode, where each sits, their
// hover and press states, which row kinds let them act, and their actions, run from a message the
// tree posts to itself once the mouse handling is over.
#include "guiutils/SystemButton.h"
#include "model/GUIUser.h"
#include "model/GlobalParams.h"
#include "model/WebAddress.h"
#include "platform/ui/KeyState.h"
#include "rosterui/GroupTree.h"
#include "rosterui/GroupTreeEx.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "runtime/Log.h"

#include <map>
#include <memory>

using namespace win::ui;

#define TREE_LOG(level) LOG_SITE_NAMED("rstr", u"GroupTree", level)

namespace {

constexpr int kGroupTreeButtonsMenu = 6;
constexpr int kNoPlace = INT32_MIN;

// Strips by button, for normal, large and small rows (0: none; button 11 of normal rows has no picture).
constexpr UINT kNormalStrips[CGroupTreeItem::kButtons] = {16224, 16296, 16226, 16222, 2308, 2316, 16230,
                                                          2364,  16181, 16183, 16186, 0,    16220};
constexpr UINT kLargeStrips[CGroupTreeItem::kButtons] = {16225, 16297, 16227, 16223, 2304,  2317, 16229,
                                                         2363,  16182, 16183, 16187, 16204, 16220};
constexpr UINT kSmallStrips[CGroupTreeItem::kButtons] = {0, 0, 0, 0, 0, 0, 16228, 0, 16181, 0, 16186, 0, 16220};

// The strips are loaded once for the process and shared by every row of every tree (GUI thread).
const CSystemButton* Strip(UINT id)
{
    if (!id)
        return nullptr;
    static auto* strips = new std::map<UINT, std::unique_ptr<CSystemButton>>;
    auto& slot = (*strips)[id];
    if (!slot)
        slot = std::make_unique<CSystemButton>(nullptr, id, false);
    return slot.get();
}

// The menu button's strip of a flat list by its row size (0 normal, 1 large, anything else small).
UINT CompactMenuStrip(int size) { return size == 0 ? 16230 : size == 1 ? 16229 : 16228; }

bool ModsDown() { return (GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_SHIFT) & 0x8000); }

bool GroupTreeButtonsPtIn(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

} // namespace

int CGroupTreeItemButton::Width() const { return strip ? strip->GetWidth() : 0; }
int CGroupTreeItemButton::Height() const { return strip ? strip->GetHeight() : 0; }

bool CGroupTree::IsReachable(CGUIUser* user)
{
    if (!user)
        return false;
    const int p = user->m_nPresence;
    return p == PRESENCE_ONLINE || p == PRESENCE_AWAY || p == PRESENCE_BUSY || user->IsMobilePushReachable();
}

bool CGroupTree::IsSubscribed(CGUIUser* user) { return user && (user->m_dwSubscription & 1) && user->IsContact(); }

// ---- the buttons of a row -------------------------------------------------------------------------

void CGroupTree::CreateItemButtons(CGroupTreeItem* record)
{
    if (!record || !record->m_spUser)
        return;
    DeleteItemButtons(record);
    CGUIUser* u = record->m_spUser.Get();
    std::array<UINT, CGroupTreeItem::kButtons> strips{};
    bool any = false;
    if (m_nViewMode == 3) {
        if (!u->IsEmailUser() && !u->IsPhoneUser())
            strips[kGroupTreeButtonsMenu] = m_bCompact ? CompactMenuStrip(m_nCompactSize) : 16230;
    } else {
        const UINT* table = m_nViewMode == 2                            ? kSmallStrips
                            : m_nViewMode == 1 && !u->IsPhoneBookUser() ? kLargeStrips
                                                                        : kNormalStrips;
        std::copy(table, table + CGroupTreeItem::kButtons, strips.begin());
    }
    const bool normalOrLarge = m_nViewMode == 0 || m_nViewMode == 1;
    for (size_t b = 0; b < CGroupTreeItem::kButtons; ++b) {
        // Normal and large rows have all thirteen (button 11 of normal rows without picture).
        if (!strips[b] && !(normalOrLarge && b == 11))
            continue;
        CGroupTreeItemButton* button = &record->m_buttonStore[b];
        *button = CGroupTreeItemButton{};
        button->strip = Strip(strips[b]);
        record->m_buttons[b] = button;
        any = true;
    }
    if (any)
        m_liveRecords[record] = 1;
}

void CGroupTree::ReplaceMenuButton(CGroupTreeItem* record, int units)
{
    if (!record || !record->m_spUser)
        return;
    record->m_buttons[kGroupTreeButtonsMenu] = nullptr;
    CGUIUser* u = record->m_spUser.Get();
    if (u->IsEmailUser() || u->IsPhoneUser())
        return;
    CGroupTreeItemButton* button = &record->m_buttonStore[kGroupTreeButtonsMenu];
    *button = CGroupTreeItemButton{};
    button->strip = Strip(CompactMenuStrip(units == 15 ? 0 : units == 30 ? 1 : 2));
    record->m_buttons[kGroupTreeButtonsMenu] = button;
    m_liveRecords[record] = 1;
}

void CGroupTree::DeleteItemButtons(CGroupTreeItem* record)
{
    if (!record)
        return;
    record->m_buttons.fill(nullptr);
    m_liveRecords.erase(record);
}

RECT CGroupTree::GetSpecialBtnRect(int button, const RECT& row, CGroupTreeItem* record)
{
    RECT r{};
    try {
        SpecialBtnPlace(button, row, record, r);
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::GetSpecialBtnRect()");
    }
    return r;
}

bool CGroupTree::SpecialBtnPlace(int button, const RECT& row, CGroupTreeItem* record, RECT& r)
{
    r = RECT{};
    if (button < 0 || button >= static_cast<int>(CGroupTreeItem::kButtons) || !record || !record->m_spUser)
        return false;
    const CGroupTreeItemButton* b = record->m_buttons[button];
    if (!b)
        return false;
    if (button == kGroupTreeButtonsMenu ? (m_wFlags & TREE_SPECIAL_GROUPS_ONLY) != 0 : (m_wFlags & TREE_OWN_LIST) == 0)
        return false;
    CGUIUser* u = record->m_spUser.Get();
    const LONG R = row.right, L = row.left, T = row.top;
    const bool reachable = IsReachable(u);
    int x = kNoPlace, y = 0;
    const auto at = [&](int px, int py) {
        x = px;
        y = py;
    };
    if (m_nViewMode == 3) {
        if (button == kGroupTreeButtonsMenu)
            at(m_bCompact && m_nCompactSize == 1 ? R - 31 : m_bCompact && m_nCompactSize == 2 ? R - 24 : R - 23, T);
    } else if (m_nViewMode == 2) {
        switch (button) {
        case 6: at(R - 24, T); break;
        case 8: at(R - 49, T + 3); break;
        case 10: at(R - 24, T + 3); break;
        case 12: at(R - 75, T + 5); break;
        default: break;
        }
    } else if (m_nViewMode == 1 && !u->IsPhoneBookUser()) {
        const RECT client = GetClientRect();
        switch (button) {
        case 0: case 1: case 2: at(R - 104, T + 57); break;
        case 3: case 4: at(R - 62, T + 57); break;
        case 5: at(R - 116, T + 48); break;
        case 6:
            if (client.right - client.left >= 170)
                at(R - 31, T);
            else
                at(L + 73 + (R - L - 87) / 2, T + 75);
            break;
        case 8: at(R - 58, T + 50); break;
        case 9: at(R - 86, T + 48); break;
        case 10: at(R - 33, T + 48); break;
        case 11: at(reachable ? R - 58 : R - 116, T + 48); break;
        case 12: at(R - 82, T + 48); break;
        default: break; // 7: only phone-book entries, which use the normal places
        }
    } else {
        switch (button) {
        case 0: case 1: at(R - 80, T + 17); break;
        case 2: at(R - 79, T + 15); break;
        case 3: case 5: at(R - 48, T + 17); break;
        case 4: at(R - 48, T + 14); break;
        case 6: at(R - 23, T); break;
        case 7: at(R - 79, T + 17); break;
        case 8: at(R - 48, T + 17); break;
        case 10: at(R - 27, T + 17); break;
        case 11: at(u->IsSkypeUser() ? R - 26 : reachable ? R - 52 : R - 104, T + 22); break;
        case 12: at(R - 79, T + 22); break;
        default: break;
        }
    }
    // A button without a place sits at the client origin; no layout draws it there.
    const bool placed = x != kNoPlace;
    if (!placed)
        at(0, 0);
    r = RECT{x, y, x + b->Width(), y + b->Height()};
    return placed;
}

BOOL CGroupTree::IsOverSpecialButton(int button, POINT point, const RECT& row, CGroupTreeItem* record)
{
    if (!record || button < 0 || button >= static_cast<int>(CGroupTreeItem::kButtons) || !record->m_buttons[button])
        return FALSE;
    if (button != kGroupTreeButtonsMenu && !m_bShowActionButtons)
        return FALSE;
    const RECT r = GetSpecialBtnRect(button, row, record);
    return r.right > r.left && GroupTreeButtonsPtIn(r, point) ? TRUE : FALSE;
}

bool CGroupTree::ButtonActs(int button, CGroupTreeItem* record) const
{
    if (!record || !record->m_spUser)
        return false;
    CGUIUser* u = record->m_spUser.Get();
    const bool own = (m_wFlags & TREE_OWN_LIST) != 0;
    if (u->IsBuddyUser())
        return own && ((button == 8 && u->m_bHasVideoMessage) || button == 10);
    if (u->IsConnectFacebookUser())
        return own && button == 12;
    if (u->IsPhoneBookUser())
        return button == 5 || button == 6 || button == 7 || button == 9;
    if (u->IsFacebookUser())
        return button == 0 || (button == 1 && IsReachable(u)) || button == 3 || button == 6;
    if (IsReachable(u))
        return button == 0 || button == 3 || button == 6;
    if (u->m_dwSubscription & 1)
        return button == 2 || button == 3 || button == 6 || button == 7;
    return button == 4 || button == 6;
}

// ---- states ---------------------------------------------------------------------------------------

void CGroupTree::RepaintButton(HTREEITEM item, CGroupTreeItem* record, int button)
{
    RECT row{};
    if (!item || !GetItemRect(item, &row))
        return;
    row.top -= m_nScrollY;
    row.bottom -= m_nScrollY;
    const RECT r = GetSpecialBtnRect(button, row, record);
    if (r.right > r.left)
        InvalidateRect(&r);
}

void CGroupTree::SetRowButtonsState(CGroupTreeItem* record, int state, int menuState)
{
    if (!record)
        return;
    for (size_t b = 0; b < CGroupTreeItem::kButtons; ++b) {
        CGroupTreeItemButton* button = record->m_buttons[b];
        const int to = b == static_cast<size_t>(kGroupTreeButtonsMenu) ? menuState : state;
        if (button && button->enabled && to >= 0)
            button->state = to;
    }
}

void CGroupTree::UpdateButtonState(BOOL held, int button, POINT point, HTREEITEM previousHot, BOOL repaint)
{
    if (button != kGroupTreeButtonsMenu && !m_bShowActionButtons)
        return;
    const auto set = [&](HTREEITEM item, CGroupTreeItem* record, int state) {
        CGroupTreeItemButton* b = record ? record->m_buttons[button] : nullptr;
        if (!b || !b->enabled || b->state == state)
            return;
        b->state = state;
        if (repaint)
            RepaintButton(item, record, button);
    };
    if (CGroupTreeItem* hot = GetRecord(m_hHot); hot && hot->m_buttons[button]) {
        int state = IsOverSpecialButton(button, point, ScreenRect(m_hHot), hot) ? 2 : 1;
        if (held)
            state = button == kGroupTreeButtonsMenu ? 3 : 0;
        set(m_hHot, hot, state);
    }
    if (previousHot && previousHot != m_hHot)
        if (CGroupTreeItem* old = GetRecord(previousHot)) {
            int state = 0;
            if (old->m_bSelected)
                state = held ? (button == kGroupTreeButtonsMenu ? 3 : 0) : 1;
            set(previousHot, old, state);
        }
}

void CGroupTree::PressSpecialButton(int button, CGroupTreeItem* record, HTREEITEM item, POINT point)
{
    if (button < 0 || button >= static_cast<int>(CGroupTreeItem::kButtons))
        return;
    if (button != kGroupTreeButtonsMenu && !m_bShowActionButtons)
        return;
    size_t n = GetUsersOfItems(m_selection)->GetCount();
    const bool mods = ModsDown();
    const int busy = button == kGroupTreeButtonsMenu ? 3 : 0; // the look of a button while several contacts are selected
    if (record && item && record->m_buttons[button]) {
        CGroupTreeItemButton* b = record->m_buttons[button];
        if (item != m_hAnchor && mods)
            ++n;
        else if (!mods)
            n = 1;
        if (b->enabled)
            b->state = n < 2 ? 1 : busy;
        RepaintButton(item, record, button);
        // The press acts for the one selected contact, through a message handled after the mouse.
        if (ButtonActs(button, record) && IsOverSpecialButton(button, point, ScreenRect(item), record) && n <= 1) {
            CObjPtr<CGUIUsers> users = GetUsersOfItems(m_selection);
            CObjPtr<CGUIUser> first = users->GetCount() ? users->GetAt(0) : CObjPtr<CGUIUser>();
            if (first && first->GetJid() == record->m_spUser->GetJid())
                PostMessage(WM_GROUPTREE_BUTTON, static_cast<WPARAM>(button), reinterpret_cast<LPARAM>(record));
        }
    }
    if (record && item && record->m_buttons[button] && record->m_buttons[button]->enabled) {
        record->m_buttons[button]->state = item == m_hHot && n < 2 ? 1 : busy;
        RepaintButton(item, record, button);
    }
    if (CGroupTreeItem* anchor = GetRecord(m_hAnchor); anchor && anchor->m_buttons[button]) {
        CGroupTreeItemButton* b = anchor->m_buttons[button];
        if (b->enabled) {
            if (item == m_hAnchor && n < 2)
                b->state = 1;
            else
                b->state = button == kGroupTreeButtonsMenu && anchor->m_bSelected ? 3 : 0;
        }
        RepaintButton(m_hAnchor, anchor, button);
    }
}

void CGroupTree::ReleaseAllButtons()
{
    const POINT at = ScreenToClient(Window::GetCursorPos());
    for (int b = 0; b < static_cast<int>(CGroupTreeItem::kButtons); ++b)
        PressSpecialButton(b, nullptr, nullptr, at);
    ClearSelection();
    m_hAnchor = m_hCaret = nullptr;
    Invalidate();
}

// ---- actions --------------------------------------------------------------------------------------

LRESULT CGroupTree::OnSpecialButton(WPARAM wParam, LPARAM lParam)
{
    auto* record = reinterpret_cast<CGroupTreeItem*>(lParam);
    // The row may have gone between the press and this message.
    if (!record || !m_liveRecords.count(record) || !record->m_spUser)
        return 0;
    try {
        CObjPtr<CGUIUser> u = record->m_spUser;
        IMainDlgHost* main = GetMainDlg() ? GetMainDlgHost() : nullptr;
        switch (static_cast<int>(wParam)) {
        case 0:
        case 1: {
            const bool may = wParam == 0 ? (IsSubscribed(u.Get()) && IsReachable(u.Get())) || u->IsFacebookFriend(false)
                                         : u->IsFacebookUser();
            if (may && main)
                main->CanAddToCall(GetUsersOfItems(m_selection).Get());
            break;
        }
        case 2:
            if (IsSubscribed(u.Get()) && main)
                main->SendVideoMessageToTargetUsers();
            break;
        case 3:
            if ((u->IsFacebookUser() || IsSubscribed(u.Get())) && main)
                main->StartChatWithTargetUsers(m_nFilter == 2 ? 5 : m_nFilter == 1 ? 4 : 6);
            break;
        case 4:
            if (!(u->m_dwSubscription & 1)) {
                PostStatistic(161, 1);
                if (main)
                    main->ResendContactRequest(u.Get());
            }
            break;
        case 5: {
            if (!main)
                break;
            CObjPtr<CGUIUsers> users(new CGUIUsers);
            users->SetAt(u->GetUserName(), u);
            // The handler takes the reference; a post that fails gives it back at once.
            users->AddRefObj();
            if (!main->PostToMainDlg(kMainDlgMsgSendCallMeLink, reinterpret_cast<WPARAM>(users.Get()), 0))
                users->ReleaseObj();
            break;
        }
        case 6:
            m_bContactPressed = FALSE;
            if (Window* w = ReportWindow())
                w->PostMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
            break;
        case 7:
            if ((u->IsContact() || u->IsSkypeUser() || u->IsPhoneBookUser()) && main) {
                u->AddRefObj();
                if (!main->PostToMainDlg(kMainDlgMsgPhoneCallContact, reinterpret_cast<WPARAM>(u.Get()), 0))
                    u->ReleaseObj();
            }
            break;
        case 8:
            if (main)
                main->PostToMainDlg(kMainDlgMsgOpenNewestVMsg, 0, 0);
            break;
        case 9:
            if (main)
                main->PostToMainDlg(kMainDlgMsgEditPhoneBookContact, 0, 0);
            break;
        case 10:
            if (main)
                main->PostToMainDlg(kMainDlgMsgOpenOwnParlor, 223, 0);
            break;
        case 11: {
            // Only a web page: the opener is never handed a file or a script address.
            const std::u16string url = u->m_sProfileUrl;
            if (main && IsWebAddress(url) && u->IsRegularUser() && u->IsContact() && IsReachable(u.Get()))
                main->OpenUrl(url);
            break;
        }
        case 12:
            if (main)
                main->PostToMainDlg(kMainDlgMsgConnectFacebook, 6, 0);
            break;
        default:
            break;
        }
    } catch (...) {
    }
    return 0;
}
