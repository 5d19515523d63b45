#include "platform/video/DeviceRegistry.h"
#include "platform/video/FilterGraph.h"
#include "platform/video/PatternSource.h"
#include "platform/video/TestPattern.h"
#include "platform/video/TransInPlace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace video;

namespace {
constexpr CLSID kSinkId = MakeGuid("11111111-2222-3333-4444-555555555555");

// The end of a chain: records the burned-in counters and media times of what reaches it.
class CRecordingSink final : public CTransInPlaceFilter {
public:
    CRecordingSink() : CTransInPlaceFilter(u"Sink", kSinkId, false) {}
    HRESULT CheckInputType(const CMediaType* mt) override
    {
        return mt->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample* s) override
    {
        const auto v = InputPin()->CurrentMediaType().VideoInfo();
        CTestPattern p(InputPin()->CurrentMediaType().subtype, v->bmiHeader.biWidth, v->bmiHeader.biHeight);
        BYTE* data = nullptr;
        s->GetPointer(&data);
        LONGLONG ms = 0, me = 0;
        s->GetMediaTime(&ms, &me);
        {
            std::lock_guard lock(m);
            counters.push_back(p.ReadCounter(data, static_cast<size_t>(s->GetActualDataLength())).value_or(~0u));
            mediaTimes.push_back(ms);
        }
        cv.notify_all();
        return S_OK;
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return counters.size() >= n; });
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint32_t> counters;
    std::vector<LONGLONG> mediaTimes;
};

struct Graph {
    IGraphBuilder* gb = CreateFilterGraph();
    IMediaControl* mc = nullptr;
    Graph() { gb->QueryInterface(IMediaControl::kIID, reinterpret_cast<void**>(&mc)); }
    ~Graph()
    {
        mc->Stop();
        mc->Release();
        gb->Release();
    }
};

IPin* Pin(IBaseFilter* f, PIN_DIRECTION d)
{
    IPin* p = nullptr;
    FindFilterPin(f, d, 0, -1, &p);
    return p;
}
} // namespace

TEST(FilterGraph, PatternFramesReachTheSinkInOrderOnTheVirtualClock)
{
    // Each camera draws the counters from its first one on.
    for (uint32_t first : {0u, 0x40000000u}) {
        SCOPED_TRACE(first);
        auto clock = std::make_shared<CVirtualFrameClock>();
        Graph g;
        IBaseFilter* src = CreatePatternSource({{MEDIASUBTYPE_I420, 320, 240, 333333}}, clock, u"Camera", first);
        auto* sink = new CRecordingSink();
        sink->AddRef();
        ASSERT_EQ(g.gb->AddFilter(src, u"Camera"), S_OK);
        ASSERT_EQ(g.gb->AddFilter(sink, u"Sink"), S_OK);
        IPin* out = Pin(src, PINDIR_OUTPUT);
        IPin* in = Pin(sink, PINDIR_INPUT);
        ASSERT_EQ(g.gb->Connect(out, in), S_OK);
        ASSERT_EQ(g.mc->Run(), S_OK);
        FILTER_STATE s;
        EXPECT_EQ(g.mc->GetState(1000, &s), S_OK);
        EXPECT_EQ(s, State_Running);
        ASSERT_TRUE(sink->WaitFor(1));
        for (int i = 1; i < 10; ++i) {
            clock->Advance(333333);
            ASSERT_TRUE(sink->WaitFor(static_cast<size_t>(i + 1)));
        }
        ASSERT_EQ(g.mc->Stop(), S_OK);
        std::lock_guard lock(sink->m);
        ASSERT_EQ(sink->counters.size(), 10u);
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_EQ(sink->counters[i], first + i);
        EXPECT_EQ(sink->mediaTimes[3], 99); // 3 x 33.3333 ms
        out->Release();
        in->Release();
        src->Release();
        sink->Release();
    }
}

