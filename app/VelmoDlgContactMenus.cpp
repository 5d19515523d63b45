// The context menus of the contact lists: actions on the selection (121), one contact (2104), several
// contacts (2105), phone-book entries (850), social-network chat contacts with and without an account
// (878, 877), the social-network and web-call entries (2103, 2108) and a group (2211).
#include "app/PopupMenus.h"
#include "app/VelmoDlg.h"

#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VODMgr.h"
#include "platform/ui/Menu.h"
#include "rosterui/GroupTree.h"
#include "vcall/VideoCallMgr.h"

#include <algorithm>

using namespace win::ui;
using namespace menuitems;

namespace {

// The phone-call submenu sits at this position of menus 121 and 2104.
constexpr UINT kPhoneCallPosition = 1;
// The last command of the room items (595 + room index).
constexpr UINT kRoomFirst = 595, kRoomLast = 800;
// "Copy contact to" and "Move contact to": 2600 + index and 2800 + index, while 2600 + index < 2799.
constexpr UINT kCopyToGroup = 2600, kMoveToGroup = 2800, kGroupCommandsEnd = 2799;

using i18n::Tr;

// Roster-subscription flag 8: the contact is blocked.
bool VelmoDlgContactMenusIsBlocked(const CGUIUser& user) { return (user.m_dwSubscription.load() & 0x8) != 0; }
// Online, busy or away.
bool IsReachable(const CGUIUser& user) { return user.IsOnline(false); }
bool IsPending(const CGUIUser& user) { return user.m_nPresence == PRESENCE_UNKNOWN; }

// What menus 121 and 850 test on the users, read once.
struct UsersInMenu {
    std::vector<CObjPtr<CGUIUser>> users;
    bool phoneBook = false;    // a phone-book entry
    bool nonPhoneBook = false; // a user that is not one
    bool placeholder = false;  // a BUDDY: or CONNECTFACEBOOK: entry
    bool socialChat = false;   // a social-network chat contact
};

UsersInMenu ReadUsers(const CObjPtr<CGUIUsers>& list)
{
    UsersInMenu out;
    if (!list)
        return out;
    for (const auto& [key, user] : list->Entries()) {
        if (!user)
            continue;
        const int type = user->GetUserType();
        out.phoneBook = out.phoneBook || type == USER_PHONEBOOK;
        out.nonPhoneBook = out.nonPhoneBook || type != USER_PHONEBOOK;
        out.placeholder = out.placeholder || type == USER_BUDDY || type == USER_CONNECT_FACEBOOK;
        out.socialChat = out.socialChat || type == USER_FACEBOOK;
        out.users.push_back(user);
    }
    return out;
}

void SetTextAt(HMENU menu, UINT position, const std::u16string& text)
{
    MENUITEMINFOW info;
    info.fMask = MIIM_STRING;
    info.text = text;
    SetMenuItemInfoW(menu, position, TRUE, &info);
}

// The menu's item at `position` grayed (a submenu item by its place).
void DisableAt(HMENU menu, UINT position) { EnableMenuItem(menu, position, MF_BYPOSITION | MF_GRAYED | MF_DISABLED); }

// The position of the item whose submenu is `sub`, -1 for none.
int PositionOf(HMENU menu, HMENU sub)
{
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i)
        if (GetSubMenu(menu, i) == sub)
            return i;
    return -1;
}

// The submenu's placeholder command takes the first name, the others follow as command + index,
// while the copy command of the index stays below its end.
void FillGroupCommands(HMENU menu, UINT first, const std::vector<std::u16string>& names)
{
    HMENU sub = FindSubmenu(menu, first);
    if (!sub)
        return;
    for (size_t i = 0; i < names.size() && kCopyToGroup + i < kGroupCommandsEnd; ++i) {
        if (i == 0)
            SetUntranslatedText(sub, first, names[0]);
        else
            AppendMenuW(sub, MF_STRING, first + static_cast<UINT>(i), names[i]);
    }
}

// The texts of the items both contact menus of one contact share, and the More submenu.
struct ContactTexts {
    const char16_t *videoCall, *phoneCall, *chat, *videoMessage, *files, *suggest, *profile, *more, *history,
        *rename, *replace, *restore, *remove, *unblock, *block;
};

