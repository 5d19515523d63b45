#include "model/BitmapCore.h"
#include "runtime/SysUtilsException.h"
#include "model/tests/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRect>

#include <cstdlib>
#include <string>

using namespace model_tests;

namespace {

// A binary PPM (P6) of w x h pixels whose colours vary across the picture.
std::string MakePpm(int w, int h)
{
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ppm += static_cast<char>(x * 255 / (w - 1));
            ppm += static_cast<char>(y * 255 / (h - 1));
            ppm += static_cast<char>((x + y) % 2 ? 200 : 40);
        }
    return ppm;
}

// The pixel (x, y) of a P6 text.
QRgb PpmPixel(const std::string& ppm, int w, int x, int y)
{
    // Skip the three header lines.
    size_t pos = 0;
    for (int lines = 0; lines < 3; ++lines)
        pos = ppm.find('\n', pos) + 1;
    const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + pos + (static_cast<size_t>(y) * w + x) * 3);
    return qRgb(p[0], p[1], p[2]);
}

int MaxDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

class BitmapCoreFiles : public HomeFixture {
protected:
    bool Load(BitmapCore& bitmap, const std::string& path)
    {
        const std::string bytes = ReadFile(path);
        return bitmap.LoadFromImageBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    }
};

} // namespace

TEST_F(BitmapCoreFiles, PngAndJpegDecodeToTheToolsPixels)
{
    constexpr int w = 16, h = 12;
    const std::string ppm = MakePpm(w, h);
    WriteFile(m_dir + "/in.ppm", ppm);
    ASSERT_TRUE(RunTool("pnmtopng '" + m_dir + "/in.ppm' > '" + m_dir + "/in.png' 2>/dev/null"));
    ASSERT_TRUE(RunTool("cjpeg -quality 95 '" + m_dir + "/in.ppm' > '" + m_dir + "/in.jpg'"));
    ASSERT_TRUE(RunTool("djpeg -pnm '" + m_dir + "/in.jpg' > '" + m_dir + "/back.ppm'"));
    const std::string back = ReadFile(m_dir + "/back.ppm");

    BitmapCore png;
    ASSERT_TRUE(Load(png, m_dir + "/in.png"));
    EXPECT_EQ(png.GetBitCount(), 24);
    ASSERT_EQ(png.GetWidth(), w);
    ASSERT_EQ(png.GetHeight(), h);
    BitmapCore jpeg;
    ASSERT_TRUE(Load(jpeg, m_dir + "/in.jpg"));
    EXPECT_EQ(jpeg.GetBitCount(), 24);
    ASSERT_EQ(jpeg.GetWidth(), w);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(png.GetImage().pixel(x, y) & 0xFFFFFF, PpmPixel(ppm, w, x, y) & 0xFFFFFF) << x << "," << y;
            worst = std::max(worst, MaxDifference(jpeg.GetImage().pixel(x, y), PpmPixel(back, w, x, y)));
        }
    EXPECT_LE(worst, 4) << "the JPEG decodes as djpeg decodes it, within rounding";
}

