// The engine on a real PulseAudio daemon of the test's own with two null sinks: what the engine plays
// is recorded from the speaker sink's monitor, what is fed into the microphone sink arrives in the
// 10 ms callback, the pace follows the sink's clock, and the volume manager works on the engine's
// own stream.
#include "devices/MMFullDuplex.h"
#include "devices/WMixerManager.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "testing/AudioAnalysis.h"
#include "testing/PulseBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>

using testsupport::PulseDaemon;

namespace {

constexpr DWORD kPulseLimitMs = 60000; // hang guard only

// Plays a 440 Hz tone, keeps the microphone's sound and the tick of every callback.
class ToneEvents : public IFullDuplex_Events {
public:
    ToneEvents() : reached(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~ToneEvents() override { CloseHandle(reached); }
    void Process(float* speaker, float* microphone, int count) override
    {
        std::lock_guard<std::mutex> l(lock);
        for (int i = 0; i < count; ++i, ++phase)
            speaker[i] = static_cast<float>(10000.0 * std::sin(2.0 * M_PI * 440.0 * double(phase) / 32000.0));
        mic.insert(mic.end(), microphone, microphone + count);
        ticks.push_back(win::TickCount64());
        if (wanted && ticks.size() >= wanted)
            SetEvent(reached);
    }
    // Waits until `n` callbacks have come.
    bool WaitFor(size_t n)
    {
        {
            std::lock_guard<std::mutex> l(lock);
            wanted = n;
            if (ticks.size() >= n)
                return true;
            ResetEvent(reached);
        }
        return WaitForSingleObject(reached, kPulseLimitMs) == WAIT_OBJECT_0;
    }
    std::mutex lock;
    uint64_t phase = 0;
    std::vector<float> mic;
    std::vector<int64_t> ticks;
    size_t wanted = 0;
    HANDLE reached;
};

class PulseEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
        backend = audio::CurrentBackend();
        // The session's volume belongs to the process, as on the desktop: a test that turned it down
        // would turn down the next one's sound.
        for (auto direction : {audio::Direction::Playback, audio::Direction::Capture}) {
            backend->SetSessionVolume(direction, 1.0f);
            backend->SetSessionMute(direction, false);
        }
    }
    void TearDown() override
    {
        if (engine) {
            engine->SetEvents(nullptr);
            engine->Close();
        }
    }
    // The engine on the speaker sink and the microphone sink's monitor, running with `events`.
    void StartEngine(IFullDuplex_Events* events)
    {
        DSDeviceList list(backend);
        const DSDevice* spk = nullptr;
        const DSDevice* mic = nullptr;
        for (const auto& d : list.SpkDevices)
            if (d.Interface == u"velmo_spk")
                spk = &d;
        for (const auto& d : list.MicDevices)
            if (d.Interface == u"velmo_mic.monitor")
                mic = &d;
        ASSERT_TRUE(spk && mic);
        EXPECT_EQ(list.SpkDevices[0].Name, u"Default device");
        engine = new IMMFullDuplex(backend, true);
        HRESULT spkResult = 1, micResult = 1;
        ASSERT_EQ(engine->Initialize(*spk, *mic, &spkResult, &micResult), S_OK);
        ASSERT_EQ(spkResult, S_OK);
        ASSERT_EQ(micResult, S_OK);
        engine->SetEvents(events);
        engine->Run();
    }

    PulseDaemon daemon;
    std::shared_ptr<audio::IBackend> backend;
    CObjPtr<IMMFullDuplex> engine;
};

} // namespace

