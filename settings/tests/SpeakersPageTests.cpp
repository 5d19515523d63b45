// The speakers check as the welcome center shows it, on a PulseAudio daemon of the test's own with
// null sinks as speakers: the music is recorded back from the sinks' monitors, the page's states are
// walked through its buttons and links and read from its picture, and the chosen speakers are read
// back from the settings. Without any sound server or card the page reports the missing sound card.
#include "WizardTestSupport.h"

#include "devices/WMixerManager.h"
#include "guiutils/GuiNotifier.h"
#include "model/MsgCatalog.h"
#include "platform/audio/AudioBackend.h"
#include "platform/win/Text.h"
#include "platform/audio/DirectSound.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "runtime/tests/LogTestSupport.h"
#include "runtime/ThreadCtx.h"
#include "settings/ChangeDeviceMB.h"
#include "settings/SpeakersPage.h"
#include "settings/WelcomeCenterDlg.h"
#include "testing/AudioAnalysis.h"
#include "testing/EnvGuard.h"
#include "testing/PulseBackend.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace wizard_tests;

namespace {

// The middle of the picture rect.
constexpr QPoint kPictureMiddle((kPageWidth - 178) / 2 + 89, 83 + 30);

// The speakers tab of the welcome center.
class SpeakersPageFixture : public CheckPageFixture {
protected:
    CSpeakersPage& OpenSpeakersTab() { return OpenTab<CSpeakersPage>(CCheckAudioVideoDlg::kTabSpeakers); }
    int Result() { return Wizard().GetCheckResult(CCheckAudioVideoDlg::kTabSpeakers); }
    // The user picks `row` in the page's list.
    static void Pick(CSpeakersPage& page, int row)
    {
        auto* box = page.GetSpeakersList().findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(row);
        emit box->activated(row);
        Deliver();
    }
    // The page's list row of a device.
    static int RowOf(CSpeakersPage& page, const GUID& id)
    {
        CComboBoxExt& list = page.GetSpeakersList();
        for (int row = 0; row < list.GetCount(); ++row) {
            const auto index = static_cast<size_t>(list.GetItemData(row));
            if (page.GetDeviceList().SpkDevices.at(index).Id == id)
                return row;
        }
        return -1;
    }
    static CChangeDeviceMB* OpenBox()
    {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = dynamic_cast<CChangeDeviceMB*>(w); box && box->IsModalRunning())
                return box;
        return nullptr;
    }
    // Clicks the change link and, once the box is up, chooses `row` and OK (or Cancel for -1).
    void ChangeTo(CSpeakersPage& page, int row)
    {
        const RECT link = page.GetChangeLinkRect();
        ASSERT_FALSE(IsRectEmpty(link));
        bool seen = false;
        // Acts once the box runs (the click's press delivers events before the box is made).
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CChangeDeviceMB* box = OpenBox();
            if (!box)
                return;
            poll.stop();
            seen = true;
            EXPECT_EQ(box->GetList().GetCount(), page.GetSpeakersList().GetCount());
            if (row < 0) {
                Click(&box->GetCancelButton(), QPoint(10, 10));
                return;
            }
            box->GetList().SetCurSel(row);
            Click(&box->GetOkButton(), QPoint(10, 10));
        });
        poll.start(0);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (CChangeDeviceMB* box = OpenBox())
                box->EndDialog(-5);
        });
        guard.start(static_cast<int>(testsupport::kWaitLimitMs));
        Click(&page, QPoint((link.left + link.right) / 2, (link.top + link.bottom) / 2));
        EXPECT_TRUE(seen);
    }
};

