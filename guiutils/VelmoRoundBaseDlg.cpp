#include "guiutils/VelmoRoundBaseDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"

#include <QPainter>
#include <QPainterPath>

BEGIN_MESSAGE_MAP(CVelmoRoundBaseDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CVelmoRoundBaseDlg::OnCreate)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_NCPAINT, &CVelmoRoundBaseDlg::OnNcPaint)
ON_MESSAGE(WM_NCACTIVATE, &CVelmoRoundBaseDlg::OnNcActivate)
ON_WM_NCHITTEST()
ON_MESSAGE(WM_NCLBUTTONDOWN, &CVelmoRoundBaseDlg::OnNcLButtonDown)
ON_MESSAGE(WM_NCLBUTTONUP, &CVelmoRoundBaseDlg::OnNcLButtonUp)
ON_MESSAGE(WM_NCMOUSEMOVE, &CVelmoRoundBaseDlg::OnNcMouseMove)
ON_MESSAGE(WM_CLOSE, &CVelmoRoundBaseDlg::OnClose)
ON_MESSAGE(WM_DESTROY, &CVelmoRoundBaseDlg::OnDestroy)
END_MESSAGE_MAP()

CVelmoRoundBaseDlg::CVelmoRoundBaseDlg(UINT /*templateId*/, win::ui::Window* parent) : win::ui::Dialog(parent)
{
    EnsureSkinPictures();
    m_Header.LoadPngResource(nullptr, 17045);
    m_pCloseStrip = std::make_unique<CSystemButton>(nullptr, 17021, false);
    m_pCloseStrip->SetState(0);
    SetNonClientInsets(QMargins(kFrame, kHeader, kFrame, kFrame));
    setMinimumSize(300, 300);
    setCursor(Qt::ArrowCursor);
    ModifyStyle(0, WS_CAPTION | WS_SYSMENU);
}

CVelmoRoundBaseDlg::~CVelmoRoundBaseDlg()
{
    m_pCloseStrip.reset();
    m_Header.Destroy();
    Unregister();
}

BOOL CVelmoRoundBaseDlg::OnInitDialog()
{
    if (!win::ui::Dialog::OnInitDialog())
        return FALSE;
    ModifyStyle(WS_CAPTION, 0);
    InitControls();
    ArrangeControls();
    UpdateTexts();
    InitData();
    return TRUE;
}

LRESULT CVelmoRoundBaseDlg::OnCreate(WPARAM, LPARAM)
{
    m_dwCreationStyle = GetStyle();
    return 0;
}

void CVelmoRoundBaseDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ArrangeControls();
    UpdateTexts();
    Invalidate();
}

RECT CVelmoRoundBaseDlg::GetRegionRect() const
{
    const RECT c = GetClientRect();
    return RECT{c.left, c.top, c.right + 15, c.bottom + 54};
}

void CVelmoRoundBaseDlg::OnSize(UINT, int, int)
{
    // A rounded rectangle with 9 x 9 corner ellipses; its right and bottom edges lie outside it.
    const RECT r = GetRegionRect();
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left, r.top, RectWidth(r) - 1, RectHeight(r) - 1), 4.5, 4.5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    ArrangeControls();
}

int CVelmoRoundBaseDlg::HitTestClose(POINT client) const
{
    const RECT c = GetClientRect();
    const RECT close{c.right - 27, c.top - 29, c.right - 27 + m_pCloseStrip->GetWidth(),
                     c.top - 29 + m_pCloseStrip->GetHeight()};
    if (PtInRect(&close, client.x, client.y))
        return 20;
    if (PtInRect(&c, client.x, client.y))
        return 1;
    const RECT w{-kFrame, -kHeader, c.right + kFrame, c.bottom + kFrame};
    if (PtInRect(&w, client.x, client.y))
        return 18;
    return 0;
}

