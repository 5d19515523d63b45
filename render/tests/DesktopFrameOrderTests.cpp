// The desktop frame manager's collecting and ordering of packets, seen through what Read hands out.
// The manager under test decodes nothing: its Decode answers the assembled picture itself, whose data
// (each packet's frame and sequence number) shows which packets made it, in which order.
#include "render/DesktopFrameMgr.h"

#include "render/tests/DesktopPackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace desktop_frame_order_tests {

namespace {

using desktop_tests::MakePacket;

class AssemblingFrameMgr : public CDesktopFrameMgr {
public:
    AssemblingFrameMgr() : CDesktopFrameMgr(7) {}
    CObjPtr<CVideoFrame> Decode(CVideoFrame* assembled) override { return CObjPtr<CVideoFrame>(assembled); }
};

constexpr BYTE K = FF_KEY_FRAME, F = FF_FIRST_FRAME, L = FF_LAST_FRAME;
constexpr int kW = 16, kH = 16;

struct Step {
    char op;        // 'a' add a packet, 'r' read, 'g' start, 'x' stop
    WORD frame = 0;
    WORD seq = 0;
    BYTE flags = 0;
    DWORD size = 4; // payload bytes; the first four name the packet
};
Step Add(WORD frame, WORD seq, BYTE flags, DWORD size = 4) { return {'a', frame, seq, flags, size}; }
// A frame of one packet.
Step Whole(WORD frame, BYTE key = 0) { return Add(frame, 1, BYTE(F | L | key)); }
const Step R{'r'}, Go{'g'}, Halt{'x'};

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// First packets of frames first .. first + count - 1: none of them complete.
std::vector<Step> Incomplete(WORD first, int count)
{
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back(Add(WORD(first + i), 1, F));
    return steps;
}

// "-" for nothing, else "<frame>[<seq>,...]" with "k" for a key frame.
std::string Describe(const CObjPtr<CVideoFrame>& f)
{
    if (!f)
        return "-";
    std::string s;
    for (DWORD at = 0; at + 4 <= f->m_dwSize; at += 4) {
        const WORD frame = WORD(f->m_pData[at] | f->m_pData[at + 1] << 8);
        const WORD seq = WORD(f->m_pData[at + 2] | f->m_pData[at + 3] << 8);
        if (s.empty())
            s = std::to_string(frame) + "[";
        else
            s += ",";
        s += std::to_string(seq);
    }
    s += "]";
    if (f->m_bFlags & FF_KEY_FRAME)
        s += "k";
    return s;
}

struct OrderCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> reads; // what each 'r' answered
    std::vector<WORD> pending;      // afterwards, in delivery order
    bool waitingForKey;
};

std::vector<std::string> Play(CDesktopFrameMgr& mgr, const std::vector<Step>& steps)
{
    std::vector<std::string> reads;
    for (const Step& s : steps) {
        switch (s.op) {
        case 'a': {
            std::vector<BYTE> payload(s.size, 0xEE);
            const BYTE id[4] = {BYTE(s.frame), BYTE(s.frame >> 8), BYTE(s.seq), BYTE(s.seq >> 8)};
            std::copy(id, id + std::min<DWORD>(4, s.size), payload.begin());
            mgr.AddPacket(MakePacket(s.frame, s.seq, s.flags, payload.data(), payload.size(), kW, kH, enVC_VP8).Get());
            break;
        }
        case 'r':
            reads.push_back(Describe(mgr.Read()));
            break;
        case 'g':
            EXPECT_TRUE(mgr.Start(kW, kH, enVC_VP8));
            break;
        case 'x':
            mgr.Stop();
            break;
        }
    }
    return reads;
}

std::vector<Step> HundredAndOne()
{
    std::vector<Step> steps{Go};
    for (int i = 0; i < 101; ++i)
        steps.push_back(Add(WORD(1000 + 2 * i), 1, F));
    return steps;
}

