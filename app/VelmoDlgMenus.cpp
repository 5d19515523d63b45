// The main window's popup menus: the one operation that shows every menu, the choice of the contact
// menu, and the menus of the menu buttons, the own picture and the own presence.
#include "app/PopupMenus.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "guiutils/MenuXP.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Menu.h"
#include "rosterui/GroupTree.h"

#include <functional>
#include <initializer_list>
#include <map>

using namespace win::ui;

namespace {

constexpr UINT kMenuSingleContact = 2104, kMenuMultiContact = 2105, kMenuPhoneBookEntry = 850,
               kMenuSocialContact = 877, kMenuLinkedSocialContact = 878, kMenuSharingCall = 9318, kMenuCall = 9320;

// The builders of the menu ids. A row per menu.
const std::map<UINT, PopupMenuBuilder>& Builders()
{
    static const std::map<UINT, PopupMenuBuilder> builders = {
        {157, [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) { return d.BuildAccountMenu(m, s.presence), true; }},
        {158,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) {
             return d.BuildContactsMenu(m, s.listMode, s.viewMode, s.hasSelectedGroup ? &s.selectedGroup : nullptr,
                                        s.showsMostCalled),
                    true;
         }},
        {159, [](CVelmoDlg& d, HMENU m, const PopupMenuState&) { return d.BuildHelpMenu(m), true; }},
        {199, [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) { return d.BuildStatusMenu(m, s.presence), true; }},
        {214, [](CVelmoDlg& d, HMENU m, const PopupMenuState&) { return d.BuildPictureMenu(m), true; }},
        {235, [](CVelmoDlg& d, HMENU m, const PopupMenuState&) { return d.SetMenuTrayIcon(m), true; }},
        {2120,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) {
             return d.BuildViewOptionsMenu(m, s.listMode, s.viewMode, s.showsMostCalled), true;
         }},
        {121,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) {
             return d.BuildContactActionsMenu(m, s.tree, s.isMainList), true;
         }},
        {kMenuPhoneBookEntry,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) { return d.BuildPhoneBookEntryMenu(m, s.tree), true; }},
        {kMenuSocialContact,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) { return d.BuildFacebookContactMenu(m, s.tree), true; }},
        {kMenuLinkedSocialContact,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) {
             return d.BuildLinkedFacebookContactMenu(m, s.tree), true;
         }},
        {2103, [](CVelmoDlg& d, HMENU m, const PopupMenuState&) { return d.BuildFacebookEntryMenu(m), true; }},
        {kMenuSingleContact,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) {
             return d.BuildSingleContactMenu(m, s.tree, s.isMainList, s.listMode);
         }},
        {kMenuMultiContact,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) {
             return d.BuildMultiContactMenu(m, s.tree, s.isMainList), true;
         }},
        {2108, [](CVelmoDlg& d, HMENU m, const PopupMenuState&) { return d.BuildWebCallEntryMenu(m), true; }},
        {2211, [](CVelmoDlg& d, HMENU m, const PopupMenuState&) { return d.BuildGroupMenu(m); }},
        {kMenuSharingCall,
         [](CVelmoDlg& d, HMENU m, const PopupMenuState& s) { return d.BuildSharingCallMenu(m, s.owner), true; }},
        {kMenuCall, [](CVelmoDlg& d, HMENU m, const PopupMenuState&) { return d.BuildCallMenu(m), true; }},
    };
    return builders;
}

// The dark colours of the call window's menus.
void ApplyDarkColours(CMenuXP& xp)
{
    xp.m_clrBackground = 0x2E2E2E;
    xp.m_clrIconColumn = 0x333333;
    xp.m_clrSeparatorUpper = 0x333333;
    xp.m_clrSeparatorLower = 0x3C3C3C;
    xp.m_clrText = 0xFFFFFF;
    xp.m_clrSelectionTop = 0x00A6FF;
    xp.m_clrSelectionBottom = 0x00A6FF;
    xp.m_clrSelectionBorder = 0;
    xp.m_clrSubmenuArrow = 0;
    xp.m_clrGrayedText = 0;
}

