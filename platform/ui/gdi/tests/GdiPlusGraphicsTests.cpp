#include "platform/ui/gdi/GdiPlusGraphics.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace {

constexpr ARGB kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
               kBlack = 0xFF000000;

// A 32-bit ARGB bitmap cleared to `background`.
struct Canvas {
    Canvas(int w, int h, ARGB background = kBlack) : bitmap(w, h, PixelFormat32bppARGB)
    {
        Graphics g(&bitmap);
        g.Clear(Color(background));
    }
    ARGB At(int x, int y) const { return static_cast<ARGB>(bitmap.Image().pixel(x, y)); }
    // Pixels that differ from `background` lie inside [x0, x1) x [y0, y1) and some do.
    bool InkOnlyIn(int x0, int y0, int x1, int y1, ARGB background = kBlack) const
    {
        bool any = false;
        for (int y = 0; y < static_cast<int>(bitmap.GetHeight()); ++y)
            for (int x = 0; x < static_cast<int>(bitmap.GetWidth()); ++x)
                if (At(x, y) != background) {
                    if (x < x0 || x >= x1 || y < y0 || y >= y1)
                        return false;
                    any = true;
                }
        return any;
    }
    Bitmap bitmap;
};

// A small picture from a list of colours, row by row.
Bitmap Picture(int w, int h, std::initializer_list<ARGB> colours)
{
    Bitmap b(w, h, PixelFormat32bppARGB);
    int i = 0;
    for (ARGB c : colours) {
        b.Image().setPixel(i % w, i / w, c);
        ++i;
    }
    return b;
}

