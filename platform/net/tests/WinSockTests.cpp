#include "platform/net/WinSock.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace winsock;

namespace {

// Hang guard of every wait below; no result depends on it.
constexpr DWORD kWaitLimit = 20000;

struct Startup {
    Startup()
    {
        WSADATA data;
        EXPECT_EQ(WSAStartup(0x0202, &data), 0);
    }
    ~Startup() { WSACleanup(); }
};

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

const sockaddr* Addr(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

// The peer: a loopback listener made with the system's own calls.
class Listener {
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "listener: " << std::strerror(errno);
        m_port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }
    int Accept() { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// One overlapped operation and what its completion reported.
struct Pending {
    OVERLAPPED ov{};
    int calls = 0;
    DWORD error = 0;
    DWORD bytes = 0;
    DWORD thread = 0;
    std::vector<int>* order = nullptr;
    int tag = 0;
};

void OnDone(DWORD error, DWORD bytes, OVERLAPPED* ov, DWORD)
{
    auto* p = reinterpret_cast<Pending*>(ov);
    ++p->calls;
    p->error = error;
    p->bytes = bytes;
    p->thread = GetCurrentThreadId();
    if (p->order)
        p->order->push_back(p->tag);
}

// Waits alertably until `p` has completed.
void WaitFor(const Pending& p)
{
    while (p.calls == 0)
        ASSERT_EQ(SleepEx(kWaitLimit, TRUE), WAIT_IO_COMPLETION) << "no completion";
}

// A stream socket connected to `listener`, and the peer's descriptor.
SOCKET Connected(Listener& listener, int& peer)
{
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    EXPECT_NE(s, INVALID_SOCKET);
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WSAEventSelect(s, ev, FD_CONNECT), 0);
    sockaddr_in a = Loopback(listener.Port());
    if (connect(s, Addr(a), sizeof a) != 0) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    EXPECT_EQ(WaitForSingleObject(ev, kWaitLimit), WAIT_OBJECT_0);
    WSANETWORKEVENTS ne{};
    EXPECT_EQ(WSAEnumNetworkEvents(s, ev, &ne), 0);
    EXPECT_EQ(ne.lNetworkEvents, FD_CONNECT);
    EXPECT_EQ(ne.iErrorCode[FD_CONNECT_BIT], 0);
    EXPECT_EQ(WSAEventSelect(s, nullptr, 0), 0);
    CloseHandle(ev);
    peer = listener.Accept();
    return s;
}

int Receive(SOCKET s, Pending& p, char* data, ULONG length)
{
    WSABUF b{length, data};
    DWORD flags = 0;
    return WSARecv(s, &b, 1, nullptr, &flags, &p.ov, OnDone);
}

TEST(WinSock, ConnectReportsItsResultThroughTheSelectedEvent)
{
    Startup startup;
    Listener listener;
    const uint16_t closedPort = testsupport::PickFreeLoopbackPort();
    struct Case {
        uint16_t port;
        int error;
    } cases[] = {{listener.Port(), 0}, {closedPort, WSAECONNREFUSED}};
    for (const Case& c : cases) {
        SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        ASSERT_NE(s, INVALID_SOCKET);
        HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ASSERT_EQ(WSAEventSelect(s, ev, FD_CONNECT), 0);
        sockaddr_in a = Loopback(c.port);
        ASSERT_EQ(connect(s, Addr(a), sizeof a), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        ASSERT_EQ(WaitForSingleObject(ev, kWaitLimit), WAIT_OBJECT_0);
        WSANETWORKEVENTS ne{};
        ASSERT_EQ(WSAEnumNetworkEvents(s, ev, &ne), 0);
        EXPECT_EQ(ne.lNetworkEvents, FD_CONNECT);
        EXPECT_EQ(ne.iErrorCode[FD_CONNECT_BIT], c.error) << "port " << c.port;
        EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "recorded once per connect";
        EXPECT_EQ(closesocket(s), 0);
        CloseHandle(ev);
    }
}

TEST(WinSock, AReceiveIsPendingAndCompletesOnlyInAnAlertableWaitOfItsThread)
{
    Startup startup;
    Listener listener;
    int peer = -1;
    SOCKET s = Connected(listener, peer);
    ASSERT_EQ(::write(peer, "abc", 3), 3); // ready before the receive is even posted

    Pending p;
    char buf[16] = {};
    ASSERT_EQ(Receive(s, p, buf, sizeof buf), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    DWORD bytes = 0;
    EXPECT_FALSE(WSAGetOverlappedResult(s, &p.ov, &bytes, FALSE, nullptr));
    EXPECT_EQ(WSAGetLastError(), WSA_IO_INCOMPLETE);

    // Another thread's alertable wait does not serve it, nor does a plain wait of this one.
    std::thread other([] { SleepEx(0, TRUE); });
    other.join();
    Sleep(0);
    EXPECT_EQ(p.calls, 0);

    WaitFor(p);
    EXPECT_EQ(p.calls, 1);
    EXPECT_EQ(p.error, 0u);
    EXPECT_EQ(p.bytes, 3u);
    EXPECT_EQ(p.thread, GetCurrentThreadId());
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_TRUE(WSAGetOverlappedResult(s, &p.ov, &bytes, FALSE, nullptr));
    EXPECT_EQ(bytes, 3u);

    // The peer closes its side: the next receive completes with 0 bytes.
    ::shutdown(peer, SHUT_WR);
    Pending eof;
    ASSERT_EQ(Receive(s, eof, buf, sizeof buf), SOCKET_ERROR);
    WaitFor(eof);
    EXPECT_EQ(eof.error, 0u);
    EXPECT_EQ(eof.bytes, 0u);
    closesocket(s);
    ::close(peer);
}

TEST(WinSock, AStreamSendCompletesOnceEveryByteIsOutAndBeforeTheStreamEnds)
{
    Startup startup;
    Listener listener;
    int peer = -1;
    SOCKET s = Connected(listener, peer);

    std::vector<char> data(8 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + (i >> 16));
    std::vector<char> got;
    std::thread reader([&] {
        std::vector<char> chunk(65536);
        for (;;) { // up to the end of the stream
            ssize_t n = ::read(peer, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        }
    });
    // Two buffers in one send, so that partial writes cross a buffer border.
    WSABUF b[2] = {{3 << 20, data.data()}, {static_cast<ULONG>(data.size() - (3 << 20)), data.data() + (3 << 20)}};
    Pending p;
    ASSERT_EQ(WSASend(s, b, 2, nullptr, 0, &p.ov, OnDone), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    // Ending the stream now still lets the started send go out first; later sends are refused.
    EXPECT_EQ(shutdown(s, SD_SEND), 0);
    Pending late;
    EXPECT_EQ(WSASend(s, b, 1, nullptr, 0, &late.ov, OnDone), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    WaitFor(p);
    EXPECT_EQ(p.error, 0u);
    EXPECT_EQ(p.bytes, data.size());
    reader.join();
    EXPECT_TRUE(got == data);
    closesocket(s);
    ::close(peer);
}

TEST(WinSock, ClosingAbortsPendingOperationsInOrder)
{
    Startup startup;
    Listener listener;
    int peer = -1;
    SOCKET s = Connected(listener, peer);
    std::vector<int> order;
    Pending p[2];
    char buf[2][8];
    for (int i = 0; i < 2; ++i) {
        p[i].order = &order;
        p[i].tag = i;
        ASSERT_EQ(Receive(s, p[i], buf[i], sizeof buf[i]), SOCKET_ERROR);
    }
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    WaitFor(p[1]);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    for (auto& q : p)
        EXPECT_EQ(q.error, static_cast<DWORD>(WSA_OPERATION_ABORTED));
    ::close(peer);
}

TEST(WinSock, SendingToAResetPeerFailsWithoutASignal)
{
    Startup startup;
    Listener listener;
    int peer = -1;
    SOCKET s = Connected(listener, peer);
    linger l{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(peer); // reset
    char byte = 'x';
    DWORD error = 0;
    for (int i = 0; i < 100 && error == 0; ++i) {
        Pending p;
        WSABUF b{1, &byte};
        ASSERT_EQ(WSASend(s, &b, 1, nullptr, 0, &p.ov, OnDone), SOCKET_ERROR);
        WaitFor(p);
        error = p.error;
    }
    EXPECT_TRUE(error == WSAECONNRESET || error == WSAESHUTDOWN) << error;
    closesocket(s);
}

TEST(WinSock, DatagramsCarryTheirSenderAndMayBeEmptyOrTooLarge)
{
    Startup startup;
    SOCKET a = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    SOCKET b = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(a, INVALID_SOCKET);
    ASSERT_NE(b, INVALID_SOCKET);

    char buf[16];
    WSABUF rb{sizeof buf, buf};
    sockaddr_in from{};
    int fromLength = sizeof from;
    DWORD flags = 0;
    Pending r;
    EXPECT_EQ(WSARecvFrom(b, &rb, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&from),
                          &fromLength, &r.ov, OnDone),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "an unbound socket has nothing to receive on";

    sockaddr_in any = Loopback(0);
    ASSERT_EQ(bind(b, Addr(any), 8), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT) << "short address";
    ASSERT_EQ(bind(b, Addr(any), sizeof any), 0);
    ASSERT_EQ(bind(a, Addr(any), sizeof any), 0);
    sockaddr_in bAddr{}, aAddr{};
    int len = sizeof bAddr;
    ASSERT_EQ(getsockname(b, reinterpret_cast<sockaddr*>(&bAddr), &len), 0);
    len = sizeof aAddr;
    ASSERT_EQ(getsockname(a, reinterpret_cast<sockaddr*>(&aAddr), &len), 0);

    struct Case {
        std::string payload;
        ULONG room;
        DWORD error;
        DWORD bytes;
    } cases[] = {{"xyz", sizeof buf, 0, 3}, {"", sizeof buf, 0, 0}, {"toolong", 2, WSAEMSGSIZE, 2}};
    for (const Case& c : cases) {
        Pending recv;
        WSABUF into{c.room, buf};
        from = {};
        fromLength = sizeof from;
        ASSERT_EQ(WSARecvFrom(b, &into, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength,
                              &recv.ov, OnDone),
                  SOCKET_ERROR);
        Pending send;
        std::string payload = c.payload;
        WSABUF out{static_cast<ULONG>(payload.size()), payload.data()};
        ASSERT_EQ(WSASendTo(a, &out, 1, nullptr, 0, Addr(bAddr), sizeof bAddr, &send.ov, OnDone), SOCKET_ERROR);
        WaitFor(send);
        WaitFor(recv);
        EXPECT_EQ(send.error, 0u);
        EXPECT_EQ(send.bytes, c.payload.size());
        EXPECT_EQ(recv.error, c.error) << c.payload;
        EXPECT_EQ(recv.bytes, c.bytes) << c.payload;
        EXPECT_EQ(std::string(buf, recv.bytes), c.payload.substr(0, recv.bytes));
        EXPECT_EQ(fromLength, static_cast<int>(sizeof from));
        EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(from.sin_port, aAddr.sin_port);
    }
    closesocket(a);
    closesocket(b);
}

// Datagrams already waiting when several receives are posted fill them in order, each with its own
// sender, length and truncation; a receive left over waits for the next datagram, and one posted while
// a datagram waits completes through its routine all the same.
TEST(WinSock, QueuedReceivesTakeWaitingDatagramsInOrder)
{
    Startup startup;
    SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(bind(s, Addr(any), sizeof any), 0);
    sockaddr_in to{};
    int len = sizeof to;
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&to), &len), 0);
    int senders[2];
    uint16_t senderPorts[2];
    for (int i = 0; i < 2; ++i) {
        senders[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        socklen_t n = sizeof a;
        ASSERT_EQ(::bind(senders[i], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::getsockname(senders[i], reinterpret_cast<sockaddr*>(&a), &n), 0);
        senderPorts[i] = a.sin_port;
    }

    struct Case {
        int sender;
        std::string payload;
        ULONG room; // split over two buffers when larger than 4
        DWORD error;
    } cases[] = {{0, "first", 16, 0},     {1, "", 16, 0},         {0, "truncated", 4, WSAEMSGSIZE},
                 {1, "split over", 12, 0}, {0, "fifth", 16, 0},   {1, "late", 16, 0}};
    constexpr size_t kCount = std::size(cases);
    constexpr size_t kWaiting = kCount - 1; // sent before the wait; the last comes after
    struct Slot {
        Pending p;
        char data[16] = {};
        WSABUF buffers[2];
        sockaddr_in from{};
        int fromLength = sizeof(sockaddr_in);
    };
    std::vector<Slot> slots(kCount);
    std::vector<int> order;
    for (size_t i = 0; i < kCount; ++i) {
        Slot& slot = slots[i];
        slot.p.order = &order;
        slot.p.tag = int(i);
        const ULONG first = std::min<ULONG>(cases[i].room, 4);
        slot.buffers[0] = {first, slot.data};
        slot.buffers[1] = {cases[i].room - first, slot.data + first};
        DWORD flags = 0;
        ASSERT_EQ(WSARecvFrom(s, slot.buffers, cases[i].room > first ? 2 : 1, nullptr, &flags,
                              reinterpret_cast<sockaddr*>(&slot.from), &slot.fromLength, &slot.p.ov, OnDone),
                  SOCKET_ERROR);
        ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    }
    auto send = [&](const Case& c) {
        ASSERT_EQ(::sendto(senders[c.sender], c.payload.data(), c.payload.size(), 0, Addr(to), sizeof to),
                  static_cast<ssize_t>(c.payload.size()));
    };
    // The receives' thread has not waited yet: every datagram is in the socket before it serves them.
    for (size_t i = 0; i < kWaiting; ++i)
        send(cases[i]);
    WaitFor(slots[kWaiting - 1].p);
    EXPECT_EQ(slots[kCount - 1].p.calls, 0);
    send(cases[kCount - 1]);
    WaitFor(slots[kCount - 1].p);

    for (size_t i = 0; i < kCount; ++i) {
        const Case& c = cases[i];
        const Slot& slot = slots[i];
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(slot.p.calls, 1);
        EXPECT_EQ(slot.p.error, c.error);
        const size_t kept = std::min<size_t>(c.payload.size(), c.room);
        EXPECT_EQ(slot.p.bytes, kept);
        EXPECT_EQ(std::string(slot.data, kept), c.payload.substr(0, kept));
        EXPECT_EQ(slot.fromLength, static_cast<int>(sizeof(sockaddr_in)));
        EXPECT_EQ(slot.from.sin_port, senderPorts[c.sender]);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // A receive posted while a datagram waits takes it, but completes only through its routine, in
    // the thread's next alertable wait, as any other.
    send(cases[0]);
    Slot& again = slots[0];
    again.p = {};
    again.from = {};
    again.fromLength = sizeof(sockaddr_in);
    WSABUF whole{sizeof again.data, again.data};
    DWORD flags = 0;
    ASSERT_EQ(WSARecvFrom(s, &whole, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&again.from), &again.fromLength,
                          &again.p.ov, OnDone),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    EXPECT_EQ(again.p.calls, 0);
    WaitFor(again.p);
    EXPECT_EQ(again.p.error, 0u);
    EXPECT_EQ(std::string(again.data, again.p.bytes), cases[0].payload);
    EXPECT_EQ(again.from.sin_port, senderPorts[cases[0].sender]);
    closesocket(s);
    for (int fd : senders)
        ::close(fd);
}

TEST(WinSock, OperationsWithoutRoutineCompleteOnTheAssociatedPort)
{
    Startup startup;
    Listener listener;
    int peer = -1;
    SOCKET s = Connected(listener, peer);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), port, 7, 0), port);
    EXPECT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), port, 7, 0), nullptr) << "associated once";

    char buf[8];
    WSABUF b{sizeof buf, buf};
    DWORD flags = 0;
    OVERLAPPED ov1{}, ov2{};
    ASSERT_EQ(WSARecv(s, &b, 1, nullptr, &flags, &ov1, nullptr), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    ASSERT_EQ(::write(peer, "hi", 2), 2);
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
    EXPECT_EQ(ov, &ov1);
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(key, 7u);

    ASSERT_EQ(WSARecv(s, &b, 1, nullptr, &flags, &ov2, nullptr), SOCKET_ERROR);
    closesocket(s);
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
    EXPECT_EQ(ov, &ov2);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSA_OPERATION_ABORTED));
    CloseHandle(port);
    ::close(peer);
}

// Waits until a datagram is waiting in `s` (through an event selection, ended again).
void WaitReadable(SOCKET s)
{
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(WSAEventSelect(s, ev, FD_READ), 0);
    EXPECT_EQ(WaitForSingleObject(ev, kWaitLimit), WAIT_OBJECT_0);
    EXPECT_EQ(WSAEventSelect(s, nullptr, 0), 0);
    CloseHandle(ev);
}

// A datagram socket on loopback associated with a fresh port under `key`, and a plain peer socket.
// The test closes the socket, the port and the peer itself.
struct DatagramPair {
    explicit DatagramPair(ULONG_PTR key)
    {
        socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        EXPECT_NE(socket, INVALID_SOCKET);
        self = Loopback(0);
        int len = sizeof self;
        EXPECT_EQ(bind(socket, Addr(self), sizeof self), 0);
        EXPECT_EQ(getsockname(socket, reinterpret_cast<sockaddr*>(&self), &len), 0);
        peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        peerAddress = Loopback(0);
        socklen_t n = sizeof peerAddress;
        EXPECT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&peerAddress), sizeof peerAddress), 0);
        EXPECT_EQ(::getsockname(peer, reinterpret_cast<sockaddr*>(&peerAddress), &n), 0);
        port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
        EXPECT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(socket), port, key, 0), port);
    }
    SOCKET socket = INVALID_SOCKET;
    sockaddr_in self{}, peerAddress{};
    int peer = -1;
    HANDLE port = nullptr;
};

