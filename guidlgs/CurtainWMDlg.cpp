#include "guidlgs/CurtainWMDlg.h"

#include "platform/ui/Messages.h"

BEGIN_MESSAGE_MAP(CCurtainWMDlg, CCurtainBaseDlg)
ON_MESSAGE(CCurtainWMDlg::WM_CURTAIN_SHOW_BOX, &CCurtainWMDlg::OnShowBox)
ON_MESSAGE(WM_DESTROY, &CCurtainWMDlg::OnDestroy)
ON_WM_TIMER()
END_MESSAGE_MAP()

CCurtainWMDlg::CCurtainWMDlg(win::ui::Window* parent, const RECT& rect, std::u16string message, std::u16string title)
    : CCurtainBaseDlg(parent, rect.left, rect.top, rect.right, rect.bottom), m_strMessage(std::move(message)),
      m_strTitle(std::move(title))
{
}

CCurtainWMDlg::~CCurtainWMDlg() { DestroyBox(); }

BOOL CCurtainWMDlg::OnInitDialog()
{
    CCurtainBaseDlg::OnInitDialog();
    // The box goes up once the curtain is on screen.
    PostMessage(WM_CURTAIN_SHOW_BOX);
    return TRUE;
}

LRESULT CCurtainWMDlg::OnShowBox(WPARAM, LPARAM)
{
    if (m_pBox || IsDestroyed())
        return 0;
    auto box = std::make_unique<CCurtainMessageBoxDlg>(this, m_strMessage, m_strTitle);
    if (!box->CreateModeless())
        return 0;
    box->show();
    m_pBox = std::move(box);
    SetTimer(kEndTimer, kDelayMs);
    return 0;
}

void CCurtainWMDlg::OnTimer(UINT_PTR id)
{
    if (id != kEndTimer)
        return;
    KillTimer(kEndTimer);
    OnCancel();
}

LRESULT CCurtainWMDlg::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    DestroyBox();
    return CCurtainBaseDlg::DefWindowProc(WM_DESTROY, wParam, lParam);
}

void CCurtainWMDlg::DestroyBox()
{
    if (!m_pBox)
        return;
    if (!m_pBox->IsDestroyed())
        m_pBox->DestroyWindow();
    m_pBox.reset();
}
