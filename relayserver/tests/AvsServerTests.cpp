// The embedded relay server against real peers: a plain socket speaking records byte for byte, and
// the relay client's own secured socket running the encrypted handshake.
#include "avsctrl/AvsSessionClient.h"
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/tests/StubAvsEvents.h"
#include "devices/MMFullDuplex.h"
#include "platform/audio/FakeAudio.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/threads/Sync.h"
#include "platform/win/Text.h"
#include "testing/AudioAnalysis.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsServer.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/AvsUser.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/VideoStream.h"
#include "relayserver/tests/RelayPeers.h"
#include "relayserver/tests/ToneSender.h"
#include "relayserver/tests/UserTestSupport.h"

#include "netutils/SSLSocket.h"
#include "netutils/SslMessages.h"
#include "netutils/tests/RelaySockTestSupport.h"
#include "platform/crypt/tests/ToolRun.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

using namespace relaysock_tests;
using namespace relay_peers;

namespace {

// What the server handed to the user layer.
struct Sink {
    struct Entry {
        std::u16string handler;
        CObjPtr<CASocket> socket;
        CObjPtr<CAvsMsg> message;
    };
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Entry> entries;

    // With `echo`, every CUSTOM_MSG goes back on its connection with its client id raised by 100.
    std::atomic<bool> echo{false};

    CAvsServer::MessageSink Fn()
    {
        return [this](const char16_t* h, CObjPtr<CASocket> s, CObjPtr<CAvsMsg> m) {
            if (echo && m->GetType() == AVSMSGID_CUSTOM_MSG) {
                auto* in = static_cast<CAvsMsg_CUSTOM_MSG*>(m.Get());
                CObjPtr<CAvsMsg_CUSTOM_MSG> back = new CAvsMsg_CUSTOM_MSG;
                back->m_dwClientId = in->m_dwClientId + 100;
                back->m_payload.Write(in->m_payload.GetData(), in->m_payload.GetLength());
                if (auto* tcp = dynamic_cast<CTcpSocketEx*>(s.Get()))
                    tcp->SendMsg(CObjPtr<CAvsMsg>(back.Get()), false, true);
            }
            std::lock_guard g(lock);
            entries.push_back({h, std::move(s), std::move(m)});
            cv.notify_all();
        };
    }
    bool WaitCount(size_t n)
    {
        std::unique_lock g(lock);
        return cv.wait_for(g, std::chrono::milliseconds(kWaitLimitMs), [&] { return entries.size() >= n; });
    }
    void Clear()
    {
        std::lock_guard g(lock);
        entries.clear();
    }
    std::vector<Entry> Get()
    {
        std::lock_guard g(lock);
        return entries;
    }
};

CObjPtr<CAvsMsg_CUSTOM_MSG> Custom(DWORD id, size_t n)
{
    CObjPtr<CAvsMsg_CUSTOM_MSG> m = new CAvsMsg_CUSTOM_MSG;
    m->m_dwClientId = id;
    Bytes text(n);
    for (size_t i = 0; i < n; ++i)
        text[i] = BYTE(i * 7 + id);
    m->m_payload.Write(text.data(), DWORD(n));
    return m;
}

std::u16string U16(unsigned n)
{
    const std::string t = std::to_string(n);
    return std::u16string(t.begin(), t.end());
}

size_t OpenDescriptors()
{
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// The relay client's owner: answers SERVER_HELLO with its session key and turns the receive key on at
// CIPHER_SPEC_ACCEPT, as the relay connection does.
class ClientOwner : public SSLSocketEvents {
public:
    explicit ClientOwner(CSSLSocket* s) : m_socket(s) {}
    void OnState(int) override {}
    void OnError(int code) override { Change([&] { errors.push_back(code); }); }
    void OnMessage(const BYTE* bytes, DWORD length) override
    {
        CObjPtr<CAvsMsg> msg = CAvsMsg::Create(bytes, length);
        if (msg && msg->GetType() == AVSMSGID_SERVER_HELLO) {
            auto* hello = static_cast<CAvsMsg_SERVER_HELLO*>(msg.Get());
            BYTE blob[512];
            DWORD n = sizeof blob;
            CObjPtr<CAvsMsg_CLIENT_CIPHER_SPEC> spec = new CAvsMsg_CLIENT_CIPHER_SPEC;
            std::lock_guard g(sendLock);
            if (!m_socket->SetupKeys(hello->m_payload.GetData(), hello->m_payload.GetLength(), hello->m_dwAlgId) ||
                !m_socket->ExportKey(blob, n) || !spec->m_payload.Write(blob, n) || !SendLocked(*spec))
                return Change([&] { errors.push_back(-1); });
            m_socket->SetSendKeyActive(true);
            for (const CObjPtr<CAvsMsg>& m : behindKey)
                if (!SendLocked(*m))
                    return Change([&] { errors.push_back(-2); });
            return;
        }
        if (msg && msg->GetType() == AVSMSGID_CIPHER_SPEC_ACCEPT) {
            m_socket->SetReceiveKeyActive(true);
            return Change([&] { accepted = true; });
        }
        Change([&] { frames.push_back(msg); });
    }
    bool Send(CAvsMsg& m)
    {
        std::lock_guard g(sendLock);
        return SendLocked(m);
    }
    template <class Pred>
    bool WaitFor(Pred pred)
    {
        std::unique_lock g(m_lock);
        return m_cv.wait_for(g, std::chrono::milliseconds(kWaitLimitMs), pred);
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::mutex sendLock;
    std::vector<int> errors;
    std::vector<CObjPtr<CAvsMsg>> frames;
    bool accepted = false;
    // Sent encrypted right behind the session key, before the acceptance.
    std::vector<CObjPtr<CAvsMsg>> behindKey;

private:
    bool SendLocked(CAvsMsg& m)
    {
        CObjPtr<CIoBuffer> b = new CIoBuffer;
        const Bytes f = Frame(m);
        b->Write(f.data(), DWORD(f.size()));
        return m_socket->BeginSendEx(b, nullptr);
    }
    template <class Fn>
    void Change(Fn fn)
    {
        {
            std::lock_guard g(m_lock);
            fn();
        }
        m_cv.notify_all();
    }
    CSSLSocket* m_socket;
};

class AvsServerTest : public AsyncSockTest {
protected:
    void SetUp() override
    {
        AsyncSockTest::SetUp();
        m_poolInUse = CIoBuffer::GetPoolStats().inUse;
        server = std::make_unique<CAvsServer>(Poco::SharedPtr<Velmo::Net::TaskProcessor>(
            new Velmo::Net::TaskProcessor("CAvsServer", 1)));
        server->SetMessageSink(sink.Fn());
    }
    void TearDown() override
    {
        sink.Clear();
        server.reset();
        EXPECT_EQ(CListenState::GetCount(), 0);
        // Sends still completing hold their blocks until the socket manager has stopped.
        AsyncSockTest::TearDown();
        EXPECT_EQ(CIoBuffer::GetPoolStats().inUse, m_poolInUse) << "pool blocks left in use";
    }
    // Starts on one free port, as the owner does.
    WORD Start(WORD port = 0)
    {
        const WORD started = StartOnFreePort(*server, port);
        EXPECT_NE(started, 0);
        return started;
    }
    template <class Pred>
    bool Eventually(Pred pred)
    {
        return relay_peers::Eventually(*server, pred);
    }
    std::vector<std::u16string> Lines() { return Logged(u"AvsServer"); }
    // Once every connection is closed: no user, group, stream or id is held any more.
    void ExpectAllReleased()
    {
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; })) << server->GetConnectedCount() << " connections left";
        EXPECT_EQ(CAvsUser::CountBySocket(), 0u);
        ExpectUsersReleased();
    }
    static bool Has(const std::vector<std::u16string>& lines, const std::u16string& part)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.find(part) != l.npos; });
    }
    static size_t CountHaving(const std::vector<std::u16string>& lines, const std::u16string& part)
    {
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.find(part) != l.npos; }));
    }
    // Waits until the server has handled everything `client` sent so far: a CUSTOM_MSG sent after it
    // reaches the dispatch once the messages before it on that connection have been handled.
    bool Handled(RawClient& client)
    {
        auto customs = [&] {
            const auto entries = sink.Get();
            return size_t(std::count_if(entries.begin(), entries.end(),
                                        [](const Sink::Entry& e) { return e.message->GetType() == AVSMSGID_CUSTOM_MSG; }));
        };
        const size_t before = customs();
        return client.Send(AppData(Frame(*Custom(0, 4)))) && Eventually([&] { return customs() > before; });
    }

    Sink sink;
    std::unique_ptr<CAvsServer> server;
    LONG m_poolInUse = 0;
};

TEST_F(AvsServerTest, ListenersSkipATakenPortAndAreReplacedOnRestart)
{
    EXPECT_FALSE(server->StartTcpListeners()) << "an empty port list";
    EXPECT_FALSE(server->GetListenEndPoint(1234).valid);

    SystemSocket taken(SOCK_STREAM);
    const WORD free = WORD(testsupport::PickFreeLoopbackPort());
    server->AddListenPort(taken.port);
    server->AddListenPort(free);
    ASSERT_TRUE(server->InitCrypto());
    EXPECT_TRUE(server->StartTcpListeners());
    EXPECT_EQ(CListenState::GetCount(), 3);
    EXPECT_TRUE(server->StartTcpListeners()) << "again while running";
    ASSERT_TRUE(Eventually([] { return CListenState::GetCount() == 3; }));
    RawClient c(free);
    EXPECT_TRUE(c.connected);
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 1 && CListenState::GetCount() == 3; }));

    server->Stop();
    EXPECT_EQ(server->GetConnectedCount(), 0u);
    EXPECT_EQ(CListenState::GetCount(), 0);
    EXPECT_TRUE(c.PeerClosed());
    const CIPEndPoint ep = server->GetListenEndPoint(free);
    EXPECT_TRUE(ep.valid);
    EXPECT_EQ(ep.m_wPort, free);
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, u"Create Listen Sock : 0.0.0.0:" + U16(taken.port)));
    EXPECT_TRUE(Has(lines, u"Server Listen: 0.0.0.0:" + U16(free)));
    EXPECT_TRUE(Has(lines, u"Initial accepts count: 3"));
}

// ClientHello cases: accepted ones get the ServerHello and the Certificate record in one answer and,
// after ChangeCipherSpec, SERVER_HELLO with or without the key; refused ones get nothing and a close.
TEST_F(AvsServerTest, ClientHelloTable)
{
    const WORD port = Start();
    DWORD blobLength = 0;
    const BYTE* blob = server->GetPublicKeyBlob(blobLength);
    ASSERT_EQ(blobLength, 148u);
    const Bytes publicBlob(blob, blob + blobLength);
    struct Case {
        std::vector<WORD> suites;
        WORD version;
        int refusal; // 0 accepted
        bool encrypted;
    } cases[] = {
        {{4}, 0x0300, 0, false},      {{4, 6, 9}, 0x0300, 0, true}, {{4, 6}, 0x0300, 0, true},
        {{6, 4}, 0x0300, 401, false}, {{5}, 0x0300, 401, false},    {{4, 4}, 0x0300, 401, false},
        {{}, 0x0300, 401, false},     {{4}, 0x0301, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "suites " << c.suites.size() << " version " << c.version);
        RawClient client(port);
        ASSERT_TRUE(client.Send(Hello(c.suites, c.version)));
        if (c.refusal) {
            EXPECT_TRUE(client.PeerClosed());
            continue;
        }
        const Bytes hello = client.ReadRecord();
        ASSERT_GE(hello.size(), 5u + 4 + 38);
        EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 3), (Bytes{22, 3, 0}));
        EXPECT_EQ(hello[5], 2) << "ServerHello";
        EXPECT_EQ(hello[9], 3);
        EXPECT_EQ(hello[10], 0);
        EXPECT_EQ(hello[43], 0) << "no session id";
        EXPECT_EQ(hello[44], 0);
        EXPECT_EQ(hello[45], 4) << "suite 4 whatever was asked";
        EXPECT_EQ(hello[46], 0) << "compression";
        const Bytes cert = client.ReadRecord();
        ASSERT_EQ(cert.size(), 5u + 4 + 6 + 982);
        EXPECT_EQ(cert[5], 11);
        EXPECT_TRUE(std::all_of(cert.begin() + 15, cert.end(), [](BYTE b) { return b == 0; }));

        ASSERT_TRUE(client.Send(ChangeCipher()));
        CObjPtr<CAvsMsg> m = FromRecord(client.ReadRecord());
        ASSERT_TRUE(m);
        ASSERT_EQ(m->GetType(), AVSMSGID_SERVER_HELLO);
        auto* sh = static_cast<CAvsMsg_SERVER_HELLO*>(m.Get());
        EXPECT_EQ(sh->m_version.Get(), 9u);
        EXPECT_EQ(sh->m_dwAlgId, c.encrypted ? CALG_DES : 0u);
        EXPECT_EQ(Bytes(sh->m_payload.GetData(), sh->m_payload.GetData() + sh->m_payload.GetLength()),
                  c.encrypted ? publicBlob : Bytes{});
    }
    RawClient early(port);
    ASSERT_TRUE(early.Send(ChangeCipher()));
    CObjPtr<CAvsMsg> m = FromRecord(early.ReadRecord());
    ASSERT_TRUE(m) << "ChangeCipherSpec before any hello";
    EXPECT_EQ(static_cast<CAvsMsg_SERVER_HELLO*>(m.Get())->m_dwAlgId, 0u);
    EXPECT_EQ(static_cast<CAvsMsg_SERVER_HELLO*>(m.Get())->m_payload.GetLength(), 0u);
    early.Close();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, u"connected with unsupported cypher suits"));
    EXPECT_TRUE(Has(lines, u"connected with unsupported SSL"));
}

