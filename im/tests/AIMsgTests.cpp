// Application messages: the envelope against an independent peer, refusals of bad envelopes, and the
// chat carriage (deflate, 400-byte chunks, Base64, joining per sender).
#include "im/AIMsg.h"
#include "im/AIMsgChat.h"
#include "im/tests/AIMsgTestSupport.h"
#include "runtime/Mutators.h"
#include "runtime/StreamBufSolid.h"
#include "runtime/SysUtils.h"
#include "testing/Raised.h"
#include "testing/RunTool.h"
#include "testing/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace SYSUtils;
using aimsg_tests::DumpLine;
using testsupport::RaisedBy;

namespace {

const WORD kValidTypes[] = {1,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 23, 24, 26,
                            27, 28, 29, 30, 31, 32, 33, 34, 36, 37, 39, 40, 41, 42, 43, 44};

// `n` characters of a fixed pseudo-random run, from `first` on in a range of `range` code units (no
// surrogates when first + range <= 0xD800): text that deflate hardly shrinks.
std::u16string RandomText(int n, DWORD seed, char16_t first, DWORD range)
{
    std::u16string text;
    for (int i = 0; i < n; ++i)
        text.push_back(static_cast<char16_t>(first + (seed = seed * 1103515245u + 12345u) % range));
    return text;
}

std::string Peer() { return std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py"; }

testsupport::ToolRun RunPeer(const std::string& mode, const std::string& input)
{
    return testsupport::RunTool({"/usr/bin/python3", Peer(), mode}, input);
}

class AIMsgTest : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }

    static std::string Bytes(IAIMsg* message)
    {
        ComPtr<IStreamBufSolid> s(new CImplStreamBufSolid);
        WriteAIMsg(message, s);
        return Drain(s);
    }
    static std::string Drain(IStreamSeq* s)
    {
        std::string out;
        char piece[256];
        while (DWORD n = s->Read(piece, sizeof piece))
            out.append(piece, n);
        return out;
    }
    static ComPtr<IStreamBufSolid> StreamOf(const std::string& bytes)
    {
        ComPtr<IStreamBufSolid> s(new CImplStreamBufSolid);
        if (!bytes.empty())
            s->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
        return s;
    }
    static ComPtr<CImplAIMsg> Filled(WORD type)
    {
        ComPtr<CImplAIMsg> m = CreateAIMsg(type);
        aimsg_tests::CFiller filler(type);
        m->VisitFields(filler);
        return m;
    }
    static std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    static std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
};

TEST_F(AIMsgTest, KnownEnvelopes)
{
    ComPtr<CImplAIMsg> connected = CreateAIMsg(AIMSGID_VIDEO_CONNECTED);
    EXPECT_EQ(Bytes(connected), std::string("\x06\x00\x00\x00\x0E\x00", 6));

    auto answer = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(CreateAIMsg(AIMSGID_VIDEO_CALL_ANSWER));
    ASSERT_TRUE(answer);
    answer->SetFlag(1);
    const std::string answerBytes = Bytes(answer);
    EXPECT_EQ(answerBytes, std::string("\x08\x00\x00\x00\x0F\x00\x00\x01", 8));
    auto back = AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(ReadAIMsg(StreamOf(answerBytes)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetExtLevel(), 0);
    EXPECT_EQ(back->GetFlag(), 0);

    auto system = AIMsgAs<CImplAIMsg_SYSTEM_MESSAGE>(CreateAIMsg(AIMSGID_SYSTEM_MESSAGE));
    system->SetCode(5);
    system->SetMessage(u"abc");
    EXPECT_EQ(Bytes(system), std::string("\x14\x00\x00\x00\x1F\x00\x05\x00\x00\x00\x03\x00\x00\x00"
                                         "a\x00"
                                         "b\x00"
                                         "c\x00",
                                         20));

    // A text ends at its first NUL on the wire.
    system->SetMessage(std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(Bytes(system).size(), 18u);
}

TEST_F(AIMsgTest, InterfacesOfTheClasses)
{
    ComPtr<CImplAIMsg> query = CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY);
    EXPECT_TRUE(AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(query));
    EXPECT_TRUE(AIMsgAs<CImplAIMsg_VIDEO>(query));
    EXPECT_TRUE(AIMsgAs<IAIMsg>(query));
    EXPECT_FALSE(AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(query));
    ComPtr<CImplAIMsg> credits = CreateAIMsg(AIMSGID_CREDITS_REQUEST);
    EXPECT_FALSE(AIMsgAs<CImplAIMsg_VIDEO>(credits));
    EXPECT_TRUE(AIMsgAs<CImplAIMsg_CREDITS_REQUEST>(credits));
}

// Every type with every field set, written by us and read by the peer, then written by the peer and
// read by us.
TEST_F(AIMsgTest, EveryTypeRoundTripsWithTheIndependentPeer)
{
    std::string ours, expected;
    for (WORD type : kValidTypes) {
        ComPtr<CImplAIMsg> m = Filled(type);
        ours += Bytes(m);
        expected += DumpLine(m) + "\n";
    }
    const auto read = RunPeer("read", ours);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, expected);

    const auto written = RunPeer("write", expected);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, ours);
    ComPtr<IStreamBufSolid> s = StreamOf(written.out);
    std::string back;
    for (size_t i = 0; i < std::size(kValidTypes); ++i)
        back += DumpLine(ReadAIMsg(s)) + "\n";
    EXPECT_EQ(back, expected);
    EXPECT_EQ(s->GetSize(), 0u);
}

