// The contact picker lists of the program's dialogs: report lists of two columns (a drawn check box
// and the contact) in which the user ticks contacts. Each row carries one contact; the check state is
// kept per contact by its bare jid, also for contacts not listed. A click anywhere on a row toggles its
// contact and tells the parent (WM_CHECKBOXMULTI_CLICK); the box under the pointer shows its "hot"
// cell, on one contact at a time. Column titles sort (by name A to Z first, or unchecked first);
// columns cannot be dragged wider. The list observes its contacts and repaints when one changes.
// CListGroupContacts has 33-pixel zebra rows with a pale selection; CListFriends 57-pixel flat rows
// with larger pictures and skinned scroll bars once it holds two rows. GUI thread only.
#pragma once

#include "guidlgs/ListedUsers.h"
#include "guiutils/SkinScrollbars.h"
#include "model/BitmapCore.h"
#include "model/GUIUser.h"
#include "platform/ui/ListCtrl.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"

#include <string>
#include <unordered_map>

// The check state of a contact: the box's strip cell is the state.
enum eCheckBoxState : int32_t {
    CHECKBOX_UNCHECKED = 0,
    CHECKBOX_UNCHECKED_HOT = 1, // under the pointer
    CHECKBOX_CHECKED = 2,
    CHECKBOX_CHECKED_HOT = 3,
    CHECKBOX_LOCKED = 4,        // greyed, never toggled
    CHECKBOX_LOCKED_CHECKED = 5, // never toggled; sorted with the checked ones
    CHECKBOX_OTHER_6 = 6,       // values an owner may store: kept by a click
    CHECKBOX_OTHER_7 = 7,
};

// Sent to the parent after the user changed (or clicked) a contact's check: wParam 0, lParam 0.
inline constexpr UINT WM_CHECKBOXMULTI_CLICK = 0xFD4;

// The state a click leaves: unchecked becomes checked under the pointer, checked becomes unchecked
// under the pointer, the others stay.
eCheckBoxState CheckStateAfterClick(eCheckBoxState state);
// The state a selection toggle leaves: the check flips without the pointer mark.
eCheckBoxState CheckStateAfterToggle(eCheckBoxState state);
// The state without the pointer mark (1 becomes 0, 3 becomes 2) and with it (0 becomes 1, 2 becomes 3).
eCheckBoxState CheckStateWithoutMark(eCheckBoxState state);
eCheckBoxState CheckStateWithMark(eCheckBoxState state);
// The sort rank of a state in the check column: checked 1, locked 2, unchecked 3.
int CheckStateRank(eCheckBoxState state);

class CListGroupContacts : public win::ui::ListCtrl, public CObserver {
public:
    // Pictures: the default contact picture, the box strip (8 cells of 13 x 13) and the locked overlay.
    static constexpr UINT kDefaultPicture = 17011, kCheckStrip = 2154, kLockedOverlay = 2106;
    static constexpr int kCheckCell = 13;
    static constexpr int kNameColumnWidth = 212;
    static constexpr COLORREF kSelectedFill = 0xF7F1E4, kSelectedOutline = 0xEDDAAA, kGreyText = 0x666666,
                              kNameText = 0x000000;

    CListGroupContacts();
    ~CListGroupContacts() override;

    // The list's style on a list the dialog made: a report view with one selected row at most, the
    // selection always shown, owner-drawn fixed rows, a tab stop; the row height measured.
    virtual void PreSubclassWindow();

    // Observes the contact, adds a row for it at the end and repaints; the row's index.
    virtual int AddUser(CGUIUser* user);
    // The contact of a row; null for a row without one.
    CGUIUser* GetUser(int row) const;

    // Stores a contact's state; a state under the pointer takes the pointer mark from every other
    // contact. Neither repaints nor tells the parent.
    void SetCheckState(const std::u16string& jid, eCheckBoxState state);
    // The stored state; unchecked for a contact without one.
    eCheckBoxState GetCheckState(const std::u16string& jid) const;
    void SetItemCheckState(int row, eCheckBoxState state);
    eCheckBoxState GetItemCheckState(int row) const;
    // The listed rows whose contact is checked (2 or 3).
    int GetCheckedCount() const;

    // Sorts by a column: another column than the last starts A to Z (unchecked first) under the up
    // arrow; the same column again flips, unless `keepDirection`. A column beyond the header: nothing.
    void SortByColumn(int column, BOOL keepDirection);
    // The sort callback over two rows' contacts; `list` is the list.
    static int CompareItems(LPARAM first, LPARAM second, LPARAM list);

    // The box's hot rectangle on a row with bounds (left, top).
    static RECT GetCheckBoxRect(const RECT& bounds);

    int GetHotItem() const { return m_nHotItem; }
    int GetSortColumn() const { return m_nSortColumn; }
    int GetSortDirection() const { return m_nSortDirection; }
    int GetRowHeight() const { return m_nItemHeight; }
    // A row height of the owner's choosing, for the rows measured from then on.
    void SetRowHeight(int height)
    {
        m_nItemHeight = height;
        MeasureOwnerDrawnRows();
    }

    // A change of a listed contact repaints the list.
    void OnNotify(CEvtBase* event) override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // The row's look and its cells.
    virtual void DrawItem(HDC dc, int row, const RECT& rect);
    virtual void DrawRowBackground(HDC dc, int row, const RECT& rect, bool selected, eCheckBoxState state);
    virtual POINT CheckBoxOffset() const { return POINT{12, 12}; }
    virtual void DrawUserCell(HDC dc, int row, const RECT& cell, CGUIUser* user, eCheckBoxState state);
    void DrawCheckBox(HDC dc, const RECT& cell, eCheckBoxState state);
    // The contact's picture, else the default one.
    const BitmapCore& PictureOf(CGUIUser* user) const;
    virtual void OnDestroy();

    BOOL OnEraseBkgnd(HDC dc);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonDown(UINT flags, POINT point);
    void OnItemChanging(const win::ui::NMLISTVIEW& nm);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) { return ListCtrl::DefWindowProc(message, wParam, lParam); }

    std::unordered_map<std::u16string, eCheckBoxState> m_mapCheckStates;
    CListedUsers m_Users;
    int m_nHotItem = -1;
    int m_nSortColumn = -1;
    int m_nSortDirection = -1;
    COLORREF m_clrBackground = 0xFFFFFF;
    COLORREF m_clrEvenRow = 0xFFFFFF;
    COLORREF m_clrOddRow = 0xF5F5F5;
    int m_nItemHeight = 33;
    BitmapCore m_DefaultPicture;
    BitmapCore m_CheckBoxes;
    BitmapCore m_LockedOverlay;

private:
    void RepaintHotRect(int row);
    // A row going: its contact is no longer observed nor held unless another row shows it.
    void Unlist(LPARAM data);
};

class CListFriends : public CListGroupContacts {
public:
    CListFriends();
    ~CListFriends() override;

    // Also skins the scroll bars when the list gets its second row.
    int AddUser(CGUIUser* user) override;
    bool HasSkinnedBars() const { return m_bSkinned; }

protected:
    void DrawRowBackground(HDC dc, int row, const RECT& rect, bool selected, eCheckBoxState state) override;
    POINT CheckBoxOffset() const override { return POINT{12, 22}; }
    void DrawUserCell(HDC dc, int row, const RECT& cell, CGUIUser* user, eCheckBoxState state) override;
    void OnDestroy() override;

private:
    SkinScrollState m_scroll;
    bool m_bSkinned = false;
};
