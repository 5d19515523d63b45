// Settings page 10, "Alerts": in which of four cases the notification window shows (a video message,
// a chat message or a file arrives, a contact logs in). GUI thread only.
#pragma once

#include "guiutils/CheckBoxEx.h"
#include "settings/SettingsPageBase.h"

#include <array>

class CPageAlerts : public CSettingsPageBase {
public:
    static constexpr UINT IDD = 8498, kIcon = 8423;
    static constexpr UINT IDC_VIDEO_MSG = 8499, IDC_CHAT_MSG = 8500, IDC_SEND_FILES = 8501, IDC_LOGGED_IN = 8502;
    static constexpr size_t kBoxCount = 4;

    CPageAlerts(CSettingsDlg* owner, std::u16string title);

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void OnSignedIn() override {}
    void OnSignedOut() override {}
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    // The boxes in the order of their ids.
    CCheckBoxCtrl& Box(size_t index) { return m_boxes[index]; }

private:
    std::array<CCheckBoxCtrl, kBoxCount> m_boxes;
    std::array<bool, kBoxCount> m_loaded{};
};