TEST(DesktopFrameOrder, PacketsFormFramesInOrderAndLossesWaitForAKeyFrame)
{
    // With a packet of 100 bytes after it, exactly the picture's bound.
    const DWORD big = DWORD(kW * kH * 3 + CDesktopFrameMgr::kCodedSlack - 100 - 2 * CDesktopFrameMgr::PacketCost(0));
    const std::vector<OrderCase> cases = {
        {"sequence 3, 1, 2 completes the frame", {Go, Add(4, 3, K | L), Add(4, 1, K | F), Add(4, 2, K), R},
         {"4[1,2,3]k"}, {}, false},
        {"a frame stays until its last packet", {Go, Add(4, 1, K | F), Add(4, 2, K), R, Add(4, 3, K | L), R},
         {"-", "4[1,2,3]k"}, {}, false},
        {"after Start the first frame delivered is a key frame",
         {Go, Whole(1), R, Whole(2, K), Whole(3), R, R, Whole(4), R}, {"-", "2[1]k", "3[1]", "4[1]"}, {}, false},
        {"frames come out by number, not by arrival", {Go, Whole(3), Whole(2), Whole(1, K), R, R, R, R},
         {"1[1]k", "2[1]", "3[1]", "-"}, {}, false},
        {"a complete key frame 10 drops 7, 8 and 9 at once",
         {Go, Whole(7, K), Add(8, 1, F), Whole(9), Add(10, 2, K | L), Add(10, 1, K | F), R}, {"10[1,2]k"}, {}, false},
        {"a complete frame 10 that is no key frame drops nothing",
         {Go, Add(8, 1, F), Whole(9), Add(10, 2, L), Add(10, 1, F)}, {}, {8, 9, 10}, true},
        {"frames above the key frame stay", {Go, Whole(12), Add(10, 1, K | F), Add(10, 2, K | L), R, R},
         {"10[1,2]k", "12[1]"}, {}, false},
        {"5 incomplete behind 6-8: 5 is given up and key frame 6 delivered",
         {Go, Whole(6, K), Whole(7), Whole(8), Add(5, 1, F), R, R, R}, {"6[1]k", "7[1]", "8[1]"}, {}, false},
        {"5 given up, then 6 dropped as it is no key frame",
         {Go, Whole(4, K), R, Add(5, 1, F), Whole(6), Whole(7), Whole(8), R, R}, {"4[1]k", "-", "-"}, {8}, true},
        {"5 given up, an incomplete 6 stays", std::vector<Step>{Go} + Incomplete(5, 4) + std::vector<Step>{R},
         {"-"}, {6, 7, 8}, true},
        {"one frame is given up per read", std::vector<Step>{Go} + Incomplete(5, 5) + std::vector<Step>{R, R},
         {"-", "-"}, {7, 8, 9}, true},
        {"with three pending an incomplete head keeps reads empty",
         {Go, Whole(6, K), Whole(7), Add(5, 1, F), R, R}, {"-", "-"}, {5, 6, 7}, true},
        {"the 101st frame number drops the lowest", HundredAndOne(), {}, {}, true},
        {"packets before Start are ignored", {Whole(1, K), R, Go, R}, {"-", "-"}, {}, true},
        {"packets after Stop are ignored", {Go, Add(2, 1, K | F), Halt, Add(2, 2, K | L), Whole(3, K), R},
         {"-"}, {}, true},
        {"Start drops what was collected", {Go, Whole(2, K), Go, R}, {"-"}, {}, true},
        {"frame numbers go on across 65535",
         {Go, Whole(0), Whole(65534, K), Whole(1), Whole(65535), R, R, R, R}, {"65534[1]k", "65535[1]", "0[1]", "1[1]"},
         {}, false},
        {"a key frame just after the wrap drops the frames before it",
         {Go, Add(65533, 1, F), Whole(65535), Whole(2), Whole(0, K), R, R}, {"0[1]k", "2[1]"}, {}, false},
        {"chunk numbers go on across 65535 inside a frame",
         {Go, Add(4, 0, K | L), Add(4, 65534, K | F), Add(4, 65535, K), R}, {"4[65534,65535,0]k"}, {}, false},
        {"a last chunk numbered just before the first keeps the frame",
         {Go, Add(4, 1, K | L), Add(4, 2, K | F), R}, {"-"}, {4}, true},
        {"a gap across 65535 keeps the frame", {Go, Add(4, 65535, K | F), Add(4, 1, K | L), R}, {"-"}, {4}, true},
        {"a chunk before the first one keeps the frame",
         {Go, Add(4, 65535, K), Add(4, 0, K | F), Add(4, 1, K | L), R}, {"-"}, {4}, true},
        {"a repeated packet is dropped and its frame completes without it",
         {Go, Whole(2, K), R, Add(3, 1, F), Add(3, 1, F, 9), Add(3, 2, L), R}, {"2[1]k", "3[1,2]"}, {}, false},
        {"a repeated last packet does not replace the first one", {Go, Add(4, 1, K | F), Add(4, 2, K), Add(4, 2, K | L), R},
         {"-"}, {4}, true},
        {"a packet beyond the picture's bound drops its frame",
         {Go, Whole(1, K), R, Add(2, 1, F, big), Add(2, 2, 0, 200), Whole(3), R},
         {"1[1]k", "-"}, {}, true},
        {"a frame at the bound is kept", {Go, Add(2, 1, K | F, big), Add(2, 2, K | L, 100)}, {}, {2}, true},
        {"a frame one byte beyond the bound is dropped", {Go, Add(2, 1, K | F, big), Add(2, 2, K | L, 101)}, {}, {}, true},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        CObjPtr<AssemblingFrameMgr> mgr(new AssemblingFrameMgr);
        EXPECT_EQ(Play(*mgr, c.steps), c.reads);
        if (std::string(c.name) == "the 101st frame number drops the lowest") {
            const std::vector<WORD> pending = mgr->GetPendingFrameNumbers();
            ASSERT_EQ(pending.size(), CDesktopFrameMgr::kMaxFrames);
            EXPECT_EQ(pending.front(), 1002);
            EXPECT_EQ(pending.back(), 1200);
        } else {
            EXPECT_EQ(mgr->GetPendingFrameNumbers(), c.pending);
        }
        EXPECT_EQ(mgr->IsWaitingForKey(), c.waitingForKey);
    }
}

