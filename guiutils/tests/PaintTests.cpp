#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/PixelCopy.h"
#include "platform/ui/Window.h"
#include "platform/ui/gdi/tests/MemoryPicture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace paint_tests {

namespace {

// A window whose paint draws through a double buffer: a half-transparent 32-bit strip over green, a
// nested double buffer's blue square, and centred text.
class PaintedWnd : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    PaintedWnd()
    {
        QImage half(20, 10, QImage::Format_ARGB32);
        half.fill(qRgba(255, 0, 0, 128));
        strip = win::gdi::CreateBitmapFromImage(half, true);
        stripDc = CreateCompatibleDC(nullptr);
        oldStrip = SelectObject(stripDc, strip);
    }
    ~PaintedWnd() override
    {
        SelectObject(stripDc, oldStrip);
        DeleteDC(stripDc);
        DeleteObject(strip);
    }
    BOOL OnEraseBkgnd(HDC dc)
    {
        const RECT client = GetClientRect();
        CMemDcAuto outer(dc, &client);
        GdiTBrush green(RGB(0, 255, 0));
        FillRect(outer, &client, green);
        AlphaBlend(outer, 0, 0, 20, 10, stripDc, 0, 0, 20, 10, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
        {
            const RECT square{30, 0, 40, 10};
            CMemDcAuto inner(outer, &square);
            nestedPrivate = CMemDcAuto::SharedBufferInUse();
            GdiTBrush blue(RGB(0, 0, 255));
            FillRect(inner, &square, blue);
        }
        GdiTFont font(u"Tahoma", 12, 1);
        HGDIOBJ old = SelectObject(outer, font);
        SetBkMode(outer, TRANSPARENT);
        SetTextColor(outer, RGB(0, 0, 0));
        RECT text{0, 20, 60, 40};
        DrawTextW(outer, u"MM", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(outer, old);
        return TRUE;
    }
    HBITMAP strip;
    HDC stripDc;
    HGDIOBJ oldStrip;
    bool nestedPrivate = false;
};

BEGIN_MESSAGE_MAP(PaintedWnd, win::ui::Window)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

QRgb Opaque(QRgb p) { return p | 0xFF000000; }


} // namespace

TEST(Paint, DoubleBufferedStripNestedBufferAndCentredText)
{
    PaintedWnd w;
    w.resize(60, 40);
    const QImage shot = w.grab().toImage();
    const QRgb mixed = shot.pixel(5, 5);
    EXPECT_NEAR(qRed(mixed), 128, 3);
    EXPECT_NEAR(qGreen(mixed), 127, 3);
    EXPECT_EQ(Opaque(shot.pixel(25, 5)), qRgb(0, 255, 0));
    EXPECT_EQ(Opaque(shot.pixel(35, 5)), qRgb(0, 0, 255)) << "the nested buffer's square";
    EXPECT_EQ(Opaque(shot.pixel(45, 5)), qRgb(0, 255, 0)) << "the outer picture is intact";
    EXPECT_TRUE(w.nestedPrivate) << "the nested paint did not take the shared buffer";
    EXPECT_FALSE(CMemDcAuto::SharedBufferInUse());
    int minX = 60, maxX = -1;
    for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (qGray(shot.pixel(x, y)) < 60)
                minX = std::min(minX, x), maxX = std::max(maxX, x);
    ASSERT_GE(maxX, 0);
    EXPECT_NEAR((minX + maxX) / 2.0, 30, 2);
}

// Windows share one back buffer, each flushing and clearing its own area: one that draws beyond that
// area leaves nothing for the next window painted there, which finds its area black.
TEST(Paint, WhatAPaintDrewBeyondItsAreaDoesNotShowInTheNext)
{
    gdi_test::MemoryPicture target(40, 20);
    {
        const RECT own{0, 0, 10, 10};
        CMemDcAuto first(target.dc, &own);
        const RECT beyond{0, 0, 40, 20};
        GdiTBrush red(RGB(255, 0, 0));
        FillRect(first, &beyond, red);
    }
    {
        // A window that draws only a text, nothing behind it.
        const RECT area{20, 0, 40, 20};
        CMemDcAuto second(target.dc, &area);
    }
    EXPECT_EQ(Opaque(target.Image().pixel(5, 5)), qRgb(255, 0, 0)) << "the first paint's own area";
    EXPECT_EQ(Opaque(target.Image().pixel(30, 10)), qRgb(0, 0, 0)) << "the second's area shows none of the first";
}

TEST(Paint, MemDcDrawsInTargetCoordinatesAndMakesNoDcForAComplexClip)
{
    gdi_test::MemoryPicture target(40, 20);
    {
        const RECT area{10, 5, 30, 15};
        CMemDc mem(target.dc, &area);
        ASSERT_NE(mem.GetSafeHdc(), nullptr);
        GdiTBrush red(RGB(255, 0, 0));
        FillRect(mem.GetSafeHdc(), &area, red);
    }
    EXPECT_EQ(Opaque(target.Image().pixel(10, 5)), qRgb(255, 0, 0));
    EXPECT_EQ(Opaque(target.Image().pixel(29, 14)), qRgb(255, 0, 0));
    EXPECT_EQ(Opaque(target.Image().pixel(30, 14)), qRgb(0, 0, 0));

    IntersectClipRect(target.dc, 0, 0, 10, 10);
    ExcludeClipRect(target.dc, 0, 0, 5, 5);
    const RECT empty{};
    CMemDc none(target.dc, &empty);
    EXPECT_EQ(none.GetSafeHdc(), nullptr);
    none.Flush(target.dc);
}

TEST(Paint, WrappersMakeTheirObjects)
{
    GdiTFont bold(u"A face name longer than thirty-one characters", 14, 1 | 2 | 8);
    const LOGFONTW lf = bold.GetLogFont();
    EXPECT_EQ(lf.lfHeight, -14);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 0);
    EXPECT_EQ(lf.lfStrikeOut, 1);
    EXPECT_EQ(lf.lfPitchAndFamily, 0x12);
    EXPECT_EQ(std::u16string(lf.lfFaceName).size(), 31u);
    GdiTFont arial(11, 4, CLEARTYPE_QUALITY);
    EXPECT_EQ(std::u16string(arial.GetLogFont().lfFaceName), u"Arial");
    EXPECT_EQ(arial.GetLogFont().lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(arial.GetLogFont().lfUnderline, 1);
    GdiTPen pen(RGB(1, 2, 3), 2);
    EXPECT_EQ(pen.Width(), 2);
}

TEST(Paint, PixelCopies)
{
    CLSID png{};
    EXPECT_GE(FindImageEncoderClsid(u"image/png", &png), 0);
    EXPECT_EQ(png, MakeGuid("557CF406-1A04-11D3-9A73-0000F81EF32E"));
    EXPECT_EQ(FindImageEncoderClsid(u"image/PNG", &png), -1) << "compared exactly";

    const BYTE rgb[2 * 3] = {1, 2, 3, 4, 5, 6};
    BYTE rgba[2 * 4] = {};
    CopyRgbToRgba(rgb, 6, rgba, 8, 2, 1);
    EXPECT_EQ(std::vector<BYTE>(rgba, rgba + 8), (std::vector<BYTE>{1, 2, 3, 255, 4, 5, 6, 255}));
    BYTE swapped[8] = {};
    SwapRgbChannels(rgba, 8, swapped, 8, 2, 1);
    EXPECT_EQ(std::vector<BYTE>(swapped, swapped + 8), (std::vector<BYTE>{3, 2, 1, 255, 6, 5, 4, 255}));

    // Three rows flipped by a negative source stride.
    const BYTE rows[3][2] = {{1, 1}, {2, 2}, {3, 3}};
    BYTE out[3][4] = {};
    CopyRows(&rows[2][0], -2, &out[0][0], 4, 0, 3);
    EXPECT_EQ(out[0][0], 3);
    EXPECT_EQ(out[2][1], 1);
    EXPECT_EQ(out[0][2], 0) << "only the shorter row";

    // A 4 x 2 I420 frame from stride 6 to stride 4.
    std::vector<BYTE> src(6 * 2 + 3 * 1 * 2), dst(4 * 2 + 2 * 1 * 2, 0);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<BYTE>(i + 1);
    CopyI420Frame(src.data(), 6, dst.data(), 4, 4, 2);
    EXPECT_EQ(std::vector<BYTE>(dst.begin(), dst.begin() + 8), (std::vector<BYTE>{1, 2, 3, 4, 7, 8, 9, 10}));
    EXPECT_EQ(dst[8], src[12]) << "U follows Y";
    EXPECT_EQ(dst[9], src[13]);
    EXPECT_EQ(dst[10], src[15]) << "V follows U";
}

} // namespace paint_tests
