// The ALSA back end on alsa-lib's "null" device, which plays into nothing and records silence: the
// stream calls and the played position without sound hardware.
#include "platform/audio/AudioBackend.h"

#include <gtest/gtest.h>

using audio::Direction;

TEST(AlsaAudioTest, NullDeviceStreamsPlayAndRecord)
{
    auto alsa = audio::MakeAlsaBackend();
    ASSERT_TRUE(alsa);
    EXPECT_STREQ(alsa->Name(), "alsa");
    std::string error;
    auto spk = alsa->Open(Direction::Playback, "null", 32000, error);
    ASSERT_TRUE(spk) << error;
    auto mic = alsa->Open(Direction::Capture, "null", 32000, error);
    ASSERT_TRUE(mic) << error;
    EXPECT_FALSE(alsa->Open(Direction::Playback, "no_such_pcm_device", 32000, error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(spk->Start());
    std::vector<int16_t> block(320, 1000);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(spk->Write(block.data(), block.size()));
    EXPECT_LE(spk->Position(), 3200u);
    EXPECT_FALSE(spk->Failed());

    ASSERT_TRUE(mic->Start());
    std::vector<int16_t> got(320, 7);
    EXPECT_EQ(mic->Read(got.data(), got.size()), 320);
    EXPECT_EQ(mic->Position(), 320u);
    spk->Reset();
    EXPECT_EQ(spk->Position(), 0u);
    // Wrong directions fail.
    EXPECT_EQ(spk->Read(got.data(), 1), -1);
    EXPECT_FALSE(mic->Write(block.data(), 1));
}
