// Settings page 4, "Video messages": where sent and received video messages are stored (opened in the
// desktop's file manager, moved by the signed-in user, never while video messages are busy), and
// whether the outbox is sent automatically at log-in. GUI thread only.
#pragma once

#include "guiutils/CheckBoxEx.h"
#include "settings/DataFolderPage.h"

class CPageVideoMessages : public CDataFolderPage {
public:
    static constexpr UINT IDD = 8456, kIcon = 8417;
    static constexpr UINT IDC_FOLDER = 8457, IDC_OPEN_FOLDER = 8458, IDC_CHANGE_FOLDER = 8459, IDC_AUTO_SEND = 8460;

    CPageVideoMessages(CSettingsDlg* owner, std::u16string title);

    void UpdateModifiedFlag() override;
    bool ValidateChanges() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    CCheckBoxCtrl& AutoSendBox() { return m_chkAutoSend; }

private:
    CCheckBoxCtrl m_chkAutoSend;
    bool m_bLoadedAutoSend = false;
};
