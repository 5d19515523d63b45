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
    // The share of 100 ms blocks in which the tone `hz` is clearly there.
    static double ToneBlocks(const std::vector<int16_t>& s, double hz, size_t from = 0)
    {
        size_t with = 0, blocks = 0;
        for (size_t at = from; at + kRate / 10 <= s.size(); at += kRate / 10, ++blocks) {
            const std::vector<int16_t> block(s.begin() + long(at), s.begin() + long(at + kRate / 10));
            if (velmo_test::Rms(block) > 1000 && velmo_test::ToneShare(block, hz, kRate) > 0.5)
                ++with;
        }
        return blocks ? double(with) / double(blocks) : 0.0;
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
    // Longer than the sound: it starts again at once. The first 200 ms may precede the start.
    const auto ringing = Record(3.0);
    ASSERT_EQ(ringing.size(), size_t(3 * kRate));
    EXPECT_GT(ToneBlocks(ringing, 425, kRate / 5), 0.9);

    // A chat message (1320 Hz) plays beside it in its own facility.
    Snd::PlaySound(3);
    const auto both = Record(0.2);
    EXPECT_GT(velmo_test::ToneShare(both, 425, kRate) + velmo_test::ToneShare(both, 1320, kRate), 0.6);
    EXPECT_GT(velmo_test::ToneShare(both, 425, kRate), 0.1);

    Snd::StopFacility(3);
    ASSERT_EQ(Snd::SndMan::Get()->PlayingSets(testsupport::kWaitLimitMs)[3], std::vector<UINT>{});
    // What was queued before the stop plays out within the first half second.
    const auto after = Record(1.5);
    EXPECT_EQ(ToneBlocks(after, 425, kRate / 2), 0.0);
    EXPECT_LT(velmo_test::Rms(std::vector<int16_t>(after.begin() + kRate / 2, after.end())), 100);
}
