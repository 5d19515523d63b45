#include "guidlgs/ProxyAuthWnd.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Messages.h"

namespace {

constexpr COLORREF kBack = RGB(240, 240, 240);

using i18n::Tr;

} // namespace

BOOL CProxyAuthEdit::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE))
        return FALSE;
    if (msg->wParam == VK_RETURN)
        if (win::ui::Window* parent = GetParentWindow())
            parent->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CProxyAuthWnd, win::ui::Dialog)
ON_WM_ERASEBKGND()
ON_COMMAND(CProxyAuthWnd::IDC_PROXY_OK, &CProxyAuthWnd::OnOkButton)
ON_COMMAND(CProxyAuthWnd::IDC_PROXY_CANCEL, &CProxyAuthWnd::OnCancelButton)
END_MESSAGE_MAP()

CProxyAuthWnd::CProxyAuthWnd(CProxyAuthDlg& prompt, win::ui::Window* parent) : Dialog(parent), m_prompt(prompt)
{
    EnsureSkinPictures();
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    resize(kWidth, kHeight);
}

CProxyAuthWnd::~CProxyAuthWnd() { Unregister(); }

BOOL CProxyAuthWnd::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_labelUser.m_bWordWrap = false;
    m_labelPassword.m_bWordWrap = false;
    m_labelUser.Create(u"", 0, RECT{12, 17, 92, 31}, this, IDC_PROXY_USER_LABEL);
    m_labelPassword.Create(u"", 0, RECT{12, 49, 92, 63}, this, IDC_PROXY_PASSWORD_LABEL);
    m_editUser.Create(WS_TABSTOP | ES_AUTOHSCROLL, RECT{96, 12, 250, 34}, this, IDC_PROXY_USER);
    m_editPassword.Create(WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, RECT{96, 44, 250, 66}, this, IDC_PROXY_PASSWORD);
    m_btnOk.Create(u"", kButtonStrip, this, IDC_PROXY_OK, 96, 82, 0);
    m_btnCancel.Create(u"", kButtonStrip, this, IDC_PROXY_CANCEL, 176, 82, 0);
    m_editUser.SetWindowText(m_prompt.GetUser());
    m_editPassword.SetWindowText(m_prompt.GetPassword());
    ApplyTexts();
    m_editUser.setFocus();
    return FALSE;
}

void CProxyAuthWnd::ApplyTexts()
{
    SetWindowText(Tr(u"Proxy"));
    m_labelUser.SetWindowText(Tr(u"Username"));
    m_labelPassword.SetWindowText(Tr(u"Password"));
    m_btnOk.SetText(Tr(u"OK"));
    m_btnCancel.SetText(Tr(u"Cancel"));
}

void CProxyAuthWnd::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    Invalidate();
}

void CProxyAuthWnd::OnOK() { OnOkButton(); }

void CProxyAuthWnd::OnOkButton()
{
    // The prompt keeps the outcome for the runs waiting on it before the window goes.
    m_prompt.EndPrompt(IDOK, m_editUser.GetWindowText(), m_editPassword.GetWindowText());
    EndDialog(IDOK);
}

void CProxyAuthWnd::OnCancelButton()
{
    m_prompt.EndPrompt(IDCANCEL, {}, {});
    EndDialog(IDCANCEL);
}

BOOL CProxyAuthWnd::OnEraseBkgnd(HDC dc)
{
    CDCEx(dc).FillSolidRect(kBack, GetClientRect());
    return TRUE;
}
