// Settings page 2, "Text chat": emoticons in chat windows on or off, whether chat sessions go into the
// chat history, and deleting the whole chat history. The history options belong to the signed-in user
// and are offered only while the user is signed in. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxEx.h"
#include "settings/SettingsPageBase.h"

class CPageTextChat : public CSettingsPageBase {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8447, kIcon = 8415;
    static constexpr UINT IDC_SHOW_EMOTICONS = 8448, IDC_SAVE_HISTORY = 8449, IDC_CLEAR_HISTORY = 8450;
    static constexpr UINT kClearImage = 8451;

    CPageTextChat(CSettingsDlg* owner, std::u16string title);

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void OnSignedIn() override;
    void OnSignedOut() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    CCheckBoxCtrl& EmoticonsBox() { return m_chkEmoticons; }
    CCheckBoxCtrl& HistoryBox() { return m_chkHistory; }
    CBtnEx& ClearButton() { return m_btnClear; }

private:
    // The button: asks, then has the main window delete the whole chat history.
    void OnClearHistory();
    // The chat history is gone: the button may be used again.
    LRESULT OnHistoryRemoved(WPARAM, LPARAM);

    CCheckBoxCtrl m_chkEmoticons;
    CCheckBoxCtrl m_chkHistory;
    CBtnEx m_btnClear;
    bool m_bSignedIn = false;
    bool m_bLoadedEmoticons = false;
    bool m_bLoadedHistory = false;
};
