#include "runtime/StreamBufSolid.h"
#include "runtime/tests/StreamTestSupport.h"

using namespace SYSUtils;
using namespace velmo_test;

namespace {

class Base64Mutator : public RuntimeTest {
protected:
    Bytes Encode(const Bytes& in, size_t piece = SIZE_MAX)
    {
        ComPtr<IMutator> enc;
        NewBase64Encoder(&enc);
        auto out = NewRecording();
        for (size_t off = 0; off < in.size(); off += piece) {
            size_t n = std::min(piece, in.size() - off);
            enc->Transform(nullptr, in.data() + off, static_cast<DWORD>(n), out, 0);
        }
        EXPECT_TRUE(enc->Flush(out));
        return out->all;
    }
    // Decodes; `clean` receives the Flush result.
    Bytes Decode(const Bytes& text, bool* clean = nullptr, size_t piece = SIZE_MAX)
    {
        ComPtr<IMutator> dec;
        NewBase64Decoder(&dec);
        auto out = NewRecording();
        for (size_t off = 0; off < text.size(); off += piece) {
            size_t n = std::min(piece, text.size() - off);
            dec->Transform(nullptr, text.data() + off, static_cast<DWORD>(n), out, 0);
        }
        bool ok = dec->Flush(out);
        if (clean)
            *clean = ok;
        return out->all;
    }
};

TEST_F(Base64Mutator, EncodingEqualsTheBase64Tool)
{
    TempDir dir;
    for (size_t len : {0u, 1u, 2u, 3u, 1000u, 65537u}) {
        SCOPED_TRACE(len);
        const Bytes data = Pattern(len, static_cast<uint32_t>(len));
        auto ref = RunTool(dir, "base64 -w0", data);
        ASSERT_EQ(ref.status, 0);
        EXPECT_EQ(Encode(data), ref.out);
        EXPECT_EQ(Encode(data, 7), ref.out) << "in pieces";
        bool clean = false;
        EXPECT_EQ(Decode(ref.out, &clean), data);
        EXPECT_TRUE(clean);
        EXPECT_EQ(Decode(ref.out, &clean, 1), data) << "one character at a time";
        EXPECT_TRUE(clean);
    }
}

TEST_F(Base64Mutator, EncoderHoldsBackOnlyTheOpenGroup)
{
    struct Case {
        const char* in;
        const char* atOnce;
        const char* atFlush;
    } cases[] = {{"abc", "YWJj", ""}, {"ab", "YW", "I="}, {"a", "Y", "Q=="}};
    for (auto& c : cases) {
        ComPtr<IMutator> enc;
        NewBase64Encoder(&enc);
        auto out = NewRecording();
        Bytes in = ToBytes(c.in);
        enc->Transform(nullptr, in.data(), static_cast<DWORD>(in.size()), out, 1); // a limit changes nothing
        EXPECT_EQ(out->all, ToBytes(c.atOnce));
        out->all.clear();
        EXPECT_TRUE(enc->Flush(out));
        EXPECT_EQ(out->all, ToBytes(c.atFlush));
    }
}

TEST_F(Base64Mutator, EncoderWritesInPiecesOfAtMostOneKilobyte)
{
    ComPtr<IMutator> enc;
    NewBase64Encoder(&enc);
    auto out = NewRecording();
    Bytes in = Pattern(10000);
    enc->Transform(nullptr, in.data(), 10000, out, 0);
    for (auto& p : out->pieces)
        EXPECT_LE(p.size(), 1024u);
}

TEST_F(Base64Mutator, UnpaddedOrTruncatedTextEndsUnclean)
{
    bool clean = true;
    EXPECT_EQ(Decode(ToBytes("YWJjZA"), &clean), ToBytes("abcd"));
    EXPECT_FALSE(clean);
    EXPECT_EQ(Decode(ToBytes("YWJjZA=="), &clean), ToBytes("abcd"));
    EXPECT_TRUE(clean);
    EXPECT_EQ(Decode(ToBytes("YWJ"), &clean), ToBytes("ab"));
    EXPECT_FALSE(clean);
}

TEST_F(Base64Mutator, CharactersOutsideTheAlphabetRaiseAtThatCharacter)
{
    // Blanks, line breaks and pads inside a group are refused too; the bad character sits early (fast path)
    // or late (character path).
    for (const char* text : {"YWJj ZGVm", "YWJjZGVm\n", "YWJj\r\nZGVm", "YW=jZGVmZ2hp", "YWJjZGVm*", "-_AA"}) {
        SCOPED_TRACE(text);
        ComPtr<IMutator> dec;
        NewBase64Decoder(&dec);
        auto out = NewRecording();
        Bytes in = ToBytes(text);
        auto r = CatchRaise([&] { dec->Transform(nullptr, in.data(), static_cast<DWORD>(in.size()), out, 0); });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->hr, E_INVALIDARG);
        EXPECT_EQ(r->iid, kBase64ErrorId);
        EXPECT_EQ(r->context, 1u);
    }
}

TEST_F(Base64Mutator, PullModeThroughAMutatorStream)
{
    TempDir dir;
    const Bytes data = Pattern(5000);
    auto text = RunTool(dir, "base64 -w0", data);
    ASSERT_EQ(text.status, 0);

    // Reading decodes; writing encodes.
    ComPtr<IStreamMutator> s;
    NewStreamMutator(&s);
    ComPtr<IStreamBufSolid> inner;
    NewStreamBufSolid(&inner);
    inner->Write(text.out.data(), static_cast<DWORD>(text.out.size()));
    s->SetInner(inner);
    ComPtr<IMutator> dec;
    NewBase64Decoder(&dec);
    s->SetReadMutator(dec);
    EXPECT_EQ(ReadAll(s, 333), data);

    ComPtr<IStreamMutator> w;
    NewStreamMutator(&w);
    ComPtr<IStreamBufSolid> sink;
    NewStreamBufSolid(&sink);
    w->SetInner(sink);
    ComPtr<IMutator> enc;
    NewBase64Encoder(&enc);
    w->SetWriteMutator(enc);
    w->Write(data.data(), static_cast<DWORD>(data.size()));
    enc->Flush(sink);
    EXPECT_EQ(ReadAll(sink), text.out);
}

} // namespace
