// The sound manager on a real PulseAudio daemon of the test's own: what it plays on the ringing
// speaker (the null sink "velmo_spk") is recorded from the sink's monitor with parec.
#include "guiutils/SndMan.h"
#include "platform/audio/DirectSound.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtils.h"
#include "testing/AudioAnalysis.h"
#include "testing/EnvGuard.h"
#include "testing/PulseDaemon.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace snd_man_pulse_tests {

namespace {

constexpr int kRate = 32000; // the sink's rate

class SndManPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // PulseAudio's client library, not built for ThreadSanitizer, locks inside itself in ways it cannot see.
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        SysUtilsInitialize();
        std::string error;
        ASSERT_TRUE(daemon.Start(&error)) << error;
        env.Set("XDG_CONFIG_HOME", folder.Path() + "/config");
        CRegSettings::SetIniModeFlag(0);
        audio::SetBackend(nullptr);
        audio::SetDirectSoundManualMixing(false);
        CSettingsReg::CAudioDevices devices;
        devices.Reset();
        devices.SpkDeviceNameIncomingDS = audio::DeviceGuid("velmo_spk");
        ASSERT_TRUE(devices.Save());
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        Snd::SndMan::Destroy();
        CRegSettings::SetIniModeFlag(-1);
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }
    // `seconds` of the speaker sink's monitor.
    std::vector<int16_t> Record(double seconds)
    {
        const std::string raw = folder.Path() + "/spk.raw";
        const long bytes = long(seconds * kRate) * 2;
        auto rec = daemon.Shell("parec --raw --device=velmo_spk.monitor --format=s16le --rate=32000 --channels=1 "
                                "| head -c " + std::to_string(bytes) + " > '" + raw + "'");
        EXPECT_EQ(rec.status, 0) << rec.err;
        std::ifstream file(raw, std::ios::binary);
        return velmo_test::FromS16le(
            std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    }
    // Of the 100 ms blocks from `from` on that hold sound, the share in which the tone `hz` is clearly
    // there, and how many hold it. A loaded machine may starve the mixer into gaps of silence, which
    // say nothing about what was played.
    struct Blocks {
        double share = 0;
        size_t withTone = 0;
    };
    static Blocks ToneBlocks(const std::vector<int16_t>& s, double hz, size_t from = 0)
    {
        Blocks b;
        size_t sounding = 0;
        for (size_t at = from; at + kRate / 10 <= s.size(); at += kRate / 10) {
            const std::vector<int16_t> block(s.begin() + long(at), s.begin() + long(at + kRate / 10));
            if (velmo_test::Rms(block) < 1000)
                continue;
            ++sounding;
            if (velmo_test::ToneShare(block, hz, kRate) > 0.2) // gaps within a block lower it; another tone gives ~0
                ++b.withTone;
        }
        b.share = sounding ? double(b.withTone) / double(sounding) : 0.0;
        return b;
    }

    // Whether the tone is heard in one of up to `tries` half-second recordings.
    bool Hears(double hz, int tries = 10)
    {
        for (int i = 0; i < tries; ++i)
            if (ToneBlocks(Record(0.5), hz).withTone > 0)
                return true;
        return false;
    }

    testsupport::PulseDaemon daemon;
    testsupport::TempFolder folder{"velmo-sndpulse"};
    testsupport::EnvGuard env;
};

} // namespace

TEST_F(SndManPulseTest, RingingLoopsOnTheRingingSpeakerUntilItsFacilityStops)
{
    Snd::SndMan::Create();
    Snd::PlaySound(0); // ringing: a 1.2 s tone of 425 Hz, looping
    ASSERT_EQ(Snd::SndMan::Get()->PlayingSets(testsupport::kWaitLimitMs)[3], std::vector<UINT>{0});
    // What plays is the tone; the first 200 ms may precede the start.
    const auto ringing = Record(2.0);
    ASSERT_EQ(ringing.size(), size_t(2 * kRate));
    EXPECT_GT(ToneBlocks(ringing, 425, kRate / 5).share, 0.8);
    // Past the sound's length it is still heard: it starts again at once.
    EXPECT_TRUE(Hears(425));

    // A chat message in its own facility leaves the ringing going.
    Snd::PlaySound(3);
    EXPECT_EQ(Snd::SndMan::Get()->PlayingSets(testsupport::kWaitLimitMs)[3], std::vector<UINT>{0});
    EXPECT_TRUE(Hears(425));

    Snd::StopFacility(3);
    ASSERT_EQ(Snd::SndMan::Get()->PlayingSets(testsupport::kWaitLimitMs)[3], std::vector<UINT>{});
    // What was queued before the stop plays out within the first half second.
    const auto after = Record(1.5);
    EXPECT_EQ(ToneBlocks(after, 425, kRate / 2).withTone, 0u);
    EXPECT_LT(velmo_test::Rms(std::vector<int16_t>(after.begin() + kRate / 2, after.end())), 100);

    // A switched-off sound still silences its facility: "no response" (500 Hz, 0.4 s) is cut at once
    // by the switched-off end-of-call sound.
    Snd::SndMan::Get()->SetEntry(9, {false, {}});
    Snd::PlaySound(7);
    Snd::PlaySound(9);
    ASSERT_EQ(Snd::SndMan::Get()->PlayingSets(testsupport::kWaitLimitMs)[1], std::vector<UINT>{});
    const auto cut = Record(0.6);
    EXPECT_EQ(ToneBlocks(cut, 500, kRate / 5).withTone, 0u);
}

} // namespace snd_man_pulse_tests
