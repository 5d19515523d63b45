#include "devices/ColorConverter.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/DSGraph.h"
#include "devices/On2EncoderFilter.h"
#include "devices/SGrabber.h"
#include "devices/Tee.h"
#include "devices/tests/GraphTestSupport.h"
#include "platform/video/PatternSource.h"
#include "platform/win/LeBytes.h"
#include "testing/RunTool.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace graph_tests;

namespace {
constexpr REFERENCE_TIME kFrame = 333333; // 30 frames a second

// The capture graph of a call: camera -> "Resize" -> "Splitter" -> { "ColorConverterCapture" ->
// "Encoder" (VP8) -> "GrabberCapture" ; "ColorConverterPreview" -> "GrabberPreview" }, on a virtual clock.
struct CaptureGraph {
    std::shared_ptr<video::CVirtualFrameClock> clock = std::make_shared<video::CVirtualFrameClock>();
    CDSGraph g;
    ComPtr<IBaseFilter> camera;
    ComPtr<CColorConverter> resize, capture, preview;
    ComPtr<CTee> splitter;
    ComPtr<COn2EncoderFilter> encoder;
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
        IUnknown* u = nullptr;
        EXPECT_EQ(CreateEncoderFilter(enVC_VP8, false, &u), S_OK);
        encoder.Attach(static_cast<COn2EncoderFilter*>(static_cast<IBaseFilter*>(u)));
        encoder->SetBitRate(500);
        encoder->SetFrameRate(30);
        grabCapture.Attach(CSGrabber::Create());
        grabPreview.Attach(CSGrabber::Create());
        grabCapture->SetCallback(&onCapture, 0);
        grabPreview->SetCallback(&onPreview, 0);
        g.AddFilter(camera.Get(), u"Video Capture");
        g.AddFilter(resize.Get(), u"Resize");
        g.AddFilter(splitter.Get(), u"Splitter");
        g.AddFilter(capture.Get(), u"ColorConverterCapture");
        g.AddFilter(preview.Get(), u"ColorConverterPreview");
        g.AddFilter(encoder.Get(), u"Encoder");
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
            hr = g.ConnectPins(capture.Get(), encoder.Get(), 1, nullptr);
        if (SUCCEEDED(hr))
            hr = g.ConnectPins(encoder.Get(), grabCapture.Get(), 1, nullptr);
        if (SUCCEEDED(hr))
            hr = g.ConnectPins(splitter.Get(), preview.Get(), 2, nullptr);
        if (SUCCEEDED(hr))
            hr = g.ConnectPins(preview.Get(), grabPreview.Get(), 1, &rgb);
        return hr;
    }
};
// The frames in an IVF file, header and frame records field by field.
void WriteIvf(const std::string& path, const std::vector<CRecordingCallback::Call>& frames, int w, int h)
{
    std::vector<BYTE> out(32);
    win::LeWriter hw(out.data(), out.size());
    hw.U32(MakeFourCC('D', 'K', 'I', 'F'));
    hw.U16(0);
    hw.U16(32);
    hw.U32(MakeFourCC('V', 'P', '8', '0'));
    hw.U16(uint16_t(w));
    hw.U16(uint16_t(h));
    hw.U32(30);
    hw.U32(1);
    hw.U32(uint32_t(frames.size()));
    hw.U32(0);
    for (size_t i = 0; i < frames.size(); ++i) {
        BYTE rec[12];
        win::LeWriter fw(rec, sizeof rec);
        fw.U32(uint32_t(frames[i].data.size()));
        fw.U64(i);
        out.insert(out.end(), rec, rec + sizeof rec);
        out.insert(out.end(), frames[i].data.begin(), frames[i].data.end());
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}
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
        // The encoder keeps one frame in flight until its delivery returns: the next frame comes after.
        ASSERT_TRUE(CVEncObj::WaitNoJobs(20000)) << n;
        if (n < kFrames)
            c.clock->Advance(kFrame);
    }
    ASSERT_EQ(c.g.StopGraph(), S_OK);
    ASSERT_EQ(c.g.GetGraphState(s), S_OK);
    EXPECT_EQ(s, State_Stopped);
    EXPECT_EQ(c.onCapture.Count(), kFrames);
    EXPECT_EQ(c.onPreview.Count(), kFrames);
    // The preview branch gets the frames resized to 160x120 RGB; the capture branch VP8 frames, the
    // first a key frame (media end = start + 1), which ffprobe and ffmpeg read as the camera's picture.
    for (size_t i = 0; i < kFrames; ++i)
        EXPECT_EQ(c.onPreview.calls[i].data.size(), 160u * 3 * 120);
    EXPECT_EQ(c.onCapture.calls[0].mediaEnd, c.onCapture.calls[0].mediaStart + 1);
    const auto dir = std::filesystem::temp_directory_path() / ("velmo-capture-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ivf = (dir / "capture.ivf").string();
    WriteIvf(ivf, c.onCapture.calls, 640, 480);
    const auto probe = testsupport::RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                             "csv=p=0", ivf});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "vp8,640,480,90\n");
    const auto decoded =
        testsupport::RunTool({"ffmpeg", "-v", "error", "-i", ivf, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const video::CTestPattern source(MEDIASUBTYPE_I420, 640, 480);
    ASSERT_EQ(decoded.out.size(), kFrames * source.FrameSize());
    double squared = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        const auto want = source.Render(uint32_t(i));
        const char* got = decoded.out.data() + i * want.size();
        for (size_t k = 0; k < want.size(); ++k) {
            const double d = double(want[k]) - double(static_cast<uint8_t>(got[k]));
            squared += d * d;
        }
    }
    const double mse = squared / double(decoded.out.size());
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / mse), 30.0);
    std::filesystem::remove_all(dir);
    // Runs again after a stop, from the first frame.
    ASSERT_EQ(c.g.RunGraph(), S_OK);
    ASSERT_TRUE(c.onCapture.WaitFor(kFrames + 1));
    ASSERT_EQ(c.g.StopGraph(), S_OK);
}
