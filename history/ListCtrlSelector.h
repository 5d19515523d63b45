// The list of views on the left of a history window: one 28-pixel row per view with its icon (a
// 23-pixel cell of the icon strip), its name and, where the window wants it, a count ("%s (%u)").
// The selected row is drawn as a rounded box, the row under the pointer as a lighter one; a row
// whose text is cut shows it whole in a tool tip. A left click tells the parent WM_SELECTOR_CLICKED;
// only a change to another row reaches the parent as LVN_ITEMCHANGED. GUI thread only.
#pragma once

#include "history/HistoryMessages.h"
#include "model/BitmapCore.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ToolTip.h"

#include <string>

class CListCtrlSelector : public win::ui::ListCtrl {
public:
    static constexpr int kRowHeight = 28, kIconWidth = 23;
    static constexpr COLORREF kBackground = 0xD7D7D7, kSelectedFill = 0xD3C2A9, kSelectedFrame = 0xF3EFE9,
                              kHoverFill = 0xECE5DB, kHoverFrame = 0xD3C2A9;

    CListCtrlSelector();
    ~CListCtrlSelector() override;

    BOOL Create(win::ui::Window* parent, const RECT& rect, UINT id);
    // The icon strip (one cell per view); false when the picture is missing.
    bool LoadIcons(UINT pngId);

    // Appends a view's row.
    void AddItem(const std::u16string& name, bool showCount, unsigned count);
    // A view's count; its row is repainted when it changed. Rows out of range are ignored.
    void SetItemCount(int row, unsigned count);
    // Makes `row` the selected one (rows out of range are ignored).
    void Select(int row);
    // The text a row shows.
    std::u16string GetRowText(int row) const;

    int m_nCurrentRow = -1;
    bool m_bTextCut = false;
    int GetHoveredRow() const { return m_nHovered; }
    win::ui::ToolTipCtrl& GetToolTip() { return m_tip; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Row {
        std::u16string name;
        bool showCount;
        unsigned count;
    };
    const Row* RowOf(int row) const;
    void DrawItem(const win::ui::DRAWITEMSTRUCT& draw);
    void OnMouseMove(POINT point);

    int m_nHovered = -1;
    BitmapCore m_icons;
    win::ui::ToolTipCtrl m_tip;
};
