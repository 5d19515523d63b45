// Popup menus: a menu model (items with an id, a text and state flags) that is popped up as a QMenu.
// TrackPopupMenu with TPM_RETURNCMD answers the chosen id, else posts WM_COMMAND to the owner. A
// tracker seam lets tests read the menu as it would show and pick an item. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <functional>
#include <string>
#include <vector>

namespace win::ui {

inline constexpr UINT MF_STRING = 0x0, MF_ENABLED = 0x0, MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8,
                      MF_POPUP = 0x10, MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800;
inline constexpr UINT TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;

struct MenuItem {
    UINT_PTR id = 0;
    UINT flags = MF_STRING; // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR
    std::u16string text;
};

class Menu {
public:
    std::vector<MenuItem> items;
};
using HMENU = Menu*;

HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const std::u16string& text);
int GetMenuItemCount(HMENU menu);
// The item's flags (by command id or position), -1 for none.
UINT GetMenuState(HMENU menu, UINT item, UINT by);
// Sets MF_GRAYED / MF_DISABLED of the item; answers the previous state, -1 for none.
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The menu of a window's system commands: Restore, Move, Size, Minimize, Maximize, a separator, Close.
HMENU CreateSystemMenu();

// Pops the menu up at a screen point and waits for the choice. With TPM_RETURNCMD answers the chosen
// id (0 for none); otherwise posts WM_COMMAND with it to the owner and answers whether one was chosen.
// Grayed or disabled items cannot be chosen.
UINT_PTR TrackPopupMenu(HMENU menu, UINT flags, int x, int y, Window* owner);
// Closes the menu that is open (a chosen nothing); false when none is.
BOOL EndMenu();

// Tests: a tracker that stands for the user (sees the menu and the point, answers an id; 0 picks
// nothing). Null restores the real popup.
using MenuTracker = std::function<UINT_PTR(const Menu& menu, POINT screen)>;
void SetMenuTracker(MenuTracker tracker);

} // namespace win::ui
