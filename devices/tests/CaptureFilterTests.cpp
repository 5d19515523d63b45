#include "devices/ColorConverter.h"
#include "devices/SGrabber.h"
#include "devices/Tee.h"
#include "devices/tests/DevicesTestSupport.h"
#include "devices/tests/GraphTestSupport.h"
#include "avsctrl/CodecsLib/I420Output.h"
#include "platform/threads/Tick.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

using namespace graph_tests;
using devices_tests::DevicesLogTest;

namespace {
std::vector<BYTE> Pattern(const GUID& subtype, LONG w, LONG h, uint32_t n = 0)
{
    return video::CTestPattern(subtype, w, h).Render(n);
}

// push source -> filter -> grabber with a recording callback, the graph running.
struct Chain {
    TestGraph g;
    ComPtr<CPushSource> src;
    ComPtr<CSGrabber> grabber;
    CRecordingCallback cb;
    explicit Chain(const CMediaType& mt)
    {
        src.Attach(new CPushSource(mt));
        grabber.Attach(CSGrabber::Create());
        grabber->SetCallback(&cb, 0);
        g.Add(src.Get(), u"Push");
        g.Add(grabber.Get(), u"Grabber");
    }
    ~Chain() { grabber->SetCallback(nullptr, 0); }
};
} // namespace

// ---- sample grabber ---------------------------------------------------------------------------

TEST(SGrabberTest, CallbackTimeIsTheMediaStartInSecondsOrTheTickCount)
{
    Chain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333));
    ASSERT_EQ(c.g.Connect(c.src.Get(), c.grabber.Get()), S_OK);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    const auto frame = Pattern(MEDIASUBTYPE_YUY2, 64, 48);
    EXPECT_EQ(c.src->Push(frame, {.mediaStart = 120}), S_OK);
    const DWORD before = GetTickCount();
    EXPECT_EQ(c.src->Push(frame), S_OK);
    const DWORD after = GetTickCount();
    ASSERT_EQ(c.cb.Count(), 2u);
    EXPECT_EQ(c.cb.calls[0].time, 120 * 0.001);
    EXPECT_GE(c.cb.calls[1].time, before * 0.001);
    EXPECT_LE(c.cb.calls[1].time, after * 0.001);
    EXPECT_EQ(c.cb.calls[0].sample, c.src->last); // the sample itself, not a copy
    LONG a = 0, b = 0;
    EXPECT_EQ(c.grabber->GetCurrentBuffer(&a, &b), E_NOTIMPL);
    EXPECT_EQ(c.grabber->SetOneShot(TRUE), E_NOTIMPL);
}

TEST(SGrabberTest, SecondFieldsPassWithoutCallbackAndBufferCallbacksGetTheData)
{
    Chain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333));
    ComPtr<CCountingSink> next;
    next.Attach(new CCountingSink());
    c.g.Add(next.Get(), u"Next");
    ASSERT_EQ(c.g.Connect(c.src.Get(), c.grabber.Get()), S_OK);
    ASSERT_EQ(c.g.Connect(c.grabber.Get(), next.Get()), S_OK);
    c.grabber->SetCallback(&c.cb, 1);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    const auto frame = Pattern(MEDIASUBTYPE_YUY2, 64, 48);
    EXPECT_EQ(c.src->Push(frame, {.mediaStart = 5, .typeFlags = AM_VIDEO_FLAG_FIELD2}), S_OK);
    EXPECT_EQ(c.cb.Count(), 0u);
    EXPECT_EQ(next->received, 1);
    EXPECT_EQ(c.src->Push(frame, {.mediaStart = 6}), S_OK);
    EXPECT_EQ(c.src->Push({}, {.mediaStart = 7}), S_OK); // an empty sample is handed over too
    ASSERT_EQ(c.cb.Count(), 2u);
    BYTE* p = nullptr;
    c.src->last->GetPointer(&p);
    EXPECT_EQ(c.cb.calls[1].pointer, p);
    EXPECT_EQ(c.cb.calls[0].length, LONG(frame.size()));
    EXPECT_EQ(c.cb.calls[1].length, 0);
    EXPECT_EQ(c.cb.calls[0].data, frame);
    EXPECT_EQ(next->received, 3);
}