int Channel(ARGB c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

TEST(GdiPlusGraphics, PensByAlignmentAndJoin)
{
    struct Case {
        const char* name;
        PenAlignment alignment;
        REAL width;
        LineJoin join;
        bool outsideInked; // pixel (19, 30), just left of the rectangle (20, 20, 40, 40)
        bool insideInked;  // pixel (22, 30), two pixels inside its left edge
        bool cornerInked;  // pixel (16, 16), beyond the top-left corner where a miter reaches
    };
    const Case cases[] = {
        {"centred wide miter", PenAlignmentCenter, 8, LineJoinMiter, true, true, true},
        {"centred wide round", PenAlignmentCenter, 8, LineJoinRound, true, true, false},
        {"inset wide", PenAlignmentInset, 4, LineJoinMiter, false, true, false},
        {"inset thin stays centred", PenAlignmentInset, 1, LineJoinMiter, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Smoothed, pixel centres lie half a unit in, so that the rectangle's area is whole pixels.
        for (SmoothingMode smoothing : {SmoothingModeNone, SmoothingModeAntiAlias}) {
            Canvas canvas(64, 64);
            Graphics g(&canvas.bitmap);
            g.SetSmoothingMode(smoothing);
            g.SetPixelOffsetMode(PixelOffsetModeHalf);
            Pen pen(Color(kWhite), c.width);
            pen.SetAlignment(c.alignment);
            pen.SetLineJoin(c.join);
            ASSERT_EQ(Ok, g.DrawRectangle(&pen, 20, 20, 40, 40));
            if (c.width > 1 || smoothing == SmoothingModeNone) { // a thin smoothed line straddles pixels
                EXPECT_EQ(c.outsideInked, canvas.At(19, 30) != kBlack);
            }
            EXPECT_EQ(c.insideInked, canvas.At(22, 30) != kBlack);
            EXPECT_EQ(c.cornerInked, canvas.At(16, 16) != kBlack);
            if (c.alignment == PenAlignmentInset && c.width > 1) {
                EXPECT_TRUE(canvas.InkOnlyIn(20, 20, 60, 60)) << "smoothing " << smoothing;
            }
        }
    }
    // A one-unit line on whole coordinates covers exactly its pixel row, smoothed or not.
    for (SmoothingMode smoothing : {SmoothingModeNone, SmoothingModeAntiAlias}) {
        Canvas canvas(16, 16);
        Graphics g(&canvas.bitmap);
        g.SetSmoothingMode(smoothing);
        Pen pen(Color(kWhite), 1);
        g.DrawLine(&pen, 2, 5, 12, 5);
        EXPECT_EQ(kWhite, canvas.At(6, 5));
        EXPECT_EQ(kBlack, canvas.At(6, 4));
        EXPECT_EQ(kBlack, canvas.At(6, 6));
    }
}

TEST(GdiPlusGraphics, LinearGradientEndColours)
{
    struct Case {
        LinearGradientMode mode;
        int firstX, firstY, lastX, lastY;
    };
    const Case cases[] = {
        {LinearGradientModeVertical, 10, 0, 10, 49},
        {LinearGradientModeHorizontal, 0, 10, 49, 10},
        {LinearGradientModeForwardDiagonal, 0, 0, 49, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Canvas canvas(50, 50);
        Graphics g(&canvas.bitmap);
        LinearGradientBrush brush(Rect(0, 0, 50, 50), Color(kRed), Color(kBlue), c.mode);
        ASSERT_EQ(Ok, brush.GetLastStatus());
        ASSERT_EQ(Ok, g.FillRectangle(&brush, 0, 0, 50, 50));
        const ARGB first = canvas.At(c.firstX, c.firstY), last = canvas.At(c.lastX, c.lastY);
        EXPECT_GE(Channel(first, 16), 245);
        EXPECT_LE(Channel(first, 0), 10);
        EXPECT_LE(Channel(last, 16), 10);
        EXPECT_GE(Channel(last, 0), 245);
    }
    // A diagonal gradient gives the other two corners the middle colour even on a wide rectangle.
    Canvas wide(80, 20);
    Graphics g(&wide.bitmap);
    LinearGradientBrush diagonal(Rect(0, 0, 80, 20), Color(kRed), Color(kBlue), LinearGradientModeForwardDiagonal);
    g.FillRectangle(&diagonal, 0, 0, 80, 20);
    EXPECT_NEAR(Channel(wide.At(79, 0), 16), Channel(wide.At(0, 19), 16), 24);
    EXPECT_NEAR(Channel(wide.At(79, 0), 16), 128, 24);
}

TEST(GdiPlusGraphics, TextureBrushTilesWithItsTransform)
{
    // Two texels: red then green.
    Bitmap texture = Picture(2, 1, {kRed, kGreen});
    struct Case {
        const char* name;
        WrapMode wrap;
        REAL dx, scale;
        ARGB expect[8]; // pixels 0..7 of row 0
    };
    const Case cases[] = {
        {"tile", WrapModeTile, 0, 1, {kRed, kGreen, kRed, kGreen, kRed, kGreen, kRed, kGreen}},
        {"tile moved right", WrapModeTile, 1, 1, {kGreen, kRed, kGreen, kRed, kGreen, kRed, kGreen, kRed}},
        {"tile scaled", WrapModeTile, 0, 2, {kRed, kRed, kGreen, kGreen, kRed, kRed, kGreen, kGreen}},
        {"flipped", WrapModeTileFlipX, 0, 1, {kRed, kGreen, kGreen, kRed, kRed, kGreen, kGreen, kRed}},
        {"clamped once", WrapModeClamp, 2, 1, {kBlack, kBlack, kRed, kGreen, kBlack, kBlack, kBlack, kBlack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(8, 4);
        Graphics g(&canvas.bitmap);
        g.SetInterpolationMode(InterpolationModeNearestNeighbor);
        TextureBrush brush(&texture, c.wrap);
        brush.ScaleTransform(c.scale, c.scale);
        brush.TranslateTransform(c.dx, 0, MatrixOrderAppend);
        ASSERT_EQ(Ok, g.FillRectangle(&brush, 0, 0, 8, 4));
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(c.expect[x], canvas.At(x, 0)) << "pixel " << x;
    }
    TextureBrush none(nullptr);
    EXPECT_EQ(InvalidParameter, none.GetLastStatus());
}

TEST(GdiPlusGraphics, PathGradientFromCentreToOutline)
{
    // The tile frame: a rectangle's centre colour, fading out over the last percent to the
    // outline, painted by an inset pen of that brush.
    GraphicsPath frame;
    frame.AddRectangle(Rect(0, 0, 200, 100));
    PathGradientBrush brush(&frame);
    brush.SetCenterColor(Color(0xFFC0C0C0));
    const Color surround(0x00C0C0C0);
    INT count = 1;
    ASSERT_EQ(Ok, brush.SetSurroundColors(&surround, &count));
    brush.SetFocusScales(0.9f, 0.9f);
    Canvas canvas(220, 120, 0x00000000);
    Graphics g(&canvas.bitmap);
    ASSERT_EQ(Ok, g.FillRectangle(&brush, -10, -10, 240, 140)); // nothing outside the path
    EXPECT_TRUE(canvas.InkOnlyIn(0, 0, 200, 100, 0x00000000));
    EXPECT_EQ(0xFFC0C0C0, canvas.At(100, 50));  // the centre
    EXPECT_EQ(0xFFC0C0C0, canvas.At(15, 50));   // inside the focus (x within 90 % of the half width)
    EXPECT_LT(Channel(canvas.At(0, 50), 24), 20); // the outline is nearly the surround colour
    const int mid = Channel(canvas.At(5, 50), 24);
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 200);

    Canvas pen(220, 120, 0x00000000);
    Graphics pg(&pen.bitmap);
    brush.SetFocusScales(0.99f, 0.99f);
    Pen edge(&brush, 4);
    edge.SetAlignment(PenAlignmentInset);
    ASSERT_EQ(Ok, pg.DrawRectangle(&edge, 0, 0, 200, 100));
    EXPECT_TRUE(pen.InkOnlyIn(0, 0, 200, 100, 0x00000000));
    EXPECT_EQ(0xFFC0C0C0, pen.At(3, 50));
    EXPECT_EQ(0u, pen.At(5, 50));
    EXPECT_EQ(InvalidParameter, PathGradientBrush(nullptr).GetLastStatus());
}

TEST(GdiPlusGraphics, ArcsAndRoundedFigures)
{
    // A quarter arc from 0 degrees clockwise over 90: from the ellipse's right point to its bottom.
    GraphicsPath arc;
    arc.AddArc(10, 10, 40, 40, 0.0f, 90.0f);
    RectF bounds;
    arc.GetBounds(&bounds);
    EXPECT_NEAR(bounds.X, 30, 0.5);
    EXPECT_NEAR(bounds.Y, 30, 0.5);
    EXPECT_NEAR(bounds.GetRight(), 50, 0.5);
    EXPECT_NEAR(bounds.GetBottom(), 50, 0.5);

    // A rounded rectangle of four lines and four arcs, as the skinned controls fill it.
    const int l = 4, t = 4, r = 60, b = 40, cw = 16, ch = 16;
    GraphicsPath round;
    round.AddLine(l + cw / 2, t, r - cw / 2, t);
    round.AddArc(r - cw, t, cw, ch, 270, 90);
    round.AddLine(r, t + ch / 2, r, b - ch / 2);
    round.AddArc(r - cw, b - ch, cw, ch, 0, 90);
    round.AddLine(r - cw / 2, b, l + cw / 2, b);
    round.AddArc(l, b - ch, cw, ch, 90, 90);
    round.AddLine(l, b - ch / 2, l, t + ch / 2);
    round.AddArc(l, t, cw, ch, 180, 90);
    round.CloseFigure();
    Canvas canvas(64, 48);
    Graphics g(&canvas.bitmap);
    g.SetSmoothingMode(SmoothingModeHighQuality);
    g.SetPixelOffsetMode(PixelOffsetModeHalf);
    SolidBrush white{Color(kWhite)};
    ASSERT_EQ(Ok, g.FillPath(&white, &round));
    EXPECT_EQ(kWhite, canvas.At(32, 22));           // the middle
    EXPECT_EQ(kWhite, canvas.At(32, t));            // the straight top edge
    EXPECT_EQ(kBlack, canvas.At(l, t));             // the cut corners
    EXPECT_EQ(kBlack, canvas.At(r - 1, b - 1));
    EXPECT_EQ(kWhite, canvas.At(l + 5, t + 5));     // inside the corner's arc
    EXPECT_TRUE(canvas.InkOnlyIn(l, t, r, b));

    // A figure's next segment joins its last point; a closed figure starts a new one.
    GraphicsPath figures;
    figures.AddLine(0, 0, 10, 0);
    figures.AddLine(10, 10, 0, 10);
    const INT joined = figures.GetPointCount();
    figures.CloseFigure();
    figures.AddLine(20, 0, 30, 0);
    EXPECT_EQ(4, joined);
    EXPECT_GT(figures.GetPointCount(), joined + 2);
}

TEST(GdiPlusGraphics, TextPathsAndStrings)
{
    const FontFamily arial(u"Arial");
    ASSERT_TRUE(arial.IsAvailable());
    EXPECT_EQ(FontFamilyNotFound, FontFamily(u"No Such Family 7").GetLastStatus());
    // A font by an unknown name falls back to the generic sans-serif family.
    EXPECT_EQ(Ok, Font(u"No Such Family 7", 12, FontStyleRegular, UnitPixel).GetLastStatus());

    // A text path centred both ways, outlined with round joins and filled, as the tile names are.
    StringFormat centred;
    centred.SetAlignment(StringAlignmentCenter);
    centred.SetLineAlignment(StringAlignmentCenter);
    GraphicsPath name;
    const RectF box(10, 10, 100, 40);
    ASSERT_EQ(Ok, name.AddString(u"HH", -1, &arial, FontStyleBold, 24, box, &centred));
    EXPECT_GT(name.GetPointCount(), 8);
    RectF ink;
    name.GetBounds(&ink);
    EXPECT_NEAR(ink.X + ink.Width / 2, 60, 2.0);
    EXPECT_NEAR(ink.Y + ink.Height / 2, 30, 3.0);
    Canvas canvas(120, 60);
    Graphics g(&canvas.bitmap);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    Pen halo(Color(0xC0FF0000), 2);
    halo.SetLineJoin(LineJoinRound);
    SolidBrush white{Color(kWhite)};
    ASSERT_EQ(Ok, g.DrawPath(&halo, &name));
    ASSERT_EQ(Ok, g.FillPath(&white, &name));
    EXPECT_TRUE(canvas.InkOnlyIn(10, 10, 110, 50));
    int filled = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            filled += canvas.At(x, y) == kWhite;
    EXPECT_GT(filled, 60);

    // Strings: wrapped at the rectangle's width, clipped to it, trimmed when they do not fit.
    const Font font(&arial, 12, FontStyleRegular, UnitPixel);
    const std::u16string text = u"one two three four five six seven eight nine ten";
    RectF measured;
    INT fitted = 0, lines = 0;
    ASSERT_EQ(Ok, g.MeasureString(text.c_str(), -1, &font, RectF(0, 0, 60, 200), nullptr, &measured, &fitted, &lines));
    EXPECT_GT(lines, 2);
    EXPECT_EQ(static_cast<INT>(text.size()), fitted);
    EXPECT_LE(measured.Width, 60.5);
    EXPECT_NEAR(measured.Height, lines * font.GetHeight(), 0.5);

    StringFormat oneLine(StringFormatFlagsNoWrap);
    for (StringTrimming trimming : {StringTrimmingCharacter, StringTrimmingWord, StringTrimmingEllipsisCharacter,
                                    StringTrimmingEllipsisWord, StringTrimmingEllipsisPath}) {
        oneLine.SetTrimming(trimming);
        ASSERT_EQ(Ok, g.MeasureString(text.c_str(), -1, &font, RectF(0, 0, 60, 200), &oneLine, &measured, &fitted,
                                      &lines));
        EXPECT_EQ(1, lines) << trimming;
        EXPECT_LE(measured.Width, 60.5) << trimming;
        EXPECT_GT(measured.Width, 20) << trimming;
    }
    // Lines beyond the rectangle's height: the last one that fits ends with the ellipsis.
    StringFormat wrapped;
    wrapped.SetTrimming(StringTrimmingEllipsisWord);
    ASSERT_EQ(Ok, g.MeasureString(text.c_str(), -1, &font, RectF(0, 0, 60, font.GetHeight() * 2.5f), &wrapped,
                                  &measured, &fitted, &lines));
    EXPECT_EQ(2, lines);
    EXPECT_LT(fitted, static_cast<INT>(text.size()));
    oneLine.SetTrimming(StringTrimmingEllipsisCharacter);
    ASSERT_EQ(Ok, g.MeasureString(text.c_str(), -1, &font, PointF(0, 0), nullptr, &measured));
    EXPECT_GT(measured.Width, 200);

    Canvas strip(120, 40);
    Graphics sg(&strip.bitmap);
    ASSERT_EQ(Ok, sg.DrawString(text.c_str(), -1, &font, RectF(20, 5, 60, 30), &oneLine, &white));
    EXPECT_TRUE(strip.InkOnlyIn(20, 5, 80, 35));
}

TEST(GdiPlusGraphics, InterpolationNearestAgainstSmooth)
{
    Bitmap source = Picture(2, 2, {kBlack, kWhite, kBlack, kWhite});
    for (InterpolationMode mode : {InterpolationModeNearestNeighbor, InterpolationModeHighQualityBicubic}) {
        SCOPED_TRACE(mode);
        Canvas canvas(20, 20, kRed);
        Graphics g(&canvas.bitmap);
        g.SetInterpolationMode(mode);
        ASSERT_EQ(Ok, g.DrawImage(&source, 0, 0, 20, 20));
        EXPECT_EQ(kBlack, canvas.At(0, 10));
        EXPECT_EQ(kWhite, canvas.At(19, 10));
        const int left = Channel(canvas.At(9, 10), 16), right = Channel(canvas.At(10, 10), 16);
        if (mode == InterpolationModeNearestNeighbor) {
            EXPECT_EQ(0, left);
            EXPECT_EQ(255, right);
        } else {
            EXPECT_GT(left, 20);
            EXPECT_LT(right, 235);
        }
    }
    // A cell of a strip: source (1, 0, 1, 2) at its own size.
    Canvas cell(4, 4, kRed);
    Graphics g(&cell.bitmap);
    ASSERT_EQ(Ok, g.DrawImage(&source, Rect(1, 1, 1, 2), 1, 0, 1, 2, UnitPixel));
    EXPECT_EQ(kWhite, cell.At(1, 1));
    EXPECT_EQ(kWhite, cell.At(1, 2));
    EXPECT_EQ(kRed, cell.At(0, 1));
    EXPECT_EQ(kRed, cell.At(2, 1));
    EXPECT_EQ(InvalidParameter, g.DrawImage(nullptr, 0, 0));
}

ColorMatrix Identity()
{
    ColorMatrix m{};
    for (int i = 0; i < 5; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Pictures drawn through a colour matrix: half opacity blends over what is there, other matrices
// mix and offset the channels with the results clamped, and only the source cell is drawn.
TEST(GdiPlusGraphics, ColourMatrixChangesThePictureOnTheWay)
{
    const ARGB halfGreen = 0x8000FF00;
    Bitmap source = Picture(3, 1, {kRed, kWhite, halfGreen});
    ColorMatrix half = Identity();
    half.m[3][3] = 0.5f;
    ImageAttributes fade;
    ASSERT_EQ(Ok, fade.SetColorMatrix(&half));
    Canvas canvas(3, 1, kBlue);
    {
        Graphics g(&canvas.bitmap);
        ASSERT_EQ(Ok, g.DrawImage(&source, Rect(0, 0, 3, 1), 0, 0, 3, 1, UnitPixel, &fade));
    }
    const struct {
        int x;
        int red, green, blue;
    } blended[] = {
        {0, 128, 0, 127},  // red at alpha 0.5 over blue
        {1, 128, 128, 255}, // white at 0.5
        {2, 0, 64, 191},   // green of alpha 0.5 at 0.5: a quarter
    };
    for (const auto& b : blended) {
        SCOPED_TRACE(b.x);
        const ARGB p = canvas.At(b.x, 0);
        EXPECT_EQ(0xFF, Channel(p, 24));
        EXPECT_NEAR(b.red, Channel(p, 16), 2);
        EXPECT_NEAR(b.green, Channel(p, 8), 2);
        EXPECT_NEAR(b.blue, Channel(p, 0), 2);
    }

    // Red and blue exchanged, green raised by a half and clamped, alpha kept; a source-copy target
    // keeps the picture's own alpha.
    ColorMatrix swap{};
    swap.m[0][2] = 1.0f;
    swap.m[2][0] = 1.0f;
    swap.m[1][1] = 1.0f;
    swap.m[3][3] = 1.0f;
    swap.m[4][1] = 0.5f;
    ImageAttributes mix;
    ASSERT_EQ(Ok, mix.SetColorMatrix(&swap, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap));
    Canvas copied(3, 1, kBlack);
    {
        Graphics g(&copied.bitmap);
        g.SetCompositingMode(CompositingModeSourceCopy);
        ASSERT_EQ(Ok, g.DrawImage(&source, RectF(0, 0, 3, 1), 0, 0, 3, 1, UnitPixel, &mix));
    }
    EXPECT_EQ(0xFF0080FFu, copied.At(0, 0));
    EXPECT_EQ(kWhite, copied.At(1, 0));
    EXPECT_EQ(0x80, Channel(copied.At(2, 0), 24));
    EXPECT_EQ(0xFF, Channel(copied.At(2, 0), 8));

    // One cell of the strip through the matrix: the neighbours are not drawn.
    Canvas cell(3, 1, kBlack);
    {
        Graphics g(&cell.bitmap);
        ASSERT_EQ(Ok, g.DrawImage(&source, Rect(1, 0, 1, 1), 0, 0, 1, 1, UnitPixel, &fade));
    }
    EXPECT_EQ(kBlack, cell.At(0, 0));
    EXPECT_NEAR(128, Channel(cell.At(1, 0), 16), 2);
    EXPECT_EQ(0, Channel(cell.At(1, 0), 0));
    EXPECT_EQ(kBlack, cell.At(2, 0));

    // A matrix of NaNs gives transparent pixels, never garbage; a cleared matrix draws the picture.
    ColorMatrix broken = Identity();
    broken.m[3][3] = std::nanf("");
    ImageAttributes odd;
    ASSERT_EQ(Ok, odd.SetColorMatrix(&broken));
    Canvas untouched(1, 1, kBlue);
    {
        Graphics g(&untouched.bitmap);
        ASSERT_EQ(Ok, g.DrawImage(&source, Rect(0, 0, 1, 1), 0, 0, 1, 1, UnitPixel, &odd));
        EXPECT_EQ(kBlue, untouched.At(0, 0));
        ASSERT_EQ(Ok, odd.ClearColorMatrix());
        ASSERT_EQ(Ok, g.DrawImage(&source, Rect(0, 0, 1, 1), 0, 0, 1, 1, UnitPixel, &odd));
        EXPECT_EQ(kRed, untouched.At(0, 0));
    }

    ImageAttributes refused;
    EXPECT_EQ(InvalidParameter, refused.SetColorMatrix(nullptr));
    EXPECT_EQ(NotImplemented, refused.SetColorMatrix(&half, ColorMatrixFlagsSkipGrays));
    EXPECT_EQ(NotImplemented, refused.SetColorMatrix(&half, ColorMatrixFlagsDefault, ColorAdjustTypePen));
    EXPECT_FALSE(refused.HasColorMatrix());
}

TEST(GdiPlusGraphics, CompositingTransformsAndClip)
{
    SolidBrush halfRed{Color(0x80FF0000)};
    // Source copy replaces the pixels, alpha included; source over blends.
    for (CompositingMode mode : {CompositingModeSourceOver, CompositingModeSourceCopy}) {
        Canvas canvas(4, 4, kBlue);
        Graphics g(&canvas.bitmap);
        g.SetCompositingMode(mode);
        g.FillRectangle(&halfRed, 0, 0, 4, 4);
        const ARGB p = canvas.At(1, 1);
        if (mode == CompositingModeSourceCopy) {
            EXPECT_EQ(0x80, Channel(p, 24));
            EXPECT_EQ(0, Channel(p, 0));
        } else {
            EXPECT_EQ(0xFF, Channel(p, 24));
            EXPECT_NEAR(Channel(p, 0), 127, 2);
        }
    }

    // Rotation about the centre, built by appending, as the tiles turn video frames.
    Canvas canvas(40, 40);
    Graphics g(&canvas.bitmap);
    g.TranslateTransform(-20, -20, MatrixOrderAppend);
    g.RotateTransform(90, MatrixOrderAppend);
    g.TranslateTransform(20, 20, MatrixOrderAppend);
    SolidBrush green{Color(kGreen)};
    g.FillRectangle(&green, 0, 0, 40, 10); // the top band turns into the right band
    EXPECT_EQ(kGreen, canvas.At(35, 20));
    EXPECT_EQ(kBlack, canvas.At(20, 5));
    Matrix m;
    g.GetTransform(&m);
    REAL e[6];
    m.GetElements(e);
    EXPECT_NEAR(e[1], 1.0, 1e-5); // clockwise on the screen: x turns towards +y
    g.ResetTransform();

    // The clip stays where it was set; exclusion cuts a hole; Clear obeys it.
    g.SetClip(RectF(10, 10, 20, 20));
    g.TranslateTransform(5, 5);
    g.SetClip(RectF(5, 5, 10, 10), CombineModeExclude); // the device area (10, 10, 10, 10)
    RectF clip;
    g.GetClipBounds(&clip);
    EXPECT_NEAR(clip.X, 5, 0.01);
    ASSERT_EQ(Ok, g.Clear(Color(kWhite)));
    EXPECT_EQ(kWhite, canvas.At(25, 25));
    EXPECT_EQ(kBlack, canvas.At(15, 15));
    EXPECT_EQ(kBlack, canvas.At(5, 25));
    g.ResetClip();
    g.ResetTransform();
    g.Clear(Color(kBlack));
    EXPECT_EQ(kBlack, canvas.At(25, 25));

    // An indexed picture cannot be drawn into.
    Bitmap indexed(4, 4, PixelFormat8bppIndexed);
    Graphics none(&indexed);
    EXPECT_NE(Ok, none.GetLastStatus());
    EXPECT_NE(Ok, none.Clear(Color(kWhite)));
}

TEST(GdiPlusGraphics, DrawsIntoTheCallersPixels)
{
    // 24-bit rows of 4 pixels padded to 16 bytes, bytes blue, green, red as the snapshot frames come.
    std::vector<BYTE> pixels(16 * 2, 0);
    pixels[3 * 3 + 1] = 0xFF; // pixel (3, 0) green
    Bitmap wrapped(4, 2, 16, PixelFormat24bppRGB, pixels.data());
    ASSERT_EQ(Ok, wrapped.GetLastStatus());
    EXPECT_EQ(QColor(0, 255, 0).rgb(), wrapped.Image().pixel(3, 0));
    {
        Graphics g(&wrapped);
        SolidBrush red{Color(kRed)};
        ASSERT_EQ(Ok, g.FillRectangle(&red, 0, 1, 1, 1));
    }
    EXPECT_EQ(0x00, pixels[16 + 0]);
    EXPECT_EQ(0x00, pixels[16 + 1]);
    EXPECT_EQ(0xFF, pixels[16 + 2]);
    EXPECT_EQ(InvalidParameter, Bitmap(4, 2, 8, PixelFormat24bppRGB, pixels.data()).GetLastStatus());
    EXPECT_EQ(InvalidParameter, Bitmap(4, 2, 16, PixelFormat24bppRGB, nullptr).GetLastStatus());
}

// A stream that keeps what is written to it.
struct SinkStream : IStream {
    QByteArray bytes;
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void* data, ULONG count, ULONG* written) override
    {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(count));
        if (written)
            *written = count;
        return S_OK;
    }
    HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return S_OK; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

CLSID EncoderOf(const std::u16string& mime)
{
    for (const ImageCodecInfo& codec : GetImageEncoders())
        if (codec.MimeType == mime)
            return codec.Clsid;
    return CLSID{};
}

TEST(GdiPlusGraphics, SavesWithTheEncoderOfAMimeType)
{
    Bitmap picture(64, 32, PixelFormat32bppARGB);
    {
        Graphics g(&picture);
        g.Clear(Color(0x80FF0000));
        LinearGradientBrush noise(Rect(0, 0, 7, 5), Color(kBlue), Color(kGreen), LinearGradientModeForwardDiagonal);
        g.FillRectangle(&noise, 0, 0, 64, 16);
    }
    const CLSID png = EncoderOf(u"image/png"), jpeg = EncoderOf(u"image/jpeg");
    SinkStream pngBytes;
    ASSERT_EQ(Ok, picture.Save(&pngBytes, &png));
    const QImage back = QImage::fromData(pngBytes.bytes, "PNG");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(0x80FF0000u, back.pixel(10, 20)); // alpha kept
    EXPECT_EQ(picture.Image().pixel(3, 3), back.pixel(3, 3));

    // JPEG at the quality asked for: a lower quality gives fewer bytes.
    ULONG quality = 95;
    EncoderParameters parameters;
    parameters.Count = 1;
    parameters.Parameter[0] = {EncoderQuality, 1, EncoderParameterValueTypeLong, &quality};
    SinkStream fine, coarse;
    ASSERT_EQ(Ok, picture.Save(&fine, &jpeg, &parameters));
    quality = 5;
    ASSERT_EQ(Ok, picture.Save(&coarse, &jpeg, &parameters));
    EXPECT_TRUE(fine.bytes.startsWith("\xFF\xD8"));
    EXPECT_LT(coarse.bytes.size(), fine.bytes.size());

    QTemporaryDir dir;
    const std::u16string path = dir.filePath(QStringLiteral("snap.png")).toStdU16String();
    ASSERT_EQ(Ok, picture.Save(path.c_str(), &png));
    EXPECT_EQ(64, QImage(QString::fromStdU16String(path)).width());
    const CLSID unknown{};
    EXPECT_NE(Ok, picture.Save(&fine, &unknown));
    EXPECT_NE(Ok, picture.Save((dir.path() + QStringLiteral("/no/such/dir.png")).toStdU16String().c_str(), &png));
}

TEST(GdiPlusGraphics, DrawsThroughADeviceContext)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 32;
    bi.bmiHeader.biHeight = 32;
    bi.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetViewportOrgEx(dc, 10, 10, nullptr);
    IntersectClipRect(dc, 0, 0, 8, 8); // logical, so device (10, 10)-(18, 18)
    {
        Graphics g(dc);
        SolidBrush brush{Color(0x80FF0000)};
        ASSERT_EQ(Ok, g.FillRectangle(&brush, 0, 0, 16, 4));
        Bitmap icon = Picture(1, 1, {kGreen});
        ASSERT_EQ(Ok, g.DrawImage(&icon, 2, 5));
    }
    const QImage& image = *win::gdi::BitmapImage(bmp);
    const std::unique_ptr<Bitmap> copy(Bitmap::FromHBITMAP(bmp, nullptr));
    ASSERT_TRUE(copy);
    EXPECT_EQ(PixelFormat32bppRGB, copy->GetPixelFormat());
    EXPECT_EQ(QColor(0, 255, 0).rgb(), copy->Image().pixel(12, 15));
    EXPECT_EQ(0x80, qAlpha(image.pixel(10, 10))); // premultiplied alpha survives for blending
    EXPECT_NEAR(0x80, qRed(image.pixel(10, 10)), 1); // premultiplied
    EXPECT_EQ(0, qAlpha(image.pixel(20, 10)));    // the DC's clip holds
    EXPECT_EQ(0, qAlpha(image.pixel(5, 5)));      // the origin moved the drawing
    EXPECT_EQ(QColor(0, 255, 0).rgba(), image.pixel(12, 15));
    // The DC draws as before afterwards.
    RECT r{0, 0, 2, 2};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &r, white);
    EXPECT_EQ(0xFFFFFFFFu, image.pixel(10, 10));
    SelectObject(dc, old);
    DeleteObject(white);
    DeleteObject(bmp);
    DeleteDC(dc);
}

} // namespace
