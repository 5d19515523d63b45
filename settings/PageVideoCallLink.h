// Settings page 9, "Call Me link": whether calls through the user's Call Me link need a password, the
// password, whether people without an account may call through it, and the link to the page that
// makes a Call Me button. The settings live on the service: signed in, the page takes them from the
// main window and Save sends them (SetCallMeParams) as a pending save of the settings window; signed
// out, everything is empty and disabled. GUI thread only.
#pragma once

#include "guiutils/CheckBoxEx.h"
#include "guiutils/EditEx.h"
#include "guiutils/StaticEx.h"
#include "model/BitmapCore.h"
#include "services/NetUsage.h"
#include "services/Soap.h"
#include "settings/SettingsPageBase.h"

class CPageVideoCallLink : public CSettingsPageBase, public SOAPUtils::CEvents {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8491, kIcon = 8422;
    static constexpr UINT IDC_NO_PASSWORD = 8492, IDC_PASSWORD = 8493, IDC_PASSWORD_EDIT = 8494,
                          IDC_ENABLE = 8495, IDC_DISABLE = 8496, IDC_BUTTON_LINK = 8497;
    static constexpr UINT kInfoIcon = 17006, kBadge = 8533;
    // The partner page that makes a Call Me button.
    static constexpr int kButtonLinkId = 4;
    static constexpr size_t kMinPassword = 4, kMaxPassword = 8;

    CPageVideoCallLink(CSettingsDlg* owner, std::u16string title);
    ~CPageVideoCallLink() override;

    bool CanLeavePage() override;
    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override {}
    void OnSignedIn() override;
    void OnSignedOut() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    // The SetCallMeParams reply (any reply is a success) and its failure.
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    CCheckBoxCtrl& Button(UINT id);
    CEditEx& PasswordEdit() { return m_edPassword; }
    CLinkCtrlEx& ButtonLink() { return m_lnkButton; }

private:
    bool Checked(UINT id) { return Button(id).GetCheck() == BST_CHECKED; }
    void OnPasswordChosen();
    void OnNoPasswordChosen();
    LRESULT OnNotifyMsg(WPARAM, LPARAM lParam);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

    CCheckBoxCtrl m_buttons[4]; // 8492, 8493, 8495, 8496
    CEditEx m_edPassword;
    CLinkCtrlEx m_lnkButton;
    BitmapCore m_InfoIcon;
    BitmapCore m_Badge;
    std::u16string m_strLoadedPassword;
    bool m_bLoadedEnabled = false;
    std::u16string m_strSentPassword, m_strSentEnable;
    NetUsage m_usage;
};
