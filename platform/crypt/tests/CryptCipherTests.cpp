#include "platform/crypt/tests/CryptTestSupport.h"

#include <cstring>

using namespace velmo_test;

namespace {

const char* kLegacy = "-provider legacy -provider default";

class CryptCipher : public CryptFixture {
protected:
    // Encrypts in pieces of the given sizes (Final on the last piece only when `final`).
    Bytes EncryptPieces(HCRYPTKEY k, const Bytes& plain, const std::vector<size_t>& pieces, bool final)
    {
        Bytes out;
        size_t off = 0;
        for (size_t i = 0; i <= pieces.size(); ++i) {
            size_t n = i < pieces.size() ? std::min(pieces[i], plain.size() - off) : plain.size() - off;
            bool last = i == pieces.size();
            Bytes buf(plain.begin() + off, plain.begin() + off + n);
            buf.resize(n + 16);
            DWORD len = static_cast<DWORD>(n);
            EXPECT_TRUE(CryptEncrypt(k, 0, last && final, 0, buf.data(), &len, static_cast<DWORD>(buf.size())))
                << std::hex << GetLastError();
            out.insert(out.end(), buf.begin(), buf.begin() + len);
            off += n;
        }
        return out;
    }
};

TEST_F(CryptCipher, Rc4MatchesOpenSslAcrossPieces)
{
    TempDir dir;
    const Bytes key = Pattern(16, 7);
    for (size_t len : {0u, 1u, 15u, 1000u, 4097u}) {
        SCOPED_TRACE(len);
        Bytes plain = Pattern(len, 3);
        auto ref = RunTool(dir, "openssl enc -rc4 -K " + Hex(key) + " -nosalt " + kLegacy, plain);
        ASSERT_EQ(ref.status, 0) << ref.err;
        HCRYPTKEY k = ImportPlain(CALG_RC4, key);
        EXPECT_EQ(EncryptPieces(k, plain, {1, 6, 100}, false), ref.out);
    }
}

TEST_F(CryptCipher, Rc4FinalCallRestartsTheKeyStream)
{
    HCRYPTKEY k = ImportPlain(CALG_RC4, Pattern(16));
    Bytes a = {'a', 'b', 'c'}, b = a, c = a;
    DWORD n = 3;
    ASSERT_TRUE(CryptEncrypt(k, 0, TRUE, 0, a.data(), &n, 3));
    ASSERT_TRUE(CryptEncrypt(k, 0, FALSE, 0, b.data(), &n, 3));
    ASSERT_TRUE(CryptEncrypt(k, 0, FALSE, 0, c.data(), &n, 3));
    EXPECT_EQ(a, b);
    EXPECT_NE(b, c);
    // Zero bytes with Final returns the key to its start as well.
    ASSERT_TRUE(CryptEncrypt(k, 0, TRUE, 0, nullptr, &(n = 0), 0));
    Bytes d = {'a', 'b', 'c'};
    ASSERT_TRUE(CryptDecrypt(k, 0, FALSE, 0, a.data(), &(n = 3)));
    EXPECT_EQ(a, d);
}

TEST_F(CryptCipher, DesFinalPadsLikeOpenSslAndDecryptsBack)
{
    TempDir dir;
    const Bytes key = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    for (size_t len : {0u, 7u, 8u, 13u, 100u}) {
        SCOPED_TRACE(len);
        Bytes plain = Pattern(len, 5);
        auto ref = RunTool(dir, "openssl enc -des-cbc -K " + Hex(key) + " -iv 0000000000000000 -nosalt " +
                                    std::string(kLegacy), plain);
        ASSERT_EQ(ref.status, 0) << ref.err;
        HCRYPTKEY k = ImportPlain(CALG_DES, key);
        // A whole block first when there is more than one, then the rest with Final.
        Bytes enc = EncryptPieces(k, plain, len > 8 ? std::vector<size_t>{8} : std::vector<size_t>{}, true);
        EXPECT_EQ(enc, ref.out);
        DWORD n = static_cast<DWORD>(enc.size());
        ASSERT_TRUE(CryptDecrypt(k, 0, TRUE, 0, enc.data(), &n));
        enc.resize(n);
        EXPECT_EQ(enc, plain);
    }
}

TEST_F(CryptCipher, DesChainCarriesOverCallsAndDuplicatesKeepTheirOwnState)
{
    TempDir dir;
    const Bytes key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    HCRYPTKEY send = ImportPlain(CALG_DES, key);
    HCRYPTKEY recv = 0;
    ASSERT_TRUE(CryptDuplicateKey(send, nullptr, 0, &recv));
    Track(recv);

    Bytes f1 = Pattern(16, 1), f2 = Pattern(24, 2);
    Bytes e1 = f1, e2 = f2;
    DWORD n = 16;
    ASSERT_TRUE(CryptEncrypt(send, 0, FALSE, 0, e1.data(), &n, 16));
    n = 24;
    ASSERT_TRUE(CryptEncrypt(send, 0, FALSE, 0, e2.data(), &n, 24));

    // Without final padding the chain over both frames is one CBC run.
    Bytes both = f1;
    both.insert(both.end(), f2.begin(), f2.end());
    auto ref = RunTool(dir, "openssl enc -des-cbc -nopad -K " + Hex(key) + " -iv 0000000000000000 " + kLegacy, both);
    ASSERT_EQ(ref.status, 0) << ref.err;
    Bytes ours = e1;
    ours.insert(ours.end(), e2.begin(), e2.end());
    EXPECT_EQ(ours, ref.out);

    // The duplicate decrypts in order; out of order gives other bytes.
    HCRYPTKEY wrongOrder = 0;
    ASSERT_TRUE(CryptDuplicateKey(recv, nullptr, 0, &wrongOrder));
    Track(wrongOrder);
    Bytes d1 = e1, d2 = e2, w2 = e2;
    ASSERT_TRUE(CryptDecrypt(recv, 0, FALSE, 0, d1.data(), &(n = 16)));
    ASSERT_TRUE(CryptDecrypt(recv, 0, FALSE, 0, d2.data(), &(n = 24)));
    EXPECT_EQ(d1, f1);
    EXPECT_EQ(d2, f2);
    ASSERT_TRUE(CryptDecrypt(wrongOrder, 0, FALSE, 0, w2.data(), &(n = 24)));
    EXPECT_NE(w2, f2);
}

TEST_F(CryptCipher, BlockCipherRefusesBadLengthsAndPadding)
{
    HCRYPTKEY k = ImportPlain(CALG_DES, Pattern(8));
    Bytes buf(32);
    DWORD n = 13;
    EXPECT_FALSE(CryptEncrypt(k, 0, FALSE, 0, buf.data(), &n, 32));
    EXPECT_EQ(LastHr(), NTE_BAD_DATA);

    n = 13;
    EXPECT_FALSE(CryptEncrypt(k, 0, TRUE, 0, buf.data(), &n, 15));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(n, 16u);
    n = 13;
    EXPECT_TRUE(CryptEncrypt(k, 0, TRUE, 0, nullptr, &n, 0));
    EXPECT_EQ(n, 16u);

    n = 12;
    EXPECT_FALSE(CryptDecrypt(k, 0, FALSE, 0, buf.data(), &n));
    EXPECT_EQ(LastHr(), NTE_BAD_DATA);

    // Random bytes almost never end in valid padding; try until one does not.
    bool sawBadPadding = false;
    for (uint32_t seed = 1; seed < 50 && !sawBadPadding; ++seed) {
        Bytes junk = Pattern(16, seed);
        n = 16;
        if (!CryptDecrypt(k, 0, TRUE, 0, junk.data(), &n)) {
            EXPECT_EQ(LastHr(), NTE_BAD_DATA);
            sawBadPadding = true;
        }
    }
    EXPECT_TRUE(sawBadPadding);
}

TEST_F(CryptCipher, KeyParametersDescribeTheKey)
{
    struct Case {
        ALG_ID alg;
        size_t keyBytes;
        DWORD blockBits, keyBits;
    } cases[] = {{CALG_RC4, 16, 0, 128}, {CALG_RC4, 5, 0, 40}, {CALG_DES, 8, 64, 64}};
    for (auto& c : cases) {
        HCRYPTKEY k = ImportPlain(c.alg, Pattern(c.keyBytes));
        DWORD v = 0, n = 4;
        ASSERT_TRUE(CryptGetKeyParam(k, KP_BLOCKLEN, reinterpret_cast<BYTE*>(&v), &n, 0));
        EXPECT_EQ(v, c.blockBits);
        ASSERT_TRUE(CryptGetKeyParam(k, KP_KEYLEN, reinterpret_cast<BYTE*>(&v), &(n = 4), 0));
        EXPECT_EQ(v, c.keyBits);
        ASSERT_TRUE(CryptGetKeyParam(k, KP_ALGID, reinterpret_cast<BYTE*>(&v), &(n = 4), 0));
        EXPECT_EQ(v, c.alg);
        // Size query, then a buffer that is too small.
        ASSERT_TRUE(CryptGetKeyParam(k, KP_ALGID, nullptr, &(n = 0), 0));
        EXPECT_EQ(n, 4u);
        EXPECT_FALSE(CryptGetKeyParam(k, KP_ALGID, reinterpret_cast<BYTE*>(&v), &(n = 2), 0));
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_FALSE(CryptGetKeyParam(k, 0x7777, reinterpret_cast<BYTE*>(&v), &(n = 4), 0));
        EXPECT_EQ(LastHr(), NTE_BAD_TYPE);
    }
}

TEST_F(CryptCipher, DesIvCanBeSetAndChangesTheOutput)
{
    TempDir dir;
    const Bytes key = Pattern(8, 9), iv = Pattern(8, 10), plain = Pattern(20, 11);
    HCRYPTKEY k = ImportPlain(CALG_DES, key);
    ASSERT_TRUE(CryptSetKeyParam(k, KP_IV, iv.data(), 0));
    Bytes got = EncryptPieces(k, plain, {}, true);
    auto ref = RunTool(dir, "openssl enc -des-cbc -K " + Hex(key) + " -iv " + Hex(iv) + " " + kLegacy, plain);
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(got, ref.out);
}

TEST_F(CryptCipher, GeneratedSessionKeysHaveTheAskedLength)
{
    HCRYPTKEY k = 0;
    ASSERT_TRUE(CryptGenKey(prov, CALG_RC4, CRYPT_EXPORTABLE, &k));
    Track(k);
    EXPECT_EQ(Export(k, 0, PLAINTEXTKEYBLOB).size(), 12u + 16u);
    ASSERT_TRUE(CryptGenKey(prov, CALG_RC4, (40u << 16) | CRYPT_EXPORTABLE, &k));
    Track(k);
    EXPECT_EQ(Export(k, 0, PLAINTEXTKEYBLOB).size(), 12u + 5u);
    ASSERT_TRUE(CryptGenKey(prov, CALG_DES, CRYPT_EXPORTABLE, &k));
    Track(k);
    Bytes des = Export(k, 0, PLAINTEXTKEYBLOB);
    ASSERT_EQ(des.size(), 12u + 8u);
    for (size_t i = 12; i < des.size(); ++i)
        EXPECT_EQ(__builtin_popcount(des[i]) % 2, 1) << "odd parity in byte " << i;
    EXPECT_FALSE(CryptGenKey(prov, 0x1234, 0, &k));
    EXPECT_EQ(LastHr(), NTE_BAD_ALGID);
    EXPECT_FALSE(CryptGenKey(prov, CALG_RC4, 33u << 16, &k));
    EXPECT_EQ(LastHr(), NTE_BAD_FLAGS);
}

TEST_F(CryptCipher, StaleAndZeroHandlesFailWithoutHarm)
{
    HCRYPTKEY k = ImportPlain(CALG_RC4, Pattern(16));
    keys.clear();
    ASSERT_TRUE(CryptDestroyKey(k));
    Bytes buf(4);
    DWORD n = 4;
    for (HCRYPTKEY bad : {k, HCRYPTKEY(0), HCRYPTKEY(0xDEADBEEF)}) {
        EXPECT_FALSE(CryptEncrypt(bad, 0, FALSE, 0, buf.data(), &n, 4));
        EXPECT_EQ(LastHr(), NTE_BAD_KEY);
        EXPECT_FALSE(CryptDestroyKey(bad));
    }
    EXPECT_FALSE(CryptGenKey(0, CALG_RC4, 0, &k));
    EXPECT_EQ(LastHr(), NTE_BAD_UID);
}

} // namespace
