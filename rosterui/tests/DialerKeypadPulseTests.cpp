// The dialer keypad without a dialer on a real PulseAudio daemon of the test's own: a key's tone is
// heard on the speaker (the null sink's monitor recorded with parec) with both its frequencies, and
// the key's sound name is in the log (read back with the log decoder).
#include "rosterui/DialerKeypadDlg.h"

#include "guiutils/SndMan.h"
#include "platform/audio/DirectSound.h"
#include "platform/ui/QtLoop.h"
#include "runtime/SettingsReg.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/AudioAnalysis.h"
#include "testing/EnvGuard.h"
#include "testing/PulseDaemon.h"
#include "testing/ServerProcess.h"

#include <QTest>

#include <algorithm>

namespace dialer_keypad_pulse_tests {

namespace {

class KeypadPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        SysUtilsInitialize();
        env.Set("XDG_CONFIG_HOME", folder.Path() + "/config");
        env.Set("XDG_DATA_HOME", folder.Path() + "/data");
        std::string error;
        ASSERT_TRUE(daemon.Start(&error)) << error;
        CRegSettings::SetIniModeFlag(0);
        ASSERT_TRUE(log_tests::StartTestLog());
        audio::SetBackend(nullptr);
        audio::SetDirectSoundManualMixing(false);
        CSettingsReg::CAudioDevices devices;
        devices.Reset();
        devices.SpkDeviceNameIncomingDS = audio::DeviceGuid("velmo_spk");
        ASSERT_TRUE(devices.Save());
        win::ui::SetProcessGuiLoop(&loop);
        Snd::SndMan::Create();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        Snd::SndMan::Destroy();
        LogShutdown();
        win::ui::SetProcessGuiLoop(nullptr);
        CRegSettings::SetIniModeFlag(-1);
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }

    testsupport::TempFolder folder{"velmo-keypad"};
    testsupport::EnvGuard env;
    testsupport::PulseDaemon daemon;
    win::ui::QtLoop loop;
};

} // namespace

TEST_F(KeypadPulseTest, AKeyWithoutADialerPlaysItsToneAndLogsItsName)
{
    CDialerKeypadDlg keypad(nullptr);
    ASSERT_TRUE(keypad.Create(nullptr));
    keypad.resize(158, 112);
    keypad.show();
    CBtnEx& one = keypad.GetKey(0);
    EXPECT_EQ(one.geometry(), QRect(0, 0, 50, 25));
    EXPECT_EQ(keypad.GetKey(9).geometry(), QRect(53, 84, 50, 27)) << "the bottom row's middle is 0";

    QTest::mouseClick(&one, Qt::LeftButton, {}, QPoint(25, 12));
    // Whatever the sound manager's worker had queued has run (a hang guard, not a timing condition).
    Snd::SndMan::Get()->PlayingSets(20000);
    Snd::SndMan::Destroy();

    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    const auto has = [&](const char16_t* file, const char16_t* text) {
        return std::any_of(log.records.begin(), log.records.end(), [&](const log_tests::LogRecord& r) {
            return r.file == file && r.text == text;
        });
    };
    EXPECT_TRUE(has(u"DialerKeypadDlg", u"SND: PlaySound DIAL1"));
    EXPECT_TRUE(has(u"SndMan", u"SND: +Playing 24 (facility=0)")) << "the manager started the key's tone";
}

TEST_F(KeypadPulseTest, AKeysToneIsHeardOnTheSpeakerWithItsTwoFrequencies)
{
    CDialerKeypadDlg keypad(nullptr);
    ASSERT_TRUE(keypad.Create(nullptr));
    keypad.resize(158, 112);
    keypad.show();
    // Three seconds of the speaker from before the press: the 150 ms tone of "5" (770 Hz and 1336 Hz)
    // falls inside them even when the machine is slow to start it.
    constexpr int kRate = 22050;
    testsupport::MonitorRecording listen(daemon, "velmo_spk.monitor", size_t(3 * kRate) * 2,
                                         daemon.Folder() + "/key.raw");
    ASSERT_TRUE(listen.WaitListening());
    CBtnEx& five = keypad.GetKey(4);
    QTest::mouseClick(&five, Qt::LeftButton, {}, QPoint(25, 12));
    std::string error;
    const std::vector<int16_t> heard = listen.Finish(&error);
    const std::vector<int16_t> tone = velmo_test::LoudPart(heard, 1000);
    ASSERT_GT(tone.size(), size_t(kRate / 20)) << "no tone heard; parec: " << error;
    // Measured in 40 ms pieces, each by its power: a busy machine's stall may cut the tone in two.
    const auto share = [&](double hz) { return velmo_test::PowerWeightedToneShare(tone, hz, kRate, kRate / 25); };
    const double low = share(770), high = share(1336);
    EXPECT_GT(low, 0.25);
    EXPECT_GT(high, 0.25);
    EXPECT_GT(low + high, 0.8) << "the two key frequencies carry the sound";
    // Another key's frequencies are not in it.
    EXPECT_LT(share(697), 0.05);
    EXPECT_LT(share(1209), 0.05);
}

} // namespace dialer_keypad_pulse_tests
