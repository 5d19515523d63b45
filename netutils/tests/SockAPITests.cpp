#include "RelaySockTestSupport.h"
#include "netutils/SockAPI.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "runtime/ThreadPool.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kWaitLimitMs = 20000; // hang guard; no result depends on it

// What a test waits for: the results its callbacks got, and the threads they ran on.
class CCollector : public CAObject {
public:
    CCollector() : m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~CCollector() override
    {
        std::lock_guard g(m_lock); // a worker still in Add finishes first
        CloseHandle(m_event);
    }
    // The event is set under the lock: the test may let the collector go as soon as it sees the result.
    void Add(CObjPtr<CAsyncResult> r)
    {
        std::lock_guard g(m_lock);
        m_results.push_back(std::move(r));
        m_threads.push_back(GetCurrentThreadId());
        SetEvent(m_event);
    }
    // The n-th result, waiting for it at most `ms`.
    CObjPtr<CAsyncResult> Get(size_t n, DWORD ms = kWaitLimitMs)
    {
        for (;;) {
            {
                std::lock_guard g(m_lock);
                if (m_results.size() > n)
                    return m_results[n];
            }
            if (WaitForSingleObject(m_event, ms) != WAIT_OBJECT_0)
                return {};
        }
    }
    size_t Count()
    {
        std::lock_guard g(m_lock);
        return m_results.size();
    }
    DWORD Thread(size_t n)
    {
        std::lock_guard g(m_lock);
        return m_threads.at(n);
    }
    // The state to give a Begin call: it names this collector without holding it, so the results the
    // collector keeps do not keep it.
    CObjPtr<CAObject> State();
    static void OnDone(CObjPtr<CAsyncResult> r);

private:
    std::mutex m_lock;
    std::vector<CObjPtr<CAsyncResult>> m_results;
    std::vector<DWORD> m_threads;
    HANDLE m_event;
};

struct CCollectorLink : CAObject {
    explicit CCollectorLink(CCollector* t) : target(t) {}
    CCollector* const target;
};

CObjPtr<CAObject> CCollector::State() { return CObjPtr<CAObject>(new CCollectorLink(this)); }

void CCollector::OnDone(CObjPtr<CAsyncResult> r)
{
    static_cast<CCollectorLink*>(r->GetAsyncState().Get())->target->Add(r);
}

CIPEndPoint Loopback(WORD port) { return CIPEndPoint(htonl(INADDR_LOOPBACK), port); }

// A peer made with the system's own calls: a loopback listener on a port of its own.
struct RawListener : relaysock_tests::SystemSocket {
    explicit RawListener(int backlog = 4) : SystemSocket(SOCK_STREAM, backlog) {}
};

class SockTest : public relaysock_tests::AsyncSockTest {
protected:
    // The texts logged so far (logging ends here).
    std::vector<std::u16string> LoggedTexts() { return Logged(u"SockAPI"); }
    static size_t CountStarting(const std::vector<std::u16string>& texts, const std::u16string& start)
    {
        size_t n = 0;
        for (const auto& t : texts)
            n += t.rfind(start, 0) == 0;
        return n;
    }
    // A TCP socket connected to `port`.
    CObjPtr<CTcpSocket> Connected(WORD port)
    {
        CObjPtr<CTcpSocket> s = new CTcpSocket;
        CObjPtr<CCollector> c = new CCollector;
        EXPECT_TRUE(s->BeginConnect(Loopback(port), CCollector::OnDone, c->State()));
        CObjPtr<CAsyncResult> r = c->Get(0);
        EXPECT_TRUE(r);
        EXPECT_EQ(r ? CASocket::EndConnect(r) : 1u, 0u);
        EXPECT_TRUE(s->IsConnected());
        return s;
    }
};

