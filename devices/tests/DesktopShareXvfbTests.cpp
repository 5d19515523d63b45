// Desktop sharing of a two-monitor Xvfb session end to end: the real grabber, the VP8 encoder and the
// manager's own worker; the chunks reassembled into an IVF file that ffmpeg decodes, and the decoded
// picture compared by region with what the shared monitor shows.
#include "devices/DesktopCapMgr.h"
#include "devices/MonitorList.h"
#include "devices/tests/DesktopCapTestSupport.h"
#include "runtime/SysUtils.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/XRootPicture.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace desktop_tests;

namespace {

constexpr uint32_t kRed = testsupport::kLeftColour, kGreen = testsupport::kRightColour, kBlue = testsupport::kBoxColour;

void Put16(std::string& s, unsigned v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8 & 0xFF));
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The complete pictures of the chunks (first to last of one picture number, in order).
std::vector<std::vector<BYTE>> Pictures(const std::vector<Chunk>& chunks)
{
    std::vector<std::vector<BYTE>> out;
    std::vector<BYTE> current;
    bool open = false;
    for (const Chunk& c : chunks) {
        if (c.flags & 2) {
            current.clear();
            open = true;
        }
        if (!open)
            continue;
        current.insert(current.end(), c.data.begin(), c.data.end());
        if (c.flags & 4) {
            out.push_back(current);
            open = false;
        }
    }
    return out;
}

// Decodes the pictures as one VP8 stream with ffmpeg; the last picture as top-down RGB, empty on failure.
std::vector<BYTE> DecodeLast(const std::vector<std::vector<BYTE>>& pictures, int width, int height,
                             const std::string& folder, std::string& why)
{
    std::string ivf = "DKIF";
    Put16(ivf, 0);
    Put16(ivf, 32);
    ivf += "VP80";
    Put16(ivf, static_cast<unsigned>(width));
    Put16(ivf, static_cast<unsigned>(height));
    Put32(ivf, 2);
    Put32(ivf, 1);
    Put32(ivf, static_cast<uint32_t>(pictures.size()));
    Put32(ivf, 0);
    for (size_t i = 0; i < pictures.size(); ++i) {
        Put32(ivf, static_cast<uint32_t>(pictures[i].size()));
        Put32(ivf, static_cast<uint32_t>(i));
        Put32(ivf, 0);
        ivf.append(reinterpret_cast<const char*>(pictures[i].data()), pictures[i].size());
    }
    const std::string in = folder + "/share.ivf", out = folder + "/share.rgb";
    std::ofstream(in, std::ios::binary) << ivf;
    testsupport::ToolRun run =
        testsupport::RunTool({"ffmpeg", "-v", "error", "-y", "-i", in, "-f", "rawvideo", "-pix_fmt", "rgb24", out});
    if (run.status != 0) {
        why = run.err;
        return {};
    }
    const std::string all = testsupport::ReadTextFile(out);
    const size_t frame = static_cast<size_t>(width) * height * 3;
    if (all.size() < frame || all.size() % frame) {
        why = "decoded " + std::to_string(all.size()) + " bytes";
        return {};
    }
    return std::vector<BYTE>(all.end() - static_cast<std::ptrdiff_t>(frame), all.end());
}

uint32_t Rgb(const std::vector<BYTE>& pic, int width, int x, int y)
{
    const BYTE* p = pic.data() + (static_cast<size_t>(y) * width + x) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool Near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 48)
            return false;
    return true;
}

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
