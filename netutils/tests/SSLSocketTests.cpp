// The secured relay socket against a stand-in relay server built of the server's own record sockets,
// and against wrong peers (socat, openssl s_server).
#include "netutils/AvsMessages.h"
#include "netutils/SSLSocket.h"
#include "netutils/ServerSockets.h"
#include "netutils/SslMessages.h"
#include "platform/crypt/tests/ToolRun.h"
#include "RelaySockTestSupport.h"
#include "RelayStandInServer.h"
#include "runtime/GrowableBuffer.h"
#include "runtime/ThreadPool.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relaysock_tests;

namespace {

CObjPtr<CAvsMsg_CUSTOM_MSG> Custom(DWORD id, size_t textLength)
{
    CObjPtr<CAvsMsg_CUSTOM_MSG> m = new CAvsMsg_CUSTOM_MSG;
    m->m_dwClientId = id;
    const Bytes text = velmo_test::Pattern(textLength, id);
    m->m_payload.Write(text.data(), DWORD(text.size()));
    return m;
}

// A relay frame as the payload of a pooled block.
CObjPtr<CIoBuffer> Block(const Bytes& bytes)
{
    CObjPtr<CIoBuffer> b = new CIoBuffer;
    b->Write(bytes.data(), DWORD(bytes.size()));
    return b;
}

// The owner of a client socket: records stages, errors and frames, and runs the key exchange the
// relay connection runs (SERVER_HELLO answered with CLIENT_CIPHER_SPEC, then the send key on;
// CIPHER_SPEC_ACCEPT turns the receive key on).
class ClientOwner : public SSLSocketEvents, public Watched {
public:
    explicit ClientOwner(CSSLSocket* socket) : m_socket(socket) {}

    void OnState(int stage) override { Change([&] { stages.push_back(stage); }); }
    void OnError(int code) override { Change([&] { errors.push_back(code); }); }
    void OnMessage(const BYTE* bytes, DWORD length) override
    {
        CObjPtr<CAvsMsg> msg = CAvsMsg::Create(bytes, length);
        if (msg && msg->GetType() == AVSMSGID_SERVER_HELLO) {
            auto* hello = static_cast<CAvsMsg_SERVER_HELLO*>(msg.Get());
            std::lock_guard g(sendLock);
            BYTE blob[512];
            DWORD n = sizeof blob;
            CObjPtr<CAvsMsg_CLIENT_CIPHER_SPEC> spec = new CAvsMsg_CLIENT_CIPHER_SPEC;
            if (!m_socket->SetupKeys(hello->m_payload.GetData(), hello->m_payload.GetLength(), hello->m_dwAlgId) ||
                !m_socket->ExportKey(blob, n) || !spec->m_payload.Write(blob, n) || !m_socket->BeginSendEx(Block(Frame(*spec)), nullptr))
                return Change([&] { keyFailed = true; });
            m_socket->SetSendKeyActive(true);
            return;
        }
        if (msg && msg->GetType() == AVSMSGID_CIPHER_SPEC_ACCEPT) {
            m_socket->SetReceiveKeyActive(true);
            return Change([&] { accepted = true; });
        }
        Change([&] { frames.emplace_back(bytes, bytes + length); });
    }
    bool Send(const Bytes& frame)
    {
        std::lock_guard g(sendLock);
        return m_socket->BeginSendEx(Block(frame), nullptr);
    }
    std::mutex sendLock; // BeginSendEx calls must not overlap
    std::vector<int> stages, errors;
    std::vector<Bytes> frames;
    bool accepted = false, keyFailed = false;

private:
    CSSLSocket* m_socket;
};

// The frame a received (padded) frame stands for: parsed and written again.
Bytes Reframed(const Bytes& got)
{
    CObjPtr<CAvsMsg> m = CAvsMsg::Create(got.data(), DWORD(got.size()));
    return m ? Frame(*m) : Bytes{};
}

class SSLSocketTest : public AsyncSockTest {
protected:
    // A client connected to `server` with its key exchange done.
    void Handshake(StandInServer& server, CSSLSocket& client, ClientOwner& owner)
    {
        client.SetEvents(CObjPtr<SSLSocketEvents>(&owner));
        ASSERT_TRUE(client.Connect(server.endPoint, 5000));
        ASSERT_TRUE(owner.WaitFor([&] { return owner.accepted || owner.keyFailed || !owner.errors.empty(); }));
        ASSERT_TRUE(owner.Get(owner.accepted)) << "key failed " << owner.Get(owner.keyFailed);
        EXPECT_EQ(owner.Get(owner.stages), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_TRUE(owner.Get(owner.errors).empty());
        EXPECT_EQ(server.Get(server.keyExchanges), 1);
        EXPECT_EQ(server.Get(server.changeCiphers), 1);
        EXPECT_TRUE(server.Get(server.keyInstalled));
    }
};

// The whole handshake, with the server's records in one send or one byte per send: the client reaches
// stage 4 exactly once, exchanges the key, and both directions carry encrypted frames that decrypt to
// the messages sent, in order; openssl's DES-CBC decrypts the client's records with the session key.
TEST_F(SSLSocketTest, HandshakeKeyExchangeAndEncryptedFramesBothWays)
{
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "one byte per send" : "whole records");
        CObjPtr<StandInServer> server = new StandInServer(split);
        CObjPtr<CSSLSocket> client = new CSSLSocket;
        CObjPtr<ClientOwner> owner = new ClientOwner(client.Get());
        Handshake(*server, *client, *owner);

