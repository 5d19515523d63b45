// Popup menus: a menu model (items with an id, a text, a submenu, state flags and item data) built from
// data or item by item and edited by command or by position, popped up as a QMenu. Owner-drawn items
// are measured and painted by the object attached to their menu (the WM_MEASUREITEM / WM_DRAWITEM
// callbacks), or by the owner window's WM_MEASUREITEM / WM_DRAWITEM handlers when none is attached.
// TrackPopupMenu with TPM_RETURNCMD answers the chosen id, else posts WM_COMMAND to the owner. A
// tracker seam lets tests read the menu as it would show (its measured and painted items, where it
// opens) and pick an item. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

namespace win::ui {

inline constexpr UINT MF_STRING = 0x0, MF_ENABLED = 0x0, MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8,
                      MF_UNCHECKED = 0x0, MF_POPUP = 0x10, MF_OWNERDRAW = 0x100, MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400,
                      MF_SEPARATOR = 0x800, MF_DEFAULT = 0x1000;
inline constexpr UINT TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_CENTERALIGN = 0x4, TPM_RIGHTALIGN = 0x8,
                      TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;
// MENUITEMINFO masks, types and states.
inline constexpr UINT MIIM_STATE = 0x1, MIIM_ID = 0x2, MIIM_SUBMENU = 0x4, MIIM_TYPE = 0x10, MIIM_DATA = 0x20,
                      MIIM_STRING = 0x40, MIIM_FTYPE = 0x100;
inline constexpr UINT MFT_STRING = 0x0, MFT_OWNERDRAW = 0x100, MFT_SEPARATOR = 0x800;
inline constexpr UINT MFS_ENABLED = 0x0, MFS_GRAYED = 0x3, MFS_DISABLED = 0x3, MFS_CHECKED = 0x8,
                      MFS_DEFAULT = 0x1000;
// Owner-draw callbacks.
inline constexpr UINT WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C;
// The same, reflected to the owner-drawn control itself.
inline constexpr UINT OCM_DRAWITEM = 0x2000 + WM_DRAWITEM, OCM_MEASUREITEM = 0x2000 + WM_MEASUREITEM;
inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODA_DRAWENTIRE = 0x1, ODA_SELECT = 0x2;
inline constexpr UINT ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8,
                      ODS_DEFAULT = 0x20;

class Menu;
using HMENU = Menu*;

struct MenuItem {
    UINT_PTR id = 0;        // a popup item's id is its submenu handle
    UINT flags = MF_STRING; // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_OWNERDRAW, MF_SEPARATOR, MF_DEFAULT
    std::u16string text;
    HMENU popup = nullptr;
    ULONG_PTR data = 0;
};

struct MEASUREITEMSTRUCT {
    UINT CtlType = ODT_MENU;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
    ULONG_PTR itemData = 0;
};

struct DRAWITEMSTRUCT {
    UINT CtlType = ODT_MENU;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = ODA_DRAWENTIRE;
    UINT itemState = 0;
    HMENU hwndItem = nullptr; // the item's menu
    HDC hDC = nullptr;
    RECT rcItem{};
    ULONG_PTR itemData = 0;
};

// What measures and paints the owner-drawn items of the menu it is attached to.
class MenuOwnerDraw {
public:
    virtual ~MenuOwnerDraw() = default;
    virtual void MeasureItem(MEASUREITEMSTRUCT* measure) = 0;
    virtual void DrawItem(DRAWITEMSTRUCT* draw) = 0;
};

class Menu {
public:
    std::vector<MenuItem> items;
    MenuOwnerDraw* ownerDraw = nullptr; // not owned
};

// A menu as data: popups hold their children (menu resources become such tables).
struct MenuTemplateItem {
    UINT flags = MF_STRING;
    UINT_PTR id = 0;
    std::u16string text;
    std::vector<MenuTemplateItem> children; // the submenu of an MF_POPUP item
};
// A popup menu made from the table, submenus included; destroy it with DestroyMenu.
HMENU LoadMenuFromTable(const std::vector<MenuTemplateItem>& items);

struct MENUITEMINFOW {
    UINT cbSize = sizeof(MENUITEMINFOW);
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT_PTR wID = 0;
    HMENU hSubMenu = nullptr;
    ULONG_PTR dwItemData = 0;
    std::u16string text; // MIIM_STRING / MIIM_TYPE of a string item
};

HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// With MF_POPUP, `id` is the submenu's handle.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const std::u16string& text);
// Inserts before the item `item` (MF_BYPOSITION: a position, past the end appends; else a command id).
BOOL InsertMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR id, const std::u16string& text);
// Replaces the item's flags, id and text; the submenu it held is destroyed when it is replaced.
BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR id, const std::u16string& text);
// Removes the item; DeleteMenu also destroys its submenu, RemoveMenu leaves it to the caller.
BOOL DeleteMenu(HMENU menu, UINT item, UINT by);
BOOL RemoveMenu(HMENU menu, UINT item, UINT by);
int GetMenuItemCount(HMENU menu);
// The item's flags (by command id or position), -1 for none.
UINT GetMenuState(HMENU menu, UINT item, UINT by);
// Sets MF_GRAYED / MF_DISABLED of the item; answers the previous state, -1 for none.
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Sets or clears MF_CHECKED; answers the previous check state, -1 for none.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// The submenu at a position, null for none. The command id at a position: -1 for a popup or none.
HMENU GetSubMenu(HMENU menu, int position);
UINT GetMenuItemID(HMENU menu, int position);
// The item's text (at most `max` characters; -1 no limit), empty for none.
std::u16string GetMenuStringW(HMENU menu, UINT item, UINT by, int max = -1);
// Makes the item the menu's default (bold) item and no other; -1 clears it.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
// The menu of a window's system commands: Restore, Move, Size, Minimize, Maximize, a separator, Close.
HMENU CreateSystemMenu();

// The size of the item at `position` as it would show: an owner-drawn item as its menu's attached
// object (or `owner`'s WM_MEASUREITEM) measures it, others as the style does.
SIZE MeasureMenuItem(HMENU menu, int position, Window* owner = nullptr);
// The item at `position` painted at `width` x its measured height with the ODS_ `state` (grayed,
// checked and default are added from the item).
QImage PaintMenuItem(HMENU menu, int position, UINT state, int width, Window* owner = nullptr);

// Pops the menu up at a screen point and waits for the choice. With TPM_RETURNCMD answers the chosen
// id (0 for none); otherwise posts WM_COMMAND with it to the owner and answers whether one was chosen.
// TPM_RIGHTALIGN puts the menu's right edge at x. Grayed or disabled items cannot be chosen.
UINT_PTR TrackPopupMenu(HMENU menu, UINT flags, int x, int y, Window* owner);
// Closes the menu that is open (a chosen nothing); false when none is.
BOOL EndMenu();

// Tests: a tracker that stands for the user (sees the menu and the point, answers an id; 0 picks
// nothing). Null restores the real popup. While it runs, CurrentMenuTrack tells how the menu was asked
// to open.
using MenuTracker = std::function<UINT_PTR(const Menu& menu, POINT screen)>;
void SetMenuTracker(MenuTracker tracker);
struct MenuTrack {
    HMENU menu = nullptr;
    POINT point{};
    UINT flags = 0;
    Window* owner = nullptr;
};
const MenuTrack& CurrentMenuTrack();

} // namespace win::ui
