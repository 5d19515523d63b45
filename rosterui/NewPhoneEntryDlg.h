// The modal dialog that keeps a telephone number the user has just used: it shows the number, takes a
// typed name or a picked contact and the kind of the number (mobile, home, office), then hands the
// store a new phone-book entry or the picked contact with the number added or replaced. The main
// window runs it over itself for a telephone contact. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxContacts.h"
#include "guiutils/ComboBoxPhoneNumbers.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"

#include <string>

class CNewPhoneEntryDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 9715;
    static constexpr UINT IDC_NAME = 9716, IDC_SAVE = 9717, IDC_CANCEL = 9718, IDC_KIND = 9721;
    static constexpr UINT kButtonStrip = 2017;
    static constexpr int kBodyWidth = 410, kBodyHeight = 191, kKindItemHeight = 15, kIconCell = 73;
    static constexpr COLORREF kNumberColour = 0xB79921;

    // `number` is saved as it is given (no formatting, no country conversion).
    CNewPhoneEntryDlg(std::u16string number, win::ui::Window* parent);
    ~CNewPhoneEntryDlg() override;

    const std::u16string& GetNumber() const { return m_strNumber; }
    CComboBoxContacts& GetNameCombo() { return m_cmbName; }
    CComboBoxNewNumber& GetKindCombo() { return m_cmbKind; }
    CBtnEx& GetSaveButton() { return m_btnSave; }
    CBtnEx& GetCancelButton() { return m_btnCancel; }

    // Save: false when nothing went to the store (the update window came up instead, the replace
    // question was answered No, or the picked item has no key); the dialog then stays open.
    bool SaveEntry();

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
    LRESULT OnNameChanged(WPARAM, LPARAM);

private:
    void SetTexts();
    void Layout();
    void UpdateSave();
    POINT BodyOrigin() const;

    std::u16string m_strNumber;
    CComboBoxContacts m_cmbName;
    CComboBoxNewNumber m_cmbKind;
    CBtnEx m_btnSave, m_btnCancel;
};
