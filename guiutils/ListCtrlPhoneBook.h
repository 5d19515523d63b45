// The dark phone-book list of the dialer's pane and its header. Each row holds one counted reference
// of a contact (a CGUIUser), released when the row goes: the contact's name, the kind of its default
// number with the kind's picture, and a drop arrow when it has several numbers; a click on the number
// cell opens a chooser of all its numbers, and the one picked becomes the contact's default in the
// local phone book (nothing is stored when it already was). The list follows the phone-book database
// as an observer of CExtendedRosterMgr (attached when set up, detached when the window is destroyed,
// so no event reaches a list that is gone) and shows only contacts whose name starts with the filter,
// case-blind. A hover shows the contact's name and default number in a tip. The header
// (CHeaderCtrlEx) paints its two titles and the name order's arrow; a click on the first title
// reverses the order. GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "model/ExtendedRosterMgr.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ToolTip.h"

#include <memory>
#include <string>

class CComboBoxPhoneNumbers;

// Paints a report list's header: dark band, titles "Name" and "Number", separators, the sort arrow of
// the first column. It takes the header over with a subclass procedure and lets it go again when
// destroyed.
class CHeaderCtrlEx {
public:
    static constexpr UINT kSeparatorPicture = 2235, kNormalArrowPicture = 2238, kReversedArrowPicture = 2237;
    static constexpr COLORREF kBand = 0x4F4F4F, kTitle = 0xCCCCCC, kLightLine = 0x727272, kDarkLine = 0x333333;

    CHeaderCtrlEx();
    ~CHeaderCtrlEx();
    CHeaderCtrlEx(const CHeaderCtrlEx&) = delete;
    CHeaderCtrlEx& operator=(const CHeaderCtrlEx&) = delete;

    // False when it holds a header already or there is none.
    bool SubclassWindow(win::ui::HeaderCtrl* header);
    void UnsubclassWindow();
    win::ui::HeaderCtrl* GetHeader() const { return m_header; }

    // 0 names ascending, 1 reversed.
    int GetSortToggle() const { return m_nSortToggle; }
    // Reverses the order and repaints the arrow.
    void ToggleSortDirection();
    // Where the arrow is drawn, in the header's client coordinates.
    RECT GetArrowRect() const;

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc);

    BitmapCore m_Separator;
    BitmapCore m_ArrowNormal;
    BitmapCore m_ArrowReversed;
    int m_nSortToggle = 0;
    win::ui::HeaderCtrl* m_header = nullptr;
    win::ui::WNDPROC m_previous = nullptr;
};

class CListCtrlPhoneBook : public win::ui::ListCtrl, public CExtendedRosterObserver {
public:
    // To the parent of the parent: a contact chosen (wParam the CGUIUser or 0 after deletes; lParam 1
    // for a double click).
    static constexpr UINT kContactChosen = 0x1020;
    // To the parent: a right press the chooser did not take (wParam 0, lParam 1).
    static constexpr UINT kRightPressed = 0x1021;
    // Posted to the parent after every refresh.
    static constexpr UINT kRefreshed = 0x1022;
    // WM_COMMAND to the parent for the Delete key.
    static constexpr UINT kDeleteCommand = 16101;
    // Posted to itself: the chooser is shown and dropped down.
    static constexpr UINT kShowChooser = 0x92449;
    static constexpr int kChooserId = 10000;
    static constexpr UINT kKindPicture = 10038, kArrowPicture = 2236;
    static constexpr int kItemHeight = 23;
    static constexpr COLORREF kBackground = 0x333333, kRowFill = 0x484848, kHoverFill = 0x616161,
                              kSelectedOutline = 0x999999, kText = 0xFFFFFF;

    CListCtrlPhoneBook();
    ~CListCtrlPhoneBook() override;

    // Set up as its pane made it: header, style, chooser, tip, and the observer attached.
    void PreSubclassWindow();
    // The phone book again from the manager (nothing while it is not loaded; the manager loads it).
    void Reload();
    // Refills the list from `contacts`, rows not named going.
    virtual void SetContacts(CGUIUsers* contacts);
    // The name and the default number's kind and number, on two lines; empty for no contact.
    virtual std::u16string GetToolTipText(int row);

    void SetFilter(const std::u16string& filter) { m_sFilter = filter; }
    const std::u16string& GetFilter() const { return m_sFilter; }
    int GetCurrentRow() const { return m_nCurrentRow; }
    int GetHoverRow() const { return m_nHoverRow; }
    CGUIUser* GetContact(int row) const;
    CHeaderCtrlEx& GetHeaderEx() { return m_Header; }
    CComboBoxPhoneNumbers* GetChooser() const { return m_pChooser.get(); }
    const win::ui::ToolTipCtrl& GetToolTip() const { return m_ToolTip; }

    // A contact's name as the list shows it: a phone-book contact's card name, else its GUI name.
    static std::u16string ShownName(CGUIUser* contact);
    static int CompareNames(LPARAM first, LPARAM second, LPARAM list);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The phone-book events of the manager.
    void OnDBPhoneBookInsert(CGUIUsers* users) override { Refresh(users, false, false); }
    void OnDBPhoneBookUpdate(CGUIUsers* users) override { Refresh(users, false, false); }
    void OnDBPhoneBookDelete(CGUIUsers* users) override;

protected:
    // The rows of `contacts`: deleted (deleteMode), else kept or added when the name passes the filter
    // and, outside refill mode, removed when it does not; in refill mode rows not named go.
    void Refresh(CGUIUsers* contacts, bool deleteMode, bool refill);
    // A click (point (-1, -1): Enter on the current row); true when it opened the chooser.
    bool OnItemClick(POINT point, bool doubleClick);
    LRESULT OnNumberChosen();
    void DrawRow(const win::ui::DRAWITEMSTRUCT& draw);
    void OnMouseMove(POINT point);
    // Keys before the list moves its selection; true when eaten.
    bool OnKey(WPARAM key);
    void SendToGrandparent(UINT message, WPARAM wParam, LPARAM lParam);

private:
    int m_nCurrentRow = -1;
    int m_nHoverRow = -1;
    BitmapCore m_KindPictures;
    BitmapCore m_DropArrow;
    CHeaderCtrlEx m_Header;
    std::unique_ptr<CComboBoxPhoneNumbers> m_pChooser;
    win::ui::ToolTipCtrl m_ToolTip;
    std::u16string m_sFilter;
    bool m_bAttached = false;
};
