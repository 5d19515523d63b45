// The Wayland screen grabber against a session of the test's own: a private bus and PipeWire server,
// a video source standing in for the compositor's cast of a monitor, and the portal stand-in that
// grants it. What is checked is what the sharing code relies on: the portal's steps as a user's
// choice makes them, the picture's pixels, one session for every grabber, the user's refusal, the
// portal's end of the session and a mode change.
#include "platform/video/PortalScreenCast.h"

#include "testing/CoreApp.h"
#include "testing/PipeWirePattern.h"
#include "testing/ScreenCastSession.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

constexpr uint32_t kLeft = 0xCC2200, kRight = 0x0033DD;

uint32_t PixelAt(const std::vector<BYTE>& pic, LONG width, LONG height, LONG x, LONG y)
{
    const size_t row = ((static_cast<size_t>(width) * 24 + 31) / 32) * 4;
    const BYTE* p = pic.data() + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

std::vector<BYTE> Picture(LONG width, LONG height)
{
    return std::vector<BYTE>(((static_cast<size_t>(width) * 24 + 31) / 32) * 4 * height);
}

bool WaitFor(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int Count(const std::string& log, const std::string& what)
{
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

class PortalScreenCast : public ::testing::TestWithParam<spa_video_format> {
protected:
    static void SetUpTestSuite() { testsupport::EnsureCoreApplication("platform_video_tests"); }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(session.Start(&error)) << error;
        pattern = std::make_unique<testsupport::PipeWirePattern>(GetParam(), 320, 240, kLeft, kRight);
        node = pattern->Start(testsupport::kWaitLimitMs);
        ASSERT_NE(node, 0u);
    }

    void StartPortal(int startResponse = 0)
    {
        std::string error;
        ASSERT_TRUE(session.StartPortal(node, 320, 240, startResponse, &error)) << error;
    }

    testsupport::ScreenCastSession session;
    std::unique_ptr<testsupport::PipeWirePattern> pattern;
    uint32_t node = 0;
};

TEST_P(PortalScreenCast, TheChosenMonitorIsGrabbedAsTheX11GrabberGivesItAndOneSessionServesEveryGrabber)
{
    StartPortal();
    auto grabber = video::OpenPortalScreenGrabber(testsupport::kWaitLimitMs);
    ASSERT_TRUE(grabber) << session.PortalLog() << session.Diagnose();

    std::vector<video::ScreenMonitor> monitors;
    ASSERT_TRUE(grabber->GetMonitors(monitors));
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].deviceName, video::kPortalMonitorName);
    EXPECT_EQ(monitors[0].rect, (video::ScreenRect{0, 0, 320, 240}));
    EXPECT_EQ(monitors[0].work, monitors[0].rect);
    EXPECT_TRUE(monitors[0].primary);
    video::ScreenRect desktop;
    ASSERT_TRUE(grabber->GetDesktopRect(desktop));
    EXPECT_EQ(desktop, (video::ScreenRect{0, 0, 320, 240}));

    // A rectangle across the middle: its left part from the left half, its right part from the right.
    ASSERT_TRUE(grabber->CreateSurface(160, 120));
    std::vector<BYTE> pic = Picture(160, 120);
    ASSERT_TRUE(grabber->Grab(100, 60, pic.data()));
    EXPECT_EQ(PixelAt(pic, 160, 120, 0, 0), kLeft);
    EXPECT_EQ(PixelAt(pic, 160, 120, 59, 119), kLeft);
    EXPECT_EQ(PixelAt(pic, 160, 120, 60, 0), kRight);
    EXPECT_EQ(PixelAt(pic, 160, 120, 159, 119), kRight);
    EXPECT_FALSE(grabber->Grab(200, 60, pic.data())) << "the rectangle leaves the picture";

    // One monitor, no multiple choice, the pointer drawn into the picture where the portal can.
    const std::string log = session.PortalLog();
    EXPECT_NE(log.find("\"types\": 1, \"multiple\": false, \"cursor_mode\": 2"), std::string::npos) << log;

    // A second grabber held beside the first asks the user nothing more.
    auto second = video::OpenPortalScreenGrabber(testsupport::kWaitLimitMs);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->CreateSurface(320, 240));
    std::vector<BYTE> whole = Picture(320, 240);
    EXPECT_TRUE(second->Grab(0, 0, whole.data()));
    EXPECT_EQ(Count(session.PortalLog(), "\"CreateSession\""), 1) << session.PortalLog();

    grabber.reset();
    second.reset();
    EXPECT_TRUE(WaitFor([&] { return Count(session.PortalLog(), "\"Close\"") == 1; })) << session.PortalLog();
}

