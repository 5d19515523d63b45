// The recorder's media paths with real peers: a tone fed through PulseAudio and the synthetic pattern
// camera recorded, saved and checked by ffprobe, ffmpeg and flvmeta, then loaded and played back
// into PulseAudio; ffmpeg's files loaded a hundred frames ahead and played to their end on the fake
// sound back end; saves cancelled or failing leave no file behind.
#include "recording/Recorder.h"
#include "recording/tests/RecorderListener.h"

#include "devices/tests/CameraTestSupport.h"
#include "platform/audio/FakeAudio.h"
#include "guiutils/SkinPictures.h"
#include "platform/crypt/tests/ToolRun.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "testing/AudioAnalysis.h"
#include "testing/PulseBackend.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

using namespace recorder_tests;

std::u16string U16(const std::string& s) { return win::Utf8ToUtf16(s); }

testsupport::ToolRun Tool(const std::vector<std::string>& argv) { return testsupport::RunTool(argv); }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames of one kind ffprobe counts in a file.
int CountFrames(const std::string& path, const char* stream)
{
    const testsupport::ToolRun r = Tool({"ffprobe", "-v", "error", "-select_streams", stream, "-count_frames",
                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    return r.status == 0 && !r.out.empty() ? std::stoi(r.out) : -1;
}

// Keeps copies of the first pictures it readied while recording (what is encoded).
class MediaProbeRecorder : public CRecorder {
public:
    using CRecorder::CRecorder;
    ~MediaProbeRecorder() override { Uninit(); }

    std::vector<std::string> Pictures()
    {
        std::lock_guard l(m);
        return pictures;
    }

protected:
    bool ProcessVideoFrame(const BYTE*& data, DWORD& length) override
    {
        const bool keep = CRecorder::ProcessVideoFrame(data, length);
        std::lock_guard l(m);
        if (keep && GetState() == rState_Recording && length == CVideoWnd::kFrameBytes24 && pictures.size() < 4)
            pictures.emplace_back(reinterpret_cast<const char*>(data), length);
        return keep;
    }

private:
    std::mutex m;
    std::vector<std::string> pictures;
};

// PSNR of a top-down BGR picture against a bottom-up one of 352 x 288, the logo's place left out.
double PsnrOutsideLogo(const std::string& topDown, const std::string& bottomUp)
{
    constexpr int kW = CVideoWnd::kWidth, kH = CVideoWnd::kHeight;
    double se = 0;
    size_t n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x >= CRecorder::kLogoX && x < CRecorder::kLogoX + 80 && y >= CRecorder::kLogoY && y < CRecorder::kLogoY + 28)
                continue;
            for (int c = 0; c < 3; ++c) {
                const double d = double(uint8_t(topDown[size_t(y * kW + x) * 3 + c])) -
                                 double(uint8_t(bottomUp[size_t((kH - 1 - y) * kW + x) * 3 + c]));
                se += d * d;
                ++n;
            }
        }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// The logo as the recorder draws it on a picture of one grey `background`: 80 x 28 rows of BGR, top
// row first.
std::string LogoOn(BYTE background)
{
    constexpr int kW = 80, kH = 28;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kW;
    bi.bmiHeader.biHeight = kH;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::memset(bits, background, size_t(kW) * kH * 3);
    EnsureSkinPictures();
    BitmapCore logo;
    logo.LoadPngResource(nullptr, CRecorder::IDB_LOGO);
    logo.DrawAt(dc, 0, 0);
    std::string out(static_cast<const char*>(bits), size_t(kW) * kH * 3);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return out;
}

// The logo's place of a bottom-up 352 x 288 picture, as LogoOn lays it out.
std::string LogoPlace(const std::string& bottomUp)
{
    std::string out;
    for (int y = CRecorder::kLogoY; y < CRecorder::kLogoY + 28; ++y)
        out.append(bottomUp, size_t((CVideoWnd::kHeight - 1 - y) * CVideoWnd::kWidth + CRecorder::kLogoX) * 3, 80 * 3);
    return out;
}

} // namespace

// ---- PulseAudio and the pattern camera ----

