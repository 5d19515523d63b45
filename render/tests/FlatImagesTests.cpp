#include "render/FlatImages.h"

#include "render/DDevice.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <QColor>

namespace flat_images_tests {

using namespace RenderEngine;

namespace {

class FlatPhonesBgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        ComPtr<IUnknown> made = Create2DDevice();
        device = QueryRenderInterface<IDDevice>(made.Get());
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->Create(nullptr, 400, 260));
        device->Clear(255, 10, 20, 30);
        BitmapCore strip;
        ASSERT_TRUE(strip.LoadPngResource(nullptr, 10103));
        ASSERT_EQ(strip.ToGdiplusBitmap(stripBitmap), Gdiplus::Ok);
    }
    QRgb Pixel(int x, int y) { return device->GetBackBuffer()->m_bitmap->Image().pixel(x, y); }
    // Row `row` of the strip blended over the cleared background.
    QRgb Expected(int row)
    {
        const QRgb s = qUnpremultiply(stripBitmap->Image().pixel(0, row));
        const int a = qAlpha(s);
        auto blend = [a](int src, int dst) { return (src * a + dst * (255 - a)) / 255; };
        return qRgb(blend(qRed(s), 10), blend(qGreen(s), 20), blend(qBlue(s), 30));
    }
    void ExpectNear(QRgb got, QRgb want, const char* where, int x, int y)
    {
        EXPECT_NEAR(qRed(got), qRed(want), 2) << where << " " << x << ", " << y;
        EXPECT_NEAR(qGreen(got), qGreen(want), 2) << where << " " << x << ", " << y;
        EXPECT_NEAR(qBlue(got), qBlue(want), 2) << where << " " << x << ", " << y;
    }

    ComPtr<IDDevice> device;
    std::unique_ptr<Gdiplus::Bitmap> stripBitmap;
};

} // namespace

// Placed at (0, 100)-(400, 200): the 48-pixel strip starts at the placement's top and repeats every 48
// rows down to its bottom, across the full width; nothing above or below it changes. The built-in strip
// is one colour, so a strip of distinct rows shows where the pattern starts.
TEST_F(FlatPhonesBgTest, TheStripRepeatsFromThePlacementsTopAcrossItsWidth)
{
    ComPtr<CImplFlatPhonesBg> panel(new CImplFlatPhonesBg);
    ASSERT_EQ(stripBitmap->GetHeight(), 48u);
    panel->Place(ObjPlacement::FromRect(0, 100, 400, 100));
    EXPECT_TRUE(panel->Render(device.Get()));
    for (int y : {100, 124, 147, 148, 172, 199})
        for (int x : {0, 63, 64, 200, 399})
            ExpectNear(Pixel(x, y), Expected((y - 100) % 48), "inside", x, y);
    for (int y : {99, 200, 259})
        for (int x : {0, 399})
            EXPECT_EQ(Pixel(x, y), qRgb(10, 20, 30)) << "outside " << x << ", " << y;

    QImage rows(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            rows.setPixel(x, y, qRgb(y * 5, 255 - y * 5, x * 3));
    BitmapCore core;
    ASSERT_TRUE(core.CreateFromImage(rows));
    {
        CriticalSectionLock lock(panel->GetPictureLock());
        panel->GetPicture().Set(&core);
    }
    panel->Place(ObjPlacement::FromRect(10, 100, 390, 100));
    EXPECT_TRUE(panel->Render(device.Get()));
    for (int y : {100, 101, 147, 148, 170, 199})
        for (int x : {10, 63, 64, 130, 399})
            EXPECT_EQ(Pixel(x, y), qRgb((y - 100) % 48 * 5, 255 - (y - 100) % 48 * 5, x % 64 * 3)) << x << ", " << y;
    ExpectNear(Pixel(9, 150), Expected(50 % 48), "left of the placement", 9, 150);
}

// A panel that is not shown draws nothing, even when visible; without a 2D device it draws nothing
// either, and every case answers true.
TEST_F(FlatPhonesBgTest, NotShownOrWithoutA2DDeviceNothingIsDrawn)
{
    ComPtr<CImplFlatPhonesBg> panel(new CImplFlatPhonesBg);
    panel->Place(ObjPlacement::FromRect(0, 0, 400, 260));
    panel->SetShown(false);
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_TRUE(panel->Render(device.Get()));
    EXPECT_EQ(Pixel(5, 24), qRgb(10, 20, 30));
    panel->SetShown(true);
    EXPECT_TRUE(panel->Render(nullptr));
    EXPECT_EQ(Pixel(5, 24), qRgb(10, 20, 30));
    EXPECT_TRUE(panel->Render(device.Get()));
    ExpectNear(Pixel(5, 24), Expected(24), "shown", 5, 24);
}

// A new logo marks the object dirty so that the engine draws again; a null one changes nothing.
TEST(LogoBase, ANewPictureMarksItDirtyAndANullOneIsIgnored)
{
    struct Logo final : CImplLogoBase {
        Logo() : CImplLogoBase(u"LOGO") {}
    };
    ComPtr<Logo> logo(new Logo);
    EXPECT_EQ(*logo->GetPlacement(), ObjPlacement::FromRect(0, 0, 80, 28));
    logo->SetDirty(false);
    logo->SetImage(nullptr);
    EXPECT_FALSE(logo->IsDirty());
    EXPECT_EQ(logo->GetPicture().Size().cx, 80);
    QImage small(20, 10, QImage::Format_ARGB32);
    small.fill(Qt::red);
    BitmapCore core;
    ASSERT_TRUE(core.CreateFromImage(small));
    logo->SetImage(&core);
    EXPECT_TRUE(logo->IsDirty());
    EXPECT_EQ(logo->GetPicture().Size().cx, 20);
}

} // namespace flat_images_tests
