#include "guiutils/DCEx.h"

#include "guiutils/MarkupText.h"
#include "model/Languages.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"

#include <algorithm>

namespace {

// Selects an object for the length of a scope and puts the previous one back; an empty handle
// selects nothing.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(object ? SelectObject(dc, object) : nullptr) {}
    ~ScopedSelect()
    {
        if (m_old)
            SelectObject(m_dc, m_old);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// The DC state saved for a scope.
class ScopedState {
public:
    explicit ScopedState(HDC dc) : m_dc(dc), m_level(SaveDC(dc)) {}
    ~ScopedState()
    {
        if (m_level)
            RestoreDC(m_dc, m_level);
    }
    ScopedState(const ScopedState&) = delete;
    ScopedState& operator=(const ScopedState&) = delete;

private:
    HDC m_dc;
    int m_level;
};

// A COLORREF made opaque.
Gdiplus::Color Opaque(COLORREF c) { return Gdiplus::Color(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The face the Chinese, Japanese and Korean scripts are drawn in has no bold: 700 becomes 400.
bool DropBold(LOGFONTW& lf)
{
    if (!i18n::IsCJKLanguage() || lf.lfWeight != FW_BOLD)
        return false;
    lf.lfWeight = FW_NORMAL;
    return true;
}

// Where DrawText puts a text box of `size` in `rect` by the horizontal and single-line vertical
// alignment of `format`.
RECT PlaceTextBox(const RECT& rect, SIZE size, UINT format)
{
    LONG left = rect.left, top = rect.top;
    if (format & DT_CENTER)
        left = rect.left + (RectWidth(rect) - size.cx) / 2;
    else if (format & DT_RIGHT)
        left = rect.right - size.cx;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect.top + (RectHeight(rect) - size.cy) / 2;
        else if (format & DT_BOTTOM)
            top = rect.bottom - size.cy;
    }
    return RECT{left, top, left + size.cx, top + size.cy};
}

} // namespace

void CDCEx::DrawText(LPCWSTR text, int length, GdiTFont& font, const RECT& rect, UINT format, COLORREF textColor,
                     COLORREF bkColor, bool noPrefix, bool noRightToLeft)
{
    if (!m_hDC)
        return;
    if (!text)
        length = 0;
    else if (length < 0)
        length = static_cast<int>(std::char_traits<char16_t>::length(text));
    const std::u16string s(text ? text : u"", static_cast<size_t>(length));

    // Texts with style tags: the markup drawer lays them out in a copy of the caller's style.
    {
        MarkupText markup;
        if (markup.Parse(s)) {
            LOGFONTW lf = font.GetLogFont();
            DropBold(lf);
            markup.SetBaseFont(lf);
            markup.SetTextColor(textColor);
            markup.SetBkColor(bkColor);
            markup.Draw(m_hDC, rect, format);
            return;
        }
    }
    DrawUnstyled(s, font, rect, format, textColor, bkColor, noPrefix, noRightToLeft);
}

void CDCEx::DrawPlainText(const std::u16string& text, GdiTFont& font, const RECT& rect, UINT format,
                          COLORREF textColor, bool noRightToLeft)
{
    if (m_hDC)
        DrawUnstyled(text, font, rect, format, textColor, CLR_INVALID, true, noRightToLeft);
}

void CDCEx::DrawUnstyled(const std::u16string& s, GdiTFont& font, const RECT& rect, UINT format, COLORREF textColor,
                         COLORREF bkColor, bool noPrefix, bool noRightToLeft)
{
    const int length = static_cast<int>(s.size());

    // The caller's own font keeps the normal weight from now on.
    if (LOGFONTW lf = font.GetLogFont(); DropBold(lf))
        if (HFONT normal = CreateFontIndirectW(&lf))
            font.Attach(normal);

    ScopedSelect selected(m_hDC, font);
    ScopedState state(m_hDC);
    if (bkColor == CLR_INVALID) {
        SetBkMode(m_hDC, TRANSPARENT);
    } else {
        SetBkMode(m_hDC, OPAQUE);
        SetBkColor(m_hDC, bkColor);
    }
    SetTextColor(m_hDC, textColor);
    if (noPrefix)
        format |= DT_NOPREFIX;
    if (i18n::IsRightToLeft() && !noRightToLeft)
        format |= DT_RTLREADING;

    // Where the text lands: DrawText centres single lines itself, a block of lines is centred here.
    bool block = false;
    LONG blockTop = rect.top;
    if (length > 0) {
        if ((format & DT_VCENTER) && !(format & DT_SINGLELINE)) {
            format &= ~DT_VCENTER;
            block = true;
            RECT calc{rect.left, rect.top, rect.right, rect.top};
            DrawTextW(m_hDC, s.c_str(), length, &calc, format | DT_CALCRECT);
            const LONG height = RectHeight(calc);
            if (height < RectHeight(rect))
                blockTop = rect.top + (RectHeight(rect) - height) / 2;
            // A block taller than the rect is cut at the rect's bottom as a single text would be.
            RECT block{rect.left, blockTop, rect.right, std::min(blockTop + height, rect.bottom)};
            DrawTextW(m_hDC, s.c_str(), length, &block, format);
        } else {
            RECT r = rect;
            DrawTextW(m_hDC, s.c_str(), length, &r, format);
        }
    }

    // The rest of the rect around the text box gets the background too. The box is taken where the
    // text was drawn (centred or right-aligned text included), so the fill never covers the text.
    if (bkColor != CLR_INVALID) {
        RECT calc = rect;
        if (length > 0)
            DrawTextW(m_hDC, s.c_str(), length, &calc, format | DT_CALCRECT);
        else
            calc.right = calc.left, calc.bottom = calc.top;
        RECT box = PlaceTextBox(rect, SIZE{RectWidth(calc), RectHeight(calc)}, format);
        if (block)
            box.top = blockTop, box.bottom = blockTop + RectHeight(calc);
        HRGN area = CreateRectRgnIndirect(&rect);
        HRGN textBox = CreateRectRgnIndirect(&box);
        CombineRgn(area, area, textBox, RGN_DIFF);
        GdiTBrush brush(bkColor);
        FillRgn(m_hDC, area, brush);
        DeleteObject(textBox);
        DeleteObject(area);
    }
}

SIZE CDCEx::MeasureText(LPCWSTR text, int length, HFONT font, int maxWidth)
{
    RECT r{};
    UINT format = DT_CALCRECT | DT_NOPREFIX;
    if (maxWidth > 0) {
        r.right = maxWidth;
        format |= DT_WORDBREAK;
    }
    ScopedSelect selected(m_hDC, font);
    DrawTextW(m_hDC, text, length, &r, format);
    return SIZE{RectWidth(r), RectHeight(r)};
}

void CDCEx::FillSolidRect(COLORREF color, const RECT& rect)
{
    // As MFC's: the background colour stays set to `color`.
    SetBkColor(m_hDC, color);
    ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void CDCEx::FillRect(HBRUSH brush, const RECT& rect) { ::FillRect(m_hDC, &rect, brush); }

HBITMAP MakePatternBitmap(const BitmapCore& picture)
{
    return picture.IsEmpty() ? nullptr : win::gdi::CreateBitmapFromImage(picture.GetImage(), false);
}

void CDCEx::TilePattern(HBITMAP pattern, const RECT& rect, POINT origin)
{
    if (!pattern)
        return;
    GdiTBrush brush(pattern);
    SetBrushOrigin(origin);
    ::FillRect(m_hDC, &rect, brush);
}

void CDCEx::SetBrushOrigin(POINT origin)
{
    POINT viewport{}, window{};
    GetViewportOrgEx(m_hDC, &viewport);
    GetWindowOrgEx(m_hDC, &window);
    SetBrushOrgEx(m_hDC, origin.x - window.x + viewport.x, origin.y - window.y + viewport.y, nullptr);
}

void CDCEx::FrameRect(const GdiTPen& pen, const RECT& rect)
{
    const int w = pen.Width();
    ScopedSelect selected(m_hDC, pen.GetSafeHandle());
    MoveToEx(m_hDC, rect.left, rect.top, nullptr);
    LineTo(m_hDC, rect.right - w, rect.top);
    LineTo(m_hDC, rect.right - w, rect.bottom - w);
    LineTo(m_hDC, rect.left, rect.bottom - w);
    LineTo(m_hDC, rect.left, rect.top);
}

void CDCEx::DrawLine(HPEN pen, POINT from, POINT to)
{
    ScopedSelect selected(m_hDC, pen);
    MoveToEx(m_hDC, from.x, from.y, nullptr);
    LineTo(m_hDC, to.x, to.y);
}

void CDCEx::RoundRect(HPEN pen, HBRUSH brush, const RECT& rect, POINT corner)
{
    ScopedSelect selectedPen(m_hDC, pen);
    ScopedSelect selectedBrush(m_hDC, brush);
    ::RoundRect(m_hDC, rect.left, rect.top, rect.right, rect.bottom, corner.x, corner.y);
}

void CDCEx::RoundFrame(HPEN pen, const RECT& rect, POINT corner)
{
    RoundRect(pen, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)), rect, corner);
}

void CDCEx::GradientFillV(const RECT& rect, COLORREF top, COLORREF bottom)
{
    TRIVERTEX v[2];
    v[0].x = rect.left;
    v[0].y = rect.top;
    v[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
    v[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
    v[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
    v[1].x = rect.right;
    v[1].y = rect.bottom;
    v[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
    v[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
    v[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
    GRADIENT_RECT mesh{0, 1};
    GradientFill(m_hDC, v, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

void CDCEx::DrawLineAA(COLORREF color, BYTE alpha, POINT from, POINT to)
{
    Gdiplus::Graphics g(m_hDC);
    const Gdiplus::Pen pen(Gdiplus::Color(alpha, GetRValue(color), GetGValue(color), GetBValue(color)), 1.0f);
    g.DrawLine(&pen, static_cast<Gdiplus::REAL>(from.x), static_cast<Gdiplus::REAL>(from.y),
               static_cast<Gdiplus::REAL>(to.x), static_cast<Gdiplus::REAL>(to.y));
}

void CDCEx::FillRoundRectAA(const RECT& rect, SIZE corner, COLORREF color)
{
    Gdiplus::Graphics g(m_hDC);
    const Gdiplus::SolidBrush brush(Opaque(color));
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    using R = Gdiplus::REAL;
    const R l = static_cast<R>(rect.left), t = static_cast<R>(rect.top), r = static_cast<R>(rect.right),
            b = static_cast<R>(rect.bottom), cw = static_cast<R>(corner.cx), ch = static_cast<R>(corner.cy);
    Gdiplus::GraphicsPath path;
    path.AddLine(l + cw / 2, t, r - cw / 2, t);
    path.AddArc(r - cw, t, cw, ch, 270, 90);
    path.AddLine(r, t + ch / 2, r, b - ch / 2);
    path.AddArc(r - cw, b - ch, cw, ch, 0, 90);
    path.AddLine(r - cw / 2, b, l + cw / 2, b);
    path.AddArc(l, b - ch, cw, ch, 90, 90);
    path.AddLine(l, b - ch / 2, l, t + ch / 2);
    path.AddArc(l, t, cw, ch, 180, 90);
    path.CloseFigure();
    g.FillPath(&brush, &path);
}

void CDCEx::FillRoundRectGradient(const RECT& rect, SIZE corner, COLORREF top, COLORREF bottom)
{
    Gdiplus::Graphics g(m_hDC);
    const Gdiplus::Rect area(rect.left, rect.top, RectWidth(rect) - 1, RectHeight(rect) - 1);
    const Gdiplus::LinearGradientBrush brush(area, Opaque(top), Opaque(bottom), Gdiplus::LinearGradientModeVertical);
    const INT aw = corner.cx + 1, ah = corner.cy + 1;
    const INT right = rect.right - 1, bottomEdge = rect.bottom - 1;
    Gdiplus::GraphicsPath path;
    path.AddArc(rect.left, rect.top, aw, ah, 180, 90);
    path.AddArc(right - aw, rect.top, aw, ah, 270, 90);
    path.AddArc(right - aw, bottomEdge - ah, aw, ah, 0, 90);
    path.AddArc(rect.left, bottomEdge - ah, aw, ah, 90, 90);
    path.CloseFigure();
    g.FillPath(&brush, &path);
    const Gdiplus::Pen outline(&brush, 1.0f);
    g.DrawPath(&outline, &path);
}

void CDCEx::DrawOutlinedText(const std::u16string& text, GdiTFont& font, HPEN pen, const RECT& rect)
{
    ScopedState state(m_hDC);
    ScopedSelect selected(m_hDC, font);
    SetBkMode(m_hDC, TRANSPARENT);
    SetTextColor(m_hDC, RGB(255, 255, 255));
    UINT format = DT_CENTER | DT_VCENTER | DT_NOPREFIX;
    if (i18n::IsRightToLeft())
        format |= DT_RTLREADING;
    RECT r = rect;
    BeginPath(m_hDC);
    DrawTextW(m_hDC, text.c_str(), -1, &r, format);
    EndPath(m_hDC);
    if (GetPathPointCount(m_hDC) > 0) {
        ScopedSelect outline(m_hDC, pen);
        StrokeAndFillPath(m_hDC);
    } else {
        AbortPath(m_hDC);
        DrawText(text, font, rect, format, RGB(255, 255, 255), CLR_INVALID, true);
    }
}
