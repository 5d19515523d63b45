#include "RelayWireTestSupport.h"

#include "netutils/IPEndPoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <random>
#include <set>
#include <thread>

using namespace relaywire_tests;

namespace {

struct MsgCase {
    WORD id;
    const char16_t* name;
    DWORD fixedSize; // body bytes with every string and payload empty
};

// The message set: id, name, body size without string and payload contents.
const MsgCase kMessages[] = {
    {0, u"SERVER_HELLO", 14},
    {1, u"CLIENT_CIPHER_SPEC", 2},
    {2, u"CIPHER_SPEC_ACCEPT", 0},
    {100, u"LOGIN", 17},
    {101, u"LOGIN_RES", 26},
    {102, u"CLIENT_UP", 8},
    {103, u"CLIENT_DOWN", 6},
    {104, u"KEEP_ALIVE", 0},
    {106, u"PING_UDP", 6},
    {107, u"PING_UDP_RES", 0},
    {108, u"SET_TRANSPORT_PROTO", 10},
    {111, u"AUDIO_IN_ON", 4},
    {112, u"AUDIO_IN_ON_RES", 6},
    {113, u"AUDIO_IN_OFF", 4},
    {114, u"AUDIO_OUT_ON", 4},
    {116, u"AUDIO_OUT_ON_RES", 4},
    {117, u"AUDIO_OUT_OFF", 4},
    {118, u"VIDEO_IN_ON", 8},
    {119, u"SOURCE_VIDEO_ON", 18},
    {120, u"VIDEO_IN_OFF", 8},
    {121, u"SOURCE_VIDEO_OFF", 4},
    {122, u"VIDEO_OUT_ON", 10},
    {123, u"VIDEO_OUT_ON_RES", 4},
    {124, u"VIDEO_OUT_OFF", 4},
    {127, u"VIDEO_STOPPED_BY_SERVER", 0},
    {128, u"VIDEO_RESUMED_BY_SERVER", 0},
    {131, u"SET_ACTIVE_AUDIO_CODEC", 5},
    {132, u"SET_ACTIVE_AUDIO_CODEC_RES", 1},
    {133, u"FAST_UPDATE_PICTURE", 0},
    {136, u"CUSTOM_MSG", 10},
    {137, u"AUDIO_TIME_SYNC", 4},
    {139, u"AUDIO_STREAM", 12},
    {140, u"VIDEO_STREAM", 20},
    {145, u"CODEC_INFO_CHANGE", 2},
    {149, u"LOGIN2", 18},
    {150, u"FEC_DATA", 30},
    {167, u"COMM_STATUS_OUT", 1},
    {170, u"COMM_STATUS_AUDIO_DELAY", 4},
    {180, u"MODERATION_COMMAND", 18},
    {181, u"MODERATION_COMMAND_RES", 12},
    {200, u"PHONE_MAKE_CALL", 12},
    {201, u"PHONE_MAKE_CALL_RES", 10},
    {202, u"PHONE_DROP_CALL", 4},
    {203, u"PHONE_CLIENT_UP", 6},
    {204, u"PHONE_CLIENT_DOWN", 4},
    {205, u"PHONE_PLAY_DTMF", 6},
    {400, u"VIDEO_STREAM2", 20},
    {401, u"DESKTOP_VIEW_STREAM", 24},
    {402, u"DESKTOP_VIEW_PAUSE", 0},
    {403, u"DESKTOP_VIEW_RESUME", 0},
    {404, u"DESKTOP_VIEW_RQ_KEY", 0},
    {405, u"REQUEST_DESKTOP_VIEW_PICTURE", 4},
    {500, u"STREAM", 9},
};

// What strings and payloads add to a body: 2 bytes a code unit, 1 a payload byte.
DWORD VariableBytes(CAvsMsg& msg)
{
    struct Counter : CAvsMsgFieldVisitor {
        DWORD n = 0;
        void Field(BYTE&) override {}
        void Field(WORD&) override {}
        void Field(DWORD&) override {}
        void Field(AvsU64&) override {}
        void Field(std::u16string& v) override { n += 2 * DWORD(v.size()); }
        void Field(CIoBuffer& v) override { n += v.GetLength(); }
    } count;
    msg.VisitFields(count);
    return count.n;
}

// An empty message of `id`, made the way a receiver gets one: from a frame with no body.
CObjPtr<CAvsMsg> Empty(WORD id) { return Parse(Header(0, id)); }

TEST(AvsMsgFactory, KnowsExactlyTheMessageSet)
{
    std::set<DWORD> expected;
    for (const MsgCase& c : kMessages) {
        expected.insert(c.id);
        CObjPtr<CAvsMsg> msg = Empty(c.id);
        ASSERT_TRUE(msg) << c.id;
        EXPECT_EQ(msg->GetType(), c.id);
        EXPECT_EQ(std::u16string(msg->GetName()), c.name) << c.id;
        EXPECT_EQ(msg->GetSize(), c.fixedSize) << c.id;
    }
    EXPECT_EQ(expected.size(), 53u);
    for (DWORD id = 0; id < CAvsMsg::kFactorySize; ++id)
        EXPECT_EQ(CAvsMsg::FindCreator(id) != nullptr, expected.count(id) == 1) << id;
}

TEST(AvsMsgFactory, EveryMessageRoundTripsWithFilledFields)
{
    for (const MsgCase& c : kMessages) {
        CObjPtr<CAvsMsg> sent = Empty(c.id);
        ASSERT_TRUE(sent);
        Filler fill;
        sent->VisitFields(fill);
        const Bytes frame = BlockFrame(*sent);
        ASSERT_FALSE(frame.empty()) << c.id;
        const DWORD size = sent->GetSize();
        EXPECT_EQ(size, c.fixedSize + VariableBytes(*sent)) << c.id;
        ASSERT_EQ(frame.size(), size + 4) << c.id;
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), Header(WORD(size), c.id));

