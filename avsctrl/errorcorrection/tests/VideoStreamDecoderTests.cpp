#include "avsctrl/errorcorrection/VideoStreamDecoder.h"

#include "avsctrl/errorcorrection/tests/ZfecPeer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace {

using testsupport::Block;

constexpr WORD kFirst = 100;
constexpr WORD kSymbol = 300;
constexpr WORD kStream = 7;

// One video packet of the synthetic stream.
struct Frag {
    WORD frame;
    BYTE index;
    BYTE last;
    BYTE flags;
    DWORD ts;
    DWORD length;
};

// Eight packets 100..107: the end of a key frame, a frame of three, a frame of one packet, a frame of two.
const Frag kGroup[8] = {
    {10, 2, 0, 1, 1000, 300}, {10, 3, 1, 1, 1000, 120}, {11, 0, 0, 0, 1033, 300}, {11, 1, 0, 0, 1033, 300},
    {11, 2, 1, 0, 1033, 17},  {12, 0, 1, 0, 1066, 250}, {13, 0, 0, 0, 1100, 300}, {13, 1, 1, 0, 1100, 1},
};

VideoPacketPtr MakeVideo(WORD num, const Frag& f, const Block& payload)
{
    VideoPacketPtr p(new CAvsMsg_VIDEO_STREAM2);
    p->m_wSeqNum = WORD(num + 1000);
    p->m_wStreamId = kStream;
    p->m_bCodecId = 4;
    p->m_dwTimestamp = f.ts;
    p->m_bFrameFlags = f.flags;
    p->m_bFragmentIndex = f.index;
    p->m_bLastFragment = f.last;
    p->m_wPacketNum = num;
    p->m_wFrameAttr = 9;
    p->m_wFrameNum = f.frame;
    p->m_payload.Write(payload.data(), DWORD(payload.size()));
    return p;
}

FecPacketPtr MakeFec(WORD first, WORD last, BYTE n, BYTE k, BYTE index, const Block& payload, DWORD ts = 1000,
                     WORD seq = 0)
{
    FecPacketPtr p(new CAvsMsg_FEC_DATA);
    p->m_wSeqNum = seq ? seq : WORD(2000 + index);
    p->m_wStreamId = kStream;
    p->m_dwTimestamp = ts;
    p->m_wFirstPacketNum = first;
    p->m_wLastPacketNum = last;
    p->m_bN = n;
    p->m_bK = k;
    p->m_bIndex = index;
    p->m_bLastFragmentIndex = kGroup[7].index;
    p->m_wLastFrameNum = kGroup[7].frame;
    p->m_bLastFrameFlags = kGroup[7].flags;
    p->m_bLastFragmentMarker = kGroup[7].last;
    p->m_bFirstFrameFlags = kGroup[0].flags;
    p->m_bFirstFragmentIndex = kGroup[0].index;
    p->m_payload.Write(payload.data(), DWORD(payload.size()));
    return p;
}

// The group's payloads (random, of each packet's length) and its two check blocks, made by zfec over the
// payloads padded with zeros to the symbol size.
struct StreamFixture {
    std::vector<Block> payloads;
    std::vector<Block> checks;
    DWORD now = 5000;
    VideoStreamDecoder decoder{100, 1000, [this] { return now; }};

    StreamFixture()
    {
        std::mt19937 rng(113);
        std::vector<Block> padded;
        for (const auto& f : kGroup) {
            Block b(f.length);
            for (auto& c : b)
                c = BYTE(rng());
            payloads.push_back(b);
            b.resize(kSymbol, 0);
            padded.push_back(b);
        }
        testsupport::ZfecPeer zfec;
        EXPECT_TRUE(zfec.Ok());
        checks = zfec.Encode(8, 10, padded);
    }
    VideoPacketPtr Video(int pos) const { return MakeVideo(WORD(kFirst + pos), kGroup[pos], payloads[pos]); }
    FecPacketPtr Fec(int index) const { return MakeFec(kFirst, kFirst + 7, 10, 8, BYTE(index), checks[index - 8]); }
    // Files packets 0..9 (8 and 9 the check packets) except the lost ones, collecting what comes back.
    VideoPacketList Feed(const std::set<int>& lost)
    {
        VideoPacketList got;
        for (int pos = 0; pos < 10; pos++) {
            if (lost.count(pos))
                continue;
            if (pos < 8)
                decoder.AddStreamPacket(Video(pos));
            else
                decoder.AddFecPacket(Fec(pos));
            for (auto& p : decoder.GetRestoredPackets())
                got.push_back(p);
        }
        return got;
    }
};

