// Desktop sharing in a Wayland session end to end: the monitor list and the manager open the screen
// as the program does, which there is the desktop portal's stream (a stand-in of the portal on a
// private bus, a PipeWire video source standing in for the compositor's cast); the chunks decode to
// the picture the source shows.
#include "devices/DesktopCapMgr.h"
#include "devices/MonitorList.h"
#include "devices/tests/DesktopCapTestSupport.h"
#include "platform/video/PortalScreenCast.h"
#include "runtime/SysUtils.h"
#include "testing/CoreApp.h"
#include "testing/EnvGuard.h"
#include "testing/PipeWirePattern.h"
#include "testing/ScreenCastSession.h"

#include <gtest/gtest.h>

using namespace desktop_tests;

namespace {

constexpr uint32_t kLeft = 0xD02010, kRight = 0x1040E0;

int Count(const std::string& log, const std::string& what)
{
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

class DesktopShareWayland : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::EnsureCoreApplication("devices_tests"); }

    void SetUp() override
    {
        SysUtilsInitialize();
        std::string error;
        ASSERT_TRUE(session.Start(&error)) << error;
        env.Set("WAYLAND_DISPLAY", "wayland-velmo-test");
        env.Unset("DISPLAY");
        pattern = std::make_unique<testsupport::PipeWirePattern>(SPA_VIDEO_FORMAT_BGRx, 640, 480, kLeft, kRight);
        const uint32_t node = pattern->Start(testsupport::kWaitLimitMs);
        ASSERT_NE(node, 0u);
        ASSERT_TRUE(session.StartPortal(node, 640, 480, 0, &error)) << error;
        SetDesktopShareHost(&host);
        MakeManager();
        host.confirm = true;
    }
    void MakeManager()
    {
        CDesktopCapMgr::Options o;
        o.readGeneral = [] {
            CSettingsReg::CGeneral g;
            g.Reset();
            g.VCFrameRate = 3;
            return g;
        };
        o.postGui = gui.Poster();
        mgr = new CDesktopCapMgr(o);
        host.mgr = mgr.Get();
    }
    void TearDown() override
    {
        if (mgr)
            mgr->UnInitialize();
        host.mgr = nullptr;
        mgr = nullptr;
        SetDesktopShareHost(nullptr);
        SysUtilsUninitialize();
    }
    // The chooser's list, the choice and the start as call control makes them.
    void StartSharing()
    {
        list.EnumMonitors();
        const int id = list.GetSelectedMonitorId();
        mgr->Initialize(id, list.GetActivMonitors(), list.GetMonitorNameById(id));
        mgr->SetMode(11, 1, 0);
        mgr->Run();
    }
    static size_t CompletePictures(const std::vector<Chunk>& chunks) { return Pictures(chunks).size(); }

    testsupport::ScreenCastSession session;
    testsupport::EnvGuard env;
    std::unique_ptr<testsupport::PipeWirePattern> pattern;
    testsupport::TempFolder folder{"velmo-desktop"};
    RecordingHost host;
    GuiTasks gui;
    CMonitorList list;
    CObjPtr<CDesktopCapMgr> mgr;
};

TEST_F(DesktopShareWayland, ThePortalsStreamIsTheOneMonitorAndDecodesToItsPictureWithOneChoice)
{
    list.EnumMonitors();
    ASSERT_EQ(list.GetActivMonitors(), 1);
    EXPECT_EQ(list.Monitors().front().m_strMonitorId, video::kPortalMonitorName);
    EXPECT_EQ(Count(session.PortalLog(), "\"CreateSession\""), 0) << "listing the monitors asks the user nothing";

    StartSharing();
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return CompletePictures(c) >= 3; }))
        << session.PortalLog();
    mgr->UnInitialize();
    const std::vector<Chunk> chunks = host.Chunks();
    EXPECT_EQ(chunks.front().flags & 3, 3) << "the first picture is a key picture";
    EXPECT_EQ(chunks.front().width, 624); // 640 less the edges, rounded down to 16
    EXPECT_EQ(chunks.front().height, 464);
    std::string why;
    const std::vector<BYTE> rgb = DecodeLast(Pictures(chunks), 624, 464, folder.Path(), why);
    ASSERT_FALSE(rgb.empty()) << why;
    // Captured from (2, 2): the left half up to x 317, the right half from 318.
    EXPECT_PRED2(Near, Rgb(rgb, 624, 100, 100), kLeft);
    EXPECT_PRED2(Near, Rgb(rgb, 624, 300, 400), kLeft);
    EXPECT_PRED2(Near, Rgb(rgb, 624, 340, 100), kRight);
    EXPECT_PRED2(Near, Rgb(rgb, 624, 600, 400), kRight);
    EXPECT_EQ(Count(session.PortalLog(), "\"CreateSession\""), 1) << session.PortalLog();
}

TEST_F(DesktopShareWayland, AModeChangeOfTheSharedMonitorRestartsTheSharingAtTheNewSize)
{
    StartSharing();
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return CompletePictures(c) >= 1; }));
    pattern->Resize(800, 608);
    ASSERT_TRUE(gui.RunNext()) << "no restart was asked for";
    EXPECT_EQ(host.restarts, (std::vector<int>{1}));
    host.chunks.clear();
    StartSharing();
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return !c.empty(); }));
    EXPECT_EQ(host.Chunks().front().width, 784);
    EXPECT_EQ(host.Chunks().front().height, 592);
}

TEST_F(DesktopShareWayland, ThePortalEndingTheCastStopsTheSharingAndANewShareAsksAgain)
{
    StartSharing();
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return CompletePictures(c) >= 1; }));
    ASSERT_TRUE(session.ClosePortalSessions());
    mgr->SetDesktopCapState(3);
    mgr->UnInitialize(); // the worker ends normally
    EXPECT_FALSE(mgr->HasTaskProcessor());

    host.chunks.clear();
    MakeManager();
    StartSharing();
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return CompletePictures(c) >= 1; }));
    EXPECT_EQ(Count(session.PortalLog(), "\"CreateSession\""), 2) << session.PortalLog();
}

} // namespace