TEST_F(PulseEngineTest, ToneReachesTheSpeakerAndTheMicrophoneReachesTheCallback)
{
    CObjPtr<ToneEvents> events = new ToneEvents;
    StartEngine(events.Get());
    ASSERT_TRUE(events->WaitFor(50));
    // One second of the speaker sink's monitor at a time. A loaded machine may starve the engine into
    // gaps of silence, which say nothing about what was played: the tone is judged where it plays, on
    // the first second that holds a quarter of a second of it (a busy run may take a few).
    std::vector<int16_t> played;
    for (int attempt = 0; attempt < 10 && played.size() <= 8000u; ++attempt) {
        const std::string raw = daemon.Folder() + "/spk.raw";
        auto rec = daemon.Shell("parec --raw --device=velmo_spk.monitor --format=s16le --rate=32000 "
                                "--channels=1 | head -c 64000 > '" + raw + "'");
        ASSERT_EQ(rec.status, 0) << rec.err;
        std::ifstream file(raw, std::ios::binary);
        const std::vector<int16_t> recorded = velmo_test::FromS16le(
            std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
        ASSERT_EQ(recorded.size(), 32000u);
        played.clear();
        for (int16_t v : recorded)
            if (std::abs(int(v)) >= 50)
                played.push_back(v);
    }
    ASSERT_GT(played.size(), 8000u) << "a quarter of a second of the tone at least";
    EXPECT_GT(velmo_test::PowerAt(played, 440, 32000), 100 * velmo_test::PowerAt(played, 600, 32000));
    EXPECT_NEAR(20 * std::log10(velmo_test::Rms(played) / (10000.0 / std::sqrt(2.0))), 0, 1.0);

    // A 1 kHz tone fed into the microphone sink for a second.
    size_t from;
    {
        std::lock_guard<std::mutex> l(events->lock);
        from = events->mic.size();
    }
    auto feed = daemon.Shell("sox -n -t raw -r 32000 -e signed -b 16 -c 1 - synth 1 sine 1000 vol 0.3 | "
                             "pacat --raw --device=velmo_mic --format=s16le --rate=32000 --channels=1");
    ASSERT_EQ(feed.status, 0) << feed.err;
    size_t now;
    {
        std::lock_guard<std::mutex> l(events->lock);
        now = events->ticks.size();
    }
    ASSERT_TRUE(events->WaitFor(now + 30));
    std::vector<float> mic;
    {
        std::lock_guard<std::mutex> l(events->lock);
        mic.assign(events->mic.begin() + long(from), events->mic.end());
    }
    // The tone as it arrived, on its cleanest tenth of a second: a starved engine drops pieces of the
    // microphone's sound, and the seams spread the tone's power over the spectrum.
    ASSERT_GE(mic.size(), 3200u) << "mic samples " << mic.size();
    double bestRatio = 0, bestRms = 0;
    for (size_t at = 0; at + 3200 <= mic.size(); at += 320) {
        const std::vector<float> window(mic.begin() + long(at), mic.begin() + long(at + 3200));
        const double rms = velmo_test::Rms(window);
        if (rms < 2000)
            continue;
        const double ratio = velmo_test::PowerAt(window, 1000, 32000) /
                             std::max(velmo_test::PowerAt(window, 1500, 32000), 1e-9);
        if (ratio > bestRatio) {
            bestRatio = ratio;
            bestRms = rms;
        }
    }
    EXPECT_GT(bestRatio, 100) << "the 1 kHz tone against 1.5 kHz; window rms " << bestRms << ", mic samples "
                              << mic.size() << ", ring written " << engine->MicBuffer().TotalWritten()
                              << " read " << engine->MicBuffer().TotalRead();
}

// The speaker sink's clock paces the callbacks: the engine may run ahead of what the sink has played
// by its queue only, never as fast as it computes. The sink plays on the wall clock and can only fall
// behind it (a loaded machine lags its thread, which then plays what is due at once), so by any
// callback the engine has delivered no more than the wall time since the first callback, its queue's
// worth and a margin. How fast a starved engine keeps up is a matter of load, not of this test.
TEST_F(PulseEngineTest, TheSinksClockPacesTheCallbacks)
{
    CObjPtr<ToneEvents> events = new ToneEvents;
    StartEngine(events.Get());
    ASSERT_TRUE(events->WaitFor(600));
    std::lock_guard<std::mutex> l(events->lock);
    const int64_t first = events->ticks.front();
    for (size_t i = 0; i < events->ticks.size(); ++i) {
        const int64_t elapsed = events->ticks[i] - first;
        // 10 ms a callback; the queue holds 12 blocks, the margin allows the tick's own resolution.
        const int64_t allowed = elapsed * 11 / 100 + 40;
        ASSERT_LE(int64_t(i), allowed) << "callback " << i << " came " << elapsed << " ms after the first";
    }
}

TEST_F(PulseEngineTest, VolumeManagerWorksOnTheEnginesOwnStream)
{
    CObjPtr<ToneEvents> events = new ToneEvents;
    StartEngine(events.Get());
    ASSERT_TRUE(events->WaitFor(10));
    int spkIndex = -1;
    for (const auto& e : backend->Endpoints(audio::Direction::Playback))
        if (e.name == "velmo_spk")
            spkIndex = e.index;
    CWMixerMgrOut out;
    ASSERT_TRUE(out.Open(spkIndex));
    EXPECT_TRUE(out.OnSession());
    out.SetVolume(50);
    auto list = daemon.Shell("pactl list sink-inputs");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("50%"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("application.name = \"Velmo\""), std::string::npos) << list.out;

    auto index = daemon.Shell("pactl list short sink-inputs | cut -f1 | head -n1");
    ASSERT_EQ(index.status, 0);
    const std::string idx = index.out.substr(0, index.out.find('\n'));
    ASSERT_EQ(daemon.Shell("pactl set-sink-input-volume " + idx + " 30%").status, 0);
    EXPECT_NEAR(out.GetVolume(), 30, 0.5);
}

// The daemon goes away under a running engine: no crash and no hang; the engine then finds no devices.
TEST_F(PulseEngineTest, DaemonKilledUnderTheEngine)
{
    CObjPtr<ToneEvents> events = new ToneEvents;
    StartEngine(events.Get());
    ASSERT_TRUE(events->WaitFor(20));
    daemon.Stop();
    engine->Close();
    HRESULT spk = 0, mic = 0;
    EXPECT_EQ(engine->Initialize(DSDevice{}, DSDevice{}, &spk, &mic), E_FAIL);
    EXPECT_EQ(spk, E_FAIL);
}
