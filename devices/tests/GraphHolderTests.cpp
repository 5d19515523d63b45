#include "devices/DSGraph.h"
#include "devices/tests/DevicesTestSupport.h"
#include "devices/tests/GraphTestSupport.h"
#include "platform/threads/Tick.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/video/PatternSource.h"

#include <gtest/gtest.h>

using namespace graph_tests;
using devices_tests::DevicesLogTest;

namespace {
// A filter that never settles in the stopped state: every state query waits its full time and
// answers "still running".
class CStuckFilter final : public video::CBaseFilter {
public:
    CStuckFilter() : CBaseFilter(u"Stuck", &m_lock_, GUID_NULL) { AddRef(); }
    int GetPinCount() override { return 0; }
    video::CBasePin* GetPin(int) override { return nullptr; }
    HRESULT GetState(DWORD ms, FILTER_STATE* out) override
    {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return false; });
        *out = State_Running;
        return VFW_S_STATE_INTERMEDIATE;
    }

private:
    std::mutex m;
    std::condition_variable cv;
    video::CCritSec m_lock_;
};
} // namespace

TEST(GraphHolder, FindsFiltersByTheirExactName)
{
    CDSGraph g;
    ASSERT_EQ(g.CreateGraph(), S_OK);
    ComPtr<CCountingSink> sink;
    sink.Attach(new CCountingSink());
    ASSERT_EQ(g.AddFilter(sink.Get(), u"WebCam"), S_OK);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(g.FindFilterByName(u"webcam", found), E_FAIL);
    EXPECT_FALSE(found);
    EXPECT_EQ(g.FindFilterByName(u"WebCam", found), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(sink.Get()));
    found.Reset();
    // Destroying the graph takes every filter out of it.
    ComPtr<CCountingSink> other;
    other.Attach(new CCountingSink());
    g.AddFilter(other.Get(), u"Other");
    EXPECT_EQ(g.DestroyGraph(), S_OK);
    EXPECT_EQ(sink->Graph(), nullptr);
    EXPECT_EQ(other->Graph(), nullptr);
    EXPECT_EQ(g.FindFilterByName(u"WebCam", found), E_POINTER);
}

TEST(GraphHolder, FindsCamerasByPathWithoutCaseAndByNameWithoutAPathAndTheVendorSplitterByName)
{
    auto bind = [](IBaseFilter** out) {
        *out = video::CreatePatternSource(video::DefaultPatternFormats());
        return S_OK;
    };
    const int a = video::RegisterVideoInputDevice({u"\\\\?\\usb#vid_046d&pid_0825#5&1#{65e8773d}", u"Cam A", bind});
    const int b = video::RegisterVideoInputDevice({u"", u"Cam B", bind});
    struct Case {
        const char16_t* key;
        HRESULT result;
    } cases[] = {
        {u"\\\\?\\USB#VID_046D&PID_0825#5&1#{65E8773D}", S_OK},
        {u"cam b", S_OK},
        {u"Cam A", S_FALSE}, // a device with a path is found by its path only
        {u"nothing", S_FALSE},
    };
    for (const auto& c : cases) {
        ComPtr<IBaseFilter> f;
        EXPECT_EQ(FindVideoDevice(c.key, f), c.result);
        EXPECT_EQ(bool(f), c.result == S_OK);
    }
    video::UnregisterVideoInputDevice(a);
    video::UnregisterVideoInputDevice(b);

    ComPtr<IBaseFilter> splitter;
    EXPECT_EQ(FindQuantaSplitter(splitter), S_FALSE);
    const int q = video::RegisterGraphFilter({u"", u"QUANTA HDVM Splitter Filter", bind});
    EXPECT_EQ(FindQuantaSplitter(splitter), S_OK);
    EXPECT_TRUE(splitter);
    video::UnregisterGraphFilter(q);
}

class GraphHolderLogTest : public DevicesLogTest {};

TEST_F(GraphHolderLogTest, StopGivesUpAfterFiveSecondsOnAGraphThatKeepsRunning)
{
    CDSGraph g;
    ASSERT_EQ(g.CreateGraph(), S_OK);
    ComPtr<CStuckFilter> stuck;
    stuck.Attach(new CStuckFilter());
    g.AddFilter(stuck.Get(), u"Stuck");
    const DWORD begin = GetTickCount();
    EXPECT_EQ(g.StopGraph(), VFW_S_STATE_INTERMEDIATE);
    EXPECT_GE(GetTickCount() - begin, CDSGraph::kStopWaitMs);
    g.Graph()->RemoveFilter(stuck.Get());
    const auto lines = Logged(u"DSGraph");
    EXPECT_EQ(CountStarting(lines, u"Video device not stopped!"), 1u);
}

TEST_F(GraphHolderLogTest, ConnectsWithTypeChecksAndPicksACameraFormat)
{
    CDSGraph g;
    ASSERT_EQ(g.CreateGraph(), S_OK);
    ComPtr<IBaseFilter> cam;
    cam.Attach(video::CreatePatternSource(video::DefaultPatternFormats()));
    ComPtr<CSGrabber> grabber;
    grabber.Attach(CSGrabber::Create());
    g.AddFilter(cam.Get(), u"Camera");
    g.AddFilter(grabber.Get(), u"Grabber");

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(FindStreamConfig(cam.Get(), config), S_OK);
    CMediaType chosen;
    // 800x600 I420 wanted: the largest smaller one the camera has is 640x480.
    EXPECT_EQ(FindMatchingCapability(config.Get(), MakeVideoType(MEDIASUBTYPE_I420, 800, 600, 0).VideoInfo()->bmiHeader,
                                     chosen),
              1);
    EXPECT_EQ(chosen.VideoInfo()->bmiHeader.biWidth, 640);
    EXPECT_EQ(chosen.subtype, MEDIASUBTYPE_I420);
    EXPECT_EQ(FindMatchingFormat(config.Get(), MakeVideoType(MEDIASUBTYPE_I420, 320, 240, 0).VideoInfo()->bmiHeader,
                                 chosen),
              0);
    ASSERT_EQ(config->SetFormat(&chosen), S_OK);

    const CMediaType rgb = MakeVideoType(MEDIASUBTYPE_RGB24, 320, 240, 333333);
    EXPECT_TRUE(FAILED(g.ConnectCapturePin(cam.Get(), grabber.Get(), &rgb)));
    EXPECT_EQ(g.ConnectCapturePin(cam.Get(), grabber.Get(), &chosen), S_OK);
    CMediaType got;
    EXPECT_EQ(g.GetPinMediaType(cam.Get(), PINDIR_OUTPUT, 0, got), S_OK);
    EXPECT_EQ(got, chosen);
    EXPECT_EQ(g.ConnectPins(cam.Get(), grabber.Get(), 2, nullptr), E_FAIL); // the camera has one output
    EXPECT_EQ(g.DisconnectAll(), S_OK);
    EXPECT_EQ(g.ConnectPins(cam.Get(), grabber.Get(), 1, nullptr), S_OK);
    const auto lines = Logged(u"DSGraph");
    EXPECT_EQ(CountStarting(lines, u"spUpFilterPin->QueryAccept failed!"), 1u);
}
