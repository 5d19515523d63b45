// The microphone check as the welcome center shows it, with its real recorder on a PulseAudio daemon
// of the test's own: a tone fed into a null sink is the microphone (its monitor), what is played back
// is recorded from the speakers' monitor, the states are walked through the buttons and read from the
// page's picture, and the chosen microphone is read back from the settings.
#include "WizardTestSupport.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/DirectSound.h"
#include "platform/audio/FakeAudio.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "runtime/tests/LogTestSupport.h"
#include "runtime/ThreadCtx.h"
#include "settings/ChangeDeviceMB.h"
#include "settings/MicrophonePage.h"
#include "settings/WelcomeCenterDlg.h"
#include "testing/AudioAnalysis.h"
#include "testing/EnvGuard.h"
#include "testing/PulseBackend.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

using namespace wizard_tests;

namespace {

// The microphone tab of the welcome center.
class MicrophonePageFixture : public CheckPageFixture {
protected:
    CMicrophonePage& OpenMicrophoneTab() { return OpenTab<CMicrophonePage>(CCheckAudioVideoDlg::kTabMicrophone); }
    int Result() { return Wizard().GetCheckResult(CCheckAudioVideoDlg::kTabMicrophone); }
    bool Until(const std::function<bool()>& done) { return loop.RunUntil(done, testsupport::kWaitLimitMs); }
};

class MicrophonePageTest : public MicrophonePageFixture {
protected:
    void SetUp() override
    {
        MicrophonePageFixture::SetUp();
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
        audio::SetDirectSoundManualMixing(false);
        CSettingsReg::CAudioDevices devices;
        devices.Reset();
        devices.MicDeviceNameDS = audio::DeviceGuid("velmo_mic.monitor");
        devices.SpkDeviceNameDS = audio::DeviceGuid("velmo_spk");
        ASSERT_TRUE(devices.Save());
    }
    void TearDown() override
    {
        if (feed.joinable())
            feed.join();
        MicrophonePageFixture::TearDown();
    }
    // Plays `seconds` of a 1 kHz tone into the microphone's sink, on a thread of its own.
    void FeedTone(double seconds)
    {
        feed = std::thread([this, seconds] {
            daemon.Shell("sox -n -t raw -r 22050 -e signed -b 16 -c 1 - synth " + std::to_string(seconds) +
                         " sine 1000 vol 0.5 | pacat --raw --device=velmo_mic --format=s16le --rate=22050 --channels=1");
        });
    }
    // Whether a second of the speakers' monitor holds sound, in one of a few tries.
    bool SpeakersHear()
    {
        const std::string raw = m_dir + "/spk.raw";
        for (int i = 0; i < 5; ++i) {
            daemon.Shell("parec --raw --device=velmo_spk.monitor --format=s16le --rate=22050 --channels=1 | head -c " +
                         std::to_string(kRate * 2) + " > '" + raw + "'");
            std::ifstream file(raw, std::ios::binary);
            const auto s = velmo_test::FromS16le(
                std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
            for (size_t at = 0; at + kRate / 10 <= s.size(); at += kRate / 10)
                if (velmo_test::Rms(std::vector<int16_t>(s.begin() + long(at), s.begin() + long(at + kRate / 10))) > 300)
                    return true;
        }
        return false;
    }
    void Unload(const std::string& sink)
    {
        const auto r = daemon.Shell("pactl unload-module $(pactl list short modules | awk '/sink_name=" + sink +
                                    " / {print $1}')");
        ASSERT_EQ(r.status, 0) << r.err;
    }

    testsupport::PulseDaemon daemon;
    std::thread feed;
};

} // namespace

TEST_F(MicrophonePageTest, ARecordedToneLightsTheMeterAndPlaysBackOnTheSpeakers)
{
    CMicrophonePage& page = OpenMicrophoneTab();
    ASSERT_TRUE(page.HasRecorder());
    EXPECT_EQ(page.GetState(), 0);
    EXPECT_TRUE(page.Found());
    EXPECT_EQ(page.GetMicrophoneName(), u"Monitor of Null Output") << "the configured microphone's name";
    EXPECT_FALSE(page.GetPlayButton().isEnabled()) << "nothing recorded yet";

    FeedTone(6);
    Press(page.GetRecordButton());
    ASSERT_EQ(page.GetState(), 2);
    EXPECT_TRUE(page.GetStopButton().isVisible());
    EXPECT_FALSE(page.GetRecordButton().isVisible());
    EXPECT_TRUE(Until([&] { return page.GetLevelMeter().GetPos() >= 1; })) << "the meter's first segment";
    ASSERT_TRUE(Until([&] { return page.GetRecorder()->GetDuration() >= 2000; }));
    Press(page.GetStopButton());
    EXPECT_EQ(page.GetState(), 3);
    EXPECT_EQ(page.GetLevelMeter().GetPos(), 0);

    Press(page.GetPlayButton());
    EXPECT_EQ(page.GetState(), 5);
    EXPECT_TRUE(page.GetYesButton().isVisible());
    EXPECT_TRUE(SpeakersHear()) << "the recording played back";
    Press(page.GetYesButton());
    EXPECT_EQ(page.GetState(), 10);
    EXPECT_EQ(Result(), 1);
}

TEST_F(MicrophonePageTest, ASilentMicrophoneKeepsTheMeterDark)
{
    CMicrophonePage& page = OpenMicrophoneTab();
    Press(page.GetRecordButton());
    ASSERT_TRUE(Until([&] { return page.GetRecorder()->GetDuration() >= 1000; }));
    Deliver();
    EXPECT_EQ(page.GetLevelMeter().GetPos(), 0);
    Press(page.GetStopButton());
}

// The device counts: the default entry and one microphone (no list and no link), and with two more
// both in the troubleshooting view.
TEST_F(MicrophonePageTest, TheListAndTheChangeLinkNeedSeveralMicrophones)
{
    struct Case {
        bool removeOne;
        bool several;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.several);
        if (c.removeOne)
            Unload("velmo_spk");
        CMicrophonePage& page = OpenMicrophoneTab();
        EXPECT_EQ(page.GetDeviceList().MicDevices.size(), c.several ? 3u : 2u);
        EXPECT_EQ(page.SeveralDevices(), c.several);
        Press(page.GetRecordButton());
        Press(page.GetStopButton());
        Press(page.GetPlayButton());
        Press(page.GetNoButton());
        ASSERT_EQ(page.GetState(), 6);
        const QImage s = Shot(&page);
        EXPECT_EQ(page.GetMicrophoneList().isVisible(), c.several);
        EXPECT_TRUE(page.GetVolumeSlider().isVisible());
        EXPECT_EQ(IsRectEmpty(page.GetChangeLinkRect()), !c.several);
        EXPECT_EQ(AnyNear(s, QRect(5, kPageHeight - 75, 18, 18), FrameColour(13533, 0), 2), c.several) << "step 3";
        EXPECT_TRUE(AnyNear(s, QRect(5, kPageHeight - 126, 18, 18), FrameColour(13532, 0), 2)) << "step 2";
        window->DestroyWindow();
        Deliver();
    }
}