// A socket that skips the port on success finishes a send the socket takes at once and a receive that
// finds a datagram waiting in the call (0, the byte count, the OVERLAPPED's fields), with no packet;
// a receive that has to wait and a failure still complete on the port.
TEST(WinSock, SkippingThePortOnSuccessLeavesImmediateSuccessesToTheCaller)
{
    Startup startup;
    DatagramPair pair(9);
    const SOCKET s = pair.socket;
    const int peer = pair.peer;
    const sockaddr_in self = pair.self, peerAddr = pair.peerAddress;
    HANDLE port = pair.port;

    EXPECT_FALSE(SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(INVALID_SOCKET),
                                                    FILE_SKIP_COMPLETION_PORT_ON_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_TRUE(SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(s), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS));
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    auto noPacket = [&] {
        EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
        EXPECT_EQ(ov, nullptr);
    };

    char out[] = "hello";
    WSABUF ob{5, out};
    OVERLAPPED sendOv{};
    DWORD sent = 0;
    ASSERT_EQ(WSASendTo(s, &ob, 1, &sent, 0, Addr(peerAddr), sizeof peerAddr, &sendOv, nullptr), 0);
    EXPECT_EQ(sent, 5u);
    EXPECT_EQ(sendOv.Internal, 0u);
    EXPECT_EQ(sendOv.InternalHigh, 5u);
    char got[16];
    EXPECT_EQ(::recv(peer, got, sizeof got, 0), 5);
    noPacket();

    ASSERT_EQ(::sendto(peer, "abc", 3, 0, Addr(self), sizeof self), 3);
    WaitReadable(s);
    char in[16];
    WSABUF ib{sizeof in, in};
    sockaddr_in from{};
    int fromLength = sizeof from;
    DWORD flags = 0, received = 0;
    OVERLAPPED recvOv{};
    ASSERT_EQ(WSARecvFrom(s, &ib, 1, &received, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength, &recvOv,
                          nullptr),
              0);
    EXPECT_EQ(received, 3u);
    EXPECT_EQ(recvOv.InternalHigh, 3u);
    EXPECT_EQ(std::string(in, 3), "abc");
    EXPECT_EQ(from.sin_port, peerAddr.sin_port);
    noPacket();

    // Nothing waiting: the receive waits and completes on the port.
    OVERLAPPED waitOv{};
    ASSERT_EQ(WSARecvFrom(s, &ib, 1, &received, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength, &waitOv,
                          nullptr),
              SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    ASSERT_EQ(::sendto(peer, "wxyz", 4, 0, Addr(self), sizeof self), 4);
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
    EXPECT_EQ(ov, &waitOv);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(key, 9u);

    // A datagram too large for a UDP packet fails, through the port.
    std::vector<char> huge(70000, 'x');
    WSABUF hb{static_cast<ULONG>(huge.size()), huge.data()};
    OVERLAPPED failOv{};
    ASSERT_EQ(WSASendTo(s, &hb, 1, &sent, 0, Addr(peerAddr), sizeof peerAddr, &failOv, nullptr), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
    EXPECT_EQ(ov, &failOv);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAEMSGSIZE));
    noPacket();
    // Taken among several, a failed packet carries its error in its entry.
    ASSERT_EQ(WSASendTo(s, &hb, 1, &sent, 0, Addr(peerAddr), sizeof peerAddr, &failOv, nullptr), SOCKET_ERROR);
    OVERLAPPED_ENTRY entries[4];
    ULONG removed = 0;
    ASSERT_TRUE(GetQueuedCompletionStatusEx(port, entries, 4, &removed, kWaitLimit, FALSE));
    ASSERT_EQ(removed, 1u);
    EXPECT_EQ(entries[0].lpOverlapped, &failOv);
    EXPECT_EQ(entries[0].lpCompletionKey, 9u);
    EXPECT_EQ(entries[0].Internal, ULONG_PTR(WSAEMSGSIZE));
    noPacket();

    closesocket(s);
    EXPECT_FALSE(SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(s), 0));
    CloseHandle(port);
    ::close(peer);
}

