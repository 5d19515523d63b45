// The program's owner-painted report lists on skinned dialogs. CListCtrlSearchResults: white and
// light-grey rows, a pale selection, every cell cut with an ellipsis and shown whole in a tool tip
// (at most kTipChars characters), sorted by a click on a column title (ascending under an up-arrow,
// the same title again descending); each row's item data is its current index, renumbered after every
// sort. The whole list is painted in the erase step into a double buffer. Two lists with a drawn check
// box in front of every row derive from it: CListCtrlIntrests (the 25 interest categories of the
// profile, checked ones read back as their ids; a click anywhere on a row toggles its box and tells
// the parent, titles do not sort) and CListCtrlInviteMail (rows the import dialog fills; columns may be
// resized). A check-box list reads its cells through a 260-unit buffer, so its tips hold at most 259.
// GUI thread only.
#pragma once

#include "guiutils/ListCellTips.h"
#include "model/BitmapCore.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ToolTip.h"

#include <string>

class CListCtrlSearchResults : public win::ui::ListCtrl {
public:
    // Posted to the parent of the parent after a double click on a row.
    static constexpr UINT kRowDoubleClicked = 0xFDE;
    static constexpr int kTipChars = 299;
    static constexpr COLORREF kSelectedFill = 0xF7F1E4, kSelectedOutline = 0xEDDAAA, kTextColour = 0x000000;

    CListCtrlSearchResults();
    ~CListCtrlSearchResults() override;

    // A list its dialog made: the owner-drawn single-selection report style, transparent, no class
    // background; cell tool tips on.
    virtual void PreSubclassWindow();
    // Sorts again by the current column and direction (after the owner filled the list).
    void Resort();

    int GetSortColumn() const { return m_nSortColumn; }
    int GetSortDirection() const { return m_nSortDirection; }
    void SetTranslateTexts(bool on) { m_bTranslate = on; }
    void SetCheckBoxSorting(bool on) { m_bCheckBoxSorting = on; }
    void SetColours(COLORREF background, COLORREF evenRow, COLORREF oddRow);
    const win::ui::ToolTipCtrl& GetToolTip() const { return m_cellTip.Tip(); }

    // The sort callback over two rows' indexes; `list` is the list.
    static int CompareRows(LPARAM first, LPARAM second, LPARAM list);

    // The cell under a client point: its tool id (row x 1024 + column + 1) with the list and the cell's
    // rectangle in `info`; -1 for none.
    virtual INT_PTR OnToolHitTest(POINT point, win::ui::TOOLINFOW* info) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual void DrawRow(HDC dc, int row, const RECT& rect);
    virtual void DrawRowBackground(HDC dc, int row, const RECT& rect);
    virtual std::u16string GetCellText(int row, int column) const;
    // The row of the cell under `point` (-1 for none), the cell's rectangle and its column.
    virtual int CellRectFromPoint(POINT point, RECT* cell, int* column) const;

    // The message handlers a derived list changes.
    virtual LRESULT OnColumnClick(const win::ui::NMLISTVIEW& nm);
    virtual void OnSetFocus();
    virtual LRESULT OnBeginTrack() { return 1; }
    virtual void OnLButtonDblClk(UINT flags, POINT point);
    virtual void OnLButtonDown(UINT flags, POINT point);

    void PaintAll(HDC target);
    // The tool-tip answer: the cell's text cut to the buffer; false for no cell or an empty text.
    bool NeedText(win::ui::NMTTDISPINFOW& info);
    void EnableToolTips() { m_bToolTips = true; }
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) { return ListCtrl::DefWindowProc(message, wParam, lParam); }

    int m_bRenumbering = 0;
    int m_bCheckBoxSorting = 0;
    int m_nSortDirection = -1;
    int m_nSortColumn = 0;
    COLORREF m_clrBackground = 0xFFFFFF;
    COLORREF m_clrEvenRow = 0xFFFFFF;
    COLORREF m_clrOddRow = 0xF5F5F5;
    char16_t m_tipText[kTipChars + 1]{};
    bool m_bTranslate = false;

private:
    void Renumber();
    // Orders the rows by the sort column and direction and numbers them again.
    void SortNow();
    void OnMouseMove(POINT point);

    CListCellTip m_cellTip;
    bool m_bToolTips = false;
};

// The check-box lists: a box drawn from the picture kCheckPicture (three 13 x 13 cells: unchecked,
// checked, spare) at the row's left; state image 1 unchecked, 2 checked.
class CListCtrlIntrests : public CListCtrlSearchResults {
public:
    // Posted to the parent after every click that toggled a row.
    static constexpr UINT kInterestToggled = 0x103B;
    static constexpr UINT kCheckPicture = 2023;
    static constexpr int kItemHeight = 17;
    static constexpr int kCellChars = 259;
    static constexpr int kInterestCount = 25;
    // The English names by id.
    static const char16_t* const kInterests[kInterestCount];

    CListCtrlIntrests();
    void PreSubclassWindow() override;
    // The checked rows' ids in row order, joined by ","; empty when none.
    std::u16string GetCheckedIds() const;
    // On a language change: titles and rows again, none checked.
    void Retranslate();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void DrawRow(HDC dc, int row, const RECT& rect) override;
    std::u16string GetCellText(int row, int column) const override;
    LRESULT OnColumnClick(const win::ui::NMLISTVIEW&) override { return 1; }
    void OnSetFocus() override;
    void OnLButtonDblClk(UINT, POINT) override {}
    void OnLButtonDown(UINT flags, POINT point) override;
    // The rows' box toggled; the interests list tells its parent.
    virtual void OnToggled();
    void FillInterests();
    // The two columns: the box and the interest.
    void AddInterestColumns();
    void SetupCheckBoxList();

    BitmapCore m_Checks;
};

class CListCtrlInviteMail : public CListCtrlIntrests {
public:
    // Posted to the parent after a right press.
    static constexpr UINT kRightPressed = 0xFE0;

    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    LRESULT OnColumnClick(const win::ui::NMLISTVIEW& nm) override { return CListCtrlSearchResults::OnColumnClick(nm); }
    void OnSetFocus() override { CListCtrlSearchResults::OnSetFocus(); }
    LRESULT OnBeginTrack() override { return 0; }
    void OnToggled() override {}
};
