// Settings page 11, "Sounds": for each of the program's configurable sounds whether it plays and
// which sound it plays (the built-in one or a WAV or MP3 file of the user's own), with Play, Replace
// and Restore for the selected row, also from the row's menu. The page edits the sound manager's
// table and has it stored; the next sound played follows it. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/PcmPlayer.h"
#include "settings/SettingsPageBase.h"
#include "settings/SoundsListCtrl.h"

class CPageSounds : public CSettingsPageBase {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8503, kIcon = 8424;
    static constexpr UINT IDC_SOUNDS = 8504, IDC_PLAY = 8505, IDC_REPLACE = 8506, IDC_RESTORE = 8507;
    static constexpr UINT kPlayImage = 8508, kReplaceImage = 8509, kRestoreImage = 8510;
    // The row menu and its commands.
    static constexpr UINT kRowMenu = 8536, IDM_PLAY = 8537, IDM_REPLACE = 8538, IDM_RESTORE = 8539;

    CPageSounds(CSettingsDlg* owner, std::u16string title);
    ~CPageSounds() override;

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    // The rows are filled once, with the controls.
    void LoadSettings() override {}
    void OnSignedIn() override {}
    void OnSignedOut() override {}
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    CSoundsListCtrl& SoundsList() { return m_List; }
    CBtnEx& PlayButton() { return m_btnPlay; }
    CBtnEx& ReplaceButton() { return m_btnReplace; }
    CBtnEx& RestoreButton() { return m_btnRestore; }

private:
    void OnPlay();
    void OnReplace();
    void OnRestore();
    LRESULT OnNotifyMsg(WPARAM, LPARAM lParam);
    LRESULT OnListContextMenu(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    // The first selected row's record, null for none.
    CSoundsListCtrl::SoundItem* SelectedItem(int* row = nullptr) const;
    // Play and Replace for exactly one selected row with a record; Restore when it is customized.
    void UpdateSoundButtons();

    CSoundsListCtrl m_List;
    CBtnEx m_btnPlay;
    CBtnEx m_btnReplace;
    CBtnEx m_btnRestore;
    CDSoundPlayer m_Player;
};
