// The video FEC stream encoder: group rules as a table, check blocks against zfec, the wire fields, and
// the receive side rebuilding lost packets from what the encoder made.
#include "ZfecPeer.h"

#include "avsctrl/errorcorrection/VideoStreamEncoder.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using testsupport::Block;

namespace {

struct Pkt {
    WORD seq;
    bool last = false;
    BYTE flags = 0;
    DWORD length = 1100;
};

VideoPacketPtr Packet(const Pkt& p, std::mt19937& rng, WORD frame = 1, BYTE index = 0)
{
    VideoPacketPtr m = new CAvsMsg_VIDEO_STREAM2;
    m->m_wStreamId = 42;
    m->m_dwTimestamp = 9000u + p.seq;
    m->m_bFrameFlags = p.flags;
    m->m_bFragmentIndex = index;
    m->m_bLastFragment = p.last ? 1 : 0;
    m->m_wPacketNum = p.seq;
    m->m_wFrameAttr = 4;
    m->m_wFrameNum = frame;
    // The whole block is filled first, so that the encoder's clearing past the payload shows.
    std::vector<BYTE> bytes(CIoBuffer::kBlockSize);
    for (BYTE& b : bytes)
        b = BYTE(rng());
    m->m_payload.Write(bytes.data(), DWORD(bytes.size()));
    m->m_payload.SetLength(p.length);
    return m;
}

std::vector<Pkt> FrameRun(WORD first, int count, BYTE flags = 0)
{
    std::vector<Pkt> out;
    for (int i = 0; i < count; ++i)
        out.push_back({WORD(first + i), i == count - 1, flags});
    return out;
}

TEST(VideoStreamFecEncoder, GroupRules)
{
    struct Case {
        const char* name;
        int mode;
        std::vector<std::vector<Pkt>> frames; // Encode runs after every packet
        std::vector<int> parityCounts;        // the non-empty results, in order
        std::vector<std::pair<int, int>> firstLast;
    };
    std::vector<Pkt> gap = FrameRun(100, 7);
    gap[6].last = false;
    gap.push_back({108, true});
    std::vector<Pkt> keyWithoutEnd = FrameRun(400, 8, 1);
    keyWithoutEnd[7].last = false;
    const Case cases[] = {
        {"eight packets", 1, {FrameRun(100, 8)}, {3}, {{100, 107}}},
        {"wrapping numbers", 1, {FrameRun(65534, 8)}, {3}, {{65534, 5}}},
        {"a gap", 1, {gap}, {}, {}},
        {"seven then three", 1, {FrameRun(200, 7), FrameRun(207, 3)}, {4}, {{200, 209}}},
        {"twenty", 1, {FrameRun(0, 20)}, {7}, {{0, 19}}},
        {"key frames only", 2, {FrameRun(300, 8, 0), FrameRun(308, 8, 1)}, {3}, {{308, 315}}},
        {"a frame end outside the key frames closes", 2, {keyWithoutEnd, {{408, true, 0}}}, {3}, {{400, 407}}},
        {"key frames only, 3", 3, {FrameRun(300, 9, 1)}, {3}, {{300, 308}}},
        {"off", 0, {FrameRun(100, 8)}, {}, {}},
        {"too large a group", 1, {FrameRun(0, 192), FrameRun(192, 8)}, {3}, {{192, 199}}},
        {"the largest group", 1, {FrameRun(0, 191)}, {64}, {{0, 190}}},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoStreamFecEncoder enc(nullptr, 1100, c.mode);
        std::vector<int> counts;
        std::vector<std::pair<int, int>> spans;
        for (const auto& frame : c.frames) {
            for (const Pkt& p : frame) {
                enc.AddPacket(Packet(p, rng));
                const FecPacketList& out = enc.Encode();
                if (out.empty())
                    continue;
                counts.push_back(int(out.size()));
                spans.push_back({out[0]->m_wFirstPacketNum, out[0]->m_wLastPacketNum});
                for (size_t j = 0; j < out.size(); ++j) {
                    EXPECT_EQ(out[j]->m_bIndex, out[j]->m_bK + j);
                    EXPECT_EQ(out[j]->m_bN, VideoStreamFecEncoder::NForK(out[j]->m_bK));
                }
            }
        }
        EXPECT_EQ(counts, c.parityCounts);
        EXPECT_EQ(spans, c.firstLast);
        EXPECT_EQ(enc.GetState(), 0);
    }
    EXPECT_EQ(VideoStreamFecEncoder::NForK(8), 11);
    EXPECT_EQ(VideoStreamFecEncoder::NForK(20), 27);
    EXPECT_EQ(VideoStreamFecEncoder::NForK(45), 60);
    EXPECT_EQ(VideoStreamFecEncoder::NForK(VideoStreamFecEncoder::kMaxK), 255);
}

TEST(VideoStreamFecEncoder, PacketsOfferedWhileAGroupWaitsAreNotProtected)
{
    std::mt19937 rng(6);
    VideoStreamFecEncoder enc(nullptr, 1100, 1);
    for (const Pkt& p : FrameRun(10, 8))
        enc.AddPacket(Packet(p, rng));
    enc.AddPacket(Packet({18, true}, rng));
    EXPECT_EQ(enc.GetPacketCount(), 8u);
    const FecPacketList& out = enc.Encode();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->m_wLastPacketNum, 17);
    EXPECT_TRUE(enc.Encode().empty());
}