// Header fields a rebuilt packet may get wrong because no received packet tells them: F frame flags,
// I fragment index, L last-fragment marker, N frame number, T timestamp.
struct LossCase {
    std::set<int> lost;
    std::map<int, std::string> unknowable;
};

std::string Differences(const CAvsMsg_VIDEO_STREAM& got, const Frag& want)
{
    std::string d;
    if (got.m_bFrameFlags != want.flags)
        d += 'F';
    if (got.m_bFragmentIndex != want.index)
        d += 'I';
    if (got.m_bLastFragment != want.last)
        d += 'L';
    if (got.m_wFrameNum != want.frame)
        d += 'N';
    if (got.m_dwTimestamp != want.ts)
        d += 'T';
    return d;
}

std::vector<LossCase> AllLossPatterns()
{
    // A lost one-packet frame is taken for the start of a longer one and gets the timestamp of the frame
    // after it; a lost run at the group's start keeps the first frame's flags and index from the check
    // packet, but not its timestamp.
    std::map<std::set<int>, std::map<int, std::string>> unknowable = {
        {{5}, {{5, "LT"}}},
        {{0, 1}, {{0, "T"}, {1, "T"}}},
        {{1, 5}, {{5, "LT"}}},
        {{2, 5}, {{5, "LT"}}},
        {{3, 5}, {{5, "LT"}}},
        {{4, 5}, {{4, "L"}, {5, "INT"}}}, // two losses around a frame boundary hide it
        {{6, 7}, {{6, "T"}, {7, "T"}}},   // a whole frame lost: the check packets carry no timestamp
        {{5, 6}, {{5, "LT"}}},
        {{5, 7}, {{5, "LT"}}},
        {{0, 5}, {{5, "LT"}}},
        {{5, 8}, {{5, "LT"}}},
        {{5, 9}, {{5, "LT"}}},
    };
    std::vector<LossCase> cases;
    for (int a = 0; a < 10; a++) {
        cases.push_back({{a}, unknowable[{a}]});
        for (int b = a + 1; b < 10; b++)
            cases.push_back({{a, b}, unknowable[{a, b}]});
    }
    return cases;
}

TEST(VideoStreamDecoder, RestoresEverySingleAndDoubleLossWithItsHeaders)
{
    for (const auto& c : AllLossPatterns()) {
        std::string name;
        for (int p : c.lost)
            name += std::to_string(p) + " ";
        SCOPED_TRACE("lost " + name);
        StreamFixture f;
        ASSERT_EQ(f.checks.size(), 2u);
        // With both check packets in, nothing more can help: the group is rebuilt at once. With one
        // of them lost, nothing comes before the group wait has passed since the first check packet.
        VideoPacketList got = f.Feed(c.lost);
        if (c.lost.count(8) || c.lost.count(9)) {
            EXPECT_TRUE(got.empty());
            f.now += 100;
            EXPECT_TRUE(f.decoder.GetRestoredPackets().empty());
            f.now += 1;
            for (auto& p : f.decoder.GetRestoredPackets())
                got.push_back(p);
        }
        EXPECT_EQ(f.decoder.GroupCount(), 0u); // restored or complete: the group is gone

        std::vector<int> lostVideo;
        for (int p : c.lost)
            if (p < 8)
                lostVideo.push_back(p);
        ASSERT_EQ(got.size(), lostVideo.size());
        for (size_t i = 0; i < got.size(); i++) {
            const int pos = lostVideo[i];
            const CAvsMsg_VIDEO_STREAM& p = *got[i];
            EXPECT_EQ(p.GetType(), AVSMSGID_VIDEO_STREAM);
            EXPECT_EQ(p.m_wPacketNum, kFirst + pos);
            EXPECT_EQ(p.m_wStreamId, kStream);
            EXPECT_EQ(p.m_bCodecId, 4);
            EXPECT_EQ(p.m_wFrameAttr, 9);
            ASSERT_EQ(p.m_payload.GetLength(), kSymbol);
            Block want = f.payloads[pos];
            want.resize(kSymbol, 0);
            EXPECT_EQ(Block(p.m_payload.GetData(), p.m_payload.GetData() + kSymbol), want) << "payload " << pos;
            auto it = c.unknowable.find(pos);
            EXPECT_EQ(Differences(p, kGroup[pos]), it == c.unknowable.end() ? "" : it->second) << "packet " << pos;
        }
    }
}

