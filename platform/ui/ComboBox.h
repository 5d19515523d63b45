// The combo box on a QComboBox that fills the window: a drop-down list (CBS_DROPDOWNLIST) or an
// editable field with a list (CBS_DROPDOWN), items of text and item data, the selection, the list's
// width and item height. Owner-drawn boxes (CBS_OWNERDRAWFIXED / VARIABLE) have every item drawn by
// the control's own OCM_DRAWITEM (ODT_COMBOBOX; the closed box's field, inside the frame and button the
// style draws, with ODS_COMBOBOXEDIT; a list item under the pointer with ODS_SELECTED | ODS_FOCUS) and
// measured by OCM_MEASUREITEM. The parent hears WM_COMMAND with CBN_SELCHANGE when the user picks an item,
// CBN_DROPDOWN before the list opens, CBN_CLOSEUP after it closes and CBN_EDITCHANGE when the user
// changes the field's text, unless the box's own reflected OCM_COMMAND answers non-zero (taken). While
// an editable box's list is open, typing still edits the field. A box that paints its own closed box (SetPaintsBox) shows the window's
// WM_ERASEBKGND / WM_PAINT there instead; GetComboBoxInfo tells where its button is and whether it is
// held down (from a press on the box until the button is let go). The box's focus reaches the window
// as WM_SETFOCUS / WM_KILLFOCUS. GUI thread only.
#pragma once

#include "platform/ui/Edit.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <string>

class QComboBox;

namespace win::ui {

inline constexpr DWORD CBS_DROPDOWN = 0x0002, CBS_DROPDOWNLIST = 0x0003, CBS_OWNERDRAWFIXED = 0x0010,
                       CBS_OWNERDRAWVARIABLE = 0x0020, CBS_AUTOHSCROLL = 0x0040, CBS_SORT = 0x0100,
                       CBS_HASSTRINGS = 0x0200;
inline constexpr UINT CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142,
                      CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146,
                      CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149,
                      CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B, CB_FINDSTRING = 0x014C,
                      CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F,
                      CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151, CB_SETITEMHEIGHT = 0x0153,
                      CB_GETITEMHEIGHT = 0x0154, CB_GETDROPPEDSTATE = 0x0157, CB_FINDSTRINGEXACT = 0x0158,
                      CB_GETDROPPEDWIDTH = 0x015F, CB_SETDROPPEDWIDTH = 0x0160;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr UINT CBN_SELCHANGE = 1, CBN_EDITCHANGE = 5, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8;
inline constexpr UINT ODT_COMBOBOX = 3;
// A notification reflected to the box itself before its parent hears it (wParam as WM_COMMAND's).
inline constexpr UINT OCM_COMMAND = 0x2000 + WM_COMMAND;
inline constexpr UINT ODS_FOCUS = 0x0010, ODS_COMBOBOXEDIT = 0x1000;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr DWORD STATE_SYSTEM_PRESSED = 0x00000008;

struct COMBOBOXINFO {
    DWORD cbSize = sizeof(COMBOBOXINFO);
    RECT rcItem{};   // the closed box's text area
    RECT rcButton{}; // the drop-down button
    DWORD stateButton = 0; // STATE_SYSTEM_PRESSED while the button is held
    HWND hwndCombo = nullptr;
    HWND hwndItem = nullptr;
    HWND hwndList = nullptr;
};

class ComboBox : public Window {
public:
    // `style`: CBS_* with the window styles; the kind (list or editable) is fixed here.
    explicit ComboBox(DWORD style = CBS_DROPDOWNLIST, QWidget* parent = nullptr);
    ~ComboBox() override;

    // Runs PreCreateWindow on the styles (added to the box's own; CBS_DROPDOWN or CBS_DROPDOWNLIST, when
    // given, replaces its kind), then makes the box a shown child of `parent` at `rect` and
    // runs PreSubclassWindow on it (the window made is the class's own from the start). An owner-drawn
    // box of fixed item height asks OCM_MEASUREITEM for its closed box's and list's item heights.
    BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);
    // A box the parent made (as from a dialog template): PreSubclassWindow runs on it first.
    BOOL CreateSubclassed(DWORD style, const RECT& rect, Window* parent, UINT id);
    // The extended styles; WS_EX_RTLREADING sets the box's reading order.
    void ModifyStyleEx(DWORD remove, DWORD add);
    DWORD GetExStyle() const { return m_exStyle; }

