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

// A device that takes one format only, as a sound card's hardware device: other formats are refused
// and the native one is told; its frames carry interleaved channels.
TEST(FakeAudioTest, ADeviceOfOneFormatRefusesOthersAndTellsItsOwn)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    audio::Format native;
    EXPECT_FALSE(fake->NativeFormat(Direction::Playback, "", 32000, native)); // any format goes
    fake->SetDeviceFormat(Direction::Playback, {48000, 2});
    fake->SetDeviceFormat(Direction::Capture, {48000, 2});
    fake->SetMicSignal([](uint64_t i) { return int16_t(i + 1); });
    std::string error;
    EXPECT_FALSE(fake->Open(Direction::Playback, "", 32000, error));
    EXPECT_FALSE(fake->Open(Direction::Capture, "", {48000, 1}, error));
    ASSERT_TRUE(fake->NativeFormat(Direction::Capture, "", 32000, native));
    EXPECT_EQ(native, audio::Format(48000, 2));
    auto spk = fake->Open(Direction::Playback, "", native, error);
    auto mic = fake->Open(Direction::Capture, "", native, error);
    ASSERT_TRUE(spk && mic) << error;

    const int16_t frames[] = {1, -1, 2, -2, 3};
    ASSERT_TRUE(spk->Write(frames, 5)); // a half frame is dropped
    ASSERT_TRUE(spk->Start() && mic->Start());
    fake->Advance(1); // 48 frames
    EXPECT_EQ(spk->Position(), 2u);
    const std::vector<int16_t> played = fake->Played();
    ASSERT_EQ(played.size(), 96u);
    EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 5), (std::vector<int16_t>{1, -1, 2, -2, 0}));
    EXPECT_EQ(mic->Position(), 48u);
    int16_t got[5] = {};
    EXPECT_EQ(mic->Read(got, 5), 4); // whole frames only
    EXPECT_EQ(std::vector<int16_t>(got, got + 4), (std::vector<int16_t>{1, 1, 2, 2}));
}