// What the inline runner below saw: it runs on the network thread, echoes every datagram to its sender
// and posts its receive again, both from inside the handler.
struct InlineEcho {
    struct Slot {
        OVERLAPPED ov{};
        char data[16] = {};
        WSABUF buffer{sizeof data, data};
        sockaddr_in from{};
        int fromLength = sizeof(sockaddr_in);
        DWORD flags = 0;
    };
    SOCKET socket = INVALID_SOCKET;
    Slot slots[3];
    struct Send {
        OVERLAPPED ov{};
        char data[16] = {}; // the send's own: the receive's buffer is posted again meanwhile
    } sends[8];
    int sent = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> received;
    std::vector<DWORD> threads;
    int sendsDone = 0;
    int startedInCall = 0; // operations the handler started that finished in their call

    int Post(Slot& slot)
    {
        slot.fromLength = sizeof(sockaddr_in);
        return WSARecvFrom(socket, &slot.buffer, 1, nullptr, &slot.flags, reinterpret_cast<sockaddr*>(&slot.from),
                           &slot.fromLength, &slot.ov, nullptr);
    }
};
InlineEcho* g_echo = nullptr;

void EchoInline(const OVERLAPPED_ENTRY& packet)
{
    InlineEcho& e = *g_echo;
    std::unique_lock g(e.lock);
    e.threads.push_back(GetCurrentThreadId());
    for (InlineEcho::Slot& slot : e.slots) {
        if (packet.lpOverlapped != &slot.ov)
            continue;
        e.received.emplace_back(slot.data, packet.dwNumberOfBytesTransferred);
        InlineEcho::Send& send = e.sends[e.sent++ % std::size(e.sends)];
        send.ov = {};
        std::memcpy(send.data, slot.data, packet.dwNumberOfBytesTransferred);
        WSABUF echo{packet.dwNumberOfBytesTransferred, send.data};
        if (WSASendTo(e.socket, &echo, 1, nullptr, 0, Addr(slot.from), sizeof slot.from, &send.ov, nullptr) == 0 ||
            WSAGetLastError() != WSA_IO_PENDING)
            ++e.startedInCall;
        if (e.Post(slot) == 0 || WSAGetLastError() != WSA_IO_PENDING)
            ++e.startedInCall;
        return;
    }
    EXPECT_EQ(packet.Internal, 0u);
    ++e.sendsDone;
    e.changed.notify_all();
}

