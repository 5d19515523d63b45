// The main window's popup menus as data: each menu resource (one root popup whose first submenu is
// shown, placeholder texts), the builder that adapts it to the window's state before it shows, and
// the item edits the builders share. A menu with a resource and no builder shows as the resource
// has it. Adding a menu is a row in each table (MenuResources.cpp, VelmoDlgMenus.cpp).
#pragma once

#include "platform/ui/Menu.h"

#include <initializer_list>
#include <string>
#include <vector>

class CVelmoDlg;
class CGroupTree;

// What CVelmoDlg::ShowPopupMenu hands a builder: the menu shown and the list it was opened for.
struct PopupMenuState {
    UINT menuId = 0;
    HWND source = nullptr;      // the window the menu is for (the main contact list by default)
    CGroupTree* tree = nullptr; // that window, when it is a contact list
    bool isMainList = false;    // that window is the main contact list
    HWND owner = nullptr;       // the window the chosen command goes to (null: the main window)
    // The own presence while signed in, else the presence chosen for the next sign-in.
    int presence = 0;
    // The list's grouping (0 by status, 1 by groups, 2 all) and item view (0 icons, 1 thumbnails,
    // 2 names), whether it shows the most frequently called contacts, and its first selected group.
    int listMode = 0;
    int viewMode = 0;
    bool showsMostCalled = false;
    bool hasSelectedGroup = false;
    std::u16string selectedGroup;
};

// The target-users source codes of the module windows that supply a menu's users themselves (video
// messages 10, call history 11, file history 14, contact card 27).
inline bool IsModuleTargetSource(int source) { return source == 10 || source == 11 || source == 14 || source == 27; }

// A builder: false when the menu must not be shown.
using PopupMenuBuilder = bool (*)(CVelmoDlg& dlg, win::ui::HMENU menu, const PopupMenuState& state);

// The resource of a menu id, null for none.
const std::vector<win::ui::MenuTemplateItem>* FindMenuResource(UINT id);
// The builder of a menu id, null for none.
PopupMenuBuilder FindMenuBuilder(UINT id);

// Item edits by command id, wherever the item sits in the menu's tree; none when the menu lacks the
// command. Texts are catalogue keys, translated.
namespace menuitems {
void SetText(win::ui::HMENU menu, UINT command, const char16_t* key);
void SetUntranslatedText(win::ui::HMENU menu, UINT command, const std::u16string& text);
void Remove(win::ui::HMENU menu, UINT command);
void Disable(win::ui::HMENU menu, UINT command);
void Disable(win::ui::HMENU menu, std::initializer_list<UINT> commands);
// Whether the menu holds the command and it is neither grayed nor disabled.
bool IsEnabled(win::ui::HMENU menu, UINT command);
void Check(win::ui::HMENU menu, UINT command);
void MakeDefault(win::ui::HMENU menu, UINT command);
// The submenu item whose submenu holds `child` itself: its text, disabled state, and the submenu.
void SetSubmenuText(win::ui::HMENU menu, UINT child, const char16_t* key);
void DisableSubmenu(win::ui::HMENU menu, UINT child);
win::ui::HMENU FindSubmenu(win::ui::HMENU menu, UINT child);
// The presence's status command checked: 1 busy 200, 2 online 198, 3 invisible 203, 4 away 201;
// false for any other presence.
bool CheckPresence(win::ui::HMENU menu, int presence);
} // namespace menuitems