TEST_F(BitmapCoreFiles, BrokenBytesGiveAnEmptyPicture)
{
    const std::string good = MakePpm(4, 4);
    WriteFile(m_dir + "/a.ppm", good);
    ASSERT_TRUE(RunTool("pnmtopng '" + m_dir + "/a.ppm' > '" + m_dir + "/a.png' 2>/dev/null"));
    const std::string png = ReadFile(m_dir + "/a.png");
    BitmapCore b;
    ASSERT_TRUE(b.LoadFromImageBytes(reinterpret_cast<const BYTE*>(png.data()), png.size()));
    const std::string cut = png.substr(0, 20);
    for (const std::string& bytes : {std::string("not a picture"), cut, std::string()}) {
        EXPECT_FALSE(b.LoadFromImageBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(b.GetBitCount(), 0);
    }
    EXPECT_FALSE(b.LoadFromImageBytes(nullptr, 10));
}

TEST(BitmapCore, AlphaBlendsOnlyThirtyTwoBitPictures)
{
    QImage half(2, 2, QImage::Format_ARGB32);
    half.fill(qRgba(255, 0, 0, 128));
    QImage opaque(2, 2, QImage::Format_RGB888);
    opaque.fill(qRgb(0, 255, 0));
    BitmapCore withAlpha, plain;
    ASSERT_TRUE(withAlpha.CreateFromImage(half));
    ASSERT_TRUE(plain.CreateFromImage(opaque));
    EXPECT_EQ(withAlpha.GetBitCount(), 32);
    EXPECT_EQ(plain.GetBitCount(), 24);

    QImage target(8, 4, QImage::Format_ARGB32_Premultiplied);
    target.fill(qRgb(0, 0, 255));
    {
        QPainter painter(&target);
        withAlpha.Draw(painter, QRect(0, 0, 2, 2));
        plain.Draw(painter, QRect(4, 0, 2, 2));
        // The right half of the alpha picture into a 1 x 2 target.
        withAlpha.DrawPart(painter, QRect(0, 2, 1, 2), QRect(1, 0, 1, 2));
    }
    const QRgb blended = target.pixel(0, 0);
    EXPECT_NEAR(qRed(blended), 128, 2);
    EXPECT_EQ(qGreen(blended), 0);
    EXPECT_NEAR(qBlue(blended), 127, 2);
    EXPECT_EQ(target.pixel(0, 3), blended);
    EXPECT_EQ(target.pixel(1, 3), qRgb(0, 0, 255)) << "DrawPart stays in its target";
    EXPECT_EQ(target.pixel(4, 0), qRgb(0, 255, 0)) << "a 24-bit picture is copied";
    EXPECT_EQ(target.pixel(6, 0), qRgb(0, 0, 255));
}

TEST(BitmapCore, ResizeCoversAndCentresCuttingTheOverflow)
{
    // 100 x 50, left half red, right half blue, drawn 100 x 50 at (-25, 0) into 50 x 50.
    QImage wide(100, 50, QImage::Format_RGB32);
    wide.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 50; ++y)
        for (int x = 50; x < 100; ++x)
            wide.setPixel(x, y, qRgb(0, 0, 255));
    BitmapCore b;
    ASSERT_TRUE(b.CreateFromImage(wide));
    ASSERT_TRUE(b.Resize(50, 50));
    EXPECT_EQ(b.GetSize(), (SIZE{50, 50}));
    EXPECT_EQ(b.GetBitCount(), 24);
    EXPECT_EQ(b.GetImage().pixel(5, 25) | 0xFF000000, qRgb(255, 0, 0));
    EXPECT_EQ(b.GetImage().pixel(45, 25) | 0xFF000000, qRgb(0, 0, 255));
    EXPECT_EQ(b.GetImage().pixel(0, 0) | 0xFF000000, qRgb(255, 0, 0)) << "no border: the area is covered";
    b.Destroy();
    EXPECT_THROW(b.Resize(8, 8), SYSUtils::SYSUtilsException) << "an empty picture has no depth";
    EXPECT_TRUE(b.IsEmpty());
}

