// The drawing part of GDI+ the toolkit and the render engines use, on QPainter: a Graphics on a
// bitmap or on a device context with its compositing, smoothing, pixel-offset, interpolation and
// text-rendering modes, world transform and clip; pens, solid, linear-gradient and texture brushes;
// paths of lines, rectangles, arcs and text; fonts and string formats for laid-out text. Coordinates
// are world units = pixels. A failing call answers its status and keeps it as the object's last
// status; nothing raises. GUI or render thread, one object per thread.
#pragma once

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/GdiPlus.h"

#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <memory>
#include <string>

class QPainter;

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD; // 0xAARRGGBB

enum Unit : int { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4 };
enum CompositingMode : int { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum CompositingQuality : int {
    CompositingQualityInvalid = -1,
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};
enum SmoothingMode : int {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};
enum PixelOffsetMode : int {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};
enum InterpolationMode : int {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};
enum TextRenderingHint : int {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};
enum MatrixOrder : int { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum CombineMode : int {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
};
enum FillMode : int { FillModeAlternate = 0, FillModeWinding = 1 };
enum PenAlignment : int { PenAlignmentCenter = 0, PenAlignmentInset = 1 };
enum LineJoin : int { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum WrapMode : int {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};
enum LinearGradientMode : int {
    LinearGradientModeHorizontal = 0,
    LinearGradientModeVertical = 1,
    LinearGradientModeForwardDiagonal = 2,
    LinearGradientModeBackwardDiagonal = 3,
};
enum FontStyle : int {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};
enum StringAlignment : int { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming : int {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};
enum StringFormatFlags : int {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000,
};

class Color {
public:
    enum : ARGB { Black = 0xFF000000, White = 0xFFFFFFFF, Transparent = 0x00FFFFFF };
    Color() = default;
    Color(ARGB argb) : m_argb(argb) {}
    Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
    BYTE GetA() const { return static_cast<BYTE>(m_argb >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(m_argb >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(m_argb >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(m_argb); }
    BYTE GetAlpha() const { return GetA(); }
    ARGB GetValue() const { return m_argb; }
    void SetValue(ARGB argb) { m_argb = argb; }
    // An opaque colour of a GDI colour (0x00BBGGRR).
    void SetFromCOLORREF(COLORREF c) { m_argb = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        return static_cast<ARGB>(a) << 24 | static_cast<ARGB>(r) << 16 | static_cast<ARGB>(g) << 8 | b;
    }

private:
    ARGB m_argb = Black;
};

struct Point {
    Point() = default;
    Point(INT x, INT y) : X(x), Y(y) {}
    INT X = 0, Y = 0;
};
struct PointF {
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    REAL X = 0, Y = 0;
};
struct SizeF {
    REAL Width = 0, Height = 0;
};
struct RectF {
    RectF() = default;
    RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    REAL X = 0, Y = 0, Width = 0, Height = 0;
};

// An affine transform: x' = M11 x + M21 y + dx, y' = M12 x + M22 y + dy.
class Matrix {
public:
    Matrix() = default;
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) : m_t(m11, m12, m21, m22, dx, dy) {}
    explicit Matrix(const QTransform& t) : m_t(t) {}
    Status Reset();
    Status Translate(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status Scale(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    // Degrees, clockwise on the screen.
    Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status Multiply(const Matrix* other, MatrixOrder order = MatrixOrderPrepend);
    // m11, m12, m21, m22, dx, dy.
    Status GetElements(REAL* elements) const;
    BOOL IsIdentity() const { return m_t.isIdentity(); }
    const QTransform& Transform() const { return m_t; }

private:
    QTransform m_t;
};

// A colour transform of pictures: a pixel's (red, green, blue, alpha, 1), each 0 to 1, times the
// matrix (the row vector on the left, so m[4] holds the offsets) gives its new colour, each channel
// clamped to 0 to 1. The identity keeps every pixel; m[3][3] = 0.5 draws a picture at half opacity.
struct ColorMatrix {
    REAL m[5][5];
};
enum ColorMatrixFlags : int { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };
enum ColorAdjustType : int {
    ColorAdjustTypeDefault = 0,
    ColorAdjustTypeBitmap = 1,
    ColorAdjustTypeBrush = 2,
    ColorAdjustTypePen = 3,
    ColorAdjustTypeText = 4,
};

// How DrawImage changes a picture's colours on the way: a colour matrix for every pixel. Only
// bitmaps are drawn through attributes, so the default and the bitmap adjustments are the same one;
// the gray-skipping flags are not supported (NotImplemented).
class ImageAttributes {
public:
    Status SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault);
    Status GetLastStatus() const { return m_status; }
    bool HasColorMatrix() const { return m_hasMatrix; }
    // The picture's pixels through the colour matrix, as unpremultiplied ARGB.
    QImage Adjusted(const QImage& picture) const;

private:
    Status Fail(Status s) { return m_status = s; }

    Status m_status = Ok;
    bool m_hasMatrix = false;
    ColorMatrix m_matrix{};
};

class Brush {
public:
    virtual ~Brush() = default;
    Status GetLastStatus() const;
    // What the brush paints with, in world coordinates.
    virtual QBrush QtBrush() const = 0;
    // Fills `shape` on a painter set up for world coordinates.
    virtual void Fill(QPainter& painter, const QPainterPath& shape) const;

protected:
    mutable Status m_status = Ok;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : m_color(color) {}
    Status GetColor(Color* color) const;
    Status SetColor(const Color& color);
    QBrush QtBrush() const override;

private:
    Color m_color;
};

// Colours blend along a line from the first colour to the second and repeat beyond it.
class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const PointF& from, const PointF& to, const Color& color1, const Color& color2);
    LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2, LinearGradientMode mode);
    LinearGradientBrush(const Rect& rect, const Color& color1, const Color& color2, LinearGradientMode mode);
    Status GetLinearColors(Color* colors) const;
    Status SetLinearColors(const Color& color1, const Color& color2);
    // Tile and the flipping modes; clamping is not a gradient mode (InvalidParameter).
    Status SetWrapMode(WrapMode mode);
    WrapMode GetWrapMode() const { return m_wrap; }
    QBrush QtBrush() const override;

private:
    QPointF m_from, m_to;
    Color m_colors[2];
    WrapMode m_wrap = WrapModeTile;
};

// A picture repeated over the plane (or, clamped, drawn once), placed by its own transform.
class TextureBrush : public Brush {
public:
    explicit TextureBrush(Image* image, WrapMode mode = WrapModeTile);
    Status SetWrapMode(WrapMode mode);
    WrapMode GetWrapMode() const { return m_wrap; }
    Status SetTransform(const Matrix* matrix);
    Status GetTransform(Matrix* matrix) const;
    Status ResetTransform();
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    QBrush QtBrush() const override;
    void Fill(QPainter& painter, const QPainterPath& shape) const override;

private:
    void MakeTile();

