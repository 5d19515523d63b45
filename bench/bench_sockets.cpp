// The overlapped sockets over loopback against a plain epoll loop written here, both talking to the same
// echo thread: the stream socket's echo of 64 KiB (time per round trip), and the datagram socket's
// packets per second in bursts of 16 datagrams of 200 bytes echoed back.
#include "Figures.h"

// The socket tests' waiter and event-sink base, which run the thread's context until a condition holds.
#include "netutils/tests/NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>

using namespace NETUtils;
using namespace velmo_bench;
using net_tests::CTestObj;
using net_tests::Waiter;

namespace {

constexpr DWORD kEchoBytes = 64 * 1024;
constexpr int kBurst = 16;
constexpr DWORD kDatagram = 200;

sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A blocking echo peer on a thread of its own: one TCP connection at a time, or UDP datagrams until
// an empty one arrives.
class CEchoPeer {
public:
    explicit CEchoPeer(bool stream) : m_stream(stream)
    {
        m_fd = socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, 0);
        const sockaddr_in a = LoopbackAddress(0);
        bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        if (stream)
            listen(m_fd, 4);
        port = PortOf(m_fd);
        m_thread = std::thread([this] { m_stream ? ServeStream() : ServeDatagrams(); });
    }
    ~CEchoPeer()
    {
        if (!m_stream) {
            const sockaddr_in a = LoopbackAddress(port);
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sendto(fd, "", 0, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            close(fd);
        } else {
            shutdown(m_fd, SHUT_RDWR);
        }
        m_thread.join();
        close(m_fd);
    }

    uint16_t port = 0;

private:
    void ServeStream()
    {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            for (;;) {
                const ssize_t n = recv(c, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t k = send(c, buffer.data() + sent, size_t(n - sent), MSG_NOSIGNAL);
                    if (k <= 0)
                        break;
                    sent += k;
                }
            }
            close(c);
        }
    }
    void ServeDatagrams()
    {
        char buffer[65536];
        for (;;) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t k = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (k <= 0)
                return;
            sendto(m_fd, buffer, size_t(k), 0, reinterpret_cast<sockaddr*>(&from), n);
        }
    }

    bool m_stream;
    int m_fd = -1;
    std::thread m_thread;
};

// ---- ours ----

class CStreamSink : public CTestObj<INetSocketStream::IEvents> {
public:
    explicit CStreamSink(Waiter* waiter) : m_waiter(waiter) {}
    void OnError(SYSUtils::IErrorInfoEx*) override
    {
        failed = true;
        m_waiter->Check();
    }
    void OnNetStreamState(DWORD s) override
    {
        state = s;
        m_waiter->Check();
    }
    void OnNetStreamRcv(const CIoBufBase* record, IUnknown*) override
    {
        received += record->transferred;
        // The same block again, whole.
        for (CIoBufBase& r : *records)
            if (r.buffer.Data() == record->buffer.Data() - record->transferred)
                socket->Receive(&r, nullptr);
        m_waiter->Check();
    }
    void OnNetStreamSnd(const CIoBufBase*, IUnknown*) override {}

    INetSocketStream* socket = nullptr;
    std::vector<CIoBufBase>* records = nullptr;
    DWORD state = 0;
    uint64_t received = 0;
    bool failed = false;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<INetSocketStream::IEvents*>(this);
    }

private:
    Waiter* m_waiter;
};

void BM_Stream_Echo64K_Ours(benchmark::State& state)
{
    CEchoPeer peer(true);
    {
        Waiter waiter;
        ComPtr<INetSocketStream::IFactory> factory;
        GetNetEng(&factory);
        ComPtr<INetSocketStream> socket;
        factory->Create(IPPROTO_TCP, &socket);
        ComPtr<CStreamSink> sink(new CStreamSink(&waiter));
        std::vector<CIoBufBase> records{net_tests::NewRecord(kEchoBytes), net_tests::NewRecord(kEchoBytes)};
        sink->socket = socket;
        sink->records = &records;
        socket->SetEvents(static_cast<INetSocketStream::IEvents*>(sink.Get()));
        socket->Connect(net_tests::Loopback(), peer.port);
        if (!waiter.Until([&] { return sink->state != 0 || sink->failed; }) || sink->failed) {
            state.SkipWithError("no connection");
        } else {
            for (CIoBufBase& r : records)
                socket->Receive(&r, nullptr);
            CIoBufBase out = net_tests::NewRecord(kEchoBytes);
            std::memset(out.buffer.Data(), 0x5A, kEchoBytes);
            for (auto _ : state) {
                const uint64_t target = sink->received + kEchoBytes;
                socket->Send(&out, nullptr);
                if (!waiter.Until([&] { return sink->received >= target || sink->failed; }) || sink->failed) {
                    state.SkipWithError("the echo stopped");
                    break;
                }
            }
        }
        socket.Reset();
        waiter.Drain([] { return NetEngUseCount().load() <= 1; });
        factory.Reset();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEchoBytes * 2);
}

class CDGramSink : public CTestObj<INetSocketDGram::IEvents> {
public:
    explicit CDGramSink(Waiter* waiter) : m_waiter(waiter) {}
    void OnError(SYSUtils::IErrorInfoEx*) override
    {
        failed = true;
        m_waiter->Check();
    }
    void OnNetDGramRcv(const CIoBufBase* record, DWORD, DWORD, IUnknown*) override
    {
        ++received;
        for (CIoBufBase& r : *records)
            if (r.buffer.Data() == record->buffer.Data() - record->transferred)
                socket->ReceiveFrom(&r, nullptr);
        m_waiter->Check();
    }
    void OnNetDGramSnd(const CIoBufBase*, DWORD, DWORD, IUnknown*) override {}