// A 1 MiB stream through socat's echo comes back whole and in order through one receive at a time.
struct EchoState : CAObject {
    CObjPtr<CASocket> socket;
    std::vector<BYTE> got;
    CIoBuffer block;
    size_t expected = 0;
    DWORD error = 0;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~EchoState() override { CloseHandle(done); }
    static void OnReceive(CObjPtr<CAsyncResult> r)
    {
        auto* self = static_cast<EchoState*>(r->GetAsyncState().Get());
        const DWORD n = self->socket->EndReceive(r);
        self->error = CASocket::GetError(r);
        self->got.insert(self->got.end(), self->block.GetData(), self->block.GetData() + n);
        if (self->error || n == 0 || self->got.size() >= self->expected ||
            !self->socket->BeginReceive(self->block.GetData(), 0, OnReceive, CObjPtr<CAObject>(self)))
            SetEvent(self->done);
    }
};

TEST_F(SockTest, StreamEchoThroughSocatComesBackWholeAndInOrder)
{
    testsupport::ServerProcess socat;
    const WORD port = testsupport::PickFreeLoopbackPort();
    ASSERT_TRUE(socat.Start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                             "EXEC:cat"},
                            "", ""));
    ASSERT_TRUE(socat.WaitReady(port));
    CObjPtr<CTcpSocket> s = Connected(port);
    s->SetNoDelay();
    std::vector<BYTE> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = BYTE(i * 7 + (i >> 11));
    CObjPtr<EchoState> echo = new EchoState;
    echo->socket = s.Get();
    echo->expected = data.size();
    ASSERT_TRUE(s->BeginReceive(echo->block.GetData(), 0, EchoState::OnReceive, echo));
    for (size_t at = 0; at < data.size(); at += 65536) {
        CObjPtr<CAsyncResult> sent = s->BeginSend(data.data() + at, 65536, nullptr);
        ASSERT_TRUE(sent);
        EXPECT_EQ(CASocket::GetError(sent), 0u);
    }
    ASSERT_EQ(WaitForSingleObject(echo->done, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(echo->error, 0u);
    EXPECT_TRUE(echo->got == data);
    s->Close();
    echo->socket = nullptr;
}

// Begin calls that cannot start give no result; only a send on an unconnected socket says so.
TEST_F(SockTest, BeginCallsThatCannotStartGiveNoResult)
{
    CObjPtr<CTcpSocket> open = new CTcpSocket;
    CObjPtr<CTcpSocket> closed = new CTcpSocket;
    closed->Close();
    CObjPtr<CUdpSocket> udpClosed = new CUdpSocket;
    udpClosed->Close();
    CIoBuffer block;
    BYTE* b = block.GetData();
    CObjPtr<CAObject> none;
    struct Case {
        const char* what;
        std::function<CObjPtr<CAsyncResult>()> begin;
    };
    const Case cases[] = {
        {"receive on an open, unconnected socket", [&] { return open->BeginReceive(b, 0, CCollector::OnDone, none); }},
        {"send on an open, unconnected socket", [&] { return open->BeginSend(b, 10, none); }},
        {"receive on a closed socket", [&] { return closed->BeginReceive(b, 0, CCollector::OnDone, none); }},
        {"send on a closed socket", [&] { return closed->BeginSend(b, 10, none); }},
        {"connect of a closed socket", [&] { return closed->BeginConnect(Loopback(9), CCollector::OnDone, none); }},
        {"datagram send on a closed socket",
         [&] { return udpClosed->BeginSendTo(b, 10, Loopback(9), CCollector::OnDone, none); }},
        {"datagram receive on a closed socket",
         [&] { return udpClosed->BeginReceiveFrom(b, CCollector::OnDone, none); }},
        {"accept without a callback", [&] { return open->BeginAccept(new CTcpSocket, nullptr, none); }},
        {"accept into a closed socket",
         [&] { return open->BeginAccept(CObjPtr<CASocket>(closed.Get()), CCollector::OnDone, none); }},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.begin()) << c.what;

    // Offsets: 2,000 offers the last 25 bytes; at or past the block's end nothing starts.
    RawListener listener;
    CObjPtr<CTcpSocket> s = Connected(listener.port);
    const int peer = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_FALSE(s->BeginReceive(b, CIoBuffer::kBlockSize, CCollector::OnDone, none));
    EXPECT_FALSE(s->BeginReceive(b, 5000, CCollector::OnDone, none));
    EXPECT_FALSE(s->BeginReceive(nullptr, 0, CCollector::OnDone, none));
    CObjPtr<CCollector> got = new CCollector;
    std::memset(b, 0, CIoBuffer::kBlockSize);
    ASSERT_TRUE(s->BeginReceive(b, 2000, CCollector::OnDone, got->State()));
    std::vector<char> hundred(100, 'x');
    ASSERT_EQ(::write(peer, hundred.data(), hundred.size()), 100);
    CObjPtr<CAsyncResult> r = got->Get(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(s->EndReceive(r), 25u);
    EXPECT_EQ(b[1999], 0);
    EXPECT_EQ(b[2000], 'x');
    EXPECT_EQ(b[2024], 'x');
    ::close(peer);
    s->Close();

    const auto texts = LoggedTexts();
    EXPECT_EQ(CountStarting(texts, u"CASocket::BeginSend  - socket is not connected"), 1u);
    EXPECT_EQ(texts.size(), 1u);
}

// How completions end: an orderly close gives 0 bytes and no error, a reset peer 10054 (logged), a
// local close 995 (not logged); each calls back on a worker of the port.
TEST_F(SockTest, CompletionErrorsAndTheirLogLines)
{
    RawListener listener;
    CObjPtr<CTcpSocket> a = Connected(listener.port);
    const int peerA = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    CObjPtr<CTcpSocket> b = Connected(listener.port);
    const int peerB = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    CObjPtr<CTcpSocket> c = Connected(listener.port);
    CIoBuffer blockA, blockB, blockC;
    CObjPtr<CCollector> ra = new CCollector, rb = new CCollector, rc = new CCollector;
    ASSERT_TRUE(a->BeginReceive(blockA.GetData(), 0, CCollector::OnDone, ra->State()));
    ASSERT_TRUE(b->BeginReceive(blockB.GetData(), 0, CCollector::OnDone, rb->State()));
    ASSERT_TRUE(c->BeginReceive(blockC.GetData(), 0, CCollector::OnDone, rc->State()));

    ::close(peerA); // orderly
    linger hard{1, 0};
    ::setsockopt(peerB, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peerB); // reset
    c->Close();     // local

    CObjPtr<CAsyncResult> orderly = ra->Get(0), reset = rb->Get(0), aborted = rc->Get(0);
    ASSERT_TRUE(orderly && reset && aborted);
    EXPECT_EQ(CASocket::GetError(orderly), 0u);
    EXPECT_EQ(a->EndReceive(orderly), 0u);
    EXPECT_EQ(CASocket::GetError(reset), 10054u);
    EXPECT_EQ(CASocket::GetError(aborted), 995u);
    EXPECT_NE(ra->Thread(0), GetCurrentThreadId());
    a->Close();
    b->Close();

    const auto texts = LoggedTexts();
    EXPECT_EQ(CountStarting(texts, u"CASocket::OnProcessCompletion 0x"), 1u);
    for (const auto& t : texts)
        if (t.rfind(u"CASocket::OnProcessCompletion", 0) == 0) {
            EXPECT_NE(t.find(u" bRes:0 dwBytes:0 _Error:10054 - An existing connection was forcibly closed"),
                      std::u16string::npos)
                << log_tests::Narrow(t);
        }
}

// Immediate failures differ by kind: a stream send returns its error and calls nothing; a datagram
// receive calls back on a worker with the error.
TEST_F(SockTest, ImmediateFailuresOfStreamAndDatagramOperations)
{
    RawListener listener;
    CObjPtr<CTcpSocket> s = Connected(listener.port);
    ASSERT_EQ(s->Shutdown(1), 0);
    BYTE data[10] = {};
    CObjPtr<CAsyncResult> sent = s->BeginSend(data, sizeof data, nullptr);
    ASSERT_TRUE(sent);
    EXPECT_EQ(CASocket::GetError(sent), 10058u); // shut down for sending
    EXPECT_EQ(s->GetPendingSends(), 1);         // counted while the result lives
    sent = nullptr;
    EXPECT_EQ(s->GetPendingSends(), 0);

    CObjPtr<CUdpSocket> unbound = new CUdpSocket;
    CObjPtr<CCollector> c = new CCollector;
    CIoBuffer block;
    CObjPtr<CAsyncResult> r = unbound->BeginReceiveFrom(block.GetData(), CCollector::OnDone, c->State());
    ASSERT_TRUE(r);
    CObjPtr<CAsyncResult> called = c->Get(0);
    ASSERT_TRUE(called);
    EXPECT_EQ(called.Get(), r.Get());
    EXPECT_EQ(CASocket::GetError(r), 10022u);
    EXPECT_NE(c->Thread(0), GetCurrentThreadId());
    s->Close();
}

TEST_F(SockTest, ConnectEndsRefusedOrTimedOut)
{
    const WORD closedPort = testsupport::PickFreeLoopbackPort();
    CObjPtr<CTcpSocket> refused = new CTcpSocket;
    CObjPtr<CCollector> c = new CCollector;
    ASSERT_TRUE(refused->BeginConnect(Loopback(closedPort), CCollector::OnDone, c->State()));
    ASSERT_TRUE(c->Get(0));
    EXPECT_EQ(CASocket::EndConnect(c->Get(0)), 10061u);
    EXPECT_FALSE(refused->IsConnected());

    // A listener that never accepts, its queue of one filled by two plain connects, drops further SYNs.
    RawListener full(0);
    int fillers[2];
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(full.port);
    fillers[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fillers[0], reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    pollfd queued{full.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&queued, 1, int(kWaitLimitMs)), 1); // the listener's queue holds it: full now
    fillers[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fillers[1], reinterpret_cast<sockaddr*>(&to), sizeof to);
    CObjPtr<CTcpSocket> silent = new CTcpSocket;
    silent->SetConnectTimeout(300);
    CObjPtr<CCollector> t = new CCollector;
    ASSERT_TRUE(silent->BeginConnect(Loopback(full.port), CCollector::OnDone, t->State()));
    ASSERT_TRUE(t->Get(0));
    EXPECT_EQ(CASocket::EndConnect(t->Get(0)), 10060u);
    for (int f : fillers)
        ::close(f);

    CObjPtr<CTcpSocket> gone = new CTcpSocket;
    CObjPtr<CCollector> g = new CCollector;
    gone->Close();
    EXPECT_FALSE(gone->BeginConnect(Loopback(closedPort), CCollector::OnDone, g->State()));
}

TEST_F(SockTest, AcceptedSocketKnowsBothEnds)
{
    const WORD port = testsupport::PickFreeLoopbackPort();
    CObjPtr<CTcpSocket> listener = new CTcpSocket;
    listener->SetExclusiveAddrUse();
    listener->Bind(Loopback(port));
    listener->Listen();
    CObjPtr<CCollector> c = new CCollector;
    CObjPtr<CTcpSocket> fresh = new CTcpSocket;
    ASSERT_TRUE(listener->BeginAccept(CObjPtr<CASocket>(fresh.Get()), CCollector::OnDone, c->State()));
    EXPECT_TRUE(listener->IsAlive());

    testsupport::ServerProcess client;
    ASSERT_TRUE(client.Start({"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)}, "", ""));
    CObjPtr<CAsyncResult> r = c->Get(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(CASocket::GetError(r), 0u);
    CObjPtr<CASocket> accepted = listener->EndAccept(r);
    ASSERT_EQ(accepted.Get(), static_cast<CASocket*>(fresh.Get()));
    EXPECT_EQ(accepted->GetLocalEndPoint().ToString(), u"127.0.0.1:" + std::u16string(win::Utf8ToUtf16(std::to_string(port))));
    EXPECT_EQ(accepted->GetRemoteEndPoint().m_dwAddress, htonl(INADDR_LOOPBACK));
    EXPECT_NE(accepted->GetRemoteEndPoint().m_wPort, 0);

    // The socket is the connection: socat's end of input reaches it as an orderly close.
    accepted->SetConnected(true);
    CIoBuffer block;
    CObjPtr<CCollector> rr = new CCollector;
    ASSERT_TRUE(accepted->BeginReceive(block.GetData(), 0, CCollector::OnDone, rr->State()));
    ASSERT_TRUE(rr->Get(0));
    EXPECT_EQ(CASocket::GetError(rr->Get(0)), 0u);
    EXPECT_EQ(accepted->EndReceive(rr->Get(0)), 0u);
    accepted->Close();
    listener->Close();
    client.Stop();
}

// Datagrams through socat's echo, the sender read back; a send buffer set to its smallest keeps
// datagrams pending instead of dropping them.
TEST_F(SockTest, DatagramEchoAndAFullSendBuffer)
{
    testsupport::ServerProcess socat;
    const WORD port = testsupport::PickFreeLoopbackPort();
    ASSERT_TRUE(socat.Start({"socat", "UDP-RECVFROM:" + std::to_string(port) + ",bind=127.0.0.1,fork", "EXEC:cat"},
                            "", ""));
    CObjPtr<CUdpSocket> s = new CUdpSocket;
    s->SetReuseAddr();
    s->Bind(Loopback(0));
    CIoBuffer in;
    CObjPtr<CCollector> received = new CCollector;
    ASSERT_TRUE(s->BeginReceiveFrom(in.GetData(), CCollector::OnDone, received->State()));
    std::vector<BYTE> packet(548);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = BYTE(i);
    // socat binds its port a moment after it starts: send until the echo comes (the count only bounds
    // a hang; the first echo ends the loop).
    CObjPtr<CCollector> sent = new CCollector;
    for (int tries = 0; tries < 100 && received->Count() == 0; ++tries) {
        ASSERT_TRUE(s->BeginSendTo(packet.data(), DWORD(packet.size()), Loopback(port), CCollector::OnDone, sent->State()));
        CObjPtr<CAsyncResult> r = sent->Get(size_t(tries));
        ASSERT_TRUE(r);
        EXPECT_EQ(CASocket::GetError(r), 0u);
        received->Get(0, 100); // the echo, or another try
    }
    CObjPtr<CAsyncResult> echo = received->Get(0);
    ASSERT_TRUE(echo);
    CIPEndPoint from;
    EXPECT_EQ(CASocket::EndReceiveFrom(echo, from), 548u);
    EXPECT_EQ(from.ToString(), u"127.0.0.1:" + std::u16string(win::Utf8ToUtf16(std::to_string(port))));
    EXPECT_EQ(0, std::memcmp(in.GetData(), packet.data(), packet.size()));
    s->Close();

    // 300 datagrams through the smallest send buffer to a receiver that reads nothing yet: every send
    // completes without error once the receiver's buffer takes them.
    const int sink = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int big = 4 << 20;
    ::setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ::bind(sink, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::getsockname(sink, reinterpret_cast<sockaddr*>(&at), &len);
    CObjPtr<CUdpSocket> sender = new CUdpSocket;
    sender->SetSendBufferSize();
    CObjPtr<CCollector> done = new CCollector;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(sender->BeginSendTo(packet.data(), DWORD(packet.size()), Loopback(ntohs(at.sin_port)),
                                        CCollector::OnDone, done->State()));
    ASSERT_TRUE(done->Get(299));
    for (size_t i = 0; i < 300; ++i)
        EXPECT_EQ(CASocket::GetError(done->Get(i)), 0u) << i;
    int arrived = 0;
    char buf[600];
    while (::recv(sink, buf, sizeof buf, MSG_DONTWAIT) == 548)
        ++arrived;
    EXPECT_EQ(arrived, 300);
    ::close(sink);
    sender->Close();
}

// A socket that skips the port on success: a send without callback is done when BeginSendTo returns, a
// send or receive with a callback still gets it on a worker with its byte count, and a receive asked to
// finish at once hands a waiting datagram back in the call without its callback.
TEST_F(SockTest, SkippingThePortFinishesImmediateSuccessesInTheCall)
{
    relaysock_tests::SystemSocket peer(SOCK_DGRAM);
    CObjPtr<CUdpSocket> s = new CUdpSocket;
    s->Bind(Loopback(0));
    ASSERT_TRUE(s->SkipPortOnSuccess());
    const DWORD test = GetCurrentThreadId();
    const BYTE packet[] = {1, 2, 3, 4, 5, 6, 7};
    char buf[64];

    CObjPtr<CAsyncResult> quiet = s->BeginSendTo(packet, sizeof packet, Loopback(peer.port), nullptr, nullptr);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(CASocket::GetError(quiet), 0u);
    EXPECT_EQ(static_cast<CAsyncResult_Socket*>(quiet.Get())->m_buf.len, sizeof packet);
    sockaddr_in to{}; // where the socket is, as its datagram tells
    socklen_t toLength = sizeof to;
    EXPECT_EQ(::recvfrom(peer.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&to), &toLength),
              ssize_t(sizeof packet));
    EXPECT_EQ(s->GetPendingSends(), 1) << "counted while its result is held";
    quiet = nullptr;
    EXPECT_EQ(s->GetPendingSends(), 0);

    CObjPtr<CCollector> sent = new CCollector;
    ASSERT_TRUE(s->BeginSendTo(packet, 5, Loopback(peer.port), CCollector::OnDone, sent->State()));
    CObjPtr<CAsyncResult> r = sent->Get(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(static_cast<CAsyncResult_Socket*>(r.Get())->m_buf.len, 5u);
    EXPECT_NE(sent->Thread(0), test);
    EXPECT_EQ(::recv(peer.fd, buf, sizeof buf, 0), 5);

    auto send = [&](const char* text) {
        ASSERT_EQ(::sendto(peer.fd, text, std::strlen(text), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  ssize_t(std::strlen(text)));
    };
    // A datagram sent before the receive normally waits in the socket already; a receive that found
    // none waits for it and completes through its callback, and the next try is made (bounded).
    CIoBuffer in;
    CObjPtr<CCollector> late = new CCollector;
    bool finished = false;
    CObjPtr<CAsyncResult> now;
    size_t waited = 0;
    for (int tries = 0; tries < 100 && !finished; ++tries) {
        send("now");
        now = s->BeginReceiveFrom(in.GetData(), CCollector::OnDone, late->State(), &finished);
        ASSERT_TRUE(now);
        if (!finished) {
            ASSERT_TRUE(late->Get(waited++));
        }
    }
    ASSERT_TRUE(finished);
    CIPEndPoint from;
    EXPECT_EQ(CASocket::EndReceiveFrom(now, from), 3u);
    EXPECT_EQ(CASocket::GetError(now), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.GetData()), 3), "now");
    EXPECT_EQ(from.m_wPort, peer.port);
    EXPECT_EQ(late->Count(), waited) << "no callback for the receive finished in the call";

    // Without asking, the receive's callback runs on a worker whether the datagram waited or not.
    CObjPtr<CCollector> normal = new CCollector;
    send("later");
    ASSERT_TRUE(s->BeginReceiveFrom(in.GetData(), CCollector::OnDone, normal->State()));
    CObjPtr<CAsyncResult> got = normal->Get(0);
    ASSERT_TRUE(got);
    EXPECT_EQ(CASocket::EndReceiveFrom(got, from), 5u);
    EXPECT_NE(normal->Thread(0), test);
    s->Close();
}

int64_t g_fakeNow = 0;
int64_t FakeNow() { return g_fakeNow; }

TEST_F(SockTest, IsAliveFollowsTheInactivityTimeout)
{
    const auto old = CASocket::SetActivityClock(FakeNow);
    CObjPtr<CUdpSocket> s = new CUdpSocket;
    g_fakeNow = 1'700'000'000'000'000;
    EXPECT_TRUE(s->IsAlive()); // never touched
    s->Touch();
    g_fakeNow += 9'000'000;
    EXPECT_TRUE(s->IsAlive());
    g_fakeNow += 2'000'000;
    EXPECT_FALSE(s->IsAlive());
    s->SetInactivityTimeout(30'000'000);
    EXPECT_TRUE(s->IsAlive());
    CASocket::SetActivityClock(old);
}

} // namespace
