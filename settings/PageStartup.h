// Settings page 0, "Startup": whether the program starts when the user's desktop session starts (the
// autostart entry, the Windows Run key's value here) and whether it signs in automatically. The away
// option is kept hidden and always off. GUI thread only.
#pragma once

#include "guiutils/CheckBoxEx.h"
#include "platform/ui/Edit.h"
#include "settings/SettingsPageBase.h"

class CPageStartup : public CSettingsPageBase {
public:
    static constexpr UINT IDD = 8428, kIcon = 8413;
    static constexpr UINT IDC_START_WITH_SYSTEM = 8429, IDC_SIGN_AUTO = 8430, IDC_AWAY = 8431, IDC_AWAY_MINUTES = 8432;
    // The autostart entry's file and the start option that starts the program minimised.
    static constexpr const char* kAutostartFile = "velmo.desktop";
    static constexpr const char* kMinimizedOption = "/minimized";

    CPageStartup(CSettingsDlg* owner, std::u16string title);

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void OnSignedIn() override {}
    void OnSignedOut() override {}
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    CCheckBoxCtrl& StartWithSystemBox() { return m_chkStartup; }
    CCheckBoxCtrl& SignAutoBox() { return m_chkSignAuto; }

private:
    void SaveAutostart();

    CCheckBoxCtrl m_chkStartup;
    CCheckBoxCtrl m_chkSignAuto;
    CCheckBoxCtrl m_chkAway;
    win::ui::Edit m_editAway;
    bool m_bLoadedStartup = false;
    bool m_bLoadedSignAuto = false;
};
