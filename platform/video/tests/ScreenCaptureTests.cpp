// The X11 screen grabber against an Xvfb server of the test's own with two RandR monitors and a known
// picture on the root window.
#include "platform/video/ScreenCapture.h"
#include "testing/XRootPicture.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr uint32_t kRed = testsupport::kLeftColour, kGreen = testsupport::kRightColour, kBlue = testsupport::kBoxColour;

// The pixel (x, y) from the top of a bottom-up 24-bit picture, as 0xRRGGBB.
uint32_t PixelAt(const std::vector<BYTE>& pic, LONG width, LONG height, LONG x, LONG y)
{
    const size_t row = ((static_cast<size_t>(width) * 24 + 31) / 32) * 4;
    const BYTE* p = pic.data() + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class ScreenCaptureX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(xvfb.Start("3840x1080x24", &error)) << error;
        // Debian's Xvfb takes RandR 1.5 monitors: two of 1920 x 1080, the left one primary.
        ASSERT_TRUE(xvfb.SetMonitors({"L 1920x1080+0+0", "R 1920x1080+1920+0"}, &error)) << error;
        ASSERT_TRUE(picture.Paint(xvfb.Display(), {{0, 0, 1920, 1080, kRed},
                                                   {1920, 0, 1920, 1080, kGreen},
                                                   {1920 + 400, 300, 400, 300, kBlue}}));
        grabber = video::OpenScreenGrabber(xvfb.Display().c_str());
        ASSERT_TRUE(grabber);
    }

    testsupport::XvfbServer xvfb;
    testsupport::XRootPicture picture;
    std::unique_ptr<video::IScreenGrabber> grabber;
};

TEST_F(ScreenCaptureX11, MonitorsComeFromRandR)
{
    std::vector<video::ScreenMonitor> monitors;
    ASSERT_TRUE(grabber->GetMonitors(monitors));
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].deviceName, u"L");
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].rect, (video::ScreenRect{0, 0, 1920, 1080}));
    EXPECT_EQ(monitors[0].work, monitors[0].rect);
    EXPECT_EQ(monitors[1].deviceName, u"R");
    EXPECT_FALSE(monitors[1].primary);
    EXPECT_EQ(monitors[1].rect, (video::ScreenRect{1920, 0, 3840, 1080}));
    video::ScreenRect desktop;
    ASSERT_TRUE(grabber->GetDesktopRect(desktop));
    EXPECT_EQ(desktop, (video::ScreenRect{0, 0, 3840, 1080}));
}

TEST_F(ScreenCaptureX11, GrabGivesTheRectangleBottomUpWithThePointerDrawnIn)
{
    const LONG w = 1904, h = 1072;
    ASSERT_TRUE(grabber->CreateSurface(w, h));
    picture.MovePointer(1922 + 1000, 2 + 800);
    std::vector<BYTE> pic(((w * 24 + 31) / 32) * 4 * static_cast<size_t>(h));
    ASSERT_TRUE(grabber->Grab(1922, 2, pic.data()));
    EXPECT_EQ(PixelAt(pic, w, h, 10, 10), kGreen);
    EXPECT_EQ(PixelAt(pic, w, h, 1800, 1000), kGreen);
    EXPECT_EQ(PixelAt(pic, w, h, 400 - 2, 300 - 2), kBlue);      // the box's top-left corner
    EXPECT_EQ(PixelAt(pic, w, h, 400 - 3, 300 - 2), kGreen);     // one pixel left of it
    EXPECT_EQ(PixelAt(pic, w, h, 800 - 3, 600 - 3), kBlue);      // its bottom-right corner
    EXPECT_EQ(PixelAt(pic, w, h, 800 - 3, 600 - 2), kGreen);
    int changed = 0; // the pointer around its position
    for (LONG y = 780; y < 820; ++y)
        for (LONG x = 980; x < 1020; ++x)
            changed += PixelAt(pic, w, h, x, y) != kGreen;
    EXPECT_GT(changed, 10) << "no pointer drawn";

    // The left monitor from its own corner.
    ASSERT_TRUE(grabber->Grab(2, 2, pic.data()));
    EXPECT_EQ(PixelAt(pic, w, h, 100, 100), kRed);
}

TEST_F(ScreenCaptureX11, RefusedRectanglesAndSmallSurfacesFailWithoutHarm)
{
    EXPECT_FALSE(grabber->CreateSurface(15, 1072));
    EXPECT_FALSE(grabber->CreateSurface(1904, 0));
    std::vector<BYTE> pic(((1904 * 24 + 31) / 32) * 4 * 1072);
    EXPECT_FALSE(grabber->Grab(0, 0, pic.data())) << "no surface";
    ASSERT_TRUE(grabber->CreateSurface(1904, 1072));
    EXPECT_FALSE(grabber->Grab(3000, 0, pic.data())) << "past the right edge";
    EXPECT_TRUE(grabber->Grab(0, 0, pic.data())) << "the connection survives a refused grab";
}

TEST_F(ScreenCaptureX11, AServerThatGoesAwayMakesEveryCallFail)
{
    ASSERT_TRUE(grabber->CreateSurface(1904, 1072));
    std::vector<BYTE> pic(((1904 * 24 + 31) / 32) * 4 * 1072);
    ASSERT_TRUE(grabber->Grab(0, 0, pic.data()));
    xvfb.Kill();
    EXPECT_FALSE(grabber->Grab(0, 0, pic.data()));
    std::vector<video::ScreenMonitor> monitors;
    EXPECT_FALSE(grabber->GetMonitors(monitors));
    video::ScreenRect desktop;
    EXPECT_FALSE(grabber->GetDesktopRect(desktop));
    EXPECT_FALSE(grabber->CreateSurface(1904, 1072));
    grabber.reset();
}

TEST(ScreenCaptureX11Single, OneScreenIsOneMonitor)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1920x1080x24", &error)) << error;
    auto grabber = video::OpenScreenGrabber(xvfb.Display().c_str());
    ASSERT_TRUE(grabber);
    std::vector<video::ScreenMonitor> monitors;
    ASSERT_TRUE(grabber->GetMonitors(monitors));
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].rect, (video::ScreenRect{0, 0, 1920, 1080}));
}

TEST(ScreenCaptureBlend, PointerIsClippedAndBlended)
{
    const LONG w = 4, h = 3;
    std::vector<BYTE> pic(16 * h, 0x10);
    // 2 x 2: opaque white, transparent, half-covering grey (premultiplied), opaque black.
    const std::array<uint32_t, 4> pointer{0xFFFFFFFF, 0x00000000, 0x80404040, 0xFF000000};
    video::BlendPointer(pointer.data(), 2, 2, 3, 1, pic.data(), w, h); // the right column falls off
    EXPECT_EQ(PixelAt(pic, w, h, 3, 1), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(pic, w, h, 3, 2), 0x484848u); // 0x40 + 0x10 x 127 / 255
    EXPECT_EQ(PixelAt(pic, w, h, 2, 1), 0x101010u);
    video::BlendPointer(pointer.data(), 2, 2, -1, -1, pic.data(), w, h); // only the bottom-right lands
    EXPECT_EQ(PixelAt(pic, w, h, 0, 0), 0x000000u);
}

} // namespace
