// The webcam and microphone recorder: its commands on its own thread and what it reports, on the fake
// sound back end (whose clock the test moves) and the synthetic pattern camera.
#include "recording/Recorder.h"
#include "recording/tests/RecorderListener.h"

#include "devices/tests/CameraTestSupport.h"
#include "platform/audio/FakeAudio.h"
#include "platform/threads/Sync.h"
#include "runtime/SettingsReg.h"
#include "testing/ClientMark.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace recorder_tests;

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake->SetMicSignal([](uint64_t n) { return static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * n / 22050)); });
        rec = std::make_unique<CRecorder>(fake);
        rec->SetNotify(&listener);
    }
    void TearDown() override
    {
        if (rec)
            rec->Destroy();
        rec.reset();
    }
    RecorderParams Params(DWORD flags, DWORD limit = 60000)
    {
        RecorderParams p;
        p.flags = flags;
        p.timeLimit = limit;
        return p;
    }
    // Moves the fake clock on while waiting for `done`.
    bool Run(const std::function<bool()>& done)
    {
        return listener.Until(done, [&] { fake->Advance(20); });
    }

    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    Listener listener;
    std::unique_ptr<CRecorder> rec;
};

} // namespace

TEST(RecorderParamsTest, DefaultsAreEmptyTextsAndAMinute)
{
    RecorderParams p;
    EXPECT_TRUE(p.cameraName.empty());
    EXPECT_TRUE(p.file.empty());
    EXPECT_EQ(p.timeLimit, 60000u);
}

TEST_F(RecorderTest, MicrophonePageOpensTheSoundAndNoCamera)
{
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kPictureOff | RecorderParams::kUseMicrophone), nullptr));
    ASSERT_TRUE(Settle(*rec));
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{"render:0", "capture:0", "device:", "video:1"}));
    EXPECT_TRUE(rec->IsCreated());
    EXPECT_FALSE(rec->IsCameraRunning());
    EXPECT_TRUE(rec->Microphone().IsOpen());
    EXPECT_FALSE(rec->Microphone().IsRunning()) << "opened, not started";
    EXPECT_TRUE(rec->Speakers().IsOpen());
    EXPECT_EQ(rec->GetState(), CRecorderBase::rState_None);
    ASSERT_TRUE(rec->GetPreview());
    EXPECT_TRUE(rec->GetPreview()->Exists());
    EXPECT_EQ(rec->GetPreview()->GetWindowText(), u"Video");

    // Without the microphone bit the capture status is 1; with no camera running the picture
    // cannot be switched on.
    rec->SetVideoOn(true);
    ASSERT_TRUE(Settle(*rec));
    EXPECT_EQ(listener.Take(), std::vector<std::string>{"video:2"});
}

TEST_F(RecorderTest, MissingDevicesAreReportedNotRaised)
{
    fake->SetEndpoints(audio::Direction::Capture, {});
    fake->SetEndpoints(audio::Direction::Playback, {});
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kUseMicrophone), nullptr));
    ASSERT_TRUE(Settle(*rec));
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{"render:2", "capture:2", "device:", "video:1"}));
    EXPECT_EQ(rec->GetFlags() & RecorderParams::kPictureOff, RecorderParams::kPictureOff);
}

TEST_F(RecorderTest, WithoutTheMicrophoneBitCaptureIsNotAskedFor)
{
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kPictureOff), nullptr));
    ASSERT_TRUE(Settle(*rec));
    EXPECT_TRUE(listener.Has("capture:1"));
    EXPECT_FALSE(rec->Microphone().IsOpen());
}

