// What a listener hears of a call's sound on a link that loses a share of the audio messages: the
// media manager with AMR-NB sends a steady tone to itself over UDP (parity packets on), a seeded
// share of the messages is lost on the way, and its speaker's output is scored per 20 ms frame with
// the Goertzel filter. Each iteration is 10 s of call time; the counters are the share of frames
// that carry the tone clearly, the longest run of frames that do not, and the frames the receiver
// concealed, per loss (the benchmark's argument, in percent), for comparison across changes.
//
// What a viewer sees of the video on such a link (avsctrl/tests/LossyVideoLink.h): the whole frames
// shown a second and the longest freeze, per loss and delay (the arguments, in percent and ms).
#include "LoopedMediaMgr.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/MediaMgr.h"
#include "avsctrl/tests/LossyVideoLink.h"
#include "platform/audio/FakeAudio.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "testing/AudioAnalysis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kToneHz = 1500;
constexpr int kCallMs = 10000;
// The first second (pre-buffering, the codec's start) is not scored.
constexpr int kLeadInMs = 1000;

// Hands every sent message back to the same manager but for the lost share, as a relay echoing the
// stream over a lossy link would.
class LossyLoopback : public velmo_bench::Loopback {
public:
    void SendAudioStream(CAvsMsg_AUDIO_STREAM* msg) override
    {
        if (int(rng() % 100) >= lossPercent)
            Loopback::SendAudioStream(msg);
    }
    int lossPercent = 0;
    std::mt19937 rng{194};
};

void BM_LossyLink_ToneHeard(benchmark::State& state)
{
    const std::u16string ini = win::GetTempFolder() + u"/velmo-bench-lossy-audio.ini";
    // The speaker plays what arrived, without the echo canceller in between.
    WritePrivateProfileStringW(u"config", u"DisableAEC", u"1", ini.c_str());
    LossyLoopback sink;
    sink.lossPercent = int(state.range(0));
    CObjPtr<CMediaMgr> mgr = velmo_bench::StartLoopedMediaMgr(state, sink, ini, CMediaMgr::kTransportUdp);
    if (!mgr) {
        std::remove(win::Utf16ToUtf8(ini).c_str());
        return;
    }
    sink.mgr = mgr.Get();
    IFullDuplex_Events* events = mgr->GetDuplexEvents();
    constexpr size_t kBlock = kEngineRate / 100;
    double good = 0, frames = 0, longestGap = 0;
    const ULONGLONG concealedBefore = mgr->GetConcealedFrames();
    uint64_t sample = 0;
    for (auto _ : state) {
        std::vector<float> played;
        played.reserve(size_t(kEngineRate) * kCallMs / 1000);
        float mic[kBlock], spk[kBlock];
        for (int ms = 0; ms < kCallMs; ms += 10) {
            for (size_t i = 0; i < kBlock; ++i, ++sample)
                mic[i] = float(8000 * std::sin(2 * M_PI * kToneHz * double(sample) / kEngineRate));
            events->Process(spk, mic, int(kBlock));
            played.insert(played.end(), spk, spk + kBlock);
        }
        const size_t frame = kEngineRate / 50;
        int gap = 0;
        for (size_t at = size_t(kEngineRate) * kLeadInMs / 1000; at + frame <= played.size(); at += frame) {
            const std::vector<float> f(played.begin() + long(at), played.begin() + long(at + frame));
            ++frames;
            if (velmo_test::ToneShare(f, kToneHz, kEngineRate) > 0.5) {
                ++good;
                gap = 0;
            } else {
                gap += 20;
                longestGap = std::max(longestGap, double(gap));
            }
        }
    }
    state.counters["good_audio_pct"] = frames > 0 ? 100 * good / frames : 0;
    state.counters["longest_gap_ms"] = longestGap;
    state.counters["concealed_per_call"] =
        double(mgr->GetConcealedFrames() - concealedBefore) / double(std::max<int64_t>(1, int64_t(state.iterations())));
    mgr->Destroy()->Wait(10000);
    sink.mgr = nullptr;
    std::remove(win::Utf16ToUtf8(ini).c_str());
}

BENCHMARK(BM_LossyLink_ToneHeard)->Arg(0)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_LossyLink_PicturesShown(benchmark::State& state)
{
    double shown = 0, longestFreeze = 0;
    int calls = 0;
    std::mt19937 rng(194);
    for (auto _ : state) {
        const lossy_video::Seen seen = lossy_video::Watch(int(state.range(0)), int(state.range(1)), kCallMs, rng);
        shown += seen.picturesPerSecond;
        longestFreeze = std::max(longestFreeze, double(seen.longestFreezeMs));
        ++calls;
    }
    state.counters["pictures_per_s"] = calls > 0 ? shown / calls : 0;
    state.counters["longest_freeze_ms"] = longestFreeze;
}

BENCHMARK(BM_LossyLink_PicturesShown)
    ->Args({0, 0})
    ->Args({5, 0})
    ->Args({10, 100})
    ->Args({20, 150})
    ->Iterations(50) // the same seeded losses each run: figures to compare
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
