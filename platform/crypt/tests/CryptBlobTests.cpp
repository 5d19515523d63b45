#include "platform/crypt/tests/CryptTestSupport.h"

#include <algorithm>

using namespace velmo_test;

namespace {

class CryptBlob : public CryptFixture {
protected:
    // A 1024-bit RSA pair made by the openssl tool: key.pem and its public half as pub.blob.
    void MakeOpenSslPair(const TempDir& dir)
    {
        auto r = RunTool(dir, "openssl genrsa -out key.pem 1024 && openssl rsa -in key.pem -pubout -outform MSBLOB "
                              "-out pub.blob");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    HCRYPTKEY ImportBlob(const Bytes& blob, HCRYPTKEY wrap = 0, DWORD flags = 0)
    {
        HCRYPTKEY k = 0;
        EXPECT_TRUE(CryptImportKey(prov, blob.data(), static_cast<DWORD>(blob.size()), wrap, flags, &k))
            << std::hex << GetLastError();
        return Track(k);
    }
};

TEST_F(CryptBlob, OpenSslPublicKeyBlobImportsAndExportsByteForByte)
{
    TempDir dir;
    MakeOpenSslPair(dir);
    Bytes pub = ReadFileBytes(dir.File("pub.blob"));
    ASSERT_EQ(pub.size(), 148u);
    HCRYPTKEY k = ImportBlob(pub);
    EXPECT_EQ(Export(k, 0, PUBLICKEYBLOB), pub);
    DWORD bits = 0, n = 4;
    ASSERT_TRUE(CryptGetKeyParam(k, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &n, 0));
    EXPECT_EQ(bits, 1024u);
}

TEST_F(CryptBlob, SimpleBlobDecryptsWithOpenSslAfterReversingItsTail)
{
    TempDir dir;
    MakeOpenSslPair(dir);
    HCRYPTKEY server = ImportBlob(ReadFileBytes(dir.File("pub.blob")));
    HCRYPTKEY session = 0;
    ASSERT_TRUE(CryptGenKey(prov, CALG_RC4, CRYPT_EXPORTABLE, &session));
    Track(session);

    Bytes simple = Export(session, server, SIMPLEBLOB);
    ASSERT_EQ(simple.size(), 140u);
    const Bytes head = {SIMPLEBLOB, 2, 0, 0, 0x01, 0x68, 0, 0, 0x00, 0xA4, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), simple.begin()));

    Bytes wrapped(simple.begin() + 12, simple.end());
    std::reverse(wrapped.begin(), wrapped.end());
    auto r = RunTool(dir, "openssl pkeyutl -decrypt -inkey key.pem -pkeyopt rsa_padding_mode:pkcs1", wrapped);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes plain = Export(session, 0, PLAINTEXTKEYBLOB);
    EXPECT_EQ(r.out, Bytes(plain.begin() + 12, plain.end()));
}

TEST_F(CryptBlob, PrivateKeyBlobIsReadByOpenSslAndUnwrapsItsSimpleBlobs)
{
    TempDir dir;
    HCRYPTKEY pair = 0;
    ASSERT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, (1024u << 16) | CRYPT_EXPORTABLE, &pair));
    Track(pair);
    Bytes priv = Export(pair, 0, PRIVATEKEYBLOB);
    ASSERT_EQ(priv.size(), 596u);
    WriteFileBytes(dir.File("priv.blob"), priv);

    // openssl reads our private blob, and wraps a key with its public half.
    const Bytes secret = Pattern(16, 42);
    auto r = RunTool(dir, "openssl rsa -inform MSBLOB -in priv.blob -pubout -out pub.pem && "
                          "openssl pkeyutl -encrypt -pubin -inkey pub.pem -pkeyopt rsa_padding_mode:pkcs1", secret);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 128u);
    Bytes simple = {SIMPLEBLOB, 2, 0, 0, 0x01, 0x68, 0, 0, 0x00, 0xA4, 0, 0};
    simple.insert(simple.end(), r.out.rbegin(), r.out.rend());

    HCRYPTKEY session = ImportBlob(simple, pair, CRYPT_EXPORTABLE);
    Bytes plain = Export(session, 0, PLAINTEXTKEYBLOB);
    EXPECT_EQ(Bytes(plain.begin() + 12, plain.end()), secret);

    // The container's exchange key is the generated pair, and unwraps with handle 0 too.
    HCRYPTKEY user = 0;
    ASSERT_TRUE(CryptGetUserKey(prov, AT_KEYEXCHANGE, &user));
    Track(user);
    EXPECT_EQ(Export(user, 0, PUBLICKEYBLOB), Export(pair, 0, PUBLICKEYBLOB));
    HCRYPTKEY viaContainer = ImportBlob(simple, 0, CRYPT_EXPORTABLE);
    EXPECT_EQ(Export(viaContainer, 0, PLAINTEXTKEYBLOB), plain);
}