TEST(DesktopFrameOrder, AssembledFramesCarryThePictureSizeAndTheKeyOfAnyPacket)
{
    CObjPtr<AssemblingFrameMgr> mgr(new AssemblingFrameMgr);
    ASSERT_TRUE(mgr->Start(kW, kH, enVC_VP8));
    const BYTE a[] = {1, 2, 3}, b[] = {4, 5};
    // The key flag on the last packet only still makes a key frame.
    mgr->AddPacket(MakePacket(9, 40, F, a, sizeof a, 1280, 720, enVC_VP8).Get());
    mgr->AddPacket(MakePacket(9, 41, K | L, b, sizeof b, 640, 480, enVC_VP8).Get());
    CObjPtr<CVideoFrame> f = mgr->Read();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->m_nWidth, 1280); // from the packet that opened the frame
    EXPECT_EQ(f->m_nHeight, 720);
    EXPECT_EQ(f->m_nFormat, -2);
    EXPECT_EQ(f->m_bFlags & FF_KEY_FRAME, FF_KEY_FRAME);
    EXPECT_EQ(std::vector<BYTE>(f->m_pData, f->m_pData + f->m_dwSize), (std::vector<BYTE>{1, 2, 3, 4, 5}));

    // A frame with an empty packet cannot be assembled: it is dropped at Read.
    mgr->AddPacket(MakePacket(10, 1, K | F, nullptr, 0, kW, kH, enVC_VP8).Get());
    mgr->AddPacket(MakePacket(10, 2, K | L, b, sizeof b, kW, kH, enVC_VP8).Get());
    EXPECT_FALSE(mgr->Read());
    EXPECT_TRUE(mgr->GetPendingFrameNumbers().empty());
}