TEST(RecorderPulse, RecordSaveLoadAndPlayTheToneAndThePattern)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "PulseAudio's client library and Qt's image thread pool under ThreadSanitizer";
#endif
    SysUtilsInitialize();
    testsupport::PulseDaemon daemon;
    ASSERT_TRUE(testsupport::StartPulseBackend(daemon));

    camera_tests::DeviceMgrFixture devices;
    ASSERT_TRUE(CreateMediaDeviceMgr());
    camera_tests::SyntheticCamera camera(u"Pattern (test)",
                                         camera_tests::UsbPath(u"vid_6464&pid_0002&mi_00", u"r&0"),
                                         std::vector<video::PatternFormat>{{MEDIASUBTYPE_I420, 352, 288, 333333}});
    devices.Pump();

    Listener listener;
    MediaProbeRecorder rec(nullptr);
    rec.SetNotify(&listener);
    RecorderParams p;
    p.cameraName = u"Pattern (test)";
    p.flags = RecorderParams::kUseCamera | RecorderParams::kUseMicrophone;
    p.captureDevice = audio::DeviceGuid("velmo_mic.monitor");
    p.renderDevice = audio::DeviceGuid("velmo_spk");
    ASSERT_TRUE(rec.Create(p, nullptr));
    ASSERT_TRUE(listener.Until([&] { return listener.Has("video:0") && listener.Has("capture:0"); }));
    EXPECT_TRUE(listener.Has("render:0"));

    // Three seconds of the tone and the pattern.
    std::string feedError;
    std::thread feed([&] {
        feedError = daemon.Shell("sox -n -t raw -r 22050 -e signed -b 16 -c 1 - synth 5 sine 440 vol 0.3 | "
                                 "pacat --raw --device=velmo_mic --format=s16le --rate=22050 --channels=1")
                        .err;
    });
    rec.Record();
    const bool recorded =
        listener.Until([&] { return !listener.recordTimes.empty() && listener.recordTimes.back() >= 3000; });
    rec.Stop();
    ASSERT_TRUE(Settle(rec));
    feed.join();
    ASSERT_TRUE(recorded) << feedError;
    const size_t pictures = rec.VideoFrames().GetFrameCount();
    ASSERT_GE(rec.AudioFrames().Count(), 115); // 3000 ms
    // The encoder's first block fills its look-ahead and gives an empty frame, which no tag carries.
    int32_t sounds = 0;
    for (const Mp3FrameNode* n = rec.AudioFrames().Head(); n; n = n->pNext)
        sounds += n->nLength > 0;
    EXPECT_GE(sounds, rec.AudioFrames().Count() - 1);
    ASSERT_GT(pictures, 10u);
    EXPECT_EQ(rec.GetPreview()->GetStateMark(), CVideoWnd::kMarkStopped);

    velmo_test::TempDir dir;
    const std::string path = dir.File("message.flv");
    rec.Save(U16(path), u"Hello there", nullptr);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    // The oracles: ffprobe's streams, ffmpeg's clean decode, flvmeta's check.
    const testsupport::ToolRun probe = Tool({"ffprobe", "-v", "error", "-show_entries",
                                             "stream=codec_name,width,height,sample_rate,channels", "-of", "default=nw=1",
                                             path});
    ASSERT_EQ(probe.status, 0) << probe.err;
    for (const char* line : {"codec_name=h264", "width=352", "height=288", "codec_name=mp3", "sample_rate=22050",
                             "channels=1"})
        EXPECT_NE(probe.out.find(line), std::string::npos) << line << "\n" << probe.out;
    // The output keeps the file's millisecond times: ffmpeg would otherwise re-time the pictures to
    // their average rate, where pictures on the sound's clock (26 ms steps) fall on one tick.
    const testsupport::ToolRun decode = Tool(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-enc_time_base", "-1", "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");
    const testsupport::ToolRun check = Tool({"flvmeta", "-C", path});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(CountFrames(path, "v"), int(pictures));
    EXPECT_EQ(CountFrames(path, "a"), sounds);

    // The first picture is the camera's, the logo's place left out.
    const testsupport::ToolRun first = Tool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-f",
                                             "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(first.out.size(), size_t(CVideoWnd::kFrameBytes24)) << first.err;
    double best = 0;
    for (const std::string& picture : rec.Pictures())
        best = std::max(best, PsnrOutsideLogo(first.out, picture));
    EXPECT_GT(best, 30.0);
    // The logo sits at (260, 8) of every recorded picture; where it is opaque, it is all that shows.
    const std::string onBlack = LogoOn(0), onWhite = LogoOn(255);
    size_t opaque = 0;
    for (const std::string& picture : rec.Pictures()) {
        const std::string place = LogoPlace(picture);
        for (size_t i = 0; i < place.size(); ++i)
            if (onBlack[i] == onWhite[i]) {
                ++opaque;
                ASSERT_EQ(place[i], onBlack[i]) << "byte " << i;
            }
    }
    EXPECT_GT(opaque, 0u);

    // Loaded back: a hundred sound frames ahead, the subject; playing reads the rest.
    listener.Take();
    rec.LoadFile(U16(path));
    ASSERT_TRUE(listener.Until([&] { return listener.Has("file:0:Hello there"); }));
    ASSERT_TRUE(Settle(rec));
    EXPECT_TRUE(listener.Has("mode:1"));
    EXPECT_GE(rec.AudioFrames().Count(), CRecorder::kLoadAheadFrames);
    EXPECT_LT(rec.AudioFrames().Count(), sounds);

    testsupport::MonitorRecording listen(daemon, "velmo_spk.monitor", 88200, dir.File("played.raw"));
    const bool listening = listen.WaitListening();
    rec.Play();
    const bool finished = listener.Until([&] { return listener.Has("finished"); });
    std::string recError;
    const std::vector<int16_t> heard = listen.Finish(&recError);
    ASSERT_TRUE(listening);
    ASSERT_TRUE(finished);
    std::vector<std::string> events = listener.Take();
    EXPECT_NE(std::find(events.begin(), events.end(), "state:3"), events.end());
    EXPECT_EQ(events.back(), "finished");
    EXPECT_EQ(rec.AudioFrames().Count(), sounds) << "the rest of the file was read while playing";
    EXPECT_EQ(rec.VideoFrames().GetFrameCount(), pictures);
    const std::vector<int16_t> loud = velmo_test::LoudPart(heard, 1000);
    ASSERT_GT(loud.size(), 5000u) << recError;
    // Short blocks: a block the microphone lost under load turns the tone's phase, not its pitch.
    EXPECT_GT(velmo_test::MeanToneShare(loud, 440, 22050, 0, 1024), 0.8);
    rec.Destroy();
}

