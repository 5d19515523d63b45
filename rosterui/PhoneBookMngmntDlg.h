// The phone-book window: the user's phone-book contacts in the history frame, made, edited and removed
// from it, one of a contact's numbers dialled from the row's menu, and telephone contacts imported
// from Outlook. Every change goes to the extended-roster store, whose events the list follows. The
// main window opens it as module 13; the object deletes itself after its window is gone. GUI thread
// only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/StaticEx.h"
#include "history/HistoryBaseDlg.h"
#include "rosterui/PhoneBookMngmntListCtrl.h"

#include <functional>
#include <string>
#include <vector>

class CGUIUsers;

// Posted by the window to itself once it is open: whether Outlook is there for the import.
inline constexpr UINT WM_CHECK_OUTLOOK = 0x1027;

// Creates Outlook's application object and lets it go again: the creation's HRESULT. The window's
// Import is on only when it succeeds. Registered at start-up with the import dialog, which reaches
// the same Outlook; without one (or with null) the check fails as where Outlook is not installed.
using OutlookCheck = std::function<HRESULT()>;
void RegisterOutlookCheck(OutlookCheck check);
bool HasOutlookCheck();
// The registered check's result; class-not-registered (0x80040154) without one.
HRESULT CheckOutlook();

class CPhoneBookMngmntDlg : public CHistoryBaseDlg<CPhoneBookMngmntListCtrl> {
public:
    enum : UINT {
        IDD = 9000,
        IDC_IMPORT = 9040,
        IDC_IMPORT_NOTE = 9041,
        IDM_EDIT = 9034,
        IDM_REMOVE = 9035,
        IDM_NEW = 9036,
        IDM_DIAL_HOME = 9037,
        IDM_DIAL_MOBILE = 9038,
        IDM_DIAL_OFFICE = 9039,
    };
    static constexpr int kKind = 13, kHelpTopic = 56, kBodyWidth = 714, kPhoneBookListWidth = 537;
    static constexpr UINT kHeaderStrip = 9010, kSelectorIcons = 9008, kNewImage = 9025, kEditImage = 9024,
                          kRemoveImage = 9023, kImportImage = 9042;
    static constexpr DWORD kStatisticImport = 184;

    CPhoneBookMngmntDlg();
    ~CPhoneBookMngmntDlg() override;

    // ---- the frame's operations ----
    void FillViews() override;
    std::u16string GetViewHeading(int view) override;
    std::u16string GetViewTitle(int view) override;
    void InitOwnControls() override;
    void LayoutOwnControls() override;
    void ApplyOwnTexts() override;
    void UpdateButtons() override;
    void OnBtnNew() override;
    void OnBtnEdit() override;
    void OnBtnRemove() override;
    void OnItemDoubleClick() override { OnBtnEdit(); }
    void OnItemRightClick() override;
    int GetBodyWidth() const override { return kBodyWidth; }
    int GetHelpTopic() const override { return kHelpTopic; }

    // The import of telephone contacts (the Import button, or the main window's import command).
    void OnImport();
    bool IsImportInProgress() const { return m_bImportInProgress; }
    bool IsOutlookOK() const { return m_bOutlookOK; }
    CBtnEx& GetImportButton() { return m_btnImport; }
    CStaticEx& GetImportNote() { return m_lblImportNote; }
    CGUIUser* GetContextContact() const { return m_pContextContact.Get(); }

    // The contacts of the import's entry texts (model/PhoneContactLine.h), keyed by their phone-book
    // guids: only an entry with a name and a number makes one, the first number its default.
    static CObjPtr<CGUIUsers> ContactsFromImport(const std::vector<std::u16string>& entries);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // True while a phone-book change is on its way to the service (the update window is shown then).
    static bool PhoneBookBusy();
    void OnItemDialTo(UINT command);
    void OnCheckOutlook();

    CBtnEx m_btnImport;
    CStaticEx m_lblImportNote;
    CObjPtr<CGUIUser> m_pContextContact;
    bool m_bOutlookOK = false;
    bool m_bImportInProgress = false;
};