TEST_F(RecorderTest, RecordStopAndPlayBack)
{
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kPictureOff | RecorderParams::kUseMicrophone), nullptr));
    ASSERT_TRUE(Settle(*rec));
    listener.Take();

    rec->Record();
    ASSERT_TRUE(Run([&] { return listener.recordTimes.size() >= 5; })); // half a second
    EXPECT_EQ(rec->GetState(), CRecorderBase::rState_Recording);
    EXPECT_EQ(rec->GetPreview()->GetStateMark(), CVideoWnd::kMarkRecording);
    {
        std::lock_guard l(listener.m);
        // The first block, then each first block at or past the next multiple of 100 ms.
        EXPECT_EQ(std::vector<DWORD>(listener.recordTimes.begin(), listener.recordTimes.begin() + 5),
                  (std::vector<DWORD>{26, 104, 208, 313, 417}));
        EXPECT_EQ(listener.lastMicLevel, 55) << "a sine of 12000: -11.7 dB";
    }
    // Changing the microphone while recording changes the stored id only.
    const GUID other = audio::DeviceGuid("fake_mic");
    rec->SetAudioCaptureDevice(other);
    rec->Stop();
    ASSERT_TRUE(Settle(*rec));
    std::vector<std::string> events = listener.Take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "capture:0"), 0) << "not reopened while recording";
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"state:1", "playtime:0", "recordtime:0"}));
    EXPECT_EQ(rec->GetState(), CRecorderBase::rState_Stopped);
    EXPECT_TRUE(rec->HasAudio());
    const DWORD duration = rec->GetDuration();
    EXPECT_GE(duration, 417u);
    EXPECT_FALSE(rec->Microphone().IsRunning());

    rec->Play();
    ASSERT_TRUE(Run([&] { return listener.Has("finished"); }));
    events = listener.Take();
    EXPECT_EQ(events.front(), "state:3");
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
              (std::vector<std::string>{"state:1", "playtime:0", "recordtime:0", "finished"}));
    EXPECT_GT(listener.playLevels, 0);
    // The played sound is the recorded tone, through the MP3 frames.
    const std::vector<int16_t> played = fake->Played();
    double peak = 0;
    for (int16_t v : played)
        peak = std::max(peak, std::abs(double(v)));
    EXPECT_GT(peak, 8000);
}

TEST_F(RecorderTest, TimeLimitStopsTheRecording)
{
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kPictureOff | RecorderParams::kUseMicrophone, 300), nullptr));
    ASSERT_TRUE(Settle(*rec));
    rec->Record();
    ASSERT_TRUE(Run([&] { return listener.Has("timelimit") && listener.Has("state:1"); }));
    ASSERT_TRUE(Settle(*rec));
    EXPECT_EQ(rec->GetState(), CRecorderBase::rState_Stopped);
    EXPECT_FALSE(rec->Microphone().IsRunning());
    EXPECT_GE(rec->GetDuration(), 300u);
    EXPECT_LT(rec->GetDuration(), 400u);
}

TEST_F(RecorderTest, TheBlockThatReachesTheLimitEndsTheRecordingAndLaterBlocksAreNotTaken)
{
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kPictureOff | RecorderParams::kUseMicrophone), nullptr));
    rec->Record();
    ASSERT_TRUE(Settle(*rec));
    // Blocks handed in directly, as the microphone's line does (its clock does not move here).
    std::vector<BYTE> block(kWaveBlockBytes);
    for (size_t i = 0; i < kWaveBlockSamples; ++i)
        reinterpret_cast<int16_t*>(block.data())[i] = static_cast<int16_t>(3000 * std::sin(i * 0.1));
    rec->OnAudioCaptureStream(block.data(), kWaveBlockBytes - 2); // short (a reset's): dropped
    EXPECT_EQ(rec->GetDuration(), 0u);
    for (int i = 0; i < 2296; ++i)
        rec->OnAudioCaptureStream(block.data(), kWaveBlockBytes);
    EXPECT_EQ(rec->GetDuration(), 59977u);
    EXPECT_FALSE(listener.Has("timelimit"));
    rec->OnAudioCaptureStream(block.data(), kWaveBlockBytes);
    EXPECT_TRUE(listener.Has("timelimit"));
    EXPECT_EQ(rec->GetState(), CRecorderBase::rState_Stopped) << "at once";
    rec->OnAudioCaptureStream(block.data(), kWaveBlockBytes);
    EXPECT_EQ(rec->GetDuration(), 60003u) << "the block after the limit is not encoded";
    ASSERT_TRUE(Settle(*rec));
    EXPECT_FALSE(rec->Microphone().IsRunning()) << "the queued stop ran";
    std::lock_guard l(listener.m);
    ASSERT_GE(listener.recordTimes.size(), 5u);
    EXPECT_EQ(std::vector<DWORD>(listener.recordTimes.begin(), listener.recordTimes.begin() + 5),
              (std::vector<DWORD>{26, 104, 208, 313, 417}));
}

