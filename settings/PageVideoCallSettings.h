// Settings page 7, "Video call settings": who may call the user and whether the own video shows by
// itself when a call starts (the user's privacy flags, held by the instant-messaging context and
// handed to the page with SetPrivacyFlags), what happens when a called person does not answer, and
// the frame rate of screen sharing (both in the "General" group). GUI thread only.
#pragma once

#include "guiutils/CheckBoxEx.h"
#include "guiutils/ComboBoxExt.h"
#include "guiutils/StaticEx.h"
#include "model/BitmapCore.h"
#include "settings/SettingsPageBase.h"
#include "settings/SettingsPages.h"

class CPageVideoCallSettings : public CSettingsPageBase, public ISettingsVideoCallPage {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8476, kIcon = 8420;
    static constexpr UINT IDC_ACCEPT_ANYONE = 8477, IDC_ACCEPT_CONTACTS = 8478, IDC_AFTER_NOTHING = 8479,
                          IDC_AFTER_VIDEO_MESSAGE = 8480, IDC_AFTER_CHAT = 8481, IDC_AFTER_PHONE = 8482,
                          IDC_SHOW_VIDEO = 8483, IDC_FRAME_RATE = 8484, IDC_LEARN_MORE = 8485;
    static constexpr UINT kInfoIcon = 17006;
    static constexpr int kHelpTopic = 77;

    CPageVideoCallSettings(CSettingsDlg* owner, std::u16string title);

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void OnSignedIn() override {}
    void OnSignedOut() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    // The privacy part as the context has it: enabled and filled.
    void SetPrivacyFlags(bool showVideoAuto, bool acceptAnyCalls) override;

    CCheckBoxCtrl& Button(UINT id);
    CComboBoxExt& FrameRateBox() { return m_cbFrameRate; }
    CLinkCtrlEx& LearnMoreLink() { return m_lnkLearnMore; }

private:
    bool Checked(UINT id) { return Button(id).GetCheck() == BST_CHECKED; }
    LRESULT OnNotifyMsg(WPARAM, LPARAM lParam);

    CCheckBoxCtrl m_buttons[7]; // 8477-8483
    CComboBoxExt m_cbFrameRate;
    CLinkCtrlEx m_lnkLearnMore;
    BitmapCore m_InfoIcon;
    int m_nAccept = -1;
    int m_nAfterCall = -1;
    bool m_bShowVideo = false;
    int m_nFrameRate = 1;
    bool m_bPrivacyReceived = false;
};