TEST(SGrabberTest, PausedGraphNeitherCallsBackNorDelivers)
{
    Chain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333));
    ASSERT_EQ(c.g.Connect(c.src.Get(), c.grabber.Get()), S_OK);
    ASSERT_EQ(c.g.mc->Pause(), S_OK);
    EXPECT_EQ(c.src->Push(Pattern(MEDIASUBTYPE_YUY2, 64, 48), {.mediaStart = 1}), S_FALSE);
    EXPECT_EQ(c.cb.Count(), 0u);
}

TEST(SGrabberTest, AcceptedTypeNarrowsWhatConnects)
{
    Chain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333));
    CMediaType want;
    want.majortype = MEDIATYPE_Video;
    want.formattype = FORMAT_VideoInfo;
    want.subtype = MEDIASUBTYPE_I420;
    c.grabber->SetMediaType(&want);
    EXPECT_TRUE(FAILED(c.g.Connect(c.src.Get(), c.grabber.Get())));
    want.subtype = MEDIASUBTYPE_YUY2;
    c.grabber->SetMediaType(&want);
    EXPECT_EQ(c.g.Connect(c.src.Get(), c.grabber.Get()), S_OK);
    CMediaType got;
    EXPECT_EQ(c.grabber->GetConnectedMediaType(&got), S_OK);
    EXPECT_EQ(got.subtype, MEDIASUBTYPE_YUY2);
}

// ---- colour converter -------------------------------------------------------------------------

namespace {
struct ConverterChain : Chain {
    ComPtr<CColorConverter> cc;
    ConverterChain(const CMediaType& in, const CMediaType* out) : Chain(in)
    {
        cc.Attach(CColorConverter::Create());
        g.Add(cc.Get(), u"ColorConverter");
        if (out)
            cc->SetOutputType(out);
    }
    HRESULT ConnectAll()
    {
        HRESULT hr = g.Connect(src.Get(), cc.Get());
        return FAILED(hr) ? hr : g.Connect(cc.Get(), grabber.Get());
    }
};
} // namespace

TEST(ColorConverterTest, SameFormatPassesTheSampleObjectThrough)
{
    ConverterChain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333), nullptr);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    EXPECT_EQ(c.src->Push(Pattern(MEDIASUBTYPE_YUY2, 64, 48), {.mediaStart = 3}), S_OK);
    ASSERT_EQ(c.cb.Count(), 1u);
    EXPECT_EQ(c.cb.calls[0].sample, c.src->last);
}

TEST(ColorConverterTest, InputTypesAndTheOutputTypeDerivedFromThem)
{
    struct Case {
        const char* name;
        CMediaType in;
        HRESULT connect;
        GUID derivedSubtype;
    } cases[] = {
        {"RGB565 refused", MakeVideoType(MEDIASUBTYPE_RGB565, 64, 48, 0), VFW_E_INVALID_MEDIA_TYPE, GUID_NULL},
        {"MJPG gives RGB24 of its size", MakeVideoType(MEDIASUBTYPE_MJPG, 64, 48, 0), S_OK, MEDIASUBTYPE_RGB24},
        {"I420 stays I420", MakeVideoType(MEDIASUBTYPE_I420, 64, 48, 0), S_OK, MEDIASUBTYPE_I420},
    };
    for (const auto& k : cases) {
        ConverterChain c(k.in, nullptr);
        EXPECT_EQ(c.g.Connect(c.src.Get(), c.cc.Get()), k.connect) << k.name;
        if (FAILED(k.connect))
            continue;
        std::vector<CMediaType> offered;
        PinOf(c.cc.Get(), PINDIR_OUTPUT)->EnumMediaTypes(&offered);
        ASSERT_EQ(offered.size(), 1u) << k.name;
        EXPECT_EQ(offered[0].subtype, k.derivedSubtype) << k.name;
        const auto v = offered[0].VideoInfo();
        EXPECT_EQ(v->bmiHeader.biWidth, 64) << k.name;
        EXPECT_EQ(v->bmiHeader.biHeight, 48) << k.name;
    }
}

