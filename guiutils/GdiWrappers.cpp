#include "guiutils/GdiWrappers.h"

#include <algorithm>

LOGFONTW GdiTFont::MakeLogFont(const std::u16string& face, int pixelHeight, int style, BYTE quality)
{
    LOGFONTW lf;
    lf.lfHeight = -pixelHeight;
    lf.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style & 2) ? 1 : 0;
    lf.lfUnderline = (style & 4) ? 1 : 0;
    lf.lfStrikeOut = (style & 8) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = FF_ROMAN | VARIABLE_PITCH;
    const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    std::copy(face.begin(), face.begin() + static_cast<ptrdiff_t>(n), lf.lfFaceName);
    return lf;
}

GdiTFont::GdiTFont(const std::u16string& face, int pixelHeight, int style)
    : GdiTFont(MakeLogFont(face, pixelHeight, style, DEFAULT_QUALITY))
{
}

GdiTFont::GdiTFont(int pixelHeight, int style, BYTE quality)
    : GdiTFont(MakeLogFont(u"Arial", pixelHeight, style, quality))
{
}

GdiTFont::GdiTFont(const LOGFONTW& font) : GdiTObject(CreateFontIndirectW(&font)) {}

LOGFONTW GdiTFont::GetLogFont() const
{
    LOGFONTW lf;
    GetObjectW(m_hObject, sizeof lf, &lf);
    return lf;
}

GdiTPen::GdiTPen(COLORREF color, int width) : GdiTObject(CreatePen(PS_SOLID, width, color)) {}

int GdiTPen::Width() const
{
    LOGPEN lp;
    return GetObjectW(m_hObject, sizeof lp, &lp) ? std::max<int>(1, lp.lopnWidth.x) : 1;
}

GdiTBrush::GdiTBrush(COLORREF color) : GdiTObject(CreateSolidBrush(color)) {}
GdiTBrush::GdiTBrush(HBITMAP pattern) : GdiTObject(CreatePatternBrush(pattern)) {}