// ---- ffmpeg's files on the fake sound back end ----

namespace {

class RecorderFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        rec = std::make_unique<CRecorder>(fake);
        rec->SetNotify(&listener);
        RecorderParams p;
        p.flags = RecorderParams::kPictureOff | RecorderParams::kUseMicrophone;
        ASSERT_TRUE(rec->Create(p, nullptr));
        ASSERT_TRUE(Settle(*rec));
        listener.Take();
    }
    void TearDown() override
    {
        if (rec)
            rec->Destroy();
        rec.reset();
    }
    // An ffmpeg file of the test pattern and a tone.
    std::string Make(const std::string& name, const std::string& codec, const std::string& seconds)
    {
        const std::string path = dir.File(name);
        const testsupport::ToolRun made = Tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                "testsrc=size=352x288:rate=15", "-f", "lavfi", "-i",
                                                "sine=440:sample_rate=22050", "-ac", "1", "-c:v", codec, "-g", "15",
                                                "-c:a", "libmp3lame", "-t", seconds, path});
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }
    bool Load(const std::string& path, const std::string& expect)
    {
        rec->LoadFile(U16(path));
        return listener.Until([&] { return listener.Has(expect); }) && Settle(*rec);
    }
    // Plays to the end on the fake clock; the highest picture index shown on the way.
    int32_t PlayToTheEnd()
    {
        int32_t shown = -1;
        rec->Play();
        EXPECT_TRUE(listener.Until([&] { return listener.Has("finished"); },
                                   [&] {
                                       fake->Advance(20);
                                       shown = std::max(shown, rec->GetShownFrame());
                                   }));
        return shown;
    }

    velmo_test::TempDir dir;
    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    Listener listener;
    std::unique_ptr<CRecorder> rec;
};

} // namespace

