// The format converter between the engine's 32 kHz mono and a device's own format.
#include "devices/AudioSink.h"
#include "devices/tests/DevicesTestSupport.h"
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

// The engine on devices that take only 48 kHz stereo, as a sound card's hardware device may: both
// streams open in that format and convert, the speaker plays the engine's 1 kHz tone on both channels
// and the engine hears the microphone's 1 kHz tone, each at its length.
TEST(AudioSinkTest, EngineRunsOnDevicesThatTakeOnly48kStereo)
{
    using audio::Direction;
    devices_tests::FakeEngine e;
    e.backend->SetDeviceFormat(Direction::Playback, {48000, 2});
    e.backend->SetDeviceFormat(Direction::Capture, {48000, 2});
    e.backend->SetMicSignal([](uint64_t i) { return int16_t(std::lround(8000 * std::sin(2 * M_PI * 1000 * double(i) / 48000))); });
    ASSERT_EQ(e.Initialize(), S_OK);
    ASSERT_TRUE(e.engine->Speaker().Converts());
    EXPECT_EQ(e.engine->Speaker().DeviceFormat(), audio::Format(48000, 2));

    // The speaker answers every frame with the next 10 ms of a 1 kHz tone.
    class ToneEvents : public devices_tests::RecordingEvents {
    public:
        void Process(float* speaker, float* microphone, int count) override
        {
            RecordingEvents::Process(speaker, microphone, count);
            for (int i = 0; i < count; ++i, ++n)
                speaker[i] = static_cast<float>(12000 * std::sin(2 * M_PI * 1000 * double(n) / 32000));
        }
        uint64_t n = 0;
    };
    CObjPtr<ToneEvents> events = new ToneEvents;
    e.engine->SetEvents(events.Get());
    e.engine->Run();
    e.engine->TopUp();
    for (int i = 0; i < 700; ++i) // 7 s: past the first clock measurement at 6 s
        e.Step();

    // Played: stereo frames with equal channels, the tone at 1 kHz and its level; nothing ran dry.
    const std::vector<int16_t> played = e.backend->Played();
    ASSERT_EQ(played.size(), 2u * 48000 * 7);
    std::vector<int16_t> left;
    for (size_t i = 0; i < played.size(); i += 2) {
        ASSERT_EQ(played[i], played[i + 1]) << i;
        left.push_back(played[i]);
    }
    EXPECT_EQ(e.backend->Underruns(), 0u);
    EXPECT_NEAR(velmo_test::DominantFrequency(std::vector<int16_t>(left.end() - 48000, left.end()), 48000), 1000, 1);
    EXPECT_NEAR(velmo_test::Rms(left, 4800), 12000 / std::sqrt(2.0), 300);
    // Length: every engine frame became 480 device frames, played or still queued, but for the
    // converter's start-up.
    const double written = double(left.size()) + double(e.backend->Queued()) / 2;
    EXPECT_NEAR(written, events->frames * 480.0, 480);

    // Heard: the microphone's 1 kHz tone at the engine's 32 kHz, at its level, as fast as the speaker
    // plays (the positions of both converting streams count in the engine's samples).
    ASSERT_GT(events->mic.size(), 32000u * 6);
    EXPECT_NEAR(velmo_test::DominantFrequency(std::vector<float>(events->mic.end() - 32000, events->mic.end()), 32000),
                1000, 1);
    EXPECT_NEAR(velmo_test::Rms(events->mic, 3200), 8000 / std::sqrt(2.0), 300);
    EXPECT_NEAR(e.engine->ClockRatio(), 1.0, 0.002);
    EXPECT_NEAR(double(e.engine->MicBuffer().TotalWritten()) / 2, 32000.0 * 7, 640);
}
