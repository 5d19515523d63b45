// The format converter between the engine's 32 kHz mono and a device's own format.
#include "devices/AudioSink.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

WAVEFORMATEX FloatFormat(WORD tag, DWORD rate, WORD channels)
{
    WAVEFORMATEX f;
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<WORD>(4 * channels);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = 32;
    return f;
}

constexpr WORD kEngineTag = 1; // 32-bit floats on the 16-bit scale
constexpr WORD kDeviceTag = 3; // 32-bit floats -1..1

} // namespace

// A speaker mixing at 48 kHz stereo: each 10 ms takes 320 engine samples and gives 480 frames with the
// same value on both channels, scaled to -1..1.
TEST(AudioSinkTest, EngineFramesBecomeStereoFloatAt48k)
{
    CAudioSink sink;
    sink.SetFormats(FloatFormat(kEngineTag, 32000, 1), FloatFormat(kDeviceTag, 48000, 2));
    const std::vector<float> tone = velmo_test::Tone(1000, 32000, 32000, 16000);
    std::vector<float> out(480 * 2);
    std::vector<float> left;
    DWORD flags = 99;
    for (size_t block = 0; block < 100; ++block) {
        ASSERT_EQ(sink.PutData(tone.data() + block * 320, 320), 320u);
        const DWORD got = sink.GetData(out.data(), 480, &flags);
        EXPECT_EQ(flags, 0u);
        if (block >= 2) { // past the converter's start-up
            EXPECT_EQ(got, 480u) << block;
        }
        for (DWORD i = 0; i < got; ++i) {
            ASSERT_EQ(out[2 * i], out[2 * i + 1]);
            left.push_back(out[2 * i]);
        }
    }
    // 16000 on the 16-bit scale is about 0.49; the tone keeps its frequency.
    double peak = 0;
    for (size_t i = 4800; i < left.size(); ++i)
        peak = std::max(peak, std::abs(double(left[i])));
    EXPECT_NEAR(peak, 16000.0 / 32767, 0.02);
    EXPECT_GT(velmo_test::PowerAt(left, 1000, 48000, 4800), 100 * velmo_test::PowerAt(left, 1500, 48000, 4800));

    // Nothing asked: silence flagged, the count returned.
    EXPECT_EQ(sink.GetData(nullptr, 480, &flags), 480u);
    EXPECT_EQ(flags, AUDCLNT_BUFFERFLAGS_SILENT);
}

// A microphone at 44.1 kHz: 441 frames make 320 engine samples on the 16-bit scale; at 22050 Hz the
// chunks are 20 ms, so nothing comes until 20 ms are there.
TEST(AudioSinkTest, MicrophoneRatesConvertInTheirChunks)
{
    struct Case {
        DWORD rate;
        DWORD framesPer10ms;
        DWORD firstChunkMs;
    } cases[] = {{44100, 441, 10}, {22050, 220, 20}, {11025, 110, 40}, {32000, 320, 10}};
    for (const auto& c : cases) {
        CAudioSink sink;
        sink.SetFormats(FloatFormat(kDeviceTag, c.rate, 1), FloatFormat(kEngineTag, 32000, 1));
        std::vector<float> in(c.rate, 0.25f);
        std::vector<float> out(320);
        DWORD flags = 0;
        DWORD put = 0, got = 0;
        for (DWORD ms = 10; ms <= 200; ms += 10) {
            const DWORD frames = c.rate * ms / 1000 - put;
            sink.PutData(in.data() + put, frames);
            put += frames;
            const DWORD n = sink.GetData(out.data(), 320, &flags);
            if (ms < c.firstChunkMs) {
                EXPECT_EQ(n, 0u) << c.rate << " at " << ms;
            }
            got += n;
            if (n && ms >= 100) { // settled: the value carried over on the 16-bit scale
                EXPECT_NEAR(out[n - 1], 0.25 * 32767, 50) << c.rate;
            }
        }
        // Every call from the first chunk on delivers, but for the resampler's start-up.
        EXPECT_GE(got, ((200 - c.firstChunkMs) / 10 + 1) * 320 - 2 * 320) << c.rate;
        EXPECT_LE(got, 20u * 320) << c.rate;
    }
}