TEST(BitmapCore, DeviceContextDrawsBlendCopyOrStretch)
{
    BitmapCore target;
    target.Create(8, 4, 24);
    EXPECT_EQ(target.GetImage().bytesPerLine(), 24) << "rows of ((8 x 24 + 7) / 8 + 3) & ~3 bytes";
    EXPECT_EQ(target.GetImage().pixel(3, 3) & 0xFFFFFF, 0u) << "pixels start at zero";
    EXPECT_NE(target.GetHBitmap(), nullptr);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    const RECT all{0, 0, 8, 4};
    FillRect(target.GetDC(), &all, blue);
    DeleteObject(blue);

    QImage half(2, 2, QImage::Format_ARGB32);
    half.fill(qRgba(255, 0, 0, 128));
    BitmapCore alpha, plain;
    ASSERT_TRUE(alpha.CreateFromImage(half));
    QImage green(2, 2, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    ASSERT_TRUE(plain.CreateFromImage(green));
    EXPECT_TRUE(alpha.DrawAt(target.GetDC(), 0, 0)) << "a 32-bit picture blends at its own size too";
    const QRgb mixed = target.GetImage().pixel(0, 0);
    EXPECT_NEAR(qRed(mixed), 128, 2);
    EXPECT_NEAR(qBlue(mixed), 127, 2);

    SetStretchBltMode(target.GetDC(), COLORONCOLOR);
    EXPECT_TRUE(plain.DrawInRect(target.GetDC(), RECT{4, 0, 8, 4}));
    EXPECT_EQ(GetStretchBltMode(target.GetDC()), COLORONCOLOR) << "the stretch mode is put back";
    EXPECT_EQ(target.GetImage().pixel(7, 3) | 0xFF000000, qRgb(0, 255, 0));
    BitmapCore empty;
    EXPECT_FALSE(empty.DrawAt(target.GetDC(), 0, 0));
    EXPECT_EQ(empty.GetSize(), (SIZE{0, 0}));

    BitmapCore copy;
    target.CopyTo(copy);
    EXPECT_EQ(copy.GetBitCount(), 24);
    EXPECT_EQ(copy.GetImage().pixel(7, 3), target.GetImage().pixel(7, 3));
    empty.CopyTo(copy);
    EXPECT_TRUE(copy.IsEmpty());

    std::unique_ptr<Gdiplus::Bitmap> gdip;
    EXPECT_EQ(alpha.ToGdiplusBitmap(gdip), Gdiplus::Ok);
    ASSERT_TRUE(gdip);
    EXPECT_EQ(gdip->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
    EXPECT_EQ(gdip->Image().pixel(1, 1), alpha.GetImage().pixel(1, 1));
    EXPECT_EQ(target.ToGdiplusBitmap(gdip), Gdiplus::Ok);
    EXPECT_EQ(gdip->GetPixelFormat(), Gdiplus::PixelFormat24bppRGB);
    EXPECT_EQ(gdip->Image().pixel(7, 3) | 0xFF000000, qRgb(0, 255, 0));
}

TEST_F(BitmapCoreFiles, PalettePngIsTwentyFourBitsAndAlphaPngThirtyTwo)
{
    // Two colours: a palette PNG; the same with an alpha mask: an RGBA one.
    std::string ppm = "P6\n4 2\n255\n", pgm = "P5\n4 2\n255\n";
    for (int i = 0; i < 8; ++i) {
        ppm += i % 2 ? std::string("\xFF\x00\x00", 3) : std::string("\x00\x00\xFF", 3);
        pgm += static_cast<char>(i < 4 ? 255 : 0);
    }
    WriteFile(m_dir + "/c.ppm", ppm);
    WriteFile(m_dir + "/m.pgm", pgm);
    ASSERT_TRUE(RunTool("pnmtopng '" + m_dir + "/c.ppm' > '" + m_dir + "/pal.png' 2>/dev/null"));
    ASSERT_TRUE(RunTool("pnmtopng -alpha='" + m_dir + "/m.pgm' '" + m_dir + "/c.ppm' > '" + m_dir + "/rgba.png' 2>/dev/null"));
    BitmapCore pal, rgba;
    ASSERT_TRUE(Load(pal, m_dir + "/pal.png"));
    ASSERT_TRUE(Load(rgba, m_dir + "/rgba.png"));
    EXPECT_EQ(pal.GetBitCount(), 24);
    EXPECT_EQ(pal.GetImage().pixel(1, 0) | 0xFF000000, qRgb(255, 0, 0));
    EXPECT_EQ(rgba.GetBitCount(), 32);
    EXPECT_EQ(qAlpha(rgba.GetImage().pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(rgba.GetImage().pixel(0, 1)), 0);
}

TEST(BitmapCore, PngResourcesAreFoundByNumber)
{
    BitmapCore b;
    ASSERT_TRUE(b.LoadPngResource(nullptr, 901));
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetImage().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_FALSE(b.LoadPngResource(nullptr, 902));
    EXPECT_TRUE(b.IsEmpty());
}
