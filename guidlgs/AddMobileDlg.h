// "Add mobile phone": the video-message window's list of mobile recipients. It starts with the
// window's entries ("name;number"), lets the user type numbers with a country picker (a "+" prefix
// picks its country, a picked country rewrites the prefix), remove entries and hands the list back on
// OK. A number that cannot be made international, or one already listed, is refused with a message
// box. Enter in the number field adds; Enter elsewhere ends nothing. Modal. GUI thread only.
#pragma once

#include "guidlgs/ItemsListCtrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"

#include <memory>
#include <string>
#include <vector>

class CCountriesCtrl;

class CAddMobileDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6580;
    static constexpr UINT IDC_ADD = 6581, IDC_PHONE_BOOK = 6582, IDC_REMOVE = 6583, IDC_OK = 6584, IDC_CANCEL = 6585,
                          IDC_LIST = 6586, IDC_NUMBER = 6588, IDC_COUNTRY = 2218;
    static constexpr UINT kOkStrip = 2017, kAddStrip = 6591, kRemoveStrip = 6592, kPhoneBookStrip = 6593,
                          kHeaderPicture = 6590, kPhonePicture = 6594, kBulletPicture = 6442, kListBar = 2179,
                          kRowIcon = 6603, kFlagButton = 9021;
    static constexpr int kBodyWidth = 444, kBodyHeight = 407, kNumberLimit = 50, kTextIndent = 13, kHelpTopic = 58;
    static constexpr COLORREF kBodyColour = 0xF0F0F0, kListFrame = 0xD3C2A9;

    // `entries` holds the current "name;number" texts; after IDOK it holds the list's entries.
    CAddMobileDlg(win::ui::Window* parent, std::vector<std::u16string>& entries);
    ~CAddMobileDlg() override;

    std::vector<std::u16string>& Entries() { return m_entries; }

    void OnAdd();
    void OnRemove();

    CBtnEx& AddButton() { return m_btnAdd; }
    CBtnEx& RemoveButton() { return m_btnRemove; }
    CBtnEx& PhoneBookButton() { return m_btnPhoneBook; }
    CBtnEx& OkButton() { return m_btnOK; }
    CBtnEx& CancelButton() { return m_btnCancel; }
    CEditDial& NumberEdit() { return m_editNumber; }
    CItemsListCtrl& List() { return m_list; }
    CCountriesCtrl* CountryPicker() { return m_picker.get(); }

    int GetHelpTopic() const override { return kHelpTopic; }
    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter outside the number field ends nothing.
    void OnOK() override {}

private:
    RECT At(int left, int top, int width, int height) const;
    void SetupButtons();
    void SetupColumns();
    void ApplyTexts();
    void ResetNumberEdit();
    void SetupNumberEdit();
    void CreateCountryPicker();
    void PlaceControls();
    bool IsNumberListed(const std::u16string& number) const;
    void AddEntry(const std::u16string& number);
    void DetectCountry();

    void OnBtnOK();
    void OnBtnCancel();
    void OnPhoneBook() {}
    void OnEditChange();
    LRESULT OnEditEnter(WPARAM, LPARAM);
    LRESULT OnCountrySelected(WPARAM, LPARAM);
    LRESULT OnListKey(WPARAM, LPARAM);
    LRESULT OnNotify(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);

    std::vector<std::u16string>& m_entries;
    const std::vector<std::u16string> m_initial;
    CBtnEx m_btnAdd, m_btnPhoneBook, m_btnRemove, m_btnOK, m_btnCancel;
    CEditDial m_editNumber;
    CItemsListCtrl m_list{CItemsListCtrl::Entries::kTexts};
    std::unique_ptr<CCountriesCtrl> m_picker;
    BitmapCore m_header, m_phone, m_bullet, m_listBar;
};
