// Settings page 6, "Blocked users": the contacts the user has blocked, each with its picture, its name
// and a check box; "Unblock" hands the checked ones to the main window, which unblocks them at once.
// The page keeps no settings. Its list is filled from the contacts' blocked flags when the window or
// the instant-messaging context asks (ReloadBlockedUsers) and afterwards follows the contacts it
// shows: a contact unblocked or renamed changes its row by itself. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckedListCtrl.h"
#include "model/BitmapCore.h"
#include "model/GUIUsers.h"
#include "runtime/Observer.h"
#include "settings/SettingsPageBase.h"
#include "settings/SettingsPages.h"

// The list of blocked contacts: one row per contact, whose item data holds one reference to it while
// the list observes it.
class CBlockedUsersListCtrl : public CCheckedListCtrl, public CObserver {
public:
    static constexpr int kRowHeight = 43;
    static constexpr UINT kDefaultPicture = 17011;
    static constexpr int kPictureWidth = 41, kPictureHeight = 34, kNameIndent = 51;
    // A contact is blocked while this bit of its roster flags is set; with kBothWays its own picture shows.
    static constexpr DWORD kBlocked = 0x8, kBothWays = 0x4;
    // The instant-messaging context's bulk clearing of blocked bits before it applies a privacy list.
    static constexpr DWORD kBulkClear = 0x800000;

    CBlockedUsersListCtrl();
    ~CBlockedUsersListCtrl() override;

    // A row for the contact at `row` (the list then observes it); the row's index, or -1.
    int AddUser(int row, CGUIUser* contact);
    // The row showing the contact, or -1.
    int FindUser(const CGUIUser* contact) const;
    // A new collection of the checked rows' contacts, keyed by user name.
    CObjPtr<CGUIUsers> GetCheckedUsers() const;
    CGUIUser* UserAt(int row) const;

protected:
    void DrawRowContent(HDC dc, int row, const RECT& content) override;
    // The row's contact no longer observed and its reference given back.
    void ReleaseRow(int row) override;
    // A contact the list shows changed: renamed or a new picture, its row is drawn again; unblocked
    // (outside the bulk clearing of a privacy-list reload), its row goes.
    void OnNotify(CEvtBase* event) override;

private:
    int FindSubject(const CSubject* subject) const;
    BitmapCore m_DefaultPicture;
};

class CPageBlockedUsers : public CSettingsPageBase, public ISettingsBlockedUsersPage {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8473, kIcon = 8419;
    static constexpr UINT IDC_LIST = 8474, IDC_UNBLOCK = 8475;
    static constexpr UINT kUnblockImage = 8475, kEmptyIcon = 8534;
    static constexpr COLORREF kEmptyFrame = RGB(0x9C, 0xAA, 0xB9);

    CPageBlockedUsers(CSettingsDlg* owner, std::u16string title);
    ~CPageBlockedUsers() override;

    void PageSaveChanges() override {}
    void LoadSettings() override {}
    void OnSignedIn() override {}
    void OnSignedOut() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    // Brings the rows in line with the blocked flags of every contact the program knows.
    void ReloadBlockedUsers() override;

    CBlockedUsersListCtrl& List() { return m_list; }
    CBtnEx& UnblockButton() { return m_btnUnblock; }

private:
    void OnUnblockClicked();
    LRESULT OnNotifyMsg(WPARAM, LPARAM lParam);
    // The list shown while it has rows; the empty drawing otherwise.
    void ShowListIfFilled();

    CBlockedUsersListCtrl m_list;
    CBtnEx m_btnUnblock;
    BitmapCore m_EmptyIcon;
};
