// The fake back end's virtual clock: each device runs at its own rate, the speaker counts only what it
// played, and a vanished back end fails every call.
#include "platform/audio/FakeAudio.h"

#include <gtest/gtest.h>

using audio::Direction;

TEST(FakeAudioTest, DevicesRunAtTheirOwnRatesOnTheVirtualClock)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    fake->SetRates(32000, 30720); // the microphone's clock 4 % slow
    fake->SetMicSignal([](uint64_t i) { return int16_t(i); });
    std::string error;
    auto spk = fake->Open(Direction::Playback, "", 32000, error);
    auto mic = fake->Open(Direction::Capture, "fake_mic", 32000, error);
    ASSERT_TRUE(spk && mic) << error;
    EXPECT_FALSE(fake->Open(Direction::Capture, "unknown", 32000, error));

    std::vector<int16_t> block(8000, 7);
    ASSERT_TRUE(spk->Write(block.data(), block.size()));
    fake->Advance(100); // not started: nothing moves
    EXPECT_EQ(spk->Position(), 0u);
    ASSERT_TRUE(spk->Start() && mic->Start());
    fake->Advance(1000);
    EXPECT_EQ(fake->NowMs(), 1100u);
    EXPECT_EQ(spk->Position(), 8000u); // played all it had, then ran dry
    EXPECT_EQ(fake->Underruns(), 1u);
    EXPECT_EQ(fake->Played().size(), 32000u);
    EXPECT_EQ(mic->Position(), 30720u);
    std::vector<int16_t> got(40000);
    EXPECT_EQ(mic->Read(got.data(), got.size()), 30720);
    EXPECT_EQ(got[30719], int16_t(30719));

    spk->Reset();
    EXPECT_EQ(spk->Position(), 0u);
    fake->Disappear();
    EXPECT_TRUE(spk->Failed());
    EXPECT_FALSE(spk->Write(block.data(), 10));
    EXPECT_EQ(mic->Read(got.data(), 10), -1);
    EXPECT_TRUE(fake->Endpoints(Direction::Playback).empty());
}

TEST(FakeAudioTest, DeviceGuidsAreNameBasedAndStable)
{
    const GUID a = audio::DeviceGuid("alsa_output.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(a, audio::DeviceGuid("alsa_output.pci-0000_00_1f.3.analog-stereo"));
    EXPECT_FALSE(a == audio::DeviceGuid("alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"));
    EXPECT_EQ(a.Data3 >> 12, 5);          // version 5
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);   // RFC 4122 variant
    EXPECT_FALSE(a == GUID_NULL);
}
