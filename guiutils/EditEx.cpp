#include "guiutils/EditEx.h"

#include "guiutils/DCEx.h"
#include "model/Languages.h"

CEditEx::CEditEx(bool bold) : m_font(u"Tahoma", 11, bold ? 1 : 0) {}

void CEditEx::PreSubclassWindow()
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    SetLimitText(100);
    if (i18n::IsRightToLeft() && !m_bNoRtl)
        ModifyStyleEx(0, WS_EX_RTLREADING);
}

BEGIN_MESSAGE_MAP(CEditPwd, CEditEx)
ON_MESSAGE(WM_RBUTTONUP, &CEditPwd::OnRButtonUp)
END_MESSAGE_MAP()

BOOL CEditPwd::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_CHAR && IsDroppedByLetterDigitFilter(static_cast<char16_t>(msg->wParam)))
        return TRUE;
    return FALSE;
}

BEGIN_MESSAGE_MAP(CEditMsgVelmo, CEditMsg)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_MESSAGE(WM_NCPAINT, &CEditMsgVelmo::OnNcPaint)
END_MESSAGE_MAP()

void CEditMsgVelmo::PreSubclassWindow()
{
    // No keep-style choice here.
    m_bKeepStyle = false;
    CEditMsg::PreSubclassWindow();
}

BOOL CEditMsgVelmo::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_CHAR && m_bLettersDigits && !m_bFreeFilter)
        return IsDroppedByLetterDigitFilter(static_cast<char16_t>(msg->wParam)) ? TRUE : FALSE;
    return msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE;
}

LRESULT CEditMsgVelmo::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    if (!m_brErase) {
        m_brErase = std::make_unique<GdiTBrush>(m_crBack);
        FillRect(dc, &client, *m_brErase);
    }
    // The window rectangle in client coordinates.
    const QMargins insets = NonClientInsets();
    RECT r{-insets.left(), -insets.top(), width() - insets.left(), height() - insets.top()};
    win::ui::CClientDC clientDc(this);
    CDCEx dcx(clientDc);
    GdiTPen framePen(m_crFrame, 1);
    if (m_bRounded) {
        RECT grown = r;
        InflateRect(&grown, 1, 1);
        dcx.FillRoundRectAA(grown, SIZE{5, 5}, IsGrey() ? m_crDisabledBack : m_crBack);
        RECT shrunk = r;
        InflateRect(&shrunk, -2, -2);
        dcx.RoundFrame(framePen, shrunk, POINT{5, 5});
    } else {
        dcx.FillSolidRect(m_crBack, r);
        dcx.FrameRect(framePen, r);
        InflateRect(&r, -1, -1);
        GdiTPen innerPen(IsGrey() ? m_crDisabledInnerFrame : m_crInnerFrame, 1);
        dcx.FrameRect(innerPen, r);
    }
    return TRUE;
}

void CEditMsgVelmo::OnPaint()
{
    DefWindowProc(WM_PAINT, 0, 0);
    if (HasFocus() || GetWindowTextLength() != 0 || m_strCueText.empty())
        return;
    win::ui::CClientDC dc(this);
    RECT r = GetClientRect();
    OffsetRect(&r, 5, 2);
    GdiTFont cueFont(m_strCueFontFace, m_nCueFontHeight, m_nCueFontStyle);
    CDCEx(dc).DrawText(m_strCueText, cueFont, r, m_bEnterKept ? DT_WORDBREAK : 0, CueColour(), CLR_INVALID, true,
                       m_bNoRtl);
}

LRESULT CEditMsgVelmo::OnNcPaint(WPARAM wParam, LPARAM lParam)
{
    if (m_bSystemFrame)
        return DefWindowProc(WM_NCPAINT, wParam, lParam);
    if (HasFocus())
        return 0;
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (!dc)
        return 0;
    std::u16string text = GetWindowText();
    if (text.empty())
        text = m_strCueText;
    RECT r{0, 0, width(), height()};
    OffsetRect(&r, 7, 4);
    GdiTFont cueFont(m_strCueFontFace, m_nCueFontHeight, m_nCueFontStyle);
    CDCEx(dc).DrawText(text, cueFont, r, m_bEnterKept ? DT_WORDBREAK : 0, CueColour(), CLR_INVALID, true, m_bNoRtl);
    return 0;
}
