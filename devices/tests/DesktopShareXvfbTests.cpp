// Desktop sharing of a two-monitor Xvfb session end to end: the real grabber, the VP8 encoder and the
// manager's own worker; the chunks reassembled into an IVF file that ffmpeg decodes, and the decoded
// picture compared by region with what the shared monitor shows.
#include "devices/DesktopCapMgr.h"
#include "devices/MonitorList.h"
#include "devices/tests/DesktopCapTestSupport.h"
#include "runtime/SysUtils.h"
#include "testing/ServerProcess.h"
#include "testing/XRootPicture.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <map>

using namespace desktop_tests;

namespace {

constexpr uint32_t kRed = testsupport::kLeftColour, kGreen = testsupport::kRightColour, kBlue = testsupport::kBoxColour;

class DesktopShareXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        std::string error;
        ASSERT_TRUE(testsupport::StartTwoMonitorSession(xvfb, picture, &error)) << error;
        picture.MovePointer(100, 100); // on the monitor that is not shared
        SetDesktopShareHost(&host);
        CDesktopCapMgr::Options o;
        o.readGeneral = [] {
            CSettingsReg::CGeneral g;
            g.Reset();
            g.VCFrameRate = 3; // a picture every 500 ms
            return g;
        };
        o.postGui = gui.Poster();
        mgr = new CDesktopCapMgr(o);
        host.mgr = mgr.Get();
        host.confirm = true;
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
    void StartSharing(int choice)
    {
        list.EnumMonitors();
        list.choice = choice;
        const int id = list.GetSelectedMonitorId();
        mgr->Initialize(id, list.GetActivMonitors(), list.GetMonitorNameById(id));
        mgr->SetMode(11, 1, 0);
        mgr->Run();
    }
    static size_t CompletePictures(const std::vector<Chunk>& chunks) { return Pictures(chunks).size(); }

    testsupport::XvfbServer xvfb;
    testsupport::XRootPicture picture;
    testsupport::TempFolder folder{"velmo-desktop"};
    RecordingHost host;
    GuiTasks gui;
    CMonitorList list;
    CObjPtr<CDesktopCapMgr> mgr;
};

TEST_F(DesktopShareXvfb, SharedMonitorDecodesToItsContent)
{
    StartSharing(2);
    ASSERT_EQ(list.GetActivMonitors(), 2);
    ASSERT_EQ(list.GetSelectedMonitorId(), 2);
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return CompletePictures(c) >= 3; }));
    mgr->UnInitialize();
    const std::vector<Chunk> chunks = host.Chunks();
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().flags & 3, 3) << "the first picture is a key picture";
    EXPECT_EQ(chunks.front().width, 1904);
    EXPECT_EQ(chunks.front().height, 1072);
    EXPECT_EQ(chunks.front().codec, 11u);
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_LE(chunks[i].data.size(), 512u);
        EXPECT_EQ(chunks[i].counter, i);
    }
    std::string why;
    const std::vector<BYTE> rgb = DecodeLast(Pictures(chunks), 1904, 1072, folder.Path(), why);
    ASSERT_FALSE(rgb.empty()) << why;
    // The right monitor from (1922, 2): green with the blue box at (398, 298)-(797, 597).
    EXPECT_PRED2(Near, Rgb(rgb, 1904, 100, 100), kGreen);
    EXPECT_PRED2(Near, Rgb(rgb, 1904, 1800, 1000), kGreen);
    EXPECT_PRED2(Near, Rgb(rgb, 1904, 598, 448), kBlue);
    EXPECT_PRED2(Near, Rgb(rgb, 1904, 420, 320), kBlue);
    EXPECT_PRED2(Near, Rgb(rgb, 1904, 780, 580), kBlue);
    EXPECT_PRED2(Near, Rgb(rgb, 1904, 598, 200), kGreen);
    EXPECT_PRED2(Near, Rgb(rgb, 1904, 598, 700), kGreen);
}

TEST_F(DesktopShareXvfb, ChangedMonitorGeometryRestartsTheSharing)
{
    StartSharing(2);
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return CompletePictures(c) >= 1; }));
    std::string error;
    ASSERT_TRUE(xvfb.SetMonitors({"L 1920x1080+0+0", "R 1280x1024+1920+0"}, &error)) << error;
    ASSERT_TRUE(gui.RunNext()) << "no restart was asked for";
    EXPECT_EQ(host.restarts, (std::vector<int>{1}));
    EXPECT_TRUE(mgr->GetRestart());
    // Call control comes back through the start with the manager's monitor.
    host.chunks.clear();
    StartSharing(2);
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return !c.empty(); }));
    EXPECT_EQ(host.Chunks().front().width, 1264);  // 1276 rounded down
    EXPECT_EQ(host.Chunks().front().height, 1008); // 1020 rounded down
    EXPECT_EQ(host.Chunks().front().flags & 3, 3);
}

TEST_F(DesktopShareXvfb, AServerThatGoesAwayStopsTheSharing)
{
    StartSharing(2);
    ASSERT_TRUE(host.WaitFor([](const std::vector<Chunk>& c) { return CompletePictures(c) >= 1; }));
    xvfb.Kill();
    mgr->SetDesktopCapState(3);
    mgr->UnInitialize(); // the worker ends normally
    EXPECT_FALSE(mgr->HasTaskProcessor());
}

TEST(DesktopShareXvfbSingle, OneScreenIsOneMonitorAndNoChoice)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1920x1080x24", &error)) << error;
    CMonitorList list;
    list.EnumMonitors();
    EXPECT_EQ(list.GetActivMonitors(), 1);
    EXPECT_EQ(list.GetSelectedMonitorId(), 1);
    EXPECT_EQ(list.Monitors().front().m_strAdapterName.size(), xvfb.Display().size());
}

} // namespace
