#include "guiutils/SmallCtrls.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "guiutils/ValidatePaint.h"
#include "guiutils/SkinPictures.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A LOGFONT "Tahoma" -11 normal, the other members 0.
LOGFONTW TahomaNormal()
{
    LOGFONTW lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    const std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}

// The 2-pixel frame these edits draw around their client area.
LRESULT TwoPixelFrame(LPARAM lParam)
{
    if (lParam)
        InflateRect(reinterpret_cast<RECT*>(lParam), -2, -2);
    return 0;
}

} // namespace

// ---- CEditFind -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEditFind, win::ui::Edit)
ON_MESSAGE(WM_SETFOCUS, &CEditFind::OnSetFocus)
ON_MESSAGE(WM_KILLFOCUS, &CEditFind::OnKillFocus)
ON_MESSAGE(WM_ENABLE, &CEditFind::OnEnable)
ON_MESSAGE(WM_CTLCOLOR_REFLECT, &CEditFind::OnCtlColor)
ON_MESSAGE(WM_NCCALCSIZE, &CEditFind::OnNcCalcSize)
ON_MESSAGE(WM_NCPAINT, &CEditFind::OnNcPaint)
END_MESSAGE_MAP()

CEditFind::CEditFind()
    : m_strCueText(i18n::Locale::Translate(u"Find...")), m_font(TahomaNormal()), m_brBack(0xFFFFFF)
{
}

void CEditFind::PreSubclassWindow()
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    SetWindowText(m_strCueText);
}

std::u16string CEditFind::GetSearchText() const
{
    std::u16string text = GetWindowText();
    return text == m_strCueText ? std::u16string() : text;
}

LRESULT CEditFind::OnSetFocus(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_SETFOCUS, wParam, lParam);
    if (GetWindowText() == m_strCueText)
        SetWindowText(u"");
    Invalidate();
    return 0;
}

LRESULT CEditFind::OnKillFocus(WPARAM wParam, LPARAM lParam)
{
    if (GetWindowTextLength() == 0)
        SetWindowText(m_strCueText);
    DefWindowProc(WM_KILLFOCUS, wParam, lParam);
    Invalidate();
    return 0;
}

LRESULT CEditFind::OnEnable(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_ENABLE, wParam, lParam);
    // The whole window: the border is painted again too.
    Invalidate();
    return 0;
}

LRESULT CEditFind::OnCtlColor(WPARAM wParam, LPARAM)
{
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, 0x000000);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, 0xFFFFFF);
    return reinterpret_cast<LRESULT>(m_brBack.GetSafeHandle());
}

LRESULT CEditFind::OnNcCalcSize(WPARAM, LPARAM lParam) { return TwoPixelFrame(lParam); }

LRESULT CEditFind::OnNcPaint(WPARAM wParam, LPARAM)
{
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (!dc)
        return 0;
    CDCEx dcx(dc);
    const int w = width(), h = height();
    GdiTPen line(0xD3C2A9, 1);
    dcx.DrawLine(line, POINT{0, 0}, POINT{w - 1, 0});
    dcx.DrawLine(line, POINT{0, 0}, POINT{0, h - 1});
    dcx.DrawLine(line, POINT{0, h - 1}, POINT{w - 1, h - 1});
    GdiTPen white(0xFFFFFF, 1);
    dcx.FrameRect(white, RECT{1, 1, w - 1, h - 1});
    return 0;
}

// ---- CEditExt --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEditExt, win::ui::Edit)
ON_MESSAGE(WM_CTLCOLOR_REFLECT, &CEditExt::OnCtlColor)
ON_MESSAGE(WM_NCCALCSIZE, &CEditExt::OnNcCalcSize)
ON_MESSAGE(WM_NCPAINT, &CEditExt::OnNcPaint)
END_MESSAGE_MAP()

CEditExt::CEditExt() : m_font(TahomaNormal()), m_brBack(0x3F3F3F) {}

void CEditExt::PreSubclassWindow()
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    if (!m_bLtrOnly && i18n::IsRightToLeft())
        ModifyStyleEx(0, WS_EX_RTLREADING);
}

LRESULT CEditExt::OnCtlColor(WPARAM wParam, LPARAM)
{
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, m_crText);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, m_crBack);
    return reinterpret_cast<LRESULT>(m_brBack.GetSafeHandle());
}

