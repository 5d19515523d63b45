#include "guiutils/BtnEx.h"

#include "guiutils/DCEx.h"
#include "guiutils/MarkupText.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/ValidatePaint.h"

#include <QGuiApplication>

namespace {

// Whether the "&" at `i` marks a mnemonic ("&C") or doubles itself ("&&"); any other "&" is text.
bool IsPrefixAt(const std::u16string& text, size_t i)
{
    const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
    return text[i] == u'&' && (next == u'&' || QChar(next).isLetterOrNumber());
}

bool HasPrefix(const std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (IsPrefixAt(text, i))
            return true;
    return false;
}

} // namespace

CBtnEx::CBtnEx() : win::ui::Window(nullptr) { setAttribute(Qt::WA_NoSystemBackground); }

CBtnEx::~CBtnEx()
{
    if (m_hBackBrush)
        DeleteObject(m_hBackBrush);
}

BEGIN_MESSAGE_MAP(CBtnEx, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_LBUTTONDBLCLK, &CBtnEx::OnSwallow)
ON_MESSAGE(WM_RBUTTONDBLCLK, &CBtnEx::OnSwallow)
ON_MESSAGE(WM_KEYDOWN, &CBtnEx::OnKeyDown)
ON_MESSAGE(WM_ENABLE, &CBtnEx::OnEnable)
ON_MESSAGE(WM_SETFOCUS, &CBtnEx::OnRepaint)
ON_MESSAGE(WM_KILLFOCUS, &CBtnEx::OnRepaint)
ON_MESSAGE(WM_MOVE, &CBtnEx::OnRepaint)
ON_MESSAGE(WM_DESTROY, &CBtnEx::OnDestroy)
END_MESSAGE_MAP()

BOOL CBtnEx::Create(const std::u16string& text, UINT pngId, win::ui::Window* parent, UINT id, int x, int y, DWORD style)
{
    if (m_bCreated || IsDestroyed())
        return FALSE;
    m_bCreated = true;
    m_pStrip = std::make_unique<CSystemButton>(nullptr, pngId, false);
    m_rect = RECT{x, y, x + m_pStrip->GetWidth(), y + m_pStrip->GetHeight()};
    m_nState = (style & WS_DISABLED) ? 3 : 0;
    m_pStrip->SetState(m_nState);
    if (style & WS_DISABLED)
        m_pStrip->SetEnabled(false);
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(0, style | WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW);
    setFocusPolicy(Qt::StrongFocus);
    SetWindowText(text);
    ApplyRect();
    show();
    return TRUE;
}

void CBtnEx::SetImage(UINT pngId, int x, int y, bool toggle)
{
    m_pStrip = std::make_unique<CSystemButton>(nullptr, pngId, false);
    m_pStrip->SetState(m_nState);
    m_pStrip->SetEnabled(isEnabled());
    m_rect = RECT{x, y, x + m_pStrip->GetWidth(), y + m_pStrip->GetHeight()};
    m_bToggle = toggle;
}

void CBtnEx::MoveTo(int x, int y)
{
    OffsetRect(&m_rect, x - m_rect.left, y - m_rect.top);
    ApplyRect();
}

void CBtnEx::ApplyRect() { setGeometry(m_rect.left, m_rect.top, RectWidth(m_rect), RectHeight(m_rect)); }

void CBtnEx::SetToolTipText(bool activate, const std::u16string& text)
{
    if (!m_ToolTip.IsCreated())
        m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP | win::ui::TTS_NOPREFIX);
    m_ToolTip.Activate(activate);
    // A tip names the command without its mnemonic: "&&" is one "&", the "&" before a letter or digit
    // goes; any other "&" ("Record & send") is text.
    m_strToolTip.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsPrefixAt(text, i))
            ++i;
        m_strToolTip += text[i];
    }
}

void CBtnEx::SetText(const std::u16string& text)
{
    SetWindowText(text);
    Invalidate();
}

void CBtnEx::SetChecked(bool checked)
{
    m_bChecked = checked;
    SetBtnState(checked ? 2 : 0);
    Invalidate();
}

void CBtnEx::SetBtnState(int state)
{
    m_nState = state;
    if (m_pStrip)
        m_pStrip->SetState(state);
}

LRESULT CBtnEx::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    DrawButton(mem);
    return TRUE;
}

void CBtnEx::OnPaint() { ValidatePaint(this); }