TEST(DesktopFrameOrder, StartRefusesSizesAndCodecsWithoutADecoderAndStaysStopped)
{
    struct Case {
        int width, height, codec;
        bool started;
    };
    const Case cases[] = {
        {320, 240, enVC_VP8, true}, {4096, 16, enVC_VP8, true}, {320, 240, enVC_H264, true},
        {0, 240, enVC_VP8, false},  {320, 0, enVC_VP8, false},  {4097, 16, enVC_VP8, false},
        {16, 4097, enVC_H264, false}, {-16, 16, enVC_VP8, false}, {320, 240, enVC_RGB24, false},
        {320, 240, 99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " codec " + std::to_string(c.codec));
        CObjPtr<AssemblingFrameMgr> mgr(new AssemblingFrameMgr);
        // A refused Start also ends a running one.
        ASSERT_TRUE(mgr->Start(kW, kH, enVC_VP8));
        mgr->AddPacket(MakePacket(1, 1, K | F, reinterpret_cast<const BYTE*>("ab"), 2, kW, kH, enVC_VP8).Get());
        EXPECT_EQ(mgr->Start(c.width, c.height, c.codec), c.started);
        EXPECT_EQ(mgr->IsStarted(), c.started);
        EXPECT_TRUE(mgr->GetPendingFrameNumbers().empty());
        Play(*mgr, {Whole(2, K)});
        EXPECT_EQ(mgr->GetPendingFrameNumbers().size(), c.started ? 1u : 0u);
    }
}

} // namespace

namespace {

// A sender that makes every picture of a 4096 x 4096 share nearly as large as its raw form, and never
// finishes one, then floods one picture with empty and repeated chunks: everything the manager holds
// stays within one budget of twice a raw picture, no picture holds more than 65,536 chunks, and a
// picture that completes afterwards is still delivered.
TEST(DesktopFrameBounds, NearRawPicturesAndChunkFloodsStayWithinOneBudget)
{
    constexpr int kSide = 4096;
    constexpr uint64_t kRaw = uint64_t(kSide) * kSide * 3;
    CObjPtr<AssemblingFrameMgr> mgr(new AssemblingFrameMgr);
    ASSERT_TRUE(mgr->Start(kSide, kSide, enVC_VP8));
    const uint64_t budget = mgr->GetPendingBudget();
    EXPECT_EQ(budget, 2 * kRaw + CDesktopFrameMgr::kCodedSlack);

    constexpr DWORD kChunk = 60000;
    const DWORD chunks = DWORD(kRaw / CDesktopFrameMgr::PacketCost(kChunk)) - 1; // within a picture's own bound
    const std::vector<BYTE> payload(kChunk, 0x5A);
    // One packet object reused: the manager keeps copies of what it collects.
    CObjPtr<CVideoFrame> packet = MakePacket(0, 0, 0, payload.data(), payload.size(), kSide, kSide, enVC_VP8);
    uint64_t peak = 0;
    for (WORD picture = 1; picture <= 100; ++picture) {
        for (DWORD c = 0; c < chunks; ++c) {
            packet->m_dwFrameId = DWORD(picture) << 16 | c;
            packet->m_bFlags = c == 0 ? BYTE(K | F) : BYTE(K);
            mgr->AddPacket(packet.Get());
            peak = std::max(peak, mgr->GetPendingBytes());
        }
    }
    EXPECT_LE(peak, budget);
    EXPECT_GT(peak, kRaw) << "more than one picture was collected at a time";
    EXPECT_LE(mgr->GetPendingFrameNumbers().size(), 2u);

    CObjPtr<CVideoFrame> empty = MakePacket(0, 0, 0, nullptr, 0, kSide, kSide, enVC_VP8);
    for (DWORD i = 0; i < 200000; ++i) {
        // Every chunk number once, then again; some of them repeated at once.
        empty->m_dwFrameId = DWORD(200) << 16 | (i % 3 == 2 ? (i - 1) & 0xFFFF : i & 0xFFFF);
        mgr->AddPacket(empty.Get());
        if (i % 4096 == 0) {
            ASSERT_LE(mgr->GetPendingBytes(), budget) << i;
        }
    }
    EXPECT_LE(mgr->GetPendingBytes(), budget);
    EXPECT_LE(mgr->GetPendingPacketCount(), chunks + CDesktopFrameMgr::kMaxPackets);
    const std::vector<WORD> pending = mgr->GetPendingFrameNumbers();
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending.back(), 200);

    Play(*mgr, {Whole(201, K)});
    EXPECT_EQ(Describe(mgr->Read()), "201[1]k") << "a whole key frame drops the frames before it";
    EXPECT_TRUE(mgr->GetPendingFrameNumbers().empty());
    EXPECT_EQ(mgr->GetPendingBytes(), 0u);
}

} // namespace

} // namespace desktop_frame_order_tests