LRESULT CEditExt::OnNcCalcSize(WPARAM, LPARAM lParam) { return TwoPixelFrame(lParam); }

LRESULT CEditExt::OnNcPaint(WPARAM wParam, LPARAM)
{
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (!dc)
        return 0;
    RECT r{0, 0, width(), height()};
    GdiTBrush outer(m_crOuterBorder);
    FrameRect(dc, &r, outer);
    InflateRect(&r, -1, -1);
    GdiTBrush inner(m_crInnerBorder);
    FrameRect(dc, &r, inner);
    return 0;
}

// ---- CTabBtn ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTabBtn, CBtnEx)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_LBUTTONUP, &CTabBtn::OnSwallow)
ON_MESSAGE(WM_LBUTTONDBLCLK, &CTabBtn::OnSwallow)
ON_MESSAGE(WM_RBUTTONDBLCLK, &CTabBtn::OnSwallow)
END_MESSAGE_MAP()

void CTabBtn::SetImage(UINT pngId, int x, int y, bool toggle)
{
    m_pStrip = std::make_unique<CSystemButton>(nullptr, pngId, false);
    m_pStrip->SetFourFrames(true);
    m_rect = RECT{x, y, x + m_pStrip->GetWidth(), y + m_pStrip->GetHeight()};
    m_bToggle = toggle;
}

void CTabBtn::SetSelected(bool selected)
{
    m_bPressed = selected;
    SetLook(selected ? 2 : 0);
}

void CTabBtn::SetLook(int look)
{
    if (m_nLook == look)
        return;
    m_nLook = look;
    Invalidate();
}

void CTabBtn::OnLButtonDown(UINT, POINT)
{
    if (win::ui::Window* parent = GetParentWindow())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), 0),
                            reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

void CTabBtn::OnMouseMove(UINT, POINT pt)
{
    const bool held = GetCapture() == this;
    if (!held)
        SetCapture();
    const POINT screen = ClientToScreen(pt);
    if (WindowFromPoint(screen) != this) {
        ReleaseCapture();
        SetLook(m_bPressed ? 2 : 0);
        m_ToolTip.LeaveTool();
        return;
    }
    const RECT client = GetClientRect();
    if (!PtInRect(&client, pt.x, pt.y)) {
        if (held)
            ReleaseCapture();
        if (m_nLook != 0)
            SetLook(m_bPressed ? 2 : 0);
        m_ToolTip.LeaveTool();
        return;
    }
    if (m_nLook == 0)
        SetLook(1);
    if (m_strToolTip.empty() && IsButtonTextElided(*this)) {
        // A tab's shortened text ("Face...") reads whole in the tip; a tab with a tip of its own shows that.
        if (!m_ToolTip.IsCreated())
            m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP | win::ui::TTS_NOPREFIX);
        m_ToolTip.Activate(true);
        m_ToolTip.HoverTool(this, client, GetWindowText(), pt);
    } else if (m_ToolTip.IsCreated()) {
        m_ToolTip.HoverTool(this, client, m_strToolTip, pt);
    }
}

void CTabBtn::DrawButton(HDC dc)
{
    const RECT client = GetClientRect();
    if (m_bUseBackColour) {
        GdiTBrush back(m_crBack);
        FillRect(dc, &client, back);
    }
    if (m_pStrip)
        m_pStrip->DrawFrame(dc, m_nLook, 0, 0);
    const std::u16string text = GetWindowText();
    if (text.empty())
        return;
    const DWORD style = GetStyle();
    RECT r{client.left + 4, client.top + m_nTextYOffset, client.right - 4, client.bottom};
    UINT format = DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_VCENTER;
    const DWORD align = style & BS_CENTER;
    format |= align == BS_LEFT ? DT_LEFT : align == BS_RIGHT ? DT_RIGHT : DT_CENTER;
    if (!(style & BS_MULTILINE))
        format |= DT_SINGLELINE;
    GdiTFont font(m_strFontFace, m_nFontHeight, m_nFontStyle);
    CDCEx dcx(dc);
    if (m_bShadow) {
        RECT s = r;
        OffsetRect(&s, -1, -1);
        dcx.DrawText(text, font, s, format, m_crShadow, CLR_INVALID, true, m_bNoRtl);
    }
    dcx.DrawText(text, font, r, format, isEnabled() ? m_crText : m_crDisabledText, CLR_INVALID, true, true);
}

