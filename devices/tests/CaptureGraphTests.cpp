#include "devices/ColorConverter.h"
#include "devices/DSGraph.h"
#include "devices/SGrabber.h"
#include "devices/Tee.h"
#include "devices/tests/GraphTestSupport.h"
#include "platform/video/PatternSource.h"

#include <gtest/gtest.h>

using namespace graph_tests;

namespace {
constexpr REFERENCE_TIME kFrame = 333333; // 30 frames a second

// The capture graph of a call: camera -> "Resize" -> "Splitter" -> { "ColorConverterCapture" ->
// "GrabberCapture" ; "ColorConverterPreview" -> "GrabberPreview" }, on a virtual clock.
struct CaptureGraph {
    std::shared_ptr<video::CVirtualFrameClock> clock = std::make_shared<video::CVirtualFrameClock>();
    CDSGraph g;
    ComPtr<IBaseFilter> camera;
    ComPtr<CColorConverter> resize, capture, preview;
    ComPtr<CTee> splitter;
    ComPtr<CSGrabber> grabCapture, grabPreview;
    CRecordingCallback onCapture, onPreview;

    CaptureGraph()
    {
        EXPECT_EQ(g.CreateGraph(), S_OK);
        camera.Attach(video::CreatePatternSource({{MEDIASUBTYPE_YUY2, 640, 480, kFrame}}, clock));
        resize.Attach(CColorConverter::Create());
        capture.Attach(CColorConverter::Create());
        preview.Attach(CColorConverter::Create());
        splitter.Attach(CTee::Create());
        grabCapture.Attach(CSGrabber::Create());
        grabPreview.Attach(CSGrabber::Create());
        grabCapture->SetCallback(&onCapture, 0);
        grabPreview->SetCallback(&onPreview, 0);
        g.AddFilter(camera.Get(), u"Video Capture");
        g.AddFilter(resize.Get(), u"Resize");
        g.AddFilter(splitter.Get(), u"Splitter");
        g.AddFilter(capture.Get(), u"ColorConverterCapture");
        g.AddFilter(preview.Get(), u"ColorConverterPreview");
        g.AddFilter(grabCapture.Get(), u"GrabberCapture");
        g.AddFilter(grabPreview.Get(), u"GrabberPreview");
    }
    ~CaptureGraph()
    {
        g.DestroyGraph();
        grabCapture->SetCallback(nullptr, 0);
        grabPreview->SetCallback(nullptr, 0);
    }

    HRESULT Build()
    {
        const CMediaType i420 = MakeVideoType(MEDIASUBTYPE_I420, 640, 480, kFrame);
        const CMediaType rgb = MakeVideoType(MEDIASUBTYPE_RGB24, 160, 120, kFrame);
        resize->SetOutputType(&i420);
        capture->SetOutputType(&i420);
        preview->SetOutputType(&rgb);
        HRESULT hr = g.ConnectCapturePin(camera.Get(), resize.Get(), nullptr);
        if (SUCCEEDED(hr))
            hr = g.ConnectPins(resize.Get(), splitter.Get(), 1, &i420);
        if (SUCCEEDED(hr))
            hr = g.ConnectPins(splitter.Get(), capture.Get(), 1, nullptr);
        if (SUCCEEDED(hr))
            hr = g.ConnectPins(capture.Get(), grabCapture.Get(), 1, nullptr);
        if (SUCCEEDED(hr))
            hr = g.ConnectPins(splitter.Get(), preview.Get(), 2, nullptr);
        if (SUCCEEDED(hr))
            hr = g.ConnectPins(preview.Get(), grabPreview.Get(), 1, &rgb);
        return hr;
    }
};
} // namespace

TEST(CaptureGraph, ThreeSecondsAtThirtyFpsReachBothGrabbers)
{
    CaptureGraph c;
    ASSERT_EQ(c.Build(), S_OK);
    ASSERT_EQ(c.g.RunGraph(), S_OK);
    FILTER_STATE s;
    ASSERT_EQ(c.g.GetGraphState(s), S_OK);
    EXPECT_EQ(s, State_Running);
    constexpr size_t kFrames = 90;
    for (size_t n = 1; n <= kFrames; ++n) {
        ASSERT_TRUE(c.onCapture.WaitFor(n)) << n;
        ASSERT_TRUE(c.onPreview.WaitFor(n)) << n;
        if (n < kFrames)
            c.clock->Advance(kFrame);
    }
    ASSERT_EQ(c.g.StopGraph(), S_OK);
    ASSERT_EQ(c.g.GetGraphState(s), S_OK);
    EXPECT_EQ(s, State_Stopped);
    EXPECT_EQ(c.onCapture.Count(), kFrames);
    EXPECT_EQ(c.onPreview.Count(), kFrames);
    // The capture branch carries the camera's frames in order as I420; the preview gets them
    // resized to 160x120 RGB.
    const video::CTestPattern small(MEDIASUBTYPE_I420, 640, 480);
    for (size_t i = 0; i < kFrames; ++i) {
        const auto& call = c.onCapture.calls[i];
        ASSERT_EQ(call.data.size(), 640u * 480 * 3 / 2);
        EXPECT_EQ(small.ReadCounter(call.data.data(), call.data.size()), std::optional<uint32_t>(uint32_t(i))) << i;
        EXPECT_EQ(call.mediaStart, LONGLONG(i) * kFrame / 10000) << i;
        EXPECT_EQ(c.onPreview.calls[i].data.size(), 160u * 3 * 120);
    }
    // Runs again after a stop, from the first frame.
    ASSERT_EQ(c.g.RunGraph(), S_OK);
    ASSERT_TRUE(c.onCapture.WaitFor(kFrames + 1));
    ASSERT_EQ(c.g.StopGraph(), S_OK);
}