TEST(RecorderRules, MeterLevelVoiceAndCameraCut)
{
    const std::pair<float, WORD> levels[] = {{-20, 36}, {-10, 60}, {0, 100}, {6, 100}, {-100, 0}};
    for (const auto& [signal, level] : levels)
        EXPECT_EQ(CRecorder::MicLevel(signal), level) << signal;
    const struct {
        bool active;
        float signal, noise;
        bool voice;
    } voices[] = {{true, -30, -50, true}, {true, -30, -40, false}, {true, -41, -100, false}, {false, -30, -50, false},
                  {true, -40, -56, true}};
    for (const auto& v : voices)
        EXPECT_EQ(CRecorder::IsVoice(v.active, v.signal, v.noise), v.voice) << v.signal << " " << v.noise;
    const struct {
        LONG width, height, cut;
    } cameras[] = {{640, 480, 586}, {176, 144, 175}, {1280, 720, 879} /* 879.99 truncated */, {480, 640, 480} /* portrait: all of it */};
    for (const auto& c : cameras)
        EXPECT_EQ(CRecorder::ScalerSourceWidth(c.width, c.height), c.cut) << c.width << "x" << c.height;
}

TEST_F(RecorderTest, MuteAndVolumeOnTheSessionVolume)
{
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kPictureOff), nullptr));
    rec->SetVolume(50);
    ASSERT_TRUE(Settle(*rec));
    EXPECT_NEAR(fake->SessionVolume(audio::Direction::Playback), 0.5f, 0.001f);
    rec->SetMute(true);
    ASSERT_TRUE(Settle(*rec));
    EXPECT_EQ(fake->SessionVolume(audio::Direction::Playback), 0.0f);
    rec->SetVolume(80);
    ASSERT_TRUE(Settle(*rec));
    EXPECT_EQ(fake->SessionVolume(audio::Direction::Playback), 0.0f) << "muted";
    rec->SetMute(false);
    ASSERT_TRUE(Settle(*rec));
    EXPECT_NEAR(fake->SessionVolume(audio::Direction::Playback), 0.8f, 0.001f);
    rec->SetOption(7);
    ASSERT_TRUE(Settle(*rec));
    EXPECT_EQ(rec->GetOption(), 7u);
    EXPECT_NEAR(fake->SessionVolume(audio::Direction::Playback), 0.8f, 0.001f);
}

TEST_F(RecorderTest, RecordModeZeroClearsTheMessageAndKeepsTheCodec)
{
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kPictureOff | RecorderParams::kUseMicrophone), nullptr));
    rec->Record();
    ASSERT_TRUE(Run([&] { return listener.micLevels >= 3; }));
    rec->Play(); // plays while recording stops first
    rec->SetRecMode(0);
    ASSERT_TRUE(Settle(*rec));
    EXPECT_TRUE(listener.Has("mode:0"));
    EXPECT_FALSE(rec->HasAudio());
    EXPECT_EQ(rec->GetRecMode(), 0u);
    EXPECT_NE(rec->GetState(), CRecorderBase::rState_Played) << "playback stopped before the lists went";
    EXPECT_EQ(rec->GetVideoCodec(), enVC_H264);
    EXPECT_EQ(rec->GetPreview()->GetStateMark(), CVideoWnd::kMarkNone) << "no camera runs";
}

TEST_F(RecorderTest, UnknownCommandsAndCommandsAfterDestroyDoNothing)
{
    ASSERT_TRUE(rec->Create(Params(RecorderParams::kPictureOff), nullptr));
    ASSERT_TRUE(rec->Queue(99) && Settle(*rec));
    listener.Take();
    rec->Destroy();
    EXPECT_FALSE(rec->GetPreview()->Exists());
    EXPECT_FALSE(rec->Microphone().IsOpen());
    EXPECT_FALSE(rec->Speakers().IsOpen());
    EXPECT_EQ(rec->Queue(5), nullptr) << "the thread has ended";
    rec->Record(); // no thread: dropped
    EXPECT_TRUE(listener.Take().empty());
    rec.reset();
}

