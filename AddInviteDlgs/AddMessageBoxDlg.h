// The friend finder's own small message box: one message with "OK", or "OK" and "Cancel", in the
// rounded skin of the add-friends windows, at a fixed size of 330 x 175, centred on its screen. The
// caller gives the message and the caption already translated. Modal: IDOK or IDCANCEL.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/VelmoRoundBaseDlg.h"

#include <string>

class CAddMessageBoxDlg : public CAddFriendsBaseDlg {
public:
    static constexpr UINT IDD = 14039;
    static constexpr UINT IDC_MSG_OK = 14512, IDC_MSG_CANCEL = 14513;
    static constexpr UINT kOkStrip = 14045, kCancelStrip = 14046;
    static constexpr int kWidth = 330, kHeight = 175;
    static constexpr COLORREF kText = RGB(69, 69, 70);

    CAddMessageBoxDlg(win::ui::Window* parent, std::u16string message, std::u16string caption, DWORD singleButton);

    void InitControls() override;
    void ArrangeControls() override;
    void UpdateTexts() override;
    void OnDraw(HDC dc) override;

    CBtnEx& GetOkBtn() { return m_btnOK; }
    CBtnEx& GetCancelBtn() { return m_btnCancel; }
    const std::u16string& GetMessage() const { return m_strMessage; }
    // The rectangle the message is laid out in (client coordinates).
    RECT GetMessageRect() const;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    void OnOkClicked() { EndDialog(win::ui::IDOK); }
    void OnCancelClicked() { EndDialog(win::ui::IDCANCEL); }

    std::u16string m_strMessage;
    std::u16string m_strCaption;
    DWORD m_bSingleButton;
    CBtnEx m_btnOK, m_btnCancel;
};