TEST_F(CryptBlob, RsaKeyEncryptsForOpenSslAndDecryptsItsOwnOutput)
{
    TempDir dir;
    HCRYPTKEY pair = 0;
    ASSERT_TRUE(CryptGenKey(prov, CALG_RSA_KEYX, (1024u << 16) | CRYPT_EXPORTABLE, &pair));
    Track(pair);
    WriteFileBytes(dir.File("priv.blob"), Export(pair, 0, PRIVATEKEYBLOB));
    Bytes buf = Pattern(20, 1);
    buf.resize(128);
    DWORD n = 20;
    ASSERT_TRUE(CryptEncrypt(pair, 0, TRUE, 0, buf.data(), &n, 128));
    ASSERT_EQ(n, 128u);
    Bytes big(buf.rbegin(), buf.rend());
    auto r = RunTool(dir, "openssl pkeyutl -decrypt -keyform MSBLOB -inkey priv.blob -pkeyopt rsa_padding_mode:pkcs1",
                     big);
    // Older tools cannot take MSBLOB for -keyform; convert first when that fails.
    if (r.status != 0)
        r = RunTool(dir, "openssl rsa -inform MSBLOB -in priv.blob -out k.pem && "
                         "openssl pkeyutl -decrypt -inkey k.pem -pkeyopt rsa_padding_mode:pkcs1", big);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes expect = Pattern(20, 1);
    EXPECT_EQ(r.out, expect);
    ASSERT_TRUE(CryptDecrypt(pair, 0, TRUE, 0, buf.data(), &n));
    buf.resize(n);
    EXPECT_EQ(buf, expect);
}

TEST_F(CryptBlob, SessionKeysExportOnlyWhenExportable)
{
    HCRYPTKEY locked = ImportPlain(CALG_RC4, Pattern(16), 0);
    DWORD n = 0;
    EXPECT_FALSE(CryptExportKey(locked, 0, PLAINTEXTKEYBLOB, 0, nullptr, &n));
    EXPECT_EQ(LastHr(), NTE_BAD_KEY_STATE);
    HCRYPTKEY open = ImportPlain(CALG_RC4, Pattern(16), CRYPT_EXPORTABLE);
    EXPECT_EQ(Export(open, 0, PLAINTEXTKEYBLOB), PlainBlob(CALG_RC4, Pattern(16)));
    // A session key has no public form, and a plain blob needs no wrapping key.
    EXPECT_FALSE(CryptExportKey(open, 0, PUBLICKEYBLOB, 0, nullptr, &n));
    EXPECT_EQ(LastHr(), NTE_BAD_KEY);
    EXPECT_FALSE(CryptExportKey(open, 0, SIMPLEBLOB, 0, nullptr, &n));
    EXPECT_EQ(LastHr(), NTE_BAD_PUBLIC_KEY);
    // Too small a buffer reports the size.
    Bytes small(4);
    n = 4;
    EXPECT_FALSE(CryptExportKey(open, 0, PLAINTEXTKEYBLOB, 0, small.data(), &n));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(n, 28u);
}

TEST_F(CryptBlob, RefusingPlainBlobsGivesBadType)
{
    HCRYPTKEY k = ImportPlain(CALG_RC4, Pattern(16));
    win::crypt::SetPlainKeyBlobsRefused(true);
    Bytes blob = PlainBlob(CALG_RC4, Pattern(16));
    HCRYPTKEY other = 0;
    EXPECT_FALSE(CryptImportKey(prov, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &other));
    EXPECT_EQ(LastHr(), NTE_BAD_TYPE);
    DWORD n = 0;
    EXPECT_FALSE(CryptExportKey(k, 0, PLAINTEXTKEYBLOB, 0, nullptr, &n));
    EXPECT_EQ(LastHr(), NTE_BAD_TYPE);
}

