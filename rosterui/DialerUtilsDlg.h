// The dialer panel's utilities panel, shown under the number in place of the keypad: the phone book
// with its search field and the button to the phone-book window, the dialled numbers, or the
// save-number pane. A header strip carries the page's icon and title and a close button; an empty
// list shows a picture with "No phone entries\n were found". A right click on a single selected row
// offers Edit and Remove (phone book) or Remove (dialled numbers); every change goes to the
// extended-roster store, whose events the lists follow. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/ListCtrlPhoneBook.h"
#include "guiutils/SkinScrollbars.h"
#include "model/BitmapCore.h"
#include "rosterui/DialerPages.h"
#include "rosterui/ListCtrlDialedNumbers.h"
#include "rosterui/SavePhoneDlg.h"

#include <string>

class CDialerUtilsDlg final : public win::ui::Dialog, public CGuiNotifier, public IDialerUtilsPanel {
public:
    enum : int {
        IDC_CLOSE = 16085,
        IDC_DIALED = 16090,
        IDC_PHONE_BOOK_LIST = 16095,
        IDC_SEARCH = 16097,
        IDC_PHONE_BOOK = 16098,
        IDM_EDIT_ENTRY = 16100,
        IDM_REMOVE_ENTRY = 16101,
        IDM_REMOVE_DIALED = 16102,
    };
    static constexpr const char16_t* kSearchCue = u"  Find someone in my phone book";

    CDialerUtilsDlg();
    ~CDialerUtilsDlg() override;

    // IDialerUtilsPanel
    BOOL Create(win::ui::Window* parent) override;
    win::ui::Window* GetWindow() override { return this; }
    void SetMode(int mode) override;
    int GetMode() const override { return m_nMode; }
    void ResetSearchCue() override;
    void SetSaveNumber(const std::u16string& number) override { m_savePane.SetNumber(number); }

    bool IsEmpty() const { return m_bEmpty; }
    // The page's title as the header shows it (empty for none).
    std::u16string GetTitle() const;
    CListCtrlPhoneBook& GetPhoneBookList() { return m_phoneBook; }
    CListCtrlDialedNumbers& GetDialedList() { return m_dialed; }
    CSavePhoneDlg& GetSavePane() { return m_savePane; }
    CEditMsg& GetSearch() { return m_search; }
    CBtnEx& GetCloseButton() { return m_btnClose; }
    CBtnEx& GetPhoneBookButton() { return m_btnPhoneBook; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    LRESULT OnShowWindow(WPARAM show, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnClose();
    void OnPhoneBookButton();
    void OnSearchChange();
    LRESULT OnListChanged(WPARAM, LPARAM);
    LRESULT OnListMenu(WPARAM, LPARAM list);
    LRESULT OnListKey(WPARAM key, LPARAM);
    void OnEditEntry();
    void OnRemoveEntry();
    void OnRemoveDialed();

private:
    void InitTexts();
    void InitLists();
    void LayoutControls();
    void Paint(HDC dc, const RECT& client);
    // The single selected row of a list: its row, or -1 for none or more than one.
    static int SingleSelection(const win::ui::ListCtrl& list);
    // The phone-book row Edit and Remove act on: the single selected one, none while the phone book
    // is being updated (the update window is shown then).
    CObjPtr<CGUIUser> EntryToChange();
    // True while a phone-book change is on its way to the service (the update window is shown then).
    static bool PhoneBookBusy();

    CBtnEx m_btnClose;
    CListCtrlDialedNumbers m_dialed;
    CListCtrlPhoneBook m_phoneBook;
    CEditMsg m_search;
    CBtnEx m_btnPhoneBook;
    bool m_bEmpty = true;
    int m_nMode = kNone;
    BitmapCore m_leftCap, m_rightCap, m_headerFill, m_pageIcons, m_emptyPicture;
    CSavePhoneDlg m_savePane;
    SkinScrollState m_dialedScroll, m_phoneBookScroll;
};

// Makes the dialer panel's utilities panel this window (called once at start-up).
void RegisterDialerUtilsPanel();
