#include "runtime/CryptMS.h"
#include "runtime/tests/StreamTestSupport.h"

using namespace SYSUtils;
using namespace velmo_test;

namespace {

const char* kLegacy = " -provider legacy -provider default";

class CipherMutator : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        GetCryptKeyFactory(&keys);
        GetCryptMutatorFactory(&mutators);
    }
    void TearDown() override
    {
        keys.Reset();
        mutators.Reset();
        RuntimeTest::TearDown();
    }
    ComPtr<ICryptKeyMS> Key(ALG_ID alg, const Bytes& bytes)
    {
        ComPtr<ICryptKeyMS> k;
        keys->ImportPlainKey(alg, bytes.data(), static_cast<DWORD>(bytes.size()), 0, &k);
        return k;
    }
    ComPtr<ICryptKeyMS::IFactory> keys;
    ComPtr<IMutatorCrypt::IFactory> mutators;
};

TEST_F(CipherMutator, Rc4EncryptorWritesEveryByteAtOnceAndMatchesOpenSsl)
{
    TempDir dir;
    const Bytes key = Pattern(16, 1), data = Pattern(3000, 2);
    auto k = Key(CALG_RC4, key);
    ComPtr<IMutator> enc;
    mutators->CreateEncryptor(k, &enc);
    auto out = NewRecording();
    size_t sizes[] = {1, 1, 5, 1500, 1493};
    size_t off = 0;
    for (size_t n : sizes) {
        enc->Transform(nullptr, data.data() + off, static_cast<DWORD>(n), out, 0);
        off += n;
        EXPECT_EQ(out->all.size(), off);
    }
    EXPECT_TRUE(enc->Flush(out));
    EXPECT_EQ(out->all.size(), data.size()) << "a stream cipher pads nothing";
    auto ref = RunTool(dir, "openssl enc -rc4 -nosalt -K " + Hex(key) + kLegacy, data);
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(out->all, ref.out);
}

TEST_F(CipherMutator, BlockEncryptorKeepsThePartialBlockAndPadsItWithE5)
{
    TempDir dir;
    const Bytes key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, data = Pattern(13, 3);
    auto k = Key(CALG_DES, key);
    ComPtr<IMutator> enc;
    mutators->CreateEncryptor(k, &enc);
    auto out = NewRecording();
    enc->Transform(nullptr, data.data(), 13, out, 0);
    EXPECT_EQ(out->all.size(), 8u);
    EXPECT_TRUE(enc->Flush(out));
    ASSERT_EQ(out->all.size(), 16u);

    Bytes padded = data;
    padded.insert(padded.end(), 3, 0xE5);
    auto ref = RunTool(dir, "openssl enc -des-cbc -nopad -iv 0000000000000000 -K " + Hex(key) + kLegacy, padded);
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(out->all, ref.out);

    // A decryptor given 12 bytes writes one block and reports the partial one.
    auto k2 = Key(CALG_DES, key);
    ComPtr<IMutator> dec;
    mutators->CreateDecryptor(k2, &dec);
    auto plain = NewRecording();
    dec->Transform(nullptr, out->all.data(), 12, plain, 0);
    EXPECT_EQ(plain->all, Bytes(data.begin(), data.begin() + 8));
    EXPECT_FALSE(dec->Flush(plain));
    EXPECT_EQ(plain->all.size(), 8u) << "nothing written for the partial block";
}

TEST_F(CipherMutator, PushWithLimitPadsTheLastBlockAtOnce)
{
    auto k = Key(CALG_DES, Pattern(8));
    ComPtr<IMutator> enc;
    mutators->CreateEncryptor(k, &enc);
    auto out = NewRecording();
    const Bytes data = Pattern(21);
    enc->Transform(nullptr, data.data(), 21, out, 1);
    EXPECT_EQ(out->all.size(), 24u);
    EXPECT_TRUE(enc->Flush(out));
    EXPECT_EQ(out->all.size(), 24u);
}