    QImage m_image; // the picture as given
    QImage m_tile;  // one period of the pattern (mirrored copies for the flipping modes)
    WrapMode m_wrap = WrapModeTile;
    Matrix m_transform;
};

class GraphicsPath;

// Colours blend from the centre colour (solid inside the focus, the path shrunk by the focus scales
// about its centre) out to the surround colour on the path's outline; nothing is painted outside
// the path. Figures are taken as convex, as the rectangles and ellipses it is used on are.
class PathGradientBrush : public Brush {
public:
    explicit PathGradientBrush(const GraphicsPath* path);
    Status SetCenterColor(const Color& color);
    Status GetCenterColor(Color* color) const;
    // One colour for the whole outline (the first of those given is taken); `count` in and out.
    Status SetSurroundColors(const Color* colors, INT* count);
    Status SetFocusScales(REAL xScale, REAL yScale);
    Status SetCenterPoint(const PointF& point);
    // The colours over the outline's bounds (a pen's stroke beyond them repeats them).
    QBrush QtBrush() const override;
    void Fill(QPainter& painter, const QPainterPath& shape) const override;

private:
    QPolygonF m_outline;
    QPointF m_center;
    Color m_centerColor = Color(Color::White);
    Color m_surround = Color(Color::White);
    REAL m_focusX = 0, m_focusY = 0;
    mutable QImage m_texture; // the colours over the outline's bounds, made on first use
    mutable QPointF m_origin;
};

class Pen {
public:
    explicit Pen(const Color& color, REAL width = 1.0f);
    explicit Pen(const Brush* brush, REAL width = 1.0f);
    Status GetLastStatus() const { return m_status; }
    Status SetWidth(REAL width);
    REAL GetWidth() const { return m_width; }
    Status SetColor(const Color& color);
    Status GetColor(Color* color) const;
    Status SetBrush(const Brush* brush);
    // Inset: the stroke of a closed figure lies wholly inside it (pens of one unit or less stay centred).
    Status SetAlignment(PenAlignment alignment);
    PenAlignment GetAlignment() const { return m_alignment; }
    Status SetLineJoin(LineJoin join);
    LineJoin GetLineJoin() const { return m_join; }
    // The Qt pen of this one, `widthScale` times as wide.
    QPen QtPen(qreal widthScale = 1.0) const;

private:
    mutable Status m_status = Ok;
    QBrush m_brush;
    Color m_color;
    REAL m_width = 1.0f;
    PenAlignment m_alignment = PenAlignmentCenter;
    LineJoin m_join = LineJoinMiter;
};

class FontFamily {
public:
    FontFamily() = default;
    // A family by name; "Tahoma" and "Arial" are drawn in DejaVu Sans. FontFamilyNotFound when the
    // machine has no such family.
    explicit FontFamily(const WCHAR* name);
    static const FontFamily* GenericSansSerif();
    Status GetLastStatus() const { return m_status; }
    BOOL IsAvailable() const { return m_status == Ok; }
    Status GetFamilyName(WCHAR name[LF_FACESIZE]) const;
    const QString& Name() const { return m_name; }

private:
    Status m_status = InvalidParameter;
    QString m_name; // the family that draws
    std::u16string m_asked;
};

class Font {
public:
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Status GetLastStatus() const { return m_status; }
    BOOL IsAvailable() const { return m_status == Ok; }
    REAL GetSize() const { return m_emSize; }
    INT GetStyle() const { return m_style; }
    Unit GetUnit() const { return m_unit; }
    // The line spacing in pixels.
    REAL GetHeight() const;
    const QFont& QtFont() const { return m_font; }

private:
    void Make(const FontFamily& family);