// Record, the questions, the troubleshooting view and the results, each state read from the picture.
TEST_F(MicrophonePageTest, TheButtonsWalkBothQuestionsToTheirResults)
{
    CMicrophonePage& page = OpenMicrophoneTab();
    const QRect heading(0, 255, kPageWidth, 30);
    auto headingLeft = [&] { return InkColumns(Shot(&page), heading).first; };

    Press(page.GetRecordButton());
    Press(page.GetStopButton());
    Press(page.GetPlayButton());
    ASSERT_EQ(page.GetState(), 5);
    EXPECT_GT(headingLeft(), 0) << "Did you hear your voice?";
    EXPECT_EQ(Result(), 0);

    Press(page.GetNoButton());
    ASSERT_EQ(page.GetState(), 6);
    QImage s = Shot(&page);
    EXPECT_TRUE(AnyNear(s, QRect(5, kPageHeight - 149, 18, 18), FrameColour(13531, 0), 2)) << "step 1";
    EXPECT_TRUE(AnyNear(s, QRect(99, kPageHeight - 96, 20, 20), FrameColour(13566, 0), 2)) << "the volume icon";
    EXPECT_FALSE(IsRectEmpty(page.GetSpeakersLinkRect()));

    // Play and Stop in the troubleshooting view leave it where it is.
    Press(page.GetPlayButton());
    EXPECT_EQ(page.GetState(), 6);
    EXPECT_TRUE(page.GetStopButton().isVisible());
    Press(page.GetStopButton());
    EXPECT_EQ(page.GetState(), 6);
    Press(page.GetRecordButton());
    Press(page.GetStopButton());
    Press(page.GetPlayButton());
    ASSERT_EQ(page.GetState(), 8) << "the second question";
    Press(page.GetNoButton());
    ASSERT_EQ(page.GetState(), 9);
    EXPECT_EQ(Result(), 2);
    s = Shot(&page);
    const int failedLeft = InkColumns(s, QRect(0, 255, kPageWidth, 40)).first;
    EXPECT_TRUE(AnyNear(s, QRect(failedLeft - 40, 247, 40, 30), FrameColour(13534, 0), 2)) << "the cross";
    EXPECT_FALSE(IsRectEmpty(page.GetSupportLinkRect(1)));

    Press(page.GetRecordButton());
    EXPECT_EQ(Result(), 0);
    Press(page.GetStopButton());
    Press(page.GetPlayButton());
    ASSERT_EQ(page.GetState(), 5) << "the first question again";
    Press(page.GetYesButton());
    ASSERT_EQ(page.GetState(), 10);
    EXPECT_EQ(Result(), 1);
    s = Shot(&page);
    const int passedLeft = InkColumns(s, heading).first;
    EXPECT_TRUE(AnyNear(s, QRect(passedLeft - 40, 247, 40, 30), FrameColour(13523, 0), 2)) << "the check mark";
    EXPECT_TRUE(Near(s.pixel(300, kPageHeight - 10), QColor(255, 255, 204), 2)) << "the tip box";
    EXPECT_TRUE(AnyNear(s, QRect(9, kPageHeight - 72, 18, 18), FrameColour(13542, 0), 2)) << "the light bulb";
    EXPECT_TRUE(IsRectEmpty(page.GetChangeLinkRect())) << "no change link once passed";

    // The speakers link of the troubleshooting view goes to the speakers check.
    Press(page.GetRecordButton());
    Press(page.GetStopButton());
    Press(page.GetPlayButton());
    Press(page.GetNoButton());
    Shot(&page);
    const RECT link = page.GetSpeakersLinkRect();
    Click(&page, QPoint(link.left + 5, (link.top + link.bottom) / 2));
    EXPECT_EQ(Wizard().GetCurrentPage(), 1);
    EXPECT_FALSE(page.HasRecorder());
}