TEST(ColorConverterTest, Yuy2ConvertsLikeFfmpegIncludingBottomUpRgb)
{
    const int w = 320, h = 240;
    const auto frame = Pattern(MEDIASUBTYPE_YUY2, w, h, 9);
    struct Case {
        GUID subtype;
        const char* pixFmt;
        const char* filter;
    } cases[] = {{MEDIASUBTYPE_I420, "yuv420p", "null"}, {MEDIASUBTYPE_RGB24, "bgr24", "vflip"}};
    for (const auto& k : cases) {
        const CMediaType out = MakeVideoType(k.subtype, w, h, 333333);
        ConverterChain c(MakeVideoType(MEDIASUBTYPE_YUY2, w, h, 333333), &out);
        ASSERT_EQ(c.ConnectAll(), S_OK) << k.pixFmt;
        ASSERT_EQ(c.g.mc->Run(), S_OK);
        ASSERT_EQ(c.src->Push(frame, {.mediaStart = 1}), S_OK);
        ASSERT_EQ(c.cb.Count(), 1u) << k.pixFmt;
        const auto ff = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
                                              "320x240", "-i", "-", "-vf", k.filter, "-f", "rawvideo", "-pix_fmt",
                                              k.pixFmt, "-"},
                                             std::string(frame.begin(), frame.end()));
        ASSERT_EQ(ff.status, 0) << ff.err;
        EXPECT_LE(MaxDifference(c.cb.calls[0].data, ff.out), 2) << k.pixFmt;
        EXPECT_NE(c.cb.calls[0].sample, c.src->last);
        EXPECT_EQ(c.cb.calls[0].mediaStart, 1); // the input's properties travel with the frame
    }
}

TEST(ColorConverterTest, CropsToTheTargetAspect)
{
    // 640x480 into 640x360: rows 60 to 420 of the source, the counter blocks of the top rows gone.
    const CMediaType out = MakeVideoType(MEDIASUBTYPE_I420, 640, 360, 333333);
    ConverterChain c(MakeVideoType(MEDIASUBTYPE_I420, 640, 480, 333333), &out);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    const auto frame = Pattern(MEDIASUBTYPE_I420, 640, 480, 0xFFFFFFFF);
    ASSERT_EQ(c.src->Push(frame, {.mediaStart = 1}), S_OK);
    ASSERT_EQ(c.cb.Count(), 1u);
    const auto& got = c.cb.calls[0].data;
    ASSERT_EQ(got.size(), size_t(640 * 360 * 3 / 2));
    // Row 0 of the output is source row 60 (plain bars), not the all-white counter row.
    for (int x = 0; x < 640; x += 40)
        EXPECT_EQ(got[x], frame[60 * 640 + x]) << x;
}

class ColorConverterLogTest : public DevicesLogTest {};

TEST_F(ColorConverterLogTest, ShortSampleIsDroppedWithTheSizeLine)
{
    const CMediaType out = MakeVideoType(MEDIASUBTYPE_RGB24, 64, 48, 333333);
    ConverterChain c(MakeVideoType(MEDIASUBTYPE_I420, 64, 48, 333333), &out);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    auto frame = Pattern(MEDIASUBTYPE_I420, 64, 48);
    frame.pop_back();
    EXPECT_EQ(c.src->Push(frame, {.mediaStart = 1}), S_OK);
    EXPECT_EQ(c.cb.Count(), 0u);
    ASSERT_EQ(c.g.mc->Pause(), S_OK);
    EXPECT_EQ(c.src->Push(Pattern(MEDIASUBTYPE_I420, 64, 48), {.mediaStart = 2}), S_FALSE);
    EXPECT_EQ(c.cb.Count(), 0u);
    c.g.mc->Stop();
    const auto lines = Logged(u"ColorConverter");
    EXPECT_EQ(CountStarting(lines, u"source data size[4607] != media_in data size[4608]"), 1u);
}

