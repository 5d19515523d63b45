// The modal editor of one phone-book entry: a name, a mobile, a home and an office number, each with
// its country picker and Call button, and an e-mail address. Opened with a contact it edits that
// contact's entry; opened without one it makes a new entry, its name then a combo box in which a name
// is typed or one of the contacts is picked. Save checks the fields, builds a fresh contact from them
// and hands it to the extended-roster store as an insert or an update. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxContacts.h"
#include "guiutils/EditEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"

#include <array>
#include <memory>
#include <string>

class CCountriesCtrl;

class CEditPhoneItemDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 9011;
    static constexpr UINT IDC_NAME_COMBO = 9007, IDC_NAME_EDIT = 9016, IDC_EMAIL = 9733, IDC_SAVE = 9030,
                          IDC_CANCEL = 9031;
    // The number rows by kind: mobile, home, office.
    static constexpr std::array<UINT, 3> kNumberIds{9018, 9017, 9019};
    static constexpr std::array<UINT, 3> kCallIds{9724, 9722, 9723};
    static constexpr std::array<UINT, 5> kLabelIds{9012, 9014, 9013, 9015, 9732}; // name, then by kind, e-mail
    static constexpr UINT kButtonStrip = 2017, kCallStrip = 9725, kHeaderPicture = 9029, kRowIcons = 9028;
    static constexpr int kBodyWidth = 390, kBodyHeight = 323, kTextLimit = 50;
    static constexpr const char16_t* kNumberCue = u"  Enter a phone number";

    CEditPhoneItemDlg(CGUIUser* contact, win::ui::Window* parent);
    ~CEditPhoneItemDlg() override;

    // Two entries are the same: user names, phone-book ids, phone-book kind (and then display names)
    // and the entries of every kind with their texts and default flags.
    static bool IsSameEntry(CGUIUser* a, CGUIUser* b);

    // Builds the entry from the fields and hands it to the store; false when a field was refused or
    // the entry is unchanged (nothing sent).
    bool SaveEntry();
    // Whether the last save found the entry unchanged.
    bool WasUnchanged() const { return m_bUnchanged; }

    CGUIUser* GetContact() const { return m_pContact.Get(); }
    bool IsNewMode() const { return m_bNewMode; }
    CComboBoxContacts& GetNameCombo() { return m_cmbName; }
    CEditEx& GetNameEdit() { return m_edtName; }
    // The number edit of a kind (0 mobile, 1 home, 2 office).
    CEditDial& GetNumberEdit(int kind) { return m_edtNumbers[static_cast<size_t>(kind)]; }
    CCountriesCtrl* GetPicker(int kind) const { return m_pickers[static_cast<size_t>(kind)].get(); }
    CBtnEx& GetCallButton(int kind) { return m_btnCall[static_cast<size_t>(kind)]; }
    CEditMsg& GetEmailEdit() { return m_edtEmail; }
    CBtnEx& GetSaveButton() { return m_btnSave; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    void OnOK() override {}
    LRESULT OnDestroyDlg(WPARAM, LPARAM);
    void OnSave();
    void OnCancelButton();
    void OnCall(UINT id);
    void OnNumberChanged(int kind);
    void OnMobileChanged() { OnNumberChanged(0); }
    void OnHomeChanged() { OnNumberChanged(1); }
    void OnOfficeChanged() { OnNumberChanged(2); }
    void OnTextChanged();
    LRESULT OnCountrySelected(WPARAM index, LPARAM id);
    LRESULT OnContactPicked(WPARAM, LPARAM);
    LRESULT OnContactsChanged(WPARAM, LPARAM);

private:
    void SetTexts();
    void Layout();
    void FillFromContact();
    void UpdateControls(bool armed);
    void SyncCountryFromNumber(int kind);
    bool ValidateEmail(std::u16string& email);
    // The row's number in international form (empty for an empty row); false, after the message when
    // one is given, when text is there but no country.
    bool ValidateNumber(int kind, const std::u16string& message, std::u16string& number);
    std::u16string EnteredName();
    bool HasName();
    bool HasNumber(int kind);
    // The body's top-left corner in window coordinates, where the children are placed.
    POINT BodyOrigin() const;
    void ShowBox(const std::u16string& text);

    CObjPtr<CGUIUser> m_pContact;
    bool m_bNewMode = false;
    bool m_bUnchanged = false;
    CComboBoxContacts m_cmbName;
    CEditEx m_edtName;
    std::array<CEditDial, 3> m_edtNumbers;
    CEditMsg m_edtEmail;
    std::array<CStaticEx, 5> m_labels;
    CBtnEx m_btnSave, m_btnCancel;
    std::array<CBtnEx, 3> m_btnCall;
    std::array<std::unique_ptr<CCountriesCtrl>, 3> m_pickers;
    BitmapCore m_header, m_rowIcons;
};