    INetSocketDGram* socket = nullptr;
    std::vector<CIoBufBase>* records = nullptr;
    uint64_t received = 0;
    bool failed = false;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<INetSocketDGram::IEvents*>(this);
    }

private:
    Waiter* m_waiter;
};

void BM_Datagram_Burst_Ours(benchmark::State& state)
{
    CEchoPeer peer(false);
    {
        Waiter waiter;
        ComPtr<INetSocketDGram::IFactory> factory;
        GetNetEng(&factory);
        ComPtr<INetSocketDGram> socket;
        factory->Create(IPPROTO_UDP, &socket);
        ComPtr<CDGramSink> sink(new CDGramSink(&waiter));
        std::vector<CIoBufBase> records;
        for (int i = 0; i < kBurst; ++i)
            records.push_back(net_tests::NewRecord(2048));
        sink->socket = socket;
        sink->records = &records;
        socket->SetEvents(static_cast<INetSocketDGram::IEvents*>(sink.Get()));
        socket->Bind(net_tests::Loopback(), 0);
        for (CIoBufBase& r : records)
            socket->ReceiveFrom(&r, nullptr);
        CIoBufBase out = net_tests::NewRecord(kDatagram);
        std::memset(out.buffer.Data(), 0x33, kDatagram);
        for (auto _ : state) {
            const uint64_t target = sink->received + kBurst;
            for (int i = 0; i < kBurst; ++i)
                socket->SendTo(&out, net_tests::Loopback(), peer.port, nullptr);
            if (!waiter.Until([&] { return sink->received >= target || sink->failed; }) || sink->failed) {
                state.SkipWithError("datagrams were lost");
                break;
            }
        }
        socket.Reset();
        waiter.Drain([] { return NetEngUseCount().load() <= 1; });
        factory.Reset();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

// ---- the plain epoll loop ----

class CEpoll {
public:
    CEpoll(int fd, uint32_t events) : m_fd(fd)
    {
        m_ep = epoll_create1(0);
        epoll_event e{};
        e.events = events;
        e.data.fd = fd;
        epoll_ctl(m_ep, EPOLL_CTL_ADD, fd, &e);
    }
    ~CEpoll() { close(m_ep); }
    // Waits for readiness; false after two seconds without any.
    bool Wait()
    {
        epoll_event e{};
        return epoll_wait(m_ep, &e, 1, 2000) == 1;
    }

private:
    int m_fd;
    int m_ep;
};

void BM_Stream_Echo64K_Epoll(benchmark::State& state)
{
    CEchoPeer peer(true);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = LoopbackAddress(peer.port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("no connection");
        close(fd);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    CEpoll ep(fd, EPOLLIN | EPOLLOUT | EPOLLET);
    std::vector<char> out(kEchoBytes, 0x5A), in(kEchoBytes);
    for (auto _ : state) {
        size_t sent = 0, got = 0;
        bool ok = true;
        while (ok && got < kEchoBytes) {
            while (sent < kEchoBytes) {
                const ssize_t k = send(fd, out.data() + sent, kEchoBytes - sent, MSG_NOSIGNAL);
                if (k <= 0)
                    break;
                sent += size_t(k);
            }
            bool progress = false;
            for (;;) {
                const ssize_t k = recv(fd, in.data(), in.size(), 0);
                if (k <= 0)
                    break;
                got += size_t(k);
                progress = true;
            }
            if (!progress && got < kEchoBytes)
                ok = ep.Wait();
        }
        if (!ok) {
            state.SkipWithError("the echo stopped");
            break;
        }
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kEchoBytes * 2);
}

void BM_Datagram_Burst_Epoll(benchmark::State& state)
{
    CEchoPeer peer(false);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in self = LoopbackAddress(0);
    bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    CEpoll ep(fd, EPOLLIN | EPOLLET);
    const sockaddr_in to = LoopbackAddress(peer.port);
    std::vector<char> out(kDatagram, 0x33), in(2048);
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            sendto(fd, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        int got = 0;
        bool ok = true;
        while (ok && got < kBurst) {
            bool progress = false;
            for (;;) {
                sockaddr_in from{};
                socklen_t n = sizeof from;
                if (recvfrom(fd, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &n) < 0)
                    break;
                ++got;
                progress = true;
            }
            if (!progress && got < kBurst)
                ok = ep.Wait();
        }
        if (!ok) {
            state.SkipWithError("datagrams were lost");
            break;
        }
    }
    close(fd);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

// An echo is two thread wake-ups on each side, which vary most with the machine's load: more runs
// for the median.
BENCHMARK(BM_Stream_Echo64K_Ours)->UseRealTime()->Repetitions(9);
BENCHMARK(BM_Stream_Echo64K_Epoll)->UseRealTime()->Repetitions(9);
BENCHMARK(BM_Datagram_Burst_Ours)->UseRealTime();
BENCHMARK(BM_Datagram_Burst_Epoll)->UseRealTime();

const Figures kFigures{
    {"sockets stream echo 64 KiB / epoll", "BM_Stream_Echo64K_Ours/repeats:9/real_time",
     "BM_Stream_Echo64K_Epoll/repeats:9/real_time", Goal::TimeAtMost, 1.2, Clock::Real},
    {"sockets datagrams per second / epoll", "BM_Datagram_Burst_Ours/real_time", "BM_Datagram_Burst_Epoll/real_time",
     Goal::RateAtLeast, 0.75, Clock::Real},
};

} // namespace

int main(int argc, char** argv)
{
    NetUtilsInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The socket engine and the main thread's context go, so the leak checker sees only real leaks.
    NetUtilsUninitialize();
    SysUtilsUninitialize();
    return 0;
}
