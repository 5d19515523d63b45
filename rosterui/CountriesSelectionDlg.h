// The two pop-ups that drop out of a dialer's controls. CCountriesSelectionDlg lists the countries with
// their flags, names and dialing codes, greys the ones the calling credit can't reach, and reports the
// country chosen by click, Enter or first letter to its picker window (WM_COUNTRY_SELECTED, the index
// or -2 for none) when it closes. CCountriesHistoryDlg shows the dialled numbers and hands the row
// picked to its owner when it closes. Both are top-level tool windows placed inside the work area
// next to their anchor; they close on a choice, Escape or (countries) the loss of focus, report from
// WM_DESTROY and delete themselves once their window is gone. GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/ListCtrl.h"
#include "rosterui/ListCtrlDialedNumbers.h"

#include <string>

class CLastDialedNumber;

// Where a pop-up of `width` x `height` opens beside an anchor, inside the work area and the virtual
// screen's width: (x, y) first, then moved down to the work area's top, right to its left edge, left to
// end at the virtual screen's right; when it then passes `limitBottom`, it opens at `fallbackY`.
RECT PlacePopupRect(const RECT& work, int virtualWidth, int x, int y, int width, int height, int limitBottom,
                    int fallbackY);

class CCountriesSelectionList : public win::ui::ListCtrl {
public:
    static constexpr int kRowHeight = 23;
    static constexpr COLORREF kBackground = RGB(0xF5, 0xF5, 0xF5), kHotFill = RGB(0xED, 0xF2, 0xF6),
                              kHotFrame = RGB(0xA9, 0xC2, 0xD3), kGreyText = RGB(0xAA, 0xAA, 0xAA);

    CCountriesSelectionList();

    // Style, the one column and a row a country, sorted: choosable countries first.
    void PreSubclassWindow();
    // A row's text marks a country that may be chosen.
    static bool IsMarked(const std::u16string& text) { return !text.empty() && text[0] == u'_'; }
    bool IsChoosable(int row) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int m_nWidestName = 0;
    int m_nChosenRow = -1;
    int m_nHotRow = -1;
    bool m_bAcceptAnyRow = false;
    bool m_bMarkAllRows = false;

private:
    void DrawRow(const win::ui::DRAWITEMSTRUCT& draw);
    void OnMouseMove(POINT point);
    // The next row after the current one whose name starts with `ch`, wrapping.
    void SearchLetter(char16_t ch);
    void ClosePopup();
};

class CCountriesSelectionDlg : public win::ui::Dialog {
public:
    static constexpr int kListId = 2224;

    // The picker window hears the result; (anchorX, anchorY) is its left edge and its bottom edge
    // (openBelow) or top edge.
    CCountriesSelectionDlg(HWND picker, bool openBelow, bool acceptAnyRow, bool markAllRows, int anchorX, int anchorY);

    // Makes, fills, places and shows the pop-up, the list focused.
    BOOL Create();
    // Where the pop-up goes for a work area and virtual screen width.
    RECT PopupRect(const RECT& work, int virtualWidth) const;
    CCountriesSelectionList& GetList() { return m_list; }
    int GetWidestName() const { return m_nWidestName; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void PostNcDestroy() override;

private:
    void PlacePopup();

    int m_nWidestName = 0;
    bool m_bAcceptAnyRow;
    bool m_bOpenBelow;
    HWND m_hPicker; // by id: a picker that went before the pop-up hears nothing
    int m_nAnchorX;
    int m_nAnchorY;
    bool m_bReported = false;
    CCountriesSelectionList m_list;
};

// The window the dialled-numbers pop-up reports to: the row picked, with one reference for the owner
// to release, or null.
class IHistoryDlgOwner {
public:
    virtual void OnHistoryDlgClosed(CLastDialedNumber* picked) = 0;

protected:
    ~IHistoryDlgOwner() = default;
};

class CCountriesHistoryDlg : public win::ui::Dialog {
public:
    static constexpr int kListId = 2234;
    static constexpr UINT kEmptyPicture = 2246;
    static constexpr int kWidth = 222, kMaxHeight = 175, kEmptyHeight = 74;

    // (anchorX, anchorY) is the centre of the owner's window.
    CCountriesHistoryDlg(IHistoryDlgOwner* owner, int anchorX, int anchorY);

    BOOL Create();
    RECT PopupRect(const RECT& work, int virtualWidth) const;
    CListCtrlDialedNumbers& GetList() { return m_list; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { DestroyWindow(); }
    void PostNcDestroy() override;

private:
    void InitList();
    void PlacePopup();
    void PaintBackground(HDC dc);

    IHistoryDlgOwner* m_pOwner;
    int m_nAnchorX;
    int m_nAnchorY;
    bool m_bReported = false;
    BitmapCore m_Picture;
    CListCtrlDialedNumbers m_list;
};