// The receive loop on a plain connection: records split across segments, short and unknown frames
// dropped with the connection kept, LOGIN handed on as LOGIN2 of client type 0, and a record too big
// for a block closing the connection.
TEST_F(AvsServerTest, PlainRecordsAcrossSegmentsAndDroppedFrames)
{
    const WORD port = Start();
    RawClient client(port);
    ASSERT_TRUE(client.Send(Hello({4})));
    client.ReadRecord();
    client.ReadRecord();

    Bytes segment;
    for (DWORD i = 1; i <= 3; ++i) {
        const Bytes r = AppData(Frame(*Custom(i, 100 * i)));
        segment.insert(segment.end(), r.begin(), r.end());
    }
    const size_t half = segment.size() - 150;
    ASSERT_TRUE(client.Send(Bytes(segment.begin(), segment.begin() + half)));
    ASSERT_TRUE(sink.WaitCount(2));
    ASSERT_TRUE(client.Send(Bytes(segment.begin() + half, segment.end())));
    ASSERT_TRUE(sink.WaitCount(3));

    ASSERT_TRUE(client.Send(AppData(Bytes{1, 2, 3})));        // shorter than a frame header
    CAvsMsg_KEEP_ALIVE keepAlive;                             // no handler: ignored
    ASSERT_TRUE(client.Send(AppData(Frame(keepAlive))));
    ASSERT_TRUE(client.Send(AppData(Bytes{0, 0, 0xE7, 0x03}))); // id 999: no such message
    CAvsMsg_LOGIN login;
    login.m_strUserId = u"alice";
    login.m_strSessionId = u"s1";
    login.m_bVersion = 7;
    login.m_strCapabilities = u"a=1";
    ASSERT_TRUE(client.Send(AppData(Frame(login))));
    CAvsMsg_PING_UDP ping; // a UDP message on TCP: dropped
    ASSERT_TRUE(client.Send(AppData(Frame(ping))));
    // The login is handled by the server itself: the first answer is its LOGIN_RES.
    CObjPtr<CAvsMsg> res = FromRecord(client.ReadRecord());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->GetType(), AVSMSGID_LOGIN_RES);
    EXPECT_EQ(static_cast<CAvsMsg_LOGIN_RES*>(res.Get())->m_wResult, 0);
    res = FromRecord(client.ReadRecord());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->GetType(), AVSMSGID_CLIENT_UP) << "its own arrival";
    ASSERT_TRUE(server->WaitPrivateIdle(kWaitLimitMs));
    const auto got = sink.Get();
    ASSERT_EQ(got.size(), 3u);
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].handler, u"CAvsServer::onCustomMsg");
        EXPECT_EQ(Frame(*got[i].message), Frame(*Custom(i + 1, 100 * (i + 1))));
    }
    CObjPtr<CUserBase> alice = CUserBase::FindByUserId(u"alice");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->GetGroupId(), u"s1");
    EXPECT_EQ(alice->m_protocolVersion, 7);
    EXPECT_EQ(alice->GetClientType(), 0u) << "LOGIN is a LOGIN2 of a Windows client";
    alice = nullptr;
    EXPECT_EQ(server->GetConnectedCount(), 1u);

    ASSERT_TRUE(client.Send(Bytes{23, 3, 0, 0x08, 0x00})); // announces 2048 bytes
    EXPECT_TRUE(client.PeerClosed());
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
    sink.Clear();
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, u"sent a message with size < 4"));
    EXPECT_TRUE(Has(lines, u"CAvsMsg::Create returned nullptr on SSL channel. MsgSize = 4"));
    EXPECT_FALSE(Has(lines, u"CTask_CloseSock")) << "a close with error 0 logs no info line";
}

// UDP: short datagrams are logged and dropped and the socket keeps receiving; ping and stream
// messages reach their handlers on the receiving thread; control messages that need a TCP connection
// are ignored.
TEST_F(AvsServerTest, UdpDatagrams)
{
    const WORD port = Start();
    RawClient udp(port, SOCK_DGRAM);
    for (size_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(udp.Send(Bytes(n, 0x6A)));
    CAvsMsg_LOGIN2 login2;
    ASSERT_TRUE(udp.Send(Frame(login2)));
    for (int i = 0; i < 6; ++i) {
        CAvsMsg_AUDIO_STREAM audio;
        ASSERT_TRUE(udp.Send(Frame(audio)));
    }
    ASSERT_TRUE(sink.WaitCount(6));
    // Datagrams are handled in parallel: a stop waits for every receive in hand.
    server->Stop();
    for (const auto& e : sink.Get()) {
        EXPECT_EQ(e.handler, u"CAvsServer::onAudioStreamRecv");
        EXPECT_TRUE(dynamic_cast<CUdpSocketEx*>(e.socket.Get()));
    }
    EXPECT_EQ(sink.Get().size(), 6u);
    sink.Clear();
    const auto lines = Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::u16string& l) { return l.find(u"sent a message with size < 4") != l.npos; }),
              3);
}

// The encrypted handshake with the relay client's own socket: the session key is imported and
// duplicated, CIPHER_SPEC_ACCEPT goes back plain, and encrypted frames then flow both ways with each
// direction's cipher chain carried from frame to frame.
TEST_F(AvsServerTest, EncryptedHandshakeWithTheRelayClient)
{
    const WORD port = Start();
    CObjPtr<CSSLSocket> client = new CSSLSocket;
    CObjPtr<ClientOwner> owner = new ClientOwner(client.Get());
    client->SetEvents(CObjPtr<SSLSocketEvents>(owner.Get()));
    ASSERT_TRUE(client->Connect(Loopback(port), 5000));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->accepted || !owner->errors.empty(); }));
    ASSERT_TRUE(owner->accepted);

    for (DWORD i = 1; i <= 8; ++i)
        ASSERT_TRUE(owner->Send(*Custom(i, i * 97 % 700)));
    ASSERT_TRUE(sink.WaitCount(8));
    auto got = sink.Get();
    CObjPtr<CTcpSocketEx> conn = dynamic_cast<CTcpSocketEx*>(got[0].socket.Get());
    ASSERT_TRUE(conn);
    EXPECT_TRUE(conn->m_keyReceive.IsActive());
    EXPECT_TRUE(conn->m_keySend.IsActive());
    for (DWORD i = 0; i < 8; ++i)
        EXPECT_EQ(Frame(*got[i].message), Frame(*Custom(i + 1, (i + 1) * 97 % 700))) << i;
    for (DWORD i = 1; i <= 8; ++i) {
        CObjPtr<CAsyncResult> r = conn->SendMsg(CObjPtr<CAvsMsg>(Custom(100 + i, i * 131 % 900).Get()), false, true);
        ASSERT_TRUE(r && CASocket::GetError(r) == 0);
    }
    ASSERT_TRUE(owner->WaitFor([&] { return owner->frames.size() == 8; }));
    for (DWORD i = 0; i < 8; ++i) {
        ASSERT_TRUE(owner->frames[i]);
        EXPECT_EQ(Frame(*owner->frames[i]), Frame(*Custom(101 + i, (i + 1) * 131 % 900))) << i;
    }
    EXPECT_TRUE(owner->errors.empty());
    client->Close();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
    sink.Clear();
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, u"m_keyIn is set to active"));
    EXPECT_TRUE(Has(lines, u"m_keyOut is set to active"));
}

// A link that brings what the client sent over some time in one piece, as a segment resent on a lossy
// link brings the frames sent after the lost one: a forwarder on loopback to the server's port that
// passes the server's bytes on at once and the client's in one write once nothing more came for
// `holdMs`.
class CoalescingLink {
public:
    CoalescingLink(WORD serverPort, int holdMs) : m_serverPort(serverPort), m_holdMs(holdMs)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CoalescingLink() { Close(); }
    // Ends the forwarding and closes both connections.
    void Close()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int* fd : {&m_listener, &m_client, &m_server})
            if (*fd >= 0)
                ::close(std::exchange(*fd, -1));
    }
    WORD Port() const { return m_port; }
    // The largest piece of the client's bytes passed on in one write.
    size_t LargestPiece() const { return m_largest.load(); }

private:
    void Run()
    {
        pollfd accepting{m_listener, POLLIN, 0};
        while (!m_stop && ::poll(&accepting, 1, 50) == 0) {
        }
        if (m_stop || (m_client = ::accept(m_listener, nullptr, nullptr)) < 0)
            return;
        m_server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(m_serverPort);
        if (::connect(m_server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return;
        std::vector<char> held;
        auto heldSince = std::chrono::steady_clock::now();
        char buffer[4096];
        while (!m_stop) {
            pollfd fds[2] = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}};
            ::poll(fds, 2, 10);
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::recv(m_client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                held.insert(held.end(), buffer, buffer + n);
                heldSince = std::chrono::steady_clock::now();
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::recv(m_server, buffer, sizeof buffer, 0);
                if (n <= 0 || ::send(m_client, buffer, size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
            if (!held.empty() && std::chrono::steady_clock::now() - heldSince >= std::chrono::milliseconds(m_holdMs)) {
                if (::send(m_server, held.data(), held.size(), MSG_NOSIGNAL) != ssize_t(held.size()))
                    return;
                m_largest = std::max(m_largest.load(), held.size());
                held.clear();
            }
        }
    }

    WORD m_serverPort;
    int m_holdMs;
    int m_listener = -1, m_client = -1, m_server = -1;
    WORD m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_largest{0};
    std::thread m_thread;
};

// A client that sends encrypted frames right behind its session key, before the acceptance came back
// (the relay connection's keep-alive does so when the acceptance takes a second on a slow link), and
// they reach the server together with the key in one read: the server takes the key before it reads
// them, so that they and everything after them decrypt.
TEST_F(AvsServerTest, FramesRightBehindTheClientKeyInOneReadDecrypt)
{
    const WORD port = Start();
    CoalescingLink link(port, 150);
    ASSERT_NE(link.Port(), 0);
    CObjPtr<CSSLSocket> client = new CSSLSocket;
    CObjPtr<ClientOwner> owner = new ClientOwner(client.Get());
    owner->behindKey = {Custom(1, 9), Custom(2, 300)};
    client->SetEvents(CObjPtr<SSLSocketEvents>(owner.Get()));
    ASSERT_TRUE(client->Connect(Loopback(link.Port()), 5000));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->accepted || !owner->errors.empty(); }));
    ASSERT_TRUE(owner->accepted);
    EXPECT_GT(link.LargestPiece(), 300u) << "the key and the frames behind it came in one piece";
    ASSERT_TRUE(owner->Send(*Custom(3, 500)));
    ASSERT_TRUE(sink.WaitCount(3));
    const auto got = sink.Get();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Frame(*got[0].message), Frame(*Custom(1, 9)));
    EXPECT_EQ(Frame(*got[1].message), Frame(*Custom(2, 300)));
    EXPECT_EQ(Frame(*got[2].message), Frame(*Custom(3, 500)));
    EXPECT_FALSE(Has(Lines(), u"returned nullptr on SSL channel"));
    EXPECT_TRUE(owner->errors.empty());
    client->Close();
    link.Close();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
    sink.Clear();
}

