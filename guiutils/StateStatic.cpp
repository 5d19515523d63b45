#include "guiutils/StateStatic.h"

#include "guiutils/DCEx.h"
#include "guiutils/HelpTopic.h"
#include "guiutils/MemDc.h"
#include "guiutils/ValidatePaint.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/StaticEx.h"
#include "platform/ui/OpenAddress.h"
#include "runtime/Log.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr UINT_PTR kAnimationTimer = 1;
constexpr UINT kAnimationDelay = 100; // ms a frame
constexpr UINT kAnimationPicture = 9664;
// The hit-test answer that turns the static's clicks into non-client messages.
constexpr LRESULT kStaticHit = 100;

BOOL CreateChild(win::ui::Window* w, const RECT& rect, win::ui::Window* parent, UINT id, DWORD style)
{
    w->setParent(parent);
    w->SetDlgCtrlID(static_cast<int>(id));
    w->ModifyStyle(~0u, style | WS_CHILD);
    w->setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    w->show();
    return TRUE;
}
} // namespace

// ---- CStateStatic ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CStateStatic, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_NCLBUTTONDOWN, &CStateStatic::OnNcLButtonDown)
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_DESTROY, &CStateStatic::OnDestroy)
ON_WM_TIMER()
END_MESSAGE_MAP()

CStateStatic::CStateStatic() : win::ui::Window(nullptr) { setAttribute(Qt::WA_NoSystemBackground); }
CStateStatic::~CStateStatic() = default;

BOOL CStateStatic::Create(const std::u16string& text, const RECT& rect, win::ui::Window* parent, UINT id)
{
    SetWindowText(text);
    return CreateChild(this, rect, parent, id, SS_OWNERDRAW);
}

void CStateStatic::SetIcon(std::unique_ptr<BitmapCore> icon)
{
    m_icon = std::move(icon);
    Invalidate();
}

int CStateStatic::TextLeft() const
{
    return m_bNoIconSpace ? m_nLeftMargin : m_nLeftMargin + ImageWidth() + 7;
}

LRESULT CStateStatic::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CDCEx dcx(dc);
    dcx.FillSolidRect(m_crBack, client);
    if (m_bFrame) {
        GdiTPen pen(m_crFrame, 1);
        dcx.RoundFrame(pen, client, POINT{5, 5});
    }
    const std::u16string text = GetWindowText();
    if (text.empty())
        return TRUE;
    const int iconTop = m_nIconTop ? m_nIconTop : (RectHeight(client) - 16) / 2;
    if (!m_bAnimation && m_icon && !m_icon->IsEmpty())
        if (QPainter* painter = win::gdi::PreparePainter(dc))
            m_icon->Draw(*painter, QRect(m_nLeftMargin, iconTop, 16, 16));
    const RECT r{TextLeft(), m_nTextTop ? m_nTextTop : m_nIconTop, client.right, client.bottom};
    GdiTFont font(u"Tahoma", 11, m_bLinkMode ? 4 : 0);
    const UINT format = DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_VCENTER |
                        (m_bMultiLine ? DT_WORDBREAK : DT_SINGLELINE);
    dcx.DrawText(text, font, r, format, m_crText, CLR_INVALID, true);
    return TRUE;
}

void CStateStatic::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    if (m_Anim.GetFrameCount() > 0)
        m_Anim.Draw(dc); // only once a frame is ready
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

bool CStateStatic::LoadAnimation()
{
    EnsureSkinPictures();
    const bool loaded = m_Anim.LoadResource(nullptr, kAnimationPicture, "GIF");
    m_Anim.m_hOwner = GetSafeHwnd();
    m_Anim.m_x = m_nLeftMargin;
    m_Anim.m_y = (RectHeight(GetClientRect()) - m_Anim.GetHeight()) / 2;
    m_Anim.m_bPlaying = loaded;
    m_Anim.Rewind();
    m_nAnimationWidth = m_Anim.GetWidth();
    m_bAnimation = true;
    return loaded;
}

RECT CStateStatic::ImageArea() const
{
    // Down to the picture's bottom even when it is centred lower than its own height.
    const int bottom = std::max(0, m_Anim.m_y) + m_Anim.GetHeight() + 3;
    return RECT{m_nLeftMargin, 0, m_nLeftMargin + ImageWidth(), bottom};
}

void CStateStatic::SetAnimating(bool on)
{
    // A change of mode moves the text as well: then the whole control is repainted.
    const bool moved = m_bAnimation != on;
    m_bAnimation = on;
    if (!on)
        KillTimer(kAnimationTimer);
    const RECT area = ImageArea();
    InvalidateRect(moved ? nullptr : &area);
    m_Anim.Rewind();
    if (on)
        SetTimer(kAnimationTimer, kAnimationDelay);
}

