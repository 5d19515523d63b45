#include "guiutils/EditMsg.h"

#include "guiutils/DCEx.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "platform/ui/KeyState.h"

#include <QChar>
#include <QKeyEvent>
#include <QPainterPath>
#include <QRegion>

namespace {
constexpr WPARAM kKeyA = 'A';

// The region of a rectangle with 5 x 5 rounded corners.
QRegion RoundedRegion(int width, int height)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width, height), 2.5, 2.5);
    return QRegion(path.toFillPolygon().toPolygon());
}
} // namespace

bool IsDroppedByLetterDigitFilter(char16_t c)
{
    if (c == u'\b')
        return false;
    if (c == u'.')
        return (win::ui::GetKeyState(win::ui::VK_NUMLOCK) & 1) != 0;
    return !QChar(c).isLetter() && !QChar(c).isDigit();
}

BEGIN_MESSAGE_MAP(CEditMsg, win::ui::Edit)
ON_MESSAGE(WM_CREATE, &CEditMsg::OnCreate)
ON_MESSAGE(WM_NCCALCSIZE, &CEditMsg::OnNcCalcSize)
ON_MESSAGE(WM_NCPAINT, &CEditMsg::OnNcPaint)
ON_MESSAGE(WM_CTLCOLOR_REFLECT, &CEditMsg::OnCtlColor)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_MESSAGE(WM_ENABLE, &CEditMsg::OnRepaintAfter)
ON_MESSAGE(WM_KILLFOCUS, &CEditMsg::OnRepaintAfter)
ON_MESSAGE(WM_KEYDOWN, &CEditMsg::OnKeyDown)
ON_MESSAGE(WM_KEYUP, &CEditMsg::OnKeyUp)
ON_MESSAGE(WM_SIZE, &CEditMsg::OnSize)
ON_MESSAGE(WM_SIZING, &CEditMsg::OnSizing)
END_MESSAGE_MAP()

CEditMsg::CEditMsg()
    : m_brBack(0x3F3F3F), m_brDisabledBack(0x474747),
      m_strCueText(i18n::Locale::Translate(u"Enter a short message"))
{
}

CEditMsg::~CEditMsg() = default;

void CEditMsg::SetCueText(const std::u16string& text)
{
    m_strCueText = text;
    Invalidate();
}

void CEditMsg::SetFontFace(const std::u16string& face)
{
    m_strFontFace = face;
    UpdateFont();
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetSafeHandle()), TRUE);
}

void CEditMsg::SetFontHeight(int height)
{
    m_nFontHeight = height;
    UpdateFont();
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetSafeHandle()), TRUE);
}

void CEditMsg::SetFontWeight(int weight)
{
    m_nFontWeight = weight;
    UpdateFont();
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetSafeHandle()), TRUE);
}

void CEditMsg::UpdateFont()
{
    LOGFONTW lf{};
    lf.lfHeight = m_nFontHeight;
    lf.lfWeight = m_nFontWeight;
    const size_t n = std::min<size_t>(m_strFontFace.size(), 31);
    std::copy_n(m_strFontFace.data(), n, lf.lfFaceName);
    lf.lfFaceName[n] = 0;
    auto font = std::make_unique<GdiTFont>(lf);
    // The edit holds the old font until it has the new one.
    std::swap(m_font, font);
    if (font && !IsDestroyed() && SendMessage(WM_GETFONT) == reinterpret_cast<LRESULT>(font->GetSafeHandle()))
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetSafeHandle()), FALSE);
}

void CEditMsg::RecreateBrushes()
{
    m_brBack.Attach(CreateSolidBrush(m_crBack));
    m_brDisabledBack.Attach(CreateSolidBrush(m_crDisabledBack));
    m_brErase.reset();
    if (!IsDestroyed())
        Invalidate();
}

void CEditMsg::PreCreateWindow(DWORD& style)
{
    style &= ~(WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL);
    style |= ES_MULTILINE | ES_WANTRETURN;
}

LRESULT CEditMsg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_CREATE, wParam, lParam);
    UpdateFont();
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetSafeHandle()), FALSE);
    m_bFontSetAtCreate = true;
    SetLimitText(m_nTextLimit);
    return 0;
}

void CEditMsg::PreSubclassWindow()
{
    if (!m_bSystemFrame && !m_bKeepStyle)
        ModifyStyle(WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, ES_WANTRETURN);
    if (!m_bFontSetAtCreate) {
        UpdateFont();
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font->GetSafeHandle()), FALSE);
    }
    SetLimitText(m_nTextLimit);
    if (i18n::IsRightToLeft() && !m_bNoRtl)
        ModifyStyleEx(0, WS_EX_RTLREADING);
}

LRESULT CEditMsg::OnNcCalcSize(WPARAM, LPARAM lParam)
{
    if (m_bSystemFrame || !lParam)
        return 0;
    auto* r = reinterpret_cast<RECT*>(lParam);
    InflateRect(r, -2, -2);
    return 0;
}