// CLIENT_CIPHER_SPEC edge cases on an encrypted connection: an empty blob changes nothing, frames
// other than the key before the exchange are dropped, a blob that does not import closes at once.
TEST_F(AvsServerTest, ClientKeyEdgeCases)
{
    const WORD port = Start();
    RawClient client(port);
    ASSERT_TRUE(client.Send(Hello({4, 6})));
    client.ReadRecord();
    client.ReadRecord();
    ASSERT_TRUE(client.Send(ChangeCipher()));
    ASSERT_TRUE(FromRecord(client.ReadRecord()));

    CAvsMsg_CLIENT_CIPHER_SPEC empty;
    ASSERT_TRUE(client.Send(AppData(Frame(empty))));
    ASSERT_TRUE(client.Send(AppData(Frame(*Custom(1, 10))))); // before the key: dropped
    // A client's TCP stream link offers encryption but never exchanges a key: its media come plain.
    CAvsMsg_AUDIO_STREAM audio;
    audio.m_wStreamId = 1;
    ASSERT_TRUE(client.Send(AppData(Frame(audio))));
    ASSERT_TRUE(sink.WaitCount(1));
    ASSERT_TRUE(Eventually([&] { return server->WaitPrivateIdle(kWaitLimitMs); }));
    EXPECT_EQ(server->GetConnectedCount(), 1u);
    ASSERT_EQ(sink.Get().size(), 1u);
    EXPECT_EQ(sink.Get()[0].message->GetType(), AVSMSGID_AUDIO_STREAM);

    CAvsMsg_CLIENT_CIPHER_SPEC junk;
    Bytes random(140);
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = BYTE(i * 31 + 5);
    junk.m_payload.Write(random.data(), DWORD(random.size()));
    ASSERT_TRUE(client.Send(AppData(Frame(junk))));
    EXPECT_TRUE(client.PeerClosed()) << "no CIPHER_SPEC_ACCEPT, the socket closed";
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, u"sent a message before key exchange"));
    EXPECT_TRUE(Has(lines, u"Invalid SSL encryption key received from 127.0.0.1:"));
}

// Malformed floods and resets mid-record from many peers at once, then a stop with clients still
// connected and a start on the same port: the server keeps answering well-formed peers, and
// afterwards no socket, block, accept or descriptor is left behind.
TEST_F(AvsServerTest, FloodsResetsAndRestartLeaveNothingBehind)
{
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 4096 && lim.rlim_max >= 4096) {
        lim.rlim_cur = 4096;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    const WORD port = Start();
    {
        std::vector<std::unique_ptr<RawClient>> peers;
        for (int i = 0; i < 1000; ++i) {
            auto p = std::make_unique<RawClient>(port);
            switch (i % 5) {
            case 0: { // random bytes
                Bytes b(200);
                for (size_t k = 0; k < b.size(); ++k)
                    b[k] = BYTE((k * 131 + i) ^ 0x5A);
                p->Send(b);
                break;
            }
            case 1: // a record of 0xFFFF bytes announced
                p->Send(Bytes{23, 3, 0, 0xFF, 0xFF, 1, 2, 3});
                break;
            case 2: // hellos over and over
                for (int k = 0; k < 10; ++k)
                    p->Send(Hello({4, 6}));
                break;
            case 3: // application data before any hello, then half a record
                p->Send(AppData(Frame(*Custom(DWORD(i), 50))));
                p->Send(Bytes{23, 3, 0, 0x01, 0x00, 9, 9});
                break;
            default: // a handshake, then a reset in the middle of a record
                p->Send(Hello({4}));
                p->ReadRecord();
                p->ReadRecord();
                p->Send(Bytes{23, 3, 0, 0x02, 0x00, 1, 2, 3, 4});
                break;
            }
            peers.push_back(std::move(p));
        }
        RawClient udp(port, SOCK_DGRAM);
        for (int i = 0; i < 200; ++i)
            udp.Send(Bytes(size_t(1 + i % 7), BYTE(i)));

        // A well-formed peer on another address is answered throughout (the flooding address has
        // used up its own share of connections).
        RawClient good(port, SOCK_STREAM, "127.0.0.2");
        ASSERT_TRUE(good.Send(Hello({4})));
        EXPECT_EQ(good.ReadRecord().size(), 5u + 4 + 38);

        for (size_t i = 0; i < peers.size(); ++i) {
            if (i % 2)
                peers[i]->Reset();
            else
                peers[i]->Close();
        }
    }
    // A connection the kernel handed to an accept just before the count was read is still being
    // taken in: its accept state goes only after the next accept is posted (4 for a moment).
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0 && CListenState::GetCount() == 3; }));

    RawClient stays(port);
    ASSERT_TRUE(stays.Send(Hello({4})));
    stays.ReadRecord();
    stays.ReadRecord();
    server->Stop();
    EXPECT_TRUE(stays.PeerClosed());
    EXPECT_EQ(server->GetConnectedCount(), 0u);
    stays.Close();
    const size_t fdsStopped = OpenDescriptors();
    ASSERT_TRUE(server->InitCrypto());
    ASSERT_TRUE(server->StartTcpListeners());
    ASSERT_TRUE(server->StartUdpListeners());
    RawClient again(port);
    ASSERT_TRUE(again.Send(Hello({4})));
    EXPECT_EQ(again.ReadRecord().size(), 5u + 4 + 38);
    again.Close();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
    server->Stop();
    EXPECT_EQ(OpenDescriptors(), fdsStopped) << "descriptors after a restart and a second stop";
    sink.Clear();
}

Bytes FromHex(const std::string& hex)
{
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// Both handshakes against an independent client written in Python from the wire formats: the frames
// it sends arrive intact (the last one behind a flag byte 0, read as plain text), the echoed frames decrypt on its side, and openssl's DES-CBC over the
// server's encrypted record bodies in order (one chain across records) gives the echoed frames.
TEST_F(AvsServerTest, ScriptedPeerAndOpensslOracle)
{
    const WORD port = Start();
    sink.echo = true;
    constexpr int kFrames = 5;
    for (const std::string mode : {"plain", "encrypted"}) {
        SCOPED_TRACE(mode);
        sink.Clear();
        const testsupport::ToolRun run =
            testsupport::RunTool({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/relay_client_peer.py",
                                  std::to_string(port), mode, std::to_string(kFrames)});
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        std::string word, hex, alg;
        std::vector<Bytes> sent, bodies, received;
        Bytes key;
        while (lines >> word) {
            if (word == "alg") {
                std::string blobWord, blobLength;
                lines >> alg >> blobWord >> blobLength;
                EXPECT_EQ(blobLength, mode == "plain" ? "0" : "148");
                continue;
            }
            lines >> hex;
            if (word == "key")
                key = FromHex(hex);
            else
                (word == "sent" ? sent : word == "body" ? bodies : received).push_back(FromHex(hex));
        }
        EXPECT_EQ(alg, mode == "plain" ? "0" : "26113");
        ASSERT_TRUE(sink.WaitCount(kFrames));
        const auto got = sink.Get();
        ASSERT_EQ(sent.size(), size_t(kFrames));
        ASSERT_EQ(received.size(), size_t(kFrames));
        std::vector<Bytes> echoed;
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(Frame(*got[i].message), sent[i]) << i;
            auto* in = static_cast<CAvsMsg_CUSTOM_MSG*>(got[i].message.Get());
            CAvsMsg_CUSTOM_MSG back;
            back.m_dwClientId = in->m_dwClientId + 100;
            back.m_payload.Write(in->m_payload.GetData(), in->m_payload.GetLength());
            echoed.push_back(Frame(back));
            ASSERT_GE(received[i].size(), echoed[i].size());
            EXPECT_EQ(Bytes(received[i].begin(), received[i].begin() + echoed[i].size()), echoed[i]) << i;
        }
        if (mode == "plain")
            continue;
        ASSERT_EQ(bodies.size(), size_t(kFrames));
        Bytes joined;
        for (const Bytes& b : bodies)
            joined.insert(joined.end(), b.begin(), b.end());
        velmo_test::TempDir dir;
        const velmo_test::ToolResult r = velmo_test::RunTool(
            dir, "openssl enc -d -des-ede3-cbc -nopad -K " + velmo_test::Hex(key) + velmo_test::Hex(key) +
                     velmo_test::Hex(key) + " -iv 0000000000000000", joined);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.size(), joined.size());
        size_t at = 0;
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(Bytes(r.out.begin() + at, r.out.begin() + at + echoed[i].size()), echoed[i]) << i;
            at += bodies[i].size();
        }
    }
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
    sink.Clear();
}

TEST(UniqueIdPools, FilledOnceTakenSmallestFirstAndRefusedWhenEmpty)
{
    ClearStreamUniqueIds();
    InitStreamUniqueIds();
    InitStreamUniqueIds();
    EXPECT_EQ(CountStreamUniqueIds(), 31u);
    EXPECT_EQ(GetStreamUniqueId(), 1);
    EXPECT_EQ(GetStreamUniqueId(), 2);
    FreeStreamUniqueId(1);
    EXPECT_EQ(GetStreamUniqueId(), 1);
    ClearWallClockUniqueIds();
    try {
        GetWallClockUniqueId();
        ADD_FAILURE() << "an empty pool gives no id";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No more free WallClockUniqueId or not initialized");
    }
    ClearStreamUniqueIds();
}


// Users on real control connections: each login is answered in wire order on the client's own
// connection, and a closed connection logs its user out, which the other member hears of.
TEST_F(AvsServerTest, UsersOnControlConnectionsJoinAndLeaveTheirGroup)
{
    const WORD port = Start();
    auto login = [&](RawClient& client, const std::u16string& userId) {
        ASSERT_TRUE(client.Send(Hello({4})));
        client.ReadRecord();
        client.ReadRecord();
        CAvsMsg_LOGIN l;
        l.m_strUserId = userId;
        l.m_strSessionId = u"g";
        l.m_bVersion = 7;
        l.m_strCapabilities = u"r=all;vc=vp8";
        ASSERT_TRUE(client.Send(AppData(Frame(l))));
    };
    auto next = [](RawClient& client) -> std::u16string {
        CObjPtr<CAvsMsg> m = FromRecord(client.ReadRecord());
        if (!m)
            return u"none";
        switch (m->GetType()) {
        case AVSMSGID_LOGIN_RES: {
            auto* r = static_cast<CAvsMsg_LOGIN_RES*>(m.Get());
            return u"LOGIN_RES " + U16(r->m_wResult) + u" " + U16(r->m_bAudioCodec) + u" " + U16(r->m_wUdpPort);
        }
        case AVSMSGID_CODEC_INFO_CHANGE:
            return u"CODEC";
        case AVSMSGID_CLIENT_UP:
            return u"UP " + static_cast<CAvsMsg_CLIENT_UP*>(m.Get())->m_strUserId;
        case AVSMSGID_CLIENT_DOWN:
            return u"DOWN " + static_cast<CAvsMsg_CLIENT_DOWN*>(m.Get())->m_strUserId;
        default:
            return u"other";
        }
    };
    RawClient alice(port), bob(port);
    login(alice, u"alice");
    const std::u16string accepted = u"LOGIN_RES 0 5 " + U16(port); // the UDP socket of the same port
    EXPECT_EQ(next(alice), accepted);
    EXPECT_EQ(next(alice), u"UP alice");
    login(bob, u"bob");
    for (const std::u16string& want : {accepted, std::u16string(u"CODEC"), std::u16string(u"UP alice"),
                                      std::u16string(u"UP bob")})
        EXPECT_EQ(next(bob), want);
    EXPECT_EQ(next(alice), u"CODEC");
    EXPECT_EQ(next(alice), u"UP bob");
    ASSERT_TRUE(Eventually([] { return CAvsUser::CountBySocket() == 2; }));

    // A control message is taken only from the connection of the user its client id names.
    const DWORD aliceId = CUserBase::FindByUserId(u"alice")->GetClientId();
    CAvsMsg_SET_ACTIVE_AUDIO_CODEC codec;
    codec.m_dwClientId = aliceId;
    codec.m_bAudioCodec = 3;
    ASSERT_TRUE(bob.Send(AppData(Frame(codec))));
    ASSERT_TRUE(server->WaitPrivateIdle(kWaitLimitMs));
    EXPECT_EQ(CUserBase::FindByUserId(u"alice")->GetActiveAudioCodec(), 5u) << "bob cannot speak for alice";
    ASSERT_TRUE(alice.Send(AppData(Frame(codec))));
    CObjPtr<CAvsMsg> codecRes = FromRecord(alice.ReadRecord());
    ASSERT_TRUE(codecRes);
    ASSERT_EQ(codecRes->GetType(), AVSMSGID_SET_ACTIVE_AUDIO_CODEC_RES);
    EXPECT_EQ(static_cast<CAvsMsg_SET_ACTIVE_AUDIO_CODEC_RES*>(codecRes.Get())->m_bValue, 3);
    EXPECT_FALSE(CAvsGroup::Find(u"g")->Is1On1()) << "the members' codecs differ now";
    CAvsMsg_AUDIO_OUT_ON audioOut;
    audioOut.m_dwValue = aliceId;
    for (int i = 0; i < 2; ++i) { // a repeat is answered the same way
        ASSERT_TRUE(alice.Send(AppData(Frame(audioOut))));
        CObjPtr<CAvsMsg> res = FromRecord(alice.ReadRecord());
        ASSERT_TRUE(res);
        ASSERT_EQ(res->GetType(), AVSMSGID_AUDIO_OUT_ON_RES);
        auto* r = static_cast<CAvsMsg_AUDIO_OUT_ON_RES*>(res.Get());
        EXPECT_EQ(r->m_wValue, CUserBase::FindByUserId(u"alice")->GetStreamId());
        EXPECT_EQ(r->m_wValue2, 0);
    }

    // A ping from alice's own address moves her UDP end point to its sender and is answered there.
    RawClient udp(port, SOCK_DGRAM);
    CAvsMsg_PING_UDP ping;
    ping.m_dwClientId = aliceId;
    ASSERT_TRUE(udp.Send(Frame(ping)));
    const Bytes pong = udp.Read(4);
    ASSERT_EQ(pong.size(), 4u);
    EXPECT_EQ(pong[2] | pong[3] << 8, AVSMSGID_PING_UDP_RES);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(udp.fd, reinterpret_cast<sockaddr*>(&local), &length);
    EXPECT_EQ(CUserBase::FindByClientId(aliceId)->GetUdpEndPoint().m_wPort, ntohs(local.sin_port));

    bob.Close();
    EXPECT_EQ(next(alice), u"DOWN bob");
    alice.Close();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
    EXPECT_EQ(CAvsUser::CountBySocket(), 0u);
    EXPECT_EQ(CUserBase::CountByClientId(), 0u);
    EXPECT_EQ(CAvsGroup::CountRegistered(), 0u);
    EXPECT_EQ(CountStreamUniqueIds(), 31u);
    EXPECT_EQ(CountWallClockUniqueIds(), 31u);
}


