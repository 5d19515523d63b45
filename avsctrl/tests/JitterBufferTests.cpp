#include "avsctrl/JitterBuffer.h"

#include "avsctrl/CodecsLib/AudioCoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The buffer takes only the frame duration and the coded bytes per frame from its decoder.
class StubDecoder : public CAudioDecoder {
public:
    StubDecoder(int frameMs, int codedBytes) : CAudioDecoder(5, 8000, frameMs, codedBytes) {}
    bool Decode(const BYTE*, int*, float*) override { return false; }
};

constexpr int kBytes = 4;

std::vector<BYTE> Coded(DWORD ts)
{
    return {BYTE(ts), BYTE(ts >> 8), BYTE(ts * 3), BYTE(ts * 7)};
}

CObjPtr<CAvsMsg_AUDIO_STREAM> Msg(DWORD ts, BYTE flags = 1, BYTE codec = 5, WORD stream = 1,
                         std::vector<BYTE> payload = {})
{
    CObjPtr<CAvsMsg_AUDIO_STREAM> m(new CAvsMsg_AUDIO_STREAM);
    m->m_wStreamId = stream;
    m->m_bCodecId = codec;
    m->m_dwTimestamp = ts;
    m->m_bFrameFlags = flags;
    if (payload.empty())
        payload = Coded(ts);
    m->m_payload.Write(payload.data(), DWORD(payload.size()));
    return m;
}

