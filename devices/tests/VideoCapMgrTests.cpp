#include "devices/VideoCapMgr.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/On2EncoderFilter.h"
#include "devices/tests/CameraTestSupport.h"
#include "devices/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace camera_tests;

namespace {

constexpr REFERENCE_TIME kFrameTime = 333333;
constexpr DWORD kI420 = MakeFourCC('I', '4', '2', '0');
constexpr DWORD kIYUV = MakeFourCC('I', 'Y', 'U', 'V');
constexpr DWORD kYUY2 = MakeFourCC('Y', 'U', 'Y', '2');

CVideoCapParams Params(int branches, LONG w, LONG h, std::vector<DWORD> accepted = {}, DWORD fps = 15)
{
    CVideoCapParams p;
    p.branches = branches;
    p.frameRate = fps;
    p.width = w;
    p.height = h;
    p.acceptedFormats = std::move(accepted);
    p.bitRate = 300;
    p.keyFrameInterval = fps * 3;
    p.encoderSpeed = 12;
    p.codec = enVC_VP8;
    return p;
}

// The device manager on the test's GUI loop, a synthetic camera on a virtual clock and a capture
// manager reporting to a recorder.
struct CaptureFixture : DeviceMgrFixture {
    std::shared_ptr<video::CVirtualFrameClock> clock = std::make_shared<video::CVirtualFrameClock>();
    std::unique_ptr<SyntheticCamera> camera;
    CRecordingCapNotify notify;
    CObjPtr<CVideoCapMgr> mgr;
    std::u16string path = UsbPath(u"vid_5555&pid_0001&mi_00", u"cap&0");

    explicit CaptureFixture(std::vector<video::PatternFormat> formats, const char16_t* name = u"Synthetic (test)")
    {
        camera = std::make_unique<SyntheticCamera>(name, path, std::move(formats), clock);
        CreateMediaDeviceMgr();
        mgr = CObjPtr<CVideoCapMgr>(new CVideoCapMgr());
        mgr->SetNotify(&notify);
    }
    ~CaptureFixture()
    {
        if (mgr)
            mgr->Close();
        mgr = nullptr;
    }
    // Moves the camera's clock one frame at a time until `done` holds.
    bool Frames(const std::function<bool()>& done)
    {
        return notify.Until(done, [this] { clock->Advance(kFrameTime); });
    }
    bool Loaded()
    {
        return notify.Until([&] { return notify.HasCode(0) || notify.HasCode(3) || notify.HasCode(2); }) &&
               notify.HasCode(0);
    }
    bool Connected(const char16_t* name)
    {
        ComPtr<IBaseFilter> f;
        if (FAILED(mgr->GraphHolder().FindFilterByName(name, f)))
            return false;
        ComPtr<IPin> in;
        return SUCCEEDED(video::FindFilterPin(f.Get(), PINDIR_INPUT, 0, 0, &in)) && in;
    }
};

} // namespace

TEST(CaptureGraphMgr, StandardRatesNearestWithTiesToTheSmaller)
{
    const std::pair<UINT, UINT> cases[] = {{12, 10}, {0, 5}, {55, 50}, {15, 15}, {40, 30}, {8, 10}, {7, 5}, {100, 60}};
    for (auto [want, rate] : cases)
        EXPECT_EQ(StandardFrameRate(want), rate) << want;
}

TEST(CaptureGraphMgr, UnloadedManagerAnswersZeroAndLeavesOutputsAlone)
{
    CDS_VideoCapMgr mgr;
    CRecordingCapNotify n;
    mgr.SetNotify(&n);
    EXPECT_EQ(mgr.Run(), 0);
    EXPECT_EQ(mgr.SetVideoCapParams(Params(5, 320, 240)), 0);
    BITMAPINFOHEADER h;
    h.biWidth = 12345;
    EXPECT_EQ(mgr.GetEncodedFormat(&h), 0);
    EXPECT_EQ(mgr.GetPreviewFormat(&h), 0);
    EXPECT_EQ(h.biWidth, 12345);
    mgr.Stop();
    mgr.SetEncodeBitRate(100);
    EXPECT_TRUE(n.codes.empty());
    EXPECT_TRUE(n.states.empty());
}