TEST_F(CipherMutator, DecryptingThroughAMutatorStreamReadsBack)
{
    const Bytes key = Pattern(8, 9), data = Pattern(5003, 4);
    auto sink = NewRecording();
    {
        ComPtr<IStreamMutator> w;
        NewStreamMutator(&w);
        w->SetInner(sink);
        ComPtr<IMutator> enc;
        mutators->CreateEncryptor(Key(CALG_DES, key), &enc);
        w->SetWriteMutator(enc);
        w->Write(data.data(), static_cast<DWORD>(data.size()));
    } // releasing the stream writes the padded last block
    ASSERT_EQ(sink->all.size(), 5008u);

    ComPtr<IStreamMutator> r;
    NewStreamMutator(&r);
    auto src = NewRecording();
    src->input = sink->all;
    src->readPiece = 100;
    r->SetInner(src);
    ComPtr<IMutator> dec;
    mutators->CreateDecryptor(Key(CALG_DES, key), &dec);
    r->SetReadMutator(dec);
    Bytes got = ReadAll(r, 77);
    ASSERT_EQ(got.size(), 5008u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5003), data);
    EXPECT_EQ(Bytes(got.begin() + 5003, got.end()), Bytes(5, 0xE5));
}

TEST_F(CipherMutator, ResetRestartsTheKey)
{
    auto k = Key(CALG_RC4, Pattern(16));
    ComPtr<IMutator> enc;
    mutators->CreateEncryptor(k, &enc);
    auto a = NewRecording(), b = NewRecording();
    enc->Transform(nullptr, "secret", 6, a, 0);
    enc->Reset();
    enc->Transform(nullptr, "secret", 6, b, 0);
    EXPECT_EQ(a->all, b->all);
}

// A key that claims a block length of 0.
class ZeroBlockKey final : public CImplObj<ICryptKey> {
public:
    void Reset() override {}
    DWORD GetBlockLength() override { return 0; }
    DWORD Encrypt(void*, DWORD n, DWORD) override { return n; }
    DWORD Decrypt(void*, DWORD n) override { return n; }
};

TEST_F(CipherMutator, KeyWithoutBlockLengthIsRefused)
{
    ComPtr<ZeroBlockKey> k(new ZeroBlockKey);
    ComPtr<IMutator> m;
    auto r = CatchRaise([&] { mutators->CreateEncryptor(k, &m); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_UNEXPECTED);
    EXPECT_EQ(r->iid, kCipherErrorId);
    EXPECT_FALSE(m);
}

TEST(MutatorCache, BuffersUntilFullAndHandsOnInPieces)
{
    SysUtilsInitialize();
    {
        ComPtr<IMutatorCache> c;
        NewMutatorCache(100, &c);
        auto out = NewRecording();
        const Bytes data = Pattern(250);
        c->Transform(nullptr, data.data(), 60, out, 0);
        EXPECT_TRUE(out->all.empty());
        EXPECT_EQ(c->GetCachedCount(), 60u);
        c->Transform(nullptr, data.data() + 60, 60, out, 0);
        EXPECT_EQ(out->pieces.size(), 1u);
        EXPECT_EQ(out->all.size(), 100u);
        EXPECT_EQ(c->GetCachedCount(), 20u);
        c->Transform(nullptr, data.data() + 120, 0, out, 5); // a limit hands on cached bytes first
        EXPECT_EQ(out->all.size(), 105u);
        EXPECT_TRUE(c->Flush(out));
        EXPECT_EQ(c->GetCachedCount(), 0u);
        EXPECT_EQ(out->all, Bytes(data.begin(), data.begin() + 120));

        // Pull mode: reads whole capacities from the source, writes up to the limit.
        auto src = NewRecording();
        src->input = data;
        auto pulled = NewRecording();
        c->Transform(src, nullptr, 0, pulled, 130);
        EXPECT_EQ(pulled->all, Bytes(data.begin(), data.begin() + 130));
        EXPECT_EQ(c->GetCachedCount(), 70u);
        c->Transform(src, nullptr, 0, pulled, 1000);
        EXPECT_EQ(pulled->all, data);
        c->Reset();
        EXPECT_EQ(c->GetCachedCount(), 0u);
    }
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

} // namespace
