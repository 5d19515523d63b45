#include "runtime/CryptMS.h"
#include "runtime/tests/StreamTestSupport.h"

#include <algorithm>
#include <thread>

using namespace SYSUtils;
using namespace velmo_test;

namespace {

class CryptMSTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        GetCryptKeyFactory(&keys);
        GetCryptHashFactory(&hashes);
    }
    void TearDown() override
    {
        keys.Reset();
        hashes.Reset();
        win::crypt::SetPlainKeyBlobsRefused(false);
        RuntimeTest::TearDown();
    }
    static Bytes Of(const BufferRef& b) { return Bytes(b.Data(), b.Data() + b.Length()); }

    ComPtr<ICryptKeyMS::IFactory> keys;
    ComPtr<ICryptHashMS::IFactory> hashes;
};

TEST_F(CryptMSTest, PlainRc4KeyRoundTripsOnBothKindsOfProvider)
{
    TempDir dir;
    const Bytes key = Pattern(16, 5), data = Pattern(100, 6);
    auto ref = RunTool(dir, "openssl enc -rc4 -nosalt -K " + Hex(key) + " -provider legacy -provider default", data);
    ASSERT_EQ(ref.status, 0) << ref.err;
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "provider refuses plain blobs" : "provider takes plain blobs");
        win::crypt::SetPlainKeyBlobsRefused(refused);
        ComPtr<ICryptKeyMS> k;
        keys->ImportPlainKey(CALG_RC4, key.data(), 16, CRYPT_EXPORTABLE, &k);
        EXPECT_EQ(k->GetBlockLength(), 1u);
        BufferRef plain;
        k->ExportPlain(plain);
        EXPECT_EQ(Of(plain), key);
        Bytes buf = data;
        EXPECT_EQ(k->Encrypt(buf.data(), 100, 100), 100u);
        EXPECT_EQ(buf, ref.out);
        k->Reset();
        Bytes again = data;
        k->Encrypt(again.data(), 100, 100);
        EXPECT_EQ(again, ref.out) << "Reset returns the key stream to its start";
    }
}

TEST_F(CryptMSTest, PlainKeyFallbackGivesTheSameDesKey)
{
    const Bytes key = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    Bytes outs[2];
    for (int refused = 0; refused < 2; ++refused) {
        win::crypt::SetPlainKeyBlobsRefused(refused != 0);
        ComPtr<ICryptKeyMS> k;
        keys->ImportPlainKey(CALG_DES, key.data(), 8, CRYPT_EXPORTABLE, &k);
        EXPECT_EQ(k->GetBlockLength(), 8u);
        outs[refused] = Pattern(16);
        k->Encrypt(outs[refused].data(), 16, 16);
        BufferRef plain;
        k->ExportPlain(plain);
        EXPECT_EQ(Of(plain), key);
    }
    EXPECT_EQ(outs[0], outs[1]);
}