// Refused logins are answered with their result and leave the connection open; a login with the
// instance id of a logged-in user replaces that user and closes its connection.
TEST_F(AvsServerTest, LoginRefusalsAndReconnect)
{
    server->SetGroupId(u"abc");
    const WORD port = Start();
    auto login = [&](RawClient& client, const std::u16string& groupId, const std::u16string& instance) -> int {
        if (!client.Send(Hello({4})))
            return -1;
        client.ReadRecord();
        client.ReadRecord();
        CAvsMsg_LOGIN2 l;
        l.m_strUserId = u"carol";
        l.m_strInstanceId = instance;
        l.m_strSessionId = groupId;
        l.m_bVersion = 7;
        l.m_bClientType = 2;
        if (!client.Send(AppData(Frame(l))))
            return -1;
        CObjPtr<CAvsMsg> m = FromRecord(client.ReadRecord());
        return m && m->GetType() == AVSMSGID_LOGIN_RES ? static_cast<CAvsMsg_LOGIN_RES*>(m.Get())->m_wResult : -1;
    };
    RawClient wrongCase(port), first(port), otherMachine(port), again(port);
    EXPECT_EQ(login(wrongCase, u"ABC", u"i1"), 3) << "group ids compare case-sensitively";
    EXPECT_EQ(login(first, u"abc", u"i1"), 0);
    EXPECT_EQ(FromRecord(first.ReadRecord())->GetType(), AVSMSGID_CLIENT_UP);
    EXPECT_EQ(login(otherMachine, u"abc", u"i2"), 1);
    EXPECT_EQ(login(again, u"abc", u"i1"), 0);
    EXPECT_TRUE(first.PeerClosed()) << "the replaced login's connection is closed";
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 3; }));
    EXPECT_EQ(CUserBase::CountByClientId(), 1u);
    // A login over loopback comes from this machine: the latest one is the local user.
    CObjPtr<CAvsUser> local = server->GetLocalUser();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->GetInstanceId(), u"i1");
    EXPECT_TRUE(local->GetControlSocket()) << "the replacing login, not the closed one";
    local = nullptr;
    again.Close();
    ASSERT_TRUE(Eventually([&] { return !server->GetLocalUser(); }));
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, u"CAvsServer::onLogin2Recv Incorrect group id: ABC current: abc!"));
    EXPECT_TRUE(Has(lines, u"Client carol failed to login because it is already exists as a different machine"));
    EXPECT_TRUE(Has(lines, u"Client carol deleted since it is already exists"));
    EXPECT_TRUE(Has(lines, u"Type:Mac"));
}


// The size check: at most 12 full members (SIP and viewer clients not counted) and 18 in all. Every
// connected user takes two stream ids (its own and its video's) and the group's mixer one, so 18
// connected members cannot exist: the totals are reached with bare server users (one id each) made
// in the group beside the connected logins.
class BareUser : public CUserBase {
public:
    BareUser(DWORD type, const std::u16string& id) : CUserBase(type, id, u"g", id, 5) {}
};

TEST_F(AvsServerTest, GroupSizeLimits)
{
    const WORD port = Start();
    struct Case {
        int full, others;
        BYTE type;
        int result;
        const char16_t* line;
    };
    const Case cases[] = {
        {12, 0, 8, 2, u"It is too much Velmo users in group [g]"},
        {11, 7, 2, 2, u"It is too much total users in group [g]"},
        {11, 6, 1, 0, nullptr},
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    int n = 0;
    auto login = [&](BYTE type) -> int {
        clients.push_back(std::make_unique<RawClient>(port));
        RawClient& client = *clients.back();
        if (!client.Send(Hello({4})))
            return -1;
        client.ReadRecord();
        client.ReadRecord();
        CAvsMsg_LOGIN2 l;
        l.m_strUserId = u"u" + U16(unsigned(++n));
        l.m_strInstanceId = l.m_strUserId;
        l.m_strSessionId = u"g";
        l.m_bVersion = 7;
        l.m_bClientType = type;
        if (!client.Send(AppData(Frame(l))))
            return -1;
        CObjPtr<CAvsMsg> m = FromRecord(client.ReadRecord());
        return m && m->GetType() == AVSMSGID_LOGIN_RES ? static_cast<CAvsMsg_LOGIN_RES*>(m.Get())->m_wResult : -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full * 100 + c.others);
        std::vector<CObjPtr<CUserBase>> bare;
        for (int i = 0; i < c.full + c.others; ++i) {
            const BYTE type = i < c.full ? 2 : (i % 2 ? 1 : 8);
            bare.push_back(new BareUser(type, u"b" + U16(unsigned(i))));
            bare.back()->onLogin();
        }
        EXPECT_EQ(login(c.type), c.result);
        clients.clear();
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
        for (auto& user : bare)
            user->onLogout();
        bare.clear();
        EXPECT_EQ(CUserBase::CountByClientId(), 0u);
        EXPECT_EQ(CAvsGroup::CountRegistered(), 0u);
        EXPECT_EQ(CountStreamUniqueIds(), 31u);
    }
    // Fifteen connected members (11 full, 4 viewers) take 2 x 15 + 1 = 31 stream ids: the sixteenth
    // finds the pool empty and hears that the group is full; the connection stays open.
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(login(i < 11 ? 2 : 8), 0) << i;
    EXPECT_EQ(CountStreamUniqueIds(), 0u);
    EXPECT_EQ(login(8), 2);
    EXPECT_EQ(CUserBase::CountByClientId(), 15u);
    EXPECT_EQ(server->GetConnectedCount(), 16u);
    clients.clear();
    ExpectAllReleased();
    const auto lines = Lines();
    for (const Case& c : cases)
        if (c.line) {
            EXPECT_TRUE(Has(lines, c.line)) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
        }
    EXPECT_TRUE(Has(lines, u"No more free StreamUniqueId or not initialized"));
}

// Two peers in one group on each transport: the sender's audio reaches the listener byte for byte
// with the listener's own sequence numbers, parity packets too, other codecs and packets from
// strangers never; video goes to its subscribers filtered by protocol, a version-5 viewer getting the
// reduced flags while a version-7 viewer of the same packet keeps them.
TEST_F(AvsServerTest, MediaFlowBetweenPeersOnUdpAndTcp)
{
    const WORD port = Start();
    for (const LONG transport : {CUserBase::kProtocolUnicastUdp, CUserBase::kProtocolTcp}) {
        SCOPED_TRACE(transport);
        MediaPeer a(port, u"a", 7), b(port, u"b", 7);
        ASSERT_NE(a.clientId, 0u);
        ASSERT_NE(b.clientId, 0u);
        a.SetTransport(transport);
        b.SetTransport(transport);

        const WORD audioId = a.AudioOut();
        ASSERT_NE(audioId, 0);
        EXPECT_EQ(b.AudioIn(), audioId) << "one-on-one: b hears a's own stream";

        // A stranger's datagram with a's stream id goes nowhere.
        RawClient stranger(port, SOCK_DGRAM);
        struct Packet {
            BYTE codec;
            bool forwarded;
        } packets[] = {{5, true}, {3, false}, {7, true}, {5, true}};
        // Datagrams handled on different workers may pass each other: each forwarded packet is awaited
        // before the next is sent, so b's numbering follows the sender's order.
        std::vector<Bytes> expected;
        WORD senderSeq = 4000;
        for (const Packet& p : packets) {
            CAvsMsg_AUDIO_STREAM audio;
            audio.m_wSeqNum = senderSeq++;
            audio.m_wStreamId = audioId;
            audio.m_bCodecId = p.codec;
            audio.m_dwTimestamp = 20 * senderSeq;
            const Bytes payload(32, BYTE(senderSeq));
            audio.m_payload.Write(payload.data(), DWORD(payload.size()));
            stranger.Send(Frame(audio));
            a.Media(audio);
            if (p.forwarded) {
                audio.m_wSeqNum = WORD(expected.size() + 1); // b's own numbering
                expected.push_back(Frame(audio));
                CObjPtr<CAvsMsg> got = b.ReceiveMedia();
                ASSERT_TRUE(got);
                EXPECT_EQ(Frame(*got), expected.back());
            }
        }

        // Video: c (version 5) subscribes before b (version 7); d (version 4) decodes VP7 only.
        MediaPeer c(port, u"c", 5), d(port, u"d", 4);
        c.SetTransport(transport);
        d.SetTransport(transport);
        const WORD videoId = a.VideoOut(6, 11);
        ASSERT_NE(videoId, 0);
        for (MediaPeer* viewer : {&c, &b, &d}) {
            CObjPtr<CAvsMsg_SOURCE_VIDEO_ON> notice = viewer->Watch(a);
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->m_dwClientId, a.clientId);
            EXPECT_EQ(notice->m_wStreamId, videoId);
            EXPECT_EQ(notice->m_wVideoFormat, 6);
            EXPECT_EQ(notice->m_dwVideoCodec, 11u);
        }
        // VP8 at index 17 (no resolution bit) goes to nobody; VP7 only to d (b and c did not name it);
        // H.264 to b and c, c with the flags reduced to bit 0.
        struct VideoFrame {
            BYTE codec;
            WORD index;
        } frames[] = {{11, 17}, {3, 0}, {1, 2}};
        for (const VideoFrame& f : frames) {
            CAvsMsg_VIDEO_STREAM video;
            video.m_wStreamId = videoId;
            video.m_bCodecId = f.codec;
            video.m_wFrameAttr = f.index;
            video.m_bFrameFlags = 0x03;
            video.m_dwTimestamp = 1000;
            const Bytes payload(1200, 0x5A);
            video.m_payload.Write(payload.data(), DWORD(payload.size()));
            a.Media(video);
        }
        CObjPtr<CAvsMsg> toB = b.ReceiveMedia();
        CObjPtr<CAvsMsg> toC = c.ReceiveMedia();
        ASSERT_TRUE(toB);
        ASSERT_TRUE(toC);
        ASSERT_EQ(toB->GetType(), AVSMSGID_VIDEO_STREAM);
        ASSERT_EQ(toC->GetType(), AVSMSGID_VIDEO_STREAM);
        auto* vb = static_cast<CAvsMsg_VIDEO_STREAM*>(toB.Get());
        auto* vc = static_cast<CAvsMsg_VIDEO_STREAM*>(toC.Get());
        EXPECT_EQ(vb->m_bCodecId, 1);
        EXPECT_EQ(vb->m_bFrameFlags, 0x03) << "a later receiver of the same packet keeps the flags";
        EXPECT_EQ(vc->m_bFrameFlags, 0x01) << "protocol 5: only the lowest flag";
        EXPECT_EQ(vb->m_wSeqNum, expected.size() + 1);
        EXPECT_EQ(vc->m_wSeqNum, 1);
        EXPECT_EQ(vb->m_payload.GetLength(), 1200u);
        CObjPtr<CAvsMsg> toD = d.ReceiveMedia();
        ASSERT_TRUE(toD);
        ASSERT_EQ(toD->GetType(), AVSMSGID_VIDEO_STREAM);
        EXPECT_EQ(static_cast<CAvsMsg_VIDEO_STREAM*>(toD.Get())->m_bCodecId, 3);

        // a stops its video: the viewers hear it.
        CAvsMsg_VIDEO_OUT_OFF videoOff;
        videoOff.m_dwValue = a.clientId;
        a.Control(videoOff);
        for (MediaPeer* viewer : {&b, &c, &d}) {
            CObjPtr<CAvsMsg> off = viewer->Next(AVSMSGID_SOURCE_VIDEO_OFF);
            ASSERT_TRUE(off);
            EXPECT_EQ(static_cast<CAvsMsg_SOURCE_VIDEO_OFF*>(off.Get())->m_dwValue, a.clientId);
        }
    }
    ExpectAllReleased();
}

