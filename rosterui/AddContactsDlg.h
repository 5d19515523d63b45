// The add-contacts picker: a small pop-up from which the user picks contacts for what another window
// is doing (a chat, a video message, a running call, files, the dialer, the screen-sharing side bar).
// It shows a header, one page (the contacts in an embedded contact-list panel, a phone page or a
// share-link page), an "Add" button and a close button; it fills its contact page from the user
// directory, leaving out the host's contacts and those that cannot take part, hands the chosen ids to
// its host and closes. The picker owns itself: it is deleted after its window went. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/DialerPages.h"

#include <memory>
#include <string>
#include <vector>

// Sent to the host: the chosen contacts (lParam a new std::vector of bare ids that the host deletes),
// and the end of the picker.
inline constexpr UINT WM_VC_ADDUSERS = 0xFBD;
inline constexpr UINT WM_ADDCONTACTS_CLOSED = 0xFBA;

// The chosen contacts' bare ids in selection order.
using CStringArray = std::vector<std::u16string>;

// What the screen-sharing side bar tells the picker it opens: the screen edge it is docked at
// (2 the right edge).
struct IAddContactsDockSide {
    virtual int DockingEdge() = 0;

protected:
    ~IAddContactsDockSide() = default;
};

class CAddContactsDlg : public win::ui::Dialog, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplateId = 16145;
    enum : int { IDC_ADD = 16148, IDC_CLOSE = 16149 };
    enum : WORD { PAGE_CONTACTS = 1, PAGE_PHONE = 2, PAGE_CALLME_LINK = 4, PAGE_BROADCAST_LINK = 16 };
    enum : int {
        MODE_CHAT = 0,
        MODE_VIDEO_MESSAGE = 1,
        MODE_CALL = 3,
        MODE_FILES = 4,
        MODE_VIDEO_MESSAGE_2 = 6,
        MODE_DIALER = 43,
        MODE_SIDE_BAR = 50
    };

    // `host` (may be null) gets the results; `existing` (may be null) are the contacts it has.
    CAddContactsDlg(win::ui::Window* host, CGUIUsers* existing, int mode, WORD pages);
    ~CAddContactsDlg() override;

    // Creates the window as the host's pop-up and shows it; FALSE when a page could not be made (the
    // object then deletes itself as its window goes).
    BOOL Create();

    void SetExistingUsers(CGUIUsers* users);
    // Refills the contact page from the user directory.
    void LoadContacts();
    void SetDialerCountry(int index);
    void SetPageLink(const std::u16string& text, int flag);
    // Whether the selected contacts may be added.
    BOOL CanAddSelection();
    void OnAdd();
    // The picker's rectangle on screen for its mode, from the host's client area.
    RECT PlaceRect();
    void Place(bool move);
    CBuddyListDlg& ContactsPage() { return m_contacts; }

    // ---- state ----
    std::u16string m_strLinkText;
    BitmapCore m_header;
    HWND m_hHostWnd;
    BOOL m_bRestricted;
    CBtnEx m_btnClose;
    CBtnEx m_btnAdd;
    CObjPtr<CGUIUsers> m_spExisting;
    int m_nWidth = 0;
    int m_nMode;
    std::u16string m_strHeader;
    CBuddyListDlg m_contacts;
    std::unique_ptr<IPickerPhonePage> m_phonePage;
    std::unique_ptr<IPickerLinkPage> m_linkPage;
    WORD m_nPages;

protected:
    BOOL OnInitDialog() override;
    void OnLangChanged() override;
    void PostNcDestroy() override;

    LRESULT OnCreate(WPARAM, LPARAM);
    void OnSize(UINT type, int width, int height);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnLButtonDown(UINT flags, POINT point);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    void OnCloseButton();
    void OnAddButton() { OnAdd(); }
    LRESULT OnTreeSelection(WPARAM, LPARAM);
    LRESULT OnRButtonDownTree(WPARAM, LPARAM);
    LRESULT OnDblClickTree(WPARAM, LPARAM);
    LRESULT OnRegroup(WPARAM, LPARAM);

private:
    void SetupButtons();
    void UpdateButtonTexts();
    void PrepareContactsPage();
    void Layout();
    void UpdateHeader();
    bool IsExistingUser(const std::u16string& jid) const;
    // Whether the contact belongs on the contact page.
    bool IsListed(CGUIUser* user) const;
    bool HasContactsPage() const { return m_bContactsCreated && !m_contacts.IsDestroyed(); }
    bool m_bContactsCreated = false;
    win::ui::Window* HostWindow() const;
    void UpdateAddButton();
};