// The recording ends by itself at the 31st tick; leaving the tab while recording ends the recorder and
// coming back makes a new one.
TEST_F(MicrophonePageTest, ARecordingStopsAtTheThirtyFirstTickAndLeavingEndsTheRecorder)
{
    ASSERT_TRUE(log_tests::StartTestLog());
    CMicrophonePage& page = OpenMicrophoneTab();
    Press(page.GetRecordButton());
    ASSERT_EQ(page.GetState(), 2);
    for (int tick = 1; tick <= 30; ++tick)
        page.SendMessage(WM_TIMER, CMicrophonePage::kRecordTimer, 0);
    EXPECT_EQ(page.GetState(), 2);
    EXPECT_EQ(page.GetSeconds(), 31);
    page.SendMessage(WM_TIMER, CMicrophonePage::kRecordTimer, 0);
    EXPECT_EQ(page.GetState(), 3);
    EXPECT_EQ(page.GetSeconds(), 1);
    EXPECT_TRUE(page.GetPlayButton().isEnabled());
    Press(page.GetRecordButton());
    ChooseTab(0);
    // Each tick was logged with its count, and the recorder's end.
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    std::vector<std::u16string> ticks;
    int deleted = 0;
    for (const log_tests::LogRecord& r : log.records) {
        if (r.text.rfind(u"time : ", 0) == 0) {
            ticks.push_back(r.text);
            EXPECT_EQ(r.tag, LogTag("wlcn"));
            EXPECT_EQ(r.file, u"MicrophonePage");
        }
        deleted += r.text == u"CMicrophonePage::~DestroyAll() - deleting recorder";
    }
    ASSERT_EQ(ticks.size(), 31u);
    EXPECT_EQ(ticks.front(), u"time : 1");
    EXPECT_EQ(ticks.back(), u"time : 31");
    EXPECT_EQ(deleted, 1);

    EXPECT_FALSE(page.HasRecorder());
    EXPECT_FALSE(page.GetStopButton().isVisible());
    ChooseTab(2);
    EXPECT_TRUE(page.HasRecorder());
    EXPECT_EQ(page.GetState(), 0);
}

// A recorder that could not open the microphone sends every later device check to the troubleshooting
// view.
TEST_F(MicrophonePageTest, ACaptureFailureLeadsEveryLaterCheckToTroubleshooting)
{
    CMicrophonePage& page = OpenMicrophoneTab();
    ASSERT_EQ(page.GetState(), 0);
    page.Recorder_OnAudioCaptureStatus(2);
    ASSERT_TRUE(Until([&] { return page.CaptureFailed(); }));
    ChooseTab(1);
    ChooseTab(2);
    EXPECT_EQ(page.GetState(), 6);
    ChooseTab(1);
    ChooseTab(2);
    EXPECT_EQ(page.GetState(), 6) << "the flag survives visits";
}