void SetContactTexts(HMENU menu, const ContactTexts& t, bool blocked)
{
    SetText(menu, 122, t.videoCall);
    SetText(menu, 123, t.chat);
    SetText(menu, 190, t.videoMessage);
    SetText(menu, 125, t.files);
    SetText(menu, 2150, t.suggest);
    SetText(menu, 205, t.profile);
    SetSubmenuText(menu, 2338, t.more);
    SetText(menu, 2338, t.history);
    SetText(menu, 207, t.rename);
    SetText(menu, 208, t.replace);
    SetText(menu, 257, t.restore);
    SetText(menu, 209, t.remove);
    SetText(menu, 210, blocked ? t.unblock : t.block);
    SetTextAt(menu, kPhoneCallPosition, Tr(t.phoneCall));
}

} // namespace

// ---- 121: actions on the selection ----

void CVelmoDlg::BuildContactActionsMenu(HMENU menu, CGroupTree* source, bool isMainList)
{
    const CObjPtr<CGUIUsers> list = MenuUsers(source, true);
    const UsersInMenu u = ReadUsers(list);
    const size_t n = u.users.size();
    CGUIUser* first = n ? u.users[0].Get() : nullptr;
    SetContactTexts(menu,
                    {u"Start &video call", u"Start &phone call", u"Start &chat", u"Send video &message",
                     u"Send &files", u"Su&ggest friends", u"View profile", u"&More", u"&History", u"&Rename",
                     u"Re&place display picture", u"Re&store display picture", u"R&emove from contact list",
                     u"&Unblock contact", u"&Block contact"},
                    n == 1 && VelmoDlgContactMenusIsBlocked(*first));
    SetText(menu, 211, u"Report a&buse");
    if (n == 1)
        FillPhoneCallMenu(first, menu, nullptr, true);
    SetMenuImage(211, 20);
    SetMenuImage(122, n == 1 && first->GetUserType() == USER_FACEBOOK && first->GetServiceId().empty() ? 5 : 4);
    if (n != 1)
        SetMenuImage(210, 19);

    // 1. The rooms entry: the own Parlor, the rooms submenu, the one room's web call, or nothing.
    if (HMENU rooms = FindSubmenu(menu, kRoomFirst)) {
        const UINT position = static_cast<UINT>(PositionOf(menu, rooms));
        if (CGlobalParams::GetInstance()->m_bParlorEnabled) {
            ModifyMenuW(menu, position, MF_BYPOSITION | MF_STRING, 590, Tr(u"&Enter my Parlor"));
        } else if (m_rooms.size() > 1) {
            SetTextAt(menu, position, Tr(u"Video chat rooms"));
            bool placed = false;
            for (size_t i = 0; i < m_rooms.size() && kRoomFirst + i <= kRoomLast; ++i) {
                if (m_rooms[i].id.empty())
                    continue; // a missing entry keeps its index unused
                const UINT command = kRoomFirst + static_cast<UINT>(i);
                const std::u16string text = i18n::FormatPositionalText(Tr(u"Enter %s"), m_rooms[i].name.c_str());
                if (!placed)
                    ModifyMenuW(rooms, 0, MF_BYPOSITION | MF_STRING, command, text);
                else
                    AppendMenuW(rooms, MF_STRING, command, text);
                placed = true;
            }
        } else if (m_rooms.size() == 1) {
            ModifyMenuW(menu, position, MF_BYPOSITION | MF_STRING, kRoomFirst, Tr(u"&Start Web Call"));
        } else {
            DeleteMenu(menu, position, MF_BYPOSITION);
        }
        std::u16string runningRoom;
        if (m_pCallHosts && CallMgr().GetRoomId(runningRoom))
            for (size_t i = 0; i < m_rooms.size() && kRoomFirst + i <= kRoomLast; ++i)
                if (!m_rooms[i].id.empty() && m_rooms[i].id == runningRoom)
                    Disable(menu, kRoomFirst + static_cast<UINT>(i));
    }
    // 2. Social-network chat contacts.
    if (u.socialChat) {
        if (n > 1)
            Disable(menu, {122, 123, 205});
        DisableAt(menu, kPhoneCallPosition);
        Disable(menu, {190, 125, 2150, 207, 208, 211, 210, 209});
    }
    // 3. What needs the main list, or one user.
    if (!isMainList || n == 0) {
        Disable(menu, {209, 2150});
        DisableAt(menu, kPhoneCallPosition);
    }
    if (n != 1) {
        Disable(menu, {211, 207, 210, 208, 205});
        DisableAt(menu, kPhoneCallPosition);
    } else if (!first->IsContact() || IsPending(*first)) {
        DisableAt(menu, kPhoneCallPosition);
    }
    // 4. A replaced picture of one user.
    if (n != 1 || !first->m_bCustomPicture)
        Disable(menu, 257);
    // 5. Whether the users can be reached.
    if (n > 1 && !CanChatWithUsers(list.Get(), true))
        Disable(menu, 123);
    if (n == 0 || !CanChatWithUsers(list.Get(), false))
        Disable(menu, 122);
    // 6. Users of unknown presence.
    if (HasUnknownPresenceUsers(list.Get()))
        Disable(menu, {122, 123, 190, 125, 2150, 207, 208});
    // 7. Placeholder entries and phone-book entries.
    if (u.placeholder || u.phoneBook)
        Disable(menu, {190, 122, 123, 125, 2150, 207, 208, 205, 210, 211});
    if (u.phoneBook && u.nonPhoneBook)
        Disable(menu, 209);
    if (u.placeholder) {
        DisableAt(menu, kPhoneCallPosition);
        Disable(menu, {190, 209, 2338});
    }
    // 8. What needs the connection.
    if (IsDisconnectedMode())
        Disable(menu, {122, 2150, 209, 210});
    // 9. The default item.
    if (IsEnabled(menu, 122))
        MakeDefault(menu, 122);
    else if (n == 1 && IsEnabled(menu, 190))
        MakeDefault(menu, 190);
}

