#include "platform/ui/WindowShape.h"

#include <QPainterPath>
#include <QPolygon>
#include <QVariant>

namespace win::ui {

namespace {
constexpr const char* kAlphaProperty = "velmoLayeredAlpha";
constexpr const char* kKeyProperty = "velmoLayeredKey";
constexpr const char* kFlagsProperty = "velmoLayeredFlags";
} // namespace

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    auto* r = new HRGN__;
    if (right - left > 1 && bottom - top > 1) {
        QPainterPath path;
        path.addRoundedRect(QRectF(left, top, right - left - 1, bottom - top - 1), width / 2.0, height / 2.0);
        r->region = QRegion(path.toFillPolygon().toPolygon());
    }
    return r;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int mode)
{
    if (!points || count < 3)
        return nullptr;
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPoint(points[i].x, points[i].y);
    auto* r = new HRGN__;
    r->region = QRegion(polygon, mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return r;
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height)
{
    if (!dc || !region || width < 1 || height < 1)
        return FALSE;
    // What stays inside when the region moves by up to the frame's size each way is its inner part;
    // the rest is the frame.
    QRegion inner = region->region;
    for (int d = 1; d <= width; ++d)
        inner = inner.intersected(region->region.translated(d, 0)).intersected(region->region.translated(-d, 0));
    for (int d = 1; d <= height; ++d)
        inner = inner.intersected(region->region.translated(0, d)).intersected(region->region.translated(0, -d));
    HRGN__ frame;
    frame.region = region->region.subtracted(inner);
    return FillRgn(dc, &frame, brush);
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w) {
        DeleteObject(region);
        return 0;
    }
    if (region)
        w->setMask(region->region);
    else
        w->clearMask();
    DeleteObject(region);
    if (redraw)
        w->Invalidate();
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w || !region || w->mask().isEmpty())
        return ERROR_REGION;
    region->region = w->mask();
    return region->region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w || !(w->GetExStyle() & WS_EX_LAYERED))
        return FALSE;
    w->setProperty(kKeyProperty, static_cast<uint>(key));
    w->setProperty(kAlphaProperty, static_cast<uint>(alpha));
    w->setProperty(kFlagsProperty, static_cast<uint>(flags));
    w->setWindowOpacity((flags & LWA_ALPHA) ? alpha / 255.0 : 1.0);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w || !(w->GetExStyle() & WS_EX_LAYERED))
        return FALSE;
    if (key)
        *key = w->property(kKeyProperty).toUInt();
    if (alpha)
        *alpha = static_cast<BYTE>(w->property(kAlphaProperty).toUInt());
    if (flags)
        *flags = w->property(kFlagsProperty).toUInt();
    return TRUE;
}

} // namespace win::ui
