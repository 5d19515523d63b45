#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/On2EncoderFilter.h"
#include "devices/tests/DevicesTestSupport.h"
#include "devices/tests/GraphTestSupport.h"
#include "platform/threads/Tick.h"

#include <gtest/gtest.h>

#include <string>

using namespace graph_tests;
using devices_tests::DevicesLogTest;

namespace {
// What the stand-in codec was asked, and how it should answer.
struct FakeCodecState {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> calls;
    std::vector<int> keyAsked;
    int failNext = 0;
    bool hold = false; // Encode waits until released
    bool encoding = false;

    void Add(std::string s)
    {
        std::lock_guard lock(m);
        calls.push_back(std::move(s));
    }
    size_t Count(const std::string& prefix)
    {
        std::lock_guard lock(m);
        return size_t(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
    void Release()
    {
        {
            std::lock_guard lock(m);
            hold = false;
        }
        cv.notify_all();
    }
    bool WaitEncoding()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return encoding; });
    }
};
FakeCodecState* g_codec = nullptr;

class CFakeEncoder final : public CVideoEncoder {
public:
    CFakeEncoder() : CVideoEncoder(enVC_H264) {}
    int Init(const BITMAPINFOHEADER* h, int, int bitRate, int frameRate, int keyInterval) override
    {
        const DWORD c = h->biCompression;
        g_codec->Add("Init " + std::string(reinterpret_cast<const char*>(&c), 4) + " " + std::to_string(bitRate) + " " +
                     std::to_string(frameRate) + " " + std::to_string(keyInterval));
        return 1;
    }
    void SetRate(int quality, int bitRate, int frameRate, int keyInterval) override
    {
        g_codec->Add("SetRate " + std::to_string(quality) + " " + std::to_string(bitRate) + " " +
                     std::to_string(frameRate) + " " + std::to_string(keyInterval));
    }
    void SetSpeed(int) override {}
    void UnInit() override {}
    int Encode(const BYTE*, DWORD, const BYTE** data, DWORD* size, int* key) override
    {
        std::unique_lock lock(g_codec->m);
        g_codec->keyAsked.push_back(*key);
        g_codec->encoding = true;
        g_codec->cv.notify_all();
        g_codec->cv.wait_for(lock, std::chrono::seconds(10), [] { return !g_codec->hold; });
        g_codec->encoding = false;
        if (g_codec->failNext > 0) {
            --g_codec->failNext;
            return 0;
        }
        m_out = {0x11, 0x22, 0x33};
        *data = m_out.data();
        *size = DWORD(m_out.size());
        return 1; // *key stays what was asked
    }

private:
    std::vector<BYTE> m_out;
};

CVideoEncoder* FakeFactory(int, bool) { return new CFakeEncoder(); }

// push source (I420 64x48) -> "Encoder" on the stand-in codec -> grabber.
struct EncoderChain {
    FakeCodecState state;
    EncoderFactory previous;
    TestGraph g;
    ComPtr<CPushSource> src;
    ComPtr<COn2EncoderFilter> enc;
    ComPtr<CSGrabber> grabber;
    CRecordingCallback cb;
    EncoderChain()
    {
        g_codec = &state;
        previous = SetEncoderFactory(FakeFactory);
        src.Attach(new CPushSource(MakeVideoType(MEDIASUBTYPE_I420, 64, 48, 333333)));
        IUnknown* u = nullptr;
        EXPECT_EQ(CreateEncoderFilter(enVC_H264, false, &u), S_OK);
        enc.Attach(static_cast<COn2EncoderFilter*>(static_cast<IBaseFilter*>(u)));
        grabber.Attach(CSGrabber::Create());
        grabber->SetCallback(&cb, 0);
        g.Add(src.Get(), u"Push");
        g.Add(enc.Get(), u"Encoder");
        g.Add(grabber.Get(), u"GrabberCapture");
        EXPECT_EQ(g.Connect(src.Get(), enc.Get()), S_OK);
        EXPECT_EQ(g.Connect(enc.Get(), grabber.Get()), S_OK);
    }
    ~EncoderChain()
    {
        state.Release();
        g.mc->Stop();
        CVEncObj::WaitNoJobs(10000);
        grabber->SetCallback(nullptr, 0);
        SetEncoderFactory(previous);
        g_codec = nullptr;
    }
    HRESULT Push(LONGLONG t) { return src->Push(video::CTestPattern(MEDIASUBTYPE_I420, 64, 48).Render(0), {.mediaStart = t}); }
};
} // namespace

