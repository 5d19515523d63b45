// The volume managers on the program's own session and on a sound card's mixer (fake back end).
#include "devices/WMixerManager.h"
#include "platform/audio/FakeAudio.h"

#include <gtest/gtest.h>

using audio::Direction;

TEST(MixerControlScaleTest, PercentThroughTheSixteenBitControl)
{
    struct Case {
        float percent;
        DWORD value;
        float back;
    } cases[] = {{60, 39321, 60}, {0, 0, 0}, {100, 65535, 100}, {50, 32768, 50.0008f}, {150, 65535, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(IWMixerManager::ControlValue(c.percent, 65535), c.value) << c.percent;
        EXPECT_NEAR(IWMixerManager::ControlPercent(c.value, 65535), c.back, 1e-3) << c.percent;
    }
}

// With a session the volume is the program's own; the mixer-only operations change nothing.
TEST(MixerManagerTest, SessionPathSetsTheProgramsOwnVolume)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    CWMixerMgrOut out(fake);
    CWMixerMgrIn in(fake);
    ASSERT_TRUE(out.Open(0));
    ASSERT_TRUE(in.Open(-1));
    EXPECT_TRUE(out.OnSession());
    out.SetVolume(50);
    in.SetVolume(25);
    EXPECT_FLOAT_EQ(fake->SessionVolume(Direction::Playback), 0.5f);
    EXPECT_FLOAT_EQ(fake->SessionVolume(Direction::Capture), 0.25f);
    EXPECT_FLOAT_EQ(out.GetVolume(), 50);
    EXPECT_FLOAT_EQ(in.GetVolume(), 25);
    out.SetWaveVolume60();
    EXPECT_EQ(out.GetWaveVolume(), 0);
    ASSERT_TRUE(fake->SetSessionMute(Direction::Playback, true));
    out.Unmute();
    EXPECT_FALSE(fake->SessionMuted(Direction::Playback));

    // An index that no device has: nothing opens, nothing changes.
    CWMixerMgrOut none(fake);
    EXPECT_FALSE(none.Open(42));
    none.SetVolume(10);
    EXPECT_EQ(none.GetVolume(), 0);
    EXPECT_FLOAT_EQ(fake->SessionVolume(Direction::Playback), 0.5f);
}

TEST(MixerManagerTest, MixerPathWorksOnTheCardsElements)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    fake->UseMixer({{Direction::Playback, ""},
                    {Direction::Playback, "PCM"},
                    {Direction::Playback, "Mic"},
                    {Direction::Capture, "Mic"},
                    {Direction::Capture, "Loudness"}});
    CWMixerMgrOut out(fake);
    ASSERT_TRUE(out.Open(0));
    EXPECT_TRUE(out.OnMixer());
    out.SetVolume(60);
    EXPECT_FLOAT_EQ(fake->Mixer(Direction::Playback, "").level, 39321.0f / 65535);
    EXPECT_FLOAT_EQ(out.GetVolume(), 60);
    out.SetWaveVolume60();
    EXPECT_FLOAT_EQ(out.GetWaveVolume(), 60);
    out.MuteMicrophonePlayback();
    EXPECT_FALSE(fake->Mixer(Direction::Playback, "Mic").on);
    out.DisableBassBoost(); // no such element: nothing happens

    // A recording line without its own volume uses the microphone's.
    CWMixerMgrIn in(fake);
    ASSERT_TRUE(in.Open(-1));
    in.SetVolume(30);
    EXPECT_NEAR(fake->Mixer(Direction::Capture, "Mic").level, 0.3, 1e-4);
    EXPECT_NEAR(in.GetVolume(), 30, 1e-3);
    in.DisableLoudness();
    EXPECT_FALSE(fake->Mixer(Direction::Capture, "Loudness").on);

    // No mixer and no session: Open fails and every later call does nothing.
    fake->UseMixer({});
    CWMixerMgrOut bare(fake);
    EXPECT_FALSE(bare.Open(-1));
    bare.SetVolume(10);
    bare.Unmute();
    EXPECT_EQ(bare.GetVolume(), 0);
}
