#include "AddInviteDlgs/AddMessageBoxDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/MsgCatalog.h"

BEGIN_MESSAGE_MAP(CAddMessageBoxDlg, CAddFriendsBaseDlg)
ON_MESSAGE(WM_CREATE, &CAddMessageBoxDlg::OnCreate)
ON_COMMAND(CAddMessageBoxDlg::IDC_MSG_OK, &CAddMessageBoxDlg::OnOkClicked)
ON_COMMAND(CAddMessageBoxDlg::IDC_MSG_CANCEL, &CAddMessageBoxDlg::OnCancelClicked)
END_MESSAGE_MAP()

CAddMessageBoxDlg::CAddMessageBoxDlg(win::ui::Window* parent, std::u16string message, std::u16string caption,
                                     DWORD singleButton)
    : CAddFriendsBaseDlg(IDD, parent), m_strMessage(std::move(message)), m_strCaption(std::move(caption)),
      m_bSingleButton(singleButton)
{
}

LRESULT CAddMessageBoxDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CAddFriendsBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    m_btnOK.Create(u"", kOkStrip, this, IDC_MSG_OK, 0, 0, 0);
    m_btnCancel.Create(u"", kCancelStrip, this, IDC_MSG_CANCEL, 0, 0, 0);
    // A fixed size, below the rounded base's least size for windows the user sizes.
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    return 0;
}

BOOL CAddMessageBoxDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    SetWindowText(m_strCaption);
    if (CentreInWorkArea(*this))
        show();
    return TRUE;
}

void CAddMessageBoxDlg::InitControls()
{
    CAddFriendsBaseDlg::InitControls();
    m_btnOK.SetImage(kOkStrip, 0, 0, false);
    m_btnCancel.SetImage(kCancelStrip, 0, 0, false);
    for (CBtnEx* button : {&m_btnOK, &m_btnCancel}) {
        button->m_bUseBackColour = true;
        button->m_crBack = 0xFFFFFF;
    }
}

void CAddMessageBoxDlg::UpdateTexts()
{
    m_btnOK.SetText(i18n::Locale::Translate(u"OK"));
    if (!m_bSingleButton)
        m_btnCancel.SetText(i18n::Locale::Translate(u"Cancel"));
}

void CAddMessageBoxDlg::ArrangeControls()
{
    CAddFriendsBaseDlg::ArrangeControls();
    if (m_btnOK.IsDestroyed() || !m_btnOK.GetStrip())
        return;
    // Client coordinates; the buttons sit in the window's, after the frame's insets.
    const RECT c = GetClientRect();
    const QMargins in = NonClientInsets();
    const int w = RectWidth(m_btnOK.GetRect()), h = RectHeight(m_btnOK.GetRect());
    if (m_bSingleButton) {
        m_btnOK.MoveTo(in.left() + c.left + (RectWidth(c) - w) / 2, in.top() + c.bottom - 10 - h);
        m_btnCancel.hide();
    } else {
        const int cw = RectWidth(m_btnCancel.GetRect()), ch = RectHeight(m_btnCancel.GetRect());
        const int cancelX = c.right - 7 - cw;
        m_btnCancel.MoveTo(in.left() + cancelX, in.top() + c.bottom - 9 - ch);
        m_btnOK.MoveTo(in.left() + cancelX - 5 - w, in.top() + c.bottom - 9 - h);
        m_btnCancel.show();
    }
    m_btnClose.hide();
}

RECT CAddMessageBoxDlg::GetMessageRect() const
{
    const RECT c = GetClientRect();
    return RECT{c.left + 20, c.top + 10, c.right - 20, c.bottom - 40};
}

void CAddMessageBoxDlg::OnDraw(HDC dc)
{
    CDCEx out(dc);
    const RECT c = GetClientRect();
    out.FillSolidRect(0xFFFFFF, c);
    const RECT r = GetMessageRect();
    GdiTFont font(u"Arial", 12, 0);
    // Clipped to its rectangle: a long message never grows the box.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    out.DrawText(m_strMessage, font, r, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX, kText);
    RestoreDC(dc, saved);
}
