// The cell tool tips of the owner-drawn lists: the list's hit test names the tool under the pointer
// (an id above 0 and the cell's rectangle); when the pointer comes to another tool the list is asked
// for its text with TTN_NEEDTEXTW (through its own WM_NOTIFY) and the tool is shown over the cell;
// every move is relayed. GUI thread only.
#pragma once

#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

class CCellToolTip {
public:
    // A cell as a tool: id (row << 10 | column) + 1, and the tool's window and rectangle in `info`.
    static INT_PTR MakeTool(const win::ui::Window* list, int row, int column, const RECT& cell,
                            win::ui::TOOLINFOW* info);
    static int RowOfTool(UINT_PTR id) { return static_cast<int>((id - 1) >> kColumnBits); }
    static int ColumnOfTool(UINT_PTR id) { return static_cast<int>((id - 1) & kColumnMask); }

    // The pointer at client `point` of `list` over tool `id` (0 or below: none) covering `cell`.
    void Track(win::ui::Window* list, POINT point, INT_PTR id, const RECT& cell);
    // The tool shown is forgotten (the rows changed under it, or the pointer left the list).
    void Forget();
    INT_PTR GetToolId() const { return m_toolId; }
    const win::ui::ToolTipCtrl& GetToolTip() const { return m_tip; }

private:
    static constexpr int kColumnBits = 10;
    static constexpr UINT_PTR kColumnMask = (1u << kColumnBits) - 1;

    win::ui::ToolTipCtrl m_tip;
    INT_PTR m_toolId = -1; // the tool shown, -1 for none
};