TEST_F(CryptBlob, MalformedBlobsAreRefused)
{
    TempDir dir;
    MakeOpenSslPair(dir);
    const Bytes pub = ReadFileBytes(dir.File("pub.blob"));
    HCRYPTKEY pair = 0;
    ASSERT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &pair));
    Track(pair);
    HCRYPTKEY session = ImportPlain(CALG_RC4, Pattern(16));
    Bytes simple = Export(session, pair, SIMPLEBLOB);
    ASSERT_EQ(simple.size(), 140u);

    auto with = [](Bytes b, size_t at, BYTE v) {
        b[at] = v;
        return b;
    };
    struct Case {
        const char* what;
        Bytes blob;
        HRESULT error;
    } cases[] = {
        {"empty", {}, NTE_BAD_DATA},
        {"header only", Bytes(pub.begin(), pub.begin() + 8), NTE_BAD_DATA},
        {"truncated public key", Bytes(pub.begin(), pub.end() - 1), NTE_BAD_DATA},
        {"version 3", with(pub, 1, 3), NTE_BAD_VER},
        {"unknown type", with(pub, 0, 0x55), NTE_BAD_TYPE},
        {"wrong magic", with(pub, 11, 0x32), NTE_BAD_DATA},
        {"session algorithm on a public key", with(with(pub, 4, 0x01), 5, 0x68), NTE_BAD_ALGID},
        {"truncated simple blob", Bytes(simple.begin(), simple.end() - 1), NTE_BAD_DATA},
        {"damaged simple blob", with(simple, 139, BYTE(simple[139] ^ 0x40)), NTE_BAD_DATA},
        {"simple blob of an unknown algorithm", with(simple, 5, 0x12), NTE_BAD_ALGID},
        {"plain key longer than the blob", with(PlainBlob(CALG_RC4, Pattern(16)), 8, 17), NTE_BAD_DATA},
        {"plain key too short", PlainBlob(CALG_RC4, Pattern(2)), NTE_BAD_LEN},
        {"plain DES key of 7 bytes", PlainBlob(CALG_DES, Pattern(7)), NTE_BAD_LEN},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        HCRYPTKEY k = 0;
        EXPECT_FALSE(CryptImportKey(prov, c.blob.data(), static_cast<DWORD>(c.blob.size()), pair, 0, &k));
        EXPECT_EQ(LastHr(), c.error);
        EXPECT_EQ(k, 0u);
    }

    // A simple blob for another key pair does not unwrap.
    HCRYPTKEY stranger = 0;
    ASSERT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, 0, &stranger));
    Track(stranger);
    HCRYPTKEY k = 0;
    EXPECT_FALSE(CryptImportKey(prov, simple.data(), 140, stranger, 0, &k));
    EXPECT_EQ(LastHr(), NTE_BAD_DATA);
    // A public key cannot unwrap at all.
    HCRYPTKEY pubOnly = ImportBlob(pub);
    EXPECT_FALSE(CryptImportKey(prov, simple.data(), 140, pubOnly, 0, &k));
    EXPECT_EQ(LastHr(), NTE_NO_KEY);
}

TEST(CryptProvider, NamedContainersNeedCreatingAndVerifyContextsStandAlone)
{
    const char16_t* name = u"velmo-test-container";
    HCRYPTPROV p = 0;
    EXPECT_FALSE(CryptAcquireContextW(&p, name, nullptr, PROV_RSA_FULL, CRYPT_SILENT));
    EXPECT_EQ(LastHr(), NTE_BAD_KEYSET);
    ASSERT_TRUE(CryptAcquireContextW(&p, name, nullptr, PROV_RSA_FULL, CRYPT_SILENT | CRYPT_NEWKEYSET));
    HCRYPTKEY pair = 0;
    ASSERT_TRUE(CryptGenKey(p, AT_KEYEXCHANGE, 0, &pair));

    // A second context on the same container sees its exchange key; a verify context does not.
    HCRYPTPROV same = 0, verify = 0;
    ASSERT_TRUE(CryptAcquireContextW(&same, name, nullptr, PROV_RSA_FULL, 0));
    HCRYPTKEY user = 0;
    EXPECT_TRUE(CryptGetUserKey(same, AT_KEYEXCHANGE, &user));
    ASSERT_TRUE(CryptAcquireContextW(&verify, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    HCRYPTKEY none = 0;
    EXPECT_FALSE(CryptGetUserKey(verify, AT_KEYEXCHANGE, &none));
    EXPECT_EQ(LastHr(), NTE_NO_KEY);

    HCRYPTPROV bad = 0;
    EXPECT_FALSE(CryptAcquireContextW(&bad, nullptr, nullptr, 99, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(LastHr(), NTE_PROV_TYPE_NOT_DEF);

    HCRYPTPROV gone = 1;
    EXPECT_TRUE(CryptAcquireContextW(&gone, name, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_EQ(gone, 0u);
    EXPECT_TRUE(CryptDestroyKey(pair));
    EXPECT_TRUE(CryptDestroyKey(user));
    EXPECT_TRUE(CryptReleaseContext(same, 0));
    EXPECT_TRUE(CryptReleaseContext(verify, 0));
    EXPECT_TRUE(CryptReleaseContext(p, 0));
    EXPECT_FALSE(CryptReleaseContext(p, 0));
    EXPECT_EQ(LastHr(), NTE_BAD_UID);
}

} // namespace
