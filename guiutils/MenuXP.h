// Flat owner-drawn popup menus: every item of a menu and of its submenus is drawn by the program, with
// an icon column, a rounded gradient selection, the command's picture cell and the program's own check
// marks. Each submenu gets a child CMenuXP of its own, because the owner-draw callbacks reach the object
// attached to the item's menu. GUI thread only.
#pragma once

#include "guiutils/GdiWrappers.h"
#include "platform/ui/Menu.h"

#include <QImage>

#include <list>
#include <map>
#include <memory>
#include <string>

class BitmapCore;

// One picture cell of a menu: a strip of 20 x 20 cells and the cell's index.
struct CImgDescXP {
    BitmapCore* m_pImg = nullptr;
    int m_nIndex = 0;
};

// The command id -> picture cell map of all menus, filled by the main window at start-up. The keys 231,
// 255 and 582 also serve as check-mark pictures.
std::map<int, CImgDescXP>& MenuImageMap();

class CMenuXP : public win::ui::MenuOwnerDraw {
public:
    // The record of one item while it is measured or drawn.
    struct ItemRecord {
        BitmapCore* picture = nullptr; // the command's cell, none when it has none
        int index = 0;
        win::ui::MENUITEMINFOW info;
        std::u16string text; // at most 100 characters
        bool found = false;
    };

    static constexpr int kCellSize = 20;
    static constexpr int kIconColumn = 30;
    static constexpr int kTextIndent = 38;
    static constexpr int kSubmenuExtra = 16;
    static constexpr int kSeparatorHeight = 5;
    static constexpr int kItemHeight = 26;
    static constexpr UINT kCheckIconId = 2102;

    CMenuXP();
    ~CMenuXP() override;
    CMenuXP(const CMenuXP&) = delete;
    CMenuXP& operator=(const CMenuXP&) = delete;

    // Fonts, check icon, colours and the rounded selection.
    void InitDefaults();
    // Attaches the menu and makes all its items (and its submenus') owner-drawn.
    BOOL AttachMenu(win::ui::HMENU menu);
    void MakeOwnerDrawn(win::ui::HMENU menu);
    // Leaves the menu to the caller (it is then not destroyed with this object).
    win::ui::HMENU Detach();
    win::ui::HMENU GetSafeHmenu() const { return m_hMenu; }

    void MeasureItem(win::ui::MEASUREITEMSTRUCT* measure) override;
    void DrawItem(win::ui::DRAWITEMSTRUCT* draw) override;

    // Opens the menu for `owner`. With flags 0 it opens left-aligned at (x, y) when it fits before the
    // virtual screen's right limit, else right-aligned at that limit at height y2; other flags open it
    // with them at (x2, y2). Answers what TrackPopupMenu answers.
    UINT_PTR TrackPopup(win::ui::Window* owner, int x, int y, int x2, int y2, UINT flags = 0);

    // The item of command `id` in `menu`: text, data, type, submenu, id, state and (not for a separator)
    // the command's picture cell.
    static ItemRecord GetItemInfo(win::ui::HMENU menu, UINT id);

    int GetWidestItem() const { return m_nWidestItem; }
    bool HasSubmenus() const { return m_bHasSubmenus; }
    void SetFixedWidth(int width) { m_nFixedWidth = width; }
    const std::list<std::unique_ptr<CMenuXP>>& Children() const { return m_children; }

    // Colours (COLORREF).
    COLORREF m_clrSubmenuArrow = 0;
    COLORREF m_clrSeparatorUpper = 0;
    COLORREF m_clrSeparatorLower = 0;
    COLORREF m_clrIconColumn = 0;
    COLORREF m_clrSelectionTop = 0;
    COLORREF m_clrSelectionBottom = 0;
    COLORREF m_clrSelectionBorder = 0;
    COLORREF m_clrBackground = 0;
    COLORREF m_clrText = 0;
    COLORREF m_clrGrayedText = 0;
    bool m_bRoundedSelection = true;

private:
    void CopyColoursTo(CMenuXP& child) const;
    // The check icon at (x, y), 23 x 23: its shape in one colour, or greyed.
    void DrawCheckIcon(HDC dc, int x, int y, bool grayed) const;

    win::ui::HMENU m_hMenu = nullptr;
    win::ui::HMENU m_hParentMenu = nullptr;
    std::list<std::unique_ptr<CMenuXP>> m_children;
    QImage m_checkIcon;
    std::unique_ptr<GdiTFont> m_fontNormal, m_fontBold, m_fontArrow;
    int m_nWidestItem = 0;
    bool m_bHasSubmenus = false;
    int m_nFixedWidth = 0;
};