    Status m_status = Ok;
    REAL m_emSize = 0;
    INT m_style = 0;
    Unit m_unit = UnitPoint;
    QFont m_font;
};

class StringFormat {
public:
    explicit StringFormat(INT flags = 0, WORD language = 0) : m_flags(flags) { (void)language; }
    // No padding around the text, no line limit (as the typographic format of GDI+).
    static const StringFormat* GenericTypographic();
    static const StringFormat* GenericDefault();
    Status SetAlignment(StringAlignment a);
    StringAlignment GetAlignment() const { return m_align; }
    Status SetLineAlignment(StringAlignment a);
    StringAlignment GetLineAlignment() const { return m_lineAlign; }
    Status SetTrimming(StringTrimming t);
    StringTrimming GetTrimming() const { return m_trimming; }
    Status SetFormatFlags(INT flags);
    INT GetFormatFlags() const { return m_flags; }
    bool IsTypographic() const { return m_typographic; }

private:
    INT m_flags = 0;
    StringAlignment m_align = StringAlignmentNear;
    StringAlignment m_lineAlign = StringAlignmentNear;
    StringTrimming m_trimming = StringTrimmingCharacter;
    bool m_typographic = false;
};

// Figures of lines and arcs (a segment joins the previous one's end while the figure is open),
// rectangles, ellipses and text outlines.
class GraphicsPath {
public:
    explicit GraphicsPath(FillMode mode = FillModeAlternate);
    Status GetLastStatus() const { return m_status; }
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(INT x1, INT y1, INT x2, INT y2);
    Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLines(const PointF* points, INT count);
    Status AddRectangle(const RectF& rect);
    Status AddRectangle(const Rect& rect);
    Status AddEllipse(const RectF& rect);
    Status AddEllipse(REAL x, REAL y, REAL width, REAL height) { return AddEllipse(RectF(x, y, width, height)); }
    // The part of the ellipse in `rect` from `startAngle` over `sweepAngle` degrees, clockwise.
    Status AddArc(const RectF& rect, REAL startAngle, REAL sweepAngle);
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const Rect& rect, REAL startAngle, REAL sweepAngle);
    // The outlines of a text laid out as DrawString lays it out, `emSize` world units high.
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const RectF& layoutRect, const StringFormat* format);
    Status AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const PointF& origin, const StringFormat* format);
    Status StartFigure();
    Status CloseFigure();
    Status Reset();
    Status SetFillMode(FillMode mode);
    FillMode GetFillMode() const { return m_fillMode; }
    INT GetPointCount() const;
    Status GetBounds(RectF* bounds) const;
    const QPainterPath& Path() const { return m_path; }

private:
    Status Fail(Status s) const { return m_status = s; }