TEST(CaptureGraphMgr, FormatChoiceAndBranches)
{
    struct Case {
        const char* what;
        std::vector<video::PatternFormat> camera;
        CVideoCapParams params;
        bool resize, captureConverter, previewConverter;
        DWORD previewCompression;
        LONG previewWidth;
    } cases[] = {
        {"accepted I420 straight to both branches", {{MEDIASUBTYPE_I420, 320, 240, kFrameTime}}, Params(5, 320, 240, {kI420}),
         false, false, false, kI420, 320},
        {"YUY2 not accepted: converted in both branches", {{MEDIASUBTYPE_YUY2, 320, 240, kFrameTime}}, Params(5, 320, 240),
         false, true, true, BI_RGB, 320},
        {"IYUV counts as I420 for the preview", {{MEDIASUBTYPE_IYUV, 320, 240, kFrameTime}}, Params(1, 320, 240, {kI420}),
         false, false, false, kIYUV, 320},
        {"MJPG always through Resize to I420", {{MEDIASUBTYPE_MJPG, 320, 240, kFrameTime}}, Params(5, 320, 240, {kI420}),
         true, false, false, kI420, 320},
        {"a larger camera scaled down when resizing is allowed", {{MEDIASUBTYPE_YUY2, 640, 480, kFrameTime}},
         [] {
             CVideoCapParams p = Params(5, 320, 240, {kI420});
             p.allowResize = true;
             return p;
         }(),
         true, false, false, kI420, 320},
        {"without resizing the camera's own size", {{MEDIASUBTYPE_YUY2, 640, 480, kFrameTime}}, Params(1, 320, 240, {kYUY2}),
         false, false, false, kYUY2, 640},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureFixture f(c.camera);
        ASSERT_EQ(f.mgr->Open(c.params), 0);
        ASSERT_TRUE(f.Loaded());
        EXPECT_EQ(f.Connected(u"Resize"), c.resize);
        EXPECT_EQ(f.Connected(u"ColorConverterCapture"), c.captureConverter);
        EXPECT_EQ(f.Connected(u"ColorConverterPreview"), c.previewConverter);
        EXPECT_EQ(f.Connected(u"Encoder"), (c.params.branches & 4) != 0);
        BITMAPINFOHEADER preview;
        ASSERT_EQ(f.mgr->GetPreviewFormat(&preview), 1);
        EXPECT_EQ(preview.biCompression, c.previewCompression);
        EXPECT_EQ(preview.biWidth, c.previewWidth);
        if (c.params.branches & 4) {
            BITMAPINFOHEADER encoded;
            ASSERT_EQ(f.mgr->GetEncodedFormat(&encoded), 1);
            EXPECT_EQ(encoded.biCompression, MakeFourCC('V', 'P', '8', '0'));
            EXPECT_EQ(encoded.biWidth, 320);
        }
    }
}

TEST(CaptureGraphMgr, CameraWithoutStreamConfigurationLoadsAtItsOwnSize)
{
    DeviceMgrFixture f;
    const std::u16string path = UsbPath(u"vid_8888&pid_0001&mi_00", u"nc&0");
    video::VideoDeviceMoniker m{path, u"No Config (test)", [](IBaseFilter** out) {
                                    *out = new graph_tests::CPushSource(MakeVideoType(MEDIASUBTYPE_I420, 176, 144, kFrameTime));
                                    return S_OK;
                                }};
    const int id = video::RegisterVideoInputDevice(m);
    ASSERT_TRUE(CreateMediaDeviceMgr());
    CRecordingCapNotify n;
    {
        CObjPtr<CVideoCapMgr> mgr(new CVideoCapMgr());
        mgr->SetNotify(&n);
        CVideoCapParams p = Params(5, 320, 240, {kI420});
        p.devicePath = path;
        ASSERT_EQ(mgr->Open(p), 0);
        ASSERT_TRUE(n.Until([&] { return !n.codes.empty(); }));
        EXPECT_EQ(n.codes, std::vector<int>{0});
        EXPECT_EQ(mgr->WorkingWidth(), 176);
        EXPECT_EQ(mgr->WorkingHeight(), 144);
        BITMAPINFOHEADER preview;
        ASSERT_EQ(mgr->GetPreviewFormat(&preview), 1);
        EXPECT_EQ(preview.biWidth, 176);
        mgr->Close();
    }
    video::UnregisterVideoInputDevice(id);
}