        std::vector<Bytes> sent;
        for (DWORD i = 1; i <= 6; ++i) {
            sent.push_back(Frame(*Custom(i, i * 97 % 600)));
            ASSERT_TRUE(owner->Send(sent.back()));
            ASSERT_TRUE(server->Send(*Custom(100 + i, i * 131 % 900)));
        }
        ASSERT_TRUE(server->WaitFor([&] { return server->frames.size() == sent.size(); }));
        ASSERT_TRUE(owner->WaitFor([&] { return owner->frames.size() == 6; }));
        const std::vector<Bytes> atServer = server->Get(server->frames);
        const std::vector<Bytes> atClient = owner->Get(owner->frames);
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(Reframed(atServer[i]), sent[i]) << i;
            EXPECT_EQ(atServer[i].size() % 8, 0u) << "encrypted frames are whole DES blocks";
            EXPECT_EQ(Reframed(atClient[i]), Frame(*Custom(DWORD(101 + i), (i + 1) * 131 % 900))) << i;
        }

        if (!split) {
            // openssl over the encrypted bodies in order: the chain runs on from record to record.
            const std::vector<Bytes> bodies = server->Get(server->encryptedBodies);
            ASSERT_EQ(bodies.size(), sent.size());
            Bytes joined;
            for (const Bytes& b : bodies)
                joined.insert(joined.end(), b.begin(), b.end());
            velmo_test::TempDir dir;
            const velmo_test::ToolResult r = velmo_test::RunTool(
                dir,
                "openssl enc -d -des-cbc -nopad -K " + velmo_test::Hex(server->SessionKey()) +
                    " -iv 0000000000000000 -provider legacy -provider default",
                joined);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.out.size(), joined.size());
            size_t at = 0;
            for (size_t i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(Bytes(r.out.begin() + at, r.out.begin() + at + sent[i].size()), sent[i]) << i;
                at += bodies[i].size();
            }
        }
        client->Close();
        server->Stop();
        EXPECT_EQ(owner->Get(owner->stages), (std::vector<int>{1, 2, 3, 4})) << "nothing after Close";
    }
}

// Frames at the edge of one pooled block, with the send key on (DES: 5 + 1 + the frame rounded to 8)
// and off (5 + the frame). A refused frame leaves the chain where it was: the frame after it still
// decrypts at the server.
TEST_F(SSLSocketTest, FrameSizeLimitsAndARefusedFrameLeavesTheChainAlone)
{
    CObjPtr<StandInServer> server = new StandInServer(false);
    CObjPtr<CSSLSocket> client = new CSSLSocket;
    CObjPtr<ClientOwner> owner = new ClientOwner(client.Get());

    // Before the key exchange: 2020 bytes fill the block, 2021 do not.
    CObjPtr<CSSLSocket> plain = new CSSLSocket;
    EXPECT_EQ(CSSLSocket::RecordLength(2020, nullptr), 2025u);
    Handshake(*server, *client, *owner);

    const auto frameOf = [](size_t length) {
        Bytes f = Frame(*Custom(7, 1));
        f.resize(length, 0x5A); // the parser ignores what follows the message
        return f;
    };
    struct Case {
        size_t length;
        bool sent;
    };
    const Case cases[] = {{2016, true}, {2017, false}, {2024, false}, {100, true}, {2009, true}, {2021, false}};
    size_t expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(owner->Send(frameOf(c.length)), c.sent) << c.length;
        expected += c.sent;
    }
    ASSERT_TRUE(server->WaitFor([&] { return server->frames.size() == expected; }));
    const std::vector<Bytes> got = server->Get(server->frames);
    size_t i = 0;
    for (const Case& c : cases) {
        if (!c.sent)
            continue;
        // Every frame that went out decrypts whole: the refused ones never touched the chain.
        EXPECT_EQ(Bytes(got[i].begin(), got[i].begin() + c.length), frameOf(c.length)) << c.length;
        ++i;
    }
    client->Close();
    server->Stop();
}

