// Settings page 5, "Personal": who may find the user's profile by searching the service, and who may
// see the user's birthday and gender. The choices live on the service: signed in, the page fetches
// them (GetPrivacy) and Save sends them back (SetPrivacy) as a pending save of the settings window;
// a saved card goes to the main window's profile editor. GUI thread only.
#pragma once

#include "guiutils/CheckBoxEx.h"
#include "model/MyCardInfo.h"
#include "services/NetUsage.h"
#include "services/Soap.h"
#include "settings/SettingsPageBase.h"

#include <array>

class CPagePersonal : public CSettingsPageBase, public SOAPUtils::CEvents {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8463, kIcon = 8418;
    // The three groups: search (value 0-2), birthday, gender; each id is its group's value 0.
    static constexpr UINT IDC_SEARCH_ANYONE = 8464, IDC_SEARCH_KNOWN = 8465, IDC_SEARCH_NOBODY = 8466,
                          IDC_BIRTHDAY_ANYONE = 8467, IDC_GENDER_ANYONE = 8470;
    // The long search choice takes two lines: the choice below moves down this far.
    static constexpr int kTwoLineShift = 16;

    CPagePersonal(CSettingsDlg* owner, std::u16string title);
    ~CPagePersonal() override;

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override {}
    void OnSignedIn() override;
    void OnSignedOut() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    // The GetPrivacy reply and its failure.
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    // The radio button with that id (8464-8472).
    CCheckBoxCtrl& Choice(UINT id) { return m_choices[id - IDC_SEARCH_ANYONE]; }
    bool IsPrivacyLoaded() const { return m_bLoaded; }
    CMyCardInfo* GetCard() const { return m_pCard.Get(); }

private:
    // The reply sink of SetPrivacy, with a token of its own.
    class CSoapSaveChanges : public SOAPUtils::CEvents {
    public:
        explicit CSoapSaveChanges(CPagePersonal& page) : m_page(page) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;

    private:
        CPagePersonal& m_page;
    };

    // Checks the button of value `value` in the group whose first button is `first`; other values
    // check none.
    void CheckGroup(UINT first, int value);
    // Whether the group matches its loaded value.
    bool GroupMatches(UINT first, int loaded);
    // The value the group's buttons give (third button, or none: 2).
    int GroupValue(UINT first);
    bool Checked(UINT id) { return Choice(id).GetCheck() == BST_CHECKED; }
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

    std::array<CCheckBoxCtrl, 9> m_choices;
    NetUsage m_fetch;
    CSoapSaveChanges m_save{*this};
    CObjPtr<CMyCardInfo> m_pCard;
    int m_nLoadedSearch = -1, m_nLoadedBirthday = -1, m_nLoadedGender = -1;
    bool m_bLoaded = false;
};
