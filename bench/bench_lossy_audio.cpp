// What a listener hears of a call's sound on a link that loses a share of the audio messages: the
// media manager with AMR-NB sends a steady tone to itself over UDP (parity packets on), a seeded
// share of the messages is lost on the way, and its speaker's output is scored per 20 ms frame with
// the Goertzel filter. Each iteration is 10 s of call time; the counters are the share of frames
// that carry the tone clearly, the longest run of frames that do not, and the frames the receiver
// concealed, per loss (the benchmark's argument, in percent), for comparison across changes.
//
// What a viewer sees of the video on such a link: a 15-a-second stream of two-packet frames (a key frame
// every three seconds and whenever the receiver asks for one) goes through the sender's error
// correction, a seeded share of its packets is lost and the rest arrive a delay later, and the
// receiver's error correction and render take them on a virtual clock, showing each frame in step with
// the sound the jitter buffer plays. The counters are the whole frames shown a second and the longest
// pause between two, per loss and delay (the arguments, in percent and ms).
#include "LoopedMediaMgr.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/MediaMgr.h"
#include "avsctrl/VideoRender.h"
#include "avsctrl/errorcorrection/VideoStreamDecoder.h"
#include "avsctrl/errorcorrection/VideoStreamEncoder.h"
#include "platform/audio/FakeAudio.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "testing/AudioAnalysis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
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

constexpr int kFrameMs = 67;         // 15 a second
constexpr int kKeyFrameEvery = 45;   // the encoder's periodic key frame: three seconds
constexpr int kJitterBufferMs = 350; // the sound plays this much behind its arrival
constexpr WORD kVideoStream = 7;
constexpr int kVideoFormat = 3;
// The media manager's video packets (548 bytes less their header), two to a frame and four to a key
// frame, as a call's 352 x 288 pictures come.
constexpr WORD kPacketSize = 524;
constexpr int kFramePackets = 2;
constexpr int kKeyFramePackets = 4;

// A packet on its way over the link: video or check packet, and when it arrives.
struct InFlight {
    int arrival;
    CObjPtr<CAvsMsg_VIDEO_STREAM> video;
    CObjPtr<CAvsMsg_FEC_DATA> check;
};

void BM_LossyLink_PicturesShown(benchmark::State& state)
{
    const int lossPercent = int(state.range(0));
    const int delayMs = int(state.range(1));
    double shown = 0, seconds = 0, longestFreeze = 0;
    std::mt19937 rng(194);
    for (auto _ : state) {
        DWORD clock = 0;
        VideoStreamFecEncoder encoder(nullptr, kPacketSize, VideoStreamFecEncoder::kModeAllPackets);
        VideoStreamDecoder decoder(100, 1000, [&clock] { return clock; });
        CObjPtr<CVideoRender> render = new CVideoRender(12, false, true);
        render->StartRender(kVideoFormat, kVideoStream, 5, enVC_VP8, nullptr, {});
        std::deque<InFlight> link;
        WORD packetNum = 0;
        int frames = 0, keyAskedAt = -1, lastAsk = -1000000, lastShown = -1, count = 0, pause = 0;
        const auto send = [&](int now, InFlight packet) {
            if (int(rng() % 100) >= lossPercent) {
                packet.arrival = now + delayMs;
                link.push_back(std::move(packet));
            }
        };
        for (int now = 0; now < kCallMs; ++now) {
            clock = DWORD(now);
            if (now % kFrameMs == 0) {
                // A key frame asked for is the first frame taken after the request arrived.
                const bool key = frames % kKeyFrameEvery == 0 || (keyAskedAt >= 0 && now >= keyAskedAt);
                if (key)
                    keyAskedAt = -1;
                const int fragments = key ? kKeyFramePackets : kFramePackets;
                for (int i = 0; i < fragments; ++i) {
                    CObjPtr<CAvsMsg_VIDEO_STREAM> p = new CAvsMsg_VIDEO_STREAM2;
                    p->m_wStreamId = kVideoStream;
                    p->m_bCodecId = enVC_ON2VP6;
                    p->m_wFrameAttr = kVideoFormat;
                    p->m_wFrameNum = WORD(frames);
                    p->m_wPacketNum = packetNum++;
                    p->m_dwTimestamp = DWORD(now);
                    p->m_bFrameFlags = key ? FF_KEY_FRAME : 0;
                    p->m_bFragmentIndex = BYTE(i);
                    p->m_bLastFragment = i + 1 == fragments ? 1 : 0;
                    const std::vector<BYTE> payload(kPacketSize, BYTE(frames + i));
                    p->m_payload.Write(payload.data(), DWORD(payload.size()));
                    encoder.AddPacket(VideoPacketPtr(p.Get()));
                    send(now, {0, p, {}});
                    for (const FecPacketPtr& c : encoder.Encode())
                        send(now, {0, {}, c});
                }
                ++frames;
            }
            while (!link.empty() && link.front().arrival <= now) {
                InFlight in = std::move(link.front());
                link.pop_front();
                if (in.video) {
                    decoder.AddStreamPacket(VideoPacketPtr(in.video.Get()));
                    render->AddPacket(in.video.Get(), false);
                } else {
                    decoder.AddFecPacket(FecPacketPtr(in.check.Get()));
                }
                for (const VideoPacketPtr& r : decoder.GetRestoredPackets())
                    render->AddPacket(r.Get(), true);
            }
            // The sound heard now was sent a delay and the jitter buffer before.
            for (;;) {
                CObjPtr<CVideoFrame> coded;
                render->Process(now, now - delayMs - kJitterBufferMs, now, coded);
                if (!coded)
                    break;
                if (now >= kLeadInMs) {
                    ++count;
                    pause = std::max(pause, now - std::max(lastShown, kLeadInMs));
                }
                lastShown = now;
            }
            // The request reaches the source a delay later (the relay server next to it).
            if (render->TakeKeyFrameWanted() && now - lastAsk >= 500) {
                lastAsk = now;
                keyAskedAt = now + delayMs;
            }
        }
        pause = std::max(pause, kCallMs - std::max(lastShown, kLeadInMs));
        shown += count;
        seconds += double(kCallMs - kLeadInMs) / 1000;
        longestFreeze = std::max(longestFreeze, double(pause));
    }
    state.counters["pictures_per_s"] = seconds > 0 ? shown / seconds : 0;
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
