// The check wizard's box for choosing another webcam (kind 0), speakers (1) or microphone (2) from a
// list. It opens with the caller's row selected and OK focused; after IDOK the caller reads the chosen
// row, which stays -1 when the box ends any other way. Modal, GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxExt.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"

#include <string>
#include <vector>

class CSubject;

inline constexpr UINT IDD_CHANGE_DEVICE_MB = 13576;
inline constexpr UINT IDC_CHANGE_DEVICE_OK = 13572, IDC_CHANGE_DEVICE_CANCEL = 13573, IDC_CHANGE_DEVICE_LIST = 13575;

class CChangeDeviceMB : public CVelmoBaseDlg, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    enum Kind : int { kWebcam = 0, kSpeakers = 1, kMicrophone = 2 };
    static constexpr UINT kButtonStrip = 2017;

    CChangeDeviceMB(CSubject* subject, int kind, std::vector<std::u16string> names, int initialRow,
                    win::ui::Window* parent);
    ~CChangeDeviceMB() override;

    void LoadTexts();
    void Layout();
    void OnDraw(HDC dc) override;
    void OnLangChanged() override;
    // OK: the list's selection becomes the chosen row; IDOK.
    void OnBtnOK();

    int GetChosenRow() const { return m_nChosenRow; }
    CBtnEx& GetOkButton() { return m_btnOK; }
    CBtnEx& GetCancelButton() { return m_btnCancel; }
    CComboBoxExt& GetList() { return m_List; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    void OnBtnCancel();

private:
    CBtnEx m_btnOK;
    CBtnEx m_btnCancel;
    CComboBoxExt m_List;
    const std::vector<std::u16string> m_Names;
    CSubject* const m_pSubject;
    win::ui::Window* const m_pParent;
    const int m_nKind;
    const int m_nInitialRow;
    int m_nChosenRow = -1;
};
