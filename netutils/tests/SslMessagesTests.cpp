#include "RelayWireTestSupport.h"

#include "netutils/SslMessages.h"

#include <cstring>
#include <ctime>
#include <random>

using namespace relaywire_tests;

namespace {

Bytes Record(CSslMsg& rec)
{
    Bytes out(CIoBuffer::kBlockSize, 0xEE);
    DWORD written = 0;
    if (!rec.Write(out.data(), DWORD(out.size()), written))
        return {};
    out.resize(written);
    return out;
}

std::unique_ptr<CSslMsg> Read(const Bytes& b, DWORD& consumed)
{
    return CSslMsg::Read(b.data(), DWORD(b.size()), consumed);
}

TEST(SslRecord, WrittenBytes)
{
    CSslMsg_ChangeCipherSpec ccs;
    EXPECT_EQ(Record(ccs), (Bytes{0x14, 0x03, 0x00, 0x00, 0x01, 0x01}));

    const DWORD before = DWORD(std::time(nullptr));
    CSslMsg_ClientHello hello;
    hello.Init(true);
    const Bytes h = Record(hello);
    ASSERT_EQ(h.size(), 52u);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 11), (Bytes{0x16, 0x03, 0x00, 0x00, 0x2F, 0x01, 0x00, 0x00, 0x2B, 0x03, 0x00}));
    const DWORD stamp = DWORD(h[11]) << 24 | h[12] << 16 | h[13] << 8 | h[14];
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 60);
    EXPECT_EQ(Bytes(h.begin() + 43, h.end()), (Bytes{0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x06, 0x01, 0x00}));

    CSslMsg_ClientHello plain;
    plain.Init(false);
    const Bytes p = Record(plain);
    ASSERT_EQ(p.size(), 50u);
    EXPECT_EQ(p[4], 0x2D);
    EXPECT_EQ(p[8], 0x29);

    CSslMsg_ServerHello server;
    server.Init();
    const Bytes s = Record(server);
    ASSERT_EQ(s.size(), 47u);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 9), (Bytes{0x16, 0x03, 0x00, 0x00, 42, 0x02, 0x00, 0x00, 38}));

    CSslMsg_Certificate cert;
    cert.LoadCertificate();
    const Bytes c = Record(cert);
    ASSERT_EQ(c.size(), 5u + 992);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 15),
              (Bytes{0x16, 0x03, 0x00, 0x03, 0xE0, 0x0B, 0x00, 0x03, 0xDC, 0x00, 0x03, 0xD9, 0x00, 0x03, 0xD6}));
    EXPECT_EQ(Bytes(c.begin() + 15, c.end()), Bytes(982, 0));

    CSslMsg_ServerHelloDone done;
    EXPECT_EQ(Record(done), (Bytes{0x16, 0x03, 0x00, 0x00, 0x04, 0x0E, 0x00, 0x00, 0x00}));
    CSslMsg_ClientKeyExchange kx;
    kx.Init();
    EXPECT_EQ(Record(kx).size(), 5u + 132);

    // The writer clears the whole buffer first and refuses a buffer that is too small.
    Bytes buf(20, 0xEE);
    DWORD written = 0;
    CSslMsg_ApplicationData app(reinterpret_cast<const BYTE*>("abc"), 3);
    ASSERT_TRUE(app.Write(buf.data(), DWORD(buf.size()), written));
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(buf, Concat({0x17, 0x03, 0x00, 0x00, 0x03, 'a', 'b', 'c'}, Bytes(12, 0)));
    EXPECT_FALSE(app.Write(buf.data(), 7, written));
}

