// What the participants of a conference of four hear of each other when one of them is on a lossy
// link: the embedded relay server's mixer over four members who each send an AMR-NB tone of their
// own, one 20 ms message a period; a seeded share of one member's messages (the benchmark's
// argument, in percent) is lost on the way to the server and of the mixed messages sent to it. What
// each member is sent is decoded and scored per 20 ms frame with the Goertzel filter against each
// other member's tone. Each iteration is 10 s of call time on the mixer's own clock; the counters are
// the share of frames that carry a clean member's tone for a clean listener (the fewest over the
// pairs), the same for the lossy member's tone, the longest run of frames without a clean member's
// tone at a clean listener, and the lossy member's own share of the clean ones' tones, for
// comparison across changes.
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/JitterBuffer.h"
#include "netutils/AvsMessages.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/UserBase.h"
#include "relayserver/tests/RecordingMember.h"
#include "relayserver/tests/ToneSender.h"
#include "testing/AudioAnalysis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRate = kToneSenderRate;
constexpr size_t kFrameSamples = kToneSenderFrame;
constexpr int kPeriods = 500; // 10 s
// The server's pre-buffering and the codec's start: the first second is not scored.
constexpr size_t kLeadInFrames = 50;
constexpr double kTones[] = {1000, 1500, 700, 1250};
constexpr size_t kMembers = std::size(kTones);
constexpr size_t kLossy = 3;
// Three tones mixed hold about a third of a frame's power each: a frame carries one when it holds a
// fifth of it.
constexpr double kLeastShare = 0.2;

// What a member was sent, decoded in order (parity messages left out), but for the messages lost.
std::vector<std::vector<float>> Heard(const Member& listener, const std::vector<bool>& lost)
{
    std::unique_ptr<CAudioDecoder> decoder(CreateAudioDecoder(kDefaultAudioCodecType));
    std::vector<std::vector<float>> frames;
    for (size_t i = 0; i < listener.streams.size(); ++i) {
        auto* audio = static_cast<CAvsMsg_AUDIO_STREAM*>(listener.streams[i].Get());
        if (audio->m_bCodecId == JitterBuffer::kParityCodecId)
            continue;
        std::vector<float> pcm(kFrameSamples, 0.0f);
        int kind = 0;
        if (i < lost.size() && lost[i])
            decoder->Conceal(pcm.data());
        else
            decoder->Decode(audio->m_payload.GetData(), &kind, pcm.data());
        frames.push_back(std::move(pcm));
    }
    return frames;
}

struct Score {
    double goodShare = 0;
    int longestGapMs = 0;
};

Score ScoreTone(const std::vector<std::vector<float>>& frames, double hz)
{
    Score s;
    size_t good = 0, n = 0;
    int gap = 0;
    for (size_t i = kLeadInFrames; i < frames.size(); ++i, ++n) {
        if (velmo_test::ToneShare(frames[i], hz, kRate) > kLeastShare) {
            ++good;
            gap = 0;
        } else {
            gap += 20;
            s.longestGapMs = std::max(s.longestGapMs, gap);
        }
    }
    s.goodShare = n ? double(good) / double(n) : 0;
    return s;
}

void BM_Conference_OneLossyMember(benchmark::State& state)
{
    const int lossPercent = int(state.range(0));
    std::mt19937 rng(194);
    double cleanGood = 1, lossyGood = 1, lossyHears = 1;
    int cleanGap = 0;
    for (auto _ : state) {
        InitStreamUniqueIds();
        InitWallClockUniqueIds();
        {
            std::vector<CObjPtr<Member>> members;
            for (size_t i = 0; i < kMembers; ++i) {
                members.push_back(new Member(std::u16string(1, char16_t(u'a' + i))));
                members.back()->onLogin();
            }
            CObjPtr<CAvsGroup> group = members[0]->GetGroup();
            std::vector<ToneSender> senders;
            std::vector<CObjPtr<InputAudioStream>> inputs;
            for (size_t i = 0; i < kMembers; ++i) {
                members[i]->onAudioOutOn();
                members[i]->onAudioInOn(group->GetMixerStreamId());
                senders.emplace_back(kTones[i], members[i]->GetStreamId());
                inputs.push_back(members[i]->GetInputAudioStream());
            }
            int64_t now = 5'000'000;
            group->MixAudio(now);
            for (int period = 0; period < kPeriods; ++period) {
                for (size_t i = 0; i < kMembers; ++i) {
                    CObjPtr<CAvsMsg_AUDIO_STREAM> m = senders[i].Next();
                    if (i != kLossy || int(rng() % 100) >= lossPercent)
                        inputs[i]->OnAudioReceived(m);
                }
                now += AudioMixerStream::kPeriodUs;
                group->MixAudio(now);
            }
            std::vector<bool> lost(members[kLossy]->streams.size());
            for (size_t i = 0; i < lost.size(); ++i)
                lost[i] = int(rng() % 100) < lossPercent;
            for (size_t l = 0; l < kMembers; ++l) {
                const std::vector<std::vector<float>> frames = Heard(*members[l], l == kLossy ? lost : std::vector<bool>{});
                for (size_t s = 0; s < kMembers; ++s) {
                    if (s == l)
                        continue;
                    const Score score = ScoreTone(frames, kTones[s]);
                    if (l == kLossy) {
                        lossyHears = std::min(lossyHears, score.goodShare);
                    } else if (s == kLossy) {
                        lossyGood = std::min(lossyGood, score.goodShare);
                    } else {
                        cleanGood = std::min(cleanGood, score.goodShare);
                        cleanGap = std::max(cleanGap, score.longestGapMs);
                    }
                }
            }
            inputs.clear();
            for (auto& m : members)
                m->onLogout();
        }
        ClearStreamUniqueIds();
        ClearWallClockUniqueIds();
    }
    state.counters["clean_of_clean_good_pct"] = 100 * cleanGood;
    state.counters["clean_of_clean_longest_gap_ms"] = cleanGap;
    state.counters["clean_of_lossy_good_pct"] = 100 * lossyGood;
    state.counters["lossy_of_clean_good_pct"] = 100 * lossyHears;
}

BENCHMARK(BM_Conference_OneLossyMember)->Arg(0)->Arg(5)->Arg(10)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