// Audio routing, custom messages and desktop viewing between peers: a listener is given the mixer's
// stream id until its partner sends audio and is then pointed at the partner's own stream; custom
// messages reach the other members of the sender's group only; desktop frames reach every member but
// their source; a key-frame request goes to the source named in it.
TEST_F(AvsServerTest, ControlMessagesBetweenPeers)
{
    const WORD port = Start();
    MediaPeer a(port, u"a", 7), b(port, u"b", 7);
    MediaPeer stranger(port, u"s", 7, u"elsewhere");
    const CObjPtr<CAvsGroup> group = CAvsGroup::Find(u"media");
    ASSERT_TRUE(group);
    EXPECT_EQ(b.AudioIn(), group->GetMixerStreamId());
    CAvsMsg_AUDIO_OUT_ON out;
    out.m_dwValue = a.clientId;
    a.Control(out);
    CObjPtr<CAvsMsg> res = b.Next(AVSMSGID_AUDIO_IN_ON_RES);
    ASSERT_TRUE(res);
    EXPECT_EQ(static_cast<CAvsMsg_AUDIO_IN_ON_RES*>(res.Get())->m_wStreamId, CUserBase::FindByUserId(u"a")->GetStreamId());

    // A third member: custom messages to everyone else, or to one member; none across groups.
    MediaPeer c(port, u"c", 7);
    auto custom = [](DWORD from, DWORD to, BYTE fill) {
        CObjPtr<CAvsMsg_CUSTOM_MSG> m = new CAvsMsg_CUSTOM_MSG;
        m->m_dwClientId = from;
        m->m_dwToClientId = to;
        const Bytes text(40, fill);
        m->m_payload.Write(text.data(), DWORD(text.size()));
        return m;
    };
    stranger.Control(*custom(stranger.clientId, a.clientId, 1));
    a.Control(*custom(b.clientId, 0, 2)); // a speaking for b: dropped
    a.Control(*custom(a.clientId, 0, 3));
    c.Control(*custom(c.clientId, b.clientId, 4));
    b.Control(*custom(b.clientId, a.clientId, 5));
    auto texts = [](MediaPeer& peer, size_t n) {
        std::vector<int> fills;
        for (size_t i = 0; i < n; ++i)
            if (CObjPtr<CAvsMsg> m = peer.Next(AVSMSGID_CUSTOM_MSG))
                fills.push_back(static_cast<CAvsMsg_CUSTOM_MSG*>(m.Get())->m_payload.GetData()[0]);
        return fills;
    };
    std::vector<int> toB = texts(b, 2); // from two connections: in either order
    std::sort(toB.begin(), toB.end());
    EXPECT_EQ(toB, (std::vector<int>{3, 4}));
    EXPECT_EQ(texts(c, 1), (std::vector<int>{3}));
    EXPECT_EQ(texts(a, 1), (std::vector<int>{5})) << "nothing from the other group, nothing of its own";

    // Desktop frames of a (over its control connection) go to b and c; a key-frame request from b
    // reaches a; the stranger's request does not.
    b.SetTransport(CUserBase::kProtocolTcp);
    c.SetTransport(CUserBase::kProtocolTcp);
    CAvsMsg_DESKTOP_VIEW_STREAM desk;
    desk.m_dwClientId = a.clientId;
    desk.m_wPictureNum = 9;
    const Bytes picture(500, 0x77);
    desk.m_payload.Write(picture.data(), DWORD(picture.size()));
    a.Control(desk);
    for (MediaPeer* viewer : {&b, &c}) {
        CObjPtr<CAvsMsg> got = MediaPeer::NextOn(*viewer->stream, AVSMSGID_DESKTOP_VIEW_STREAM);
        ASSERT_TRUE(got);
        EXPECT_EQ(Frame(*got), Frame(desk));
    }
    // The stranger's request is handled before the answer to its next message.
    CAvsMsg_REQUEST_DESKTOP_VIEW_PICTURE key;
    key.m_dwValue = a.clientId;
    stranger.Control(key);
    ASSERT_NE(stranger.AudioOut(), 0);
    b.Control(key);
    b.Control(*custom(b.clientId, a.clientId, 6));
    std::vector<WORD> seen;
    while (seen.size() < 2) {
        CObjPtr<CAvsMsg> m = FromRecord(a.control.ReadRecord());
        ASSERT_TRUE(m);
        if (m->GetType() == AVSMSGID_DESKTOP_VIEW_RQ_KEY || m->GetType() == AVSMSGID_CUSTOM_MSG)
            seen.push_back(m->GetType());
    }
    EXPECT_EQ(seen, (std::vector<WORD>{AVSMSGID_DESKTOP_VIEW_RQ_KEY, AVSMSGID_CUSTOM_MSG}))
        << "one request, b's; the stranger's went nowhere";
}

// While two peers talk over UDP, a stranger on a second loopback address floods the port with their
// stream ids, unknown ids, the smallest and the largest datagrams and pings in a's name: a's media
// keep flowing unchanged and a's UDP end point stays put. Then a's connection is reset mid-stream:
// it is logged out once, its viewer loses the source, and everything it held is given back.
TEST_F(AvsServerTest, FloodsAndAVanishingSourceLeaveTheTalkIntact)
{
    const WORD port = Start();
    {
        MediaPeer a(port, u"a", 7), b(port, u"b", 7);
        a.SetTransport(CUserBase::kProtocolUnicastUdp);
        b.SetTransport(CUserBase::kProtocolUnicastUdp);
        const WORD audioId = a.AudioOut();
        const WORD videoId = a.VideoOut();
        ASSERT_NE(audioId, 0);
        ASSERT_NE(videoId, 0);
        ASSERT_EQ(b.AudioIn(), audioId);
        ASSERT_TRUE(b.Watch(a));
        const CIPEndPoint aUdp = CUserBase::FindByClientId(a.clientId)->GetUdpEndPoint();

        RawClient stranger(port, SOCK_DGRAM, "127.0.0.2");
        auto audio = [&](WORD streamId, WORD n) {
            CAvsMsg_AUDIO_STREAM m;
            m.m_wStreamId = streamId;
            m.m_bCodecId = BYTE(kDefaultAudioCodecType);
            m.m_dwTimestamp = 20u * n;
            const Bytes payload(32, BYTE(n));
            m.m_payload.Write(payload.data(), DWORD(payload.size()));
            return Frame(m);
        };
        CAvsMsg_VIDEO_STREAM foreignVideo;
        foreignVideo.m_wStreamId = videoId;
        foreignVideo.m_bCodecId = 11;
        CAvsMsg_PING_UDP ping;
        ping.m_dwClientId = a.clientId;
        const std::vector<Bytes> flood = {
            audio(audioId, 0), Frame(foreignVideo), audio(WORD(audioId + 100), 0), audio(0, 0),
            Bytes(4, 0x8B), Bytes(CIoBuffer::kBlockSize, 0x8B), Frame(ping),
        };
        for (WORD n = 1; n <= 60; ++n) {
            for (const Bytes& d : flood)
                stranger.Send(d);
            a.udp.Send(audio(audioId, n));
            // b hears exactly a's packet n, numbered in b's own sequence.
            CObjPtr<CAvsMsg> got = b.ReceiveMedia();
            ASSERT_TRUE(got) << n;
            ASSERT_EQ(got->GetType(), AVSMSGID_AUDIO_STREAM) << n;
            auto* heard = static_cast<CAvsMsg_AUDIO_STREAM*>(got.Get());
            EXPECT_EQ(heard->m_wSeqNum, n);
            EXPECT_EQ(heard->m_payload.GetData()[0], BYTE(n));
        }
        EXPECT_EQ(CUserBase::FindByClientId(a.clientId)->GetUdpEndPoint(), aUdp) << "pings from elsewhere moved nothing";

        // a vanishes: its control connection is reset.
        a.control.Reset();
        CObjPtr<CAvsMsg> off = b.Next(AVSMSGID_SOURCE_VIDEO_OFF);
        ASSERT_TRUE(off);
        EXPECT_EQ(static_cast<CAvsMsg_SOURCE_VIDEO_OFF*>(off.Get())->m_dwValue, a.clientId);
        EXPECT_TRUE(b.Next(AVSMSGID_CLIENT_DOWN));
        ASSERT_TRUE(Eventually([&] { return CUserBase::CountByClientId() == 1; }));
        EXPECT_FALSE(InputAudioStream::Find(audioId));
        EXPECT_FALSE(VideoStream::Find(videoId));
        // Its stream ids are free again; packets for them go nowhere.
        a.udp.Send(audio(audioId, 99));
    }
    ExpectAllReleased();
    const auto lines = Logged(u"UserBase");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"VideoOutOff for client a"), 1) << "one logout";
}

// Groups of two log in until the stream ids run out (five ids a group: two users with two each and the
// mixer): the next login is refused as a full group while the earlier groups keep talking.
TEST_F(AvsServerTest, GroupsOfTwoUntilTheStreamIdsRunOut)
{
    const WORD port = Start();
    {
        std::vector<std::unique_ptr<MediaPeer>> peers;
        for (int g = 0; g < 6; ++g)
            for (const char16_t* who : {u"x", u"y"})
                peers.push_back(std::make_unique<MediaPeer>(port, who + U16(unsigned(g)), 7, u"g" + U16(unsigned(g))));
        for (auto& p : peers)
            ASSERT_NE(p->clientId, 0u);
        EXPECT_EQ(CountStreamUniqueIds(), 1u);
        RawClient late(port);
        MediaPeer::Handshake(late);
        CAvsMsg_LOGIN2 l;
        l.m_strUserId = u"late";
        l.m_strSessionId = u"g9";
        late.Send(AppData(Frame(l)));
        CObjPtr<CAvsMsg> res = MediaPeer::NextOn(late, AVSMSGID_LOGIN_RES);
        ASSERT_TRUE(res);
        EXPECT_EQ(static_cast<CAvsMsg_LOGIN_RES*>(res.Get())->m_wResult, 2);

        // The first group still forwards over TCP.
        MediaPeer& x = *peers[0];
        MediaPeer& y = *peers[1];
        x.SetTransport(CUserBase::kProtocolTcp);
        y.SetTransport(CUserBase::kProtocolTcp);
        CAvsMsg_AUDIO_STREAM audio;
        audio.m_wStreamId = x.AudioOut();
        ASSERT_EQ(y.AudioIn(), audio.m_wStreamId);
        audio.m_bCodecId = BYTE(kDefaultAudioCodecType);
        x.Media(audio);
        CObjPtr<CAvsMsg> got = y.ReceiveMedia();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->GetType(), AVSMSGID_AUDIO_STREAM);
    }
    ExpectAllReleased();
}

