// The relay wire code's log lines, read back from a real log file.
#include "RelayWireTestSupport.h"

#include "netutils/AvsKeyCrypt.h"
#include "netutils/SslMessages.h"
#include "runtime/tests/LogTestSupport.h"

using namespace relaywire_tests;

namespace {

class RelayWireLogTest : public log_tests::LogTest {};

TEST_F(RelayWireLogTest, RefusalsAreLoggedWithTheirTexts)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    EXPECT_FALSE(Parse({0, 0, 104}));
    EXPECT_FALSE(Parse(Header(0, 1024)));
    EXPECT_FALSE(Parse(Header(0, 3)));
    CObjPtr<CAvsMsg_KEEP_ALIVE> alive = new CAvsMsg_KEEP_ALIVE;
    BYTE small[3];
    DWORD written = 0;
    EXPECT_FALSE(alive->Write(small, 3, written));

    const Bytes unknown = {0x16, 3, 0, 0, 4, 77, 0, 0, 0};
    const Bytes shortHello = {0x16, 3, 0, 0, 6, 1, 0, 0, 2, 3, 0};
    DWORD consumed = 0;
    CSslMsg::Read(unknown.data(), DWORD(unknown.size()), consumed);
    CSslMsg::Read(shortHello.data(), DWORD(shortHello.size()), consumed);

    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
    {
        CAvsKeyCrypt rc4;
        ASSERT_TRUE(rc4.GenKey(prov, CALG_RC4, 0));
        BYTE block[CIoBuffer::kBlockSize] = {};
        DWORD n = 8;
        EXPECT_FALSE(rc4.Encrypt(block, n));
        const BYTE junk[12] = {PLAINTEXTKEYBLOB, 3};
        EXPECT_FALSE(rc4.Import(prov, junk, sizeof junk, 0, 0));
    }
    CryptReleaseContext(prov, 0);
    LogShutdown();

    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    struct Expected {
        std::u16string text;
        DWORD level;
        std::u16string file;
    };
    const Expected expected[] = {
        {u"Could not read message size or message id", LOG_WARNING, u"AvsMsg"},
        {u"Message id is > 1024: no such message", LOG_WARNING, u"AvsMsg"},
        {u"Trying to create non-existing message: id=3", LOG_ERROR, u"AvsMsg"},
        {u"CAvsMsg::Write: buffer is smaller than message: size:0 buffer:3 ID:104", LOG_ERROR, u"AvsMsg"},
        {u"Ssl handshake type:77. Closing connection.", LOG_ERROR, u"SslMessages"},
        {u"SSL_HT_HELLO_CLIENT wrong size: 2", LOG_WARNING, u"SslMessages"},
        {u"CAvsKeyCrypt::Encrypt failed", LOG_ERROR, u"Crypt"},
        {u"CryptImportKey err:-2146893817", LOG_ERROR, u"Crypt"}, // NTE_BAD_VER
    };
    for (const Expected& e : expected) {
        auto it = std::find_if(log.records.begin(), log.records.end(),
                               [&](const log_tests::LogRecord& r) { return r.text == e.text; });
        ASSERT_NE(it, log.records.end()) << log_tests::Narrow(e.text);
        EXPECT_EQ(it->level, e.level) << log_tests::Narrow(e.text);
        EXPECT_EQ(it->tag, LogTag("netu"));
        EXPECT_EQ(it->file, e.file);
    }
}

} // namespace