class SpeakersPageTest : public SpeakersPageFixture {
protected:
    void SetUp() override
    {
        SpeakersPageFixture::SetUp();
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
        audio::SetDirectSoundManualMixing(false);
        Load("module-null-sink sink_name=velmo_a rate=44100 channels=1");
        Load("module-null-sink sink_name=velmo_b rate=44100 channels=1");
        SetSessionVolume(100);
    }
    void TearDown() override
    {
        if (!IsSkipped())
            SetSessionVolume(100); // the program's own sound is process-wide
        SpeakersPageFixture::TearDown();
    }
    void Load(const std::string& module)
    {
        const auto r = daemon.Shell("pactl load-module " + module);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void SetSessionVolume(float percent)
    {
        CWMixerMgrOut mixer;
        if (mixer.Open(-1))
            mixer.SetVolume(percent);
    }
    static void StoreSpeakers(const GUID& id)
    {
        CSettingsReg::CAudioDevices devices;
        devices.Reset();
        devices.SpkDeviceNameDS = id;
        ASSERT_TRUE(devices.Save());
    }
    // `seconds` of a sink's monitor.
    std::vector<int16_t> Record(const std::string& sink, double seconds)
    {
        const std::string raw = std::string(m_dir) + "/" + sink + ".raw";
        const long bytes = long(seconds * kRate) * 2;
        const auto rec = daemon.Shell("parec --raw --device=" + sink + ".monitor --format=s16le --rate=22050 "
                                      "--channels=1 | head -c " + std::to_string(bytes) + " > '" + raw + "'");
        EXPECT_EQ(rec.status, 0) << rec.err;
        std::ifstream file(raw, std::ios::binary);
        return velmo_test::FromS16le(
            std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    }
    // Whether a second of the sink holds sound, in one of a few tries (a loaded machine may starve
    // the mixer for a moment). The music at 30 % of the volume still has an RMS of about 250; a
    // null sink's silence is 0.
    bool Hears(const std::string& sink)
    {
        for (int i = 0; i < 5; ++i) {
            const auto s = Record(sink, 1.0);
            for (size_t at = 0; at + kRate / 10 <= s.size(); at += kRate / 10)
                if (velmo_test::Rms(std::vector<int16_t>(s.begin() + long(at), s.begin() + long(at + kRate / 10))) >
                    100)
                    return true;
        }
        return false;
    }
    // Whether the sink is silent after what was queued has played out (the first half second).
    bool Silent(const std::string& sink)
    {
        const auto s = Record(sink, 1.0);
        return s.size() == size_t(kRate) && velmo_test::Rms(s, kRate / 2) < 20;
    }

    testsupport::PulseDaemon daemon;
};

} // namespace

TEST_F(SpeakersPageTest, MusicPlaysOnTheChosenSpeakersFollowsANewChoiceAndStops)
{
    StoreSpeakers(audio::DeviceGuid("velmo_a"));
    ASSERT_TRUE(log_tests::StartTestLog());
    CSpeakersPage& page = OpenSpeakersTab();
    EXPECT_EQ(page.GetState(), 1);
    EXPECT_EQ(page.GetSpeakersList().GetLBText(0), u"Default device");
    const int rowA = RowOf(page, audio::DeviceGuid("velmo_a")), rowB = RowOf(page, audio::DeviceGuid("velmo_b"));
    ASSERT_GT(rowA, 0);
    ASSERT_GT(rowB, 0);
    EXPECT_EQ(page.GetSpeakersList().GetCurSel(), rowA) << "the configured speakers are selected";
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    const std::u16string line =
        u"CWelcomeCenterSpeaker::InitSpeakersCombo() - looping devices, setting current selection : " +
        win::Utf8ToUtf16(std::to_string(rowA));
    int found = 0;
    for (const log_tests::LogRecord& r : log.records)
        if (r.text == line) {
            ++found;
            EXPECT_EQ(r.tag, LogTag("wlcn"));
            EXPECT_EQ(r.file, u"SpeakersPage");
        }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(page.GetNamedDeviceCount(), page.GetSpeakersList().GetCount() - 1);
    EXPECT_TRUE(page.GetPlayMusicButton().isEnabled());

    Press(page.GetPlayMusicButton());
    EXPECT_EQ(page.GetState(), 2);
    EXPECT_TRUE(page.GetStopMusicButton().isVisible());
    EXPECT_FALSE(page.GetPlayMusicButton().isVisible());
    EXPECT_TRUE(Hears("velmo_a"));
    EXPECT_TRUE(Silent("velmo_b"));

    // Another row while the music plays moves it there.
    Pick(page, rowB);
    EXPECT_EQ(page.GetLastSelection(), rowB);
    EXPECT_TRUE(Hears("velmo_b"));
    EXPECT_TRUE(Silent("velmo_a"));

    Press(page.GetStopMusicButton());
    EXPECT_EQ(page.GetState(), 3);
    EXPECT_TRUE(Silent("velmo_b"));

    // The slider of the troubleshooting list sets the program's own volume; the next music plays at it.
    Press(page.GetNoButton());
    EXPECT_EQ(page.GetState(), 5);
    CSliderEx& slider = page.GetVolumeSlider();
    ASSERT_TRUE(slider.isVisible());
    int x = 0;
    while (x < slider.width() && slider.PosFromX(x) < 30)
        ++x;
    ASSERT_EQ(slider.PosFromX(x), 30);
    Click(&slider, QPoint(x, slider.height() / 2));
    EXPECT_EQ(slider.GetPos(), 30);
    Press(page.GetPlayMusicButton());
    EXPECT_EQ(page.GetState(), 6);
    // The mixer's volume, truncated: the server keeps 30 % as a hair less.
    EXPECT_NEAR(slider.GetPos(), 30, 1) << "the slider reads the mixer again";
    EXPECT_TRUE(Hears("velmo_b"));
    const auto inputs = daemon.Shell("pactl list sink-inputs");
    EXPECT_NE(inputs.out.find(" 30% "), std::string::npos) << inputs.out;

    // Leaving the tab stops the music.
    Click(&Wizard().GetCheckButton(0), QPoint(10, 10));
    EXPECT_EQ(page.GetState(), 1);
    EXPECT_TRUE(page.GetDeviceNames().empty());
    EXPECT_TRUE(Silent("velmo_b"));
}

// The transition table walked through the buttons, each state read from the page's picture: the
// headings, the animation or the speaker picture, the check mark and cross, the troubleshooting list
// with its third step (several named devices), and the results the wizard records.
TEST_F(SpeakersPageTest, ButtonsWalkTheStatesEachWithItsPictureAndResult)
{
    CSpeakersPage& page = OpenSpeakersTab();
    ASSERT_GT(page.GetNamedDeviceCount(), 1);
    const QRect heading(0, 243, kPageWidth, 20);
    auto shot = [&] { return Shot(&page); };
    auto inkLeft = [&](const QImage& s) { return InkColumns(s, heading).first; };

    QImage s = shot();
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(inkLeft(s), -1) << "state 1 draws no state text";
    EXPECT_TRUE(Near(s.pixel(kPictureMiddle), FrameColour(13520, 0))) << "the speaker picture";
    EXPECT_FALSE(IsRectEmpty(page.GetChangeLinkRect())) << "several devices: the change link";
    EXPECT_TRUE(AnyNear(s, QRect(0, 0, kPageWidth, 40), Qt::black, 60)) << "the header";

    struct Step {
        CBtnEx& (CSpeakersPage::*button)();
        int state, result;
    };
    const Step walk[] = {
        {&CSpeakersPage::GetPlayMusicButton, 2, 0}, {&CSpeakersPage::GetStopMusicButton, 3, 0},
        {&CSpeakersPage::GetNoButton, 5, 0},        {&CSpeakersPage::GetPlayMusicButton, 6, 0},
        {&CSpeakersPage::GetStopMusicButton, 7, 0}, {&CSpeakersPage::GetNoButton, 8, 2},
        {&CSpeakersPage::GetPlayMusicButton, 2, 0}, {&CSpeakersPage::GetYesButton, 4, 1},
        {&CSpeakersPage::GetPlayMusicButton, 2, 0}, {&CSpeakersPage::GetNoButton, 5, 0},
    };
    for (const Step& step : walk) {
        SCOPED_TRACE(step.state);
        Press((page.*step.button)());
        ASSERT_EQ(page.GetState(), step.state);
        EXPECT_EQ(Result(), step.result);
        s = shot();
        const bool playing = step.state == 2 || step.state == 6;
        bool animated = false;
        for (int f = 0; f < 4; ++f)
            animated = animated || Near(s.pixel(kPictureMiddle), FrameColour(13521, f));
        EXPECT_EQ(animated, playing);
        EXPECT_EQ(Near(s.pixel(kPictureMiddle), FrameColour(13520, 0)), !playing);
        EXPECT_EQ(page.GetYesButton().isVisible(), step.state == 2 || step.state == 3 || step.state == 6 || step.state == 7);
        EXPECT_EQ(page.GetVolumeSlider().isVisible(), step.state == 5);
        EXPECT_EQ(page.GetSpeakersList().isVisible(), step.state == 5);
        const int left = inkLeft(s);
        ASSERT_GT(left, 0) << "a heading";
        switch (step.state) {
        case 4:
            EXPECT_TRUE(AnyNear(s, QRect(left - 32, 233, 32, 30), FrameColour(13523, 0), 2)) << "the check mark";
            break;
        case 5:
            EXPECT_TRUE(Near(s.pixel(19, 264 + 9), FrameColour(13531, 0))) << "step 1";
            EXPECT_TRUE(Near(s.pixel(19, 287 + 9), FrameColour(13532, 0))) << "step 2";
            EXPECT_TRUE(Near(s.pixel(19, 328 + 9), FrameColour(13533, 0))) << "step 3";
            EXPECT_TRUE(AnyNear(s, QRect(33, 306, 120, 20), FrameColour(13530, 0), 2)) << "the volume icon";
            break;
        case 8:
            EXPECT_TRUE(AnyNear(s, QRect(0, 238, left, 30), FrameColour(13534, 0), 2)) << "the cross";
            EXPECT_FALSE(IsRectEmpty(page.GetSupportLinkRect()));
            break;
        default: break;
        }
    }

    // The support link of the failed state opens the support page; it stays until state 1.
    Press(page.GetPlayMusicButton());
    Press(page.GetNoButton());
    ASSERT_EQ(page.GetState(), 8);
    Shot(&page);
    const RECT support = page.GetSupportLinkRect();
    ASSERT_FALSE(IsRectEmpty(support));
    Click(&page, QPoint((support.left + support.right) / 2, (support.top + support.bottom) / 2));
    EXPECT_EQ(host.openedUrls.size(), 1u);
}

// The change link: the same row keeps the state, another row returns the page to its first state on
// the chosen speakers; Cancel changes nothing.
TEST_F(SpeakersPageTest, TheChangeBoxMovesToAnotherRowOnlyWhenOneIsChosen)
{
    StoreSpeakers(audio::DeviceGuid("velmo_a"));
    CSpeakersPage& page = OpenSpeakersTab();
    Shot(&page);
    const int rowA = RowOf(page, audio::DeviceGuid("velmo_a")), rowB = RowOf(page, audio::DeviceGuid("velmo_b"));
    Press(page.GetPlayMusicButton());
    ASSERT_EQ(page.GetState(), 2);
    Shot(&page);
    ChangeTo(page, rowA);
    EXPECT_EQ(page.GetState(), 3) << "the link stops the music; the same row keeps the state";
    EXPECT_EQ(page.GetCurrentSpeakers(), audio::DeviceGuid("velmo_a"));

    ChangeTo(page, -1);
    EXPECT_EQ(page.GetState(), 3);

    ChangeTo(page, rowB);
    EXPECT_EQ(page.GetState(), 1);
    EXPECT_EQ(page.GetCurrentSpeakers(), audio::DeviceGuid("velmo_b"));
    EXPECT_EQ(page.GetSpeakersList().GetCurSel(), rowB);
    EXPECT_EQ(Result(), 0);
    Press(page.GetPlayMusicButton());
    EXPECT_TRUE(Hears("velmo_b"));
}

// Yes right after the page opened writes the selected row: with configured speakers that are not
// present, the default device's row, written over them; the group's other values stay as stored.
TEST_F(SpeakersPageTest, YesRightAfterOpeningWritesTheSelectedRowAndKeepsTheRest)
{
    CSettingsReg::CAudioDevices stored;
    stored.Reset();
    stored.SpkDeviceNameDS = audio::DeviceGuid("unplugged");
    stored.MicDeviceNameDS = audio::DeviceGuid("velmo_mic");
    stored.SpkDeviceNameIncomingDS = audio::DeviceGuid("velmo_b");
    stored.SpkVolume = 33;
    stored.MxAutoConfig = 0;
    ASSERT_TRUE(stored.Save());

    CSpeakersPage& page = OpenSpeakersTab();
    EXPECT_EQ(page.GetSpeakersList().GetCurSel(), 0) << "the default device's row";
    EXPECT_TRUE(page.SpeakersChosen());
    Press(page.GetPlayMusicButton());
    Press(page.GetYesButton());
    EXPECT_EQ(page.GetState(), 4);
    EXPECT_EQ(Result(), 1);

    CSettingsReg::CAudioDevices read;
    read.Reset();
    ASSERT_TRUE(read.Load());
    EXPECT_EQ(read.SpkDeviceNameDS, GUID_NULL);
    EXPECT_EQ(read.MicDeviceNameDS, stored.MicDeviceNameDS);
    EXPECT_EQ(read.SpkDeviceNameIncomingDS, stored.SpkDeviceNameIncomingDS);
    EXPECT_EQ(read.SpkVolume, 33);
    EXPECT_EQ(read.MxAutoConfig, 0);

    // The next start takes the saved speakers.
    Click(&Wizard().GetCheckButton(0), QPoint(10, 10));
    Click(&Wizard().GetCheckButton(1), QPoint(10, 10));
    Deliver();
    EXPECT_EQ(page.GetCurrentSpeakers(), GUID_NULL);
    EXPECT_EQ(Result(), 0) << "choosing the tab again clears its result";
}

// With only the default entry and one named device there is no change link, no speakers list and no
// third troubleshooting step.
TEST_F(SpeakersPageTest, OneNamedDeviceOffersNoOtherSpeakers)
{
    for (const char* sink : {"velmo_mic", "velmo_a", "velmo_b"}) {
        const auto r = daemon.Shell(std::string("pactl unload-module $(pactl list short modules | awk '/sink_name=") +
                                    sink + " / {print $1}')");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    CSpeakersPage& page = OpenSpeakersTab();
    ASSERT_EQ(page.GetNamedDeviceCount(), 1);
    Shot(&page);
    EXPECT_TRUE(IsRectEmpty(page.GetChangeLinkRect()));
    Press(page.GetPlayMusicButton());
    Press(page.GetNoButton());
    ASSERT_EQ(page.GetState(), 5);
    const QImage s = Shot(&page);
    EXPECT_FALSE(page.GetSpeakersList().isVisible());
    EXPECT_TRUE(page.GetVolumeSlider().isVisible());
    EXPECT_TRUE(Near(s.pixel(19, 287 + 9), FrameColour(13532, 0))) << "step 2";
    EXPECT_FALSE(AnyNear(s, QRect(10, 328, 18, 18), FrameColour(13533, 0), 2)) << "no step 3";
    EXPECT_TRUE(AnyNear(s, QRect(10, 379, 300, 20), Qt::black, 60)) << "the closing line below it still";
}

namespace {

// A German catalogue made by msgfmt for the test's own language folder, taken down again at the end.
class GermanCatalogue {
public:
    explicit GermanCatalogue(const std::string& folder) : m_saved(Locale().GetBaseFolder())
    {
        // English with a second troubleshooting line of two lines' length, German with a short one
        // and a wide "Play music".
        const std::string second =
            "msgid \"Are your speakers turned on? Make sure that your speakers are switched on and are not muted.\"\n";
        Make(folder + "/en_US", second + "msgstr \"Are your speakers turned on? Make sure that your speakers are "
                                         "switched on and are not muted. Check the cable and the plug of each of "
                                         "them, and the volume knob on the speakers themselves.\"\n");
        Make(folder + "/de_DE", "msgid \"Play music\"\nmsgstr \"Musik zum Test jetzt abspielen\"\n\n" + second +
                                    "msgstr \"Sind die Lautsprecher an?\"\n");
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(win::Utf8ToUtf16(folder));
        Locale().AddCatalog(u"velmo");
        ready = Locale().SetLanguage(2);
    }
    ~GermanCatalogue()
    {
        ChangeUiLanguage(2);
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(m_saved);
    }
    bool ready = false;

private:
    static i18n::Locale& Locale() { return i18n::Locale::Get(); }
    static void Make(const std::string& folder, const std::string& po)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/velmo.po") << po;
        const auto run = testsupport::RunTool({"msgfmt", "-o", folder + "/velmo.mo", folder + "/velmo.po"});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    std::u16string m_saved;
};

} // namespace

// A "Play music" caption wider than 120 pixels in Tahoma 11 bold is drawn at 10 pixels, and a second
// troubleshooting line that takes more than 20 pixels at 11 pixels is drawn at 10, a short one at 11.
TEST_F(SpeakersPageTest, WideTranslationsAreDrawnSmaller)
{
    GermanCatalogue german(m_dir + "/Languages");
    ASSERT_TRUE(german.ready);
    CSpeakersPage& page = OpenSpeakersTab();
    EXPECT_EQ(page.GetPlayMusicFontHeight(), 11);
    Press(page.GetPlayMusicButton());
    Press(page.GetNoButton());
    ASSERT_EQ(page.GetState(), 5);
    Shot(&page);
    EXPECT_EQ(page.GetSecondStepFontHeight(), 10);

    ASSERT_TRUE(ChangeUiLanguage(86));
    EXPECT_EQ(page.GetPlayMusicButton().GetWindowText(), u"Musik zum Test jetzt abspielen");
    EXPECT_EQ(page.GetPlayMusicFontHeight(), 10);
    Shot(&page);
    EXPECT_EQ(page.GetSecondStepFontHeight(), 11);
}

namespace {

// No sound output at all.
class SpeakersPageNoSoundTest : public SpeakersPageFixture {
protected:
    void SetUp() override
    {
        SpeakersPageFixture::SetUp();
        UseNoSound();
        const auto backend = audio::CurrentBackend();
        ASSERT_TRUE(backend);
        ASSERT_TRUE(backend->Endpoints(audio::Direction::Playback).empty());
    }
};

} // namespace

TEST_F(SpeakersPageNoSoundTest, TheSoundCardMessageDisablesThePlayButtonAndFailsTheTab)
{
    CSpeakersPage& page = OpenSpeakersTab();
    EXPECT_EQ(page.GetState(), 0);
    EXPECT_FALSE(page.GetPlayMusicButton().isEnabled());
    EXPECT_EQ(Result(), 2);
    const QImage s = Shot(&page);
    const int left = InkColumns(s, QRect(0, 243, kPageWidth, 40)).first;
    ASSERT_GT(left, 30) << "the heading";
    EXPECT_TRUE(AnyNear(s, QRect(left - 32, 238, 34, 30), FrameColour(13534, 0), 2)) << "the cross beside it";
    EXPECT_FALSE(InkColumns(s, QRect(0, 4, kPageWidth, 20)).first >= 0) << "no chosen-speakers header";
    EXPECT_TRUE(IsRectEmpty(page.GetChangeLinkRect()));
    const RECT support = page.GetSupportLinkRect();
    ASSERT_FALSE(IsRectEmpty(support));
    EXPECT_TRUE(AnyNear(s, QRect(support.left, support.top, RectWidth(support), RectHeight(support)),
                        Rgb(CSpeakersPage::kLinkColour), 40));
    Click(&page, QPoint((support.left + support.right) / 2, (support.top + support.bottom) / 2));
    EXPECT_EQ(host.openedUrls.size(), 1u);

    // Play music stays disabled; a click on it changes nothing.
    Click(&page.GetPlayMusicButton(), QPoint(10, 10));
    EXPECT_EQ(page.GetState(), 0);
}
