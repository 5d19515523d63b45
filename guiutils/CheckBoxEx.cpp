#include "guiutils/CheckBoxEx.h"

#include "model/Languages.h"

namespace {

// The hover tool tip of the check boxes: tool 1 over the client area while the pointer is inside.
void ShowHoverTip(win::ui::ToolTipCtrl& tip, win::ui::Window* owner, const std::u16string& text, POINT pt)
{
    if (!tip.IsCreated())
        return;
    const RECT client = owner->GetClientRect();
    if (PtInRect(&client, pt.x, pt.y))
        tip.HoverTool(owner, client, text, pt);
    else
        tip.LeaveTool();
}

} // namespace

BEGIN_MESSAGE_MAP(CCheckBoxEx, win::ui::CheckBox)
ON_MESSAGE(WM_CTLCOLOR_REFLECT, &CCheckBoxEx::OnCtlColor)
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, &CCheckBoxEx::OnMouseLeave)
END_MESSAGE_MAP()

CCheckBoxEx::CCheckBoxEx() : m_font(u"Tahoma", 11, 0) {}

void CCheckBoxEx::PreSubclassWindow()
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    if (i18n::IsRightToLeft() && !m_bNoRtl)
        ModifyStyleEx(0, WS_EX_RTLREADING);
}

void CCheckBoxEx::SetToolTipText(const std::u16string& text)
{
    if (!m_ToolTip.IsCreated())
        m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP);
    m_ToolTip.Activate(true);
    m_strToolTip = text;
}

LRESULT CCheckBoxEx::OnCtlColor(WPARAM wParam, LPARAM lParam)
{
    if (lParam != CTLCOLOR_BTN)
        return DefWindowProc(WM_CTLCOLOR_REFLECT, wParam, lParam);
    SelectObject(reinterpret_cast<HDC>(wParam), m_font);
    return 0;
}

void CCheckBoxEx::OnMouseMove(UINT flags, POINT pt)
{
    ShowHoverTip(m_ToolTip, this, m_strToolTip, pt);
    DefWindowProc(WM_MOUSEMOVE, flags, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

LRESULT CCheckBoxEx::OnMouseLeave(WPARAM, LPARAM)
{
    m_ToolTip.LeaveTool();
    return 0;
}

BEGIN_MESSAGE_MAP(CCheckBoxCtrl, win::ui::CheckBox)
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, &CCheckBoxCtrl::OnMouseLeave)
END_MESSAGE_MAP()

void CCheckBoxCtrl::SetDefaultFont()
{
    m_font = std::make_unique<GdiTFont>(GdiTFont::MakeLogFont(u"Arial", 11, 0, CLEARTYPE_QUALITY));
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetSafeHandle()), TRUE);
}

void CCheckBoxCtrl::PreSubclassWindow()
{
    if (m_font)
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetSafeHandle()), TRUE);
    if (i18n::IsRightToLeft())
        ModifyStyleEx(0, WS_EX_RTLREADING);
}

void CCheckBoxCtrl::OnMouseMove(UINT flags, POINT pt)
{
    ShowHoverTip(m_ToolTip, this, m_strToolTip, pt);
    DefWindowProc(WM_MOUSEMOVE, flags, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

LRESULT CCheckBoxCtrl::OnMouseLeave(WPARAM, LPARAM)
{
    m_ToolTip.LeaveTool();
    return 0;
}