void CBtnEx::DrawButton(HDC dc)
{
    const RECT client = GetClientRect();
    if (m_hBackBrush) {
        // The parent's pattern continues under the button: its origin is the parent's, at the
        // button's (-left, -top).
        CDCEx(dc).SetBrushOrigin(POINT{-m_rect.left, -m_rect.top});
        FillRect(dc, &client, m_hBackBrush);
    } else if (m_bUseBackColour) {
        GdiTBrush back(m_crBack);
        FillRect(dc, &client, back);
    }
    if (m_nState == 0 && !isEnabled())
        SetBtnState(3);
    if (m_pStrip) {
        m_pStrip->DrawFrame(dc, m_nState, 0, 0);
        if (m_nState == 0 && hasFocus() && !m_bToggle)
            m_pStrip->DrawFrame(dc, m_pStrip->OverlayFrame(), 0, 0);
    }
    const std::u16string text = GetWindowText();
    if (text.empty())
        return;
    const DWORD style = GetStyle();
    RECT r{client.left + 4, client.top, client.right - 4, client.bottom};
    if (m_bPressShift && m_nState == 2 && !(style & BS_BOTTOM))
        OffsetRect(&r, 2, 2);
    r.left += m_nTextXOffset;
    // A text with a mnemonic ("&Contacts") draws it as Qt's buttons do: the "&" never shows, the letter
    // is underlined only while Alt is held.
    UINT format = DT_END_ELLIPSIS | DT_NOCLIP | DT_VCENTER;
    if (!HasPrefix(text))
        format |= DT_NOPREFIX;
    else if (!(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier))
        format |= DT_HIDEPREFIX;
    const DWORD align = style & BS_CENTER;
    format |= align == BS_LEFT ? DT_LEFT : align == BS_RIGHT ? DT_RIGHT : DT_CENTER;
    format |= (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    if (style & BS_BOTTOM) {
        format = (format & ~DT_VCENTER) | DT_BOTTOM;
        r.bottom -= m_nTextYOffset;
    } else {
        r.top += m_nTextYOffset;
    }
    if (!m_bNoRtl && (format & DT_RTLREADING))
        format &= ~DT_RTLREADING;
    GdiTFont font(m_strFontFace, m_nFontHeight, m_nFontStyle);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    COLORREF colour = m_crText;
    if (!isEnabled())
        colour = m_crDisabledText;
    else if (m_bUseHoverColour && m_nState != 0)
        colour = m_crHoverText;
    if (m_bShadow) {
        RECT s = r;
        OffsetRect(&s, -1, -1);
        SetTextColor(dc, m_crShadow);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &s, format);
    }
    SetTextColor(dc, colour);
    MarkupText markup;
    if (markup.Parse(text)) {
        // A text with style tags (<B>, <SIZE$n> ...) is laid out by the markup drawer in the button's font.
        markup.SetBaseFont(font.GetLogFont());
        markup.SetTextColor(colour);
        markup.SetBkColor(CLR_INVALID);
        markup.Draw(dc, r, format);
    } else {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    }
    SelectObject(dc, oldFont);
}

bool IsButtonTextElided(CBtnEx& button)
{
    const std::u16string text = button.GetWindowText();
    if (text.empty() || (button.GetStyle() & BS_MULTILINE))
        return false;
    const RECT room = button.GetClientRect();
    const LONG width = room.right - room.left - 8 - button.m_nTextXOffset;
    HDC dc = CreateCompatibleDC(nullptr);
    GdiTFont font(button.m_strFontFace, button.m_nFontHeight, button.m_nFontStyle);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT need{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
              DT_SINGLELINE | DT_CALCRECT | (HasPrefix(text) ? DT_HIDEPREFIX : DT_NOPREFIX));
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    return need.right - need.left > width;
}