        CObjPtr<CAvsMsg> got = Parse(frame);
        ASSERT_TRUE(got) << c.id;
        EXPECT_EQ(got->GetType(), c.id);
        EXPECT_EQ(std::u16string(got->GetName()), c.name);
        EXPECT_EQ(got->GetSizeField(), frame.size() - 4);
        EXPECT_EQ(Dumper::Of(*got), Dumper::Of(*sent)) << c.id;
        EXPECT_EQ(BlockFrame(*got), frame) << c.id;
    }
}

TEST(AvsMsgFrame, Login2BytesAreFieldByFieldLittleEndian)
{
    CObjPtr<CAvsMsg_LOGIN2> login = new CAvsMsg_LOGIN2;
    login->m_strUserId = u"alice";
    login->m_strInstanceId = u"ab";
    login->m_strSessionId = u"g1";
    login->m_clientTime.Set(0x0102030405060708ull);
    login->m_bVersion = 9;
    login->m_strCapabilities = u"r=all";
    login->m_bClientType = 0;
    const Bytes frame = BlockFrame(*login);
    const Bytes expected = {
        0x2E, 0x00, 0x95, 0x00,                                           // size 46, id 149
        0x05, 0x00, 'a', 0, 'l', 0, 'i', 0, 'c', 0, 'e', 0,               // user id
        0x02, 0x00, 'a', 0, 'b', 0,                                       // instance id
        0x02, 0x00, 'g', 0, '1', 0,                                       // session id
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,                   // time, low half first
        0x09,                                                             // version
        0x05, 0x00, 'r', 0, '=', 0, 'a', 0, 'l', 0, 'l', 0,               // capabilities
        0x00,                                                             // client type
    };
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(frame.size(), 50u);
    EXPECT_EQ(login->m_clientTime.dwLow, 0x05060708u);
}