TEST(ColorConverterTest, MjpegDecodesLikeFfmpegAndDamagedFramesAreDropped)
{
    const auto jpeg = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480",
                                            "-frames:v", "1", "-f", "mjpeg", "-"});
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    const auto ref = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "mjpeg", "-i", "-", "-vf", "vflip", "-f",
                                           "rawvideo", "-pix_fmt", "bgr24", "-"},
                                          jpeg.out);
    ASSERT_EQ(ref.status, 0) << ref.err;
    ConverterChain c(MakeVideoType(MEDIASUBTYPE_MJPG, 640, 480, 333333), nullptr);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    const std::vector<BYTE> data(jpeg.out.begin(), jpeg.out.end());
    ASSERT_EQ(c.src->Push(data, {.mediaStart = 1}), S_OK);
    ASSERT_EQ(c.cb.Count(), 1u);
    EXPECT_LE(MaxDifference(c.cb.calls[0].data, ref.out), 3);
    // Cut short, or garbage: nothing delivered, nothing half-written.
    EXPECT_EQ(c.src->Push(std::vector<BYTE>(data.begin(), data.begin() + data.size() / 2), {.mediaStart = 2}), S_OK);
    EXPECT_EQ(c.src->Push(std::vector<BYTE>(1000, 0x5A), {.mediaStart = 3}), S_OK);
    EXPECT_EQ(c.cb.Count(), 1u);
}

// ---- tee --------------------------------------------------------------------------------------

namespace {
DWORD g_teeNow = 1;
DWORD TeeClock() { return g_teeNow; }

struct TeeChain {
    TestGraph g;
    ComPtr<CPushSource> src;
    ComPtr<CTee> tee;
    ComPtr<CSGrabber> a, b;
    CRecordingCallback ca, cbb;
    explicit TeeChain(const CMediaType& mt)
    {
        src.Attach(new CPushSource(mt));
        tee.Attach(CTee::Create());
        a.Attach(CSGrabber::Create());
        b.Attach(CSGrabber::Create());
        a->SetCallback(&ca, 1);
        b->SetCallback(&cbb, 1);
        g.Add(src.Get(), u"Push");
        g.Add(tee.Get(), u"Splitter");
        g.Add(a.Get(), u"A");
        g.Add(b.Get(), u"B");
        tee->Input().m_clock = TeeClock;
    }
    ~TeeChain()
    {
        a->SetCallback(nullptr, 0);
        b->SetCallback(nullptr, 0);
    }
    HRESULT ConnectAll()
    {
        HRESULT hr = g.Connect(src.Get(), tee.Get());
        if (SUCCEEDED(hr))
            hr = g.Connect(tee.Get(), a.Get(), 0);
        if (SUCCEEDED(hr))
            hr = g.Connect(tee.Get(), b.Get(), 1);
        return hr;
    }
};
} // namespace

TEST(TeeTest, HasExactlyTwoOutputsNamedByNumber)
{
    ComPtr<CTee> tee;
    tee.Attach(CTee::Create());
    EXPECT_EQ(tee->GetPinCount(), 3);
    std::u16string n1, n2;
    tee->GetPin(1)->QueryName(&n1);
    tee->GetPin(2)->QueryName(&n2);
    EXPECT_EQ(n1, u"Output1");
    EXPECT_EQ(n2, u"Output2");
    EXPECT_EQ(tee->GetPin(3), nullptr);
    ComQIPtr<ITeeEx> ex(static_cast<IBaseFilter*>(tee.Get()));
    EXPECT_TRUE(ex);
}

class TeeLogTest : public DevicesLogTest {};