// A microphone picked in the list is written at once, even the same one; one chosen in the change box
// resets the result and leaves the troubleshooting view for state 7.
TEST_F(MicrophonePageTest, APickedMicrophoneIsSavedAndTheChangeBoxLeadsToState7)
{
    CMicrophonePage& page = OpenMicrophoneTab();
    Press(page.GetRecordButton());
    Press(page.GetStopButton());
    Press(page.GetPlayButton());
    Press(page.GetNoButton());
    ASSERT_EQ(page.GetState(), 6);

    CSettingsReg::CAudioDevices wiped;
    wiped.Reset();
    wiped.MicDeviceNameDS = audio::DeviceGuid("elsewhere");
    ASSERT_TRUE(wiped.Save());
    CComboBoxExt& list = page.GetMicrophoneList();
    const int row = list.GetCurSel();
    ASSERT_GE(row, 0);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MIC_LIST, win::ui::CBN_CLOSEUP),
                     reinterpret_cast<LPARAM>(list.GetSafeHwnd()));
    CSettingsReg::CAudioDevices read;
    read.Reset();
    ASSERT_TRUE(read.Load());
    EXPECT_EQ(read.MicDeviceNameDS,
              page.GetDeviceList().MicDevices.at(static_cast<size_t>(list.GetItemData(row))).Id)
        << "the same row is written again";

    Shot(&page);
    const RECT link = page.GetChangeLinkRect();
    ASSERT_FALSE(IsRectEmpty(link));
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = dynamic_cast<CChangeDeviceMB*>(w); box && box->IsModalRunning()) {
                poll.stop();
                seen = true;
                box->GetList().SetCurSel(1);
                Click(&box->GetOkButton(), QPoint(10, 10));
                return;
            }
    });
    poll.start(0);
    Click(&page, QPoint(link.left + 5, (link.top + link.bottom) / 2));
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_EQ(page.GetState(), 7);
    EXPECT_EQ(Result(), 0);
    EXPECT_FALSE(page.GetMicrophoneList().isVisible());
    EXPECT_FALSE(page.GetPlayButton().isEnabled());
    ASSERT_TRUE(read.Load());
    EXPECT_EQ(read.MicDeviceNameDS, page.GetDeviceList().MicDevices.at(static_cast<size_t>(list.GetItemData(1))).Id);
}

namespace {

// No microphone at all.
class MicrophonePageNoSoundTest : public MicrophonePageFixture {
protected:
    void SetUp() override
    {
        MicrophonePageFixture::SetUp();
        UseNoSound();
        ASSERT_TRUE(audio::CurrentBackend()->Endpoints(audio::Direction::Capture).empty());
    }
};

} // namespace

TEST_F(MicrophonePageNoSoundTest, TheSoundCardMessageFailsTheTab)
{
    CMicrophonePage& page = OpenMicrophoneTab();
    EXPECT_EQ(page.GetState(), 1);
    EXPECT_EQ(Result(), 2);
    EXPECT_FALSE(page.GetRecordButton().isEnabled());
    const QImage s = Shot(&page);
    EXPECT_TRUE(AnyNear(s, QRect(0, 250, kPageWidth, 20), Qt::black, 60)) << "the heading";
    const RECT support = page.GetSupportLinkRect(0);
    ASSERT_FALSE(IsRectEmpty(support));
    EXPECT_TRUE(AnyNear(s, QRect(support.left, support.top, RectWidth(support), RectHeight(support)),
                        Rgb(CMicrophonePage::kLinkColour), 40));
    Click(&page, QPoint((support.left + support.right) / 2, (support.top + support.bottom) / 2));
    EXPECT_EQ(host.openedUrls.size(), 1u);
}

namespace {

// The recorder's reports racing the page's end: on a fake sound back end, so that the test runs under
// ThreadSanitizer too.
class MicrophonePageRaceTest : public MicrophonePageFixture {
protected:
    void SetUp() override
    {
        MicrophonePageFixture::SetUp();
        audio::SetBackend(std::make_shared<audio::FakeBackend>());
    }
    void TearDown() override
    {
        MicrophonePageFixture::TearDown();
        audio::SetBackend(nullptr);
    }
};

} // namespace

TEST_F(MicrophonePageRaceTest, ReportsFromAnotherThreadNeverWaitOnTheEndingPage)
{
    CMicrophonePage& page = OpenMicrophoneTab();
    ASSERT_TRUE(page.HasRecorder());
    // A bounded stream of reports, so that the GUI thread's queue stays finite.
    std::atomic<int> sent{0};
    std::thread reporter([&] {
        for (int i = 0; i < 5000; ++i) {
            page.Recorder_OnMicLevel(40, true);
            page.Recorder_OnStateChanged(CRecorderBase::rState_Stopped);
            page.Recorder_OnAudioCaptureStatus(0);
            ++sent;
        }
    });
    while (sent.load() < 100)
        std::this_thread::yield();
    // Leaving the tab ends the recorder while the reports keep coming; then the window goes.
    ChooseTab(1);
    EXPECT_FALSE(page.HasRecorder());
    window->DestroyWindow();
    reporter.join();
    Deliver();
}
