// The recorded-call player on ffmpeg-made FLV files (H.264 and MP3 at 22050 Hz mono, a key frame every
// second), its sound on the fake back end whose virtual clock the test moves, under the offscreen
// platform: playing to the end posts 3, 0, 1 and then 4, 0 with the file's tone played; a seek shows
// the frame at the time (compared with ffmpeg's picture), also past a key frame stamped out of time
// order, and plays on from there; a file without sound plays silence until its duration; a file
// without a size is laid out for 560 x 320; a bad file fails; an accepted call pauses and another
// speaker choice reloads and plays from the start; closing during playback ends the thread before the
// entry goes and tells the main window.
#include "guidlgs/PlayerDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/AppHelpers.h"
#include "recording/RecordedCallsHost.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/audio/FakeAudio.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"
#include "testing/AudioAnalysis.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "guidlgs/Controller.h"
#include "vcall/CallRecords.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace player_dlg_tests {

namespace {

// The peak signal-to-noise ratio of two pictures of the same size, in dB.
double Psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class PlayerTest : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        win::ui::SetProcessGuiLoop(&qt);
        fake->SetEndpoints(audio::Direction::Playback, {{"spk_a", "Speakers A", 0}, {"spk_b", "Speakers B", 1}});
        ASSERT_TRUE(WriteFolderSetting(kFolderSettingRecorded, win::Utf8ToUtf16(folder.Path())));
        hist::GetVCLRMgr()->AddHolder();
    }
    void TearDown() override
    {
        if (player && !player->IsDestroyed())
            player->DestroyWindow();
        player.reset();
        if (hist::CVCLRMgr::HasInstance())
            hist::GetVCLRMgr()->DropHolder();
        hist::CVCLRMgr::ReleaseHistoryMgr();
        win::ui::SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    // Runs the window thread, moving the sound clock on, until `done`; false after the wait limit.
    bool Until(const std::function<bool()>& done, bool advance = true)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > testsupport::kWaitLimitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (advance)
                fake->Advance(20);
        }
        return true;
    }
    // A recording of the recorded-files folder made by ffmpeg: `name`.flv, with the extra arguments.
    hist::CVCLRMgrEntry* Make(const std::string& name, const std::vector<std::string>& extra, const std::string& seconds,
                              const std::string& size = "548x312")
    {
        std::vector<std::string> args{"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc=size=" + size + ":rate=10", "-f", "lavfi", "-i", "sine=440:sample_rate=22050",
                                      "-c:v", "libx264", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", "-ac", "1",
                                      "-c:a", "libmp3lame", "-b:a", "32k", "-t", seconds};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(Path(name));
        const testsupport::ToolRun made = testsupport::RunTool(args);
        EXPECT_EQ(made.status, 0) << made.err;
        hist::CVCLRMgrEntry* e = hist::GetVCLRMgr()->AddEntry();
        e->m_sName = win::Utf8ToUtf16(name);
        EXPECT_EQ(win::Utf16ToUtf8(e->GetFilePath()), Path(name));
        return e;
    }
    // A recording's file in the recorded-files folder, as its entry names it.
    std::string Path(const std::string& name)
    {
        std::string dir = win::Utf16ToUtf8(GetRecordedFilesFolder(true));
        if (!dir.empty() && dir.back() == '/')
            dir.pop_back();
        return dir + "/" + name + ".flv";
    }
    CPlayerDlg& Start(hist::CVCLRMgrEntry* entry)
    {
        player = std::make_unique<CPlayerDlg>(fake);
        player->SetStateListener([this](int state, LPARAM value) { states.push_back({state, static_cast<int>(value)}); });
        EXPECT_TRUE(player->Create());
        EXPECT_TRUE(player->Open(entry));
        return *player;
    }
    // The states seen, for failure messages.
    std::string Seen() const
    {
        std::string out;
        for (const auto& [state, value] : states)
            out += std::to_string(state) + "/" + std::to_string(value) + " ";
        return out;
    }
    bool Saw(int state) const
    {
        return std::any_of(states.begin(), states.end(), [&](const auto& s) { return s.first == state; });
    }
    void Control(int command, LPARAM value = 0) { player->SendMessage(WM_PLAYER_CONTROL, command, value); }
    // Waits for playback to start, then pauses it; the states seen are cleared.
    void PlayThenPause()
    {
        ASSERT_TRUE(Until([&] { return Saw(CPlayerDlg::kPlaying); }));
        Control(kPlayerPause);
        ASSERT_TRUE(Until([&] { return Saw(CPlayerDlg::kPaused); }));
        states.clear();
    }
    // ffmpeg's picture of recording `name` at `seconds`, stretched as the player's video shows a
    // 560 x 320 picture: over the window's 548 x 313.
    QImage FfmpegPicture(const std::string& name, const std::string& seconds)
    {
        const std::string png = folder.Path() + "/" + name + "-at-" + seconds + ".png";
        const testsupport::ToolRun frame = testsupport::RunTool(
            {"ffmpeg", "-nostdin", "-y", "-v", "error", "-ss", seconds, "-i", Path(name), "-frames:v", "1", png});
        EXPECT_EQ(frame.status, 0) << frame.err;
        return QImage(QString::fromStdString(png))
            .convertToFormat(QImage::Format_RGB32)
            .scaled(548, 313, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // True once the video window shows `wanted` (30 dB or closer) within the wait limit.
    bool Shows(const QImage& wanted, double& psnr)
    {
        if (player->VideoRender().size() != QSize(548, 313))
            return false;
        return Until([&] { return (psnr = Psnr(Picture(), wanted)) >= 30; }, false);
    }
    QImage Picture()
    {
        player->VideoRender().repaint();
        return player->VideoRender().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    testsupport::TempFolder folder{"velmo-player"};
    win::ui::QtLoop qt;
    velmo_test::ScopedMainDlgHost host;
    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    std::unique_ptr<CPlayerDlg> player;
    std::vector<std::pair<int, int>> states;
};

} // namespace

TEST_F(PlayerTest, PlaysToTheEndWithTheSoundAsTheClock)
{
    CPlayerDlg& p = Start(Make("call", {}, "3"));
    ASSERT_TRUE(Until([&] { return Saw(CPlayerDlg::kEnded); })) << Seen();
    ASSERT_TRUE(Until([&] { return states.back().first == CPlayerDlg::kStopped; }, false));
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(states[0].first, CPlayerDlg::kLoaded);
    EXPECT_NEAR(states[0].second, 3000, 60) << "the duration";
    EXPECT_EQ(states[1], (std::pair<int, int>{CPlayerDlg::kStopped, 0}));
    EXPECT_EQ(states[2], (std::pair<int, int>{CPlayerDlg::kPlaying, 0}));
    const size_t end = states.size() - 2;
    EXPECT_EQ(states[end], (std::pair<int, int>{CPlayerDlg::kEnded, 0}));
    EXPECT_EQ(p.GetState(), CPlayerDlg::kStopped);
    // The window: 548 x 394 inside the margins; the bar at the bottom, the video centred above it.
    const RECT body = p.BodyInWidget();
    EXPECT_EQ(body.right - body.left, CPlayerDlg::kBodyWidth);
    EXPECT_EQ(body.bottom - body.top, CPlayerDlg::kBodyHeight);
    EXPECT_EQ(p.Controller()->geometry(), QRect(body.left, body.bottom - 35, 548, 36));
    EXPECT_EQ(p.VideoRender().geometry(), QRect(body.left, body.top + 30 + (329 - 312) / 2, 548, 312));
    EXPECT_EQ(p.Controller()->Position().GetPos(), p.Controller()->Position().GetRangeMax()) << "shown ended";
    EXPECT_EQ(p.Controller()->Volume().GetPos(), 49) << "50 % as a wave volume word, read back truncated";
    EXPECT_NEAR(fake->SessionVolume(audio::Direction::Playback), 0.5f, 0.01f);
    // The file's tone was played, about three seconds of it.
    std::vector<int16_t> tone;
    for (int16_t v : fake->Played())
        if (v != 0 || !tone.empty())
            tone.push_back(v);
    ASSERT_GT(tone.size(), 22050u * 2);
    tone.resize(22050 * 2);
    EXPECT_GT(velmo_test::MeanToneShare(tone, 440, 22050, 2000, 2048), 0.8);
    // The last picture of the file is on the screen.
    const QImage shown = Picture();
    int lit = 0;
    for (int y = 0; y < shown.height(); y += 8)
        for (int x = 0; x < shown.width(); x += 8)
            lit += qGray(shown.pixel(x, y)) > 40;
    EXPECT_GT(lit, 100);
}

TEST_F(PlayerTest, ASeekShowsTheFrameAtTheTimeAndPlaysOnFromThere)
{
    CPlayerDlg& p = Start(Make("seek", {}, "8", "560x320"));
    const QImage wanted = FfmpegPicture("seek", "4.5");
    ASSERT_NO_FATAL_FAILURE(PlayThenPause());
    Control(kPlayerSeek, 4500);
    EXPECT_FALSE(p.Controller()->isEnabled()) << "until the seek is done";
    ASSERT_TRUE(Until([&] { return !states.empty(); }, false));
    EXPECT_EQ(states[0].first, CPlayerDlg::kPaused) << "a seek keeps the pause";
    EXPECT_TRUE(p.Controller()->isEnabled());
    const DWORD at = p.GetPlayTime();
    EXPECT_GE(at, 4500u);
    EXPECT_LT(at, 4600u);
    // Paused: the clock stays, and the frame at 4.5 s is shown.
    fake->Advance(500);
    EXPECT_EQ(p.GetPlayTime(), at);
    // The picture is stretched over the window's 548 x 313 (560 x 320 at the body's width).
    ASSERT_EQ(p.VideoRender().size(), QSize(548, 313));
    double psnr = 0;
    EXPECT_TRUE(Shows(wanted, psnr)) << psnr;

    // Playing on goes from there, and a seek while playing keeps playing.
    Control(kPlayerPlay);
    ASSERT_TRUE(Until([&] { return p.GetPlayTime() > at + 500; }));
    states.clear();
    Control(kPlayerSeek, 1000);
    ASSERT_TRUE(Until([&] { return !states.empty(); }, false));
    EXPECT_EQ(states[0].first, CPlayerDlg::kPlaying);
    EXPECT_LT(p.GetPlayTime(), 1600u);
}

// A key frame stamped out of time order: a copy of the first one, stamped 4.5 s, right after it. A seek
// to 4.5 s finds that stamp first in the index, yet the furthest key frame up to the time is the one
// at 4 s: the picture shown is the file's own at 4.5 s, not the copy of its first.
TEST_F(PlayerTest, ASeekPastAKeyFrameStampedOutOfOrderShowsThePictureAtTheTime)
{
    hist::CVCLRMgrEntry* entry = Make("late", {}, "8", "560x320");
    const QImage wanted = FfmpegPicture("late", "4.5"); // of the file as ffmpeg made it
    {
        std::ifstream in(Path("late"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto be = [&](size_t at, int n) {
            size_t v = 0;
            for (int i = 0; i < n; ++i)
                v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
            return v;
        };
        // The tags after the 9-byte header and the first previous-tag size: the first H.264 key frame
        // (frame type 1, codec 7, packet type 1).
        size_t at = 13;
        bool copied = false;
        while (at + 11 < bytes.size()) {
            const size_t whole = 11 + be(at + 1, 3) + 4;
            if (bytes[at] == 9 && static_cast<uint8_t>(bytes[at + 11]) == 0x17 && bytes[at + 12] == 1) {
                std::string copy = bytes.substr(at, whole);
                copy[4] = 0x00, copy[5] = 0x11, copy[6] = static_cast<char>(0x94), copy[7] = 0; // 4500 ms
                bytes.insert(at + whole, copy);
                copied = true;
                break;
            }
            at += whole;
        }
        ASSERT_TRUE(copied) << "no H.264 key frame in the file";
        std::ofstream(Path("late"), std::ios::binary | std::ios::trunc) << bytes;
    }
    Start(entry);
    ASSERT_NO_FATAL_FAILURE(PlayThenPause());
    Control(kPlayerSeek, 4500);
    ASSERT_TRUE(Until([&] { return !states.empty(); }, false));
    EXPECT_EQ(states[0].first, CPlayerDlg::kPaused);
    double psnr = 0;
    EXPECT_TRUE(Shows(wanted, psnr)) << psnr;
}

TEST_F(PlayerTest, FilesWithoutSoundSizeOrFormatPlayFailOrLayOutAsTheyShould)
{
    // Without sound: silence until the duration, then the end.
    {
        CPlayerDlg& p = Start(Make("mute", {"-an"}, "2"));
        ASSERT_TRUE(Until([&] { return Saw(CPlayerDlg::kEnded); }));
        EXPECT_GE(p.GetPlayTime() + 100, 1900u);
        EXPECT_EQ(velmo_test::Rms(fake->Played()), 0.0);
        player->DestroyWindow();
        player.reset();
    }
    // Without metadata: laid out for 560 x 320.
    {
        states.clear();
        CPlayerDlg& p = Start(Make("bare", {"-flvflags", "no_metadata"}, "2"));
        ASSERT_TRUE(Until([&] { return Saw(CPlayerDlg::kLoaded); }));
        const RECT body = p.BodyInWidget();
        const int h = static_cast<int>(320.0 / 560.0 * 548.0);
        EXPECT_EQ(p.VideoRender().geometry(), QRect(body.left, body.top + 30 + (329 - h) / 2, 548, h));
        player->DestroyWindow();
        player.reset();
    }
    // Not an FLV file.
    {
        states.clear();
        std::ofstream(Path("text")) << "not a recording";
        hist::CVCLRMgrEntry* e = hist::GetVCLRMgr()->AddEntry();
        e->m_sName = u"text";
        Start(e);
        ASSERT_TRUE(Until([&] { return !states.empty(); }, false));
        EXPECT_EQ(states[0], (std::pair<int, int>{CPlayerDlg::kFailed, CPlayerDlg::kBadFile}));
    }
}

TEST_F(PlayerTest, AnAcceptedCallPausesAndAnotherSpeakerReloadsFromTheStart)
{
    CPlayerDlg& p = Start(Make("calls", {}, "6"));
    ASSERT_TRUE(Until([&] { return p.GetPlayTime() > 1500; }));
    states.clear();
    CObjPtr<CEvt_CALL_ACCEPTED> accepted = new CEvt_CALL_ACCEPTED;
    p.OnNotify(accepted.Get());
    ASSERT_TRUE(Until([&] { return !states.empty(); }, false));
    EXPECT_EQ(states[0].first, CPlayerDlg::kPaused);
    EXPECT_TRUE(p.Controller()->Button(IDC_PLAYER_PLAY).isVisible());

    // The other speakers: the device is opened again and the recording plays from its start.
    states.clear();
    p.Controller()->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST + 2, 0);
    CSettingsReg::CAudioDevices settings;
    settings.Load();
    EXPECT_EQ(settings.SpkDeviceNameDS, audio::DeviceGuid("spk_b"));
    ASSERT_TRUE(Until([&] { return Saw(CPlayerDlg::kPlaying); }));
    EXPECT_EQ(states[0].first, CPlayerDlg::kLoaded);
    EXPECT_EQ(states[1].first, CPlayerDlg::kStopped);
    EXPECT_LT(p.GetPlayTime(), 1000u);
}

TEST_F(PlayerTest, ClosingDuringPlaybackEndsTheThreadBeforeTheEntryGoesAndTellsTheMainWindow)
{
    hist::CVCLRMgrEntry* e = Make("closing", {}, "4");
    e->m_nPlayer = 1;
    CPlayerDlg& p = Start(e);
    ASSERT_TRUE(Until([&] { return p.GetPlayTime() > 500; }));
    EXPECT_EQ(p.GetEntry(), e);
    p.PostMessage(WM_CLOSE);
    ASSERT_TRUE(Until([&] { return p.IsDestroyed(); }, false));
    EXPECT_FALSE(p.Running()) << "the playback thread ended";
    EXPECT_EQ(p.GetEntry(), nullptr);
    EXPECT_EQ(e->m_nPlayer, 0u);
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back(), (std::pair<int, LPARAM>{CPlayerDlg::kModule, 0}));
}

// The recorded-calls save-as flow the Save As button runs.
class SaveAsHost final : public CRecordedCallsNoHost {
public:
    void SaveRecordedCallAs(hist::CVCLRMgrEntry* entry, win::ui::Window* parent) override { saved.push_back({entry, parent}); }
    std::vector<std::pair<hist::CVCLRMgrEntry*, win::ui::Window*>> saved;
};

TEST_F(PlayerTest, TheCaptionSaveAsVolumeAndMuteDoWhatTheyShow)
{
    SaveAsHost saveAs;
    SetRecordedCallsHost(&saveAs);
    hist::CVCLRMgrEntry* e = Make("volume", {}, "4");
    CPlayerDlg& p = Start(e);
    ASSERT_TRUE(Until([&] { return Saw(CPlayerDlg::kPlaying); }));
    EXPECT_EQ(p.GetWindowText(), u"Velmo player");

    // Save As: its picture at the body's top left, a click runs the save-as flow for the recording.
    CBtnEx& button = p.SaveAsButton();
    const RECT body = p.BodyInWidget();
    EXPECT_EQ(button.geometry().topLeft(), QPoint(body.left + 3, body.top));
    EXPECT_EQ(button.GetWindowText(), u"Save As");
    p.repaint();
    const QImage window = p.grab().toImage();
    EXPECT_TRUE(skintest::Near(window.pixel(body.left + 3 + 40, body.top + 20), skintest::FrameColour(5303, 0), 3));
    const QPoint mid(button.width() / 2, button.height() / 2);
    skintest::Move(&button, mid);
    skintest::Press(&button, mid);
    skintest::Release(&button, mid);
    ASSERT_EQ(saveAs.saved.size(), 1u);
    EXPECT_EQ(saveAs.saved[0].first, e);
    EXPECT_EQ(saveAs.saved[0].second, &p);
    SetRecordedCallsHost(nullptr);

    // Volume and mute on the program's playback volume.
    Control(kPlayerVolume, 80);
    EXPECT_NEAR(fake->SessionVolume(audio::Direction::Playback), 0.8f, 0.01f);
    EXPECT_EQ(p.GetVolume(), 80);
    Control(kPlayerMute, 1);
    EXPECT_EQ(fake->SessionVolume(audio::Direction::Playback), 0.0f);
    Control(kPlayerVolume, 30);
    EXPECT_EQ(fake->SessionVolume(audio::Direction::Playback), 0.0f) << "stored while muted";
    Control(kPlayerMute, 0);
    EXPECT_NEAR(fake->SessionVolume(audio::Direction::Playback), 0.3f, 0.01f);
}

} // namespace player_dlg_tests