// A datagram socket with inline completions runs its handlers on the network thread through the
// port's runner, and what a handler starts on the socket waits for that thread's next round even where
// it could finish in the call: echoes come back in the order the datagrams came, no packet reaches the
// port, and without a runner the port gets the completions again.
TEST(WinSock, InlineCompletionsRunOnTheNetworkThreadInTheirOrder)
{
    Startup startup;
    InlineEcho echo;
    g_echo = &echo;
    DatagramPair pair(5);
    const SOCKET s = pair.socket;
    const int peer = pair.peer;
    const sockaddr_in self = pair.self;
    HANDLE port = pair.port;
    echo.socket = s;
    ASSERT_TRUE(SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(s), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS));
    win::SetInlineRunner(port, &EchoInline);
    ASSERT_EQ(SetInlineCompletions(s, true), 0);
    SOCKET stream = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    EXPECT_EQ(SetInlineCompletions(stream, true), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(stream);

    for (InlineEcho::Slot& slot : echo.slots) {
        ASSERT_EQ(echo.Post(slot), SOCKET_ERROR);
        ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    }
    const std::vector<std::string> payloads{"d0", "d1", "", "d3", "d4", "d5", "d6"};
    for (const std::string& p : payloads)
        ASSERT_EQ(::sendto(peer, p.data(), p.size(), 0, Addr(self), sizeof self), ssize_t(p.size()));
    std::vector<std::string> echoed;
    while (echoed.size() < payloads.size()) {
        pollfd p{peer, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, int(kWaitLimit)), 1) << "no echo";
        char got[16];
        const ssize_t n = ::recv(peer, got, sizeof got, 0);
        ASSERT_GE(n, 0);
        echoed.emplace_back(got, size_t(n));
    }
    EXPECT_EQ(echoed, payloads);
    {
        std::unique_lock g(echo.lock);
        ASSERT_TRUE(echo.changed.wait_for(g, std::chrono::milliseconds(kWaitLimit),
                                          [&] { return echo.sendsDone == int(payloads.size()); }));
        EXPECT_EQ(echo.received, payloads);
        EXPECT_EQ(echo.startedInCall, 0);
        ASSERT_FALSE(echo.threads.empty());
        EXPECT_NE(echo.threads.front(), GetCurrentThreadId());
        for (DWORD t : echo.threads)
            EXPECT_EQ(t, echo.threads.front());
    }
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
    EXPECT_EQ(ov, nullptr);

    // Without a runner the next datagram completes on the port.
    win::SetInlineRunner(port, nullptr);
    ASSERT_EQ(::sendto(peer, "p", 1, 0, Addr(self), sizeof self), 1);
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
    EXPECT_EQ(ov, &echo.slots[1].ov); // the receives wait in the order they were posted again
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(key, 5u);
    closesocket(s);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSA_OPERATION_ABORTED));
    }
    g_echo = nullptr;
    CloseHandle(port);
    ::close(peer);
}

