#include "AddInviteDlgs/ShareLinkFriendsDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "platform/win/Rect.h"

BEGIN_MESSAGE_MAP(CShareLinkFriendsDlg, CSearchBaseDlg)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CShareLinkFriendsDlg::CShareLinkFriendsDlg(UINT templateId, const char16_t* linkText, UINT picture)
    : CSearchBaseDlg(templateId, nullptr), m_sLinkText(linkText)
{
    m_picLink.LoadPngResource(nullptr, picture);
    m_nSearchMode = FILTER_WHILE_TYPING;
}

CShareLinkFriendsDlg::~CShareLinkFriendsDlg() { m_picLink.Destroy(); }

void CShareLinkFriendsDlg::Layout()
{
    CSearchBaseDlg::Layout();
    const std::u16string text = i18n::Locale::Translate(m_sLinkText);
    GdiTFont font(u"Arial", 12, 4);
    CDCEx measure(win::ui::GetDC(nullptr));
    const SIZE size = measure.MeasureText(text.c_str(), static_cast<int>(text.size()), font);
    win::ui::ReleaseDC(nullptr, measure.GetSafeHdc());
    m_rcLink = RECT{kLinkLeft, kLinkTop, kLinkLeft + size.cx, kLinkTop + size.cy};
}

void CShareLinkFriendsDlg::DrawExtra(HDC dc)
{
    if (IsMessageState())
        return;
    if (!m_picLink.IsEmpty())
        m_picLink.DrawAt(dc, kPictureLeft, m_rcLink.top - 2);
    CDCEx out(dc);
    GdiTFont font(u"Arial", 12, 4);
    out.DrawText(i18n::Locale::Translate(m_sLinkText), font, m_rcLink, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, kLinkColour);
}

void CShareLinkFriendsDlg::OnMouseMove(UINT flags, POINT pt)
{
    const bool over = !IsMessageState() && PtInRect(&m_rcLink, pt.x, pt.y);
    if (over != (cursor().shape() == Qt::PointingHandCursor)) {
        setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        InvalidateRect(&m_rcLink);
    }
    DefWindowProc(WM_MOUSEMOVE, flags, MAKELPARAM(pt.x, pt.y));
}

void CShareLinkFriendsDlg::OnLButtonDown(UINT flags, POINT pt)
{
    if (!IsMessageState() && PtInRect(&m_rcLink, pt.x, pt.y))
        OpenSharePage();
    else
        DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(pt.x, pt.y));
}