LRESULT CEditMsg::OnNcPaint(WPARAM wParam, LPARAM lParam)
{
    if (m_bSystemFrame)
        return DefWindowProc(WM_NCPAINT, wParam, lParam);
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (!dc)
        return 0;
    CDCEx dcx(dc);
    const RECT whole{0, 0, width(), height()};
    const COLORREF inner = IsGrey() ? m_crDisabledInnerFrame : m_crInnerFrame;
    GdiTPen framePen(m_crFrame, 1);
    GdiTPen innerPen(inner, 1);
    if (m_bRounded) {
        dcx.FrameRect(innerPen, RECT{1, 1, whole.right - 1, whole.bottom - 1});
        dcx.RoundFrame(framePen, whole, POINT{5, 5});
    } else {
        dcx.FrameRect(framePen, whole);
        dcx.FrameRect(innerPen, RECT{1, 1, whole.right - 1, whole.bottom - 1});
    }
    return 0;
}

LRESULT CEditMsg::OnSize(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_SIZE, wParam, lParam);
    UpdateRegion();
    return 0;
}

LRESULT CEditMsg::OnSizing(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefWindowProc(WM_SIZING, wParam, lParam);
    UpdateRegion();
    return result;
}

void CEditMsg::UpdateRegion()
{
    if (m_bRounded)
        setMask(RoundedRegion(width() + 1, height() + 1));
    else
        clearMask();
}

LRESULT CEditMsg::OnCtlColor(WPARAM wParam, LPARAM)
{
    HDC dc = reinterpret_cast<HDC>(wParam);
    const bool grey = IsGrey();
    SetBkColor(dc, grey ? m_crDisabledBack : m_crBack);
    SetTextColor(dc, grey ? m_crDisabledText : m_crText);
    return reinterpret_cast<LRESULT>(grey ? m_brDisabledBack.GetSafeHandle() : m_brBack.GetSafeHandle());
}

LRESULT CEditMsg::OnEraseBkgnd(HDC dc)
{
    if (!m_brErase)
        m_brErase = std::make_unique<GdiTBrush>(m_crBack);
    const RECT client = GetClientRect();
    FillRect(dc, &client, *m_brErase);
    return TRUE;
}

void CEditMsg::OnPaint()
{
    DefWindowProc(WM_PAINT, 0, 0);
    if (HasFocus() || GetWindowTextLength() != 0 || m_strCueText.empty())
        return;
    win::ui::CClientDC dc(this);
    RECT r = GetClientRect();
    r.left += 4;
    GdiTFont cueFont(m_strCueFontFace, m_nCueFontHeight, m_nCueFontStyle);
    CDCEx(dc).DrawText(m_strCueText, cueFont, r, DT_WORDBREAK, isEnabled() ? m_crCueText : m_crDisabledText,
                       CLR_INVALID, true, m_bNoRtl);
}

LRESULT CEditMsg::OnRepaintAfter(WPARAM, LPARAM)
{
    // WM_ENABLE and WM_KILLFOCUS have no default of their own here.
    Invalidate();
    return 0;
}

LRESULT CEditMsg::OnKeyDown(WPARAM wParam, LPARAM lParam)
{
    m_bKeyDown = true;
    return DefWindowProc(WM_KEYDOWN, wParam, lParam);
}

LRESULT CEditMsg::OnKeyUp(WPARAM wParam, LPARAM lParam)
{
    win::ui::Window* parent = GetParentWindow();
    if (wParam == VK_RETURN) {
        if (parent)
            parent->SendMessage(WM_EDIT_ENTER, 0, 0);
    } else {
        m_bKeyDown = false;
        m_strLastText = GetWindowText();
        if (parent)
            parent->SendMessage(WM_QUICKFIND_CHANGED, 0, 0);
    }
    return DefWindowProc(WM_KEYUP, wParam, lParam);
}

BOOL CEditMsg::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_CHAR && m_bLettersDigits && !m_bFreeFilter)
        return IsDroppedByLetterDigitFilter(static_cast<char16_t>(msg->wParam)) ? TRUE : FALSE;
    if (msg->message == WM_KEYDOWN) {
        if (msg->wParam == VK_ESCAPE)
            return TRUE;
        if (msg->wParam == kKeyA && (win::ui::GetKeyState(win::ui::VK_CONTROL) & 0x8000)) {
            SetSel(0, -1);
            SendMessage(EM_SCROLLCARET);
            return TRUE;
        }
    }
    return FALSE;
}

BEGIN_MESSAGE_MAP(CEditDial, CEditMsg)
ON_MESSAGE(WM_KEYUP, &CEditDial::OnKeyUp)
END_MESSAGE_MAP()

void CEditDial::ResetWithCue(const std::u16string& text)
{
    SetCueText(text);
    if (GetSafeHwnd()) {
        Invalidate();
        SetWindowText(u"");
    }
}

BOOL CEditDial::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        if (win::ui::Window* parent = GetParentWindow())
            parent->PostMessage(WM_DIALER_NUMBER_ENTER, 0, 0);
        return TRUE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE)
        return FALSE;
    return CEditMsg::PreTranslateMessage(msg);
}

void CEditDial::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    CEditMsg::keyPressEvent(e);
}

LRESULT CEditDial::OnKeyUp(WPARAM wParam, LPARAM lParam)
{
    if (wParam == VK_RETURN)
        return 0;
    return CEditMsg::OnKeyUp(wParam, lParam);
}
