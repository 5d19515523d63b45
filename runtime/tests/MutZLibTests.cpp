#include "runtime/tests/StreamTestSupport.h"

using namespace SYSUtils;
using namespace velmo_test;

namespace {

class ZLibMutator : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        GetZLibFactory(&factory);
    }
    void TearDown() override
    {
        factory.Reset();
        RuntimeTest::TearDown();
    }
    Bytes Deflate(const Bytes& data, size_t piece, size_t syncEvery = 0, int level = 6)
    {
        ComPtr<IMutator> d;
        factory->CreateDeflate(level, &d);
        auto out = NewRecording();
        size_t sinceSync = 0;
        for (size_t off = 0; off < data.size(); off += piece) {
            size_t n = std::min(piece, data.size() - off);
            sinceSync += n;
            bool sync = syncEvery && sinceSync >= syncEvery;
            if (sync)
                sinceSync = 0;
            d->Transform(nullptr, data.data() + off, static_cast<DWORD>(n), out, sync ? 1 : 0);
        }
        EXPECT_TRUE(d->Flush(out));
        return out->all;
    }
    Bytes Inflate(const Bytes& z, size_t piece, bool* ended)
    {
        ComPtr<IMutator> i;
        factory->CreateInflate(&i);
        auto out = NewRecording();
        for (size_t off = 0; off < z.size(); off += piece)
            i->Transform(nullptr, z.data() + off, static_cast<DWORD>(std::min(piece, z.size() - off)), out, 0);
        *ended = i->Flush(out);
        return out->all;
    }
    ComPtr<IMutatorZLib::IFactory> factory;
};

TEST_F(ZLibMutator, OurDeflateInflatesWithZlibFlateAcrossSyncFlushes)
{
    TempDir dir;
    Bytes data = Pattern(100000);
    for (size_t i = 0; i < data.size(); i += 3)
        data[i] = 'a'; // something to compress
    for (size_t sync : {0u, 1u, 5000u}) {
        SCOPED_TRACE(sync);
        Bytes z = Deflate(data, 777, sync);
        EXPECT_EQ(z[0] & 0x0F, 8) << "zlib header, deflate method";
        auto r = RunTool(dir, "zlib-flate -uncompress", z);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, data);
    }
}

TEST_F(ZLibMutator, ZlibFlateOutputInflatesWithOurs)
{
    TempDir dir;
    Bytes data = Pattern(70000);
    for (size_t i = 0; i < data.size(); i += 2)
        data[i] = 0;
    auto r = RunTool(dir, "zlib-flate -compress", data);
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t piece : {1u, 100u, 1u << 20}) {
        bool ended = false;
        EXPECT_EQ(Inflate(r.out, piece, &ended), data);
        EXPECT_TRUE(ended);
    }
}

TEST_F(ZLibMutator, SyncFlushMakesEverythingSoFarInflatable)
{
    const Bytes data = Pattern(3000);
    ComPtr<IMutator> d;
    factory->CreateDeflate(9, &d);
    auto z = NewRecording();
    d->Transform(nullptr, data.data(), 1000, z, 0);
    d->Transform(nullptr, data.data() + 1000, 1000, z, 1);
    // A sync flush ends in the empty stored block 00 00 FF FF.
    ASSERT_GE(z->all.size(), 4u);
    EXPECT_EQ(Bytes(z->all.end() - 4, z->all.end()), (Bytes{0, 0, 0xFF, 0xFF}));
    bool ended = true;
    EXPECT_EQ(Inflate(z->all, 10, &ended), Bytes(data.begin(), data.begin() + 2000));
    EXPECT_FALSE(ended) << "no end of stream yet";
}