TEST_F(CryptMSTest, FlagsApplyToExactlyOneCall)
{
    ComPtr<ICryptKeyMS> k;
    keys->ImportPlainKey(CALG_RC4, Pattern(16).data(), 16, 0, &k);
    BYTE value[4];
    k->SetFlags(0x8000); // no flag the service takes
    EXPECT_EQ(k->GetFlags(), 0x8000u);
    auto r = CatchRaise([&] { k->GetParam(KP_ALGID, value, 4); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, NTE_BAD_FLAGS);
    EXPECT_EQ(k->GetFlags(), 0u);
    EXPECT_EQ(k->GetParam(KP_ALGID, value, 4), 4u);
    EXPECT_EQ(value[0] | value[1] << 8, 0x6801);
}

TEST_F(CryptMSTest, SessionKeyWrappedForAnOpenSslKeyDecryptsThere)
{
    TempDir dir;
    auto gen = RunTool(dir, "openssl genrsa -out key.pem 1024 && openssl rsa -in key.pem -pubout -outform MSBLOB");
    ASSERT_EQ(gen.status, 0) << gen.err;
    ComPtr<ICryptKeyMS> server;
    keys->ImportKey(nullptr, gen.out.data(), static_cast<DWORD>(gen.out.size()), 0, &server);
    ComPtr<ICryptKeyMS> session;
    keys->GenerateKey(CALG_RC4, CRYPT_EXPORTABLE, &session);
    BufferRef simple;
    session->Export(server, SIMPLEBLOB, simple);
    ASSERT_EQ(simple.Length(), 140u);
    Bytes tail(simple.Data() + 12, simple.Data() + 140);
    std::reverse(tail.begin(), tail.end());
    auto dec = RunTool(dir, "openssl pkeyutl -decrypt -inkey key.pem -pkeyopt rsa_padding_mode:pkcs1", tail);
    ASSERT_EQ(dec.status, 0) << dec.err;
    BufferRef plain;
    session->ExportPlain(plain);
    EXPECT_EQ(dec.out, Of(plain));

    // A key that is not exportable does not leave.
    ComPtr<ICryptKeyMS> locked;
    keys->GenerateKey(CALG_RC4, 0, &locked);
    auto r = CatchRaise([&] { locked->Export(server, SIMPLEBLOB, simple); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, NTE_BAD_KEY_STATE);
}

TEST_F(CryptMSTest, FailedPlatformCallLeavesTheEmptyObject)
{
    ComPtr<ICryptKeyMS> k;
    auto r = CatchRaise([&] { keys->GenerateKey(0x1234, 0, &k); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, NTE_BAD_ALGID);
    ASSERT_TRUE(k);
    r = CatchRaise([&] { k->GetBlockLength(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, NTE_BAD_KEY);
    Bytes junk = {1, 2, 3};
    r = CatchRaise([&] { keys->ImportKey(nullptr, junk.data(), 3, 0, &k); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, NTE_BAD_DATA);
}

TEST_F(CryptMSTest, HashesResetAndIgnoreEmptyData)
{
    struct Case {
        ALG_ID alg;
        const char* abc;
    } cases[] = {{CALG_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
                 {CALG_MD5, "900150983cd24fb0d6963f7d28e17f72"}};
    for (auto& c : cases) {
        ComPtr<ICryptHashMS> h;
        hashes->CreateHash(c.alg, &h);
        h->HashData("zzz", 3);
        h->Reset();
        h->HashData("ab", 2);
        h->HashData(nullptr, 0);
        h->HashData("c", 1);
        BufferRef v;
        h->GetValue(v);
        EXPECT_EQ(Hex(v.Data(), v.Length()), c.abc);
        BYTE alg[4];
        EXPECT_EQ(h->GetParam(HP_ALGID, alg, 4), 4u);
        EXPECT_EQ(DWORD(alg[0] | alg[1] << 8), c.alg);
        auto r = CatchRaise([&] { h->HashData("x", 1); });
        ASSERT_TRUE(r) << "a finished hash takes no more data";
        EXPECT_EQ(r->hr, NTE_BAD_HASH_STATE);
    }
}

TEST_F(CryptMSTest, RandomBytesAndProviderLifetime)
{
    ComPtr<ICryptRandomFactory> random;
    GetCryptRandomFactory(&random);
    Bytes a(32), b(32);
    random->GenerateRandom(a.data(), 32);
    random->GenerateRandom(b.data(), 32);
    EXPECT_NE(a, b);

    // A live key keeps the provider: the runtime cannot finish while it exists.
    ComPtr<ICryptKeyMS> k;
    keys->GenerateKey(CALG_RC4, 0, &k);
    random.Reset();
    keys.Reset();
    hashes.Reset();
    EXPECT_NE(SysUtilsUninitialize(), 0);
    k.Reset();
}

TEST_F(CryptMSTest, BuiltInExchangeKeyLeavesBlocksUnchanged)
{
    DWORD length = 0;
    const BYTE* blob = BuiltInExchangeKeyBlob(&length);
    ASSERT_EQ(length, 596u);
    ComPtr<ICryptKeyMS> one;
    keys->ImportKey(nullptr, blob, length, 0, &one);
    BYTE bits[4];
    one->GetParam(KP_KEYLEN, bits, 4);
    EXPECT_EQ(DWORD(bits[0] | bits[1] << 8), 1024u);
    // Encrypting with exponent 1 leaves the PKCS #1 block itself in the output.
    Bytes buf(128);
    std::memcpy(buf.data(), "plain", 5);
    one->SetFinal(true);
    EXPECT_EQ(one->Encrypt(buf.data(), 5, 128), 128u);
    EXPECT_EQ(buf[127], 0);
    EXPECT_EQ(buf[126], 2);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 5, Bytes{'n', 'i', 'a', 'l', 'p'}.begin()));
    EXPECT_EQ(buf[5], 0);
}

TEST_F(CryptMSTest, ProviderServesSeveralThreadsAtOnce)
{
    // Each thread makes and uses its own keys and hashes through the one provider.
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                ComPtr<ICryptHashMS> h;
                hashes->CreateHash(CALG_SHA1, &h);
                h->HashData("abc", 3);
                BufferRef v;
                h->GetValue(v);
                if (Hex(v.Data(), v.Length()) != "a9993e364706816aba3e25717850c26c9cd0d89d")
                    ++mismatches[t];
                Bytes key = Pattern(16, static_cast<uint32_t>(t * 100 + i));
                ComPtr<ICryptKeyMS> a, b;
                keys->ImportPlainKey(CALG_RC4, key.data(), 16, 0, &a);
                keys->ImportPlainKey(CALG_RC4, key.data(), 16, 0, &b);
                Bytes data = Pattern(64, 7), copy = data;
                a->Encrypt(data.data(), 64, 64);
                b->Decrypt(data.data(), 64);
                if (data != copy)
                    ++mismatches[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