TEST_F(RecorderTest, CreateRecordStopDestroyTwentyTimes)
{
    rec.reset();
    for (int i = 0; i < 20; ++i) {
        Listener l;
        CRecorder r(fake);
        r.SetNotify(&l);
        ASSERT_TRUE(r.Create(Params(RecorderParams::kPictureOff | RecorderParams::kUseMicrophone), nullptr));
        r.Record();
        ASSERT_TRUE(l.Until([&] { return l.micLevels >= 1; }, [&] { fake->Advance(20); })) << i;
        r.Stop();
        r.Destroy();
    }
}

namespace {

// A recorder whose option command raises (value 1) or waits for the test (value 2).
class ProbeRecorder : public CRecorder {
public:
    explicit ProbeRecorder(std::shared_ptr<audio::IBackend> backend) : CRecorder(std::move(backend)) {}
    ~ProbeRecorder() override { Uninit(); }
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

protected:
    void zSetOption(DWORD value) override
    {
        if (value == 1)
            throw std::runtime_error("failing command");
        if (value == 2)
            WaitForSingleObject(release, kWaitMs);
        CRecorder::zSetOption(value);
    }
};

} // namespace

TEST(RecorderCommands, FailingCommandReleasesItsWaiterAndWaitsAreBounded)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    ProbeRecorder rec(fake);
    CObjPtr<CRCmdTask> failing = rec.QueueNumber(CRecorderBase::kCmdSetOption, SYSUtils::VT_I4, 1);
    ASSERT_TRUE(failing);
    EXPECT_TRUE(failing->WaitDone(kWaitMs)) << "done although the handler raised";
    EXPECT_EQ(rec.GetOption(), 0u);

    CObjPtr<CRCmdTask> slow = rec.QueueNumber(CRecorderBase::kCmdSetOption, SYSUtils::VT_I4, 2);
    CObjPtr<CRCmdTask> after = rec.QueueNumber(CRecorderBase::kCmdSetOption, CRecTaskParams::VT_INT, 0x105);
    EXPECT_FALSE(slow->WaitDone(20)) << "the wait ends at its limit";
    SetEvent(rec.release);
    EXPECT_TRUE(after->WaitDone(kWaitMs)) << "the command still runs later";
    EXPECT_EQ(rec.GetOption(), 5u) << "the low 8 bits";
    rec.Destroy();
    CloseHandle(rec.release);
}

// ---- with the synthetic camera ----

TEST(RecorderCamera, PatternCameraShowsItsPicturesAndItsRemovalIsReported)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's image thread pool (drawing the camera's pictures) under ThreadSanitizer";
#endif
    camera_tests::DeviceMgrFixture devices;
    ASSERT_TRUE(CreateMediaDeviceMgr());
    auto camera = std::make_unique<camera_tests::SyntheticCamera>(
        u"Pattern (test)", camera_tests::UsbPath(u"vid_6464&pid_0001&mi_00", u"r&0"),
        std::vector<video::PatternFormat>{{MEDIASUBTYPE_I420, 320, 240, 333333}});
    devices.Pump();
    auto fake = std::make_shared<audio::FakeBackend>();
    Listener listener;
    CRecorder rec(fake);
    rec.SetNotify(&listener);
    RecorderParams p;
    p.cameraName = u"Pattern (test)";
    p.flags = RecorderParams::kUseCamera | RecorderParams::kUseMicrophone;
    ASSERT_TRUE(rec.Create(p, nullptr));
    ASSERT_TRUE(listener.Until([&] { return listener.Has("video:0"); }));
    EXPECT_TRUE(listener.Has("device:Pattern (test)"));
    EXPECT_TRUE(rec.IsCameraRunning());
    EXPECT_EQ(rec.GetPreview()->GetStateMark(), CVideoWnd::kMarkCamera);
    // The pattern reaches the preview, scaled to 352 x 288.
    ASSERT_TRUE(listener.Until([&] {
        QCoreApplication::processEvents();
        const QImage shot = rec.GetPreview()->grab().toImage();
        return shot.pixel(176, 200) != qRgb(0, 0, 0);
    }, [] {}));

    camera->Unplug();
    ASSERT_TRUE(listener.Until([&] { return listener.Has("video:2"); }, [&] { devices.Pump(); }));
    ASSERT_TRUE(Settle(rec));
    EXPECT_FALSE(rec.IsCameraRunning());
    EXPECT_EQ(rec.GetFlags() & RecorderParams::kPictureOff, RecorderParams::kPictureOff);
    rec.Destroy();
}