// A TCP listener that stops reading its stream connection (a small receive buffer) builds a real
// send backlog on the server: its video stops once 1.5 s of audio wait, everything at 2 s, and both
// resume when it reads again and the backlog is gone.
TEST_F(AvsServerTest, TcpBacklogStopsVideoThenEverythingAndResumes)
{
    const WORD port = Start();
    MediaPeer a(port, u"a", 7), b(port, u"b", 7);
    a.SetTransport(CUserBase::kProtocolTcp);
    b.SetTransport(CUserBase::kProtocolTcp, 4096);
    const WORD audioId = a.AudioOut();
    ASSERT_EQ(b.AudioIn(), audioId);
    ASSERT_NE(b.AudioOut(), 0) << "b sends audio too: the audio-mode thresholds apply";
    CObjPtr<CAvsUser> listener = dynamic_cast<CAvsUser*>(CUserBase::FindByClientId(b.clientId).Get());
    ASSERT_TRUE(listener);
    CObjPtr<CTcpSocketEx> streamSocket = listener->GetStreamSocket();
    ASSERT_TRUE(streamSocket);
    auto queuedAudio = [&] { return streamSocket->m_counters.Read().audioInFlight; };

    CAvsMsg_AUDIO_STREAM audio;
    audio.m_wStreamId = audioId;
    audio.m_bCodecId = BYTE(kDefaultAudioCodecType);
    const Bytes payload(1900, 0x42);
    audio.m_payload.Write(payload.data(), DWORD(payload.size()));
    const Bytes record = AppData(Frame(audio));
    // Five packets (100 ms of audio), then a codec request on the same connection: its answer on a's
    // control connection means the five were forwarded or held back. Then a status pass.
    CAvsMsg_SET_ACTIVE_AUDIO_CODEC codec;
    codec.m_dwClientId = a.clientId;
    codec.m_bAudioCodec = BYTE(kDefaultAudioCodecType);
    const Bytes sync = AppData(Frame(codec));
    auto batch = [&] {
        for (int k = 0; k < 5; ++k)
            a.stream->Send(record);
        a.stream->Send(sync);
        const bool answered = bool(a.Next(AVSMSGID_SET_ACTIVE_AUDIO_CODEC_RES));
        server->RunConnectionStatus();
        return answered;
    };
    bool videoOnly = false;
    for (int i = 0; i < 4000 && !listener->IsAllStopped(); ++i) {
        ASSERT_TRUE(batch());
        const int64_t queued = queuedAudio();
        if (listener->IsVideoStopped() && !listener->IsAllStopped()) {
            videoOnly = true;
            EXPECT_GE(queued, CAvsUser::kStopVideo);
        }
        if (!listener->IsVideoStopped()) {
            EXPECT_LT(queued, CAvsUser::kStopVideo + 200'000);
        }
    }
    ASSERT_TRUE(listener->IsAllStopped());
    EXPECT_TRUE(videoOnly) << "video stopped first";
    EXPECT_GE(queuedAudio(), CAvsUser::kStopAll);
    // All stopped: nothing more is queued for b. (The kernel may still take in a little of the backlog
    // meanwhile, so the figure can only fall, unless that alone let everything resume.)
    const int64_t held = queuedAudio();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(batch());
    if (listener->IsAllStopped()) {
        EXPECT_LE(queuedAudio(), held);
    }

    // b reads again: the backlog drains and everything resumes.
    BYTE drained[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (listener->IsAllStopped() || listener->IsVideoStopped()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        pollfd readable{b.stream->fd, POLLIN, 0};
        if (::poll(&readable, 1, 50) > 0)
            while (::recv(b.stream->fd, drained, sizeof drained, MSG_DONTWAIT) > 0) {
            }
        server->RunConnectionStatus();
    }
    listener = nullptr;
    streamSocket = nullptr;
}

// A lossy link in a network namespace of its own: the kernel drops every eighth audio datagram the
// sender sends to the server (nftables), and the sender is told a connection status of 13 (12.5 %).
TEST_F(AvsServerTest, LossyUdpLinkIsReportedToTheSender)
{
    constexpr WORD kPort = 47011;
    if (::geteuid() != 0 || ::system("command -v nft >/dev/null") != 0)
        GTEST_SKIP() << "needs nft and the right to make a network namespace";
    if (!std::getenv("VELMO_IN_NETNS")) {
        // Audio datagrams of 52 bytes (UDP length 60) only: pings and everything else pass.
        velmo_test::TempDir dir;
        const std::string rules = dir.File("loss.nft");
        std::ofstream(rules) << "table inet loss {\n chain in {\n  type filter hook input priority 0;\n"
                                "  udp dport " << kPort << " udp length 60 numgen inc mod 8 == 4 drop\n }\n}\n";
        testsupport::RerunInOwnNetworkNamespace("ip link set lo up && nft -f " + rules);
        return;
    }
    const WORD port = Start(kPort);
    MediaPeer a(port, u"a", 7), b(port, u"b", 7);
    a.SetTransport(CUserBase::kProtocolUnicastUdp);
    b.SetTransport(CUserBase::kProtocolUnicastUdp);
    const WORD audioId = a.AudioOut();
    ASSERT_EQ(b.AudioIn(), audioId);
    for (WORD seq = 0; seq < 800; ++seq) {
        CAvsMsg_AUDIO_STREAM audio;
        audio.m_wSeqNum = seq;
        audio.m_wStreamId = audioId;
        audio.m_bCodecId = BYTE(kDefaultAudioCodecType);
        const Bytes payload(36, BYTE(seq));
        audio.m_payload.Write(payload.data(), DWORD(payload.size()));
        const Bytes datagram = Frame(audio);
        ASSERT_EQ(datagram.size(), 52u);
        a.udp.Send(datagram);
        if (seq % 8 == 4)
            continue; // dropped by the kernel
        CObjPtr<CAvsMsg> heard = b.ReceiveMedia();
        ASSERT_TRUE(heard) << seq;
        ASSERT_EQ(static_cast<CAvsMsg_AUDIO_STREAM*>(heard.Get())->m_payload.GetData()[0], BYTE(seq));
    }
    server->RunConnectionStatus();
    // b's custom message after the pass marks the end of what the pass sent to a.
    CAvsMsg_CUSTOM_MSG marker;
    marker.m_dwClientId = b.clientId;
    marker.m_dwToClientId = a.clientId;
    b.Control(marker);
    std::vector<int> statuses;
    for (CObjPtr<CAvsMsg> m; (m = FromRecord(a.control.ReadRecord())) && m->GetType() != AVSMSGID_CUSTOM_MSG;)
        if (m->GetType() == AVSMSGID_COMM_STATUS_OUT)
            statuses.push_back(static_cast<CAvsMsg_COMM_STATUS_OUT*>(m.Get())->m_bValue);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), 13);
}

// The sequence numbers a user's stream messages carry run 1 ... 4999, then 0, 1 ...
TEST_F(AvsServerTest, SequenceNumbersWrapAfter4999)
{
    const WORD port = Start();
    MediaPeer a(port, u"a", 7), b(port, u"b", 7);
    a.SetTransport(CUserBase::kProtocolUnicastUdp);
    b.SetTransport(CUserBase::kProtocolUnicastUdp);
    CAvsMsg_AUDIO_STREAM audio;
    audio.m_wStreamId = a.AudioOut();
    ASSERT_EQ(b.AudioIn(), audio.m_wStreamId);
    audio.m_bCodecId = BYTE(kDefaultAudioCodecType);
    const Bytes datagram = Frame(audio);
    for (int n = 1; n <= 5001; ++n) {
        a.udp.Send(datagram);
        CObjPtr<CAvsMsg> heard = b.ReceiveMedia();
        ASSERT_TRUE(heard) << n;
        const WORD seq = static_cast<CAvsMsg_AUDIO_STREAM*>(heard.Get())->m_wSeqNum;
        ASSERT_EQ(seq, n % 5000) << n;
    }
}

// Three clients log in in turn and one leaves: each sees the control messages of the group in wire
// order: its login answer, the common capability text, the members' arrivals, its own, then the
// answers of the mode switches (mixed with three members, one-on-one again with two).
TEST_F(AvsServerTest, ThreeClientsSeeTheGroupInWireOrder)
{
    const WORD port = Start();
    auto next = [](MediaPeer& peer, size_t n) {
        std::vector<std::u16string> seen;
        while (seen.size() < n) {
            CObjPtr<CAvsMsg> m = FromRecord(peer.control.ReadRecord());
            if (!m)
                break;
            switch (m->GetType()) {
            case AVSMSGID_CODEC_INFO_CHANGE:
                seen.push_back(u"CODEC " + static_cast<CAvsMsg_CODEC_INFO_CHANGE*>(m.Get())->m_strText);
                break;
            case AVSMSGID_CLIENT_UP:
                seen.push_back(u"UP " + static_cast<CAvsMsg_CLIENT_UP*>(m.Get())->m_strUserId);
                break;
            case AVSMSGID_CLIENT_DOWN:
                seen.push_back(u"DOWN " + static_cast<CAvsMsg_CLIENT_DOWN*>(m.Get())->m_strUserId);
                break;
            case AVSMSGID_AUDIO_IN_ON_RES:
                seen.push_back(u"AUDIO_IN " + U16(static_cast<CAvsMsg_AUDIO_IN_ON_RES*>(m.Get())->m_wStreamId));
                break;
            default:
                seen.push_back(m->GetName());
            }
        }
        return seen;
    };
    using Seen = std::vector<std::u16string>;
    const std::u16string capsA = u"r=all;vc=vp8,h264,vp7", capsB = u"r=all;vc=vp8,vp7", capsC = u"r=all;vc=vp8";
    // The common sets, narrowed member by member.
    VideoCapabilityInfo ab(capsA), b(capsB), c(capsC);
    ab.Intersect(b);
    const std::u16string textAB = ab.ToString();
    VideoCapabilityInfo abc(textAB);
    abc.Intersect(c);
    const std::u16string textABC = abc.ToString();
    ASSERT_NE(textAB, textABC);

    MediaPeer pa(port, u"a", 7, u"media", capsA);
    EXPECT_EQ(next(pa, 1), (Seen{u"UP a"}));
    const WORD mixer = CAvsGroup::Find(u"media")->GetMixerStreamId();
    EXPECT_EQ(pa.AudioIn(), mixer);
    MediaPeer pb(port, u"b", 7, u"media", capsB);
    EXPECT_EQ(next(pb, 3), (Seen{u"CODEC " + textAB, u"UP a", u"UP b"}));
    EXPECT_EQ(next(pa, 2), (Seen{u"CODEC " + textAB, u"UP b"}));
    const WORD streamB = pb.AudioOut();
    EXPECT_EQ(next(pa, 1), (Seen{u"AUDIO_IN " + U16(streamB)})) << "a now hears b directly";

    auto pc = std::make_unique<MediaPeer>(port, u"c", 7, u"media", capsC);
    EXPECT_EQ(next(*pc, 4), (Seen{u"CODEC " + textABC, u"UP a", u"UP b", u"UP c"}));
    EXPECT_EQ(next(pa, 3), (Seen{u"CODEC " + textABC, u"UP c", u"AUDIO_IN " + U16(mixer)})) << "mixed mode";
    EXPECT_EQ(next(pb, 2), (Seen{u"CODEC " + textABC, u"UP c"}));
    pc.reset();
    EXPECT_EQ(next(pa, 2), (Seen{u"DOWN c", u"AUDIO_IN " + U16(streamB)})) << "one-on-one again";
    EXPECT_EQ(next(pb, 1), (Seen{u"DOWN c"}));
}

// A group of three over their stream connections is mixed by the server's own thread, on the mix
// clock: each period the peers send a tone's frame, the test moves the clock on once the server has
// taken them in and waits for the period to be mixed (it never mixes itself), and each peer is sent
// the other two's tones, not its own, under the mixer's stream id, once the server's pre-buffering is
// over.
TEST_F(AvsServerTest, TheServersThreadMixesAGroupOfThreeOnItsClock)
{
    auto mixUs = std::make_shared<std::atomic<int64_t>>(1'000'000);
    server->SetMixClock([mixUs] { return mixUs->load(); });
    const WORD port = Start();
    const double tones[] = {1000, 1500, 700};
    std::vector<std::unique_ptr<MediaPeer>> peers;
    for (const char16_t* name : {u"a", u"b", u"c"}) {
        peers.push_back(std::make_unique<MediaPeer>(port, name, 7));
        peers.back()->SetTransport(CUserBase::kProtocolTcp);
    }
    CObjPtr<CAvsGroup> group = CAvsGroup::Find(u"media");
    ASSERT_TRUE(group);
    std::vector<ToneSender> senders;
    std::vector<CObjPtr<InputAudioStream>> inputs;
    for (size_t i = 0; i < peers.size(); ++i) {
        const WORD id = peers[i]->AudioOut();
        ASSERT_NE(id, 0);
        ASSERT_EQ(peers[i]->AudioIn(), group->GetMixerStreamId()) << "mixed mode";
        senders.emplace_back(tones[i], id);
        inputs.push_back(InputAudioStream::Find(id));
        ASSERT_TRUE(inputs.back());
    }
    CObjPtr<AudioMixerStream> mixer = group->GetMixer();
    server->MixAudio(); // starts the mixer's count at the clock's start
    constexpr int kPeriods = 40;
    for (int period = 1; period <= kPeriods; ++period) {
        for (size_t i = 0; i < peers.size(); ++i)
            peers[i]->Media(*senders[i].Next());
        ASSERT_TRUE(Eventually([&] {
            return std::all_of(inputs.begin(), inputs.end(), [&](auto& in) { return in->GetReceivedCount() == ULONGLONG(period); });
        }));
        mixUs->fetch_add(AudioMixerStream::kPeriodUs);
        ASSERT_TRUE(Eventually([&] { return mixer->GetMixedPeriods() == uint64_t(period); })) << period;
    }
    std::unique_ptr<CAudioDecoder> decoder(CreateAudioDecoder(kDefaultAudioCodecType));
    for (size_t listener = 0; listener < peers.size(); ++listener) {
        SCOPED_TRACE(listener);
        // The server's pre-buffering (120 ms) holds back the first periods; then one frame a period.
        std::vector<std::vector<float>> heard;
        for (int n = 0; n < kPeriods - 10; ++n) {
            CObjPtr<CAvsMsg> m = peers[listener]->ReceiveMedia();
            ASSERT_TRUE(m) << n;
            ASSERT_EQ(m->GetType(), AVSMSGID_AUDIO_STREAM);
            auto* audio = static_cast<CAvsMsg_AUDIO_STREAM*>(m.Get());
            EXPECT_EQ(audio->m_wStreamId, group->GetMixerStreamId());
            std::vector<float> pcm(kToneSenderFrame);
            int kind = 0;
            ASSERT_TRUE(decoder->Decode(audio->m_payload.GetData(), &kind, pcm.data()));
            heard.push_back(std::move(pcm));
        }
        for (size_t f = 5; f < heard.size(); ++f)
            for (size_t sender = 0; sender < peers.size(); ++sender) {
                const double share = velmo_test::ToneShare(heard[f], tones[sender], kToneSenderRate);
                if (sender == listener)
                    EXPECT_LT(share, 0.02) << f << ": not its own";
                else
                    EXPECT_GT(share, 0.2) << f << ": " << sender;
            }
    }
    inputs.clear();
    mixer = nullptr;
    group = nullptr;
    peers.clear();
    ExpectAllReleased();
}