TEST_P(PortalScreenCast, AUserWhoCancelsTheChoiceGetsNoGrabber)
{
    StartPortal(1);
    EXPECT_FALSE(video::OpenPortalScreenGrabber(testsupport::kWaitLimitMs));
    const std::string log = session.PortalLog();
    EXPECT_EQ(Count(log, "\"Start\""), 1) << log;
    EXPECT_EQ(Count(log, "\"OpenPipeWireRemote\""), 0) << log;
}

TEST_P(PortalScreenCast, WithoutAPortalNoGrabberIsMade)
{
    EXPECT_FALSE(video::OpenPortalScreenGrabber(testsupport::kWaitLimitMs));
}

TEST_P(PortalScreenCast, ASessionThePortalClosesFailsEveryCallAndTheNextOpenAsksAgain)
{
    StartPortal();
    auto grabber = video::OpenPortalScreenGrabber(testsupport::kWaitLimitMs);
    ASSERT_TRUE(grabber);
    ASSERT_TRUE(grabber->CreateSurface(320, 240));
    std::vector<BYTE> pic = Picture(320, 240);
    ASSERT_TRUE(grabber->Grab(0, 0, pic.data()));

    ASSERT_TRUE(session.ClosePortalSessions());
    video::ScreenRect desktop;
    EXPECT_TRUE(WaitFor([&] { return !grabber->GetDesktopRect(desktop); }));
    EXPECT_FALSE(grabber->Grab(0, 0, pic.data()));
    std::vector<video::ScreenMonitor> monitors;
    EXPECT_FALSE(grabber->GetMonitors(monitors));

    auto again = video::OpenPortalScreenGrabber(testsupport::kWaitLimitMs);
    ASSERT_TRUE(again);
    EXPECT_EQ(Count(session.PortalLog(), "\"CreateSession\""), 2) << session.PortalLog();
}

TEST_P(PortalScreenCast, AModeChangeGivesTheNewSize)
{
    StartPortal();
    auto grabber = video::OpenPortalScreenGrabber(testsupport::kWaitLimitMs);
    ASSERT_TRUE(grabber);
    pattern->Resize(400, 304);
    video::ScreenRect desktop;
    EXPECT_TRUE(WaitFor([&] { return grabber->GetDesktopRect(desktop) && desktop.Width() == 400; }));
    EXPECT_EQ(desktop, (video::ScreenRect{0, 0, 400, 304}));
    ASSERT_TRUE(grabber->CreateSurface(400, 304));
    std::vector<BYTE> pic = Picture(400, 304);
    ASSERT_TRUE(grabber->Grab(0, 0, pic.data()));
    EXPECT_EQ(PixelAt(pic, 400, 304, 199, 10), kLeft);
    EXPECT_EQ(PixelAt(pic, 400, 304, 200, 10), kRight);
}

// Compositors hand out either byte order.
INSTANTIATE_TEST_SUITE_P(Formats, PortalScreenCast, ::testing::Values(SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx),
                         [](const auto& info) { return info.param == SPA_VIDEO_FORMAT_BGRx ? "BGRx" : "RGBx"; });

} // namespace