TEST(EncoderFilter, OutputTypeFollowsTheCodecAndTheInputSize)
{
    struct Case {
        int codec;
        GUID subtype;
        const char* fourcc;
    } cases[] = {{enVC_H264, MEDIASUBTYPE_H264, "H264"}, {enVC_VP8, MEDIASUBTYPE_VP80, "VP80"},
                 {enVC_ON2VP7, MEDIASUBTYPE_VP71, "VP71"}};
    for (const auto& c : cases) {
        IUnknown* u = nullptr;
        ASSERT_EQ(CreateEncoderFilter(c.codec, false, &u), S_OK);
        ComPtr<COn2EncoderFilter> f;
        f.Attach(static_cast<COn2EncoderFilter*>(static_cast<IBaseFilter*>(u)));
        EXPECT_EQ(f->OutputType().subtype, c.subtype);
        const CMediaType in = MakeVideoType(MEDIASUBTYPE_IYUV, 320, 240, 333333);
        f->SetTypes(&in);
        const auto v = f->OutputType().VideoInfo();
        EXPECT_EQ(v->bmiHeader.biWidth, 320);
        EXPECT_EQ(v->bmiHeader.biSize, 0u);
        EXPECT_EQ(v->bmiHeader.biCompression, MakeFourCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]));
    }
    IUnknown* u = nullptr;
    ASSERT_EQ(CreateEncoderFilter(enVC_VP8, false, &u), S_OK);
    ComPtr<COn2EncoderFilter> f;
    f.Attach(static_cast<COn2EncoderFilter*>(static_cast<IBaseFilter*>(u)));
    for (const GUID& ok : {MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24}) {
        const CMediaType mt = MakeVideoType(ok, 64, 48, 0);
        EXPECT_EQ(f->CheckInputType(&mt), S_OK);
    }
    const CMediaType bad = MakeVideoType(MEDIASUBTYPE_RGB565, 64, 48, 0);
    EXPECT_EQ(f->CheckInputType(&bad), VFW_E_INVALID_MEDIA_TYPE);
}

// Stamps of samples that come faster than the millisecond clock moves still rise one by one; a later
// time is taken as it is, and so is one far behind (a clock set back).
TEST(EncoderFilter, StampsRiseInTheOrderOfTheSamples)
{
    // Clear of whatever stamps the process has made so far.
    const DWORD base = CVEncObj::MakeStamp(timeGetTime()) + 10 * CVEncObj::kStampSlackMs;
    const struct {
        DWORD now, stamp;
    } steps[] = {
        {base, base},
        {base, base + 1}, // the same millisecond
        {base, base + 2}, // and again: not back to `base`
        {base + 1, base + 3},
        {base + 10, base + 10},
        {base + 9, base + 11},
        {base - 5000, base - 5000},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0}, // across the wrap
    };
    for (const auto& s : steps)
        EXPECT_EQ(CVEncObj::MakeStamp(s.now), s.stamp) << s.now;
}

