// The recorder's wave devices: on the fake back end with its virtual clock (device choice, buffers,
// the end mark, positions and levels) and on a PulseAudio daemon of the test's own (a tone fed into
// the microphone sink arrives in 1152-byte blocks; three played blocks come out of the speaker sink
// and end with one end notification).
#include "recording/WaveDevices.h"

#include "devices/DSDevice.h"
#include "platform/audio/FakeAudio.h"
#include "testing/AudioAnalysis.h"
#include "testing/PulseBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace {

constexpr auto kDeviceLimit = std::chrono::seconds(60); // hang guard only

class Sink : public CAudCapDeviceNotify {
public:
    void OnAudioCaptureStream(const BYTE* bytes, DWORD length) override
    {
        std::lock_guard l(m);
        lengths.push_back(length);
        const auto* s = reinterpret_cast<const int16_t*>(bytes);
        samples.insert(samples.end(), s, s + length / 2);
        cv.notify_all();
    }
    bool WaitFor(size_t blocks)
    {
        std::unique_lock l(m);
        return cv.wait_for(l, kDeviceLimit, [&] { return lengths.size() >= blocks; });
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<DWORD> lengths;
    std::vector<int16_t> samples;
};

// Plays `blocks` blocks of a 440 Hz tone (the last with the end flag), then has nothing.
class Source : public CAudRenDeviceNotify {
public:
    explicit Source(int blocks, double amplitude = 10000.0) : left(blocks), amp(amplitude) {}
    void OnAudioPlayEndOfStream() override
    {
        std::lock_guard l(m);
        ++ends;
        cv.notify_all();
    }
    void OnAudioPlayPosition(DWORD ms) override
    {
        std::lock_guard l(m);
        positions.push_back(ms);
    }
    void OnAudioPlayLevel(DWORD level) override
    {
        std::lock_guard l(m);
        levels.push_back(level);
    }
    bool OnAudioPlayNeedData(BYTE* buffer, DWORD& length, bool& end) override
    {
        std::lock_guard l(m);
        if (left <= 0)
            return false;
        auto* s = reinterpret_cast<int16_t*>(buffer);
        for (DWORD i = 0; i < length / 2; ++i, ++phase)
            s[i] = static_cast<int16_t>(amp * std::sin(2.0 * M_PI * 440.0 * double(phase) / kWaveRate));
        end = --left == 0;
        ++asked;
        return true;
    }
    bool WaitEnd()
    {
        std::unique_lock l(m);
        return cv.wait_for(l, kDeviceLimit, [&] { return ends > 0; });
    }
    std::mutex m;
    std::condition_variable cv;
    int left;
    double amp;
    uint64_t phase = 0;
    int ends = 0, asked = 0;
    std::vector<DWORD> positions, levels;
};

class FakeWaveTest : public ::testing::Test {
protected:
    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
};

} // namespace

TEST_F(FakeWaveTest, NoDeviceOfTheKindFailsTheOpen)
{
    fake->SetEndpoints(audio::Direction::Capture, {});
    fake->SetEndpoints(audio::Direction::Playback, {});
    Sink sink;
    CAudCapDevice cap(&sink, fake, WavePacing::Pump);
    EXPECT_FALSE(cap.Open(GUID_NULL));
    EXPECT_FALSE(cap.IsOpen());
    CAudRenDevice ren(nullptr, fake, WavePacing::Pump);
    EXPECT_FALSE(ren.Open(GUID_NULL));
    EXPECT_EQ(ren.GetPosition(), 0u);
    EXPECT_EQ(ren.GetVolume(), 0u);
}

TEST_F(FakeWaveTest, CaptureDeliversWholeBlocksOnlyWhileRunning)
{
    fake->SetEndpoints(audio::Direction::Capture, {{"mic_a", "A", 0}, {"mic_b", "B", 1}});
    fake->SetMicSignal([](uint64_t n) { return static_cast<int16_t>(n % 1000); });
    Sink sink;
    CAudCapDevice cap(&sink, fake, WavePacing::Pump);
    // A stale or unknown id opens the default device (the fake's first).
    ASSERT_TRUE(cap.Open(audio::DeviceGuid("gone")));
    EXPECT_EQ(cap.GetPosition(), 0u);
    fake->Advance(100);
    cap.Pump();
    EXPECT_TRUE(sink.lengths.empty()) << "opened, not started";

    cap.Start();
    fake->Advance(200); // 4410 samples: 7 whole blocks
    cap.Pump();
    ASSERT_EQ(sink.lengths.size(), 7u);
    for (DWORD l : sink.lengths)
        EXPECT_EQ(l, kWaveBlockBytes);
    for (size_t i = 0; i < sink.samples.size(); ++i)
        ASSERT_EQ(sink.samples[i], static_cast<int16_t>(i % 1000)) << i;
    EXPECT_EQ(cap.GetPosition(), 200u);

    cap.Stop();
    fake->Advance(200);
    cap.Pump();
    EXPECT_EQ(sink.lengths.size(), 7u) << "nothing after the stop";
    EXPECT_EQ(cap.GetPosition(), 0u);

    // The buffers are in use again after a new start.
    cap.Start();
    fake->Advance(200);
    cap.Pump();
    EXPECT_EQ(sink.lengths.size(), 14u);
    cap.Close();
    EXPECT_FALSE(cap.IsOpen());
}