// The menu of the tree that holds the command (the menu itself or one of its submenus), null for none.
HMENU MenuOfCommand(HMENU menu, UINT command)
{
    if (!menu)
        return nullptr;
    if (GetMenuState(menu, command, MF_BYCOMMAND) != static_cast<UINT>(-1))
        return menu;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i)
        if (HMENU found = MenuOfCommand(GetSubMenu(menu, i), command))
            return found;
    return nullptr;
}

// The menu and position of the submenu item whose submenu holds `child`; position -1 for none.
std::pair<HMENU, int> SubmenuItemOf(HMENU menu, UINT child)
{
    if (!menu)
        return {nullptr, -1};
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (!sub)
            continue;
        if (GetMenuState(sub, child, MF_BYCOMMAND) != static_cast<UINT>(-1))
            return {menu, i};
        if (auto found = SubmenuItemOf(sub, child); found.second >= 0)
            return found;
    }
    return {nullptr, -1};
}

void SetItemText(HMENU menu, UINT item, BOOL byPosition, const std::u16string& text)
{
    MENUITEMINFOW info;
    info.fMask = MIIM_STRING;
    info.text = text;
    SetMenuItemInfoW(menu, item, byPosition, &info);
}

using i18n::Tr;

} // namespace

PopupMenuBuilder FindMenuBuilder(UINT id)
{
    const auto& builders = Builders();
    auto it = builders.find(id);
    return it == builders.end() ? nullptr : it->second;
}