    mutable Status m_status = Ok;
    QPainterPath m_path;
    FillMode m_fillMode = FillModeAlternate;
    bool m_open = false; // the last figure takes further lines and arcs
};

class Graphics {
public:
    // Draws into the bitmap (its active frame); an indexed bitmap cannot be drawn into.
    explicit Graphics(Image* image);
    // Draws through the device context, in its logical coordinates and within its clip.
    explicit Graphics(HDC dc);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    static Graphics* FromImage(Image* image) { return new Graphics(image); }
    static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }

    Status GetLastStatus() const { return m_status; }

    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const { return m_compositing; }
    Status SetCompositingQuality(CompositingQuality quality);
    CompositingQuality GetCompositingQuality() const { return m_quality; }
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return m_smoothing; }
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    PixelOffsetMode GetPixelOffsetMode() const { return m_pixelOffset; }
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return m_interpolation; }
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const { return m_textHint; }

    // Every pixel within the clip becomes `color`, alpha included.
    Status Clear(const Color& color);

    Status FillRectangle(const Brush* brush, const RectF& rect);
    Status FillRectangle(const Brush* brush, const Rect& rect);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status DrawRectangle(const Pen* pen, const RectF& rect);
    Status DrawRectangle(const Pen* pen, const Rect& rect);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    Status DrawLine(const Pen* pen, const Point& a, const Point& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    Status DrawPath(const Pen* pen, const GraphicsPath* path);

    // At the image's own size.
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    // Scaled into the rectangle.
    Status DrawImage(Image* image, const Rect& dest);
    Status DrawImage(Image* image, const RectF& dest);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    // The source rectangle (pixels) scaled into the destination, its colours changed by the
    // attributes when given.
    Status DrawImage(Image* image, const Rect& dest, INT srcX, INT srcY, INT srcWidth, INT srcHeight,
                     Unit srcUnit, const ImageAttributes* attributes = nullptr);
    Status DrawImage(Image* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight,
                     Unit srcUnit, const ImageAttributes* attributes = nullptr);
    // The source rectangle at its own size at (x, y).
    Status DrawImage(Image* image, REAL x, REAL y, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight,
                     Unit srcUnit);

    // Text laid out in the rectangle: words wrap at its width unless NoWrap, lines aligned by the
    // format, clipped to the rectangle unless NoClip; a text that does not fit is trimmed as the
    // format says. A rectangle of zero width (or height) sets no limit that way.
    Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
    Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush);
    // The box the text takes when drawn so; how many characters and lines fit.
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                         const StringFormat* format, RectF* boundingBox, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* boundingBox) const;
    Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                         RectF* boundingBox) const;

    Status SetTransform(const Matrix* matrix);
    Status GetTransform(Matrix* matrix) const;
    Status ResetTransform();
    Status MultiplyTransform(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);

    // The clip is fixed where the world transform puts it when set; later transforms do not move it.
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
    Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
    Status ExcludeClip(const RectF& rect) { return SetClip(rect, CombineModeExclude); }
    Status ResetClip();
    // The clip's bounds in world coordinates (the whole target without a clip).
    Status GetClipBounds(RectF* bounds) const;

private:
    class Paint;
    Status Result(Status s) const { return m_status = s; }
    bool Smooth() const;
    // The shape where smoothing puts it for the pixel-offset mode.
    QPainterPath Placed(const QPainterPath& shape) const;
    Status StrokeShape(const Pen* pen, const QPainterPath& shape, bool closed);
    Status FillShape(const Brush* brush, const QPainterPath& shape);
    Status DrawImagePart(Image* image, const QRectF& dest, const QRectF& source,
                         const ImageAttributes* attributes = nullptr);
    Status CombineClip(const QPainterPath& worldShape, CombineMode mode);
    QRectF TargetBounds() const; // the target's area in device pixels

    Image* m_image = nullptr;
    HDC m_dc = nullptr;
    mutable Status m_status = Ok;
    CompositingMode m_compositing = CompositingModeSourceOver;
    CompositingQuality m_quality = CompositingQualityDefault;
    SmoothingMode m_smoothing = SmoothingModeNone;
    PixelOffsetMode m_pixelOffset = PixelOffsetModeDefault;
    InterpolationMode m_interpolation = InterpolationModeBilinear;
    TextRenderingHint m_textHint = TextRenderingHintSystemDefault;
    QTransform m_transform;
    bool m_hasClip = false;
    QPainterPath m_clip; // device coordinates of the Graphics
};

} // namespace Gdiplus
