// The webcam check's message box in two kinds: 0 shows the snapshot the user took and offers to make it
// the display photo (Save or Cancel), 1 says that the webcam's settings could not be opened (OK). Save
// hands the photo to the main window through the welcome center's subject and always ends with IDOK;
// Cancel, OK and the caption's close button end with IDCANCEL. Modal, GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxExt.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"

class CSubject;

inline constexpr UINT IDD_CAMERA_MB = 13543;
inline constexpr UINT IDC_CAMERA_MB_SAVE = 13544, IDC_CAMERA_MB_SECOND = 13545, IDC_CAMERA_MB_COMBO = 13546;

class CCameraMB : public CVelmoBaseDlg, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    enum Kind : int { kDisplayPhoto = 0, kSettingsFailed = 1 };
    static constexpr UINT kButtonStrip = 2017;

    CCameraMB(CSubject* subject, win::ui::Window* parent, int kind);
    ~CCameraMB() override;

    void LoadTexts();
    void Layout();
    void OnDraw(HDC dc) override;
    void OnLangChanged() override;

    // Save: the photo goes to the subject (when there are both); IDOK in every case.
    void OnBtnSave();

    // The snapshot, filled by the caller before the box is shown; Save gives it away.
    BitmapCore m_Photo;

    CBtnEx& GetSaveButton() { return m_btnSave; }
    CBtnEx& GetSecondButton() { return m_btnSecond; }
    CComboBoxExt& GetCombo() { return m_Combo; }
    int GetKind() const { return m_nKind; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    void OnBtnSecond();

private:
    CBtnEx m_btnSave;
    CBtnEx m_btnSecond;
    CComboBoxExt m_Combo;
    CSubject* const m_pSubject;
    win::ui::Window* const m_pParent;
    const int m_nKind;
};
