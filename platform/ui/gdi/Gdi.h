// The drawing face of the windows: device contexts, fonts, pens, brushes, bitmaps and regions in the
// Win32 call shapes, drawn with QPainter. A device context draws either into the bitmap selected into
// it (a memory DC; bitmaps are QImages that remember whether they are 24- or 32-bit, so copying and
// alpha blending stay apart) or through a painter lent by a window's paint. GUI thread only.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/BitmapInfo.h"
#include "platform/win/Rect.h"
#include "platform/win/WinTypes.h"

#include <QImage>
#include <QRegion>

#include <string>

class QFont;
class QPainter;
class QPainterPath;

using COLORREF = DWORD; // 0x00BBGGRR

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Handles. Every GDI object derives from HGDIOBJ__; a handle is a pointer to its object.
struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
struct HFONT__;
struct HPEN__;
struct HBRUSH__;
struct HBITMAP__;
struct HRGN__;
using HGDIOBJ = HGDIOBJ__*;
using HFONT = HFONT__*;
using HPEN = HPEN__*;
using HBRUSH = HBRUSH__*;
using HBITMAP = HBITMAP__*;
using HRGN = HRGN__*;

inline constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
    LONG lfHeight = 0; // negative: character height in pixels; positive: cell height
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    WCHAR lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRICW {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
};

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};

struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};

struct RGBQUAD {
    BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

// The bitmap information of CreateDIBSection: the 40-byte header and one colour entry (44 bytes).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BLENDFUNCTION {
    BYTE BlendOp = 0;
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 255;
    BYTE AlphaFormat = 0;
};
inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;

using COLOR16 = USHORT;
struct TRIVERTEX {
    LONG x = 0;
    LONG y = 0;
    COLOR16 Red = 0, Green = 0, Blue = 0, Alpha = 0;
};
struct GRADIENT_RECT {
    ULONG UpperLeft = 0;
    ULONG LowerRight = 0;
};
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0;
inline constexpr ULONG GRADIENT_FILL_RECT_V = 1;

// Stock objects, object kinds, modes.
inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
                     NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
                     DEFAULT_GUI_FONT = 17;
inline constexpr UINT OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8,
                      OBJ_MEMDC = 10;
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
inline constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
inline constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5, PS_INSIDEFRAME = 6;
inline constexpr int BS_SOLID = 0, BS_NULL = 1, BS_PATTERN = 3;
inline constexpr DWORD SRCCOPY = 0x00CC0020, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062, PATCOPY = 0x00F00021;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr int FW_NORMAL = 400, FW_BOLD = 700;
inline constexpr BYTE DEFAULT_CHARSET = 1, OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, DEFAULT_QUALITY = 0,
                      ANTIALIASED_QUALITY = 4, PROOF_QUALITY = 2, NONANTIALIASED_QUALITY = 3, CLEARTYPE_QUALITY = 5;
inline constexpr BYTE VARIABLE_PITCH = 2, FF_ROMAN = 0x10, FF_SWISS = 0x20;
// Region kinds (GetClipBox, CombineRgn) and combine modes.
inline constexpr int ERROR_REGION = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
inline constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004;

// DrawText formats.
inline constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                      DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
                      DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_PATH_ELLIPSIS = 0x4000,
                      DT_END_ELLIPSIS = 0x8000, DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000,
                      DT_HIDEPREFIX = 0x100000;

// Screen metrics (GetSystemMetrics).
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CXBORDER = 5,
                     SM_CYBORDER = 6, SM_CYVTHUMB = 9, SM_CXHTHUMB = 10, SM_CXFRAME = 32, SM_CYFRAME = 33,
                     SM_XVIRTUALSCREEN = 76,
                     SM_YVIRTUALSCREEN = 77, SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79;
int GetSystemMetrics(int index);

namespace win::gdi {

// The primary screen as the toolkit has it: its geometry, the virtual desktop's and the work area
// (the screen without its panels).
struct ScreenMetrics {
    RECT screen{0, 0, 1024, 768};
    RECT desktop{0, 0, 1024, 768};
    RECT work{0, 0, 1024, 768};
};
// Read from the toolkit: GUI thread. 1024 x 768 at the origin when no GUI application or screen exists.
ScreenMetrics ReadScreenMetrics();

// While it lives, GetSystemMetrics and the work area answer on the calling thread from `metrics`,
// taken on the GUI thread, and never ask the toolkit: for a thread off the GUI thread, where the
// toolkit's screens may go with the application object at any time. Scopes nest.
class ScreenMetricsScope {
public:
    explicit ScreenMetricsScope(const ScreenMetrics& metrics);
    ~ScreenMetricsScope();
    ScreenMetricsScope(const ScreenMetricsScope&) = delete;
    ScreenMetricsScope& operator=(const ScreenMetricsScope&) = delete;

    // The calling thread's handed-in metrics, or null.
    static const ScreenMetrics* Current();

private:
    ScreenMetrics m_metrics;
    const ScreenMetrics* m_outer;
};

} // namespace win::gdi

// The objects behind the handles: what the layer keeps of each.
struct HGDIOBJ__ {
    explicit HGDIOBJ__(UINT t) : type(t) {}
    virtual ~HGDIOBJ__() = default;
    UINT type;
    bool stock = false;
    int holds = 0; // DC states (current and saved) that hold the object
};

struct HFONT__ : HGDIOBJ__ {
    HFONT__() : HGDIOBJ__(OBJ_FONT) {}
    LOGFONTW lf;
};

