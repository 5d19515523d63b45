// The list of the phone book window: one owner-drawn 20-pixel row per phone-book contact with its name,
// its mobile, home and office numbers and its e-mail address. Populated, it takes the extended-roster
// store's cached phone book and then follows the store's insert, update and delete events as its
// observer; rows are matched by the contact object and each row holds one reference of its contact
// until the row goes. Only the name column sorts (case-blind); a typed letter selects the first name
// that begins with it. GUI thread only.
#pragma once

#include "history/HistoryBaseListCtrl.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"

#include <array>
#include <string>

class CGUIUsers;

class CPhoneBookMngmntListCtrl : public CHistoryBaseListCtrl, public CExtendedRosterObserver {
public:
    static constexpr int kPhoneBookRowHeight = 20;
    static constexpr int kColumns = 5;
    static constexpr int kNameColumn = 0, kEmailColumn = 4;

    CPhoneBookMngmntListCtrl();
    ~CPhoneBookMngmntListCtrl() override;

    // The texts of one contact as its row shows them: [0] the name, [1..3] the mobile, home and office
    // numbers formatted, [4] the e-mail text as stored. The last entry of a kind wins.
    static std::array<std::u16string, kColumns> RowTexts(CGUIUser& contact);
    // The name of a row: a phone-book contact's display name, anyone else's shown name.
    static std::u16string RowName(CGUIUser& contact);

    // The row's contact with a reference of the caller's (null for no row).
    CObjPtr<CGUIUser> GetContact(int row) const;
    // Makes the rows equal to the collection: new contacts get a row, listed ones keep theirs, the
    // others go.
    void FillFromUsers(CGUIUsers* users);
    bool IsPopulated() const { return m_bAttached; }

    // ---- the history list's slots ----
    void SetDefaultSortDirection(int column) override;
    void DrawItemContent(HDC dc, int row, const RECT& rect) override;
    std::u16string GetToolTipText(int row, int column) override;
    // Populate: attached to the store, filled from its cached phone book (which it starts loading when
    // it has none yet).
    void Fill() override;
    // Depopulate: detached from the store, every row deleted.
    void Detach() override;
    void ReleaseItem(LPARAM itemData) override;
    void InsertColumns() override;
    // Type-ahead: the first row from the top whose name starts with the character, case-blind.
    void OnChar(char16_t ch) override;

    // ---- the store's events ----
    void OnDBPhoneBookInsert(CGUIUsers* users) override;
    void OnDBPhoneBookUpdate(CGUIUsers* users) override;
    void OnDBPhoneBookDelete(CGUIUsers* users) override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static int CompareRows(LPARAM first, LPARAM second, LPARAM list);
    void AddRows(CGUIUsers* users);
    // The window hears the refresh (row -1, code 5) and the rows are sorted again by name, keeping the
    // direction.
    void AfterChange();

    bool m_bAttached = false;
};