void CleanUpInline(const OVERLAPPED_ENTRY& packet)
{
    EXPECT_EQ(packet.dwNumberOfBytesTransferred, 1u);
    EXPECT_EQ(WSACleanup(), 0); // the last user: the network thread is let go from inside itself
    std::lock_guard g(g_echo->lock);
    g_echo->sendsDone = 1;
    g_echo->changed.notify_all();
}

// A completion the network thread runs itself may let go of the last user of the socket layer: the
// thread is let go without waiting for itself, and the next user gets a network thread of its own.
TEST(WinSock, TheLastCleanupMayComeFromAnInlineCompletion)
{
    Startup startup;
    InlineEcho state;
    g_echo = &state;
    DatagramPair pair(3);
    win::SetInlineRunner(pair.port, &CleanUpInline);
    ASSERT_EQ(SetInlineCompletions(pair.socket, true), 0);
    state.socket = pair.socket;
    ASSERT_EQ(state.Post(state.slots[0]), SOCKET_ERROR);
    ASSERT_EQ(::sendto(pair.peer, "x", 1, 0, Addr(pair.self), sizeof pair.self), 1);
    {
        std::unique_lock g(state.lock);
        ASSERT_TRUE(state.changed.wait_for(g, std::chrono::milliseconds(kWaitLimit), [&] { return state.sendsDone == 1; }));
    }
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0); // for the test's own cleanup
    win::SetInlineRunner(pair.port, nullptr);
    ASSERT_EQ(state.Post(state.slots[1]), SOCKET_ERROR);
    ASSERT_EQ(::sendto(pair.peer, "yz", 2, 0, Addr(pair.self), sizeof pair.self), 2);
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(pair.port, &bytes, &key, &ov, kWaitLimit)) << "a new network thread serves it";
    EXPECT_EQ(ov, &state.slots[1].ov);
    EXPECT_EQ(bytes, 2u);
    closesocket(pair.socket);
    g_echo = nullptr;
    CloseHandle(pair.port);
    ::close(pair.peer);
}