TEST(VideoStreamDecoder, CompleteGroupIsDroppedWithoutWaiting)
{
    StreamFixture f;
    EXPECT_TRUE(f.Feed({}).empty());
    // The first check packet completed the group at once; the second opens a group of its own that
    // finds no video packets left and never restores.
    EXPECT_EQ(f.decoder.GroupCount(), 1u);
    f.now += 1000;
    EXPECT_TRUE(f.decoder.GetRestoredPackets().empty());
    // Check packets before their video packets: the pending list fills the group when it opens.
    StreamFixture g;
    EXPECT_TRUE(g.decoder.AddFecPacket(g.Fec(9)));
    for (int pos = 0; pos < 8; pos++)
        g.decoder.AddStreamPacket(g.Video(pos));
    EXPECT_TRUE(g.decoder.GetRestoredPackets().empty());
    EXPECT_EQ(g.decoder.GroupCount(), 0u);
}

TEST(VideoStreamDecoder, LateCheckPacketFindsPendingVideoWithinAgeLimit)
{
    StreamFixture f;
    for (int pos = 0; pos < 8; pos++)
        if (pos != 2)
            f.decoder.AddStreamPacket(f.Video(pos));
    EXPECT_EQ(f.decoder.PendingCount(), 7u);
    // A packet of a much later frame ages the group's packets out of the pending list.
    Frag late = kGroup[0];
    late.ts = 1000 + 1000 + 101;
    f.decoder.AddStreamPacket(MakeVideo(500, late, f.payloads[0]));
    EXPECT_EQ(f.decoder.PendingCount(), 1u);
    EXPECT_TRUE(f.decoder.AddFecPacket(f.Fec(8)));
    f.now += 101;
    EXPECT_TRUE(f.decoder.GetRestoredPackets().empty()); // 1 of 8: not enough to restore
}

TEST(VideoStreamDecoder, RefusesMalformedCheckPackets)
{
    StreamFixture f;
    const Block& data = f.checks[0];
    const Block big(CIoBuffer::kBlockSize, 1);
    struct Case {
        const char* what;
        FecPacketPtr packet;
    };
    const Case refused[] = {
        {"N = K", MakeFec(kFirst, kFirst + 7, 8, 8, 8, data)},
        {"K = 0", MakeFec(kFirst, kFirst, 2, 0, 1, data)},
        {"K above N", MakeFec(kFirst, kFirst + 7, 7, 8, 8, data)},
        {"K not the range", MakeFec(kFirst, kFirst + 9, 12, 8, 8, data)},
        {"index below K", MakeFec(kFirst, kFirst + 7, 10, 8, 7, data)},
        {"index past N", MakeFec(kFirst, kFirst + 7, 10, 8, 10, data)},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(f.decoder.AddFecPacket(c.packet)) << c.what;
        EXPECT_EQ(f.decoder.GroupCount(), 0u) << c.what;
    }
    // Joining a group: the same code and symbol size, and no index twice.
    ASSERT_TRUE(f.decoder.AddFecPacket(f.Fec(8)));
    EXPECT_FALSE(f.decoder.AddFecPacket(MakeFec(kFirst, kFirst + 7, 10, 8, 9, Block(kSymbol - 1))));
    EXPECT_FALSE(f.decoder.AddFecPacket(MakeFec(kFirst, kFirst + 7, 10, 8, 9, big)));
    EXPECT_FALSE(f.decoder.AddFecPacket(MakeFec(kFirst, kFirst + 7, 11, 8, 10, data)));
    EXPECT_FALSE(f.decoder.AddFecPacket(f.Fec(8))) << "Received same FEC packet twice.";
    EXPECT_TRUE(f.decoder.AddFecPacket(f.Fec(9)));

    // A range through 65,535 resets the decoder.
    f.decoder.AddStreamPacket(f.Video(0));
    EXPECT_FALSE(f.decoder.AddFecPacket(MakeFec(65530, 3, 12, 10, 10, data)));
    EXPECT_EQ(f.decoder.GroupCount(), 0u);
    EXPECT_EQ(f.decoder.PendingCount(), 0u);
}

// Two groups ready in one call, the second unable to get blocks for its rebuilt packets: the first
// group's rebuilt packet is still handed out.
TEST(VideoStreamDecoder, FailedGroupKeepsEarlierRestoredPackets)
{
    StreamFixture f;
    const WORD second = kFirst + 100;
    // The test keeps every packet, so that no block comes free when a group goes.
    std::vector<VideoPacketPtr> video;
    for (int pos = 0; pos < 8; pos++) {
        if (pos == 3)
            continue;
        video.push_back(f.Video(pos));
        video.push_back(MakeVideo(WORD(second + pos), kGroup[pos], f.payloads[pos]));
    }
    for (const auto& p : video)
        f.decoder.AddStreamPacket(p);
    const FecPacketPtr fec[] = {f.Fec(8), MakeFec(second, second + 7, 10, 8, 8, f.checks[0])};
    for (const auto& p : fec)
        f.decoder.AddFecPacket(p);
    ASSERT_EQ(f.decoder.GroupCount(), 2u);

    // Two free blocks: the first group takes both and gives one back; the second finds only that one.
    std::vector<std::unique_ptr<CIoBuffer>> held;
    while (CIoBuffer::GetPoolStats().kept > 0)
        held.push_back(std::make_unique<CIoBuffer>());
    const LONG oldLimit = CIoBuffer::SetPoolLimit(CIoBuffer::GetPoolStats().blocks + 2);
    f.now += 101;
    VideoPacketList got = f.decoder.GetRestoredPackets();
    CIoBuffer::SetPoolLimit(oldLimit);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->m_wPacketNum, kFirst + 3);
    EXPECT_EQ(f.decoder.GroupCount(), 0u);
}