// ---- 2104: one contact ----

bool CVelmoDlg::BuildSingleContactMenu(HMENU menu, CGroupTree* source, bool isMainList, int listMode)
{
    const CObjPtr<CGUIUsers> users = MenuUsers(source, false);
    CObjPtr<CGUIUser> contact = users ? users->GetAt(0) : CObjPtr<CGUIUser>();
    if (!contact)
        return false;
    const bool pending = IsPending(*contact);
    const bool isContact = contact->IsContact();
    SetContactTexts(menu,
                    {u"Start video call", u"Start phone call", u"Start chat", u"Send video message", u"Send files",
                     u"Suggest friends", u"View profile", u"More", u"History", u"Rename", u"Replace display picture",
                     u"Restore display picture", u"Remove from contact list", u"Unblock contact", u"Block contact"},
                    VelmoDlgContactMenusIsBlocked(*contact));
    SetText(menu, 559, u"Report Abuse");
    FillPhoneCallMenu(contact.Get(), menu, nullptr, false);
    SetMenuImage(211, 20);
    if (pending)
        AppendMenuW(menu, MF_STRING, isContact ? 2618 : 552,
                    Tr(isContact ? u"Resend an invitation to communicate" : u"Add contact"));

    // 1. The contact's Parlor.
    if (CGlobalParams::GetInstance()->m_bParlorEnabled && !contact->m_sProfileUrl.empty() && IsReachable(*contact))
        InsertMenuW(menu, kPhoneCallPosition + 1, MF_BYPOSITION | MF_STRING, 864,
                    i18n::FormatPositionalText(Tr(u"Enter %s's Parlor"), contact->GetGuiName().c_str()));
    // 2. The group options, for the main list grouped by groups.
    BuildGroupOptions(menu, *contact, isMainList && listMode == 1 && !IsModuleTargetSource(GetTargetSource()) && !pending);
    // 3. The default item by reachability.
    if (contact->IsOnline(true)) {
        MakeDefault(menu, IsDisconnectedMode() ? 190 : 122);
    } else {
        Disable(menu, 122);
        if (!pending)
            MakeDefault(menu, 190);
    }
    // 4. What needs the main list, an accepted contact or a replaced picture.
    if (!isMainList)
        Disable(menu, 209);
    if (!isContact || pending) {
        Disable(menu, {122, 123, 190, 125, 2150, 207, 208});
        DisableAt(menu, kPhoneCallPosition);
    }
    if (!isContact)
        Disable(menu, 209);
    if (!contact->m_bCustomPicture)
        Disable(menu, 257);
    // 5. The window the users came from.
    if (GetTargetSource() == 3)
        Disable(menu, 190);
    if (GetTargetSource() == 27)
        Disable(menu, 205);
    // 6. What needs the connection.
    if (IsDisconnectedMode()) {
        Disable(menu, {122, 2150, 209, 210});
        DisableSubmenu(menu, 2141);
    }
    return true;
}

