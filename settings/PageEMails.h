// Settings page 12, "E-mails": the language of the service's e-mails to the user, and whether the
// service e-mails a notice of each new video message and its news and offers. The settings live in
// the user's card on the service: signed in, the page reads them (GetUserInformation) and Save writes
// them (ModifyUserInformation) as a pending save of the settings window. GUI thread only.
#pragma once

#include "guiutils/CheckBoxEx.h"
#include "guiutils/ComboBoxExt.h"
#include "services/NetUsage.h"
#include "services/Soap.h"
#include "settings/SettingsPageBase.h"

class CPageEMails : public CSettingsPageBase, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 8511, kIcon = 8425;
    static constexpr UINT IDC_LANGUAGE = 8512, IDC_VIDEO_MESSAGES = 8513, IDC_NEWS = 8514;

    CPageEMails(CSettingsDlg* owner, std::u16string title);
    ~CPageEMails() override;

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override {}
    void OnSignedIn() override;
    void OnSignedOut() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    // The GetUserInformation reply and its failure.
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    CComboBoxExt& LanguageBox() { return m_cbLanguage; }
    CCheckBoxCtrl& VideoMessagesBox() { return m_chkVideoMessages; }
    CCheckBoxCtrl& NewsBox() { return m_chkNews; }
    bool IsLoaded() const { return m_bLoaded; }
    // The locale code of the selected language (empty with none selected).
    std::u16string SelectedLocale() const;

private:
    // The reply sink of ModifyUserInformation, with a token of its own.
    class CSoapSaveChanges : public SOAPUtils::CEvents {
    public:
        explicit CSoapSaveChanges(CPageEMails& page) : m_page(page) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;

    private:
        CPageEMails& m_page;
    };

    // The list entry of a locale code; the first for one the table does not know.
    int EntryOf(const std::u16string& locale) const;
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

    CComboBoxExt m_cbLanguage;
    CCheckBoxCtrl m_chkVideoMessages;
    CCheckBoxCtrl m_chkNews;
    NetUsage m_fetch;
    CSoapSaveChanges m_save{*this};
    bool m_bLoaded = false;
    int m_nLoadedLanguage = 0;
    bool m_bLoadedVideoMessages = false;
    bool m_bLoadedNews = false;
};