TEST_F(AIMsgTest, InvalidTypesAndShortLengthsAreRefused)
{
    for (WORD type : {0, 2, 3, 4, 5, 6, 7, 8, 19, 22, 25, 35, 38, 45, 0xFFFF}) {
        const std::string bytes{'\x06', '\0', '\0', '\0', static_cast<char>(type & 0xFF), static_cast<char>(type >> 8)};
        const auto r = RaisedBy([&] { ReadAIMsg(StreamOf(bytes)); });
        EXPECT_TRUE(r.raised) << type;
        EXPECT_EQ(r.hr, E_INVALIDARG) << type;
        EXPECT_EQ(r.iid, IAIMsg::kIID) << type;
        EXPECT_EQ(RaisedBy([&] { CreateAIMsg(type); }).hr, E_INVALIDARG) << type;
    }
    for (char length = 0; length < 4; ++length) {
        const auto r = RaisedBy([&] { ReadAIMsg(StreamOf(std::string{length, 0, 0, 0, 14, 0})); });
        EXPECT_EQ(r.hr, E_INVALIDARG) << int(length);
        EXPECT_EQ(r.iid, IAIMsg::kIID);
    }
}

TEST_F(AIMsgTest, ALongerLengthIsSkippedAndTheNextMessageReads)
{
    // A cancel broadcast whose length holds four more bytes, then a system message.
    std::string first = Bytes(Filled(AIMSGID_VIDEO_CANCEL_BROADCAST));
    first[0] = static_cast<char>(first[0] + 4);
    first += "XYZW";
    ComPtr<CImplAIMsg> next = Filled(AIMSGID_SYSTEM_MESSAGE);
    ComPtr<IStreamBufSolid> s = StreamOf(first + Bytes(next));
    EXPECT_EQ(DumpLine(ReadAIMsg(s)), DumpLine(Filled(AIMSGID_VIDEO_CANCEL_BROADCAST)));
    EXPECT_EQ(DumpLine(ReadAIMsg(s)), DumpLine(next));
}