    // ---- items ----
    // The new item's index, CB_ERR for an index beyond the count (-1 appends). With CBS_SORT AddString
    // puts the item before the first one whose text sorts after it, case-blind.
    int AddString(const std::u16string& text);
    int InsertString(int index, const std::u16string& text);
    // The count left, CB_ERR for no such item.
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    std::u16string GetLBText(int index) const;
    LPARAM GetItemData(int index) const; // CB_ERR for no item
    int SetItemData(int index, LPARAM data);
    // The first item after `start` (-1: from the first), wrapping round, whose text begins with
    // (FindString) or equals (FindStringExact) `text`, case-blind; CB_ERR for none.
    int FindString(int start, const std::u16string& text) const;
    int FindStringExact(int start, const std::u16string& text) const;

    // ---- selection and field ----
    // The field's text: an editable box's edit text (set without a CBN_EDITCHANGE), a list's selected
    // item's text.
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const;
    int GetCurSel() const;
    // Selects an item (-1: none, the field emptied); CB_ERR for an index beyond the count. No notice.
    int SetCurSel(int index);
    int SelectString(int start, const std::u16string& text);
    // The field's selection (editable boxes): from `start` to `end` (-1: the end).
    BOOL SetEditSel(int start, int end);

    // ---- list ----
    void ShowDropDown(BOOL show);
    BOOL GetDroppedState() const;
    // The list's item height (index -1: the closed box's). In a CBS_OWNERDRAWVARIABLE box an item
    // may have its own, which OCM_MEASUREITEM is not asked for.
    int GetItemHeight(int index = 0) const;
    int SetItemHeight(int height) { return SetItemHeight(0, height); }
    int SetItemHeight(int index, int height);
    int GetDroppedWidth() const;
    int SetDroppedWidth(int width);

    // The Qt box, for tests and for layout.
    QComboBox* Box() const { return m_box; }
    bool IsOwnerDrawn() const { return (GetStyle() & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
    // One item (or the closed box's, index -1 with ODS_COMBOBOXEDIT) drawn through the control's own
    // OCM_DRAWITEM into `painter` at `rect`.
    void DrawOwnerItem(QPainter* painter, const QRect& rect, int index, UINT state);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The button and text areas, and the button's state; FALSE for a box without area.
    BOOL GetComboBoxInfo(COMBOBOXINFO* info) const;
    // Whether the box holds the keyboard focus.
    bool HasFocus() const;

    // Sees each key press (WM_KEYDOWN) and each typed character (WM_CHAR) for the box before the box
    // does; TRUE eats it.
    virtual BOOL PreTranslateMessage(MSG* /*msg*/) { return FALSE; }

    static constexpr int kDefaultItemHeight = 18;
    // The drop-down button's width at the right edge, inside a 1-pixel border.
    static constexpr int kButtonWidth = 17;

protected:
    virtual void PreCreateWindow(DWORD& /*style*/, DWORD& /*exStyle*/) {}
    virtual void PreSubclassWindow() {}
    // The closed box is painted by the window's own WM_ERASEBKGND and WM_PAINT (the Qt box shows it)
    // rather than by the box through OCM_DRAWITEM.
    void SetPaintsBox(bool paints);
    // What WM_ERASEBKGND without a handler fills the client area with (a stock or owned brush, not
    // deleted here); null: nothing.
    void SetClassBackground(HBRUSH brush) { m_classBrush = brush; }
    // The closed box painted again.
    void RepaintBox();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class ComboWidget;
    // The box's own OCM_COMMAND, then, unless that took it, the parent's WM_COMMAND.
    void Notify(UINT code);
    int FindText(int start, const std::u16string& text, bool exact) const;
    void MakeChild(DWORD style, const RECT& rect, Window* parent, UINT id);
    // The field or list in the Qt box as the style's kind asks.
    void ApplyKind();
    void MeasureFixed();
    void SetButtonDown(bool down);

    QComboBox* m_box;
    int m_itemHeight = kDefaultItemHeight;
    int m_fieldHeight = kDefaultItemHeight;
    bool m_paintsBox = false;
    bool m_buttonDown = false;
    HBRUSH m_classBrush = nullptr;
    HFONT m_font = nullptr;
    DWORD m_exStyle = 0;
    int m_droppedWidth = 0; // 0: as wide as the box
};

} // namespace win::ui
