// Settings page 14, "Support": debug logging on or off (taking effect at the next start), where the
// log files are kept with a link that opens the folder, Send for the log files (the main window's
// send-logs window) and a link to the support pages (the main window's Support command). GUI thread
// only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxEx.h"
#include "guiutils/EditEx.h"
#include "guiutils/StaticEx.h"
#include "model/BitmapCore.h"
#include "settings/SettingsPageBase.h"

class CPageSupport : public CSettingsPageBase {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8524, kIcon = 8427;
    static constexpr UINT IDC_DEBUG_LOGGING = 8525, IDC_LEARN_MORE = 8526, IDC_LOG_FOLDER = 8527,
                          IDC_OPEN_FOLDER = 8528, IDC_SEND = 8529, IDC_GET_SUPPORT = 8530;
    static constexpr UINT kSendImage = 8531, kFolderPicture = 8461, kSupportPicture = 8532, kInfoIcon = 17006;
    static constexpr int kHelpTopic = 63;
    // The main window's Support command.
    static constexpr WPARAM kSupportCommand = 256;

    CPageSupport(CSettingsDlg* owner, std::u16string title);

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void OnSignedIn() override {}
    void OnSignedOut() override {}
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    CCheckBoxCtrl& LoggingBox() { return m_chkLogging; }
    CEditEx& FolderEdit() { return m_edFolder; }
    CBtnEx& SendButton() { return m_btnSend; }
    CLinkCtrlEx& OpenFolderLink() { return m_lnkOpenFolder; }
    CLinkCtrlEx& GetSupportLink() { return m_lnkGetSupport; }

private:
    void OnLinkOpenFolderClicked();
    void OnGetSupportClicked();
    void OnSendClicked();
    LRESULT OnNotifyMsg(WPARAM, LPARAM lParam);

    CCheckBoxCtrl m_chkLogging;
    CLinkCtrlEx m_lnkLearnMore;
    CEditEx m_edFolder;
    CLinkCtrlEx m_lnkOpenFolder;
    CBtnEx m_btnSend;
    CLinkCtrlEx m_lnkGetSupport;
    BitmapCore m_FolderPicture, m_SupportPicture, m_InfoIcon;
    bool m_bLoadedLogging = false;
};