TEST_F(AIMsgTest, ShortBodiesAndHugeTextCountsFail)
{
    const std::string whole = Bytes(Filled(AIMSGID_VIDEO_CALL_QUERY));
    std::string lying = whole; // the length says less than the fields need
    lying[0] = 10;
    std::string hugeCount = whole; // the first text claims 0x7FFFFFF0 units
    hugeCount.replace(6, 4, std::string("\xF0\xFF\xFF\x7F", 4));
    std::string hugeBoth = hugeCount; // ... and the length claims 4 GiB
    hugeBoth.replace(0, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    const std::pair<const char*, std::string> cases[] = {
        {"cut in the first text", whole.substr(0, 12)},
        {"cut before the trailing byte", whole.substr(0, whole.size() - 1)},
        {"length below the fields", lying},
        {"huge text count", hugeCount},
        {"huge text count and length", hugeBoth},
        {"no type", std::string("\x05\x00\x00\x00\x0E", 5)},
        {"no length", std::string("\x06\x00", 2)},
    };
    for (const auto& [what, bytes] : cases) {
        const auto r = RaisedBy([&] { ReadAIMsg(StreamOf(bytes)); });
        EXPECT_TRUE(r.raised) << what;
        EXPECT_EQ(r.hr, E_FAIL) << what;
    }
}

TEST_F(AIMsgTest, ChatTextsAgainstThePeerAndZlibFlate)
{
    // A message large enough for several chunks: texts of incompressible characters.
    auto files = AIMsgAs<CImplAIMsg_SEND_FILES>(CreateAIMsg(AIMSGID_SEND_FILES));
    files->SetText(RandomText(700, 7, 0x20, 0xD000));
    const std::vector<std::u16string> texts = AIMsgToChatTexts(files);
    ASSERT_GT(texts.size(), 2u);
    std::string lines, joined;
    for (const auto& t : texts) {
        EXPECT_LE(t.size(), 544u);
        lines += Narrow(t) + "\n";
    }
    const auto read = RunPeer("chunks-read", lines);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, DumpLine(files) + "\n");

    // The joined chunks are one zlib stream holding our envelope.
    const auto py = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import sys,base64; sys.stdout.buffer.write(b''.join(base64.b64decode(l)[8:] for l in sys.stdin.read().split()))"},
        lines);
    ASSERT_EQ(py.status, 0) << py.err;
    const auto flate = testsupport::RunTool({"zlib-flate", "-uncompress"}, py.out);
    ASSERT_EQ(flate.status, 0) << flate.err;
    EXPECT_EQ(flate.out, Bytes(files));

    // The peer's chunks, arriving in reverse order, join here.
    const auto written = RunPeer("chunks-write", DumpLine(files));
    ASSERT_EQ(written.status, 0) << written.err;
    std::vector<std::string> peerTexts;
    std::istringstream in(written.out);
    for (std::string line; std::getline(in, line);)
        peerTexts.push_back(line);
    ASSERT_GT(peerTexts.size(), 1u);
    CAIMsgChunkJoiner joiner;
    ComPtr<CImplAIMsg> got;
    for (size_t i = peerTexts.size(); i-- > 0;) {
        EXPECT_FALSE(got);
        got = joiner.OnChatText(u"peer@x/r", Ascii(peerTexts[i]));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(DumpLine(got), DumpLine(files));
    EXPECT_EQ(joiner.PendingSenders(), 0u);
}

// Compressed sizes of exactly 400 and 401 bytes: one chunk, then two.
TEST_F(AIMsgTest, ChunkCountFollowsTheCompressedLength)
{
    auto compressedSize = [](const std::vector<std::u16string>& texts, size_t& chunks) {
        chunks = texts.size();
        size_t total = 0;
        for (const auto& t : texts)
            total += t.size() / 4 * 3 - std::count(t.begin(), t.end(), u'=') - 8;
        return total;
    };
    bool seen400 = false, seen401 = false;
    for (int random = 150; random < 260 && !(seen400 && seen401); ++random) {
        for (int tail = 0; tail < 40 && !(seen400 && seen401); ++tail) {
            auto m = AIMsgAs<CImplAIMsg_BUDDY_VIDEO_MESSAGE>(CreateAIMsg(AIMSGID_BUDDY_VIDEO_MESSAGE));
            std::u16string text = RandomText(random, 99, 0x100, 0x8000);
            text.append(tail, u'a');
            m->SetText(text);
            size_t chunks = 0;
            const size_t size = compressedSize(AIMsgToChatTexts(m), chunks);
            if (size == 400) {
                seen400 = true;
                EXPECT_EQ(chunks, 1u);
            } else if (size == 401) {
                seen401 = true;
                EXPECT_EQ(chunks, 2u);
            }
        }
    }
    EXPECT_TRUE(seen400 && seen401);
}

class ChunkJoinerTest : public AIMsgTest {
protected:
    // Chat texts of hand-made chunks: index, count, bytes.
    static std::u16string Chunk(DWORD index, DWORD count, const std::string& bytes)
    {
        std::string raw;
        for (DWORD v : {index, count})
            for (int i = 0; i < 4; ++i)
                raw.push_back(static_cast<char>(v >> (8 * i)));
        raw += bytes;
        ComPtr<IMutator> enc;
        NewBase64Encoder(&enc);
        ComPtr<IStreamBufSolid> out(new CImplStreamBufSolid);
        enc->Transform(nullptr, raw.data(), static_cast<DWORD>(raw.size()), out, 0);
        enc->Flush(out);
        return Ascii(Drain(out));
    }
    std::vector<std::u16string> Texts(WORD type) { return AIMsgToChatTexts(Filled(type)); }
    CAIMsgChunkJoiner joiner;
};