LRESULT CVelmoRoundBaseDlg::OnNcHitTest(POINT screen)
{
    const LRESULT hit = win::ui::Dialog::DefWindowProc(WM_NCHITTEST, 0,
                                                       MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    if (hit == HTBORDER)
        return HTSIZE;
    const RECT w = GetWindowRect();
    if (hit != HTCLIENT && screen.y >= w.top && screen.y < w.top + 39 && HitTestClose(ScreenToClient(screen)) != 20)
        return HTCAPTION;
    return hit;
}

int CVelmoRoundBaseDlg::SizingZone(POINT screen) const
{
    const POINT p = ScreenToClient(screen);
    const RECT c = GetClientRect();
    int zone = 0;
    if (p.x < c.left)
        zone += 1;
    if (p.x >= c.right)
        zone += 2;
    if (p.y < c.top - 39)
        zone += 3;
    if (p.y >= c.bottom)
        zone += 6;
    return zone;
}

void CVelmoRoundBaseDlg::SetZoneCursor(int zone)
{
    switch (zone) {
    case 1:
    case 2:
        setCursor(Qt::SizeHorCursor);
        break;
    case 3:
    case 6:
        setCursor(Qt::SizeVerCursor);
        break;
    case 4:
    case 8:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case 5:
    case 7:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

LRESULT CVelmoRoundBaseDlg::OnNcLButtonDown(WPARAM, LPARAM lp)
{
    const POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    const int hit = HitTestClose(ScreenToClient(screen));
    if (hit == 20) {
        m_pCloseStrip->SetState(2);
        PaintFrame();
        return 0;
    }
    if (hit != 18)
        return 0;
    const int zone = SizingZone(screen);
    const POINT client = ScreenToClient(screen);
    if (zone == 0 || !(m_dwCreationStyle & WS_THICKFRAME)) {
        if (client.y < 0)
            SendMessage(WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lp);
        return 0;
    }
    SetZoneCursor(zone);
    PostMessage(WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(zone), lp);
    return 0;
}

LRESULT CVelmoRoundBaseDlg::OnNcMouseMove(WPARAM, LPARAM lp)
{
    const POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    if (HitTestClose(ScreenToClient(screen)) == 20) {
        if (m_pCloseStrip->GetState() != 2) {
            m_pCloseStrip->SetState(1);
            PaintFrame();
        }
        return 0;
    }
    if (m_pCloseStrip->GetState() == 1) {
        m_pCloseStrip->SetState(0);
        PaintFrame();
    }
    SetZoneCursor((m_dwCreationStyle & WS_THICKFRAME) ? SizingZone(screen) : 0);
    return 0;
}

LRESULT CVelmoRoundBaseDlg::OnNcLButtonUp(WPARAM, LPARAM lp)
{
    const POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    if (HitTestClose(ScreenToClient(screen)) == 20) {
        OnCloseButton();
        return 0;
    }
    m_pCloseStrip->SetState(0);
    PaintFrame();
    return 0;
}

LRESULT CVelmoRoundBaseDlg::OnClose(WPARAM, LPARAM)
{
    OnCloseButton();
    return 0;
}

LRESULT CVelmoRoundBaseDlg::OnDestroy(WPARAM, LPARAM) { return 0; }

LRESULT CVelmoRoundBaseDlg::OnNcActivate(WPARAM, LPARAM)
{
    PaintFrame();
    return TRUE;
}

void CVelmoRoundBaseDlg::PaintFrame()
{
    if (IsDestroyed())
        return;
    const RECT c = GetClientRect();
    RECT header{-kFrame, -kHeader, c.right + kFrame, 0};
    InvalidateRect(&header);
}

LRESULT CVelmoRoundBaseDlg::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    OnDraw(mem);
    return TRUE;
}

LRESULT CVelmoRoundBaseDlg::OnNcPaint(WPARAM wParam, LPARAM)
{
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (!dc || IsDestroyed())
        return 0;
    const int w = width(), h = height();
    const RECT whole{0, 0, w, h};
    const int saved = SaveDC(dc);
    ExcludeClipRect(dc, kFrame, kHeader, w - kFrame, h - kFrame);
    {
        CMemDcAuto mem(dc, &whole);
        CDCEx out(mem);
        out.FillSolidRect(0x1A1A1A, whole);
        GdiTPen light(0xDEDEDE, 5);
        out.RoundFrame(light, RECT{3, 3, w - 3, h - 3}, POINT{7, 7});
        GdiTPen dark(0x1A1A1A, 1);
        out.RoundFrame(dark, RECT{6, 6, w - 6, h - 6}, POINT{3, 3});
        if (!m_Header.IsEmpty())
            if (QPainter* painter = win::gdi::PreparePainter(mem)) {
                const int cols = std::min(w - 14, m_Header.GetWidth());
                if (cols > 0)
                    m_Header.DrawPart(*painter, QRect(7, 7, cols, m_Header.GetHeight()),
                                      QRect(0, 0, cols, m_Header.GetHeight()));
            }
        // The title: "Arial" 17, or 14 (3 pixels lower) when it would wrap in its room.
        const std::u16string title = GetWindowText();
        RECT text{79, 17, w - (m_pCloseStrip ? 40 : 4), 37};
        m_nTitleFontHeight = 17;
        {
            GdiTFont probe(u"Arial", 17, 0);
            if (!title.empty() && out.MeasureText(title.c_str(), static_cast<int>(title.size()), probe, RectWidth(text)).cy > 20) {
                m_nTitleFontHeight = 14;
                text.top += 3;
            }
        }
        GdiTFont font(u"Arial", m_nTitleFontHeight, 0);
        out.DrawText(title, font, text, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, 0xFFFFFF);
        if (m_pCloseStrip) {
            const POINT cursor = ScreenToClient(GetCursorPos());
            const bool over = HitTestClose(cursor) == 20;
            const int frame = over || !m_pCloseStrip->IsEnabled() ? m_pCloseStrip->GetState() : 0;
            m_pCloseStrip->DrawFrame(mem, frame, w - 34, 17);
        }
    }
    RestoreDC(dc, saved);
    return 0;
}

// ---- CAddFriendsBaseDlg ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAddFriendsBaseDlg, CVelmoRoundBaseDlg)
ON_MESSAGE(WM_CREATE, &CAddFriendsBaseDlg::OnCreate)
ON_COMMAND(CAddFriendsBaseDlg::IDC_ADDF_CLOSE, &CAddFriendsBaseDlg::OnCloseBtnClicked)
END_MESSAGE_MAP()

CAddFriendsBaseDlg::CAddFriendsBaseDlg(UINT templateId, win::ui::Window* parent) : CVelmoRoundBaseDlg(templateId, parent) {}

CAddFriendsBaseDlg::~CAddFriendsBaseDlg() { m_btnClose.DestroyWindow(); }

LRESULT CAddFriendsBaseDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoRoundBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    // Made even when it is not to be shown: derived windows and tests find it by its id.
    m_btnClose.Create(u"", kCloseStrip, this, IDC_ADDF_CLOSE, 100, 100, WS_CHILD | WS_VISIBLE);
    return 0;
}

BOOL CAddFriendsBaseDlg::OnInitDialog()
{
    if (!CVelmoRoundBaseDlg::OnInitDialog())
        return FALSE;
    // A derived window's hooks may have put the caption back.
    ModifyStyle(WS_CAPTION, 0);
    return TRUE;
}

void CAddFriendsBaseDlg::InitControls()
{
    if (!m_bShowCloseBtn) {
        m_btnClose.hide();
        return;
    }
    m_btnClose.m_bUseBackColour = true;
    m_btnClose.m_crBack = RGB(30, 30, 30);
    m_btnClose.SetText(i18n::Locale::Translate(u"Close"));
    m_btnClose.Invalidate();
    m_btnClose.m_crText = RGB(250, 158, 20);
    m_btnClose.m_nFontStyle = 0;
    m_btnClose.m_nFontHeight = 14;
    m_btnClose.m_strFontFace = u"Arial";
}

void CAddFriendsBaseDlg::ArrangeControls()
{
    if (!m_bShowCloseBtn || m_btnClose.IsDestroyed() || !m_btnClose.GetStrip())
        return;
    // Children sit in the window's coordinates: the client area begins after the frame's insets.
    const RECT c = GetClientRect();
    const QMargins in = NonClientInsets();
    m_btnClose.MoveTo(in.left() + c.right - kCloseRight, in.top() + c.bottom - kCloseBottom);
}