TEST_F(TeeLogTest, ThirtyFpsCameraUnderALimitOf15DeliversAboutHalfAndLogsTheRealRate)
{
    TeeChain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333));
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ComQIPtr<ITeeEx> ex(static_cast<IBaseFilter*>(c.tee.Get()));
    ex->SetFrameRate(15);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    const auto frame = Pattern(MEDIASUBTYPE_YUY2, 64, 48);
    g_teeNow = 100000;
    for (int i = 0; i < 330; ++i) { // 11 s of a 30 fps camera
        g_teeNow = 100000 + static_cast<DWORD>(i * 1000 / 30);
        ASSERT_EQ(c.src->Push(frame, {.mediaStart = i + 1}), S_OK);
    }
    EXPECT_NEAR(double(c.ca.Count()), 165.0, 3.0);
    EXPECT_EQ(c.ca.Count(), c.cbb.Count()); // both branches see every delivered frame
    c.g.mc->Stop();
    const auto lines = Logged(u"Tee");
    ASSERT_EQ(CountStarting(lines, u"InputPin: Real camera fps: 30."), 1u);
}

TEST(TeeTest, EmptySamplesNeverReachTheOutputsAndNoLimitPassesTheRest)
{
    TeeChain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333));
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    const auto frame = Pattern(MEDIASUBTYPE_YUY2, 64, 48);
    for (int i = 0; i < 20; ++i) {
        g_teeNow = 500 + static_cast<DWORD>(i); // far faster than any camera: no limit set
        ASSERT_EQ(c.src->Push(i % 4 == 3 ? std::vector<BYTE>{} : frame, {.mediaStart = i + 1}), S_OK);
    }
    EXPECT_EQ(c.ca.Count(), 15u);
    EXPECT_EQ(c.cbb.Count(), 15u);
    for (const auto& call : c.ca.calls)
        EXPECT_GT(call.length, 0);
}

TEST(TeeTest, InputTypeRefusedByAConnectedOutputsPeerFails)
{
    TeeChain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333));
    CMediaType only;
    only.majortype = MEDIATYPE_Video;
    only.formattype = FORMAT_VideoInfo;
    only.subtype = MEDIASUBTYPE_YUY2;
    c.a->SetMediaType(&only);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    auto in = PinOf(c.tee.Get(), PINDIR_INPUT);
    const CMediaType i420 = MakeVideoType(MEDIASUBTYPE_I420, 64, 48, 333333);
    EXPECT_EQ(in->QueryAccept(&i420), S_FALSE);
    ComPtr<CPushSource> other;
    other.Attach(new CPushSource(i420));
    c.g.Add(other.Get(), u"Other");
    c.g.gb->RemoveFilter(c.src.Get());
    EXPECT_TRUE(FAILED(c.g.Connect(other.Get(), c.tee.Get())));
}

TEST(ColorConverterTest, ANewInputSizeWhileRunningIsConvertedToTheSameOutput)
{
    const CMediaType out = MakeVideoType(MEDIASUBTYPE_I420, 32, 24, 333333);
    ConverterChain c(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48, 333333), &out);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.g.mc->Run(), S_OK);
    ASSERT_EQ(c.src->Push(Pattern(MEDIASUBTYPE_YUY2, 64, 48), {.mediaStart = 1}), S_OK);
    // The camera comes back with a larger picture: the input takes the new type while running.
    const CMediaType bigger = MakeVideoType(MEDIASUBTYPE_YUY2, 128, 96, 333333);
    auto in = PinOf(c.cc.Get(), PINDIR_INPUT);
    ASSERT_EQ(in->ReceiveConnection(PinOf(c.src.Get(), PINDIR_OUTPUT).Get(), &bigger), S_OK);
    ASSERT_EQ(c.src->Push(Pattern(MEDIASUBTYPE_YUY2, 128, 96), {.mediaStart = 2}), S_OK);
    ASSERT_EQ(c.cb.Count(), 2u);
    EXPECT_EQ(c.cb.calls[0].data.size(), 32u * 24 * 3 / 2);
    EXPECT_EQ(c.cb.calls[1].data.size(), 32u * 24 * 3 / 2);
    // The old size no longer matches: such a sample is dropped.
    ASSERT_EQ(c.src->Push(Pattern(MEDIASUBTYPE_YUY2, 64, 48), {.mediaStart = 3}), S_OK);
    EXPECT_EQ(c.cb.Count(), 2u);
}
