#include "netutils/AvsKeyCrypt.h"
#include "platform/crypt/tests/CryptTestSupport.h"

#include <algorithm>

using velmo_test::Bytes;
using velmo_test::RunTool;
using velmo_test::TempDir;

namespace {

class AvsKeyCryptTest : public velmo_test::CryptFixture {
protected:
    // The raw key bytes of `key`, read back through a PLAINTEXTKEYBLOB.
    Bytes KeyBytes(CAvsKeyCrypt& key)
    {
        Bytes blob(64);
        DWORD n = DWORD(blob.size());
        if (!key.Export(0, PLAINTEXTKEYBLOB, blob.data(), n) || n < 12)
            return {};
        return Bytes(blob.begin() + 12, blob.begin() + n);
    }
    // `data` through "openssl enc" DES-CBC with a zero IV and no padding.
    Bytes OpenSslDes(const Bytes& key, const Bytes& data, bool decrypt)
    {
        TempDir dir;
        velmo_test::ToolResult r = RunTool(dir,
                                           std::string("openssl enc ") + (decrypt ? "-d" : "-e") +
                                               " -des-cbc -nopad -K " + velmo_test::Hex(key) +
                                               " -iv 0000000000000000 -provider legacy -provider default",
                                           data);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // Encrypts `data` in a block of the pool's size whose other bytes are stale (0xA5).
    Bytes Encrypt(CAvsKeyCrypt& key, const Bytes& data)
    {
        Bytes block(CIoBuffer::kBlockSize, 0xA5);
        std::copy(data.begin(), data.end(), block.begin());
        DWORD n = DWORD(data.size());
        if (!key.Encrypt(block.data(), n))
            return {};
        block.resize(n);
        return block;
    }
};

TEST_F(AvsKeyCryptTest, DesFramesMatchOpenSslAndTheChainCarriesOn)
{
    CAvsKeyCrypt send, receive;
    ASSERT_TRUE(send.GenKey(prov, CALG_DES, CRYPT_EXPORTABLE));
    ASSERT_TRUE(receive.Duplicate(send.GetKey()));
    const Bytes key = KeyBytes(send);
    ASSERT_EQ(key.size(), 8u);

    const Bytes first = velmo_test::Pattern(13, 1), second = velmo_test::Pattern(21, 2);
    const Bytes c1 = Encrypt(send, first);
    ASSERT_EQ(c1.size(), 16u);
    EXPECT_EQ(send.GetBlockLength(), 8u);
    const Bytes c2 = Encrypt(send, second);
    ASSERT_EQ(c2.size(), 24u);

    // One openssl run over both padded frames gives both cipher texts: the chain continued. The
    // padding is zeros, never what the buffer held before (earlier frames of other peers).
    Bytes plain = first;
    plain.resize(16, 0);
    Bytes plain2 = second;
    plain2.resize(24, 0);
    Bytes both = plain;
    both.insert(both.end(), plain2.begin(), plain2.end());
    Bytes joined = c1;
    joined.insert(joined.end(), c2.begin(), c2.end());
    EXPECT_EQ(OpenSslDes(key, both, false), joined);
    EXPECT_EQ(OpenSslDes(key, c1, true), plain);

    // The other direction's duplicate decrypts them in order: the 13 bytes and 3 zero padding bytes.
    Bytes d1 = c1, d2 = c2;
    DWORD n1 = 16, n2 = 24;
    ASSERT_TRUE(receive.Decrypt(d1.data(), n1));
    ASSERT_TRUE(receive.Decrypt(d2.data(), n2));
    EXPECT_EQ(n1, 16u);
    EXPECT_EQ(d1, plain);
    EXPECT_EQ(d2, plain2);

    // Out of order: the second frame decrypted first loses its first block, whose chain is the first
    // frame's last block.
    CAvsKeyCrypt other;
    ASSERT_TRUE(other.Duplicate(send.GetKey()));
    Bytes skipped = c2;
    DWORD n = 24;
    ASSERT_TRUE(other.Decrypt(skipped.data(), n));
    EXPECT_NE(Bytes(skipped.begin(), skipped.begin() + 8), Bytes(plain2.begin(), plain2.begin() + 8));

    // A cipher text that is not whole blocks fails.
    Bytes odd = c1;
    DWORD three = 3;
    EXPECT_FALSE(receive.Decrypt(odd.data(), three));
}

TEST_F(AvsKeyCryptTest, KeylessStreamCipherAndTooSmallBuffers)
{
    CAvsKeyCrypt none;
    Bytes data = velmo_test::Pattern(13);
    const Bytes copy = data;
    DWORD n = 13;
    EXPECT_TRUE(none.Encrypt(data.data(), n));
    EXPECT_TRUE(none.Decrypt(data.data(), n));
    EXPECT_EQ(n, 13u);
    EXPECT_EQ(data, copy);

    CAvsKeyCrypt dup;
    EXPECT_TRUE(dup.Duplicate(0));
    EXPECT_EQ(dup.GetKey(), 0u);

    CAvsKeyCrypt rc4;
    ASSERT_TRUE(rc4.GenKey(prov, CALG_RC4, CRYPT_EXPORTABLE));
    Bytes block(CIoBuffer::kBlockSize);
    n = 13;
    EXPECT_FALSE(rc4.Encrypt(block.data(), n));

    CAvsKeyCrypt des;
    ASSERT_TRUE(des.GenKey(prov, CALG_DES, 0));
    n = 13;
    EXPECT_FALSE(des.Encrypt(block.data(), n, 15)); // 16 after rounding
    n = 2025;
    EXPECT_FALSE(des.Encrypt(block.data(), n)); // 2,032 after rounding
    n = 2016;
    EXPECT_TRUE(des.Encrypt(block.data(), n));
    EXPECT_EQ(n, 2016u);

    // A failed install leaves no key behind.
    EXPECT_FALSE(des.GenKey(prov, 0x1234, 0));
    EXPECT_EQ(des.GetKey(), 0u);
    const BYTE junk[4] = {1, 2, 3, 4};
    EXPECT_FALSE(des.Import(prov, junk, 4, 0, 0));
    EXPECT_FALSE(des.Import(0, junk, 4, 0, 0));
}

// The session key wrapped to a server key pair made by openssl comes back out of openssl.
TEST_F(AvsKeyCryptTest, SimpleBlobUnwrapsWithOpenSsl)
{
    TempDir dir;
    ASSERT_EQ(RunTool(dir, "openssl genrsa -out server.pem 1024 && "
                           "openssl rsa -in server.pem -pubout -outform MSBLOB -out server.blob")
                  .status,
              0);
    const Bytes pub = velmo_test::ReadFileBytes(dir.File("server.blob"));
    CAvsKeyCrypt server, session;
    ASSERT_TRUE(server.Import(prov, pub.data(), DWORD(pub.size()), 0, 0));
    ASSERT_TRUE(session.GenKey(prov, CALG_DES, CRYPT_EXPORTABLE));
    Bytes blob(20480);
    DWORD n = DWORD(blob.size());
    ASSERT_TRUE(session.Export(server.GetKey(), SIMPLEBLOB, blob.data(), n));
    ASSERT_EQ(n, 140u);
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 12), (Bytes{1, 2, 0, 0, 0x01, 0x66, 0, 0, 0x00, 0xA4, 0, 0}));
    velmo_test::WriteFileBytes(dir.File("wrapped.bin"), Bytes(blob.rend() - n, blob.rend() - 12));
    velmo_test::ToolResult r = RunTool(
        dir, "openssl pkeyutl -decrypt -inkey server.pem -in wrapped.bin -pkeyopt rsa_padding_mode:pkcs1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, KeyBytes(session));

    CAvsKeyCrypt small;
    ASSERT_TRUE(small.GenKey(prov, CALG_DES, CRYPT_EXPORTABLE));
    n = 100;
    EXPECT_FALSE(small.Export(server.GetKey(), SIMPLEBLOB, blob.data(), n));
}

TEST_F(AvsKeyCryptTest, PlainKeyImportsDirectlyOrThroughTheFallback)
{
    const Bytes key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const Bytes blob = PlainBlob(CALG_DES, key);
    CAvsKeyCrypt direct, fallback;
    ASSERT_TRUE(direct.Import(prov, blob.data(), DWORD(blob.size()), 0, CRYPT_EXPORTABLE));
    EXPECT_EQ(KeyBytes(direct), key);
    win::crypt::SetPlainKeyBlobsRefused(true);
    ASSERT_TRUE(fallback.Import(prov, blob.data(), DWORD(blob.size()), 0, CRYPT_EXPORTABLE));
    win::crypt::SetPlainKeyBlobsRefused(false);
    EXPECT_EQ(KeyBytes(fallback), key);

    const Bytes data = velmo_test::Pattern(40);
    const Bytes expected = OpenSslDes(key, data, false);
    EXPECT_EQ(Encrypt(direct, data), expected);
    EXPECT_EQ(Encrypt(fallback, data), expected);

    // A plain blob whose key does not fit the wrapping block fails cleanly.
    win::crypt::SetPlainKeyBlobsRefused(true);
    const Bytes huge = PlainBlob(CALG_RC4, Bytes(120, 1));
    CAvsKeyCrypt refused;
    EXPECT_FALSE(refused.Import(prov, huge.data(), DWORD(huge.size()), 0, 0));
    EXPECT_EQ(refused.GetKey(), 0u);
}

} // namespace