// The local user is the one that logs in from this machine (127.0.0.1 or the host name's address); a
// login from another address (127.0.0.2 on the loopback here) is not.
TEST_F(AvsServerTest, LocalUserOnlyFromThisMachinesAddresses)
{
    const WORD port = Start();
    auto login = [&](RawClient& client, const std::u16string& userId) {
        MediaPeer::Handshake(client);
        CAvsMsg_LOGIN2 l;
        l.m_strUserId = userId;
        l.m_strInstanceId = userId;
        l.m_strSessionId = u"g";
        l.m_bVersion = 7;
        client.Send(AppData(Frame(l)));
        return MediaPeer::NextOn(client, AVSMSGID_LOGIN_RES);
    };
    RawClient other(port, SOCK_STREAM, "127.0.0.2");
    ASSERT_TRUE(login(other, u"remote"));
    ASSERT_TRUE(server->WaitPrivateIdle(kWaitLimitMs));
    EXPECT_FALSE(server->GetLocalUser());
    RawClient here(port);
    ASSERT_TRUE(login(here, u"host"));
    ASSERT_TRUE(server->WaitPrivateIdle(kWaitLimitMs));
    CObjPtr<CAvsUser> local = server->GetLocalUser();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->GetUserId(), u"host");
    local = nullptr;
    other.Close();
    here.Close();
    ExpectAllReleased();
    EXPECT_FALSE(server->GetLocalUser());
}

// The server's side of a user's connections, to see which socket carries what.
CObjPtr<CAvsUser> ServerUser(DWORD clientId)
{
    return CObjPtr<CAvsUser>(dynamic_cast<CAvsUser*>(CUserBase::FindByClientId(clientId).Get()));
}

Bytes TransportFrame(DWORD clientId, LONG transport)
{
    CAvsMsg_SET_TRANSPORT_PROTO t;
    t.m_dwClientId = clientId;
    t.m_dwTransport = DWORD(transport);
    return AppData(Frame(t));
}

Bytes LoginFrame(const std::u16string& userId, const std::u16string& group)
{
    CAvsMsg_LOGIN2 l;
    l.m_strUserId = userId;
    l.m_strInstanceId = userId;
    l.m_strSessionId = group;
    l.m_bVersion = 7;
    return AppData(Frame(l));
}

// Whether anything has arrived on the client's socket so far.
bool HasPending(RawClient& c)
{
    pollfd p{c.fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// SET_TRANSPORT_PROTO binds a stream connection only to the login it names: on that login's own
// connections, or once on a connection of no login from the login's own address accepted after the
// login. A stranger on another address, another user's connections and a stranger on the same address
// once the stream connections are up are dropped: a keeps its stream connection and its audio, the
// stranger hears nothing, and the stranger's close logs nobody out.
TEST_F(AvsServerTest, ForeignTransportMessagesTakeNoUserOver)
{
    const WORD port = Start();
    {
        MediaPeer a(port, u"a", 7), b(port, u"b", 7);
        a.SetTransport(CUserBase::kProtocolTcp);
        b.SetTransport(CUserBase::kProtocolTcp);
        const WORD audioId = b.AudioOut();
        ASSERT_NE(audioId, 0);
        ASSERT_EQ(a.AudioIn(), audioId);
        const CObjPtr<CTcpSocketEx> aStream = ServerUser(a.clientId)->GetStreamSocket();
        const CObjPtr<CTcpSocketEx> bControl = ServerUser(b.clientId)->GetControlSocket();
        ASSERT_TRUE(aStream);

        RawClient stranger(port, SOCK_STREAM, "127.0.0.2");
        RawClient neighbour(port); // the victim's own address, as behind one NAT
        MediaPeer::Handshake(stranger);
        MediaPeer::Handshake(neighbour);
        ASSERT_TRUE(stranger.Send(TransportFrame(a.clientId, CUserBase::kProtocolTcp)));
        ASSERT_TRUE(neighbour.Send(TransportFrame(a.clientId, CUserBase::kProtocolTcp)));
        ASSERT_TRUE(neighbour.Send(TransportFrame(a.clientId, CUserBase::kProtocolUnicastUdp)));
        ASSERT_TRUE(b.control.Send(TransportFrame(a.clientId, CUserBase::kProtocolUnicastUdp)));
        ASSERT_TRUE(b.stream->Send(TransportFrame(a.clientId, CUserBase::kProtocolUnicastUdp)));
        for (RawClient* c : {&stranger, &neighbour, &b.control, b.stream.get()})
            ASSERT_TRUE(Handled(*c));
        EXPECT_EQ(ServerUser(a.clientId)->GetStreamSocket().Get(), aStream.Get());
        EXPECT_EQ(ServerUser(a.clientId)->GetTransportProtocol(), CUserBase::kProtocolTcp);
        EXPECT_EQ(CAvsUser::FindBySocket(CObjPtr<CASocket>(bControl.Get())).Get(), ServerUser(b.clientId).Get());
        for (WORD n = 1; n <= 3; ++n)
            EXPECT_TRUE(Talk(b, a, audioId, n)) << n;
        EXPECT_FALSE(HasPending(neighbour)) << "the neighbour hears nothing";

        stranger.Close();
        neighbour.Close();
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 4; }));
        EXPECT_TRUE(ServerUser(a.clientId)) << "the strangers' close logged nobody out";
        EXPECT_TRUE(Talk(b, a, audioId, 4));
        const auto lines = Lines();
        EXPECT_EQ(CountHaving(lines, u"SET_TRANSPORT_PROTO dropped"), 5u);
        EXPECT_TRUE(Has(lines, u"would replace the stream connection of client [a]"));
    }
    ExpectAllReleased();
}

// A login that runs on datagrams has only its control connection: the first connection of no login
// from its address accepted after the login becomes its stream connection, one accepted before the
// login never does, and neither does a later one.
TEST_F(AvsServerTest, AStreamConnectionIsBoundOnceAndOnlyAfterTheLogin)
{
    const WORD port = Start();
    {
        RawClient early(port);
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 1; }));
        MediaPeer c(port, u"c", 7);
        ASSERT_NE(c.clientId, 0u);
        c.SetTransport(CUserBase::kProtocolUnicastUdp);
        const CObjPtr<CTcpSocketEx> control = ServerUser(c.clientId)->GetControlSocket();
        ASSERT_EQ(ServerUser(c.clientId)->GetStreamSocket().Get(), control.Get());

        MediaPeer::Handshake(early);
        ASSERT_TRUE(early.Send(TransportFrame(c.clientId, CUserBase::kProtocolTcp)));
        ASSERT_TRUE(Handled(early));
        EXPECT_EQ(ServerUser(c.clientId)->GetStreamSocket().Get(), control.Get());

        RawClient first(port), second(port);
        MediaPeer::Handshake(first);
        MediaPeer::Handshake(second);
        ASSERT_TRUE(first.Send(TransportFrame(c.clientId, CUserBase::kProtocolTcp)));
        ASSERT_TRUE(Eventually([&] { return ServerUser(c.clientId)->GetStreamSocket().Get() != control.Get(); }));
        const CObjPtr<CTcpSocketEx> bound = ServerUser(c.clientId)->GetStreamSocket();
        EXPECT_EQ(ServerUser(c.clientId)->GetTransportProtocol(), CUserBase::kProtocolTcp);
        ASSERT_TRUE(second.Send(TransportFrame(c.clientId, CUserBase::kProtocolTcp)));
        ASSERT_TRUE(Handled(second));
        // The bound stream connection itself still changes the transport.
        ASSERT_TRUE(first.Send(TransportFrame(c.clientId, CUserBase::kProtocolUnicastUdp)));
        ASSERT_TRUE(Eventually([&] { return ServerUser(c.clientId)->GetTransportProtocol() == CUserBase::kProtocolUnicastUdp; }));
        EXPECT_EQ(ServerUser(c.clientId)->GetStreamSocket().Get(), bound.Get());

        early.Close();
        second.Close();
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 2; }));
        EXPECT_TRUE(ServerUser(c.clientId)) << "the refused connections' close logged nobody out";
    }
    ExpectAllReleased();
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, u"was accepted before the login of client [c]"));
    EXPECT_TRUE(Has(lines, u"would replace the stream connection of client [c]"));
}

// A connection carries one login: further LOGIN2 messages on it (other users, its own user again)
// and on its user's stream connection are dropped unanswered, the user goes on, and closing the
// connections leaves nothing behind, however often it is repeated.
TEST_F(AvsServerTest, OneLoginPerConnection)
{
    const WORD port = Start();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        MediaPeer a(port, u"a", 7);
        ASSERT_NE(a.clientId, 0u);
        a.SetTransport(CUserBase::kProtocolTcp);
        for (const char16_t* other : {u"x", u"y", u"a"}) {
            ASSERT_TRUE(a.control.Send(LoginFrame(other, u"media")));
            ASSERT_TRUE(a.stream->Send(LoginFrame(other, u"media")));
        }
        ASSERT_TRUE(server->WaitPrivateIdle(kWaitLimitMs));
        EXPECT_EQ(CUserBase::CountByClientId(), 1u);
        EXPECT_EQ(CAvsUser::CountBySocket(), 2u);
        CAvsMsg_AUDIO_OUT_ON out;
        out.m_dwValue = a.clientId;
        a.Control(out);
        CObjPtr<CAvsMsg> next = FromRecord(a.control.ReadRecord());
        ASSERT_TRUE(next);
        EXPECT_EQ(next->GetType(), AVSMSGID_AUDIO_OUT_ON_RES) << "no answer to the dropped logins";
        ASSERT_TRUE(ServerUser(a.clientId));
    }
    ExpectAllReleased();
    EXPECT_TRUE(Has(Lines(), u"LOGIN2 for x dropped: the connection carries the login of a"));
}

// A peer that logs in on a plain connection, sends a session key that does not import and hangs up,
// over and over: the refused key's close runs on the private thread after the login has been made
// whole, so each login is logged out again and gives its ids back. A genuine login afterwards still
// gets an id.
TEST_F(AvsServerTest, RefusedSessionKeysAfterALoginLeaveNothingHeld)
{
    // No cap refuses a connection here: a handshake left unanswered means the server has stopped.
    CAvsServer::ConnectionLimits limits;
    limits.total = limits.perAddress = 1000;
    server->SetConnectionLimits(limits);
    const WORD port = Start();
    CAvsMsg_CLIENT_CIPHER_SPEC junk;
    Bytes blob(140);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = BYTE(i * 31 + 5);
    junk.m_payload.Write(blob.data(), DWORD(blob.size()));
    const Bytes key = AppData(Frame(junk));
    for (unsigned i = 0; i < 200; ++i) {
        RawClient peer(port);
        ASSERT_TRUE(peer.Send(Hello({4})));
        ASSERT_FALSE(peer.ReadRecord().empty()) << "connection " << i << " is not answered";
        ASSERT_FALSE(peer.ReadRecord().empty()) << "connection " << i << " is not answered";
        Bytes login = LoginFrame(u"m" + U16(i), u"g");
        // The key right behind the login (one receive reads both), or once the login is answered,
        // while the server may still be entering the user into its group.
        if (i % 2) {
            login.insert(login.end(), key.begin(), key.end());
            peer.Send(login);
        } else {
            peer.Send(login);
            MediaPeer::NextOn(peer, AVSMSGID_LOGIN_RES);
            peer.Send(key);
        }
        peer.Close();
    }
    ExpectAllReleased();
    EXPECT_TRUE(Has(Lines(), u"Invalid SSL encryption key received from 127.0.0.1:"));

    MediaPeer genuine(port, u"genuine", 7, u"g");
    EXPECT_NE(genuine.clientId, 0u) << "a login after the refused keys gets an id";
    genuine.control.Close();
    genuine.udp.Close();
    ExpectAllReleased();
}

// A peer that speaks no relay records (an HTTP request, a TLS alert) is closed at once, not when its
// bytes have filled a block or the login time-out has passed.
TEST_F(AvsServerTest, NonRelayPeersAreClosedAtOnce)
{
    const WORD port = Start();
    const Bytes http = {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '0', '\r', '\n', '\r', '\n'};
    const Bytes alert = {21, 3, 1, 0, 2, 2, 40};
    for (const Bytes& bytes : {http, alert}) {
        RawClient c(port);
        ASSERT_TRUE(c.Send(bytes));
        EXPECT_TRUE(c.PeerClosed());
    }
    ExpectAllReleased();
}

