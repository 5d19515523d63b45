// The notice after a recorded call: the recording is being processed and can be found in the
// recorded files window. Ticking "Don't show this window again." and pressing OK turns the notice
// off (the "RecordedFiles" group's "ShowMsg" becomes 0, its other values kept); Escape and the close
// box change nothing. Modal over the main window. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"

class CEndRecordingDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6622;
    static constexpr UINT IDC_OK = 6623, IDC_PROCESSED = 6624, IDC_WHERE = 6625, IDC_DONT_SHOW = 6626;
    static constexpr UINT kButtonStrip = 2017, kCheckStrip = 2154, kPicture = 6641;
    static constexpr int kBodyWidth = 324, kBodyHeight = 194, kStripCell = 39;
    static constexpr COLORREF kBodyColour = 0xF0F0F0, kDisabledText = RGB(137, 138, 141);

    explicit CEndRecordingDlg(win::ui::Window* parent);

    CBtnEx& GetOkButton() { return m_btnOK; }
    CCheckBoxMulti& GetDontShowBox() { return m_chkDontShow; }
    CStaticEx& GetProcessedText() { return m_lblProcessed; }
    CStaticEx& GetWhereText() { return m_lblWhere; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter is OK only through the focused button.
    void OnOK() override {}
    void OnBtnOK();

private:
    void SetTexts();
    void Layout();

    BitmapCore m_picture;
    CBtnEx m_btnOK;
    CStaticEx m_lblProcessed, m_lblWhere;
    CCheckBoxMulti m_chkDontShow{kCheckStrip};
};