void CVelmoDlg::BuildGroupOptions(HMENU menu, CGUIUser& contact, bool offered)
{
    SetSubmenuText(menu, 2141, u"Groups options");
    SetSubmenuText(menu, kMoveToGroup, u"Move contact to");
    SetSubmenuText(menu, kCopyToGroup, u"Copy contact to");
    SetText(menu, 2141, u"Remove contact from group");
    m_menuGroups.clear();
    m_strMenuCurrentGroup.clear();
    const CGroupTree* mainTree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
    if (!offered || !mainTree || mainTree->m_bFindActive || IsGroupDialogOpen()) {
        DisableSubmenu(menu, 2141);
        return;
    }
    mainTree->GetCopyMoveGroups(m_menuGroups, m_strMenuCurrentGroup);
    if (m_menuGroups.size() > kGroupCommandsEnd - kCopyToGroup)
        m_menuGroups.resize(kGroupCommandsEnd - kCopyToGroup);
    FillGroupCommands(menu, kMoveToGroup, m_menuGroups);
    FillGroupCommands(menu, kCopyToGroup, m_menuGroups);
    // The other groups leave out the contact's own ones: none left means it is in all of them.
    bool move = !m_menuGroups.empty(), copy = move, remove = true;
    const bool builtIn = m_strMenuCurrentGroup == Tr(u"All") || m_strMenuCurrentGroup == Tr(u"Velmo") ||
                         m_strMenuCurrentGroup == Tr(u"Facebook");
    if (builtIn)
        move = remove = false;
    // The list's groups start with the translated "All", which every contact is in.
    const std::vector<std::u16string> groups = contact.GetGroups();
    if (std::count_if(groups.begin(), groups.end(), [](const std::u16string& g) { return g != Tr(u"All"); }) <= 1)
        remove = false;
    if (!move)
        DisableSubmenu(menu, kMoveToGroup);
    if (!copy)
        DisableSubmenu(menu, kCopyToGroup);
    if (!remove)
        Disable(menu, 2141);
    if (!move && !copy && !remove)
        DisableSubmenu(menu, 2141);
}

// ---- 2105: several contacts ----

void CVelmoDlg::BuildMultiContactMenu(HMENU menu, CGroupTree* source, bool isMainList)
{
    const CObjPtr<CGUIUsers> users = MenuUsers(source, false);
    SetText(menu, 122, u"Start a group video call");
    SetText(menu, 123, u"Start chat");
    SetText(menu, 190, u"Send video message");
    SetText(menu, 125, u"Send files");
    SetText(menu, 2150, u"Suggest friends");
    SetText(menu, 209, u"Remove from contact list");
    if (!isMainList)
        Disable(menu, 209);
    if (!CanChatWithUsers(users.Get(), false) || GetTargetSource() == 11)
        Disable(menu, 122);
    if (!CanChatWithUsers(users.Get(), true))
        Disable(menu, 123);
    if (HasUnknownPresenceUsers(users.Get()))
        Disable(menu, {122, 123, 190, 125, 2150});
    if (GetTargetSource() == 3)
        Disable(menu, 190);
    if (IsDisconnectedMode())
        Disable(menu, {122, 123, 2150, 209});
}

// ---- 850: phone-book entries ----

void CVelmoDlg::BuildPhoneBookEntryMenu(HMENU menu, CGroupTree* source)
{
    const CObjPtr<CGUIUsers> list = MenuUsers(source, true);
    const UsersInMenu u = ReadUsers(list);
    SetText(menu, 190, u"Send video message");
    SetSubmenuText(menu, 844, u"Dial to");
    SetText(menu, 844, u"Edit phone numbers");
    SetText(menu, 2322, u"Send Call Me link");
    SetText(menu, 852, u"Send invitation");
    SetText(menu, 851, u"Remove from contact list");
    // The numbers of the one entry, kinds 0, 1 and 2 in their stored order; the submenu is for one
    // entry only.
    if (u.users.size() == 1) {
        HMENU dial = FindSubmenu(menu, 844);
        const std::pair<int, UINT> commands[] = {{0, 843}, {1, 841}, {2, 842}};
        CGUIUser::CVectorUserExtraData& numbers = u.users[0]->m_ExtraData;
        for (size_t i = 0, count = numbers.GetCount(); i < count; ++i) {
            CObjPtr<CGUIUser::CUserExtraData> number = numbers.GetAt(i);
            if (!number)
                continue;
            for (const auto& [kind, command] : commands)
                if (number->m_nType == kind)
                    InsertMenuW(dial, 844, MF_BYCOMMAND | MF_STRING, command, number->m_sNumber);
        }
    } else {
        DisableSubmenu(menu, 844);
    }
    if (u.nonPhoneBook)
        Disable(menu, {852, 851});
    if (HasUnknownPresenceUsers(list.Get()))
        Disable(menu, 190);
    if (IsDisconnectedMode())
        Disable(menu, 851);
    // An entry without flag 8 of its state word (the roster flag word of the entry) is sent nothing.
    for (const CObjPtr<CGUIUser>& user : u.users)
        if (user->GetUserType() == USER_PHONEBOOK && (user->m_dwSubscription.load() & 0x8) == 0) {
            Disable(menu, {190, 852});
            break;
        }
}

