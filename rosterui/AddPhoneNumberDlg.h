// The window that asks for a telephone number of one contact (module 49 of the main window): the
// country, the number and its kind (mobile, home, office). "Save & call" places the call and, once it
// is placed, adds the number to the contact's phone-book record; "Save" only adds it. For a contact
// of the Skype kind the call button reads "Call" and nothing is ever saved. Modeless, owned by the
// desktop; when its window goes it tells the main window. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GUIUser.h"
#include "platform/ui/ComboBox.h"
#include "runtime/ObjPtr.h"

#include <memory>
#include <string>

class CCountriesCtrl;

class CAddPhoneNumberDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 9706;
    static constexpr UINT IDC_NUMBER = 9707, IDC_CALL = 9708, IDC_SAVE = 9709, IDC_CANCEL = 9710, IDC_KIND = 9720;
    static constexpr UINT kCallStrip = 9726, kButtonStrip = 2017, kPickerButton = 9021, kPickerId = 3;
    static constexpr int kBodyWidth = 460, kBodyHeight = 200, kTextLimit = 50, kIconCell = 72, kModuleId = 49;
    static constexpr const char16_t* kNumberCue = u"  Enter a phone number";

    explicit CAddPhoneNumberDlg(win::ui::Window* parent = nullptr);
    ~CAddPhoneNumberDlg() override;

    // Keeps the contact (one reference) and repaints.
    void SetContact(CGUIUser* contact);
    CGUIUser* GetContact() const { return m_pContact.Get(); }

    // The number completed to international form with the chosen kind (0 mobile, 1 home, 2 office);
    // false, after the kind's message, when it cannot be completed.
    bool GetNumberAndKind(std::u16string& full, int& kind);
    // Adds the number to a copy of the contact and hands it to the store: 1 when handed over, else 0.
    int SaveNumber();

    CEditDial& GetNumberEdit() { return m_edtNumber; }
    CBtnEx& GetCallButton() { return m_btnCall; }
    CBtnEx& GetSaveButton() { return m_btnSave; }
    CBtnEx& GetCancelButton() { return m_btnCancel; }
    win::ui::ComboBox& GetKindList() { return m_cmbKind; }
    CCountriesCtrl* GetPicker() const { return m_pPicker.get(); }

    void OnLangChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    void OnOK() override {}
    void OnNumberChanged();
    LRESULT OnCountrySelected(WPARAM index, LPARAM);
    LRESULT OnNumberEnter(WPARAM, LPARAM);
    void OnCall();
    void OnSave();
    void OnCancelButton();

private:
    void SetTexts();
    void Layout();
    void UpdateButtons();
    bool IsSkypeContact() const;
    bool ValidateNumber(std::u16string& full, const std::u16string& message);
    POINT BodyOrigin() const;

    CObjPtr<CGUIUser> m_pContact;
    CEditDial m_edtNumber;
    CBtnEx m_btnCall, m_btnSave, m_btnCancel;
    win::ui::ComboBox m_cmbKind;
    std::unique_ptr<CCountriesCtrl> m_pPicker;
};