TEST_F(RecorderFiles, LongFileLoadsAHundredFramesAheadAndPlaysTheRest)
{
    const std::string path = Make("long.flv", "libx264", "6.6");
    const int sounds = CountFrames(path, "a");
    const int pictures = CountFrames(path, "v");
    ASSERT_GE(sounds, 250);
    ASSERT_TRUE(Load(path, "file:0:"));
    EXPECT_EQ(rec->GetRecMode(), 1u);
    EXPECT_GE(rec->AudioFrames().Count(), CRecorder::kLoadAheadFrames);
    EXPECT_LT(rec->AudioFrames().Count(), CRecorder::kLoadAheadFrames + 6) << "one tag past the hundredth frame";
    EXPECT_LT(int(rec->VideoFrames().GetFrameCount()), pictures);
    EXPECT_EQ(rec->GetVideoCodec(), enVC_H264);

    const int32_t shown = PlayToTheEnd();
    EXPECT_EQ(rec->AudioFrames().Count(), sounds);
    EXPECT_EQ(int(rec->VideoFrames().GetFrameCount()), pictures);
    EXPECT_GT(shown, 0) << "pictures advance with the sound";
    EXPECT_EQ(rec->GetShownFrame(), -1) << "the stop shows the first picture again";
    double peak = 0;
    for (int16_t v : fake->Played())
        peak = std::max(peak, std::abs(double(v)));
    EXPECT_GT(peak, 3000); // ffmpeg's sine: an eighth of full scale

    // Saved again: every frame, from the open file.
    const std::string copy = dir.File("copy.flv");
    rec->Save(U16(copy), u"Copy", nullptr);
    EXPECT_EQ(CountFrames(copy, "a"), sounds);
    EXPECT_EQ(CountFrames(copy, "v"), pictures);
}

TEST_F(RecorderFiles, SorensonFileShowsItsPicturesAndIsSavedInItsCodec)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's image thread pool (drawing the pictures) under ThreadSanitizer";
#endif
    const std::string path = Make("sorenson.flv", "flv", "2");
    ASSERT_TRUE(Load(path, "file:0:"));
    EXPECT_EQ(rec->GetVideoCodec(), enVC_H263);
    EXPECT_GT(PlayToTheEnd(), 0);
    // The first picture stays in the preview after the end.
    ASSERT_TRUE(listener.Until([&] {
        QCoreApplication::processEvents();
        const QImage shot = rec->GetPreview()->grab().toImage();
        return shot.pixel(176, 100) != qRgb(0, 0, 0);
    }, [] {}));

    const std::string copy = dir.File("copy.flv");
    rec->Save(U16(copy), u"", nullptr);
    const testsupport::ToolRun probe =
        Tool({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=codec_name", "-of", "csv=p=0", copy});
    EXPECT_EQ(probe.out, "flv1\n") << probe.err;
    EXPECT_EQ(CountFrames(copy, "v"), CountFrames(path, "v"));
}

TEST_F(RecorderFiles, CancelledSavesLeaveNoFileAndKeepAnEarlierOne)
{
    const std::string target = dir.File("out.flv");
    volatile BYTE cancel = 1;

    // From memory: stopped at the first frame.
    rec->Record();
    ASSERT_TRUE(listener.Until([&] { return listener.micLevels >= 10; }, [&] { fake->Advance(20); }));
    rec->Stop();
    ASSERT_TRUE(Settle(*rec));
    rec->Save(U16(target), u"", &cancel);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    cancel = 0;
    rec->Save(U16(target), u"", &cancel);
    ASSERT_TRUE(std::filesystem::exists(target));
    const std::string earlier = ReadAll(target);
    EXPECT_GT(earlier.size(), 13u);

    // From an open file: stopped at the next tag; the earlier file stays; playback still reads on.
    const std::string path = Make("long.flv", "libx264", "6.6");
    const int sounds = CountFrames(path, "a");
    ASSERT_TRUE(Load(path, "file:0:"));
    cancel = 1;
    rec->Save(U16(target), u"", &cancel);
    EXPECT_EQ(ReadAll(target), earlier);
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    PlayToTheEnd();
    EXPECT_EQ(rec->AudioFrames().Count(), sounds);

    // A new recording replaces the opened message: its save holds the recording alone.
    int before;
    {
        std::lock_guard l(listener.m);
        before = listener.micLevels;
    }
    rec->Record();
    ASSERT_TRUE(listener.Until([&] { return listener.micLevels >= before + 10; }, [&] { fake->Advance(20); }));
    rec->Stop();
    ASSERT_TRUE(Settle(*rec));
    EXPECT_EQ(rec->MessageReader(), nullptr);
    int32_t recorded = 0;
    for (const Mp3FrameNode* n = rec->AudioFrames().Head(); n; n = n->pNext)
        recorded += n->nLength > 0;
    rec->Save(U16(target), u"", nullptr);
    EXPECT_EQ(CountFrames(target, "a"), recorded);

    // A file that cannot be read: 2, and the file mode all the same.
    listener.Take();
    ASSERT_TRUE(Load(dir.File("none.flv"), "file:2:"));
    EXPECT_TRUE(listener.Has("mode:1"));
    EXPECT_EQ(rec->GetRecMode(), 1u);
}