// ---- 878 and 877: social-network chat contacts ----

void CVelmoDlg::SetSocialContactStates(HMENU menu, CGUIUser* contact)
{
    IJabberCtx* social = SocialJabberCtx();
    const bool connected = social && social->IsConnected();
    const bool reachable = contact && IsReachable(*contact);
    if (reachable && connected)
        MakeDefault(menu, 124);
    if (!reachable)
        Disable(menu, 124);
    if (!connected)
        Disable(menu, {124, 123});
}

void CVelmoDlg::BuildLinkedFacebookContactMenu(HMENU menu, CGroupTree* source)
{
    const CObjPtr<CGUIUsers> users = MenuUsers(source, false);
    const CObjPtr<CGUIUser> contact = users ? users->GetAt(0) : CObjPtr<CGUIUser>();
    SetText(menu, 124, u"Start video call");
    SetText(menu, 123, u"Start chat");
    SetText(menu, 552, u"Add as Velmo friend");
    SetText(menu, 2338, u"History");
    SetText(menu, 205, u"View profile");
    SetText(menu, 209, u"Remove from contact list");
    SetMenuImage(552, 11);
    SetMenuImage(124, 4);
    const int kind = source ? source->m_nListKind : 0;
    if (kind == 0 || kind == 2) {
        Remove(menu, 209);
        if (!contact || !contact->IsFacebookFriend(true)) {
            // The separator after 123 goes with 552.
            HMENU holder = menu;
            for (int i = 0, n = GetMenuItemCount(holder); i < n; ++i)
                if (GetMenuItemID(holder, i) == 552) {
                    DeleteMenu(holder, static_cast<UINT>(i - 1), MF_BYPOSITION);
                    break;
                }
            Remove(menu, 552);
        }
    }
    SetSocialContactStates(menu, contact.Get());
}

void CVelmoDlg::BuildFacebookContactMenu(HMENU menu, CGroupTree* source)
{
    const CObjPtr<CGUIUsers> users = MenuUsers(source, false);
    const CObjPtr<CGUIUser> contact = users ? users->GetAt(0) : CObjPtr<CGUIUser>();
    SetText(menu, 124, u"Start video call");
    SetText(menu, 123, u"Start chat");
    SetText(menu, 2338, u"History");
    SetText(menu, 205, u"View profile");
    SetMenuImage(124, 5);
    SetSocialContactStates(menu, contact.Get());
    if (GetTargetSource() == 27)
        Disable(menu, 205);
}

// ---- 2103, 2108: the social-network and web-call entries; 2211: a group ----

void CVelmoDlg::BuildFacebookEntryMenu(HMENU menu)
{
    IJabberCtx* social = SocialJabberCtx();
    SetText(menu, 859, social && social->HasConnected() ? u"Reconnect with Facebook" : u"Connect with Facebook");
}

void CVelmoDlg::BuildWebCallEntryMenu(HMENU menu)
{
    SetText(menu, 2110, u"Call friends not yet on Velmo");
    SetText(menu, 9422, u"Copy Web Call link");
    if (GetLatestBuddyVideoMessage())
        AppendMenuW(menu, MF_STRING, 2111, Tr(u"Open video message"));
}

bool CVelmoDlg::BuildGroupMenu(HMENU menu)
{
    if (IsDisconnectedMode())
        return false;
    SetText(menu, 233, u"Rename group");
    SetText(menu, 179, u"Edit group");
    SetText(menu, 180, u"Delete group");
    SetText(menu, 178, u"Create a group");
    if (IsGroupDialogOpen())
        Disable(menu, {233, 179, 180, 178});
    return true;
}
