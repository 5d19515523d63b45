// A one-column owner-drawn list with a drawn check box at the left of every row and a running count of
// the checked rows, reported to the parent after every change (WM_NOTIFY, code kCheckCountCode, the
// count after the header). A base class: derived lists draw the rest of each row (DrawRowContent) and
// own their rows' item data (ReleaseRow). A click on a box toggles it and selects the row, a click on
// the text only selects; Space sets every selected row to the inverse of the first one's check with one
// report; Ctrl+A selects every row of a multi-selection list; Enter and Escape stay in the list, so
// they do not close its dialog. GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/ListCtrl.h"

class CCheckedListCtrl : public win::ui::ListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    // The check-count report: its header, then the count.
    static constexpr int kCheckCountCode = 1;
    struct NMCHECKCOUNT {
        win::ui::NMHDR hdr;
        int count = 0;
    };

    CCheckedListCtrl();
    ~CCheckedListCtrl() override;

    // Makes the list the owner-drawn report list with check boxes (single-selection when asked
    // before) and takes its row height.
    void Setup(bool singleSelection);

    void SetRowCheck(int row, BOOL checked);
    // ReleaseRow, the count lowered for a checked row, then the row deleted.
    BOOL DeleteRow(int row);
    // The only column as wide as the client area.
    void FitColumn();
    int GetFirstSelected() const { return GetNextItem(-1, win::ui::LVNI_SELECTED); }
    int GetCheckedCount() const { return m_nChecked; }
    // The check box of a row, in client coordinates.
    RECT GetCheckRect(int row) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static constexpr COLORREF kBackground = 0xFFFFFF;
    static constexpr COLORREF kSelectedFill = 0xF5F3F2;
    static constexpr COLORREF kSelectedOutline = 0xB9AA9C;
    static constexpr COLORREF kSeparator = 0xE8E3DF;
    static constexpr UINT kCheckPicture = 3367;

protected:
    virtual void DrawRowContent(HDC /*dc*/, int /*row*/, const RECT& /*content*/) {}
    virtual void MeasureItem(win::ui::MEASUREITEMSTRUCT* measure);
    virtual void ReleaseRow(int /*row*/) {}

    BOOL OnEraseBkgnd(HDC dc);
    LRESULT OnDrawItem(WPARAM, LPARAM lParam);
    LRESULT OnMeasureItem(WPARAM, LPARAM lParam);
    void OnLButtonDown(UINT flags, POINT point);
    LRESULT OnKeyDown(WPARAM key, LPARAM lParam);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnSize(UINT, int, int) { FitColumn(); }

    int m_nItemHeight = 43;
    int m_nCheckIndent = 8;
    int m_nChecked = 0;
    bool m_bSingleSelection = false;
    BitmapCore m_Checks;

private:
    void NotifyCount();
    int CheckCellWidth() const;
};
