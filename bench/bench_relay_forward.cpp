// One-on-one UDP forwarding of the embedded relay server: a sender in a separate process pushes bursts
// of datagrams with sendmmsg to the server, which forwards them to the listener counted here with
// recvmmsg. The same bursts through a plain recvmmsg/sendmmsg forwarder written here give the ceiling.
// Sizes: 172-byte audio and 1200-byte video datagrams. Besides the rate, each side reports its
// forwarding CPU time per packet and packets per second per core (the process's CPU time without the
// counting thread's own).
#include "Figures.h"

#include "netutils/AsyncMgr.h"
#include "netutils/NetUtils.h"
#include "relayserver/AvsServer.h"
#include "relayserver/tests/RelayPeers.h"
#include "testing/ServerProcess.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace velmo_bench;
using namespace relay_peers;

namespace {

constexpr int kBurst = 64;
constexpr int kReceiveWaitMs = 500;

double CpuSeconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The sender process: on each command (a socket and a datagram length) it sends one burst with
// sendmmsg and answers; a command of length 0 ends it. Forked before any benchmark runs; the child
// only makes system calls.
class Sender {
public:
    Sender(std::vector<int> sockets) : m_sockets(std::move(sockets))
    {
        ::pipe(m_commands);
        ::pipe(m_answers);
        m_pid = ::fork();
        if (m_pid == 0)
            Run();
    }
    ~Sender()
    {
        const int stop[2] = {0, 0};
        ::write(m_commands[1], stop, sizeof stop);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Sends kBurst datagrams of `datagram` through socket `index`.
    void Burst(int index, const Bytes& datagram)
    {
        const int command[2] = {index, int(datagram.size())};
        ::write(m_commands[1], command, sizeof command);
        ::write(m_commands[1], datagram.data(), datagram.size());
        char done;
        ::read(m_answers[0], &done, 1);
    }

private:
    [[noreturn]] void Run()
    {
        static unsigned char buffer[4096];
        for (;;) {
            int command[2] = {0, 0};
            if (::read(m_commands[0], command, sizeof command) != sizeof command || command[1] <= 0)
                ::_exit(0);
            size_t got = 0;
            while (got < size_t(command[1])) {
                const ssize_t r = ::read(m_commands[0], buffer + got, size_t(command[1]) - got);
                if (r <= 0)
                    ::_exit(1);
                got += size_t(r);
            }
            iovec iov[kBurst];
            mmsghdr messages[kBurst] = {};
            for (int i = 0; i < kBurst; ++i) {
                iov[i] = {buffer, size_t(command[1])};
                messages[i].msg_hdr.msg_iov = &iov[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            for (int sent = 0; sent < kBurst;) {
                const int n = ::sendmmsg(m_sockets[size_t(command[0])], messages + sent, unsigned(kBurst - sent), 0);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::write(m_answers[1], "k", 1);
        }
    }

    std::vector<int> m_sockets;
    int m_commands[2] = {-1, -1};
    int m_answers[2] = {-1, -1};
    pid_t m_pid = -1;
};

// Counts up to kBurst datagrams on `fd` with recvmmsg; stops early when none comes for a while.
int ReceiveBurst(int fd)
{
    static unsigned char buffers[kBurst][2048];
    iovec iov[kBurst];
    mmsghdr messages[kBurst] = {};
    for (int i = 0; i < kBurst; ++i) {
        iov[i] = {buffers[i], sizeof buffers[i]};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int got = 0;
    while (got < kBurst) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kReceiveWaitMs) <= 0)
            break;
        const int n = ::recvmmsg(fd, messages, unsigned(kBurst - got), MSG_DONTWAIT, nullptr);
        if (n > 0)
            got += n;
    }
    return got;
}

// A plain forwarder: every datagram on its socket goes on to the listener, in batches.
class PlainForwarder {
public:
    PlainForwarder(const sockaddr_in& to) : m_to(to)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~PlainForwarder()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    WORD port = 0;

private:
    void Run()
    {
        static unsigned char buffers[kBurst][2048];
        iovec iov[kBurst];
        mmsghdr messages[kBurst] = {};
        while (!m_stop) {
            for (int i = 0; i < kBurst; ++i) {
                iov[i] = {buffers[i], sizeof buffers[i]};
                messages[i].msg_hdr = {};
                messages[i].msg_hdr.msg_iov = &iov[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int n = ::recvmmsg(m_fd, messages, kBurst, MSG_DONTWAIT, nullptr);
            if (n <= 0)
                continue;
            for (int i = 0; i < n; ++i) {
                iov[i].iov_len = messages[i].msg_len;
                messages[i].msg_hdr.msg_name = &m_to;
                messages[i].msg_hdr.msg_namelen = sizeof m_to;
            }
            ::sendmmsg(m_fd, messages, unsigned(n), 0);
        }
    }

    sockaddr_in m_to;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The server with two peers in one-on-one mode over UDP: a sends audio and video, b receives both.
struct Setup {
    Setup()
    {
        server = std::make_unique<CAvsServer>(
            Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("owner", 1)));
        port = WORD(testsupport::PickFreeLoopbackPort());
        server->AddListenPort(port);
        server->InitCrypto();
        server->StartTcpListeners();
        server->StartUdpListeners();
        a = std::make_unique<MediaPeer>(port, u"a", 7);
        b = std::make_unique<MediaPeer>(port, u"b", 7);
        a->SetTransport(CUserBase::kProtocolUnicastUdp);
        b->SetTransport(CUserBase::kProtocolUnicastUdp);
        audioId = a->AudioOut();
        b->AudioIn();
        videoId = a->VideoOut(0, 11);
        b->Watch(*a);
        // The plain forwarder's listener.
        listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in l{};
        l.sin_family = AF_INET;
        l.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&l), sizeof l);
        socklen_t n = sizeof l;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&l), &n);
        forwarder = std::make_unique<PlainForwarder>(l);
        plainSender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in f{};
        f.sin_family = AF_INET;
        f.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        f.sin_port = htons(forwarder->port);
        ::connect(plainSender, reinterpret_cast<sockaddr*>(&f), sizeof f);
        sender = std::make_unique<Sender>(std::vector<int>{a->udp.fd, plainSender});
    }
    ~Setup()
    {
        sender.reset();
        forwarder.reset();
        ::close(listener);
        ::close(plainSender);
        a.reset();
        b.reset();
        server.reset();
    }
    // A stream datagram of `size` bytes for a's audio (172) or video stream.
    Bytes Datagram(size_t size) const
    {
        if (size < 600) {
            CAvsMsg_AUDIO_STREAM m;
            m.m_wStreamId = audioId;
            m.m_bCodecId = BYTE(kDefaultAudioCodecType);
            const Bytes payload(size - 16, 0x33);
            m.m_payload.Write(payload.data(), DWORD(payload.size()));
            return Frame(m);
        }
        CAvsMsg_VIDEO_STREAM m;
        m.m_wStreamId = videoId;
        m.m_bCodecId = 11;
        const Bytes payload(size - 24, 0x44);
        m.m_payload.Write(payload.data(), DWORD(payload.size()));
        return Frame(m);
    }