TEST(EncoderFilter, RatesReachTheCodecThroughBitRateChangesAndRestarts)
{
    EncoderChain c;
    ASSERT_EQ(c.state.Count("Init I420 48 15 45"), 1u); // connected: the codec started on the settings
    EXPECT_EQ(c.enc->SetBitRate(48), S_OK);
    EXPECT_EQ(c.state.Count("SetRate"), 0u);
    EXPECT_EQ(c.enc->SetFrameRate(30), S_OK);
    EXPECT_EQ(c.state.Count("SetRate"), 0u); // not before the next rate change
    EXPECT_EQ(c.enc->SetBitRate(200), S_OK);
    EXPECT_EQ(c.state.Count("SetRate 10000 200 30 90"), 1u);
    ASSERT_EQ(c.g.mc->Run(), S_OK); // a restart initialises with the new settings
    EXPECT_GE(c.state.Count("Init I420 200 30 90"), 1u);
    EXPECT_EQ(c.enc->NotImplemented3(), E_NOTIMPL);
    EXPECT_EQ(c.enc->NoEffect5(), S_OK);
}

TEST(EncoderFilter, ForcedKeyFrameStaysPendingAcrossAFailedEncode)
{
    EncoderChain c;
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    c.enc->ForceKeyFrame();
    c.state.failNext = 1;
    ASSERT_EQ(c.Push(10), S_OK);
    ASSERT_TRUE(c.cb.WaitFor(1)); // delivered empty
    EXPECT_EQ(c.cb.calls[0].length, 0);
    EXPECT_TRUE(c.enc->KeyFramePending());
    ASSERT_TRUE(CVEncObj::WaitNoJobs(10000));
    ASSERT_EQ(c.Push(11), S_OK);
    ASSERT_TRUE(c.cb.WaitFor(2));
    EXPECT_FALSE(c.enc->KeyFramePending());
    ASSERT_TRUE(CVEncObj::WaitNoJobs(10000));
    ASSERT_EQ(c.Push(12), S_OK);
    ASSERT_TRUE(c.cb.WaitFor(3));
    EXPECT_EQ(c.state.keyAsked, (std::vector<int>{1, 1, 0}));
    // Key frames carry end = start + 1.
    EXPECT_EQ(c.cb.calls[1].mediaEnd, c.cb.calls[1].mediaStart + 1);
    EXPECT_EQ(c.cb.calls[2].mediaEnd, c.cb.calls[2].mediaStart);
    EXPECT_EQ(c.cb.calls[1].length, 3);
}

namespace {
// A callback that holds the delivery until released.
class CHoldingCallback final : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override
    {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, LONG) override { return S_OK; }
    bool WaitEntered()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
    }
    void Let()
    {
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
};
} // namespace

TEST(EncoderFilter, StopWaitsAtMostASecondForAFrameInFlight)
{
    EncoderChain c;
    CHoldingCallback hold;
    c.grabber->SetCallback(&hold, 0);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    ASSERT_EQ(c.Push(1), S_OK);
    ASSERT_TRUE(hold.WaitEntered());
    const DWORD begin = GetTickCount();
    EXPECT_EQ(c.enc->Stop(), S_OK); // the job is still delivering: the stop gives up after 1 s
    EXPECT_GE(GetTickCount() - begin, 1000u);
    EXPECT_EQ(CVEncObj::g_nRef.load(), 1);
    hold.Let();
    EXPECT_TRUE(CVEncObj::WaitNoJobs(10000));
    c.grabber->SetCallback(nullptr, 0); // before the callback goes
}

class EncoderFilterLogTest : public DevicesLogTest {};

TEST_F(EncoderFilterLogTest, FramesArrivingWhileOneIsInFlightAreDropped)
{
    EncoderChain c;
    CHoldingCallback hold;
    c.grabber->SetCallback(&hold, 0);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    ASSERT_EQ(c.Push(1), S_OK);
    ASSERT_TRUE(hold.WaitEntered());
    EXPECT_EQ(c.Push(2), S_OK); // the first frame's job is still delivering
    EXPECT_EQ(c.Push(3), S_OK);
    hold.Let();
    ASSERT_TRUE(CVEncObj::WaitNoJobs(10000));
    EXPECT_EQ(c.state.keyAsked.size(), 1u);
    c.grabber->SetCallback(nullptr, 0);
    c.g.mc->Stop();
    EXPECT_EQ(CountStarting(Logged(u"On2EncoderFilter"), u"VIDEO: Skip frame"), 2u);
}