namespace menuitems {

void SetUntranslatedText(HMENU menu, UINT command, const std::u16string& text)
{
    if (HMENU holder = MenuOfCommand(menu, command))
        SetItemText(holder, command, FALSE, text);
}

void SetText(HMENU menu, UINT command, const char16_t* key) { SetUntranslatedText(menu, command, Tr(key)); }

void Remove(HMENU menu, UINT command)
{
    if (HMENU holder = MenuOfCommand(menu, command))
        DeleteMenu(holder, command, MF_BYCOMMAND);
}

void Disable(HMENU menu, UINT command)
{
    if (HMENU holder = MenuOfCommand(menu, command))
        EnableMenuItem(holder, command, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
}

void Disable(HMENU menu, std::initializer_list<UINT> commands)
{
    for (UINT command : commands)
        Disable(menu, command);
}

bool IsEnabled(HMENU menu, UINT command)
{
    HMENU holder = MenuOfCommand(menu, command);
    return holder && (GetMenuState(holder, command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

void Check(HMENU menu, UINT command)
{
    if (HMENU holder = MenuOfCommand(menu, command))
        CheckMenuItem(holder, command, MF_BYCOMMAND | MF_CHECKED);
}

void MakeDefault(HMENU menu, UINT command)
{
    if (HMENU holder = MenuOfCommand(menu, command))
        SetMenuDefaultItem(holder, command, FALSE);
}

void SetSubmenuText(HMENU menu, UINT child, const char16_t* key)
{
    const auto [holder, position] = SubmenuItemOf(menu, child);
    if (position >= 0)
        SetItemText(holder, static_cast<UINT>(position), TRUE, Tr(key));
}

void DisableSubmenu(HMENU menu, UINT child)
{
    const auto [holder, position] = SubmenuItemOf(menu, child);
    if (position >= 0)
        EnableMenuItem(holder, static_cast<UINT>(position), MF_BYPOSITION | MF_GRAYED | MF_DISABLED);
}

HMENU FindSubmenu(HMENU menu, UINT child)
{
    const auto [holder, position] = SubmenuItemOf(menu, child);
    return position >= 0 ? GetSubMenu(holder, position) : nullptr;
}

bool CheckPresence(HMENU menu, int presence)
{
    static const std::map<int, UINT> commands = {{1, 200}, {2, 198}, {3, 203}, {4, 201}};
    auto it = commands.find(presence);
    if (it == commands.end())
        return false;
    Check(menu, it->second);
    return true;
}

} // namespace menuitems

using namespace menuitems;

void CVelmoDlg::ShowPopupMenu(UINT menuId, int x, int y, int edgeX, int edgeY, HWND source, int grayedCommand,
                              HWND owner, int minWidth)
{
    // 1. The list the menu is for, and its parent, stay stored for the commands.
    const bool fromModule = IsModuleTargetSource(m_nTargetSource);
    CGroupTree* mainTree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
    if (!source && mainTree)
        source = mainTree->GetSafeHwnd();
    m_hLastUsedTree = source;
    Window* sourceWnd = Window::FromHandle(source);
    if (!fromModule) {
        Window* parent = sourceWnd ? sourceWnd->GetParentWindow() : nullptr;
        m_hLastUsedTreeParent = parent ? parent->GetSafeHwnd() : nullptr;
    }
    CGroupTree* tree = dynamic_cast<CGroupTree*>(sourceWnd);
    // 2. The contact menu that fits the users.
    if (menuId == kMenuSingleContact || menuId == kMenuMultiContact)
        menuId = ChooseContactMenu(menuId, tree, fromModule);
    // 3. The resource's menu and the list's view.
    const std::vector<MenuTemplateItem>* resource = FindMenuResource(menuId);
    if (!resource)
        return;
    HMENU root = LoadMenuFromTable(*resource);
    HMENU menu = GetSubMenu(root, 0);
    if (!menu) {
        DestroyMenu(root);
        return;
    }
    PopupMenuState state;
    state.menuId = menuId;
    state.source = source;
    state.tree = tree;
    state.isMainList = tree && tree == mainTree;
    state.owner = owner;
    state.presence = MenuPresence();
    if (tree) {
        state.listMode = tree->m_nGroupBy;
        state.viewMode = tree->m_nViewMode;
        state.showsMostCalled = tree->m_bShowMostFrequent != FALSE;
        if (const CGroupTreeItem* group = tree->GetSelectedGroup()) {
            state.hasSelectedGroup = true;
            state.selectedGroup = group->m_strGroup;
        }
    }
    // 4. The builder adapts it, or refuses it.
    if (PopupMenuBuilder build = FindMenuBuilder(menuId); build && !build(*this, menu, state)) {
        DestroyMenu(root);
        return;
    }
    // 5. The command the caller wants grayed stays so.
    if (grayedCommand != -1)
        Disable(menu, static_cast<UINT>(grayedCommand));
    // 6. Drawn by the owner-drawn menu and tracked for the owner.
    {
        CMenuXP xp;
        if (menuId == kMenuSharingCall || menuId == kMenuCall)
            ApplyDarkColours(xp);
        if (minWidth >= 1)
            xp.SetFixedWidth(minWidth);
        xp.AttachMenu(menu);
        Window* ownerWnd = owner ? Window::FromHandle(owner) : nullptr;
        xp.TrackPopup(ownerWnd ? ownerWnd : this, x, y, edgeX, edgeY, 0);
        xp.Detach();
    }
    DestroyMenu(root);
}

UINT CVelmoDlg::ChooseContactMenu(UINT menuId, CGroupTree* source, bool fromModule)
{
    CObjPtr<CGUIUsers> users = fromModule ? m_pTargetUsers : MenuUsers(source, true);
    if (!users)
        return menuId;
    const auto entries = users->Entries();
    for (const auto& [key, user] : entries)
        if (user && user->GetUserType() == USER_PHONEBOOK)
            return kMenuPhoneBookEntry;
    if (menuId == kMenuSingleContact && !entries.empty() && entries[0].second &&
        entries[0].second->GetUserType() == USER_FACEBOOK)
        return entries[0].second->GetServiceId().empty() ? kMenuSocialContact : kMenuLinkedSocialContact;
    return menuId;
}

CObjPtr<CGUIUsers> CVelmoDlg::MenuUsers(CGroupTree* source, bool selectionOnly)
{
    if (!selectionOnly && IsModuleTargetSource(m_nTargetSource))
        return m_pTargetUsers;
    return source ? source->GetUsersOfItems(source->m_selection) : CObjPtr<CGUIUsers>();
}

int CVelmoDlg::MenuPresence() const
{
    if (m_bSignedIn)
        return GetSignedInUser()->m_nPresence;
    return m_pLoginDlg ? m_pLoginDlg->m_nStatusPresence : 0;
}

bool CVelmoDlg::IsCallOrVideoMessageBusy()
{
    return IsCallActive() || (m_pModules && m_pModules->videoMessage.window);
}

namespace {

// Whether the single dialog of one of `modules` is open: its registry entry lives on.
bool IsDialogModuleOpen(const CModuleRegistry* reg, std::initializer_list<int> modules)
{
    if (!reg)
        return false;
    for (int module : modules)
        if (const auto it = reg->dialogs.find(module); it != reg->dialogs.end() && !IsGone(it->second))
            return true;
    return false;
}

} // namespace

bool CVelmoDlg::IsGroupDialogOpen() const
{
    return IsDialogModuleOpen(m_pModules.get(), {MODULE_GROUPS, MODULE_RENAME_GROUP, MODULE_DELETE_GROUP});
}

bool CVelmoDlg::IsChangePasswordDialogOpen() const
{
    return IsDialogModuleOpen(m_pModules.get(), {MODULE_CHANGE_PASSWORD});
}
bool CVelmoDlg::IsModalDialogRunning() const { return m_bModalDialogRunning; }
bool CVelmoDlg::IsCloseAllConfirmationRunning() const { return m_bCloseAllRunning != FALSE; }

void CVelmoDlg::BuildAccountMenu(HMENU menu, int presence)
{
    SetSubmenuText(menu, 198, u"&Change my status");
    SetText(menu, 198, u"&Online");
    SetText(menu, 200, u"&Busy");
    SetText(menu, 201, u"&Away");
    SetText(menu, 203, u"&Invisible");
    SetSubmenuText(menu, 161, u"My &profile");
    SetText(menu, 161, u"&Edit my profile");
    SetText(menu, 234, u"Change &password");
    SetSubmenuText(menu, 246, u"Change &display picture");
    SetText(menu, 246, u"From &file");
    SetText(menu, 247, u"From &webcam");
    SetSubmenuText(menu, 593, u"My account");
    SetText(menu, 594, u"My video chat &room");
    SetText(menu, 593, u"My Call Me &button");
    SetSubmenuText(menu, 2249, u"&History");
    SetText(menu, 2249, u"&Call history");
    SetText(menu, 2440, u"C&hat history");
    SetText(menu, 2248, u"&Video messages history");
    SetText(menu, 2252, u"&Recorded files");
    SetText(menu, 2250, u"Received &files");
    SetSubmenuText(menu, 229, u"&Language");
    BuildLanguageMenu(FindSubmenu(menu, 229));
    SetText(menu, 164, u"&Settings");
    SetText(menu, 165, m_bSignedIn ? u"Log &out" : m_pLoginDlg && m_pLoginDlg->m_bSigningIn ? u"Ca&ncel" : u"Log &in");
    SetText(menu, 166, u"E&xit");

    const CGlobalParams* params = CGlobalParams::GetInstance();
    // 1. The own room has a page of its own where rooms are a feature.
    if (params->m_bParlorEnabled)
        Remove(menu, 594);
    // 2. The social-network items.
    IJabberCtx* social = SocialJabberCtx();
    const bool linked = !params->GetLinkedFacebookId().empty();
    const bool socialLogin = m_pLoginDlg && m_pLoginDlg->m_bSocialSignIn;
    const CGroupTree* mainTree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
    const bool empty = !mainTree || mainTree->m_nAccountUsers + mainTree->m_nFacebookUsers == 0;
    const bool socialDown = !social || (!social->IsConnected() && !social->IsConnecting());
    const bool blocked = socialDown || IsDisconnectedMode() || IsCallOrVideoMessageBusy();
    const auto accountItem = [&](UINT command, const char16_t* key) {
        SetText(menu, command, key);
        if (blocked)
            Disable(menu, command);
    };
    if (linked && empty && !socialLogin) {
        accountItem(859, u"Unlink from Facebook");
        accountItem(879, u"Link accounts");
    } else if (socialLogin) {
        Remove(menu, empty ? 859 : 879);
        if (empty)
            accountItem(879, u"Link accounts");
        else
            accountItem(859, u"Unlink from Facebook");
    } else if (linked) {
        Remove(menu, 879);
        accountItem(859, u"Unlink from Facebook");
    } else if (socialDown) {
        Remove(menu, 879);
        SetText(menu, 859, social && social->HasConnected() ? u"Reconnect with Facebook" : u"Connect with Facebook");
    }
    // 3. What needs the account, or its connection.
    if (!m_bSignedIn) {
        for (UINT child : {161u, 593u, 2249u})
            DisableSubmenu(menu, child);
        for (UINT command : {859u, 161u, 234u, 246u, 247u, 593u, 594u})
            Disable(menu, command);
    } else if (IsDisconnectedMode()) {
        Disable(menu, 161);
        Disable(menu, 234);
        DisableSubmenu(menu, 198);
    }
    // 4. Signing out waits for the close-all question.
    if (IsCloseAllConfirmationRunning())
        Disable(menu, 165);
    // 5. The password is the social network's, or its dialog is open.
    if (IsChangePasswordDialogOpen() || socialLogin)
        Disable(menu, 234);
    // 6-7. The presence and the UI language in force.
    CheckPresence(menu, presence);
    Check(menu, static_cast<UINT>(298 + i18n::Locale::Get().GetLanguageNumber()));
}

void CVelmoDlg::BuildContactsMenu(HMENU menu, int listMode, int viewMode, const std::u16string* firstSelectedGroup,
                                  bool showsMostCalled)
{
    SetText(menu, 172, u"&Search for friends");
    SetText(menu, 173, u"&Add friends");
    SetText(menu, 853, u"Add &phone");
    if (m_bOutlookInstalled)
        SetText(menu, 836, u"&Import phone numbers");
    else
        Remove(menu, 836);
    SetText(menu, 2251, u"Phone &book");
    SetSubmenuText(menu, 181, u"&Contact list view options");
    SetText(menu, 181, u"Sort by &status");
    SetText(menu, 182, u"Sort by &groups");
    SetText(menu, 2124, u"View &all");
    SetText(menu, 183, u"Show &most frequently called");
    SetText(menu, 186, u"&Icon view");
    SetText(menu, 187, u"&Thumbnail view");
    SetText(menu, 188, u"&Name view");
    SetText(menu, 2311, u"&Hide Action buttons");
    SetSubmenuText(menu, 178, u"Groups");
    SetText(menu, 178, u"&Create a group");
    SetText(menu, 233, u"&Rename group");
    SetText(menu, 179, u"&Edit group");
    SetText(menu, 180, u"&Delete group");
    SetText(menu, 177, u"Manage &blocked users");

    if (viewMode == 2)
        Disable(menu, 2311);
    if (IsDisconnectedMode()) {
        Disable(menu, 173);
        DisableSubmenu(menu, 178);
        Disable(menu, 177);
    } else {
        const bool groupDialog = IsGroupDialogOpen();
        bool ownGroup = listMode == 1 && firstSelectedGroup && !groupDialog;
        if (ownGroup)
            for (const char16_t* builtIn : {u"Online", u"Offline", u"Velmo", u"Facebook"})
                ownGroup = ownGroup && *firstSelectedGroup != Tr(builtIn);
        if (!ownGroup)
            for (UINT command : {233u, 179u, 180u})
                Disable(menu, command);
        if (GetUserDirectory().GetCount() == 0) {
            Disable(menu, 178);
            Disable(menu, 177);
        }
        if (groupDialog)
            Disable(menu, 178);
    }
    static const UINT listCommands[] = {181, 182, 2124}, viewCommands[] = {186, 187, 188};
    if (listMode >= 0 && listMode <= 2)
        Check(menu, listCommands[listMode]);
    if (viewMode >= 0 && viewMode <= 2)
        Check(menu, viewCommands[viewMode]);
    const CGroupTree* mainTree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
    if (mainTree && !mainTree->m_bShowActionButtons && viewMode != 2)
        Check(menu, 2311);
    if (showsMostCalled)
        Check(menu, 183);
}

void CVelmoDlg::BuildViewOptionsMenu(HMENU menu, int listMode, int viewMode, bool showsMostCalled)
{
    SetText(menu, 181, u"Sort by status");
    SetText(menu, 182, u"Sort by group");
    SetText(menu, 2124, u"View all");
    SetText(menu, 183, u"Show most frequently called");
    SetText(menu, 186, u"Icon view");
    SetText(menu, 187, u"Thumbnail view");
    SetText(menu, 188, u"Name view");
    SetText(menu, 2311, u"&Hide Action buttons");
    const CGroupTree* mainTree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
    if (!mainTree || mainTree->GetSafeHwnd() != m_hLastUsedTree)
        Disable(menu, 187);
    if (viewMode == 2)
        Disable(menu, 2311);
    static const UINT listCommands[] = {181, 182, 2124}, viewCommands[] = {186, 187, 188};
    if (viewMode >= 0 && viewMode <= 2)
        Check(menu, viewCommands[viewMode]);
    if (listMode >= 0 && listMode <= 2)
        Check(menu, listCommands[listMode]);
    if (mainTree && !mainTree->m_bShowActionButtons && viewMode != 2)
        Check(menu, 2311);
    if (LastUsedTreeKind() != 0)
        Disable(menu, 2124);
    if (showsMostCalled)
        Check(menu, 183);
}

void CVelmoDlg::BuildHelpMenu(HMENU menu)
{
    SetText(menu, 193, u"&Help topics");
    SetText(menu, 815, u"Check audio and video");
    SetText(menu, 814, u"&FAQ");
    SetText(menu, 256, u"&Support center");
    SetText(menu, 215, u"&Check for update");
    SetText(menu, 194, u"&About");
}

void CVelmoDlg::BuildPictureMenu(HMENU menu)
{
    // The id line shows the user's own name: the format is not a catalogue text.
    std::u16string idLine = u"Velmo ID: %s";
    idLine.replace(idLine.find(u"%s"), 2, GetSignedInUser()->GetUserName());
    SetUntranslatedText(menu, 9421, idLine);
    SetText(menu, 161, u"Edit my &profile");
    SetSubmenuText(menu, 246, u"Change display photo");
    SetText(menu, 246, u"From file");
    SetText(menu, 247, u"From webcam");
    SetText(menu, 815, u"Check your audio and video");
    if (IsDisconnectedMode()) {
        Disable(menu, 161);
        DisableSubmenu(menu, 246);
    }
}

void CVelmoDlg::BuildStatusMenu(HMENU menu, int presence)
{
    SetText(menu, 198, u"Online");
    SetText(menu, 200, u"Busy");
    SetText(menu, 201, u"Away");
    SetText(menu, 203, u"Invisible");
    CheckPresence(menu, presence);
    if (m_bSignedIn && IsDisconnectedMode())
        for (UINT command : {198u, 200u, 201u, 203u})
            Disable(menu, command);
}
