#include "guiutils/CheckBoxMulti.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"

#include <QPainter>

BEGIN_MESSAGE_MAP(CCheckBoxMulti, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_KEYDOWN, &CCheckBoxMulti::OnKeyDown)
ON_MESSAGE(WM_SETFOCUS, &CCheckBoxMulti::OnFocus)
ON_MESSAGE(WM_KILLFOCUS, &CCheckBoxMulti::OnFocus)
END_MESSAGE_MAP()

CCheckBoxMulti::CCheckBoxMulti(UINT pngId) : win::ui::Window(nullptr)
{
    EnsureSkinPictures();
    m_Strip.LoadPngResource(nullptr, pngId);
}

BOOL CCheckBoxMulti::Create(const std::u16string& label, win::ui::Window* parent, UINT id, const RECT& rect, DWORD style)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    m_strLabel = label;
    SetWindowText(label);
    // The button type becomes owner-drawn.
    ModifyStyle(BS_TYPEMASK, (style & ~BS_TYPEMASK) | BS_OWNERDRAW | WS_CHILD);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    SetState((style & WS_DISABLED) ? 6 : 0);
    show();
    return TRUE;
}

void CCheckBoxMulti::SetState(int state)
{
    if (state == 6)
        setEnabled(false);
    else if (state == 0)
        setEnabled(true);
    m_nState = state;
    Invalidate();
}

void CCheckBoxMulti::SetToolTipText(bool activate, const std::u16string& text)
{
    if (!m_ToolTip.IsCreated())
        m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP);
    m_ToolTip.Activate(activate);
    m_strToolTip = text;
}

void CCheckBoxMulti::InvalidateImage()
{
    const RECT image{0, 0, FrameWidth(), m_Strip.IsEmpty() ? 0 : m_Strip.GetHeight()};
    InvalidateRect(&image);
}

void CCheckBoxMulti::Toggle()
{
    static constexpr int kNext[7] = {2, 3, 0, 1, 0, 1, 6};
    if (m_nState < 0 || m_nState > 6)
        return;
    m_nState = kNext[m_nState];
    InvalidateImage();
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_CHECKBOX_TOGGLED, 1, GetDlgCtrlID());
}

void CCheckBoxMulti::OnMouseMove(UINT, POINT pt)
{
    const RECT client = GetClientRect();
    const bool inside = PtInRect(&client, pt.x, pt.y);
    const int before = m_nState;
    if (inside) {
        if (GetCapture() != this)
            SetCapture();
        if (m_nState == 0 || m_nState == 2 || m_nState == 4)
            ++m_nState;
        m_ToolTip.HoverTool(this, client, m_strToolTip, pt);
    } else {
        if (GetCapture() == this)
            ReleaseCapture();
        if (m_nState == 1 || m_nState == 3 || m_nState == 5)
            --m_nState;
        m_ToolTip.LeaveTool();
    }
    if (m_nState != before)
        InvalidateImage();
}

void CCheckBoxMulti::OnLButtonDown(UINT, POINT) { Toggle(); }

LRESULT CCheckBoxMulti::OnKeyDown(WPARAM key, LPARAM)
{
    if (key == VK_SPACE)
        Toggle();
    return 0;
}

LRESULT CCheckBoxMulti::OnFocus(WPARAM, LPARAM)
{
    Invalidate();
    return 0;
}

void CCheckBoxMulti::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    win::ui::BeginPaint(GetSafeHwnd(), &ps);
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

LRESULT CCheckBoxMulti::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    const int fw = FrameWidth();
    const int fh = m_Strip.IsEmpty() ? 0 : m_Strip.GetHeight();
    int frame = m_nState;
    if (hasFocus())
        frame = frame == 2 ? 3 : frame == 0 ? 1 : frame;
    if (fw > 0)
        if (QPainter* painter = win::gdi::PreparePainter(dc))
            m_Strip.DrawPart(*painter, QRect(0, 0, fw, fh), QRect(frame * fw, 0, fw, fh));
    CDCEx out(dc);
    const bool disabled = !isEnabled();
    if (fw == RectWidth(client)) {
        // The label over the image, 1 pixel lower while checked.
        RECT r = client;
        if (IsChecked())
            OffsetRect(&r, 0, 1);
        GdiTFont font(m_strFontFace, m_nFontHeight, m_bBold ? 1 : 0);
        out.DrawText(m_strLabel, font, r, DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_VCENTER | DT_CENTER,
                     disabled ? m_crDisabledText : m_crText);
        return TRUE;
    }
    const int textX = m_nTextX ? m_nTextX : 22;
    if (fw < 22)
        out.FillSolidRect(m_crBack, RECT{fw, 0, 22, client.bottom});
    out.FillSolidRect(m_crBack, RECT{textX, 0, client.right, client.bottom + 1});
    if (m_strLabel.empty())
        return TRUE;
    GdiTFont font(m_strFontFace, m_nFontHeight, 0);
    const RECT label{textX, -1, client.right, client.bottom - 1};
    const UINT format = DT_NOPREFIX | DT_END_ELLIPSIS | (m_bWordWrap ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER));
    out.DrawText(m_strLabel, font, label, format, disabled && m_crDisabledText ? m_crDisabledText : m_crText);
    if (hasFocus()) {
        const SIZE size = out.MeasureText(m_strLabel.c_str(), static_cast<int>(m_strLabel.size()), font,
                                          m_bWordWrap ? RectWidth(label) : 0);
        const int top = (RectHeight(client) - size.cy) / 2 - 1;
        GdiTPen dotted(m_crText, 1);
        out.FrameRect(dotted, RECT{textX - 4, top, textX + size.cx + 2, top + size.cy + 2});
    }
    return TRUE;
}
