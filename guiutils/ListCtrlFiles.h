// The dark list of files chosen for sending: one row per file with the small picture of its kind,
// its name and its size text, a hover and a selection highlight, the full path in a tool tip, and a
// running count and total size for the summary line under it. A file is listed once by the path it
// was added with; adding it again describes it anew in its row. Each row's CFileInfo is the list's
// own, released with the row however the row goes. Ctrl+A, Enter and Delete are reported to the
// parent (WM_FILELIST_KEY, wParam 0, 1, 2) before the list handles them. In compact mode the rows
// show neither picture nor size and the tip is the path alone. GUI thread only.
#pragma once

#include "guiutils/ListCellTips.h"
#include "guiutils/FileInfo.h"
#include "platform/ui/ListCtrl.h"

#include <memory>
#include <string>
#include <unordered_map>

// The list keys that a list reports to its parent before it handles them: Ctrl+A (WM_CHAR 1), Enter
// and Delete (WM_KEYDOWN) are posted as `message` with wParam 0, 1 and 2. Other messages post nothing.
void PostListKeyToParent(win::ui::Window& list, UINT message, WPARAM wParam, UINT keyMessage);

class CListCtrlFiles : public win::ui::ListCtrl {
public:
    static constexpr int kItemHeight = 22;
    static constexpr size_t kSummaryChars = 200;
    static constexpr size_t kTipChars = 300;
    enum Key : WPARAM { kKeySelectAll = 0, kKeyEnter = 1, kKeyDelete = 2 };

    CListCtrlFiles();
    ~CListCtrlFiles() override;

    // A shown child of `parent` at `rect`: the creation styles made owner-drawn and without a border or
    // header, then set up as PreSubclassWindow does.
    BOOL Create(DWORD style, const RECT& rect, win::ui::Window* parent, UINT id);
    // A list its dialog made: the owner-drawn multi-selection report style without a header or
    // border, rows 22 pixels high, the vertical bar shown while the rows pass the page.
    void PreSubclassWindow();

    // Lists the file at `path` under `name` (empty: the path's file name), or describes the file
    // listed at that path anew; answers its row.
    int AddFile(const std::u16string& name, const std::u16string& path);
    // Whether `path` is listed, with its record.
    bool Lookup(const std::u16string& path, const CFileInfo** record) const;
    bool Contains(const std::u16string& path) const { return Lookup(path, nullptr); }
    void RemoveRow(int row);
    // The selected rows go, from the last to the first, drawn once at the end.
    void RemoveSelected();
    void SelectAll();
    // "%d file %s" / "%d files %s" as the language's plural rule picks for the count, with the total
    // size text.
    std::u16string GetSummaryText() const;
    // The full path; with the size text after it in brackets unless compact.
    std::u16string GetToolTipText(int row) const;
    // The row whose rectangle (the right edge kept inside the client area) holds the client point,
    // among the rows in view; -1 for none. The column is always 0.
    int RowFromPoint(POINT point, RECT* rect, int* column) const;
    // The row under a client point as a tool: id (row << 10 | column) + 1 and the row's rectangle;
    // -1 for none.
    INT_PTR OnToolHitTest(POINT point, win::ui::TOOLINFOW* info) const;

    const CFileInfo* GetRecord(int row) const;
    ULONGLONG GetTotalSize() const { return m_nTotalSize; }
    int GetHoverRow() const { return m_nHoverRow; }
    const win::ui::ToolTipCtrl& GetToolTip() const { return m_tips.Tip(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    COLORREF m_crRowFill = 0x484848;
    COLORREF m_crUnused1 = 0x333333;
    COLORREF m_crSelectedFill = 0x616161;
    COLORREF m_crSelectedOutline = 0x999999;
    COLORREF m_crHoverFill = 0x616161;
    COLORREF m_crHoverOutline = 0x616161;
    // The column whose width follows the vertical bar (-1: none), and its two widths.
    int m_nResizeColumn = -1;
    int m_nWidthWithScroll = 0;
    int m_nWidthWithoutScroll = 0;
    COLORREF m_crBackground = 0x333333;
    COLORREF m_crUnused2 = 0x4D4D4D;
    COLORREF m_crUnused3 = 0x333333;
    std::u16string m_strFontFace = u"Tahoma";
    std::u16string m_strHoverFontFace = u"Tahoma";
    int m_nFontHeight = 11;
    int m_nHoverFontHeight = 11;
    COLORREF m_crText = 0xFFFFFF;
    COLORREF m_crHoverText = 0xFFFFFF;
    bool m_bCompact = false;

protected:
    void DrawItem(const win::ui::DRAWITEMSTRUCT& draw);
    void OnMouseMove(POINT point);
    // After rows came or went: the resize column takes the width for the bar's new state when the bar
    // appeared or disappeared (`hadBar` its state before); answers whether it did.
    bool FollowScrollBar(bool hadBar);
    bool HasVScroll() const { return (GetStyle() & WS_VSCROLL) != 0; }
    // The row's record leaves the list: its size off the total, its path forgotten.
    void Forget(const CFileInfo* record);

private:
    // The records by the path they were added with; each row's item data points at its record.
    std::unordered_map<std::u16string, std::unique_ptr<CFileInfo>> m_files;
    std::unordered_map<const CFileInfo*, std::u16string> m_paths;
    ULONGLONG m_nTotalSize = 0;
    int m_nHoverRow = -1;
    CListCellTip m_tips;
    char16_t m_tipText[kTipChars]{};
};