TEST(CaptureGraphMgr, LoadRunApplyStopCloseDeliversBothBranchesTwentyTimes)
{
    CaptureFixture f({{MEDIASUBTYPE_YUY2, 320, 240, kFrameTime}, {MEDIASUBTYPE_I420, 320, 240, kFrameTime}});
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        f.notify.codes.clear();
        f.notify.states.clear();
        f.notify.formatReports = 0;
        CVideoCapParams p = Params(5, 320, 240, {kI420});
        ASSERT_EQ(f.mgr->Open(p), 0);
        ASSERT_TRUE(f.Loaded());
        ASSERT_EQ(f.mgr->Run(), 1);
        ASSERT_TRUE(f.notify.Until([&] { return f.notify.HasState(1); }));
        int capture0 = 0, preview0 = 0;
        {
            std::lock_guard lock(f.notify.m);
            capture0 = f.notify.captureFrames;
            preview0 = f.notify.previewFrames;
        }
        ASSERT_TRUE(f.Frames([&] { return f.notify.captureFrames >= capture0 + 3 && f.notify.previewFrames >= preview0 + 3; }));
        EXPECT_GT(f.notify.keyFrames, 0);
        EXPECT_EQ(f.notify.lastPreviewSize, 320 * 240 * 3 / 2); // I420 accepted as it comes
        // Only the bit rate changes: the graph stays.
        CVideoCapParams q = p;
        q.bitRate = 200;
        EXPECT_EQ(f.mgr->SetVideoCapParams(q), 1);
        // The frame rate changes: the graph is loaded again, reports its formats and runs again.
        q.frameRate = 10;
        EXPECT_EQ(f.mgr->SetVideoCapParams(q), 1);
        ASSERT_TRUE(f.notify.Until([&] { return f.notify.formatReports == 1 && f.notify.HasState(1, 2); }));
        EXPECT_EQ(f.notify.encoded.biCompression, MakeFourCC('V', 'P', '8', '0'));
        EXPECT_EQ(f.notify.preview.biCompression, kI420);
        EXPECT_EQ(f.mgr->CameraFrameRate(), 10u);
        {
            std::lock_guard lock(f.notify.m);
            capture0 = f.notify.captureFrames;
            preview0 = f.notify.previewFrames;
        }
        ASSERT_TRUE(f.Frames([&] { return f.notify.captureFrames > capture0 && f.notify.previewFrames > preview0; }));
        f.mgr->Stop();
        ASSERT_TRUE(f.notify.Until([&] { return f.notify.HasState(0); }));
        EXPECT_TRUE(f.mgr->IsLoaded()); // stopped, still loaded
        f.mgr->Close();
        EXPECT_FALSE(f.mgr->IsLoaded());
        std::lock_guard lock(f.notify.m);
        const int after = f.notify.captureFrames + f.notify.previewFrames;
        f.clock->Advance(kFrameTime * 10);
        EXPECT_EQ(f.notify.captureFrames + f.notify.previewFrames, after); // nothing after Close
    }
}

// Close from inside a frame callback, right after a Stop the worker may already be carrying out
// (stopping the graph waits for the callbacks to return): Close returns, and the owner's next Close
// joins the worker.
TEST(CaptureGraphMgr, CloseFromAFrameCallbackReturns)
{
    CaptureFixture f({{MEDIASUBTYPE_I420, 320, 240, kFrameTime}});
    std::atomic<bool> armed{false}, closed{false};
    f.notify.onPreview = [&] {
        if (!armed.exchange(false))
            return;
        f.mgr->Stop();
        f.mgr->Close();
        closed = true;
    };
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard lock(f.notify.m);
            f.notify.states.clear();
            f.notify.codes.clear();
        }
        CVideoCapParams p = Params(5, 320, 240, {kI420});
        ASSERT_EQ(f.mgr->Open(p), 0);
        ASSERT_TRUE(f.Loaded());
        ASSERT_EQ(f.mgr->Run(), 1);
        ASSERT_TRUE(f.notify.Until([&] { return f.notify.HasState(1); }));
        closed = false;
        armed = true;
        ASSERT_TRUE(f.Frames([&] { return closed.load(); }));
        f.mgr->Close();
        EXPECT_FALSE(f.mgr->IsLoaded());
        EXPECT_FALSE(f.mgr->Running());
    }
    f.mgr->Close();
    f.notify.onPreview = nullptr;
}