struct HPEN__ : HGDIOBJ__ {
    HPEN__() : HGDIOBJ__(OBJ_PEN) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct HBRUSH__ : HGDIOBJ__ {
    HBRUSH__() : HGDIOBJ__(OBJ_BRUSH) {}
    int style = BS_SOLID;
    COLORREF color = 0;
    QImage pattern;
};

struct HBITMAP__ : HGDIOBJ__ {
    HBITMAP__() : HGDIOBJ__(OBJ_BITMAP) {}
    QImage image;
    int bits = 32;
    HDC__* selectedInto = nullptr;
};

struct HRGN__ : HGDIOBJ__ {
    HRGN__() : HGDIOBJ__(OBJ_REGION) {}
    QRegion region;
};


// ---- Objects -----------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
// Deletes a font, pen, brush, bitmap or region; stock objects and objects selected into a DC stay
// (FALSE), as GDI refuses to delete them.
BOOL DeleteObject(HGDIOBJ object);
// OBJ_* kind of the object, 0 for none.
DWORD GetObjectType(HGDIOBJ object);
// Fills a BITMAP, LOGFONTW or LOGPEN; answers the bytes written, 0 for a wrong size or object.
int GetObjectW(HGDIOBJ object, int size, void* out);

HFONT CreateFontIndirectW(const LOGFONTW* font);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
// A DIB section of the header's size and depth (16, 24 or 32 bits); pixels start at 0. `bits`, when
// given, receives the first row of the top-down pixel memory (the QImage's own). Null on failure.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// A bitmap of the DC's depth: 32-bit for a window DC, the selected bitmap's depth for a memory DC.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);

// ---- Device contexts ---------------------------------------------------------------------------
// A memory DC holding a 1 x 1 stock bitmap until another is selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
// Negative `level`: that many states back from the latest; positive: that very SaveDC result.
BOOL RestoreDC(HDC dc, int level);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* origin);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);

// Clipping: regions are in device coordinates; null removes the clip.
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// The clip area's bounding box in logical coordinates; SIMPLEREGION, COMPLEXREGION or NULLREGION.
int GetClipBox(HDC dc, RECT* box);

// ---- Drawing -----------------------------------------------------------------------------------
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws to (x, y) without the end point, as GDI does.
BOOL LineTo(HDC dc, int x, int y);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// HALFTONE stretches smoothly, every other mode takes the nearest pixel.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
// Source over with the constant alpha; with AC_SRC_ALPHA the source's own premultiplied alpha.
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend);
BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh, ULONG meshCount,
                  ULONG mode);

// ---- Text --------------------------------------------------------------------------------------
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT* dx);
// The text laid out in `rect` by the DT_ formats; answers the height of the text (0 on failure).
// DT_CALCRECT only measures: the rect's right and bottom are set to the text's extent.
int DrawTextW(HDC dc, LPCWSTR text, int length, RECT* rect, UINT format);

// ---- Paths -------------------------------------------------------------------------------------
// Between BeginPath and EndPath lines, rectangles and text add outlines to the DC's path instead of
// drawing.
BOOL BeginPath(HDC dc);
BOOL EndPath(HDC dc);
BOOL AbortPath(HDC dc);
BOOL FillPath(HDC dc);
BOOL StrokePath(HDC dc);
BOOL StrokeAndFillPath(HDC dc);
// The number of points of the closed path, 0 without one.
int GetPathPointCount(HDC dc);

// ---- Bridges to Qt -----------------------------------------------------------------------------
namespace win::gdi {

// The Qt colour of a COLORREF (opaque).
unsigned int ColorOf(COLORREF color); // QRgb
// The Qt font of a LOGFONT: the aliased face, pixel size from the height, weight, italic, underline,
// strike-out.
QFont FontOf(const LOGFONTW& font);
// The face that draws `face`: the aliases "Tahoma", "Arial", "MS Shell Dlg" and "Webdings" name
// DejaVu Sans, which every machine of ours has, unless SetFaceFamily named another family for them;
// other faces stand as given.
std::u16string FaceAlias(const std::u16string& face);
// From now on the alias `face` draws in `family` (a family the program registered, such as a face
// compiled in); Qt's substitution follows. Any thread.
void SetFaceFamily(const std::u16string& face, const std::u16string& family);
// Registers the aliases with Qt's font substitution (done by every font made here).
void InstallFontAliases();

// A DC that draws through `painter` (a window's paint), whose device is `bounds` big; the painter
// must outlive it. Release with DeleteDC.
HDC CreatePainterDC(QPainter* painter, int width, int height);
// The area a window's DC may touch (device coordinates): drawing keeps inside it, GetClipBox
// reports it and SelectClipRgn(null) returns to it.
void SetSystemClip(HDC dc, const QRegion& region);
// The picture the painter of a painter DC draws on, so that the DC can be read too (a blit source,
// GetPixel); it must outlive the DC.
void SetPainterImage(HDC dc, const QImage* image);
// Whether any drawing operation has reached the DC's painter since it was made.
bool HasDrawn(HDC dc);
// The picture of a bitmap (its pixels, top-down), null for none. While the bitmap is selected into a
// DC, change its pixels through the DC: the DC's painter holds them.
QImage* BitmapImage(HBITMAP bitmap);
// The bit depth a bitmap remembers (16, 24 or 32).
int BitmapBits(HBITMAP bitmap);
// A bitmap made from a picture: 32-bit (premultiplied) when `alpha`, else 24-bit.
HBITMAP CreateBitmapFromImage(const QImage& image, bool alpha);
// The painter a DC draws with now (its state set for the DC's origin and clip), null when the DC
// draws nowhere. For drawing the layer itself does not offer (GDI+ on a DC).
QPainter* PreparePainter(HDC dc);
// The region of a region handle.
QRegion* RegionOf(HRGN region);

} // namespace win::gdi