void CBtnEx::OnMouseMove(UINT, POINT pt)
{
    if (GetCapture() != this)
        SetCapture();
    const POINT screen = ClientToScreen(pt);
    const int before = m_nState;
    if (WindowFromPoint(screen) != this && !m_bKeepOutside) {
        ReleaseCapture();
        // The press ends with the pointer leaving: a later release on the button is no click.
        m_bPressed = false;
        SetBtnState(m_bChecked ? 2 : 0);
        m_ToolTip.LeaveTool();
        Invalidate();
        return;
    }
    const RECT client = GetClientRect();
    const bool inside = PtInRect(&client, pt.x, pt.y);
    if (isEnabled()) {
        if (inside) {
            if (!m_bToggle) {
                if (m_nState == 0)
                    SetBtnState(1);
            } else if (!(m_bKeepOutside && m_nState != 0) && m_nState != 1 &&
                       (!m_bChecked || m_bHoverWhileChecked)) {
                SetBtnState(1);
            }
        } else {
            if (GetCapture() == this)
                ReleaseCapture();
            if (!m_bToggle)
                SetBtnState(0);
            else if (!(m_bKeepOutside && m_nState == 0))
                SetBtnState(m_bChecked ? 2 : 0);
        }
    }
    if (m_nState != before)
        Invalidate();
    if (inside) {
        std::u16string tip = m_strToolTip;
        if (tip.empty() && IsButtonTextElided(*this)) {
            // A shortened text reads whole in the tip (without its mnemonic); the button keeps no tip of
            // its own, so a text that fits again shows none.
            SetToolTipText(true, GetWindowText());
            tip.swap(m_strToolTip);
        }
        m_ToolTip.HoverTool(this, client, tip, pt);
    } else {
        m_ToolTip.LeaveTool();
    }
}

void CBtnEx::OnLButtonDown(UINT, POINT)
{
    m_bPressed = true;
    if (m_pStrip && isEnabled())
        SetBtnState(2);
    Invalidate();
}

void CBtnEx::OnLButtonUp(UINT, POINT)
{
    if (!m_bPressed)
        return;
    m_bPressed = false;
    if (m_bToggle) {
        m_bChecked = !m_bChecked;
        SetBtnState(m_bChecked ? 2 : 0);
    } else if (m_nState == 2) {
        SetBtnState(0);
    }
    Invalidate();
    Click();
}

void CBtnEx::Click() { NotifyParent(0); }

LRESULT CBtnEx::OnKeyDown(WPARAM key, LPARAM)
{
    if (key == VK_RETURN && m_bEnterClicks)
        Click();
    return 0;
}

LRESULT CBtnEx::OnEnable(WPARAM enabled, LPARAM)
{
    if (m_pStrip) {
        m_pStrip->SetEnabled(enabled != 0);
        const int state = enabled ? 0 : m_pStrip->DisabledState();
        m_nState = state;
        m_pStrip->SetEnabled(true);
        m_pStrip->SetState(state);
        m_pStrip->SetEnabled(enabled != 0);
    }
    if (GetCapture() == this)
        ReleaseCapture();
    Invalidate();
    return 0;
}

LRESULT CBtnEx::OnRepaint(WPARAM, LPARAM)
{
    Invalidate();
    return 0;
}

LRESULT CBtnEx::OnDestroy(WPARAM, LPARAM)
{
    m_pStrip.reset();
    return 0;
}

namespace {
constexpr UINT_PTR kAnimTimer = 1;
constexpr UINT kAnimPeriod = 250; // ms
constexpr UINT kAnimGif = 17030;
} // namespace

BEGIN_MESSAGE_MAP(CAnimBtn, CBtnEx)
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_DESTROY, &CAnimBtn::OnDestroy)
END_MESSAGE_MAP()

CAnimBtn::CAnimBtn() { m_bHoverWhileChecked = true; }

void CAnimBtn::InitAnimation(int, int x, int y)
{
    EnsureSkinPictures();
    m_Anim.LoadResource(nullptr, kAnimGif, "GIF");
    m_Anim.m_hOwner = GetSafeHwnd();
    m_Anim.m_x = x;
    m_Anim.m_y = y;
    m_Anim.m_bPlaying = false;
    m_Anim.Rewind();
}

void CAnimBtn::Animate(bool on)
{
    if (!m_bCreated || IsDestroyed())
        return;
    if (on) {
        Invalidate();
        m_Anim.Rewind();
        m_Anim.m_bPlaying = true;
        SetTimer(kAnimTimer, kAnimPeriod);
    } else {
        KillTimer(kAnimTimer);
        m_Anim.m_bPlaying = false;
        m_Anim.Rewind();
        Invalidate();
    }
}

void CAnimBtn::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    m_Anim.Draw(dc);
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

void CAnimBtn::OnTimer(UINT_PTR id)
{
    if (id != kAnimTimer)
        return;
    // Renders the next frame and marks it ready; the repaint shows it.
    m_Anim.DrawNextFrame(nullptr);
    Invalidate();
}

void CAnimBtn::OnLButtonUp(UINT flags, POINT pt)
{
    CBtnEx::OnLButtonUp(flags, pt);
    Invalidate();
}

LRESULT CAnimBtn::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    KillTimer(kAnimTimer);
    return CBtnEx::OnDestroy(wParam, lParam);
}
