#include "platform/crypt/tests/CryptTestSupport.h"

#include <string>

using namespace velmo_test;

namespace {

class CryptHash : public CryptFixture {
protected:
    std::string HashHex(ALG_ID alg, const std::vector<std::string>& pieces)
    {
        HCRYPTHASH h = 0;
        EXPECT_TRUE(CryptCreateHash(prov, alg, 0, 0, &h));
        for (auto& p : pieces)
            EXPECT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>(p.data()), static_cast<DWORD>(p.size()), 0));
        BYTE value[64];
        DWORD n = sizeof value;
        EXPECT_TRUE(CryptGetHashParam(h, HP_HASHVAL, value, &n, 0));
        CryptDestroyHash(h);
        return Hex(value, n);
    }
};

TEST_F(CryptHash, KnownDigestsInOneOrManyPieces)
{
    struct Case {
        ALG_ID alg;
        std::vector<std::string> pieces;
        const char* hex;
    } cases[] = {
        {CALG_MD5, {}, "d41d8cd98f00b204e9800998ecf8427e"},
        {CALG_MD5, {"abc"}, "900150983cd24fb0d6963f7d28e17f72"},
        {CALG_MD5, {"a", "", "bc"}, "900150983cd24fb0d6963f7d28e17f72"},
        {CALG_SHA1, {"abc"}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {CALG_SHA1, {"abcdbcdecdefdefgefghfghighijhi", "jkijkljklmklmnlmnomnopnopq"},
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (auto& c : cases)
        EXPECT_EQ(HashHex(c.alg, c.pieces), c.hex);
}

TEST_F(CryptHash, ParametersAndFinishedState)
{
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_SHA1, 0, 0, &h));
    DWORD v = 0, n = 4;
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHSIZE, reinterpret_cast<BYTE*>(&v), &n, 0));
    EXPECT_EQ(v, 20u);
    ASSERT_TRUE(CryptGetHashParam(h, HP_ALGID, reinterpret_cast<BYTE*>(&v), &(n = 4), 0));
    EXPECT_EQ(v, CALG_SHA1);
    ASSERT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>("ab"), 2, 0));

    HCRYPTHASH copy = 0;
    ASSERT_TRUE(CryptDuplicateHash(h, nullptr, 0, &copy));
    ASSERT_TRUE(CryptHashData(copy, reinterpret_cast<const BYTE*>("c"), 1, 0));

    // Asking for the size does not finish the hash; a short buffer reports the size.
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, nullptr, &(n = 0), 0));
    EXPECT_EQ(n, 20u);
    BYTE value[20];
    EXPECT_FALSE(CryptGetHashParam(h, HP_HASHVAL, value, &(n = 10), 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    ASSERT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>("c"), 1, 0));
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, value, &(n = 20), 0));
    EXPECT_EQ(Hex(value, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_FALSE(CryptHashData(h, reinterpret_cast<const BYTE*>("x"), 1, 0));
    EXPECT_EQ(LastHr(), NTE_BAD_HASH_STATE);
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, value, &(n = 20), 0));
    EXPECT_EQ(Hex(value, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    ASSERT_TRUE(CryptGetHashParam(copy, HP_HASHVAL, value, &(n = 20), 0));
    EXPECT_EQ(Hex(value, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    EXPECT_TRUE(CryptDestroyHash(h));
    EXPECT_TRUE(CryptDestroyHash(copy));
    EXPECT_FALSE(CryptDestroyHash(h));
    EXPECT_EQ(LastHr(), NTE_BAD_HASH);
    EXPECT_FALSE(CryptCreateHash(prov, 0x8012, 0, 0, &h));
    EXPECT_EQ(LastHr(), NTE_BAD_ALGID);
}

TEST_F(CryptHash, RandomBytesFillTheBuffer)
{
    Bytes a(64), b(64);
    ASSERT_TRUE(CryptGenRandom(prov, 64, a.data()));
    ASSERT_TRUE(CryptGenRandom(prov, 64, b.data()));
    EXPECT_NE(a, b);
    EXPECT_NE(a, Bytes(64));
    EXPECT_TRUE(CryptGenRandom(prov, 0, nullptr));
    EXPECT_FALSE(CryptGenRandom(0, 4, a.data()));
}

} // namespace
