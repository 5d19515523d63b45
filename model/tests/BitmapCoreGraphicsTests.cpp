#include "model/BitmapCore.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// A strip of two 2 x 2 cells, red then green; half transparent when `alpha`.
BitmapCore Strip(bool alpha)
{
    QImage strip(4, 2, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            strip.setPixel(x, y, x < 2 ? qRgba(255, 0, 0, alpha ? 128 : 255) : qRgba(0, 255, 0, alpha ? 128 : 255));
    BitmapCore picture;
    EXPECT_TRUE(picture.CreateFromImage(strip));
    return picture;
}

} // namespace

TEST(BitmapCoreGraphics, WholePicturesAndStripCellsDrawThroughGdiPlus)
{
    struct Case {
        const char* name;
        bool alpha;
        bool part;       // the green cell, else the whole strip
        QRgb atOrigin;   // target pixel (10, 10), the destination's top-left
        QRgb atFarEnd;   // target pixel (17, 13), its bottom-right
    };
    const QRgb blue = qRgb(0, 0, 255), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
    const QRgb halfRed = qRgb(128, 0, 127), halfGreen = qRgb(0, 128, 127);
    const Case cases[] = {
        {"24-bit whole", false, false, red, green},
        {"24-bit cell", false, true, green, green},
        {"32-bit whole blends", true, false, halfRed, halfGreen},
        {"32-bit cell blends", true, true, halfGreen, halfGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BitmapCore picture = Strip(c.alpha);
        Gdiplus::Bitmap target(32, 32, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(&target);
        g.Clear(Gdiplus::Color(0xFF0000FF));
        g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        // Twice the strip's size, or four times the cell's.
        const Gdiplus::Status status = c.part ? picture.DrawPartToGraphics(g, 10, 10, 8, 4, 2, 2, 2)
                                              : picture.DrawToGraphics(g, 10, 10, 8, 4);
        ASSERT_EQ(Gdiplus::Ok, status);
        const QImage& image = target.Image();
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
                   std::abs(qBlue(a) - qBlue(b)) <= 2;
        };
        EXPECT_TRUE(near(image.pixel(10, 10), c.atOrigin)) << std::hex << image.pixel(10, 10);
        EXPECT_TRUE(near(image.pixel(17, 13), c.atFarEnd)) << std::hex << image.pixel(17, 13);
        EXPECT_EQ(image.pixel(9, 10), qRgb(0, 0, 255)) << "drawn only into its rectangle";
        EXPECT_EQ(image.pixel(18, 14), blue);
    }
    // An empty picture draws nothing and is no failure.
    Gdiplus::Bitmap target(4, 4, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&target);
    EXPECT_EQ(Gdiplus::Ok, BitmapCore().DrawToGraphics(g, 0, 0, 4, 4));
    EXPECT_EQ(target.Image().pixel(1, 1), 0u);
}