struct Played {
    DWORD ts;
    int state;
    bool operator==(const Played&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Played& p)
{
    return os << "{" << p.ts << "," << p.state << "}";
}

struct Fixture {
    StubDecoder decoder{20, kBytes};
    JitterBuffer jb;
    explicit Fixture(DWORD target = 350, DWORD bufferMs = 2000) { EXPECT_TRUE(jb.Init(&decoder, target, bufferMs)); }
    void Queue(std::initializer_list<DWORD> stamps)
    {
        for (DWORD ts : stamps)
            jb.Receive(*Msg(ts));
    }
    // Up to `count` frames, or fewer when Get gives nothing.
    std::vector<Played> Play(int count, std::vector<std::vector<BYTE>>* coded = nullptr)
    {
        std::vector<Played> out;
        for (int i = 0; i < count; i++) {
            JitterFrame* f = jb.Get();
            if (!f)
                break;
            out.push_back({f->timestamp, f->state});
            if (coded)
                coded->push_back(f->coded);
            jb.Free(f);
        }
        return out;
    }
};

TEST(JitterBuffer, MakesSlotsForTheBufferLength)
{
    StubDecoder d20(20, kBytes), d10(10, kBytes), d30(30, kBytes);
    JitterBuffer a, b, c, none;
    ASSERT_TRUE(a.Init(&d20, 350, 2000));
    ASSERT_TRUE(b.Init(&d10, 350, 2000));
    ASSERT_TRUE(c.Init(&d30, 350, 20));
    EXPECT_EQ(a.GetSlotCount(), 100u);
    EXPECT_EQ(b.GetSlotCount(), 200u);
    EXPECT_EQ(c.GetSlotCount(), 1u);
    EXPECT_FALSE(none.Init(nullptr, 350, 2000));
}

TEST(JitterBuffer, PreBuffersUntilTheSpanReachesTheTarget)
{
    Fixture f;
    EXPECT_EQ(f.jb.GetDelay(), -1);
    f.Queue({1000});
    EXPECT_EQ(f.jb.GetDelay(), 20);
    for (DWORD ts = 1020; ts <= 1340; ts += 20)
        f.Queue({ts});
    EXPECT_TRUE(f.Play(1).empty()); // span 340
    f.Queue({1360});
    EXPECT_EQ(f.Play(1), (std::vector<Played>{{1000, 1}}));
    EXPECT_EQ(f.jb.GetDelay(), 360);
    // Drained: pre-buffering again.
    EXPECT_EQ(f.Play(100).size(), 18u);
    EXPECT_TRUE(f.Play(1).empty());
    f.Queue({1400});
    EXPECT_TRUE(f.Play(1).empty());
}

TEST(JitterBuffer, ReportsAGapAsLostUnlessTheBufferIsOverFull)
{
    // 1000 and 1020 out, then 1060 next: lost 1040 first.
    Fixture small(40);
    small.Queue({1000, 1020, 1060});
    EXPECT_EQ(small.Play(4), (std::vector<Played>{{1000, 1}, {1020, 1}, {1040, 3}, {1060, 1}}));

    // With 1060..1440 queued the span (380) is not below target + duration (370): the gap is skipped.
    Fixture full(350);
    full.Queue({1000, 1020, 1360});
    EXPECT_EQ(full.Play(2), (std::vector<Played>{{1000, 1}, {1020, 1}}));
    for (DWORD ts = 1060; ts <= 1440; ts += 20)
        full.Queue({ts});
    EXPECT_EQ(full.Play(1), (std::vector<Played>{{1060, 1}}));
}

TEST(JitterBuffer, SortsFramesAndDropsLateOnes)
{
    Fixture f(40);
    f.Queue({1040, 1000, 1020, 1000});
    EXPECT_EQ(f.Play(2), (std::vector<Played>{{1000, 1}, {1000, 1}}));
    EXPECT_EQ(f.Play(2), (std::vector<Played>{{1020, 1}, {1040, 1}}));
    f.Queue({1060, 1080, 1100, 1120, 1140});
    EXPECT_EQ(f.Play(4).back(), (Played{1120, 1}));
    f.Queue({1100}); // after 1120 was handed out: freed at once
    EXPECT_EQ(f.jb.GetDelay(), 20);
    EXPECT_EQ(f.Play(2), (std::vector<Played>{{1140, 1}}));
}

TEST(JitterBuffer, FullBufferGivesUpItsOldestFrame)
{
    Fixture f(40, 60); // three slots
    f.Queue({1000, 1020, 1040, 1060});
    EXPECT_EQ(f.Play(4), (std::vector<Played>{{1020, 1}, {1040, 1}, {1060, 1}}));
}

TEST(JitterBuffer, SplitsMessagesIntoWholeFrames)
{
    Fixture f(0);
    // Ten frames with voice flags on frames 0 and 2 (bit 2), and the parity-free bits 8, 9 none.
    std::vector<BYTE> payload(10 * kBytes + 3);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = BYTE(i);
    f.jb.Receive(*Msg(2000, 0x05, 5, 1, payload));
    std::vector<std::vector<BYTE>> coded;
    auto played = f.Play(20, &coded);
    ASSERT_EQ(played.size(), 10u); // the three extra bytes make no frame
    for (size_t i = 0; i < played.size(); i++) {
        EXPECT_EQ(played[i].ts, 2000 + 20 * i);
        EXPECT_EQ(played[i].state, (i == 0 || i == 2) ? 1 : 2) << i;
        EXPECT_EQ(coded[i], std::vector<BYTE>(payload.begin() + i * kBytes, payload.begin() + (i + 1) * kBytes));
    }
    // A payload shorter than one frame makes one frame, zero after the payload.
    Fixture g(0);
    g.jb.Receive(*Msg(3000, 1, 5, 1, {9, 8}));
    coded.clear();
    g.Play(1, &coded);
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_EQ(coded[0], (std::vector<BYTE>{9, 8, 0, 0}));
}

TEST(JitterBuffer, NewStreamIdEmptiesTheQueue)
{
    Fixture f(40);
    f.Queue({1000, 1020, 1040, 1060});
    EXPECT_EQ(f.Play(1).size(), 1u);
    f.jb.Receive(*Msg(500, 1, 5, 2));
    EXPECT_EQ(f.jb.GetDelay(), 20);
    EXPECT_TRUE(f.Play(1).empty()); // pre-buffering again
    f.jb.Receive(*Msg(540, 1, 5, 2));
    EXPECT_EQ(f.Play(1), (std::vector<Played>{{500, 1}}));
}

// The parity of five frames 1000..1080 arrives with 1040 missing.
struct ParityCase {
    const char* what;
    bool parityOn;
    std::vector<DWORD> queued;
    BYTE parityCodec;
    BYTE parityFlags;
    Played expected1040;
};

TEST(JitterBuffer, RebuildsOneLostFrameFromParity)
{
    const ParityCase cases[] = {
        {"voice rebuilt", true, {1000, 1020, 1060, 1080}, 7, 0x00, {1040, 1}},
        {"silence rebuilt", true, {1000, 1020, 1060, 1080}, 7, 0x01, {1040, 2}},
        {"parity by flag bit 7", true, {1000, 1020, 1060, 1080}, 5, 0x80, {1040, 1}},
        {"switch off", false, {1000, 1020, 1060, 1080}, 7, 0x00, {1040, 3}},
        {"two missing", true, {1000, 1020, 1080}, 7, 0x00, {1040, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(60);
        f.jb.EnableParity(c.parityOn);
        for (DWORD ts : c.queued)
            f.Queue({ts});
        // The sender's parity: the XOR of the five frames' bytes and of their flags bytes (all voice, 1).
        std::vector<BYTE> parity(kBytes, 0);
        for (DWORD ts = 1000; ts <= 1080; ts += 20)
            for (int i = 0; i < kBytes; i++)
                parity[i] ^= Coded(ts)[i];
        f.jb.Receive(*Msg(1000, BYTE(c.parityFlags ^ 1), c.parityCodec, 1, parity));
        std::vector<std::vector<BYTE>> coded;
        auto played = f.Play(3, &coded);
        ASSERT_EQ(played.size(), 3u);
        EXPECT_EQ(played[0], (Played{1000, 1}));
        EXPECT_EQ(played[1], (Played{1020, 1}));
        EXPECT_EQ(played[2], c.expected1040);
        if (c.expected1040.state != 3) {
            EXPECT_EQ(coded[2], Coded(1040));
        }
    }
}

// Messages of two 10 ms frames: the parity carries one XOR per frame position, each over frames a
// message (20 ms) apart. A whole missing message is rebuilt; with none missing nothing is made up.
TEST(JitterBuffer, RebuildsAMessageOfSeveralFramesFromParity)
{
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "message 1040 missing" : "none missing");
        StubDecoder d10(10, kBytes);
        JitterBuffer jb;
        ASSERT_TRUE(jb.Init(&d10, 80, 2000));
        std::vector<BYTE> parity(2 * kBytes, 0);
        for (DWORD ts = 1000; ts <= 1080; ts += 20) {
            std::vector<BYTE> payload = Coded(ts);
            const std::vector<BYTE> second = Coded(ts + 10);
            payload.insert(payload.end(), second.begin(), second.end());
            for (size_t i = 0; i < payload.size(); i++)
                parity[i] ^= payload[i];
            if (!(missing && ts == 1040))
                jb.Receive(*Msg(ts, 3, 5, 1, payload));
        }
        jb.Receive(*Msg(1000, 3, 7, 1, parity)); // the XOR of five flags bytes of 3
        std::vector<Played> played;
        for (JitterFrame* f; (f = jb.Get()) != nullptr;) {
            played.push_back({f->timestamp, f->state});
            if (f->state != JitterFrame::kLost) {
                EXPECT_EQ(f->coded, Coded(f->timestamp)) << f->timestamp;
            }
            jb.Free(f);
        }
        std::vector<Played> expected;
        for (DWORD ts = 1000; ts < 1100; ts += 10)
            expected.push_back({ts, 1});
        EXPECT_EQ(played, expected);
    }
}

} // namespace
