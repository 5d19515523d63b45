// The skinned dialog base's painting: the frame and caption in WM_NCPAINT (in window coordinates,
// the body left out), the body in WM_ERASEBKGND through a double buffer.
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/VelmoBaseDlg.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"

#include <QApplication>
#include <QPainter>

void CVelmoBaseDlg::PaintFrame()
{
    if (IsDestroyed())
        return;
    // The caption strip and the frame repaint with the next update.
    const QMargins in = NonClientInsets();
    const RECT client = GetClientRect();
    RECT caption{-in.left(), -in.top(), client.right + in.right(), 26};
    InvalidateRect(&caption);
}

LRESULT CVelmoBaseDlg::OnNcPaint(WPARAM wParam, LPARAM)
{
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (!dc || IsDestroyed())
        return 0;
    const RECT whole = WindowRectLocal();
    RECT body;
    GetBodyRect(&body);
    OffsetRect(&body, NonClientInsets().left(), NonClientInsets().top());
    const int saved = SaveDC(dc);
    ExcludeClipRect(dc, body.left, body.top, body.right, body.bottom);
    {
        CMemDcAuto mem(dc, &whole);
        DrawBodyBackground(mem, whole);
        DrawCaption(mem, whole);
        DrawBorder(mem, whole, body);
    }
    RestoreDC(dc, saved);
    return 0;
}

LRESULT CVelmoBaseDlg::OnEraseBkgnd(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    CMemDcAuto mem(dc, &body);
    DrawBodyBackground(mem, body);
    OnDraw(mem);
    return TRUE;
}

void CVelmoBaseDlg::DrawBodyBackground(HDC dc, const RECT& rect)
{
    CDCEx(dc).FillSolidRect(m_bActive ? 0x7F7F7F : 0xA6A6A6, rect);
}

void CVelmoBaseDlg::DrawBackground(HDC dc, const RECT& rect)
{
    // The pattern starts at the rect's top-left corner.
    CDCEx(dc).TilePattern(m_bActive ? m_hActivePattern : m_hInactivePattern, rect, POINT{rect.left, rect.top});
}

bool CVelmoBaseDlg::DrawCaptionIcon(HDC dc, const RECT& rect)
{
    QImage icon = m_SmallIcon;
    if (icon.isNull() && !windowIcon().isNull())
        icon = windowIcon().pixmap(16, 16).toImage();
    if (icon.isNull() && !QApplication::windowIcon().isNull())
        icon = QApplication::windowIcon().pixmap(16, 16).toImage();
    if (icon.isNull())
        return false;
    QPainter* painter = win::gdi::PreparePainter(dc);
    if (!painter)
        return false;
    painter->drawImage(QRect(rect.left, rect.top, RectWidth(rect), RectHeight(rect)), icon);
    return true;
}

void CVelmoBaseDlg::DrawCaptionText(HDC dc, const RECT& rect)
{
    GdiTFont font(u"Tahoma", 11, 0);
    CDCEx(dc).DrawText(GetWindowText(), font, rect,
                       DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER, 0xFAFAFA, CLR_INVALID,
                       true, true);
}

void CVelmoBaseDlg::DrawCaption(HDC dc, const RECT& r)
{
    const BitmapCore& strip = m_bActive ? m_ActiveCaption : m_InactiveCaption;
    const int b = strip.IsEmpty() ? 0 : strip.GetHeight();
    DrawBackground(dc, RECT{r.left, r.top, r.right + 1, r.top + b + 1});
    const bool maximized = IsMaximized();
    const int iconLeft = r.left + 11 - (maximized ? 0 : 4);
    const RECT icon{iconLeft, 7, iconLeft + 16, 23};
    const bool drawn = DrawCaptionIcon(dc, icon);
    const int w = m_Buttons[kBtnClose]->GetWidth();
    const DWORD style = GetStyle();
    const int n = 1 + ((style & WS_MINIMIZEBOX) ? 1 : 0) + ((style & WS_MAXIMIZEBOX) ? 1 : 0);
    const RECT text{(drawn ? icon.right : icon.left) + 6, 9, r.right + (maximized ? 0 : 4) - (w + 2) * n - 5 - w - 6, 20};
    DrawCaptionText(dc, text);
    DrawCaptionButtons(dc, r);
}

void CVelmoBaseDlg::DrawCaptionButtons(HDC dc, const RECT& r)
{
    // The hit code under the pointer decides which button shows its hover or pressed look.
    const POINT cursor = ScreenToClient(GetCursorPos());
    const int hot = underMouse() || GetCapture() == this ? HitTestCaption(cursor) : kCapNowhere;
    // Rects from the window's own rect (window coordinates).
    auto draw = [&](CaptionButton b, int place, int hit, int forcedFrame = -1) {
        CSystemButton& button = *m_Buttons[b];
        const RECT at = GetCaptionButtonRect(r, place);
        int frame = (hot == hit || !button.IsEnabled()) ? button.GetState() : 0;
        if (forcedFrame >= 0)
            frame = forcedFrame;
        button.DrawFrame(dc, frame, at.left, at.top);
    };
    const DWORD style = GetStyle();
    draw(kBtnClose, kBtnClose, kCapClose);
    if (m_bHelpShown)
        draw(kBtnHelp, kBtnHelp, kCapHelp);
    if (m_bPinShown) {
        const bool topmost = (GetExStyle() & WS_EX_TOPMOST) != 0;
        draw(topmost ? kBtnUnpin : kBtnPin, 5, topmost ? kCapUnpin : kCapPin);
    }
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        draw(IsMaximized() ? kBtnRestore : kBtnMaximize, kBtnMaximize, kCapMaximize);
        draw(kBtnMinimize, kBtnMinimize, kCapMinimize, m_bMinimizeAllowed ? -1 : 3);
    }
}

void CVelmoBaseDlg::DrawBorder(HDC dc, const RECT& o, const RECT& i)
{
    Gdiplus::Graphics g(dc);
    const int ow = RectWidth(o), oh = RectHeight(o), iw = RectWidth(i), ih = RectHeight(i);
    Gdiplus::Pen outer(Gdiplus::Color(0x50000000));
    Gdiplus::Pen outerLight(Gdiplus::Color(0x50FFFFFF));
    Gdiplus::Pen inner(Gdiplus::Color(0x50000000));
    Gdiplus::Pen innerLight(Gdiplus::Color(0x28FFFFFF));
    g.DrawRectangle(&outer, o.left, o.top, ow - 1, oh - 1);
    g.DrawRectangle(&outerLight, o.left + 1, o.top + 1, ow - 3, oh - 3);
    g.DrawRectangle(&inner, i.left - 2, i.top - 2, iw + 3, ih + 3);
    g.DrawRectangle(&innerLight, i.left - 1, i.top - 1, iw + 1, ih + 1);
}
