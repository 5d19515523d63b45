#include "avsctrl/LevelMeter.h"
#include "avsctrl/PLCEx.h"
#include "avsctrl/VolumeLimiter.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TEST(PLCEx, TakesOnlyPositiveWholeNumbersOfFrames)
{
    // At 16 kHz the concealer's frame is 160 samples.
    const struct {
        int count;
        bool accepted;
    } cases[] = {{160, true}, {320, true}, {480, true}, {240, false}, {0, false}, {-160, false}, {161, false}};
    for (const auto& c : cases) {
        IPLCEx plc(16000);
        std::vector<float> in(600, 1000.0f), out(600, -7.0f);
        EXPECT_EQ(plc.ProcessGoodFrames(out.data(), in.data(), c.count), c.accepted) << c.count;
        const size_t touched = c.accepted ? static_cast<size_t>(c.count) : 0;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], i < touched ? 1000.0f : -7.0f) << c.count << " at " << i;
        std::fill(out.begin(), out.end(), -7.0f);
        EXPECT_EQ(plc.ConcealLostFrames(out.data(), c.count), c.accepted) << c.count;
        for (size_t i = touched; i < out.size(); ++i)
            ASSERT_EQ(out[i], -7.0f) << "wrote past the count " << c.count;
    }
}

TEST(PLCEx, WithoutAConcealerRefusesEverythingAndTouchesNothing)
{
    for (int rate : {0, 7, 44150, 96000}) {
        IPLCEx plc(rate);
        std::vector<float> in(441, 1.0f), out(441, -7.0f);
        EXPECT_FALSE(plc.ProcessGoodFrames(out.data(), in.data(), 441)) << rate;
        EXPECT_FALSE(plc.ConcealLostFrames(out.data(), 441)) << rate;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -7.0f; }));
    }
}

// Voiced sound (a 200 Hz tone) cut off by a loss is continued at its pitch and level for the first
// 10 ms, fades out over a long loss, and the next good frame comes back without a jump.
TEST(PLCEx, ConcealsAVoicedToneAtEachRate)
{
    for (int rate : {8000, 16000, 32000}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        IPLCEx plc(rate);
        const int frame = rate / 100;
        const auto tone = velmo_test::Tone(200, rate, static_cast<size_t>(rate), 8000.0);
        std::vector<float> out(static_cast<size_t>(frame));
        int at = 0;
        for (; at < 20 * frame; at += frame)
            ASSERT_TRUE(plc.ProcessGoodFrames(out.data(), tone.data() + at, frame));
        std::vector<float> lost(static_cast<size_t>(frame * 2));
        ASSERT_TRUE(plc.ConcealLostFrames(lost.data(), frame * 2));
        std::vector<float> first(lost.begin(), lost.begin() + frame);
        EXPECT_NEAR(velmo_test::RmsDb(first), velmo_test::RmsDb(tone), 3.0);
        EXPECT_NEAR(velmo_test::DominantFrequency(lost, rate), 200.0, 8.0);
        // The first concealed sample continues the signal (no jump larger than the tone's own steps x 3).
        const float step = static_cast<float>(2 * M_PI * 200 / rate * 8000.0);
        EXPECT_LT(std::fabs(lost[0] - tone[static_cast<size_t>(at - 1)]), 3 * step);

        std::vector<float> longLoss(static_cast<size_t>(frame * 10));
        ASSERT_TRUE(plc.ConcealLostFrames(longLoss.data(), frame * 10));
        std::vector<float> tail(longLoss.end() - frame, longLoss.end());
        EXPECT_LT(velmo_test::Rms(tail), 50.0) << "a long loss fades to silence";

        at += 12 * frame;
        ASSERT_TRUE(plc.ProcessGoodFrames(out.data(), tone.data() + at, frame));
        EXPECT_NEAR(out[static_cast<size_t>(frame - 1)], tone[static_cast<size_t>(at + frame - 1)], 0.5)
            << "the end of the first good frame is the received sound";
    }
}

TEST(LevelMeter, MetersWholeBlocksOnly)
{
    std::vector<int16_t> loud(300, 20000);
    CLevelMeter meter;
    meter.Process(loud.data(), 300);
    EXPECT_FALSE(meter.GetActivity()) << "300 samples meter nothing";
    loud.resize(640, 20000);
    meter.Process(loud.data(), 640);
    EXPECT_TRUE(meter.GetActivity());

    // Silence keeps it active for 300 ms, then it falls quiet.
    std::vector<float> quiet(320 * 29, 1.0f);
    meter.Process(quiet.data(), 29);
    EXPECT_TRUE(meter.GetActivity());
    meter.Process(quiet.data(), 1);
    EXPECT_FALSE(meter.GetActivity());
    const auto tone = velmo_test::Tone(440, 32000, 320, 3000);
    meter.Process(tone.data(), 1);
    EXPECT_TRUE(meter.GetActivity());
}

TEST(LevelMeter, NoiseFloorFallsAtOnceAndRisesSlowly)
{
    CLevelMeter meter;
    EXPECT_EQ(meter.GetSignalLevel_dB(), -100.0f);
    EXPECT_EQ(meter.GetNoiseLevel_dB(), -100.0f);
    const auto hum = velmo_test::Tone(440, 32000, 320 * 40, 100); // well below -40 dBFS
    meter.Process(hum.data(), 1);
    const float humDb = meter.GetSignalLevel_dB();
    EXPECT_LT(humDb, -40.0f);
    EXPECT_EQ(meter.GetNoiseLevel_dB(), humDb) << "the first frame sets the floor";
    const auto speech = velmo_test::Tone(440, 32000, 320 * 20, 3000);
    meter.Process(speech.data(), 20);
    EXPECT_NEAR(meter.GetSignalLevel_dB(), -23.8f, 0.5f) << "the RMS of a 3000 sine";
    EXPECT_NEAR(meter.GetNoiseLevel_dB(), humDb + 20 * CLevelMeter::kNoiseRise_dB, 0.01f);
    meter.Process(hum.data(), 1);
    EXPECT_NEAR(meter.GetNoiseLevel_dB(), humDb, 0.01f) << "a quieter frame lowers it at once";
}

TEST(VolumeLimiter, KeepsPeaksUnderTheCeilingAndQuietSoundUnchanged)
{
    EXPECT_NEAR(CVolumeLimiter::DefaultLevel(), 17.8929, 1e-3) << "natural logarithm";
    CVolumeLimiter limiter;
    limiter.SetLevel(CVolumeLimiter::DefaultLevel());
    const float ceiling = 32768.0f * std::pow(10.0f, (CVolumeLimiter::DefaultLevel() - 20.0f) / 20.0f);

    auto quiet = velmo_test::Tone(300, 32000, 640, 5000);
    std::vector<float> out(640, 0.0f);
    limiter.Process(quiet.data(), out.data(), 640);
    EXPECT_EQ(out, quiet);

    auto loud = velmo_test::Tone(300, 32000, 3200, 40000);
    limiter.Process(loud.data(), loud.data(), 3200); // in place
    float peak = 0;
    for (float v : loud)
        peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, ceiling + 0.01f);
    EXPECT_GT(peak, ceiling * 0.95f);

    std::vector<float> part(300, 30000.0f), untouched(300, -1.0f);
    limiter.Process(part.data(), untouched.data(), 300);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](float v) { return v == -1.0f; }));
}

} // namespace
