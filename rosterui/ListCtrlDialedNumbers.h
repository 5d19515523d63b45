// The owner-drawn list of recently dialled numbers: a picture of the number's kind, the name called
// with the number below it, and the date and time of the call, newest first. It follows the dialled-
// number history of the extended-roster store as its observer (a loaded history, a number recorded,
// numbers removed); each row holds one reference of its entry until the row goes. A double click or
// Enter calls the number again. In pop-up mode a click on a row or the loss of the focus closes the
// parent window, which then reads the current row. GUI thread only.
#pragma once

#include "guiutils/ListCellTips.h"
#include "model/BitmapCore.h"
#include "model/ExtendedRosterMgr.h"
#include "platform/ui/ListCtrl.h"
#include "rosterui/DialerMessages.h"

#include <string>

class CLastDialedNumber;

class CListCtrlDialedNumbers : public win::ui::ListCtrl, public CExtendedRosterObserver {
public:
    static constexpr UINT kKindStrip = 10038;
    static constexpr int kKindCells = 4;
    static constexpr int kTipChars = 299;

    CListCtrlDialedNumbers(bool noTheme, bool popupMode);
    ~CListCtrlDialedNumbers() override;

    // The list in its owner's window: report style without header, owner-drawn single selection, the
    // row height taken, and the list attached to the store.
    void PreSubclassWindow();
    // The store's cached history; when there is none yet the store reads it and event 10005 follows.
    void LoadHistory();

    // The store's dialled-number events; a null payload is ignored.
    void OnDBLastDialedNumbersGet(CAObject* numbers) override;
    void OnDBLastDialedNumberInsert(CAObject* number) override;
    void OnDBLastDialedNumbersDelete(CAObject* numbers) override;

    // Newest call first; 0 when either is missing or the times are equal.
    static int CompareByDialTime(LPARAM first, LPARAM second, LPARAM);

    // The tip of a cell: column 1 the name and the number on two lines, column 2 the date on one line.
    virtual std::u16string GetToolTipText(int row, int column);
    // The row of the cell under a client point (-1 for none), its rectangle and column.
    virtual int CellRectFromPoint(POINT point, RECT* cell, int* column) const;
    // The text a tool id asks for, at most kTipChars characters; nothing for id 0.
    std::u16string ToolText(UINT_PTR id);
    // 1 Enter (dial the current row with its stored name), 2 Delete; the parent hears the key first.
    void OnKeyCommand(int code);
    // The current row's entry, with one reference, to the parent's parent.
    void NotifyPicked();

    CLastDialedNumber* GetEntry(int row) const;
    int GetCurItem() const { return m_nCurItem; }
    int GetHotItem() const { return m_nHotItem; }
    bool IsPopupMode() const { return m_bPopupMode != 0; }
    const win::ui::ToolTipCtrl& GetToolTip() const { return m_cellTip.Tip(); }
    // The date and time of a dial time (UTC FILETIME) in local time, two-digit year, the time on a
    // second line; empty for a time that is no calendar time.
    static std::u16string DialTimeText(uint64_t dialTime);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // ---- look, set by the owner ----
    COLORREF m_crBackground = RGB(0x33, 0x33, 0x33);
    COLORREF m_crText = RGB(0xFF, 0xFF, 0xFF);
    COLORREF m_crHotText = RGB(0xFF, 0xFF, 0xFF);
    COLORREF m_crRowFill = RGB(0x48, 0x48, 0x48);
    COLORREF m_crSelectedTop = RGB(0x61, 0x61, 0x61);
    COLORREF m_crSelectedBottom = RGB(0x61, 0x61, 0x61);
    COLORREF m_crSelectedFrame = RGB(0x99, 0x99, 0x99);
    COLORREF m_crHotTop = RGB(0x61, 0x61, 0x61);
    COLORREF m_crHotBottom = RGB(0x61, 0x61, 0x61);
    COLORREF m_crHotFrame = RGB(0x61, 0x61, 0x61);
    // The column whose width follows the vertical scroll bar (-1 none) and its two widths.
    int m_nAdjustedColumn = -1;
    int m_nWidthWithScrollBar = 0;
    int m_nWidthWithoutScrollBar = 0;
    int m_nRowHeight = 34;
    int m_nFontHeight = 11;
    int m_nHotFontHeight = 11;
    std::u16string m_sFontFace = u"Tahoma";
    std::u16string m_sHotFontFace = u"Tahoma";

private:
    void DrawRow(const win::ui::DRAWITEMSTRUCT& draw);
    void OnMouseMove(POINT point);
    void OnLButtonDblClk(POINT point);
    // The adjusted column's width for whether the rows overflow the view (the vertical bar shows),
    // changed only when that changed.
    void FollowScrollBar();
    // The row of an entry: by the object, else (an entry read back from the table) by its dial time.
    int FindRow(CLastDialedNumber* entry) const;
    void PostChanged();
    // In pop-up mode: the parent window closes, once.
    void CloseParent();

    BOOL m_bPopupMode;
    bool m_bScrollBarShown = false;
    int m_nHotItem = -1;
    int m_nCurItem = -1;
    BOOL m_bNoTheme;
    BitmapCore m_KindStrip;
    CListCellTip m_cellTip;
    char16_t m_tipText[kTipChars + 1]{};
    bool m_bAttached = false;
};