// While a and b talk over TCP, a third host opens idle sockets beyond its cap (the rest are closed
// at once), logs in twice on one of them and sends a transport message in a's name; a fourth host
// fills the overall cap and a fifth is closed at once. Once the login time-out has passed on the
// server's clock every connection without a login is closed. The call goes on throughout, a new host
// connects again afterwards, and nothing is left behind.
TEST_F(AvsServerTest, ConnectionCapsAndLoginTimeOutUnderAFlood)
{
    std::atomic<int64_t> now{5'000'000};
    server->SetClock([&] { return now.load(); });
    CAvsServer::ConnectionLimits limits;
    limits.total = 12;
    limits.perAddress = 4;
    limits.loginTimeoutMs = 10000;
    server->SetConnectionLimits(limits);
    const WORD port = Start();
    {
        MediaPeer a(port, u"a", 7), b(port, u"b", 7);
        a.SetTransport(CUserBase::kProtocolTcp);
        b.SetTransport(CUserBase::kProtocolTcp);
        const WORD audioId = a.AudioOut();
        ASSERT_EQ(b.AudioIn(), audioId);
        WORD n = 0;
        ASSERT_TRUE(Talk(a, b, audioId, ++n));

        auto flood = [&](const char* from, size_t count) { return Flood(port, from, count); };
        auto third = flood("127.0.0.2", 10);
        EXPECT_EQ(WaitClosed(third, 6), 6u);
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 8; }));
        ASSERT_TRUE(Talk(a, b, audioId, ++n));
        // One kept socket logs in (and again as another user), one speaks for a.
        std::vector<RawClient*> kept;
        for (const auto& c : third) {
            pollfd p{c->fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0)
                kept.push_back(c.get());
        }
        ASSERT_EQ(kept.size(), 4u);
        MediaPeer::Handshake(*kept[0]);
        kept[0]->Send(LoginFrame(u"x", u"elsewhere"));
        ASSERT_TRUE(MediaPeer::NextOn(*kept[0], AVSMSGID_LOGIN_RES));
        kept[0]->Send(LoginFrame(u"y", u"elsewhere"));
        MediaPeer::Handshake(*kept[1]);
        kept[1]->Send(TransportFrame(a.clientId, CUserBase::kProtocolUnicastUdp));
        ASSERT_TRUE(Talk(a, b, audioId, ++n));

        auto fourth = flood("127.0.0.3", 6);
        EXPECT_EQ(WaitClosed(fourth, 2), 2u);
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 12; }));
        auto fifth = flood("127.0.0.4", 1);
        EXPECT_EQ(WaitClosed(fifth, 1), 1u) << "the overall cap";
        ASSERT_TRUE(Talk(a, b, audioId, ++n));

        // Just before the time-out nothing closes; just after it, every connection without a login.
        now += 9'999'000;
        server->RequestStatusPass();
        ASSERT_TRUE(server->WaitPrivateIdle(kWaitLimitMs));
        EXPECT_EQ(server->GetConnectedCount(), 12u);
        now += 2'000;
        server->RequestStatusPass();
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 5; }));
        EXPECT_EQ(WaitClosed(third, 9), 9u);
        EXPECT_EQ(WaitClosed(fourth, 6), 6u);
        EXPECT_EQ(CUserBase::CountByClientId(), 3u) << "a, b and x";
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(Talk(a, b, audioId, ++n));
        EXPECT_EQ(ServerUser(a.clientId)->GetTransportProtocol(), CUserBase::kProtocolTcp);

        auto later = flood("127.0.0.4", 1);
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedCount() == 6; })) << "room again";
    }
    ExpectAllReleased();
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, u"refused: 4 connections from 127.0.0.2"));
    EXPECT_TRUE(Has(lines, u"refused: 12 connections in all"));
    EXPECT_TRUE(Has(lines, u"closed: no login within 10000 ms"));
}

// A media-session client on a fake sound back end whose sent audio messages are counted.
class ToneClient : public CAvsClientImpl {
public:
    ToneClient(std::shared_ptr<audio::FakeBackend> sound, double hz)
        : CAvsClientImpl(sound, false, nullptr, false), backend(std::move(sound))
    {
        backend->SetMicSignal([hz](uint64_t i) { return int16_t(8000 * std::sin(2 * M_PI * hz * double(i) / kEngineRate)); });
        Init(); // the client's thread meets this class whole
    }
    // The client's thread calls back into this class (the counted send): it stops before
    // this part of the object goes.
    ~ToneClient() override { Uninit(); }
    void SendAudioStream(CAvsMsg_AUDIO_STREAM* msg) override
    {
        sent.fetch_add(1);
        CAvsClientImpl::SendAudioStream(msg);
    }
    void Join(WORD port, const std::u16string& user)
    {
        CObjPtr<CJoinSessionParams> p = new CJoinSessionParams;
        p->m_Host = u"127.0.0.1";
        p->m_Port = port;
        p->m_User = user;
        p->m_Session = u"s1";
        p->m_Timeout = 5000;
        p->m_LocalUdpPort = WORD(testsupport::PickFreeLoopbackPort());
        p->m_pEvents = CObjPtr<CAvsClient_Events>(events.Get());
        m_bUdpEnabled = 0;
        JoinSession(p.Get());
    }
    // Runs everything queued on the client thread so far.
    bool Settle()
    {
        CObjPtr<CTaskMarshl> mark = new CTask_LeaveSession(this, [] {}, true);
        return Queue(mark) && WaitForSingleObject(mark->GetCompletionEvent(), kWaitLimitMs) == WAIT_OBJECT_0;
    }
    bool SettleMedia()
    {
        CObjPtr<CMediaManagerCommandTask> t = m_spMediaMgr->PushCommand(12);
        return t && t->Wait(kWaitLimitMs);
    }

    std::shared_ptr<audio::FakeBackend> backend;
    CObjPtr<avsclient_tests::StubEvents> events = new avsclient_tests::StubEvents;
    std::atomic<ULONGLONG> sent{0};
};

// Two media-session clients in one session of the in-process server: each one's microphone tone comes
// out of the other's speaker, and once both have left and gone the server holds nothing of them.
TEST_F(AvsServerTest, TwoSessionClientsHearEachOther)
{
    server->SetGroupId(u"s1");
    const WORD port = Start();
    auto a = std::make_unique<ToneClient>(std::make_shared<audio::FakeBackend>(), 1000);
    auto b = std::make_unique<ToneClient>(std::make_shared<audio::FakeBackend>(), 1500);
    a->Join(port, u"alice");
    ASSERT_TRUE(a->events->Has("Join:0"));
    b->Join(port, u"bob");
    ASSERT_TRUE(b->events->Has("Join:0"));
    const DWORD aliceId = CUserBase::FindByUserId(u"alice")->GetClientId();
    const DWORD bobId = CUserBase::FindByUserId(u"bob")->GetClientId();
    ASSERT_TRUE(a->events->Has("Up:bob:" + std::to_string(bobId)));
    ASSERT_TRUE(b->events->Has("Up:alice:" + std::to_string(aliceId)));
    std::vector<CObjPtr<IMMFullDuplex>> engines;
    // The level is the codec's alone: the echo canceller's gain control stays out, as in a quiet room.
    testsupport::TempFolder dir{"velmo-two-clients"};
    const std::u16string ini = win::Utf8ToUtf16(dir.Path()) + u"/velmo.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"config", u"DisableAEC", u"1", ini.c_str()));
    for (ToneClient* c : {a.get(), b.get()}) {
        c->m_spMediaMgr->SetIniPath(ini);
        c->CreateMedia(new CMediaParams, u"");
        c->AudioOutOn();
        c->AudioInOn();
        ASSERT_TRUE(c->events->Has("AudioOutOnRes:0"));
        ASSERT_TRUE(c->events->Has("AudioInOnRes:0"));
        // Twice: the engine's start is queued while the media's creation runs.
        ASSERT_TRUE(c->SettleMedia() && c->SettleMedia());
        ASSERT_TRUE(c->m_spMediaMgr->IsAudioEngineRunning());
        engines.emplace_back(static_cast<IMMFullDuplex*>(c->m_spMediaMgr->GetAudioEngine().Get()));
    }

    // 10 ms of virtual sound at a time: both microphones record and send, then each speaker plays once
    // everything the other sent so far has arrived, so the pace of the machine changes nothing.
    for (int ms = 0; ms < 3000; ms += 10) {
        for (size_t i = 0; i < 2; ++i) {
            (i == 0 ? a : b)->backend->Advance(10);
            engines[i]->PumpCapture();
        }
        ASSERT_TRUE(Eventually([&] {
            return b->GetReceivedAudioCount() >= a->sent.load() && a->GetReceivedAudioCount() >= b->sent.load();
        })) << ms << " ms: " << a->sent << " sent by alice, " << b->GetReceivedAudioCount() << " received by bob";
        for (auto& engine : engines)
            engine->TopUp();
    }
    EXPECT_GT(a->sent.load(), 100u);
    const std::vector<int16_t> heardByB = b->backend->Played(), heardByA = a->backend->Played();
    // Tone shares in 20 ms blocks after the first second (pre-buffering and the codec's start).
    auto Share = [](const std::vector<int16_t>& s, double hz) {
        return velmo_test::MeanToneShare(s, hz, kEngineRate, kEngineRate, kEngineRate / 50);
    };
    EXPECT_GT(Share(heardByB, 1000), 0.5);
    EXPECT_LT(Share(heardByB, 1500), 0.05) << "bob hears only alice";
    EXPECT_GT(Share(heardByA, 1500), 0.5);
    EXPECT_LT(Share(heardByA, 1000), 0.05) << "alice hears only bob";

    engines.clear();
    for (ToneClient* c : {a.get(), b.get()}) {
        c->LeaveSession();
        ASSERT_TRUE(c->Settle());
        EXPECT_EQ(c->GetState(), CAvsClientImpl::kIdle);
    }
    a.reset();
    b.reset();
    CQOSControl::ResetAll();
    g_DbgDisableAEC = 0; // process-wide, read from the settings at the media's creation
    ExpectAllReleased();
}

} // namespace

namespace {

// Telephone lines that keep what the server hands them: each message as "<type> <caller's client id>"
// and each caller that left as "left <client id>".
struct RecordingLines : ITelephoneLines {
    void OnPhoneMsg(CObjPtr<CUserBase> caller, CObjPtr<CAvsMsg> message) override
    {
        Add(std::to_string(message->GetType()) + " " + std::to_string(caller->GetClientId()));
    }
    void OnCallerLeft(CObjPtr<CUserBase> caller) override { Add("left " + std::to_string(caller->GetClientId())); }
    void Add(const std::string& entry)
    {
        std::lock_guard g(lock);
        entries.push_back(entry);
    }
    std::vector<std::string> Get()
    {
        std::lock_guard g(lock);
        return entries;
    }
    std::mutex lock;
    std::vector<std::string> entries;
};

} // namespace

// The telephone messages are the installed lines' business: without lines each is dropped with one
// log line; with them each reaches them with the user of the connection it came on, a call placed in
// another user's name goes nowhere, and the caller's leaving is told.
TEST_F(AvsServerTest, TelephoneMessagesGoToTheInstalledLinesElseAreDropped)
{
    const WORD port = Start();
    MediaPeer a(port, u"a", 7), b(port, u"b", 7);
    ASSERT_NE(a.clientId, 0u);
    CAvsMsg_PHONE_MAKE_CALL call;
    call.m_dwClientId = a.clientId;
    call.m_strNumber = u"+12125550123";
    a.Control(call);
    ASSERT_TRUE(Handled(a.control));

    auto lines = std::make_shared<RecordingLines>();
    server->SetTelephoneLines(lines);
    CAvsMsg_PHONE_MAKE_CALL forB;
    forB.m_dwClientId = b.clientId; // a speaking for b
    forB.m_strNumber = call.m_strNumber;
    a.Control(forB);
    a.Control(call);
    CAvsMsg_PHONE_PLAY_DTMF tone;
    tone.m_dwValue = 77;
    tone.m_strText = u"1";
    a.Control(tone);
    ASSERT_TRUE(Handled(a.control));
    CAvsMsg_PHONE_DROP_CALL drop;
    drop.m_dwValue = 77;
    b.Control(drop);
    ASSERT_TRUE(Handled(b.control));
    const std::string ida = std::to_string(a.clientId), idb = std::to_string(b.clientId);
    EXPECT_EQ(lines->Get(), (std::vector<std::string>{"200 " + ida, "205 " + ida, "202 " + idb}));

    a.control.Close();
    ASSERT_TRUE(Eventually([&] { return lines->Get().size() == 4; }));
    EXPECT_EQ(lines->Get().back(), "left " + ida);
    server->SetTelephoneLines(nullptr);
    EXPECT_EQ(CountHaving(Lines(), u"no telephone lines"), 1u) << "only the call before the lines came";
}