// A peer that never moves its timestamps on cannot make the decoder hold more and more: 20,000 video
// packets of one timestamp and check packets opening 2,000 groups that never complete leave at most
// the bounded numbers held, the newest kept; once the clock has passed the age limit nothing is held.
TEST(VideoStreamDecoder, PendingPacketsAndGroupsAreBounded)
{
    DWORD now = 5000;
    const LONG before = CIoBuffer::GetPoolStats().inUse;
    {
        VideoStreamDecoder decoder(100, 1000, [&] { return now; });
        const Block payload(kSymbol, 0x5A);
        for (int i = 0; i < 20000; i++)
            decoder.AddStreamPacket(MakeVideo(WORD(i), kGroup[2], payload));
        EXPECT_EQ(decoder.PendingCount(), VideoStreamDecoder::kMaxPending);
        for (int i = 0; i < 2000; i++) {
            const WORD first = WORD(30000 + 10 * i);
            decoder.AddFecPacket(MakeFec(first, WORD(first + 7), 10, 8, 8, payload, 1033));
        }
        EXPECT_EQ(decoder.GroupCount(), VideoStreamDecoder::kMaxGroups);
        EXPECT_LE(CIoBuffer::GetPoolStats().inUse - before,
                  LONG(VideoStreamDecoder::kMaxPending + VideoStreamDecoder::kMaxGroups));

        // The newest packets are the ones kept: a group over the last eight is whole at once.
        decoder.AddFecPacket(MakeFec(19992, 19999, 10, 8, 8, payload, 1033));
        decoder.GetRestoredPackets();
        EXPECT_EQ(decoder.GroupCount(), VideoStreamDecoder::kMaxGroups - 1);
        EXPECT_EQ(decoder.PendingCount(), VideoStreamDecoder::kMaxPending - 8);

        now += 1000;
        decoder.GetRestoredPackets();
        EXPECT_EQ(decoder.GroupCount(), VideoStreamDecoder::kMaxGroups - 1) << "not yet past the age limit";
        now += 1;
        decoder.GetRestoredPackets();
        EXPECT_EQ(decoder.GroupCount(), 0u);
        EXPECT_EQ(decoder.PendingCount(), 0u);
        EXPECT_EQ(CIoBuffer::GetPoolStats().inUse, before);
    }
}

// Random video and check packets of a few overlapping ranges, some of them malformed, with the clock
// moving: nothing may read or write outside a block (the sanitizers watch).
TEST(VideoStreamDecoder, RandomPacketsRunClean)
{
    std::mt19937 rng(7113);
    DWORD now = 0;
    VideoStreamDecoder decoder(50, 250, [&] { return now; });
    DWORD ts = 0;
    size_t restored = 0;
    for (int i = 0; i < 20000; i++) {
        ts += rng() % 20;
        now += rng() % 30;
        const WORD base = WORD(rng() % 48);
        Block payload(rng() % 3 == 0 ? rng() % CIoBuffer::kBlockSize : 40 + rng() % 3);
        for (auto& c : payload)
            c = BYTE(rng());
        if (rng() % 3 == 0) {
            const BYTE k = BYTE(rng() % 10);
            const BYTE n = BYTE(k + rng() % 4);
            const WORD last = WORD(base + (rng() % 8 == 0 ? rng() % 12 : k - 1));
            auto fec = MakeFec(base, last, n, k, BYTE(k + rng() % 4), payload, ts, WORD(rng() % 5000));
            decoder.AddFecPacket(fec);
        } else {
            Frag frag{WORD(rng()), BYTE(rng() % 4), BYTE(rng() % 2), BYTE(rng() % 2), ts, 0};
            decoder.AddStreamPacket(MakeVideo(WORD(base + rng() % 10), frag, payload));
        }
        for (auto& p : decoder.GetRestoredPackets()) {
            ASSERT_LE(p->m_payload.GetLength(), CIoBuffer::kBlockSize);
            restored++;
        }
    }
    EXPECT_GT(restored, 0u);
}

} // namespace