TEST(FilterGraph, RefusesConnectionsThatBreakThePinRules)
{
    Graph g;
    IBaseFilter* src = CreatePatternSource({{MEDIASUBTYPE_YUY2, 64, 48, 333333}});
    auto* a = new CRecordingSink();
    a->AddRef();
    g.gb->AddFilter(src, u"Camera");
    g.gb->AddFilter(a, u"A");
    IPin* out = Pin(src, PINDIR_OUTPUT);
    IPin* in = Pin(a, PINDIR_INPUT);
    IPin* aOut = Pin(a, PINDIR_OUTPUT);
    EXPECT_EQ(g.gb->ConnectDirect(in, out, nullptr), VFW_E_INVALID_DIRECTION);
    CMediaType rgb = MakeVideoType(MEDIASUBTYPE_RGB24, 64, 48, 0);
    EXPECT_TRUE(FAILED(g.gb->ConnectDirect(out, in, &rgb))); // not what the camera gives
    EXPECT_EQ(g.gb->Connect(out, in), S_OK);
    EXPECT_EQ(g.gb->Connect(out, in), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(g.mc->Pause(), S_OK);
    EXPECT_EQ(out->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(g.mc->Stop(), S_OK);
    IBaseFilter* found = nullptr;
    EXPECT_EQ(g.gb->FindFilterByName(u"a", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(g.gb->FindFilterByName(u"A", &found), S_OK);
    EXPECT_EQ(found, static_cast<IBaseFilter*>(a));
    found->Release();
    EXPECT_EQ(g.gb->RemoveFilter(a), S_OK);
    IPin* peer = nullptr;
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    out->Release();
    in->Release();
    aOut->Release();
    src->Release();
    a->Release();
}

TEST(FilterGraph, SyntheticCameraOffersItsFormatsAsCapabilities)
{
    IBaseFilter* src = CreatePatternSource(DefaultPatternFormats());
    IAMStreamConfig* cfg = nullptr;
    ASSERT_EQ(FindStreamConfigPin(src, &cfg), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(cfg->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 9);
    CMediaType mt;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(cfg->GetStreamCaps(8, &mt, &caps), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MJPG);
    EXPECT_EQ(caps.MinFrameInterval, 333333);
    EXPECT_EQ(cfg->SetFormat(&mt), S_OK);
    CMediaType now;
    cfg->GetFormat(&now);
    EXPECT_EQ(now.VideoInfo()->bmiHeader.biWidth, 1280);
    CMediaType odd = MakeVideoType(MEDIASUBTYPE_YUY2, 100, 100, 333333);
    EXPECT_EQ(cfg->SetFormat(&odd), VFW_E_INVALID_MEDIA_TYPE);
    cfg->Release();
    src->Release();
}

TEST(FilterGraph, RegisteredCamerasAreListedUntilUnregistered)
{
    const int id = RegisterVideoInputDevice({u"\\\\?\\test#pattern#1", u"Pattern", [](IBaseFilter** out) {
                                                 *out = CreatePatternSource(DefaultPatternFormats());
                                                 return S_OK;
                                             }});
    auto has = [] {
        for (auto& d : EnumVideoInputDevices())
            if (d.FriendlyName == u"Pattern")
                return true;
        return false;
    };
    EXPECT_TRUE(has());
    UnregisterVideoInputDevice(id);
    EXPECT_FALSE(has());
}

#include "platform/video/V4L2Source.h"

TEST(V4L2Source, ANodeThatIsNoCameraGivesNoCapabilitiesAndNoFilter)
{
    for (const char* node : {"/dev/null", "/nonexistent/video0"}) {
        EXPECT_TRUE(QueryV4L2Capabilities(node).empty()) << node;
        EXPECT_EQ(CreateV4L2Source(node, u"none"), nullptr) << node;
    }
    // Whatever the machine has: every listed camera has a path of the capture interface class and a binder.
    for (const auto& d : EnumV4L2Devices()) {
        EXPECT_EQ(d.DevicePath.rfind(u"#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"), d.DevicePath.size() - 46);
        EXPECT_TRUE(bool(d.BindToObject));
    }
}

TEST(FilterGraph, PatternSourceOnTheMachineClockKeepsDelivering)
{
    Graph g;
    IBaseFilter* src = CreatePatternSource({{MEDIASUBTYPE_YUY2, 64, 48, 100000}}); // 100 frames a second
    auto* sink = new CRecordingSink();
    sink->AddRef();
    g.gb->AddFilter(src, u"Camera");
    g.gb->AddFilter(sink, u"Sink");
    IPin* out = Pin(src, PINDIR_OUTPUT);
    IPin* in = Pin(sink, PINDIR_INPUT);
    ASSERT_EQ(g.gb->Connect(out, in), S_OK);
    ASSERT_EQ(g.mc->Run(), S_OK);
    EXPECT_TRUE(sink->WaitFor(5));
    ASSERT_EQ(g.mc->Stop(), S_OK); // joins the streaming thread even while it waits for the next frame time
    {
        std::lock_guard lock(sink->m);
        for (size_t i = 0; i < sink->counters.size(); ++i)
            EXPECT_EQ(sink->counters[i], i);
    }
    out->Release();
    in->Release();
    src->Release();
    sink->Release();
}