// Every record the handshake sends is read back whole from a buffer split at every position: no record
// until its last byte has arrived, then exactly its bytes consumed.
TEST(SslRecord, SplitRecordIsReadOnceComplete)
{
    CSslMsg_ClientHello hello;
    hello.Init(true);
    CSslMsg_ServerHello server;
    server.Init();
    CSslMsg_Certificate cert;
    cert.LoadCertificate();
    CSslMsg_ServerHelloDone done;
    CSslMsg_ClientKeyExchange kx;
    kx.Init();
    CSslMsg_ChangeCipherSpec ccs;
    CSslMsg_ApplicationData app(reinterpret_cast<const BYTE*>("frame"), 5);
    CSslMsg* records[] = {&hello, &server, &cert, &done, &kx, &ccs, &app};
    for (CSslMsg* rec : records) {
        const Bytes whole = Concat(Record(*rec), {0x17, 0x03}); // the next record's first bytes follow
        const size_t size = whole.size() - 2;
        for (size_t n = 0; n <= whole.size(); ++n) {
            DWORD consumed = 99;
            auto got = CSslMsg::Read(whole.data(), DWORD(n), consumed);
            if (n < size) {
                EXPECT_FALSE(got) << int(rec->GetContentType()) << " at " << n;
                EXPECT_EQ(consumed, 0u);
                continue;
            }
            ASSERT_TRUE(got) << int(rec->GetContentType()) << " at " << n;
            EXPECT_EQ(consumed, size);
            EXPECT_EQ(got->GetContentType(), rec->GetContentType());
            EXPECT_EQ(got->m_wVersion, 0x0300);
            EXPECT_EQ(Record(*got), Record(*rec)); // the same record again
        }
    }
}

TEST(SslRecord, ReadKeepsTheFields)
{
    CSslMsg_ClientHello hello;
    hello.Init(true);
    hello.m_bSessionIdLength = 3;
    hello.m_sessionId[2] = 9;
    DWORD consumed = 0;
    auto got = Read(Record(hello), consumed);
    auto* h = dynamic_cast<CSslMsg_ClientHello*>(got.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_wClientVersion, 0x0300);
    EXPECT_EQ(h->m_wSuiteCount, 2);
    EXPECT_EQ(h->m_suites[0], 4);
    EXPECT_EQ(h->m_suites[1], 6);
    EXPECT_EQ(h->m_bSessionIdLength, 3);
    EXPECT_EQ(h->m_sessionId[2], 9);
    EXPECT_EQ(0, std::memcmp(h->m_random, hello.m_random, 32));

    CSslMsg_Certificate cert;
    cert.m_certificate = {1, 2, 3};
    got = Read(Record(cert), consumed);
    auto* c = dynamic_cast<CSslMsg_Certificate*>(got.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_certificate, (Bytes{1, 2, 3}));
}

struct BadCase {
    const char* what;
    Bytes bytes;
    DWORD consumed;   // what the reader reports
    int handshake;    // -1: no record; else the handshake type read back (0: not a handshake)
};

Bytes Handshake(BYTE type, const Bytes& body, DWORD declared)
{
    Bytes hs = {type, BYTE(declared >> 16), BYTE(declared >> 8), BYTE(declared)};
    hs = Concat(hs, body);
    return Concat({0x16, 0x03, 0x00, BYTE(hs.size() >> 8), BYTE(hs.size())}, hs);
}

Bytes HelloBody(BYTE sessionIdLength, WORD suitesLength, BYTE suiteFill = 4)
{
    Bytes b = {3, 0};
    b.resize(34, 7);
    b.push_back(sessionIdLength);
    b.resize(b.size() + (sessionIdLength <= 32 ? sessionIdLength : 0), 1);
    b.push_back(BYTE(suitesLength >> 8));
    b.push_back(BYTE(suitesLength));
    b.resize(b.size() + suitesLength, suiteFill);
    b.push_back(1);
    b.push_back(0);
    return b;
}