TEST(AvsMsgFrame, MediaMessagesShareTheStreamHeader)
{
    CObjPtr<CAvsMsg_VIDEO_STREAM2> video = new CAvsMsg_VIDEO_STREAM2;
    video->m_wSeqNum = 4999;
    video->m_wStreamId = 0x0203;
    video->m_bCodecId = 11;
    video->m_dwTimestamp = 0x0A0B0C0D;
    video->m_bFrameFlags = 0x13;
    video->m_bFragmentIndex = 254;
    video->m_bLastFragment = 1;
    video->m_wPacketNum = 0xFFFF;
    video->m_wFrameAttr = 3;
    video->m_wFrameNum = 0x1234;
    const BYTE data[3] = {0xAA, 0xBB, 0xCC};
    ASSERT_TRUE(video->m_payload.Write(data, 3));
    const Bytes expected = {0x17, 0x00, 0x90, 0x01, 0x87, 0x13, 0x03, 0x02, 0x0B, 0x0D, 0x0C, 0x0B, 0x0A,
                            0x13, 0xFE, 0x01, 0xFF, 0xFF, 0x03, 0x00, 0x34, 0x12, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(BlockFrame(*video), expected);

    // The base header alone is id 500, F4 01 on the wire.
    CObjPtr<CAvsMsg_STREAM> header = new CAvsMsg_STREAM;
    EXPECT_EQ(BlockFrame(*header), Concat(Header(9, 500), Bytes(9, 0)));

    // Parsed back through the factory as the derived class.
    CObjPtr<CAvsMsg> got = Parse(expected);
    ASSERT_TRUE(got);
    auto* v2 = dynamic_cast<CAvsMsg_VIDEO_STREAM*>(got.Get());
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(v2->m_wSeqNum, 4999);
    EXPECT_EQ(v2->m_wFrameNum, 0x1234);
    EXPECT_EQ(v2->m_payload.GetLength(), 3u);
}

TEST(AvsMsgFrame, WriteNeedsExactlySizePlusFour)
{
    CObjPtr<CAvsMsg_CLIENT_DOWN> msg = new CAvsMsg_CLIENT_DOWN;
    msg->m_strUserId = u"bob";
    const DWORD size = msg->GetSize();
    ASSERT_EQ(size, 12u);
    Bytes buf(size + 4, 0xEE);
    DWORD written = 0;
    EXPECT_TRUE(msg->Write(buf.data(), size + 4, written));
    EXPECT_EQ(written, size + 4);
    Bytes small(size + 3, 0xEE);
    written = 0;
    EXPECT_FALSE(msg->Write(small.data(), size + 3, written));
    EXPECT_EQ(small, Bytes(size + 3, 0xEE));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(msg->Write(nullptr, 100, written));
}

struct CutCase {
    const char* what;
    Bytes frame;
    int id; // -1: no message
    std::string fields;
};

// Cut and malformed frames: what comes out of Create. The size field never bounds the body.
TEST(AvsMsgFrame, CutAndMalformedFrames)
{
    Bytes countOverrun = Concat(Header(6, 103), {0x0A, 0x00, 0x01, 0x00, 0x00, 0x00});
    Bytes bigPayload = Concat(Header(0, 136), {1, 0, 0, 0, 2, 0, 0, 0, 0xB8, 0x0B}); // count 3,000
    Bytes shortPayload = bigPayload;
    for (int i = 0; i < 3000; ++i)
        bigPayload.push_back(BYTE(i));
    shortPayload.insert(shortPayload.end(), 2024, 0x5A);
    std::string first2025 = "d1;d2;p";
    for (int i = 0; i < 2025; ++i)
        first2025 += std::to_string(BYTE(i)) + ",";
    first2025 += ";";

    const CutCase cases[] = {
        {"three bytes", {0x00, 0x00, 0x68}, -1, ""},
        {"id 3 has no message", Header(0, 3), -1, ""},
        {"id 1024", Header(0, 1024), -1, ""},
        {"id 65535", Header(0, 65535), -1, ""},
        {"header alone, size 7", Header(7, 104), 104, ""},
        {"string count past the end: the next field follows the count", countOverrun, 103, "s;d1;"},
        {"custom message cut after its second field", Concat(Header(10, 136), {1, 0, 0, 0, 2, 0, 0, 0}), 136,
         "d1;d2;p;"},
        {"payload count 3000 with 3000 bytes", bigPayload, 136, first2025},
        {"payload count 3000 with 2024 bytes", shortPayload, 136, "d1;d2;p;"},
        {"a longer field missing, a shorter one read", Concat(Header(5, 131), {0xAA, 0xBB, 0xCC}), 131,
         "d0;b170;"},
        {"size field smaller than the body", Concat(Header(1, 121), {4, 3, 2, 1}), 121, "d16909060;"},
        {"u64 cut short stays zero", Concat(Header(14, 0), {1, 2, 3, 4, 5, 6, 7}), 0, "q0;d67305985;p;"},
    };
    for (const CutCase& c : cases) {
        CObjPtr<CAvsMsg> msg = Parse(c.frame);
        if (c.id < 0) {
            EXPECT_FALSE(msg) << c.what;
            continue;
        }
        ASSERT_TRUE(msg) << c.what;
        EXPECT_EQ(msg->GetType(), c.id) << c.what;
        EXPECT_EQ(msg->GetSizeField(), DWORD(c.frame[0] | c.frame[1] << 8)) << c.what;
        EXPECT_EQ(Dumper::Of(*msg), c.fields) << c.what;
    }
    EXPECT_FALSE(CAvsMsg::Create(nullptr, 10));
}

TEST(AvsMsgFrame, RandomAndCutFramesParseCleanly)
{
    std::mt19937 gen(26);
    Bytes buf;
    for (int round = 0; round < 20000; ++round) {
        buf.resize(gen() % 64);
        for (BYTE& b : buf)
            b = BYTE(gen());
        if (buf.size() >= 4 && round % 2) { // aim at real ids half the time
            const WORD id = kMessages[gen() % 53].id;
            buf[2] = BYTE(id);
            buf[3] = BYTE(id >> 8);
        }
        CObjPtr<CAvsMsg> msg = Parse(buf);
        if (msg)
            BlockFrame(*msg); // and write it again
    }
    // Every prefix of every filled frame.
    for (const MsgCase& c : kMessages) {
        CObjPtr<CAvsMsg> sent = Empty(c.id);
        Filler fill;
        sent->VisitFields(fill);
        const Bytes frame = BlockFrame(*sent);
        for (size_t n = 0; n <= frame.size(); ++n) {
            CObjPtr<CAvsMsg> msg = CAvsMsg::Create(frame.data(), DWORD(n));
            EXPECT_EQ(bool(msg), n >= 4) << c.id << " " << n;
        }
    }
}

TEST(AvsMsgTimeSync, EntriesAreSixteenBytesAndARemainderIsIgnored)
{
    CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> sync = new CAvsMsg_AUDIO_TIME_SYNC;
    sync->m_wStreamId = 7;
    AvsTimeSyncEntry a{3, 0x01020304, {}}, reset{4, 0xFFFFFFFF, {}};
    a.wallClock.Set(0x1122334455667788ull);
    reset.wallClock.Set(~0ull);
    ASSERT_TRUE(sync->AddEntry(a));
    ASSERT_TRUE(sync->AddEntry(reset));
    const BYTE tail[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(sync->m_payload.Write(tail, 8)); // 40 bytes: two entries
    const Bytes frame = BlockFrame(*sync);
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 24),
              (Bytes{7, 0, 40, 0, 3, 0, 0, 0, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    CObjPtr<CAvsMsg> got = Parse(frame);
    auto* s = dynamic_cast<CAvsMsg_AUDIO_TIME_SYNC*>(got.Get());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetEntryCount(), 2u);
    EXPECT_EQ(s->GetEntry(0), a);
    EXPECT_EQ(s->GetEntry(1), reset);
    EXPECT_FALSE(s->GetEntry(2));
}

TEST(AvsMsgStream, OwnedStreamGrowsAndKeepsUnreadBytes)
{
    CAvsMsgStream s(2u);
    ASSERT_TRUE(s.WriteU16(0x0102));
    WORD w = 0;
    ASSERT_TRUE(s.ReadU16(w));
    EXPECT_EQ(w, 0x0102);
    ASSERT_TRUE(s.WriteString(u"xyz"));
    ASSERT_TRUE(s.WriteU32(0xA1B2C3D4));
    std::u16string text;
    DWORD d = 0;
    EXPECT_TRUE(s.ReadString(text));
    EXPECT_TRUE(s.ReadU32(d));
    EXPECT_EQ(text, u"xyz");
    EXPECT_EQ(d, 0xA1B2C3D4);
    EXPECT_FALSE(s.ReadU8(*reinterpret_cast<BYTE*>(&d)));

    // A stream over a caller's buffer never writes past it.
    BYTE fixed[3] = {};
    CAvsMsgStream f(fixed, 3, 0);
    EXPECT_TRUE(f.WriteU16(1));
    EXPECT_FALSE(f.WriteU16(2));
    EXPECT_EQ(f.GetLength(), 2u);
    EXPECT_FALSE(f.WriteString(u"a"));
}

TEST(IoBuffer, WriteStopsAtTheBlockSize)
{
    CIoBuffer buf;
    ASSERT_NE(buf.GetData(), nullptr);
    Bytes data(CIoBuffer::kBlockSize, 0x42);
    EXPECT_TRUE(buf.Write(data.data(), 2000));
    EXPECT_FALSE(buf.Write(data.data(), 26));
    EXPECT_EQ(buf.GetLength(), 2000u);
    EXPECT_TRUE(buf.Write(data.data(), 25));
    EXPECT_EQ(buf.GetLength(), CIoBuffer::kBlockSize);
    EXPECT_FALSE(buf.Write(data.data(), 1));
    EXPECT_FALSE(buf.Write(nullptr, 0));
}

TEST(IoBuffer, ExhaustedPoolGivesNullBlocksAndEmptyPayloads)
{
    const CIoBuffer::PoolStats before = CIoBuffer::GetPoolStats();
    const LONG old = CIoBuffer::SetPoolLimit(before.blocks);
    std::vector<std::unique_ptr<CIoBuffer>> held;
    for (LONG i = 0; i < before.kept; ++i) {
        held.push_back(std::make_unique<CIoBuffer>());
        ASSERT_NE(held.back()->GetData(), nullptr);
    }
    CIoBuffer none;
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_FALSE(none.Write("x", 1));
    // A received payload has nowhere to go: the message comes, its payload stays empty.
    CObjPtr<CAvsMsg> msg = Parse(Concat(Header(0, 1), {3, 0, 7, 8, 9}));
    ASSERT_TRUE(msg);
    EXPECT_EQ(Dumper::Of(*msg), "p;");
    EXPECT_EQ(BlockFrame(*msg), Concat(Header(2, 1), {0, 0}));
    CIoBuffer::SetPoolLimit(old);
    held.clear();

    // Returned blocks beyond 256 are freed, not kept.
    std::vector<std::unique_ptr<CIoBuffer>> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(std::make_unique<CIoBuffer>());
    many.clear();
    EXPECT_LE(CIoBuffer::GetPoolStats().blocks, 256);
    EXPECT_EQ(CIoBuffer::GetPoolStats().inUse, before.inUse);
}

TEST(IoBuffer, PoolServesSeveralThreads)
{
    const LONG inUse = CIoBuffer::GetPoolStats().inUse;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            std::vector<std::unique_ptr<CIoBuffer>> mine;
            for (int i = 0; i < 5000; ++i) {
                if (mine.size() > 200 || (i + t) % 3 == 0) {
                    if (!mine.empty())
                        mine.pop_back();
                } else {
                    mine.push_back(std::make_unique<CIoBuffer>());
                    mine.back()->Write(&i, sizeof i);
                }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(CIoBuffer::GetPoolStats().inUse, inUse);
}

TEST(IPEndPoint, TextIsTheAddressBytesThenThePort)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, "192.168.1.20", &sa.sin_addr), 1);
    sa.sin_port = htons(8080);
    const CIPEndPoint ep(sa);
    EXPECT_EQ(ep.m_wPort, 8080);
    EXPECT_EQ(ep.m_dwAddress, sa.sin_addr.s_addr);
    EXPECT_EQ(ep.valid, 0);
    EXPECT_EQ(ep.ToString(), u"192.168.1.20:8080");
    sockaddr_in back{};
    ep.ToSockAddr(back);
    EXPECT_EQ(back.sin_port, sa.sin_port);
    EXPECT_EQ(CIPEndPoint(htonl(INADDR_LOOPBACK), 0).ToString(), u"127.0.0.1:0");
}

} // namespace
