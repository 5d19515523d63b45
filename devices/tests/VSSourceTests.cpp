#include "devices/VSSource.h"
#include "devices/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

using namespace graph_tests;

namespace {
struct PushGraph {
    TestGraph g;
    ComPtr<CVSSource> src;
    ComQIPtr<IVideoStream> stream;
    ComPtr<CSGrabber> grabber;
    CRecordingCallback cb;
    explicit PushGraph(const CMediaType* type = nullptr)
    {
        IUnknown* u = nullptr;
        EXPECT_EQ(CreateVideoSource(&u), S_OK);
        src.Attach(static_cast<CVSSource*>(static_cast<IBaseFilter*>(u)));
        stream = u;
        if (type)
            stream->SetMediaType(type);
        grabber.Attach(CSGrabber::Create());
        grabber->SetCallback(&cb, 0);
        g.Add(src.Get(), u"Video Stream");
        g.Add(grabber.Get(), u"Grabber");
        EXPECT_EQ(g.Connect(src.Get(), grabber.Get()), S_OK);
    }
    ~PushGraph()
    {
        g.mc->Stop();
        grabber->SetCallback(nullptr, 0);
    }
};
} // namespace

TEST(VSSource, FramesPushedWhileNotRunningAreDroppedAndTimeStartsWithTheFirstDelivered)
{
    PushGraph p;
    const std::vector<BYTE> frame(100, 0x42);
    EXPECT_EQ(p.stream->PushFrame(frame.data(), UINT(frame.size())), S_FALSE); // stopped
    ASSERT_EQ(p.g.mc->Pause(), S_OK);
    EXPECT_EQ(p.stream->PushFrame(frame.data(), UINT(frame.size())), S_FALSE); // paused
    ASSERT_EQ(p.g.mc->Run(), S_OK);
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(p.stream->PushFrame(frame.data(), UINT(frame.size())), S_OK);
    ASSERT_EQ(p.cb.Count(), 31u);
    EXPECT_EQ(p.cb.calls[0].start, 0);
    EXPECT_EQ(p.cb.calls[1].start, 333333);
    EXPECT_EQ(p.cb.calls[30].start, 10000000); // the 31st frame starts at 1 s
    EXPECT_EQ(p.cb.calls[30].stop, 10333333);
    EXPECT_EQ(p.cb.calls[0].data, frame);
    CMediaType connected;
    p.grabber->GetConnectedMediaType(&connected);
    EXPECT_EQ(connected.subtype, FourCCSubtype(MakeFourCC('H', '2', '6', '4')));
}

TEST(VSSource, AFrameLargerThanTheBufferIsDroppedWithoutError)
{
    CMediaType small = MakeVideoType(FourCCSubtype(MakeFourCC('H', '2', '6', '4')), 64, 48, 0);
    auto v = *small.VideoInfo();
    v.bmiHeader.biSizeImage = 1000;
    small.SetVideoInfo(v);
    PushGraph p(&small);
    ASSERT_EQ(p.g.mc->Run(), S_OK);
    const std::vector<BYTE> big(1001, 1), fits(1000, 2);
    EXPECT_EQ(p.stream->PushFrame(big.data(), UINT(big.size())), S_OK);
    EXPECT_EQ(p.cb.Count(), 0u);
    EXPECT_EQ(p.stream->PushFrame(fits.data(), UINT(fits.size())), S_OK);
    ASSERT_EQ(p.cb.Count(), 1u);
    EXPECT_EQ(p.cb.calls[0].start, 0); // the dropped frame took no time
}

TEST(VSSource, AnswersAsASourceWithUnlimitedSeeking)
{
    IUnknown* u = nullptr;
    ASSERT_EQ(CreateVideoSource(&u), S_OK);
    ComPtr<IUnknown> filter;
    filter.Attach(u);
    ComQIPtr<IAMFilterMiscFlags> flags(u);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_SOURCE);
    ComQIPtr<IMediaSeeking> seeking(u);
    ASSERT_TRUE(seeking);
    DWORD caps = 0;
    seeking->GetCapabilities(&caps);
    EXPECT_EQ(caps, AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration);
    double rate = 0;
    seeking->GetRate(&rate);
    EXPECT_EQ(rate, 1.0);
}
