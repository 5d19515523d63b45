// The group's sound mixing on a virtual clock: members who send AMR-NB tones of their own into their
// input streams, one 20 ms packet per period, and receive what the mixer sends them, which the test
// decodes and scores per 20 ms frame against each sender's tone.
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/JitterBuffer.h"
#include "netutils/AvsMessages.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/UserBase.h"

#include "relayserver/tests/RecordingMember.h"
#include "relayserver/tests/ToneSender.h"
#include "relayserver/tests/UserTestSupport.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRate = kToneSenderRate;
constexpr size_t kFrameSamples = kToneSenderFrame;
constexpr int64_t kPeriodUs = AudioMixerStream::kPeriodUs;
// Pre-buffering at the server and the codec's start: frames scored from here on.
constexpr size_t kSettledFrames = 15;

// What a member heard: the mixed packets it was sent, decoded in order, 20 ms a packet.
struct Heard {
    std::vector<std::vector<float>> frames;
    std::vector<DWORD> timestamps;
    size_t parity = 0;
    // The share of frames from `from` to `until` that carry the tone clearly, or hold next to none of it.
    double Share(double hz, size_t from, size_t until, bool carried) const
    {
        size_t hits = 0, n = 0;
        for (size_t i = from; i < std::min(until, frames.size()); ++i, ++n) {
            const double share = velmo_test::ToneShare(frames[i], hz, kRate);
            hits += carried ? share > 0.2 : share < 0.02;
        }
        return n ? double(hits) / double(n) : 0.0;
    }
    // The longest run of frames from `from` on that do not carry the tone clearly.
    size_t LongestGap(double hz, size_t from) const
    {
        size_t run = 0, longest = 0;
        for (size_t i = from; i < frames.size(); ++i) {
            run = velmo_test::ToneShare(frames[i], hz, kRate) > 0.2 ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        return longest;
    }
};

Heard DecodeHeard(const Member& listener, WORD mixerId)
{
    std::unique_ptr<CAudioDecoder> decoder(CreateAudioDecoder(kDefaultAudioCodecType));
    Heard h;
    for (const CObjPtr<CAvsMsg>& m : listener.streams) {
        EXPECT_EQ(m->GetType(), AVSMSGID_AUDIO_STREAM);
        auto* audio = static_cast<CAvsMsg_AUDIO_STREAM*>(m.Get());
        EXPECT_EQ(audio->m_wStreamId, mixerId) << "the mixer's stream";
        if (audio->m_bCodecId == JitterBuffer::kParityCodecId) {
            ++h.parity;
            continue;
        }
        EXPECT_EQ(audio->m_bCodecId, kDefaultAudioCodecType);
        EXPECT_EQ(audio->m_payload.GetLength(), DWORD(decoder->CodedBytesPerFrame())) << "one frame a packet";
        std::vector<float> pcm(kFrameSamples);
        int kind = 0;
        decoder->Decode(audio->m_payload.GetData(), &kind, pcm.data());
        h.frames.push_back(std::move(pcm));
        h.timestamps.push_back(audio->m_dwTimestamp);
    }
    return h;
}

class MixerTest : public ServerUserTest {
public:
    // Members with tones of their own, each sending and receiving sound, in one mixed group.
    void Join(std::vector<double> tones)
    {
        for (size_t i = 0; i < tones.size(); ++i) {
            members.push_back(new Member(std::u16string(1, char16_t(u'a' + i))));
            members.back()->onLogin();
        }
        group = members[0]->GetGroup();
        ASSERT_TRUE(group);
        if (members.size() < 3)
            group->setMixedMode();
        ASSERT_FALSE(group->Is1On1());
        for (size_t i = 0; i < tones.size(); ++i) {
            members[i]->onAudioOutOn();
            members[i]->onAudioInOn(group->GetMixerStreamId());
            senders.emplace_back(tones[i], members[i]->GetStreamId());
            inputs.push_back(members[i]->GetInputAudioStream());
        }
        group->MixAudio(now); // starts the mixer's count
    }
    void TearDown() override
    {
        inputs.clear();
        for (auto& m : members)
            m->onLogout();
        members.clear();
        group = nullptr;
        ServerUserTest::TearDown();
    }
    // One period: each sender that `sends` gives its packet (with `packets` more for a flood), then the
    // clock moves on 20 ms and the mixer runs.
    void Period(const std::function<int(size_t)>& packets)
    {
        for (size_t i = 0; i < members.size(); ++i)
            for (int n = packets(i); n > 0; --n)
                inputs[i]->OnAudioReceived(senders[i].Next());
        now += kPeriodUs;
        group->MixAudio(now);
    }
    void Periods(int count, const std::function<int(size_t)>& packets)
    {
        for (int i = 0; i < count; ++i)
            Period(packets);
    }
    Heard HeardBy(size_t i) { return DecodeHeard(*members[i], group->GetMixerStreamId()); }