// ---- CIconStatic and the camera placeholder -------------------------------------------------------

BEGIN_MESSAGE_MAP(CIconStatic, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CIconStatic::CIconStatic() : win::ui::Window(nullptr) { setAttribute(Qt::WA_NoSystemBackground); }

BOOL CIconStatic::Create(const RECT& rect, win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, WS_CHILD);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    show();
    return TRUE;
}

LRESULT CIconStatic::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    Draw(mem);
    return TRUE;
}

void CIconStatic::Draw(HDC dc)
{
    const RECT client = GetClientRect();
    CDCEx(dc).FillSolidRect(0x3D312F, client);
    if (QPainter* painter = win::gdi::PreparePainter(dc); painter && !m_Picture.IsEmpty())
        m_Picture.Draw(*painter, QRect(m_nPictureX, m_nPictureY, m_Picture.GetWidth(), m_Picture.GetHeight()));
}

void CIconStatic::OnPaint() { ValidatePaint(this); }

CCameraPreviewIconStatic::CCameraPreviewIconStatic()
{
    m_nPictureX = 72;
    m_nPictureY = 42;
    EnsureSkinPictures();
    m_Picture.LoadPngResource(nullptr, 2367);
    SetCameraInUse(0);
}

void CCameraPreviewIconStatic::SetCameraInUse(int inUse)
{
    m_nCameraInUse = inUse;
    m_strText = i18n::Locale::Translate(inUse ? u"Camera is in use" : u"No preview");
    if (!IsDestroyed())
        Invalidate();
}

void CCameraPreviewIconStatic::Draw(HDC dc)
{
    const RECT client = GetClientRect();
    CDCEx dcx(dc);
    dcx.FillSolidRect(0x000000, client);
    if (QPainter* painter = win::gdi::PreparePainter(dc); painter && !m_Picture.IsEmpty())
        m_Picture.Draw(*painter, QRect(72, 42, m_Picture.GetWidth(), m_Picture.GetHeight()));
    GdiTFont font(u"Tahoma", m_nCameraInUse ? 11 : 12, 1);
    dcx.DrawText(m_strText, font, RECT{client.left + 5, 92, client.right, client.bottom},
                 DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER | DT_CENTER, 0xFFFFFF,
                 CLR_INVALID, true);
}

// ---- CPeakMeter ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPeakMeter, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_MESSAGE(WM_MOVE, &CPeakMeter::OnMove)
END_MESSAGE_MAP()

CPeakMeter::CPeakMeter()
    : win::ui::Window(nullptr), m_brUnlit(0x666666), m_brLit(0x33FF66), m_penBorder(0x333333, 1)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

BOOL CPeakMeter::Create(const RECT& rect, win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, WS_CHILD);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    if (WindowProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    show();
    return TRUE;
}

int CPeakMeter::LitSegments() const
{
    // A range without width, or a level outside it, lights none or all rather than dividing by zero.
    if (m_nMax <= m_nMin)
        return m_nLevel > m_nMin ? m_nSegments : 0;
    const int level = std::clamp(m_nLevel, m_nMin, m_nMax);
    const double lit = static_cast<double>(level - m_nMin) * m_nSegments / (m_nMax - m_nMin) + 0.5;
    return static_cast<int>(lit);
}

LRESULT CPeakMeter::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    const int lit = LitSegments();
    RECT segment{client.left, client.top, client.right, 5};
    HGDIOBJ oldBrush = SelectObject(mem, m_brUnlit);
    HGDIOBJ oldPen = SelectObject(mem, m_penBorder);
    for (int i = m_nSegments; i >= 1; --i) {
        if (i == lit)
            SelectObject(mem, m_brLit);
        Rectangle(mem, segment.left, segment.top, segment.right, segment.bottom);
        OffsetRect(&segment, 0, 4);
    }
    SelectObject(mem, oldBrush);
    SelectObject(mem, oldPen);
    return 1;
}

void CPeakMeter::OnPaint() { ValidatePaint(this); }

void CPeakMeter::OnSize(UINT, int, int cy)
{
    m_nSegments = std::max(1, cy / 4);
    Invalidate();
}

LRESULT CPeakMeter::OnMove(WPARAM, LPARAM)
{
    Invalidate();
    return 0;
}
