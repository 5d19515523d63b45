// The message list of the chat history window: an owner-drawn report list of one page of stored chat
// messages (From, To, Date & Time, Message), 18-pixel rows in alternating colours, the signed-in
// user's own messages in grey and everyone else's in orange, a tool tip for each cell, the sort arrow
// on the date column, and Ctrl+A, Ctrl+C, Delete and the right button handed to its window. Each row's
// item data is a counted CHistoryListItem, given back when the row goes. Filled by its window page by
// page. GUI thread only.
#pragma once

#include "guiutils/ListCellTips.h"
#include "history/HistoryListItem.h"
#include "history/HistoryMessages.h"
#include "platform/ui/ListCtrl.h"

#include <cstdint>
#include <string>

class CListChatHistory : public win::ui::ListCtrl {
public:
    static constexpr int kRowHeight = 18;
    static constexpr int kDateColumn = 2;
    static constexpr int kTipWidth = 256;
    static constexpr size_t kTipChars = 300;
    static constexpr COLORREF kSelectedRow = 0xF7F1E4, kSelectedFrame = 0xEDDAAA; // RGB(228,241,247), RGB(170,218,237)
    static constexpr COLORREF kOwnText = 0x5F5F5F, kOtherText = 0x1794DE;         // RGB(95,95,95), RGB(222,148,23)

    CListChatHistory();
    ~CListChatHistory() override;

    // A child list of `parent` at `rect` with the list's styles.
    BOOL Create(win::ui::Window* parent, const RECT& rect, UINT id);
    void PreCreateWindow(DWORD& style);
    void PreSubclassWindow();

    // Appends a row for the item, taking a reference to it.
    void AppendRow(CHistoryListItem* item);
    // Newest first, the down arrow on the date column.
    void SortDescending();
    // Reverses the sort value and the date column's arrow.
    void ToggleSort();
    void DeselectAll();
    // Selects, focuses and shows the first row whose creation time is `key`; false when none is.
    bool SelectRowByKey(uint64_t key);
    // Column 0 the sender's name, 1 the recipients, 2 the creation time as local text, 3 the message;
    // empty for a row without an item.
    std::u16string GetCellText(int row, int column) const;
    // The row's item with a reference of the caller's, null for no row.
    CObjPtr<CHistoryListItem> GetItem(int row) const;
    int GetSortValue() const { return m_nSort; }

    // The cell's tool under a client point (row x 1024 + column + 1), -1 for none.
    INT_PTR OnToolHitTest(POINT point, win::ui::TOOLINFOW* info) const;
    // The cell tip's text for a tool id, at most kTipChars - 1 characters; empty for none.
    std::u16string ToolText(UINT_PTR id);
    CListCellTip& CellTip() { return m_cellTip; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    COLORREF m_crEvenRow = 0xFFFFFF;
    COLORREF m_crOddRow = 0xF5F5F5;

protected:
    void DrawItem(const win::ui::DRAWITEMSTRUCT& draw);
    // Ctrl+A, Ctrl+C and Delete; the message then takes its normal course.
    void PreTranslateMessage(UINT message, WPARAM wParam);

private:
    void SetDateArrow(int arrow);
    int GetDateArrow() const;

    int m_nSort = 1;
    char16_t m_tipText[kTipChars] = {};
    CListCellTip m_cellTip;
};