    std::unique_ptr<CAvsServer> server;
    WORD port = 0;
    std::unique_ptr<MediaPeer> a, b;
    WORD audioId = 0, videoId = 0;
    int listener = -1, plainSender = -1;
    std::unique_ptr<PlainForwarder> forwarder;
    std::unique_ptr<Sender> sender;
};

Setup* g_setup = nullptr;

// Sends bursts through socket `via` and counts them on `on`; reports the rate and the forwarding CPU.
void RunBursts(benchmark::State& state, int via, int on)
{
    const Bytes datagram = g_setup->Datagram(size_t(state.range(0)));
    int64_t packets = 0;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF) - CpuSeconds(RUSAGE_THREAD);
    for (auto _ : state) {
        g_setup->sender->Burst(via, datagram);
        const int got = ReceiveBurst(on);
        packets += got;
        if (got == 0) {
            state.SkipWithError("nothing was forwarded");
            break;
        }
    }
    const double cpu = CpuSeconds(RUSAGE_SELF) - CpuSeconds(RUSAGE_THREAD) - cpuBefore;
    state.SetItemsProcessed(packets);
    state.counters["datagram_bytes"] = double(datagram.size());
    state.counters["lost"] = double(int64_t(state.iterations()) * kBurst - packets);
    if (cpu > 0) {
        state.counters["cpu_us_per_packet"] = cpu * 1e6 / double(packets);
        state.counters["packets_per_core_second"] = double(packets) / cpu;
    }
}

void BM_RelayForward(benchmark::State& state) { RunBursts(state, 0, g_setup->b->udp.fd); }
void BM_PlainForward(benchmark::State& state) { RunBursts(state, 1, g_setup->listener); }

BENCHMARK(BM_RelayForward)->Arg(172)->Arg(1200)->UseRealTime();
BENCHMARK(BM_PlainForward)->Arg(172)->Arg(1200)->UseRealTime();

const Figures kFigures{
    {"relay forward 172 B / plain forwarder", "BM_RelayForward/172/real_time", "BM_PlainForward/172/real_time",
     Goal::None, 0, Clock::Real},
    {"relay forward 1200 B / plain forwarder", "BM_RelayForward/1200/real_time", "BM_PlainForward/1200/real_time",
     Goal::None, 0, Clock::Real},
};

} // namespace

int main(int argc, char** argv)
{
    NetUtilsInitialize();
    SockApiInitialize();
    benchmark::Initialize(&argc, argv);
    {
        Setup setup;
        g_setup = &setup;
        benchmark::RunSpecifiedBenchmarks();
        g_setup = nullptr;
    }
    benchmark::Shutdown();
    SockApiUninitialize();
    NetUtilsUninitialize();
    return 0;
}
