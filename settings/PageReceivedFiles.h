// Settings page 3, "Received files": where the files received from contacts are stored; the folder
// opens in the desktop's file manager and the signed-in user may move it. GUI thread only.
#pragma once

#include "settings/DataFolderPage.h"

class CPageReceivedFiles : public CDataFolderPage {
public:
    static constexpr UINT IDD = 8452, kIcon = 8416;
    static constexpr UINT IDC_FOLDER = 8453, IDC_OPEN_FOLDER = 8454, IDC_CHANGE_FOLDER = 8455;

    CPageReceivedFiles(CSettingsDlg* owner, std::u16string title);

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;
};