// A microphone that makes up silence as fast as it is read (a sound server's null device): the
// fake's clock, its devices and its speakers, with such a capture stream.
class MadeUpSilence : public audio::FakeBackend {
public:
    std::unique_ptr<audio::IStream> Open(audio::Direction direction, const std::string& name,
                                         const audio::Format& format, std::string& error) override
    {
        if (direction != audio::Direction::Capture)
            return FakeBackend::Open(direction, name, format, error);
        struct Stream : audio::IStream {
            bool Start() override { return true; }
            void Reset() override { position = 0; }
            bool Write(const int16_t*, size_t) override { return false; }
            long Read(int16_t* samples, size_t count) override
            {
                std::fill_n(samples, count, int16_t(0));
                position += count;
                return static_cast<long>(count);
            }
            uint64_t Position() override { return position; }
            bool Failed() override { return false; }
            uint64_t position = 0;
        };
        return std::make_unique<Stream>();
    }
};

// Such a microphone records no more than the time it ran: two seconds of the back end's clock give
// two seconds of sound (and a block ahead), not whatever the line's thread can read meanwhile.
TEST(WaveCapturePacing, AMicrophoneThatMakesSoundUpIsReadAtTheClocksPace)
{
    auto backend = std::make_shared<MadeUpSilence>();
    Sink sink;
    CAudCapDevice cap(&sink, backend, WavePacing::Pump);
    ASSERT_TRUE(cap.Open(GUID_NULL));
    cap.Start();
    for (int i = 0; i < 10; ++i)
        cap.Pump();
    EXPECT_LE(sink.lengths.size(), 1u) << "nothing but the block ahead before the clock moves";
    for (int ms = 0; ms < 2000; ms += 10) {
        backend->Advance(10);
        cap.Pump();
        cap.Pump();
    }
    // The buffers come back to the line on the device's worker: the last ones may still be on their way.
    const size_t least = 2000u * kWaveRate / 1000 / kWaveBlockSamples - 1;
    for (const auto end = std::chrono::steady_clock::now() + kDeviceLimit;
         sink.lengths.size() < least && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cap.Pump();
    }
    const size_t blocks = sink.lengths.size();
    EXPECT_GE(blocks, least);
    EXPECT_LE(blocks, 2000u * kWaveRate / 1000 / kWaveBlockSamples + 1);
    cap.Close();
}

TEST_F(FakeWaveTest, PlaybackQueuesWhatTheSourceHasAndEndsOnce)
{
    Source source(3);
    CAudRenDevice ren(&source, fake, WavePacing::Pump);
    ASSERT_TRUE(ren.Open(GUID_NULL));
    EXPECT_EQ(source.asked, 3);
    EXPECT_EQ(ren.QueuedBuffers(), 3u) << "97 buffers never queued";
    fake->Advance(500);
    ren.Pump();
    EXPECT_EQ(ren.GetPosition(), 0u) << "paused until restarted";
    EXPECT_TRUE(fake->Played().empty() || velmo_test::Rms(fake->Played()) == 0.0);

    ren.Restart();
    fake->Advance(200);
    ren.Pump();
    ASSERT_TRUE(source.WaitEnd());
    EXPECT_EQ(source.ends, 1);
    EXPECT_EQ(ren.QueuedBuffers(), 0u);
    std::vector<int16_t> played = fake->Played();
    std::vector<int16_t> tone;
    for (int16_t v : played)
        if (v != 0 || !tone.empty())
            tone.push_back(v);
    ASSERT_GE(tone.size(), 3 * kWaveBlockSamples - 1);
    tone.resize(3 * kWaveBlockSamples);
    EXPECT_GT(velmo_test::ToneShare(tone, 440, kWaveRate), 0.9);
    {
        std::lock_guard l(source.m);
        ASSERT_EQ(source.levels.size(), 3u);
        for (DWORD level : source.levels)
            EXPECT_EQ(level, 30u) << "peak 10000 / 327";
        EXPECT_EQ(source.positions.back(), 3 * kWaveBlockSamples * 1000 / kWaveRate);
    }
    ren.Stop();
    EXPECT_EQ(ren.GetPosition(), 0u);
}

