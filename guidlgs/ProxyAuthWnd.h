// The window of the proxy prompt (CProxyAuthDlg, services/Dialogs.h): the user name and password
// edits with their labels, OK (the default) and Cancel. Only the two buttons end it: Escape and the
// close button do nothing. It hands what was entered to its prompt's EndPrompt before it goes, so
// that runs waiting for it see the outcome. The texts follow a change of the UI language. GUI thread
// only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StaticEx.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Window.h"
#include "services/Dialogs.h"

// The prompt's edits: Enter is the default button, Escape ends nothing.
class CProxyAuthEdit : public win::ui::Edit {
protected:
    BOOL PreTranslateMessage(MSG* msg) override;
};

class CProxyAuthWnd : public win::ui::Dialog, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 2022;
    static constexpr UINT IDC_PROXY_USER = 2021, IDC_PROXY_PASSWORD = 2023, IDC_PROXY_USER_LABEL = 6653,
                          IDC_PROXY_PASSWORD_LABEL = 6654, IDC_PROXY_OK = 6655, IDC_PROXY_CANCEL = 6656;
    // The client area, and the strip of the two buttons.
    static constexpr int kWidth = 262, kHeight = 114;
    static constexpr UINT kButtonStrip = 2017;

    CProxyAuthWnd(CProxyAuthDlg& prompt, win::ui::Window* parent);
    ~CProxyAuthWnd() override;

    CProxyAuthEdit& UserEdit() { return m_editUser; }
    CProxyAuthEdit& PasswordEdit() { return m_editPassword; }
    CStaticEx& UserLabel() { return m_labelUser; }
    CStaticEx& PasswordLabel() { return m_labelPassword; }
    CBtnEx& OkButton() { return m_btnOk; }
    CBtnEx& CancelButton() { return m_btnCancel; }

    void OnLangChanged() override;

protected:
    BOOL OnInitDialog() override;
    // Enter: the default button.
    void OnOK() override;
    // Escape and the close button: the prompt stays.
    void OnCancel() override {}
    BOOL OnEraseBkgnd(HDC dc);

private:
    void OnOkButton();
    void OnCancelButton();
    void ApplyTexts();

    CProxyAuthDlg& m_prompt;
    CProxyAuthEdit m_editUser;
    CProxyAuthEdit m_editPassword;
    CStaticEx m_labelUser;
    CStaticEx m_labelPassword;
    CBtnEx m_btnOk;
    CBtnEx m_btnCancel;
};