TEST(WebcamCaptureMgr, ChoosesTheCamera)
{
    DeviceMgrFixture f;
    ASSERT_TRUE(CreateMediaDeviceMgr());
    {
        CObjPtr<CVideoCapMgr> none(new CVideoCapMgr());
        CVideoCapParams p = Params(1, 320, 240, {kI420});
        p.devicePath = u"anything";
        if (g_pMediaDeviceMgr->GetVideoDeviceCount() == 0) {
            EXPECT_EQ(none->Open(p), ICameraCapture::kNoCamera);
            EXPECT_EQ(p.devicePath, u"anything"); // untouched
            EXPECT_FALSE(none->Running());
        }
    }
    const std::u16string pathA = UsbPath(u"vid_6666&pid_0001&mi_00", u"a&0");
    const std::u16string pathB = UsbPath(u"vid_6666&pid_0002&mi_00", u"b&0");
    SyntheticCamera a(u"Choice A (test)", pathA, {{MEDIASUBTYPE_I420, 320, 240, kFrameTime}});
    SyntheticCamera b(u"Choice B (test)", pathB, {{MEDIASUBTYPE_I420, 320, 240, kFrameTime}});
    f.Pump();
    CVideoDeviceInfo first;
    ASSERT_TRUE(g_pMediaDeviceMgr->GetFirstVideoDevice(first));
    struct Case {
        const char* what;
        std::u16string asked, opened;
    } cases[] = {
        {"empty path: the first listed", u"", first.strDevicePath},
        {"an unplugged camera: the first listed", UsbPath(u"vid_6666&pid_0009&mi_00", u"z&0"), first.strDevicePath},
        {"another letter case: the same camera", u"\\\\?\\USB#VID_6666&PID_0001&MI_00#A&0#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL", pathA},
    };
    for (const Case& c : cases) {
        CRecordingCapNotify n;
        CObjPtr<CVideoCapMgr> mgr(new CVideoCapMgr());
        mgr->SetNotify(&n);
        CVideoCapParams p = Params(1, 320, 240, {kI420});
        p.devicePath = c.asked;
        ASSERT_EQ(mgr->Open(p), 0) << c.what;
        EXPECT_EQ(mgr->GetCurrentDevicePath(), c.opened) << c.what;
        if (c.asked.empty() || c.opened == first.strDevicePath) {
            EXPECT_EQ(p.devicePath, c.opened) << c.what;
        }
        EXPECT_TRUE(n.Until([&] { return n.HasCode(0); })) << c.what;
        mgr->Close();
    }
}

TEST(WebcamCaptureMgr, FollowsCamerasUnpluggedAndPluggedIn)
{
    CaptureFixture f({{MEDIASUBTYPE_I420, 320, 240, kFrameTime}});
    f.Pump();
    // A camera arriving while none was ever opened: open again (5).
    auto other = std::make_unique<SyntheticCamera>(u"Other (test)", UsbPath(u"vid_7777&pid_0001&mi_00", u"o&0"),
                                                   std::vector<video::PatternFormat>{{MEDIASUBTYPE_I420, 320, 240, kFrameTime}});
    f.Pump();
    EXPECT_EQ(f.notify.codes, std::vector<int>{5});
    f.notify.codes.clear();

    CVideoCapParams p = Params(5, 320, 240, {kI420});
    p.devicePath = f.path;
    ASSERT_EQ(f.mgr->Open(p), 0);
    ASSERT_TRUE(f.Loaded());
    ASSERT_EQ(f.mgr->Run(), 1);
    ASSERT_TRUE(f.Frames([&] { return f.notify.previewFrames > 0; }));
    // Another camera leaves: nothing changes.
    other->Unplug();
    f.Pump();
    EXPECT_EQ(f.notify.codes, std::vector<int>{0});
    EXPECT_TRUE(f.mgr->IsLoaded());
    // The camera in use leaves: 4 once, the graph closes.
    f.camera->Unplug();
    f.Pump();
    EXPECT_EQ(f.notify.codes, (std::vector<int>{0, 4}));
    EXPECT_FALSE(f.mgr->IsLoaded());
    EXPECT_FALSE(f.mgr->Running());
    // It comes back: 5 (the owner opens again).
    f.camera = std::make_unique<SyntheticCamera>(u"Synthetic (test)", f.path,
                                                 std::vector<video::PatternFormat>{{MEDIASUBTYPE_I420, 320, 240, kFrameTime}}, f.clock);
    f.Pump();
    EXPECT_EQ(f.notify.codes, (std::vector<int>{0, 4, 5}));
}

TEST(WebcamCaptureMgr, H264CameraWithoutTheVendorSplitterFailsWithCode3)
{
    CaptureFixture f({{MEDIASUBTYPE_I420, 1280, 720, kFrameTime}}, u"Quanta HDVC Camera (test)");
    CVideoCapParams p = Params(5, 1280, 720, {kI420});
    p.devicePath = f.path;
    ASSERT_EQ(f.mgr->Open(p), 0);
    ASSERT_TRUE(f.notify.Until([&] { return !f.notify.codes.empty(); }));
    EXPECT_EQ(f.notify.codes, std::vector<int>{3});
    EXPECT_FALSE(f.mgr->IsLoaded());
}