// A wave-out line: a pause holds the sound at the played position (what the device was given and did
// not play goes back to the queue, the partly played buffer from where it stopped), the restart plays
// on from there with nothing lost or repeated, each buffer comes back once, and a reset starts the
// position again from 0 and hands nothing back.
TEST_F(FakeWaveTest, AWaveOutLinePausesWhereItIsAndPlaysOnFromThere)
{
    struct Done {
        std::vector<WAVEHDR*> headers;
        static void Proc(HWAVE, UINT message, void* instance, WAVEHDR* header)
        {
            if (message == WOM_DONE)
                static_cast<Done*>(instance)->headers.push_back(header);
        }
    } done;
    HWAVE line = nullptr;
    ASSERT_EQ(waveOutOpen(&line, fake, GUID_NULL, 8000, &Done::Proc, &done, WavePacing::Pump), MMSYSERR_NOERROR);
    // Four buffers of 800 samples (100 ms at 8000 Hz), each sample its own running number.
    std::array<std::vector<int16_t>, 4> data;
    std::array<WAVEHDR, 4> headers{};
    for (size_t i = 0; i < 4; ++i) {
        for (int k = 0; k < 800; ++k)
            data[i].push_back(static_cast<int16_t>(i * 800 + k + 1));
        headers[i].lpData = reinterpret_cast<BYTE*>(data[i].data());
        headers[i].dwBufferLength = 1600;
        ASSERT_EQ(waveOutWrite(line, &headers[i]), MMSYSERR_NOERROR);
        EXPECT_TRUE(headers[i].dwFlags & WHDR_INQUEUE);
    }
    uint64_t position = 99;
    ASSERT_EQ(waveOutGetPosition(line, position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, 0u) << "opened paused";

    waveOutRestart(line);
    fake->Advance(150);
    PumpWaveLine(line);
    waveOutGetPosition(line, position);
    EXPECT_EQ(position, 1200u);
    ASSERT_EQ(done.headers.size(), 1u);
    EXPECT_EQ(done.headers[0], &headers[0]);
    EXPECT_FALSE(headers[0].dwFlags & WHDR_INQUEUE);

    waveOutPause(line);
    fake->Advance(500);
    PumpWaveLine(line);
    waveOutGetPosition(line, position);
    EXPECT_EQ(position, 1200u) << "held while paused";
    EXPECT_EQ(done.headers.size(), 1u);

    waveOutRestart(line);
    fake->Advance(300);
    PumpWaveLine(line);
    waveOutGetPosition(line, position);
    EXPECT_EQ(position, 3200u);
    ASSERT_EQ(done.headers.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(done.headers[i], &headers[i]);
    // What sounded: 1..1200, silence while paused, then 1201..3200.
    std::vector<int16_t> sound;
    for (int16_t v : fake->Played())
        if (v != 0)
            sound.push_back(v);
    ASSERT_EQ(sound.size(), 3200u);
    for (size_t k = 0; k < sound.size(); ++k)
        ASSERT_EQ(sound[k], static_cast<int16_t>(k + 1)) << "sample " << k;

    waveOutWrite(line, &headers[0]);
    waveOutReset(line);
    EXPECT_FALSE(headers[0].dwFlags & WHDR_INQUEUE);
    waveOutGetPosition(line, position);
    EXPECT_EQ(position, 0u);
    fake->Advance(200);
    PumpWaveLine(line);
    EXPECT_EQ(done.headers.size(), 4u) << "a reset hands nothing back";
    EXPECT_EQ(waveOutClose(line), MMSYSERR_NOERROR);
}

TEST_F(FakeWaveTest, VolumeIsTheSessionVolume)
{
    CAudRenDevice ren(nullptr, fake, WavePacing::Pump);
    ASSERT_TRUE(ren.Open(GUID_NULL));
    EXPECT_EQ(ren.GetVolume(), 100u);
    ASSERT_TRUE(ren.SetVolume(65535 / 2));
    EXPECT_NEAR(fake->SessionVolume(audio::Direction::Playback), 0.5f, 0.001f);
    EXPECT_EQ(ren.GetVolume(), 49u) << "truncated";
}

// ---- on PulseAudio ----

namespace {

class PulseWaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
    }
    testsupport::PulseDaemon daemon;
};

// The share of the sound's power that the 440 Hz tone holds, in 40 ms pieces weighed by their power:
// a busy machine's stall may leave a gap in the sound and move the tone's phase after it.
double ToneHeld(const std::vector<int16_t>& loud)
{
    return velmo_test::PowerWeightedToneShare(loud, 440, kWaveRate, kWaveRate / 25);
}

} // namespace

