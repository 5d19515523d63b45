// Settings page 8, "Recorded calls": where recorded calls are stored (opened in the desktop's file
// manager, moved by the signed-in user, never while a recording is busy), and the resolution and
// quality of recordings with the chosen quality's bit rate, frame rate and file size. GUI thread only.
#pragma once

#include "guiutils/ComboBoxExt.h"
#include "settings/DataFolderPage.h"

class CPageRecordedCalls : public CDataFolderPage {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8486, kIcon = 8421;
    static constexpr UINT IDC_FOLDER = 8487, IDC_OPEN_FOLDER = 8488, IDC_CHANGE_FOLDER = 8489, IDC_RESOLUTION = 8490,
                          IDC_QUALITY = 8491;
    static constexpr UINT kInfoImage = 17006;
    // Where the selected quality's name and description are drawn (client coordinates, from the info
    // picture's right to the right edge).
    RECT QualityNameRect() const;
    RECT QualityDescriptionRect() const;

    CPageRecordedCalls(CSettingsDlg* owner, std::u16string title);

    void UpdateModifiedFlag() override;
    bool ValidateChanges() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    CComboBoxExt& ResolutionBox() { return m_cbResolution; }
    CComboBoxExt& QualityBox() { return m_cbQuality; }

private:
    // The quality list closed: its name and description follow the selection.
    void OnQualityCloseUp();

    CComboBoxExt m_cbResolution;
    CComboBoxExt m_cbQuality;
    BitmapCore m_Info;
    int m_nLoadedResolution = 0;
    int m_nLoadedQuality = 0;
};