TEST(VideoStreamFecEncoder, CheckBlocksAndFieldsEqualZfecs)
{
    testsupport::ZfecPeer zfec;
    ASSERT_TRUE(zfec.Ok());
    std::mt19937 rng(7);
    VideoStreamFecEncoder enc(nullptr, 1100, 1);
    std::vector<VideoPacketPtr> sent;
    for (int i = 0; i < 8; ++i) {
        Pkt p{WORD(100 + i), i == 7, BYTE(i == 0 ? 0x11 : 0x10), i == 3 ? 300u : 1100u};
        sent.push_back(Packet(p, rng, 77, BYTE(i + 2)));
        enc.AddPacket(sent.back());
    }
    // The short payload reads zeros up to the packet size.
    const BYTE* shortOne = sent[3]->m_payload.GetData();
    EXPECT_EQ(sent[3]->m_payload.GetLength(), 300u);
    EXPECT_TRUE(std::all_of(shortOne + 300, shortOne + 1100, [](BYTE b) { return b == 0; }));

    const FecPacketList out = enc.Encode();
    ASSERT_EQ(out.size(), 3u);
    std::vector<Block> data;
    for (const VideoPacketPtr& p : sent)
        data.emplace_back(p->m_payload.GetData(), p->m_payload.GetData() + 1100);
    const std::vector<Block> theirs = zfec.Encode(8, 11, data);
    ASSERT_EQ(theirs.size(), 3u);
    for (int j = 0; j < 3; ++j) {
        const CAvsMsg_FEC_DATA& f = *out[j];
        ASSERT_EQ(f.m_payload.GetLength(), 1100u);
        EXPECT_EQ(Block(f.m_payload.GetData(), f.m_payload.GetData() + 1100), theirs[j]) << j;
    }

    // The wire bytes in field order: a 30-byte body, then the payload.
    CAvsMsg_FEC_DATA& f = *out[1];
    EXPECT_EQ(f.GetSize(), 30u + 1100u);
    std::vector<BYTE> frame(2000);
    DWORD written = 0;
    ASSERT_TRUE(f.Write(frame.data(), DWORD(frame.size()), written));
    const BYTE expected[] = {
        0x6A, 0x04, 150, 0,     // frame header: body size 1130, id 150
        0, 0,                   // send number: the send path's
        42, 0,                  // source id of the last packet
        0,                      // type
        0x8C, 0x23, 0, 0,       // first packet's time stamp (9100)
        100, 0, 107, 0,         // first and last sequence numbers
        0, 11, 8, 9,            // zero, N, K, index
        9,                      // last fragment index
        77, 0,                  // last frame id
        0x10, 1, 0x11, 2,       // last flags, last-fragment flag, first flags, first fragment index
        0, 0, 0, 0,             // four zero bytes
        0x4C, 0x04,             // payload length 1100
    };
    ASSERT_GE(written, sizeof expected);
    EXPECT_EQ(std::vector<BYTE>(frame.begin(), frame.begin() + sizeof expected),
              std::vector<BYTE>(expected, expected + sizeof expected));
}

TEST(VideoStreamFecEncoder, TheReceiverRebuildsLostPacketsFromItsChecks)
{
    std::mt19937 rng(8);
    VideoStreamFecEncoder enc(nullptr, 1100, 1);
    std::vector<VideoPacketPtr> sent;
    FecPacketList checks;
    for (int i = 0; i < 10; ++i) {
        sent.push_back(Packet({WORD(500 + i), i == 9, 1, DWORD(400 + 70 * i)}, rng, 3, BYTE(i)));
        enc.AddPacket(sent.back());
        const FecPacketList& out = enc.Encode();
        checks.insert(checks.end(), out.begin(), out.end());
    }
    ASSERT_EQ(checks.size(), 4u);
    DWORD now = 0;
    VideoStreamDecoder dec(100, 1000, [&now] { return now; });
    for (size_t i = 0; i < sent.size(); ++i) {
        if (i != 2 && i != 7)
            dec.AddStreamPacket(sent[i]);
    }
    for (const FecPacketPtr& c : checks)
        dec.AddFecPacket(c);
    now = 1000;
    const VideoPacketList& restored = dec.GetRestoredPackets();
    ASSERT_EQ(restored.size(), 2u);
    for (const VideoPacketPtr& r : restored) {
        const VideoPacketPtr& orig = sent[r->m_wPacketNum == 502 ? 2 : 7];
        ASSERT_TRUE(r->m_wPacketNum == 502 || r->m_wPacketNum == 507);
        ASSERT_GE(r->m_payload.GetLength(), orig->m_payload.GetLength());
        EXPECT_EQ(0, std::memcmp(r->m_payload.GetData(), orig->m_payload.GetData(), orig->m_payload.GetLength()));
    }
}

class VideoStreamFecEncoderLogTest : public log_tests::LogTest {};

TEST_F(VideoStreamFecEncoderLogTest, AGapIsLogged)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    std::mt19937 rng(9);
    {
        VideoStreamFecEncoder enc(nullptr, 1100, 1);
        for (WORD s : {100, 101, 102, 103, 104, 105, 106})
            enc.AddPacket(Packet({s}, rng));
        enc.AddPacket(Packet({108, true}, rng));
        EXPECT_TRUE(enc.Encode().empty());
        EXPECT_EQ(enc.GetK(), 8);
        EXPECT_EQ(enc.GetN(), 11);
        EXPECT_EQ(enc.GetPacketCount(), 0u);
    }
    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    auto it = std::find_if(log.records.begin(), log.records.end(), [](const log_tests::LogRecord& r) {
        return r.text == u"Prepared for K=8 but had K=9 instead";
    });
    ASSERT_NE(it, log.records.end());
    EXPECT_EQ(it->level, LOG_ERROR);
    EXPECT_EQ(it->tag, LogTag("netu"));
    EXPECT_EQ(it->file, u"VideoStreamEncoder");
}

} // namespace
