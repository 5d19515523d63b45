#include "guiutils/MenuBtn.h"

#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QPainter>

namespace {
constexpr int kMenuButtonContext = 59;
} // namespace

BEGIN_MESSAGE_MAP(CMenuBtn, CBtnEx)
ON_MESSAGE(WM_LBUTTONUP, &CMenuBtn::OnLButtonUpMsg)
ON_MESSAGE(WM_LBUTTONDBLCLK, &CMenuBtn::OnLButtonDblClk)
END_MESSAGE_MAP()

CMenuBtn::CMenuBtn() { m_crDisabledText = 0x999999; }

BOOL CMenuBtn::Create(const std::u16string& text, UINT pngId, win::ui::Window* parent, UINT id, int x, int y,
                      DWORD style)
{
    const BOOL made = CBtnEx::Create(text, pngId, parent, id, x, y, style);
    m_bPressShift = false;
    return made;
}

LRESULT CMenuBtn::OnLButtonUpMsg(WPARAM wParam, LPARAM lParam)
{
    m_bPressed = false;
    if (m_bAfterDoubleClick) {
        // The release of a double click: the menu was shown for its first click.
        m_bAfterDoubleClick = false;
        SetBtnState(0);
        Invalidate();
        return 0;
    }
    if (win::ui::Window* parent = GetParentWindow())
        parent->SendMessage(WM_MENU_BTN_PRESSED, 0, 0);
    OnLButtonUp(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return 0;
}

void CMenuBtn::OnLButtonUp(UINT, POINT)
{
    try {
        const RECT r = GetWindowRect();
        int x = r.left + 2;
        int y = r.bottom;
        if (m_nAnchorX != -1 && m_nAnchorY != -1) {
            x = m_nAnchorX;
            y = m_nAnchorY;
        }
        SetBtnState(2);
        Invalidate();
        repaint();
        IMainDlgHost* host = GetMainDlgHost();
        if (host && host->MainDlg()) {
            m_bMenuOpen = true;
            if (m_ToolTip.IsCreated())
                m_ToolTip.Activate(false);
            host->SetPopupContext(kMenuButtonContext);
            host->ShowPopupMenu(m_nMenuId, x, y, r.right, r.bottom, m_hSource, m_nGrayedCmd, m_hOwner,
                                m_nMenuWidth ? m_nMenuWidth : RectWidth(r) - 20);
            m_bMenuOpen = false;
        }
        SetBtnState(0);
        Invalidate();
    } catch (...) {
        m_bMenuOpen = false;
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"Unknown exception in %s", u"CMenuBtn::OnLButtonUp");
    }
}

LRESULT CMenuBtn::OnLButtonDblClk(WPARAM, LPARAM)
{
    m_bAfterDoubleClick = true;
    SetBtnState(2);
    Invalidate();
    return 0;
}

void CMenuBtn::DrawButton(HDC dc)
{
    CBtnEx::DrawButton(dc);
    if (!m_bIcon || m_IconStrip.IsEmpty())
        return;
    const int frame = m_IconStrip.GetWidth() / 7;
    if (QPainter* painter = win::gdi::PreparePainter(dc))
        m_IconStrip.DrawPart(*painter, QRect(1, 2, frame, m_IconStrip.GetHeight()),
                             QRect(frame * m_nIconFrame, 0, frame, m_IconStrip.GetHeight()));
}