// The recorder opens the camera its owner names (by its name or its device path), whatever camera the
// saved settings name: the video-message window names the camera chosen in its menu. A name no camera
// has opens the first camera, as a call does.
TEST(RecorderCamera, TheNamedCameraIsTheOneOpened)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's image thread pool (drawing the camera's pictures) under ThreadSanitizer";
#endif
    testsupport::TempFolder home("velmo-rec-cam");
    testsupport::EnvGuard env;
    env.Set("XDG_CONFIG_HOME", home.Path() + "/config");
    camera_tests::DeviceMgrFixture devices;
    ASSERT_TRUE(CreateMediaDeviceMgr());
    const auto plug = [](const char16_t* name, std::u16string path, BYTE mark) {
        return video::RegisterVideoInputDevice({std::move(path), name, [mark](IBaseFilter** out) {
                                                    *out = video::CreatePatternSource(
                                                        {{MEDIASUBTYPE_I420, 320, 240, 333333}}, nullptr,
                                                        u"Test Pattern", 0, mark);
                                                    return *out ? S_OK : E_FAIL;
                                                }});
    };
    const std::u16string firstPath = camera_tests::UsbPath(u"vid_6464&pid_0001&mi_00", u"r&1");
    const std::u16string secondPath = camera_tests::UsbPath(u"vid_6464&pid_0002&mi_00", u"r&2");
    const int first = plug(u"First (test)", firstPath, 1);
    const int second = plug(u"Second (test)", secondPath, 2);
    devices.Pump();
    g_pMediaDeviceMgr->RefreshVideoDevices();
    CVideoDeviceInfo listedFirst;
    ASSERT_TRUE(g_pMediaDeviceMgr->GetFirstVideoDevice(listedFirst));
    const int firstListedMark = listedFirst.strName == u"First (test)" ? 1 : 2;

    struct Case {
        std::u16string saved, named;
        int mark;
    };
    const Case cases[] = {
        {firstPath, u"Second (test)", 2},
        {firstPath, secondPath, 2},
        {secondPath, u"First (test)", 1},
        {secondPath, u"Unplugged (test)", firstListedMark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.named));
        CSettingsReg::CVideo video;
        video.Reset();
        video.Camera = c.saved;
        ASSERT_TRUE(video.Save());
        auto fake = std::make_shared<audio::FakeBackend>();
        Listener listener;
        CRecorder rec(fake);
        rec.SetNotify(&listener);
        RecorderParams p;
        p.cameraName = c.named;
        p.flags = RecorderParams::kUseCamera | RecorderParams::kUseMicrophone;
        ASSERT_TRUE(rec.Create(p, nullptr));
        ASSERT_TRUE(listener.Until([&] { return listener.Has("video:0"); }));
        std::optional<int> shown;
        EXPECT_TRUE(listener.Until([&] {
            QCoreApplication::processEvents();
            const QImage shot = rec.GetPreview()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            testsupport::RgbPicture picture{shot.width(), shot.height(), {}};
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    picture.pixels.push_back(shot.pixel(x, y) & 0xFFFFFF);
            shown = testsupport::ReadClientMark(picture, {0, 0, picture.width, picture.height});
            return shown == c.mark;
        }, [] {})) << "the preview shows mark " << shown.value_or(-1);
        rec.Destroy();
    }
    video::UnregisterVideoInputDevice(second);
    video::UnregisterVideoInputDevice(first);
    devices.Pump();
}
