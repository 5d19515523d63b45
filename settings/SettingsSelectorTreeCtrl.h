// The page tree on the left of the settings window: five group rows, each with its page rows, and a
// closing spacer row, painted here over the toolkit's tree control (the item store). It behaves as
// an accordion: one group is expanded and one page selected. Selecting a row does not show a page
// itself: the tree asks its parent whether the current page may be left (WM_SETTINGS_CAN_LEAVE),
// then tells it which page to show (WM_SETTINGS_SHOW_PAGE). GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/TreeCtrl.h"
#include "runtime/ObjPtr.h"

#include <map>

// The id and optional icon of one tree row (a page 0-14, a group 4097-4101, -1 the spacer). The
// row's item data holds one reference, released when the row is deleted.
class CTreeItem final : public CAObject {
public:
    CTreeItem(int id, UINT iconId);
    const int m_nId;
    BitmapCore m_Icon; // empty without an icon
};

class CSettingsSelectorTreeCtrl : public win::ui::TreeCtrl {
public:
    // Row heights in pixels (the base item height is 1 pixel), and the pictures.
    static constexpr int kSpacerHeight = 75, kItemHeight = 47;
    static constexpr int kSpacerId = -1;
    static constexpr UINT kCurrentGroupImage = 8407, kGroupImage = 8404, kSpacerImage = 8405, kArrowImage = 8406,
                          kMarkerImage = 8535;
    // Colours of the rows (COLORREF).
    static constexpr COLORREF kFill = RGB(0xFF, 0x99, 0x00), kRightStrip = RGB(0xF7, 0xF8, 0xF9),
                              kPageBack = RGB(0x5C, 0x68, 0x76), kHotBack = RGB(0x6D, 0x77, 0x84),
                              kPageText = RGB(0xCC, 0xD2, 0xD8), kSelectedText = RGB(0xFF, 0x99, 0x00),
                              kGroupText = RGB(0xFF, 0xFF, 0xFF), kCurrentGroupLine = RGB(0xB0, 0x6B, 0x00),
                              kLastLine = RGB(0xFF, 0xF3, 0xD7), kPageLine = RGB(0x8D, 0x96, 0x9F);
    static constexpr int kRightStripWidth = 8, kTextLeft = 47, kTextWidth = 110, kIconLeft = 6, kArrowRight = 8;

    explicit CSettingsSelectorTreeCtrl(QWidget* parent = nullptr);
    ~CSettingsSelectorTreeCtrl() override;

    // A new last row under `parent` (null or TVI_ROOT: a root row) for the id, with the icon picture
    // (0: none); null on failure.
    win::ui::HTREEITEM InsertItem(win::ui::HTREEITEM parent, int id, UINT iconId);
    // The selection path of a row (a group selects its first page unless it is the current group).
    void SelectItem(win::ui::HTREEITEM item);
    // The row of an id, null for none (and for the spacer).
    win::ui::HTREEITEM FindItem(int id) const;
    // The id of a row, -1 for none.
    int GetItemId(win::ui::HTREEITEM item) const;
    // The visible row under a client point; never the spacer.
    win::ui::HTREEITEM HitTest(POINT point) const;

    win::ui::HTREEITEM GetSelectedItem() const { return m_hSelected; }
    win::ui::HTREEITEM GetHotItem() const { return m_hHot; }
    win::ui::HTREEITEM GetCurrentGroup() const { return m_hCurrentGroup; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CTreeItem* ItemOf(win::ui::HTREEITEM item) const;
    void OnDeleteItem(LPARAM notify);
    void OnMouseMove(POINT point);
    void OnKeyDown(WPARAM key);
    void InvalidateItem(win::ui::HTREEITEM item);
    void Paint(HDC dc);
    void DrawItem(HDC dc, win::ui::HTREEITEM item);
    void LoadImages();

    win::ui::HTREEITEM m_hSelected = nullptr;
    win::ui::HTREEITEM m_hHot = nullptr;
    win::ui::HTREEITEM m_hCurrentGroup = nullptr;
    std::map<int, win::ui::HTREEITEM> m_ids;
    BitmapCore m_CurrentGroupImage, m_GroupImage, m_SpacerImage, m_Arrow, m_Marker;
    HBITMAP m_hCurrentGroupPattern = nullptr, m_hGroupPattern = nullptr, m_hSpacerPattern = nullptr;
    bool m_bCaptured = false;
};