TEST_F(ZLibMutator, CorruptOrTruncatedStreamsAreReported)
{
    Bytes z = Deflate(Pattern(5000), 5000);
    Bytes corrupt = z;
    corrupt[0] = 0x79; // bad header check
    ComPtr<IMutator> i;
    factory->CreateInflate(&i);
    auto out = NewRecording();
    auto r = CatchRaise([&] { i->Transform(nullptr, corrupt.data(), static_cast<DWORD>(corrupt.size()), out, 0); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_FAIL);
    EXPECT_EQ(r->iid, kZLibErrorId);

    Bytes damaged = z;
    for (size_t k = 10; k < 40; ++k)
        damaged[k] ^= 0x5A;
    factory->CreateInflate(&i);
    r = CatchRaise([&] {
        i->Transform(nullptr, damaged.data(), static_cast<DWORD>(damaged.size()), out, 0);
        i->Flush(out);
    });
    ASSERT_TRUE(r) << "damaged data or checksum";
    EXPECT_EQ(r->iid, kZLibErrorId);

    // A stream made with a preset dictionary ("hello"): none can be given, so it is refused, whether
    // more data follows the dictionary id or the stream ends there.
    const Bytes withDictionary = {0x78, 0xbb, 0x06, 0x2c, 0x02, 0x15, 0xcb, 0x00, 0x11,
                                  0x0a, 0x60, 0x12, 0x00, 0x19, 0x91, 0x04, 0x49};
    for (size_t length : {withDictionary.size(), size_t(6)}) {
        factory->CreateInflate(&i);
        r = CatchRaise([&] {
            i->Transform(nullptr, withDictionary.data(), static_cast<DWORD>(length), out, 0);
            i->Flush(out);
        });
        ASSERT_TRUE(r) << "preset dictionary, " << length << " bytes";
        EXPECT_EQ(r->iid, kZLibErrorId);
    }
    auto source = NewRecording();
    source->input = withDictionary;
    source->readPiece = 3;
    factory->CreateInflate(&i);
    r = CatchRaise([&] { i->Transform(source, nullptr, 0, out, 100); });
    ASSERT_TRUE(r) << "preset dictionary, pulled";
    EXPECT_EQ(r->iid, kZLibErrorId);

    bool ended = true;
    Inflate(Bytes(z.begin(), z.end() - 10), 100, &ended);
    EXPECT_FALSE(ended) << "a truncated stream ends unclean";

    // Reset starts a fresh stream after the failure.
    i->Reset();
    out->all.clear();
    i->Transform(nullptr, z.data(), static_cast<DWORD>(z.size()), out, 0);
    EXPECT_TRUE(i->Flush(out));
    EXPECT_EQ(out->all, Pattern(5000));
}

TEST_F(ZLibMutator, ReadingThroughAMutatorStreamInflates)
{
    const Bytes data = Pattern(50000);
    Bytes z = Deflate(data, 4096);
    ComPtr<IStreamMutator> s;
    NewStreamMutator(&s);
    auto src = NewRecording();
    src->input = z;
    src->readPiece = 300;
    s->SetInner(src);
    ComPtr<IMutator> i;
    factory->CreateInflate(&i);
    s->SetReadMutator(i);
    EXPECT_EQ(ReadAll(s, 1000), data);
}

TEST_F(ZLibMutator, ReleasingAWritingMutatorStreamSyncFlushes)
{
    const Bytes data = Pattern(2000);
    auto sink = NewRecording();
    {
        ComPtr<IStreamMutator> s;
        NewStreamMutator(&s);
        s->SetInner(sink);
        ComPtr<IMutator> d;
        factory->CreateDeflate(6, &d);
        s->SetWriteMutator(d);
        s->Write(data.data(), 2000);
    }
    bool ended = true;
    EXPECT_EQ(Inflate(sink->all, 50, &ended), data);
    EXPECT_FALSE(ended);
}

TEST_F(ZLibMutator, BadLevelFailsInitialisationButLeavesTheMutator)
{
    ComPtr<IMutator> d;
    auto r = CatchRaise([&] { factory->CreateDeflate(42, &d); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_FAIL);
    EXPECT_EQ(r->iid, kZLibErrorId);
    EXPECT_TRUE(d) << "the new mutator is left in the out slot";
}

} // namespace