// What the runner below does: a datagram on its receive starts the sends of `plan` from inside the
// handler, so that they wait for the network thread's next round and go out in one batch.
struct FanOut {
    struct Planned {
        int to; // 0 or 1: which peer
        std::string data;
    };
    SOCKET socket = INVALID_SOCKET;
    InlineEcho::Slot trigger;
    sockaddr_in peers[2]{};
    std::vector<Planned> plan;
    struct Send {
        OVERLAPPED ov{};
        char data[32] = {};
    } sends[16];
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DWORD> bytes; // of each send's completion, by send
    int done = 0;

    int Post()
    {
        trigger.fromLength = sizeof(sockaddr_in);
        return WSARecvFrom(socket, &trigger.buffer, 1, nullptr, &trigger.flags,
                           reinterpret_cast<sockaddr*>(&trigger.from), &trigger.fromLength, &trigger.ov, nullptr);
    }
};
FanOut* g_fanOut = nullptr;

void FanOutInline(const OVERLAPPED_ENTRY& packet)
{
    FanOut& f = *g_fanOut;
    std::lock_guard g(f.lock);
    if (packet.lpOverlapped == &f.trigger.ov) {
        f.bytes.assign(f.plan.size(), ~DWORD(0));
        for (size_t i = 0; i < f.plan.size(); ++i) {
            FanOut::Send& send = f.sends[i];
            send.ov = {};
            std::memcpy(send.data, f.plan[i].data.data(), f.plan[i].data.size());
            WSABUF b{ULONG(f.plan[i].data.size()), send.data};
            const sockaddr_in& to = f.peers[f.plan[i].to];
            EXPECT_EQ(WSASendTo(f.socket, &b, 1, nullptr, 0, Addr(to), sizeof to, &send.ov, nullptr), SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
        }
        return;
    }
    for (size_t i = 0; i < f.plan.size(); ++i) {
        if (packet.lpOverlapped == &f.sends[i].ov) {
            EXPECT_EQ(packet.Internal, 0u);
            f.bytes[i] = packet.dwNumberOfBytesTransferred;
            ++f.done;
        }
    }
    f.changed.notify_all();
}

// Datagrams sent in one round to several peers, runs of one length among them (one shorter at a run's
// end, empty ones, longer ones after shorter ones), reach each peer as the same datagrams in their order,
// and each send completes with its own length; so too where the kernel refuses to cut datagrams out of
// one send (a socket without checksums) and every datagram goes on its own.
TEST(WinSock, DatagramsSentInOneRoundReachEachPeerAsSentAndInOrder)
{
    Startup startup;
    FanOut fan;
    g_fanOut = &fan;
    DatagramPair pair(7);
    win::SetInlineRunner(pair.port, &FanOutInline);
    ASSERT_EQ(SetInlineCompletions(pair.socket, true), 0);
    fan.socket = pair.socket;
    const int second = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in secondAddress = Loopback(0);
    socklen_t n = sizeof secondAddress;
    ASSERT_EQ(::bind(second, reinterpret_cast<sockaddr*>(&secondAddress), sizeof secondAddress), 0);
    ASSERT_EQ(::getsockname(second, reinterpret_cast<sockaddr*>(&secondAddress), &n), 0);
    fan.peers[0] = pair.peerAddress;
    fan.peers[1] = secondAddress;
    fan.plan = {{0, "aaaaa"}, {0, "bbbbb"}, {1, "1111"},   {0, "ccccc"}, {0, "ddd"},    {0, "eeeee"},
                {1, "2222"},  {1, "33"},    {1, "444444"}, {0, ""},      {0, "fffff"}, {0, "ggggggg"},
                {1, "5555"}};
    const int peers[2] = {pair.peer, second};
    for (const bool checksums : {true, false}) {
        SCOPED_TRACE(checksums ? "segmented" : "each on its own");
        if (!checksums) {
            const int on = 1;
            ASSERT_EQ(setsockopt(pair.socket, SOL_SOCKET, SO_NO_CHECK, reinterpret_cast<const char*>(&on), sizeof on), 0);
        }
        {
            std::lock_guard g(fan.lock);
            fan.done = 0;
            ASSERT_EQ(fan.Post(), SOCKET_ERROR);
        }
        ASSERT_EQ(::sendto(pair.peer, "go", 2, 0, Addr(pair.self), sizeof pair.self), 2);
        std::vector<std::string> expected[2], got[2];
        for (const FanOut::Planned& p : fan.plan)
            expected[p.to].push_back(p.data);
        for (int i = 0; i < 2; ++i) {
            while (got[i].size() < expected[i].size()) {
                pollfd p{peers[i], POLLIN, 0};
                ASSERT_EQ(::poll(&p, 1, int(kWaitLimit)), 1) << "a datagram is missing";
                char data[64];
                const ssize_t r = ::recv(peers[i], data, sizeof data, 0);
                ASSERT_GE(r, 0);
                got[i].emplace_back(data, size_t(r));
            }
            EXPECT_EQ(got[i], expected[i]) << "peer " << i;
        }
        std::unique_lock g(fan.lock);
        ASSERT_TRUE(fan.changed.wait_for(g, std::chrono::milliseconds(kWaitLimit),
                                         [&] { return fan.done == int(fan.plan.size()); }));
        for (size_t i = 0; i < fan.plan.size(); ++i)
            EXPECT_EQ(fan.bytes[i], fan.plan[i].data.size()) << "send " << i;
    }
    closesocket(pair.socket);
    g_fanOut = nullptr;
    CloseHandle(pair.port);
    ::close(pair.peer);
    ::close(second);
}

// An overlapped accept completes on the listening socket's port; the accept socket becomes the
// connection and the address area names both ends. Closing the listener aborts a pending accept.
TEST(WinSock, AcceptCompletesOnThePortIntoTheAcceptSocket)
{
    Startup startup;
    SOCKET listenSocket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    SOCKET accepted = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    sockaddr_in at = Loopback(0);
    ASSERT_EQ(bind(listenSocket, Addr(at), sizeof at), 0);
    int length = sizeof at;
    ASSERT_EQ(getsockname(listenSocket, reinterpret_cast<sockaddr*>(&at), &length), 0);
    char area[64];
    OVERLAPPED ov1{}, ov2{};
    EXPECT_FALSE(AcceptEx(listenSocket, accepted, area, 0, 32, 32, nullptr, &ov1));
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "not listening yet";
    ASSERT_EQ(listen(listenSocket, SOMAXCONN), 0);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(listenSocket), port, 9, 0), port);

    LPFN_ACCEPTEX acceptEx = nullptr;
    GUID id = WSAID_ACCEPTEX;
    DWORD got = 0;
    ASSERT_EQ(WSAIoctl(listenSocket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &acceptEx, sizeof acceptEx,
                       &got, nullptr, nullptr),
              0);
    ASSERT_FALSE(acceptEx(listenSocket, accepted, area, 0, 32, 32, nullptr, &ov1));
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, Addr(at), sizeof at), 0);
    DWORD bytes = 1;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
    EXPECT_EQ(ov, &ov1);
    EXPECT_EQ(key, 9u);
    EXPECT_EQ(bytes, 0u);
    sockaddr *local = nullptr, *remote = nullptr;
    int localLength = 0, remoteLength = 0;
    GetAcceptExSockaddrs(area, 0, 32, 32, &local, &localLength, &remote, &remoteLength);
    sockaddr_in clientAddress{};
    socklen_t clientLength = sizeof clientAddress;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &clientLength);
    const auto* l = reinterpret_cast<const sockaddr_in*>(local);
    const auto* r = reinterpret_cast<const sockaddr_in*>(remote);
    EXPECT_EQ(l->sin_port, at.sin_port);
    EXPECT_EQ(l->sin_addr.s_addr, at.sin_addr.s_addr);
    EXPECT_EQ(r->sin_port, clientAddress.sin_port);

    // The accept socket is the connection now.
    ASSERT_EQ(::write(client, "ok", 2), 2);
    char buf[4];
    WSABUF b{sizeof buf, buf};
    DWORD flags = 0;
    ASSERT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(accepted), port, 11, 0), port);
    ASSERT_EQ(WSARecv(accepted, &b, 1, nullptr, &flags, &ov2, nullptr), SOCKET_ERROR);
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
    EXPECT_EQ(key, 11u);
    EXPECT_EQ(bytes, 2u);

    SOCKET next = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    OVERLAPPED ov3{};
    ASSERT_FALSE(AcceptEx(listenSocket, next, area, 0, 32, 32, nullptr, &ov3));
    closesocket(listenSocket);
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimit));
    EXPECT_EQ(ov, &ov3);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSA_OPERATION_ABORTED));
    closesocket(next);
    closesocket(accepted);
    ::close(client);
    CloseHandle(port);
}

TEST(WinSock, RefusesUseBeforeStartupAndOldVersions)
{
    WSADATA data;
    EXPECT_EQ(WSAStartup(0x0101, &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(StartupCount(), 0);
    EXPECT_EQ(WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(WinSock, SystemErrorsMapToWinsockCodes)
{
    struct Case {
        int errnoValue;
        int code;
    } cases[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054}, {ECONNABORTED, 10053},
                 {ENETUNREACH, 10051},  {EHOSTUNREACH, 10065}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049},
                 {ENOTCONN, 10057},     {EPIPE, 10058},       {EMSGSIZE, 10040},   {EAGAIN, 10035}};
    for (const Case& c : cases)
        EXPECT_EQ(ErrorFromErrno(c.errnoValue), c.code) << std::strerror(c.errnoValue);
}

TEST(WinSock, LocalAddressesLeaveOutLoopback)
{
    std::vector<uint32_t> addresses;
    ASSERT_EQ(LocalIPv4Addresses(addresses), 0);
    for (uint32_t a : addresses)
        EXPECT_NE(ntohl(a) >> 24, 127u);
}

} // namespace
