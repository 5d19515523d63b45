// Cell tool tips of the owner-drawn report lists: the cell under a point, one tool id a cell
// (row x 1024 + column + 1, 0 meaning none) and the tip that follows the pointer from cell to cell,
// asking the list for each new cell's text with TTN_NEEDTEXTW (WM_NOTIFY to the list itself).
// GUI thread only.
#pragma once

#include "platform/ui/ListCtrl.h"
#include "platform/ui/ToolTip.h"

#include <functional>

// The row of the cell under a client point among the rows in view (-1 for none), the cell's
// rectangle (its right edge kept inside the client area) and its column.
int ListCellFromPoint(const win::ui::ListCtrl& list, POINT point, RECT* cell, int* column);
// The row under a client point of the list, -1 for none or when another window is over the list there.
int ListRowUnderPointer(const win::ui::ListCtrl& list, POINT point);
// A cell's tool id, and the cell of a tool id (false for id 0).
INT_PTR ListCellToolId(int row, int column);
bool ListCellOfToolId(UINT_PTR id, int& row, int& column);

// Answers a cell tip's TTN_NEEDTEXTW (WM_NOTIFY to the list): FALSE for no cell (id 0) or an empty
// text; else the tip, at most `maxWidth` pixels wide, shows `buffer`, which `fill` filled for the id
// (answering the characters it copied).
BOOL AnswerCellTipText(win::ui::NMTTDISPINFOW& need, int maxWidth, const char16_t* buffer,
                       const std::function<size_t(UINT_PTR)>& fill);

class CListCellTip {
public:
    // The pointer at `point` over the cell of tool `id` (-1: none): a new cell's tool is made with
    // the text the list answers, then the move is relayed to the tip.
    void Follow(win::ui::ListCtrl& list, INT_PTR id, const RECT& cell, POINT point);
    // The tool shown is dropped (the rows changed under it).
    void Forget();
    win::ui::ToolTipCtrl& Tip() { return m_tip; }
    const win::ui::ToolTipCtrl& Tip() const { return m_tip; }
    INT_PTR ShownId() const { return m_id; }

private:
    win::ui::ToolTipCtrl m_tip;
    INT_PTR m_id = -1; // the cell's tool, -1 for none
};
