// The drawing operations of the skinned windows over a device context they borrow (a paint's DC, a
// double buffer, a client DC). Every operation selects what it needs and puts the previous object back
// before it returns, also when an exception passes. Texts follow the UI language: right-to-left reading
// for Arabic and Hebrew, no bold face for Chinese, Japanese and Korean. A text holding a matched pair of
// style tags (<B>…</B>, <COLOR$…>…</COLOR>, …) is drawn by the markup drawer. GUI thread only.
#pragma once

#include "guiutils/GdiWrappers.h"
#include "model/BitmapCore.h"
#include "platform/ui/gdi/Gdi.h"

#include <string>

// A bitmap of a picture for TilePattern (the caller deletes it); null for an empty picture.
HBITMAP MakePatternBitmap(const BitmapCore& picture);

class CDCEx {
public:
    // Borrows `dc`; the handle is never deleted here.
    explicit CDCEx(HDC dc) : m_hDC(dc) {}
    CDCEx(const CDCEx&) = delete;
    CDCEx& operator=(const CDCEx&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    // `text` (`length` characters, -1: up to its terminator) laid out in `rect` by the DT_ `format`
    // in `font` and `textColor`; `bkColor` CLR_INVALID (-1) leaves the background as it is, another
    // colour fills the whole rect. Multi-line text with DT_VCENTER is centred as a block. Under a
    // Chinese, Japanese or Korean UI a bold `font` is made normal weight for good (plain texts).
    void DrawText(LPCWSTR text, int length, GdiTFont& font, const RECT& rect, UINT format, COLORREF textColor,
                  COLORREF bkColor = CLR_INVALID, bool noPrefix = false, bool noRightToLeft = false);
    void DrawText(const std::u16string& text, GdiTFont& font, const RECT& rect, UINT format, COLORREF textColor,
                  COLORREF bkColor = CLR_INVALID, bool noPrefix = false, bool noRightToLeft = false)
    {
        DrawText(text.c_str(), static_cast<int>(text.size()), font, rect, format, textColor, bkColor, noPrefix,
                 noRightToLeft);
    }
    // Text from outside (a contact's name, a status message): drawn as the characters it holds, never
    // through the markup drawer and with ampersands as they are; otherwise as DrawText.
    void DrawPlainText(const std::u16string& text, GdiTFont& font, const RECT& rect, UINT format, COLORREF textColor,
                       bool noRightToLeft = false);
    // The size of the text in `font`, ampersands drawn as they are; wrapped at words within
    // `maxWidth` when that is above 0.
    SIZE MeasureText(LPCWSTR text, int length, HFONT font, int maxWidth = 0);

    void FillSolidRect(COLORREF color, const RECT& rect);
    void FillRect(HBRUSH brush, const RECT& rect);
    // Tiles `pattern` (a bitmap; nothing for null) over `rect`, the pattern's corner at `origin` (both
    // in the DC's logical coordinates): the bands of the skinned windows.
    void TilePattern(HBITMAP pattern, const RECT& rect, POINT origin);
    // Puts the brush origin (in device units) at the logical point `origin`.
    void SetBrushOrigin(POINT origin);
    // The outline inside `rect` in the pen's width: the right and bottom edges run one pen width in.
    void FrameRect(const GdiTPen& pen, const RECT& rect);
    // From `from` to `to`, the end point left out.
    void DrawLine(HPEN pen, POINT from, POINT to);
    void RoundRect(HPEN pen, HBRUSH brush, const RECT& rect, POINT corner);
    void RoundFrame(HPEN pen, const RECT& rect, POINT corner);
    // A vertical gradient from `top` at the first row to `bottom` at the last.
    void GradientFillV(const RECT& rect, COLORREF top, COLORREF bottom);

    // Anti-aliased drawing. A 1-pixel line in `color` with `alpha` (255 opaque), pixel centres on the
    // integer coordinates.
    void DrawLineAA(COLORREF color, BYTE alpha, POINT from, POINT to);
    // `rect` filled as a rounded rectangle with corner ellipses of `corner`, smoothed.
    void FillRoundRectAA(const RECT& rect, SIZE corner, COLORREF color);
    // A rounded rectangle filled and outlined with a vertical gradient from `top` to `bottom`.
    void FillRoundRectGradient(const RECT& rect, SIZE corner, COLORREF top, COLORREF bottom);
    // The text centred in `rect` as outlines: the letters filled with the DC's brush and outlined
    // with `pen`; drawn plainly in white when the font gives no outline.
    void DrawOutlinedText(const std::u16string& text, GdiTFont& font, HPEN pen, const RECT& rect);

private:
    void DrawUnstyled(const std::u16string& s, GdiTFont& font, const RECT& rect, UINT format, COLORREF textColor,
                      COLORREF bkColor, bool noPrefix, bool noRightToLeft);

    HDC m_hDC;
};