TEST_F(ChunkJoinerTest, RepeatedChunksAndAChangedCount)
{
    auto big = AIMsgAs<CImplAIMsg_SEND_CLIST>(CreateAIMsg(AIMSGID_SEND_CLIST));
    big->SetText(RandomText(500, 3, 0x100, 0x8000));
    const auto texts = AIMsgToChatTexts(big);
    ASSERT_GE(texts.size(), 3u);

    // A repeated chunk changes nothing.
    EXPECT_FALSE(joiner.OnChatText(u"a@x/1", texts[0]));
    EXPECT_FALSE(joiner.OnChatText(u"a@x/1", texts[0]));
    EXPECT_EQ(joiner.PendingSenders(), 1u);
    // Another sender's chunks are kept apart.
    EXPECT_FALSE(joiner.OnChatText(u"b@x/1", texts[1]));
    // The same sender with another count: the partial message is dropped, the one-chunk one reads.
    const auto small = Texts(AIMSGID_VIDEO_CALL_INFO);
    ASSERT_EQ(small.size(), 1u);
    ComPtr<CImplAIMsg> got = joiner.OnChatText(u"a@x/1", small[0]);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->GetType(), AIMSGID_VIDEO_CALL_INFO);
    // The dropped chunk 0 of "a" is needed again.
    for (size_t i = 1; i < texts.size(); ++i)
        EXPECT_FALSE(joiner.OnChatText(u"a@x/1", texts[i]));
    got = joiner.OnChatText(u"a@x/1", texts[0]);
    ASSERT_TRUE(got);
    EXPECT_EQ(DumpLine(got), DumpLine(big));
    EXPECT_EQ(joiner.PendingSenders(), 1u); // "b" still waits
}

TEST_F(ChunkJoinerTest, InvalidChunksAndTheBoundsFail)
{
    const std::pair<const char*, std::u16string> bad[] = {
        {"index equal to count", Chunk(2, 2, "x")},
        {"count 0", Chunk(0, 0, "x")},
        {"more than 256 chunks", Chunk(0, 257, "x")},
        {"header cut", Chunk(0, 1, "").substr(0, 8)},
        {"not Base64", u"!!!!!!!!!!!!"},
        {"a chunk longer than 400 bytes", Chunk(0, 1, std::string(401, 'x'))},
        {"not zlib", Chunk(0, 1, "not a zlib stream")},
    };
    for (const auto& [what, text] : bad) {
        const auto r = RaisedBy([&] { joiner.OnChatText(u"a@x/1", text); });
        EXPECT_EQ(r.hr, E_FAIL) << what;
    }
    EXPECT_FALSE(joiner.OnChatText(u"a@x/1", Chunk(255, 256, "x"))); // the largest count is kept

    // A message that inflates beyond 1 MiB.
    const auto packed = testsupport::RunTool({"zlib-flate", "-compress=9"}, std::string(kAIMsgMaxInflated + 1, '\0'));
    ASSERT_EQ(packed.status, 0) << packed.err;
    const auto texts = AIMsgChunkTexts(packed.out);
    for (size_t i = 0; i + 1 < texts.size(); ++i)
        EXPECT_FALSE(joiner.OnChatText(u"z@x/1", texts[i]));
    EXPECT_EQ(RaisedBy([&] { joiner.OnChatText(u"z@x/1", texts.back()); }).hr, E_FAIL);
}

TEST_F(ChunkJoinerTest, TheOldestPartialMessageGoesBeyondThirtyTwoSenders)
{
    for (DWORD i = 0; i < kAIMsgMaxPendingSenders + 1; ++i)
        EXPECT_FALSE(joiner.OnChatText(u"u" + Ascii(std::to_string(i)) + u"@x", Chunk(0, 2, "x")));
    EXPECT_EQ(joiner.PendingSenders(), kAIMsgMaxPendingSenders);
    // Sender 0's chunk 0 was dropped: its chunk 1 alone completes nothing.
    EXPECT_FALSE(joiner.OnChatText(u"u0@x", Chunk(1, 2, "y")));
    // Sender 1 still holds its chunk 0: chunk 1 completes it (and the bytes are no zlib stream).
    EXPECT_EQ(RaisedBy([&] { joiner.OnChatText(u"u2@x", Chunk(1, 2, "y")); }).hr, E_FAIL);
}

} // namespace
