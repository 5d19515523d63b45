// One-on-one UDP forwarding of the embedded relay server: a sender in a separate process pushes bursts
// of datagrams with sendmmsg to the server, which forwards them to the listener counted here with
// recvmmsg. The same bursts through a plain recvmmsg/sendmmsg forwarder written here give the ceiling.
// Sizes: 172-byte audio and 1200-byte video datagrams. Besides the rate, each side reports its
// forwarding CPU time per packet and packets per second per core (the process's CPU time without the
// counting thread's own). Where Debian's coturn is installed, its turnserver relays the same sizes
// between turnutils_uclient and turnutils_peer on loopback; that client paces itself, so only the
// packets per core second (turnserver's own CPU time, from /proc) compare.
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
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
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

// ---- coturn --------------------------------------------------------------------------------------

extern "C" char** environ;

// Starts a tool with its output in `output`, no signal blocked and every signal at its default.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The process's CPU time in seconds, from /proc.
double ProcessCpu(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// Whether the server takes TCP connections on the port: it has started (tried for at most 10 s, 50 ms
// apart).
bool Listening(WORD port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        ::close(fd);
        if (up)
            return true;
        ::poll(nullptr, 0, 50);
    }
    return false;
}

bool Installed(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void BM_CoturnForward(benchmark::State& state)
{
    if (!Installed("turnserver") || !Installed("turnutils_uclient") || !Installed("turnutils_peer")) {
        state.SkipWithError("coturn is not installed");
        return;
    }
    char dirTemplate[] = "/tmp/velmo-bench-turn-XXXXXX";
    const std::string dir = ::mkdtemp(dirTemplate) ? dirTemplate : "/tmp";
    const WORD turnPort = WORD(testsupport::PickFreeLoopbackPort());
    const std::string peerPort = std::to_string(testsupport::PickFreeLoopbackPort());
    const pid_t turn = Spawn({"turnserver", "-n", "--listening-ip=127.0.0.1", "--listening-port=" + std::to_string(turnPort),
                              "--relay-ip=127.0.0.1", "--no-tls", "--no-dtls", "--lt-cred-mech", "--user=u:p",
                              "--realm=velmo", "--allow-loopback-peers", "--no-cli", "--log-file=stdout", "--simple-log",
                              "--userdb=" + dir + "/turndb", "--pidfile=" + dir + "/turn.pid"},
                             dir + "/turn.log");
    const pid_t peer = Spawn({"turnutils_peer", "-L", "127.0.0.1", "-p", peerPort}, dir + "/peer.log");
    int64_t forwarded = 0;
    double cpu = 0;
    if (turn > 0 && peer > 0 && Listening(turnPort)) {
        for (auto _ : state) {
            const double before = ProcessCpu(turn);
            const auto start = std::chrono::steady_clock::now();
            const pid_t client = Spawn({"turnutils_uclient", "-p", std::to_string(turnPort), "-u", "u", "-w", "p", "-m",
                                        "50", "-n", "40", "-z", "0", "-l", std::to_string(state.range(0)), "-e",
                                        "127.0.0.1", "-r", peerPort, "-s", "-X", "-c", "127.0.0.1"},
                                       dir + "/client.log");
            ::waitpid(client, nullptr, 0);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            cpu += ProcessCpu(turn) - before;
            // "tot_recv_msgs=N": every echoed message crossed the relay twice.
            std::ifstream log(dir + "/client.log");
            std::string line;
            long received = 0;
            while (std::getline(log, line))
                if (const size_t at = line.rfind("tot_recv_msgs="); at != std::string::npos)
                    received = std::atol(line.c_str() + at + 14);
            forwarded += 2 * int64_t(received);
        }
    }
    Stop(turn);
    Stop(peer);
    std::filesystem::remove_all(dir);
    if (forwarded == 0) {
        state.SkipWithError("coturn relayed nothing");
        return;
    }
    state.SetItemsProcessed(forwarded);
    state.counters["datagram_bytes"] = double(state.range(0));
    if (cpu > 0) {
        state.counters["cpu_us_per_packet"] = cpu * 1e6 / double(forwarded);
        state.counters["packets_per_core_second"] = double(forwarded) / cpu;
    }
}

BENCHMARK(BM_RelayForward)->Arg(172)->Arg(1200)->UseRealTime();
BENCHMARK(BM_CoturnForward)->Arg(172)->Arg(1200)->Iterations(1)->UseManualTime();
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