TEST(SslRecord, MalformedRecords)
{
    Bytes certPastRecord = Handshake(11, {0x00, 0x00, 0x10, 0x00, 0x00, 0x0D, 1, 2, 3}, 9);
    Bytes certPastList = Handshake(11, {0x00, 0x00, 0x06, 0x00, 0x00, 0x04, 1, 2, 3}, 9);
    Bytes twoCerts = Handshake(11, {0x00, 0x00, 0x0B, 0x00, 0x00, 0x02, 1, 2, 0x00, 0x00, 0x03, 4, 5, 6}, 14);
    const BadCase cases[] = {
        {"application data: 100 announced, 60 present", Concat({0x17, 3, 0, 0, 100}, Bytes(60, 1)), 0, -1},
        // No record can follow a header of another content type: its bytes are used, so the reader's
        // caller ends the connection instead of waiting for more.
        {"unknown content type", {0x30, 3, 0, 0, 1, 0}, 5, -1},
        {"a TLS alert", {21, 3, 1, 0, 2, 2, 40}, 5, -1},
        {"an HTTP reply, header not yet whole", {'H', 'T'}, 2, -1},
        {"header cut", {0x16, 3, 0, 0}, 0, -1},
        {"65 suites", Handshake(1, HelloBody(0, 130), 169), 5 + 4 + 169, -1},
        {"odd suite list", Handshake(1, HelloBody(0, 5), 44), 5 + 4 + 44, -1},
        {"session id of 33", Handshake(1, HelloBody(33, 2), 41), 5 + 4 + 41, -1},
        {"server hello session id of 33", Handshake(2, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 33}, 35),
         5 + 4 + 35, -1},
        {"certificate of length 0", Handshake(11, {}, 0), 9, -1},
        {"certificate past its record", certPastRecord, DWORD(certPastRecord.size()), -1},
        {"certificate past its list", certPastList, DWORD(certPastList.size()), -1},
        {"second certificate skipped", twoCerts, DWORD(twoCerts.size()), 11},
        {"wrong hello size still parsed", Handshake(1, HelloBody(0, 6), 45), 5 + 4 + 45, 1},
        {"hello of another version stops early", Handshake(1, {3, 1}, 41), 5 + 4 + 2, 1},
        {"unknown handshake type", Handshake(99, {}, 0), 9, 1},
    };
    for (const BadCase& c : cases) {
        DWORD consumed = 77;
        auto got = Read(c.bytes, consumed);
        EXPECT_EQ(consumed, c.consumed) << c.what;
        if (c.handshake < 0) {
            EXPECT_FALSE(got) << c.what;
            continue;
        }
        auto* hs = dynamic_cast<CSslMsg_Handshake*>(got.get());
        ASSERT_NE(hs, nullptr) << c.what;
        EXPECT_EQ(hs->GetHandshakeType(), c.handshake) << c.what;
    }
    DWORD consumed = 0;
    auto refused = Read(Handshake(99, {}, 0), consumed);
    EXPECT_EQ(dynamic_cast<CSslMsg_ClientHello&>(*refused).m_wClientVersion, 0x0301);
    auto other = Read(Handshake(1, {3, 1}, 41), consumed);
    EXPECT_EQ(dynamic_cast<CSslMsg_ClientHello&>(*other).m_wClientVersion, 0x0301);
    auto two = Read(twoCerts, consumed);
    EXPECT_EQ(dynamic_cast<CSslMsg_Certificate&>(*two).m_certificate, (Bytes{1, 2}));
}

TEST(SslRecord, RandomBytesReadCleanly)
{
    std::mt19937 gen(104);
    Bytes buf;
    for (int round = 0; round < 20000; ++round) {
        buf.resize(gen() % 80);
        for (BYTE& b : buf)
            b = BYTE(gen());
        if (buf.size() >= 5) {
            buf[0] = BYTE(20 + gen() % 4); // mostly known content types
            const WORD len = WORD(buf.size() - 5 + gen() % 3);
            buf[3] = BYTE(len >> 8);
            buf[4] = BYTE(len);
        }
        DWORD consumed = 0;
        auto rec = Read(buf, consumed);
        EXPECT_LE(consumed, buf.size());
        if (rec)
            Record(*rec);
    }
}

} // namespace