// The send-key-off limits need no peer: the size check refuses before anything is sent.
TEST_F(SSLSocketTest, WithoutTheSendKeyTheRecordIsTheFramePlusItsHeader)
{
    struct Case {
        DWORD frame;
        DWORD record;
    };
    for (const Case c : {Case{2020, 2025}, Case{2021, 2026}, Case{0, 5}})
        EXPECT_EQ(CSSLSocket::RecordLength(c.frame, nullptr), c.record);
    CObjPtr<CSSLSocket> s = new CSSLSocket;
    EXPECT_FALSE(s->BeginSendEx(Block(Bytes(2021, 1)), nullptr)) << "refused by size";
    EXPECT_FALSE(s->BeginSendEx(nullptr, nullptr));
}

// Received records fed straight to the parser (no network): what is delivered, what is an error.
TEST_F(SSLSocketTest, ReceivedRecordsAreDeliveredOrRefused)
{
    const auto record = [](BYTE type, const Bytes& body) {
        Bytes r = {type, 3, 0, BYTE(body.size() >> 8), BYTE(body.size())};
        r.insert(r.end(), body.begin(), body.end());
        return r;
    };
    struct Case {
        const char* what;
        bool receiveKeyOn;
        Bytes bytes;
        std::vector<Bytes> delivered;
        std::vector<int> errors;
    };
    const Bytes frame = {9, 0, 136, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {
        {"key off: a body starting with 0 is the frame", false, record(23, Bytes{0, 1, 2}), {{0, 1, 2}}, {}},
        {"key off: a body starting with 1 is the frame", false, record(23, Bytes{1, 7}), {{1, 7}}, {}},
        {"key on: flag 0 is delivered plain", true, record(23, [&] {
             Bytes b = {0};
             b.insert(b.end(), frame.begin(), frame.end());
             return b;
         }()),
         {frame}, {}},
        {"key on: an empty body is dropped", true, record(23, {}), {}, {}},
        {"change cipher spec from the server", false, record(20, {1}), {}, {5}},
        {"a client hello from the server", false, record(22, {1, 0, 0, 0}), {}, {5}},
        {"a handshake record of no known type", false, record(22, {77, 0, 0, 0}), {}, {5}},
        {"an empty certificate: no record from used bytes", false, record(22, {11, 0, 0, 0}), {}, {5}},
        {"an unknown content type (an alert) is no relay at once", false, record(21, {2, 40}), {}, {5}},
        {"two records in one receive", false, [&] {
             Bytes a = record(23, {4});
             Bytes b = record(23, {5, 6});
             a.insert(a.end(), b.begin(), b.end());
             return a;
         }(),
         {{4}, {5, 6}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjPtr<CSSLSocket> s = new CSSLSocket;
        CObjPtr<ClientOwner> owner = new ClientOwner(s.Get());
        s->SetEvents(CObjPtr<SSLSocketEvents>(owner.Get()));
        s->SetReceiveKeyActive(c.receiveKeyOn);
        s->ReportState(SSLSocketEvents::kStageHandshakeDone);
        // Fed in two halves: a record cut in two is put back together.
        const size_t half = c.bytes.size() / 2;
        // Bytes that make no record end the receiving at once (no further receive is started).
        if (s->HandleReceived(c.bytes.data(), DWORD(half)))
            s->HandleReceived(c.bytes.data() + half, DWORD(c.bytes.size() - half));
        EXPECT_EQ(owner->frames, c.delivered);
        EXPECT_EQ(owner->errors, c.errors);
        const std::vector<int> stages = c.errors.empty() ? std::vector<int>{4} : std::vector<int>{4, 0};
        EXPECT_EQ(owner->stages, stages);
        s->Close();
    }
    const std::vector<std::u16string> texts = Logged(u"SSLSocket");
    EXPECT_EQ(Count(texts, u"Not Velmo SSL Connection!"), 3u);
    EXPECT_EQ(Count(texts, u"Not SSL Connection!"), 2u);
}

// Stages: one equal to the last is not reported again; every error is preceded by stage 0; a closed
// socket reports nothing.
TEST_F(SSLSocketTest, StagesAreReportedOnceAndErrorsAfterStageZero)
{
    CObjPtr<CSSLSocket> s = new CSSLSocket;
    CObjPtr<ClientOwner> owner = new ClientOwner(s.Get());
    s->SetEvents(CObjPtr<SSLSocketEvents>(owner.Get()));
    s->ReportState(3);
    s->ReportState(3);
    s->ReportError(7);
    s->ReportError(8);
    s->ReportState(4);
    EXPECT_EQ(owner->stages, (std::vector<int>{3, 0, 4}));
    EXPECT_EQ(owner->errors, (std::vector<int>{7, 8}));
    s->Close();
    s->ReportState(1);
    s->ReportError(9);
    EXPECT_EQ(owner->stages, (std::vector<int>{3, 0, 4}));
    EXPECT_EQ(owner->errors, (std::vector<int>{7, 8}));
}

// Key set-up failures are logged with their step and leave the socket without keys.
TEST_F(SSLSocketTest, KeySetupFailuresAreLoggedByStep)
{
    CObjPtr<CSSLSocket> s = new CSSLSocket;
    const BYTE junk[20] = {PUBLICKEYBLOB, 2};
    EXPECT_FALSE(s->SetupKeys(junk, sizeof junk, CALG_DES));
    BYTE blob[256];
    DWORD n = sizeof blob;
    EXPECT_FALSE(s->ExportKey(blob, n));
    const std::vector<std::u16string> texts = Logged(u"SSLSocket");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind(u"Crypt: Import Err: ", 0), 0u) << std::string(texts[0].begin(), texts[0].end());
    EXPECT_EQ(texts[1].rfind(u"Crypt: Export Err: ", 0), 0u);
}

// Through tinyproxy: stages 1, 2, 5, 6, 3, 4 and the key exchange; a second connect on the same socket
// reuses the layer chain (Steps 1, 2, 3, 4.1 and 12 only). A proxy host that does not resolve ends in
// an error.
TEST_F(SSLSocketTest, ThroughTinyproxyAndASecondConnectReusesTheChain)
{
    http_peers::Tinyproxy tinyproxy;
    ASSERT_TRUE(tinyproxy.Start());
    CObjPtr<CProxyParams> proxy = new CProxyParams;
    proxy->m_bUse = 1;
    proxy->m_Host = u"127.0.0.1";
    proxy->m_Port = tinyproxy.port;
    proxy->m_User = u"alice";
    proxy->m_Password = u"secret";
    CObjPtr<CSSLSocket> s = new CSSLSocket;
    s->SetProxy(proxy);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CObjPtr<StandInServer> server = new StandInServer(false);
        CObjPtr<ClientOwner> owner = new ClientOwner(s.Get());
        s->SetEvents(CObjPtr<SSLSocketEvents>(owner.Get()));
        ASSERT_TRUE(s->Connect(server->endPoint, 5000));
        ASSERT_TRUE(owner->WaitFor([&] { return owner->accepted || owner->keyFailed || !owner->errors.empty(); }));
        ASSERT_TRUE(owner->Get(owner->accepted)) << ::testing::PrintToString(owner->Get(owner->errors))
                                                 << ::testing::PrintToString(owner->Get(owner->stages));
        const std::vector<int> stages = owner->Get(owner->stages);
        // The first round sees the reconnect after tinyproxy's 407 as a second 1, 2, 5.
        EXPECT_EQ(std::vector<int>(stages.end() - 6, stages.end()), (std::vector<int>{1, 2, 5, 6, 3, 4}));
        s->SetEvents(nullptr);
        // The next session starts without keys.
        s->SetReceiveKeyActive(false);
        s->SetSendKeyActive(false);
        server->Stop();
    }
    s->Close();

    CObjPtr<CSSLSocket> lost = new CSSLSocket;
    CObjPtr<ClientOwner> owner = new ClientOwner(lost.Get());
    lost->SetEvents(CObjPtr<SSLSocketEvents>(owner.Get()));
    proxy->m_Host = u"no-such-proxy.invalid";
    lost->SetProxy(proxy);
    ASSERT_TRUE(lost->Connect(Loopback(9), 5000));
    ASSERT_TRUE(owner->WaitFor([&] { return !owner->errors.empty(); }));
    EXPECT_EQ(owner->Get(owner->errors), (std::vector<int>{11001}));
    lost->Close();

    std::vector<std::u16string> steps;
    for (const std::u16string& t : Logged(u"SSLSocket"))
        if (t.rfind(u"ConnectViaProxy Step ", 0) == 0)
            steps.push_back(t.substr(21));
    ASSERT_EQ(steps.size(), 12u + 5u + 12u);
    EXPECT_EQ(std::vector<std::u16string>(steps.begin() + 12, steps.begin() + 17),
              (std::vector<std::u16string>{u"1", u"2", u"3", u"4.1", u"12"}));
}

// Peers that do not speak the protocol: each ends in an error, never in a stage that waits forever.
TEST_F(SSLSocketTest, WrongPeersEndInAnError)
{
    testsupport::TempFolder folder;
    struct Case {
        const char* what;
        std::vector<std::string> argv; // %P: the port
        int error;
    };
    // Bytes of no record type are "not SSL" at once, whether the peer then closes, stays or goes on.
    const Case cases[] = {
        // The peer answers only once the client's hello is in (read before the reply), then socat
        // half-closes and keeps the connection until the client ends it (-t). A reply before the hello
        // let the hello reach a connection the peer had already closed, and the reset that answered it
        // could reach the client before the reply did.
        {"an HTTP reply, then the close",
         {"socat", "-t", "60", "TCP-LISTEN:%P,bind=127.0.0.1,reuseaddr,fork", "SYSTEM:sh http.sh"},
         CSSLSocket::kErrorNotSsl},
        {"an HTTP reply, the peer staying",
         {"socat", "TCP-LISTEN:%P,bind=127.0.0.1,reuseaddr,fork", "SYSTEM:sh http-stay.sh"}, CSSLSocket::kErrorNotSsl},
        {"openssl s_server refuses the hello with an alert and closes",
         {"openssl", "s_server", "-accept", "127.0.0.1:%P", "-cert", "cert.pem", "-key", "key.pem", "-quiet"},
         CSSLSocket::kErrorNotSsl},
        {"endless bytes of no record", {"socat", "TCP-LISTEN:%P,bind=127.0.0.1,reuseaddr,fork", "SYSTEM:sh zeros.sh"},
         CSSLSocket::kErrorNotSsl},
    };
    folder.WriteFile("http.sh", "head -c 5 >/dev/null; printf 'HTTP/1.0 200 OK\\r\\n\\r\\n'\n");
    folder.WriteFile("http-stay.sh", "printf 'HTTP/1.0 200 OK\\r\\n\\r\\n'; cat >/dev/null\n");
    folder.WriteFile("zeros.sh", "tr '\\0' '\\7' </dev/zero\n");
    ASSERT_EQ(testsupport::RunShell("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 "
                                    "-subj /CN=localhost 2>/dev/null",
                                    {}, folder.Path())
                  .status,
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WORD port = WORD(testsupport::PickFreeLoopbackPort());
        std::vector<std::string> argv;
        for (std::string a : c.argv) {
            if (const size_t at = a.find("%P"); at != std::string::npos)
                a.replace(at, 2, std::to_string(port));
            argv.push_back(a);
        }
        testsupport::ServerProcess peer;
        ASSERT_TRUE(peer.Start(argv, folder.Path(), ""));
        ASSERT_TRUE(peer.WaitReady(port));
        CObjPtr<CSSLSocket> s = new CSSLSocket;
        CObjPtr<ClientOwner> owner = new ClientOwner(s.Get());
        s->SetEvents(CObjPtr<SSLSocketEvents>(owner.Get()));
        ASSERT_TRUE(s->Connect(Loopback(port), 5000));
        ASSERT_TRUE(owner->WaitFor([&] { return !owner->errors.empty(); }));
        EXPECT_EQ(owner->Get(owner->errors), (std::vector<int>{c.error}));
        const std::vector<int> stages = owner->Get(owner->stages);
        EXPECT_EQ(stages.back(), 0);
        EXPECT_EQ(std::count(stages.begin(), stages.end(), 4), 0);
        s->Close();
    }
    EXPECT_EQ(Count(Logged(u"SSLSocket"), u"Not SSL Connection!"), 4u);
}

} // namespace