    int64_t now = 5'000'000;
    std::vector<CObjPtr<Member>> members;
    std::vector<ToneSender> senders;
    std::vector<CObjPtr<InputAudioStream>> inputs;
    CObjPtr<CAvsGroup> group;
};

const auto kEveryone = [](size_t) { return 1; };

// Three talk at once: each hears the two others' tones in every frame once the stream settled, and
// never his own; one packet a period reaches each, under the mixer's stream id, 20 ms apart. A
// listener over UDP also gets a parity message after every fifth.
TEST_F(MixerTest, EachHearsTheOthersAndNotHimself)
{
    const std::vector<double> tones = {1000, 1500, 700};
    ASSERT_NO_FATAL_FAILURE(Join(tones));
    members[2]->SetTransportProtocol(nullptr, CUserBase::kProtocolUnicastUdp);
    Periods(100, kEveryone);
    for (size_t listener = 0; listener < tones.size(); ++listener) {
        SCOPED_TRACE(listener);
        const Heard h = HeardBy(listener);
        ASSERT_GE(h.frames.size(), 90u) << "a packet a period once the senders' pre-buffering is over";
        EXPECT_LE(h.frames.size(), 100u);
        for (size_t i = 1; i < h.timestamps.size(); ++i)
            ASSERT_EQ(h.timestamps[i] - h.timestamps[i - 1], 20u) << i;
        for (size_t sender = 0; sender < tones.size(); ++sender) {
            SCOPED_TRACE(sender);
            if (sender == listener)
                EXPECT_EQ(h.Share(tones[sender], kSettledFrames, SIZE_MAX, false), 1.0) << "not his own";
            else
                EXPECT_EQ(h.Share(tones[sender], kSettledFrames, SIZE_MAX, true), 1.0) << "the others'";
        }
        EXPECT_EQ(h.parity, listener == 2 ? h.frames.size() / 5 : 0u) << "parity over UDP only";
    }
    // The clock read twice at the same time mixes once; a clock that ran far ahead mixes a bounded
    // number of periods, not every one it missed.
    const size_t before = members[0]->streams.size();
    group->MixAudio(now);
    EXPECT_EQ(members[0]->streams.size(), before);
    now += 50 * kPeriodUs;
    group->MixAudio(now);
    EXPECT_LE(members[0]->streams.size(), before + AudioMixerStream::kMostCatchUpPeriods);
}

// One of four senders loses a tenth of its packets on the way (seeded, now and then two in a row; no
// parity): every listener still gets a packet every period, hears the lossy sender's tone in most
// frames (the lost ones concealed) and each clean sender's tone all but in every frame: the loss on
// one sender's link stays off what the others hear of each other. (Handed the frame after a lost one
// as if it followed the last, AMR-NB decodes it at up to two and a half times the sender's level: a
// burst that drowned the clean tones in one frame of twenty.)
TEST_F(MixerTest, OneSendersLossIsConcealedAndStaysOffTheOthers)
{
    const std::vector<double> tones = {1000, 1500, 700, 1250};
    constexpr size_t kLossy = 3;
    ASSERT_NO_FATAL_FAILURE(Join(tones));
    std::mt19937 rng(194);
    for (int period = 0; period < 250; ++period) {
        const bool lost = rng() % 10 == 0;
        if (lost)
            senders[kLossy].Next(); // lost on the way
        Period([&](size_t i) { return i == kLossy && lost ? 0 : 1; });
    }
    for (size_t listener = 0; listener < kLossy; ++listener) {
        SCOPED_TRACE(listener);
        const Heard h = HeardBy(listener);
        ASSERT_GE(h.frames.size(), 240u);
        for (size_t i = 1; i < h.timestamps.size(); ++i)
            ASSERT_EQ(h.timestamps[i] - h.timestamps[i - 1], 20u) << "no gap in what the listener gets";
        EXPECT_GE(h.Share(tones[kLossy], kSettledFrames, SIZE_MAX, true), 0.8) << "the lost frames concealed";
        for (size_t sender = 0; sender < kLossy; ++sender)
            if (sender != listener) {
                EXPECT_GE(h.Share(tones[sender], kSettledFrames, SIZE_MAX, true), 0.99) << sender;
            }
    }
}

// a and b speak for a second, c listens; then a stops sending. a drops out of the mix after what it
// had queued and a short tail of concealment: c then hears b alone, and b, whom only a spoke to, is
// sent nothing any more.
TEST_F(MixerTest, AStoppedSenderDropsOut)
{
    ASSERT_NO_FATAL_FAILURE(Join({1000, 1500, 700}));
    Periods(50, [&](size_t i) { return i == 2 ? 0 : 1; });
    Periods(50, [&](size_t i) { return i == 1 ? 1 : 0; });
    const Heard c = HeardBy(2);
    ASSERT_GE(c.frames.size(), 90u);
    // Frames lag the periods by the server's pre-buffering; a's last queued audio and the tail of
    // concealment are over by frame 60.
    EXPECT_EQ(c.Share(1000, kSettledFrames, 45, true), 1.0) << "a before";
    EXPECT_EQ(c.Share(1000, 60, SIZE_MAX, false), 1.0) << "a dropped out";
    EXPECT_EQ(c.Share(1500, kSettledFrames, SIZE_MAX, true), 1.0) << "b all along";
    const Heard b = HeardBy(1);
    EXPECT_LT(b.frames.size(), 60u) << "b: nothing once a is gone";
    EXPECT_EQ(b.Share(1000, kSettledFrames, 45, true), 1.0);
}

// A sender's voice detector marks its frames as silence halfway (a steady sound, or the others' sound
// in its speaker, can turn it off while the user speaks): the others still hear every frame of it, as
// a receiver in a call of two plays such frames.
TEST_F(MixerTest, FramesMarkedAsSilenceAreMixed)
{
    ASSERT_NO_FATAL_FAILURE(Join({1000, 1500, 700}));
    for (int period = 0; period < 100; ++period) {
        inputs[0]->OnAudioReceived(senders[0].Next(period < 50));
        Period([&](size_t i) { return i == 1 ? 1 : 0; });
    }
    for (size_t listener = 1; listener < 3; ++listener) {
        SCOPED_TRACE(listener);
        const Heard h = HeardBy(listener);
        ASSERT_GE(h.frames.size(), 90u);
        EXPECT_EQ(h.Share(1000, kSettledFrames, SIZE_MAX, true), 1.0) << "a all along";
    }
}

// One sender floods the server with twenty packets a period: its queue stays within the jitter
// buffer's slots and the mix's delay bound, nobody gets more than a packet a period, and the others
// still hear the sender who speaks at the normal pace in every frame.
TEST_F(MixerTest, AFloodFromOneSenderStaysBounded)
{
    ASSERT_NO_FATAL_FAILURE(Join({1000, 1500, 700}));
    Periods(150, [](size_t i) { return i == 0 ? 20 : i == 1 ? 1 : 0; });
    EXPECT_LE(inputs[0]->GetJitterDelay(), int(InputAudioStream::kMostMixDelayMs + 20 * 20));
    for (size_t listener = 1; listener < 3; ++listener) {
        SCOPED_TRACE(listener);
        EXPECT_LE(members[listener]->streams.size(), 150u) << "a packet a period at most";
    }
    const Heard h = HeardBy(2);
    ASSERT_GE(h.frames.size(), 140u);
    EXPECT_EQ(h.Share(1500, kSettledFrames, SIZE_MAX, true), 1.0) << "b heard through a's flood";
}

} // namespace
