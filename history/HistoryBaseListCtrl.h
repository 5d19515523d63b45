// The base of the history lists: an owner-drawn report list (full-row select, several rows, the
// selection always shown, 32-pixel rows) that paints every row itself when its background is
// erased, sorts by a column with the header's arrow, shows a tool tip per cell, reports mouse and
// key events to its window with posted messages and rebuilds itself for the view the window picks.
// Each row's item data is a counted reference to one store entry, given back in ReleaseItem when the
// row goes. A concrete list also listens to its store and calls OnHistoryChanged. GUI thread only.
#pragma once

#include "guiutils/ListCellTips.h"
#include "history/HistoryMessages.h"
#include "model/GUIUsers.h"
#include "platform/ui/ListCtrl.h"
#include "runtime/ObjPtr.h"

#include <string>

class CHistoryBaseListCtrl : public win::ui::ListCtrl {
public:
    // Tool-tip texts are cut to this many characters.
    static constexpr size_t kTipChars = 3000;
    static constexpr int kRowHeight = 32;
    static constexpr COLORREF kBackground = 0xFFFFFF, kEvenRow = 0xFFFFFF, kOddRow = 0xF5F5F5,
                              kSelectedRow = 0xF6F2ED, kSelectedFrame = 0xD3C2A9;

    CHistoryBaseListCtrl();
    ~CHistoryBaseListCtrl() override;

    // A child list of `parent` at `rect` with the history lists' styles; FALSE when it failed.
    BOOL Create(win::ui::Window* parent, const RECT& rect, UINT id);
    // The same styles on a list a dialog made.
    void PreSubclassWindow();

    // ---- overridables ----
    virtual void SetSort(int direction, int column);
    // Sorts by `column`: the same column again reverses the order (unless `keepDirection`), another
    // one starts with its default direction; a column whose default is 0 is not sortable.
    virtual void SortByColumn(int column, bool keepDirection);
    virtual void SelectAll(bool select);
    // Posts WM_HISTORY_LIST_EVENT (row, kind) to the parent.
    virtual void NotifyParent(int row, int kind);
    virtual int GetFirstSelected() const;
    // Sets the direction a column starts with: 1, -1 or 0 for a column that cannot be sorted.
    virtual void SetDefaultSortDirection(int column) { m_nSortDirection = 1; }
    virtual void DrawItemContent(HDC dc, int row, const RECT& rect) {}
    // The row's background (selected, even or odd), then its content.
    virtual void DrawRow(HDC dc, int row, const RECT& rect);
    virtual std::u16string GetToolTipText(int row, int column);
    // The row of the cell under a client point (-1 for none), with the cell and its column.
    virtual int CellFromPoint(POINT point, RECT* cell, int* column) const;
    virtual void Fill() {}
    virtual void Detach() {}
    virtual void ReleaseItem(LPARAM itemData) {}
    virtual CObjPtr<CGUIUsers> GetItemUsers(int row) { return {}; }
    virtual void InsertColumns() {}
    virtual void OnChar(char16_t ch) {}

    // The store changed: in place (presentation only) repaints and tells the window kind 0; else the
    // rows are filled again and the window hears kind 5.
    void OnHistoryChanged(bool inPlace);
    // For the view the window set: Detach, every column deleted, InsertColumns, Fill, row 0 selected
    // and focused when there are rows. Nothing for a negative view.
    void RebuildForView();

    int GetSortColumn() const { return m_nSortColumn; }
    int GetSortDirection() const { return m_nSortDirection; }
    int GetCurrentView() const { return m_nCurrentView; }
    void SetCurrentView(int view) { m_nCurrentView = view; }
    // The text a tip with `id` shows (cut to kTipChars), as the tip asks for it.
    std::u16string ToolText(UINT_PTR id);
    CListCellTip& CellTip() { return m_cellTip; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // The compare function of LVM_SORTITEMS; the sort parameter is the list. The base keeps the order.
    win::ui::PFNLVCOMPARE m_pfnCompare = [](LPARAM, LPARAM, LPARAM) { return 0; };
    int m_nSortDirection = 1;
    int m_nSortColumn = -1;
    int m_nCurrentView = -1;

private:
    void ApplyStyles();
    void Paint(HDC target);
    void OnMouseButton(UINT message, WPARAM flags, POINT point);
    void OnMouseMove(POINT point);
    // The header item's sort arrow: HDF_SORTUP, HDF_SORTDOWN or 0.
    void SetArrow(int column, int arrow);
    int GetArrow(int column) const;

    char16_t m_tipText[kTipChars + 1] = {};
    CListCellTip m_cellTip;
};
