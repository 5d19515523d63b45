// The save-number pane of the dialer's utilities panel: the user gives the number on the dialer a name
// and a kind (mobile, home or office) and stores it as a new phone-book entry. Saving hands the entry
// to the extended-roster store, closes the utilities panel and makes the new entry the dialer's
// target. The dialer panel (the pane's grandparent) hears WM_DIALER_UTILS_CLOSED and
// WM_PHONEBOOK_ENTRY_PICKED. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SmallCtrls.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Window.h"

#include <string>

class CGUIUser;

class CSavePhoneDlg : public win::ui::Dialog, public CGuiNotifier {
public:
    static constexpr UINT kTemplateId = 16092;
    static constexpr UINT IDC_SAVE = 16093, IDC_KIND = 16129, IDC_NAME = 16130;
    static constexpr UINT kSaveStrip = 16094;
    static constexpr COLORREF kBack = 0x333333;
    // The kind list's items, in order: "Mobile", "Home" (the default), "Office".
    static constexpr int kDefaultKindIndex = 1;

    CSavePhoneDlg();
    ~CSavePhoneDlg() override;

    // The pane as a child of `parent` (the utilities panel), not shown.
    BOOL Create(win::ui::Window* parent);
    // The number to save, in international form; written by the dialer before it shows the pane.
    void SetNumber(const std::u16string& number) { m_strNumber = number; }
    const std::u16string& GetNumber() const { return m_strNumber; }

    CEditExt& GetNameEdit() { return m_edtName; }
    win::ui::ComboBox& GetKindList() { return m_cmbKind; }
    CBtnEx& GetSaveButton() { return m_btnSave; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnEraseBkgnd(HDC dc);
    LRESULT OnShowWindow(WPARAM show, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    void OnNameChanged();
    void OnSave();

private:
    // The kinds again (translated), "Home" selected, and the button's text.
    void FillKinds();
    void Layout();

    CEditExt m_edtName;
    win::ui::ComboBox m_cmbKind;
    CBtnEx m_btnSave;
    std::u16string m_strName;
    std::u16string m_strNumber;
};