void CStateStatic::OnTimer(UINT_PTR id)
{
    if (id != kAnimationTimer)
        return;
    KillTimer(kAnimationTimer);
    if (m_Anim.GetFrameCount() > 0)
        m_Anim.DrawNextFrame(nullptr); // renders the next frame and marks it ready
    const RECT area = ImageArea();
    InvalidateRect(&area);
    SetTimer(kAnimationTimer, kAnimationDelay);
}

LRESULT CStateStatic::OnNcHitTest(POINT) { return kStaticHit; }

bool CStateStatic::IsOnLink()
{
    try {
        const std::u16string text = GetWindowText();
        GdiTFont font(u"Tahoma", 11, 0);
        HDC screen = win::ui::GetDC(nullptr);
        const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
        win::ui::ReleaseDC(nullptr, screen);
        const RECT client = GetClientRect();
        const RECT link{TextLeft(), 0, TextLeft() + size.cx, client.bottom};
        const POINT pt = ScreenToClient(GetCursorPos());
        return PtInRect(&link, pt.x, pt.y) != 0;
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"Unknown exception in %s", u"CStateStatic::IsOnLink()");
        return false;
    }
}

bool CStateStatic::WantsHand(POINT client)
{
    if (m_bLinkMode && IsOnLink())
        return true;
    return m_bHotRectMode && PtInRect(&m_rcHot, client.x, client.y);
}

LRESULT CStateStatic::OnNcLButtonDown(WPARAM wParam, LPARAM lParam)
{
    if (m_bLinkMode && IsOnLink()) {
        if (m_strLink.empty())
            OpenHelpTopic(m_nHelpTopic);
        else
            win::ui::OpenAddress(m_strLink); // http and https only; anything else is refused and logged
    }
    if (m_bHotRectMode) {
        const POINT pt = ScreenToClient(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (PtInRect(&m_rcHot, pt.x, pt.y))
            if (win::ui::Window* parent = GetParentWindow())
                parent->PostMessage(WM_STATESTATIC_CLICK, 1, 0);
    }
    return DefWindowProc(WM_NCLBUTTONDOWN, wParam, lParam);
}

void CStateStatic::OnMouseMove(UINT, POINT pt)
{
    // The cursor over the link or the hot rectangle (the window system's WM_SETCURSOR).
    if (WantsHand(pt))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

LRESULT CStateStatic::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    KillTimer(kAnimationTimer);
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}

// ---- CStaticPNG ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CStaticPNG, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CStaticPNG::CStaticPNG() : win::ui::Window(nullptr) { setAttribute(Qt::WA_NoSystemBackground); }

BOOL CStaticPNG::Create(const RECT& rect, win::ui::Window* parent, UINT id)
{
    return CreateChild(this, rect, parent, id, 0);
}

void CStaticPNG::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    const RECT client = GetClientRect();
    {
        CMemDcAuto mem(dc, &client);
        CDCEx(mem).FillSolidRect(m_crBack, client);
        if (QPainter* painter = win::gdi::PreparePainter(mem); painter && !m_Picture.IsEmpty())
            m_Picture.Draw(*painter, QRect(0, 0, RectWidth(client), RectHeight(client)));
    }
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

// ---- CPanelCaption ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPanelCaption, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CPanelCaption::CPanelCaption() : win::ui::Window(nullptr)
{
    setAttribute(Qt::WA_NoSystemBackground);
    EnsureSkinPictures();
    m_Back.LoadPngResource(nullptr, 2179);
}

BOOL CPanelCaption::Create(const std::u16string& text, const RECT& rect, win::ui::Window* parent, UINT id)
{
    SetWindowText(text);
    return CreateChild(this, rect, parent, id, SS_OWNERDRAW);
}

LRESULT CPanelCaption::OnEraseBkgnd(HDC dc)
{
    DrawItem(dc);
    return TRUE;
}

void CPanelCaption::OnPaint() { ValidatePaint(this); }

void CPanelCaption::DrawItem(HDC dc)
{
    const RECT item = GetClientRect();
    CMemDcAuto mem(dc, &item);
    CDCEx dcx(mem);
    if (!m_Back.IsEmpty())
        if (QPainter* painter = win::gdi::PreparePainter(mem))
            m_Back.Draw(*painter, QRect(0, 0, RectWidth(item), RectHeight(item)));
    const std::u16string text = GetWindowText().substr(0, 99);
    GdiTFont font(u"Tahoma", 11, m_bBold ? 1 : 0);
    dcx.DrawText(text, font, RECT{item.left + 3, item.top, item.right, item.bottom},
                 DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, 0x000000, CLR_INVALID, true);
    if (m_bFrame) {
        GdiTPen pen(HasPicture() ? 0xD3C2A9 : 0xDDDDDD, 1);
        dcx.FrameRect(pen, item);
    }
}