TEST_F(PulseWaveTest, ToneFedToTheMicrophoneArrivesInBlocks)
{
    Sink sink;
    CAudCapDevice cap(&sink);
    ASSERT_TRUE(cap.Open(audio::DeviceGuid("velmo_mic.monitor")));
    cap.Start();
    auto feed = daemon.Shell("sox -n -t raw -r 22050 -e signed -b 16 -c 1 - synth 1 sine 440 vol 0.3 | "
                             "pacat --raw --device=velmo_mic --format=s16le --rate=22050 --channels=1");
    ASSERT_EQ(feed.status, 0) << feed.err;
    ASSERT_TRUE(sink.WaitFor(40)); // a second of sound is 38 blocks; the sink's silence comes on after it
    cap.Close();
    std::vector<int16_t> loud;
    {
        std::lock_guard l(sink.m);
        for (DWORD len : sink.lengths)
            ASSERT_EQ(len, kWaveBlockBytes);
        loud = velmo_test::LoudPart(sink.samples, 1000);
    }
    ASSERT_GT(loud.size(), 5000u);
    EXPECT_GT(ToneHeld(loud), 0.9);
}

TEST_F(PulseWaveTest, ThreeBlocksPlayAndEndOnce)
{
    Source source(3, 16000.0);
    CAudRenDevice ren(&source);
    ASSERT_TRUE(ren.Open(audio::DeviceGuid("velmo_spk")));
    EXPECT_EQ(ren.QueuedBuffers(), 3u);
    testsupport::MonitorRecording listen(daemon, "velmo_spk.monitor", 88200, daemon.Folder() + "/spk.raw");
    // Playing starts once parec listens.
    const bool listening = listen.WaitListening();
    ren.Restart();
    ASSERT_TRUE(source.WaitEnd());
    std::string err;
    const std::vector<int16_t> recorded = listen.Finish(&err);
    ASSERT_TRUE(listening);
    EXPECT_EQ(source.ends, 1);
    const std::vector<int16_t> loud = velmo_test::LoudPart(recorded, 1000);
    ASSERT_GT(loud.size(), 1000u) << err; // the monitor may join a little late
    EXPECT_GT(ToneHeld(loud), 0.9);
}

// Play pressed again before any sound has played: the speaker sink is suspended, so the stream takes
// nothing beyond its own buffer. Starting, stopping, reopening and starting again return without
// waiting for the device, and once it plays the second start's sound comes out and ends once.
TEST_F(PulseWaveTest, PlayingAgainBeforeTheSoundStartsNeitherBlocksNorStalls)
{
    ASSERT_EQ(daemon.Shell("pactl suspend-sink velmo_spk 1").status, 0);
    Source source(40, 16000.0); // a second of tone, more than the stream holds
    CAudRenDevice ren(&source);
    ASSERT_TRUE(ren.Open(audio::DeviceGuid("velmo_spk")));
    auto playTwice = std::async(std::launch::async, [&] {
        ren.Restart();
        ren.Stop();
        {
            std::lock_guard l(source.m);
            source.left = 40;
        }
        const bool opened = ren.Open(audio::DeviceGuid("velmo_spk"));
        ren.Restart();
        return opened;
    });
    const bool returned = playTwice.wait_for(kDeviceLimit) == std::future_status::ready;
    testsupport::MonitorRecording listen(daemon, "velmo_spk.monitor", 44100, daemon.Folder() + "/spk.raw");
    ASSERT_EQ(daemon.Shell("pactl suspend-sink velmo_spk 0").status, 0); // also frees a line that blocked
    ASSERT_TRUE(returned) << "the line waited for a device that plays nothing";
    ASSERT_TRUE(playTwice.get());
    ASSERT_TRUE(source.WaitEnd());
    ren.Close();
    std::string err;
    const std::vector<int16_t> loud = velmo_test::LoudPart(listen.Finish(&err), 1000);
    EXPECT_EQ(source.ends, 1);
    ASSERT_GT(loud.size(), 1000u) << err;
    EXPECT_GT(ToneHeld(loud), 0.9);
}

TEST_F(PulseWaveTest, WithoutServerOrCardsThereIsNoDevice)
{
    // The server stops and ALSA is left with a configuration that names no card.
    const std::string empty = daemon.Folder() + "/alsa.conf";
    std::ofstream(empty).put('\n');
    daemon.Stop();
    testsupport::EnvGuard env;
    env.Set("ALSA_CONFIG_PATH", empty);
    audio::SetBackend(nullptr);
    auto backend = audio::CurrentBackend();
    ASSERT_TRUE(backend);
    EXPECT_STREQ(backend->Name(), "alsa");
    ASSERT_TRUE(backend->Endpoints(audio::Direction::Playback).empty());
    CAudRenDevice ren(nullptr);
    EXPECT_FALSE(ren.Open(GUID_NULL));
    EXPECT_FALSE(ren.IsOpen());
    Sink sink;
    CAudCapDevice cap(&sink);
    EXPECT_FALSE(cap.Open(GUID_NULL));
}
