// UDP forwarding of the embedded relay server.
// Bursts: a sender in a separate process pushes bursts of datagrams with sendmmsg to the server, which
// forwards them to the listener counted here with recvmmsg; the same bursts through a plain
// recvmmsg/sendmmsg forwarder written here give the ceiling.
// Saturated, against Debian's coturn: one sender with 1, 2, 4 or 8 watchers, an open-loop sendmmsg
// sender on its own core, the server on another and the counting thread on a third. The embedded
// server fans each video datagram out to the sender's watchers; coturn (turnserver, no credentials,
// one relay thread) gets one ChannelData message per watcher and relays each to its peer. The figure
// is packets that reached a watcher per second of the server's CPU time (its threads' run time from
// /proc, in nanoseconds), shown as CPU time per 1000 forwarded packets.
// Sizes: 172-byte audio-sized and 1200-byte video datagrams.
#include "Figures.h"
#include "ProcessMemory.h"

#include "netutils/AsyncMgr.h"
#include "netutils/NetUtils.h"
#include "relayserver/AvsServer.h"
#include "relayserver/tests/RelayPeers.h"
#include "testing/ServerProcess.h"

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
constexpr int kMaxWatchers = 8;
constexpr int kFanSocket = 3; // the sender's socket index of the fan-out group's source

double CpuSeconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The cores the saturated runs pin to (server, sender, counter), or none when fewer than four are
// ours; the first is left to the rest of the machine.
struct Cores {
    int server = -1, sender = -1, counter = -1;
    bool Valid() const { return counter >= 0; }
};
Cores PickCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    Cores c;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return c;
    std::vector<int> ours;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            ours.push_back(i);
    if (ours.size() >= 4)
        c = {ours[1], ours[2], ours[3]};
    return c;
}

void Pin(pid_t tid, int core)
{
    if (core < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    ::sched_setaffinity(tid, sizeof set, &set);
}

// The sender process: on each command it sends one burst of `datagram` with sendmmsg and answers, or
// (flood) sends the given datagrams round-robin as fast as the socket takes them until the next byte
// on the command pipe, then answers; a command of length 0 ends it. Forked before any benchmark runs;
// the child only makes system calls.
class Sender {
public:
    Sender(std::vector<int> sockets, int core) : m_sockets(std::move(sockets))
    {
        ::pipe(m_commands);
        ::pipe(m_answers);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only the parent writes commands: when it ends, the command pipe ends and so does this.
            ::close(m_commands[1]);
            ::close(m_answers[0]);
            Pin(0, core);
            Run();
        }
    }
    ~Sender()
    {
        const int stop[3] = {0, 0, 0};
        ::write(m_commands[1], stop, sizeof stop);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Sends kBurst datagrams of `datagram` through socket `index`.
    void Burst(int index, const Bytes& datagram)
    {
        Command(index, {datagram}, false);
        char done;
        ::read(m_answers[0], &done, 1);
    }
    // Starts sending `datagrams` (all of one length) round-robin through socket `index` without a pause.
    void StartFlood(int index, const std::vector<Bytes>& datagrams) { Command(index, datagrams, true); }
    void StopFlood()
    {
        ::write(m_commands[1], "s", 1);
        char done;
        ::read(m_answers[0], &done, 1);
    }

private:
    static constexpr int kMaxDatagrams = 8;

    void Command(int index, const std::vector<Bytes>& datagrams, bool flood)
    {
        const int command[3] = {index, int(datagrams.front().size()), flood ? int(datagrams.size()) : -1};
        ::write(m_commands[1], command, sizeof command);
        for (const Bytes& d : datagrams)
            ::write(m_commands[1], d.data(), d.size());
    }

    [[noreturn]] void Run()
    {
        static unsigned char buffer[kMaxDatagrams][2048];
        for (;;) {
            int command[3] = {0, 0, 0};
            if (::read(m_commands[0], command, sizeof command) != sizeof command || command[1] <= 0 ||
                command[1] > 2048 || command[2] > kMaxDatagrams)
                ::_exit(0);
            const bool flood = command[2] > 0;
            const int kinds = flood ? command[2] : 1;
            for (int k = 0; k < kinds; ++k) {
                size_t got = 0;
                while (got < size_t(command[1])) {
                    const ssize_t r = ::read(m_commands[0], buffer[k] + got, size_t(command[1]) - got);
                    if (r <= 0)
                        ::_exit(1);
                    got += size_t(r);
                }
            }
            iovec iov[kBurst];
            mmsghdr messages[kBurst] = {};
            for (int i = 0; i < kBurst; ++i) {
                iov[i] = {buffer[i % kinds], size_t(command[1])};
                messages[i].msg_hdr.msg_iov = &iov[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            // A flood sends whole rounds over the datagrams, so each goes as often as the others.
            const int batch = kBurst - kBurst % kinds;
            const int fd = m_sockets[size_t(command[0])];
            if (!flood) {
                for (int sent = 0; sent < kBurst;) {
                    const int n = ::sendmmsg(fd, messages + sent, unsigned(kBurst - sent), 0);
                    if (n <= 0)
                        break;
                    sent += n;
                }
            } else {
                for (;;) {
                    pollfd p{m_commands[0], POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0)
                        break;
                    ::sendmmsg(fd, messages, unsigned(batch), MSG_DONTWAIT);
                }
                char stop;
                ::read(m_commands[0], &stop, 1);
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
        // The saturated runs: one video sender and up to eight watchers in a group of their own.
        fan.source = std::make_unique<MediaPeer>(port, u"fans", 7, u"fan");
        fan.source->SetTransport(CUserBase::kProtocolUnicastUdp);
        fan.videoId = fan.source->VideoOut(0, 11);
        for (int w = 0; w < kMaxWatchers; ++w) {
            fan.watchers.push_back(std::make_unique<MediaPeer>(port, u"fanw" + std::u16string(1, char16_t(u'0' + w)), 7, u"fan"));
            fan.watchers.back()->SetTransport(CUserBase::kProtocolUnicastUdp);
            fan.watching.push_back(false);
        }
        // The TURN client's socket, shared with the sender process, which floods through it.
        turnClient = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in t{};
        t.sin_family = AF_INET;
        t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(turnClient, reinterpret_cast<sockaddr*>(&t), sizeof t);
        std::vector<int> sockets{a->udp.fd, plainSender, turnClient, fan.source->udp.fd};
        cores = PickCores();
        sender = std::make_unique<Sender>(std::move(sockets), cores.sender);
    }
    ~Setup()
    {
        sender.reset();
        ::close(turnClient);
        fan.watchers.clear();
        fan.source.reset();
        forwarder.reset();
        ::close(listener);
        ::close(plainSender);
        a.reset();
        b.reset();
        server.reset();
    }
    // A video datagram of `size` bytes on stream `id`.
    static Bytes VideoDatagram(WORD id, size_t size)
    {
        CAvsMsg_VIDEO_STREAM m;
        m.m_wStreamId = id;
        m.m_bCodecId = 11;
        const Bytes payload(size - 24, 0x44);
        m.m_payload.Write(payload.data(), DWORD(payload.size()));
        return Frame(m);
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
    // The watchers of the fan-out group: the first `count` watch its source, the others do not.
    // Returns their UDP sockets, or none when the server did not confirm every watch.
    std::vector<int> Watchers(int count)
    {
        std::vector<int> fds;
        bool ok = true;
        for (int w = 0; w < kMaxWatchers; ++w) {
            MediaPeer& peer = *fan.watchers[size_t(w)];
            const bool want = w < count;
            if (want && !fan.watching[size_t(w)])
                ok = ok && peer.Watch(*fan.source);
            if (!want && fan.watching[size_t(w)]) {
                CAvsMsg_VIDEO_IN_OFF off;
                off.m_dwValue = peer.clientId;
                off.m_dwValue2 = fan.source->clientId;
                peer.Control(off);
                // Answered after the watch has ended: messages of one connection are handled in order.
                CAvsMsg_SET_ACTIVE_AUDIO_CODEC codec;
                codec.m_dwClientId = peer.clientId;
                codec.m_bAudioCodec = BYTE(kDefaultAudioCodecType);
                peer.Control(codec);
                ok = ok && peer.Next(AVSMSGID_SET_ACTIVE_AUDIO_CODEC_RES);
            }
            fan.watching[size_t(w)] = want;
            if (want)
                fds.push_back(peer.udp.fd);
        }
        if (!ok)
            fds.clear();
        return fds;
    }

    struct {
        std::unique_ptr<MediaPeer> source;
        std::vector<std::unique_ptr<MediaPeer>> watchers;
        std::vector<bool> watching;
        WORD videoId = 0;
    } fan;
    int turnClient = -1;
    Cores cores;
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

// ---- processes ---------------------------------------------------------------------------------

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

// ---- saturated forwarding ---------------------------------------------------------------------------

constexpr auto kFloodWindow = std::chrono::milliseconds(200);
constexpr int kFloodAttempts = 10;

std::vector<pid_t> Tasks(pid_t pid)
{
    std::vector<pid_t> tasks;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        tasks.push_back(pid_t(std::atoi(entry.path().filename().c_str())));
    return tasks;
}

// The run time of the process's threads in nanoseconds (without `except`).
uint64_t RunNs(pid_t pid, pid_t except)
{
    uint64_t sum = 0;
    for (pid_t tid : Tasks(pid)) {
        if (tid == except)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
        uint64_t ns = 0;
        if (in >> ns)
            sum += ns;
    }
    return sum;
}

void Drain(const std::vector<int>& fds)
{
    static unsigned char buffer[2048];
    for (int fd : fds)
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
}

// Counts the datagrams that reach `fds` during the flood window.
int64_t CountFor(const std::vector<int>& fds)
{
    static unsigned char buffers[kBurst][2048];
    iovec iov[kBurst];
    mmsghdr messages[kBurst] = {};
    for (int i = 0; i < kBurst; ++i) {
        iov[i] = {buffers[i], sizeof buffers[i]};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    std::vector<pollfd> polls;
    for (int fd : fds)
        polls.push_back({fd, POLLIN, 0});
    int64_t got = 0;
    const auto end = std::chrono::steady_clock::now() + kFloodWindow;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (::poll(polls.data(), polls.size(), int(left.count())) <= 0)
            continue;
        for (const pollfd& p : polls) {
            if (!(p.revents & POLLIN))
                continue;
            const int n = ::recvmmsg(p.fd, messages, kBurst, MSG_DONTWAIT, nullptr);
            if (n > 0)
                got += n;
        }
    }
    return got;
}

// Floods `datagrams` through the sender's socket `via`, counts what reaches `watchers`, and reports the
// server's (process `server`, without thread `except`) CPU time per 1000 forwarded packets as the time.
void Flood(benchmark::State& state, int via, const std::vector<Bytes>& datagrams, const std::vector<int>& watchers,
           pid_t server, pid_t except)
{
    int64_t packets = 0;
    double cpu = 0;
    for (auto _ : state) {
        // A window in which nothing got through (sender or server starved of their cores on a busy
        // machine) is measured again: a skipped repetition would leave the whole run without figures.
        int64_t got = 0;
        uint64_t before = 0, after = 0;
        for (int attempt = 0; attempt < kFloodAttempts && got == 0; ++attempt) {
            Drain(watchers);
            before = RunNs(server, except);
            g_setup->sender->StartFlood(via, datagrams);
            got = CountFor(watchers);
            after = RunNs(server, except);
            g_setup->sender->StopFlood();
        }
        if (got == 0) {
            state.SkipWithError("nothing was forwarded");
            return;
        }
        const double seconds = double(after - before) / 1e9;
        state.SetIterationTime(seconds * 1000 / double(got));
        packets += got;
        cpu += seconds;
    }
    // Each iteration's time stands for 1000 forwarded packets: the rate is packets per server CPU second.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    state.counters["forwarded"] = double(packets);
    state.counters["datagram_bytes"] = double(datagrams.front().size());
    state.counters["watchers"] = double(watchers.size());
    if (cpu > 0)
        state.counters["packets_per_core_second"] = double(packets) / cpu;
}

// The calling thread (the counter) on its own core and, with `server`, every other thread of this
// process on the server core; undone when it goes.
class PinnedProcess {
public:
    PinnedProcess(const Cores& cores, bool server)
    {
        ::sched_getaffinity(0, sizeof m_saved, &m_saved);
        if (!cores.Valid())
            return;
        const pid_t self = pid_t(::gettid());
        for (pid_t tid : Tasks(::getpid()))
            if (tid == self || server)
                Pin(tid, tid == self ? cores.counter : cores.server);
    }
    ~PinnedProcess()
    {
        for (pid_t tid : Tasks(::getpid()))
            ::sched_setaffinity(tid, sizeof m_saved, &m_saved);
    }
    PinnedProcess(const PinnedProcess&) = delete;
    PinnedProcess& operator=(const PinnedProcess&) = delete;

private:
    cpu_set_t m_saved;
};

void BM_RelaySaturated(benchmark::State& state)
{
    const std::vector<int> watchers = g_setup->Watchers(int(state.range(1)));
    if (watchers.empty()) {
        state.SkipWithError("the server did not take the watchers");
        return;
    }
    PinnedProcess pinned(g_setup->cores, true);
    Flood(state, kFanSocket, {Setup::VideoDatagram(g_setup->fan.videoId, size_t(state.range(0)))}, watchers,
          ::getpid(), pid_t(::gettid()));
    // The relay runs in this process, beside its peers and senders: its memory is at most this.
    velmo_bench::ProcessMemory memory;
    if (velmo_bench::ReadProcessMemory(::getpid(), memory))
        velmo_bench::SetMemoryCounters(state, memory);
}

// ---- coturn --------------------------------------------------------------------------------------

void PutU16(Bytes& b, unsigned v)
{
    b.push_back(BYTE(v >> 8));
    b.push_back(BYTE(v));
}

// A STUN request of `type` with `attributes` (type and value; values padded to four bytes).
Bytes StunRequest(unsigned type, const std::vector<std::pair<unsigned, Bytes>>& attributes, BYTE id)
{
    Bytes body;
    for (const auto& [t, v] : attributes) {
        PutU16(body, t);
        PutU16(body, unsigned(v.size()));
        body.insert(body.end(), v.begin(), v.end());
        while (body.size() % 4)
            body.push_back(0);
    }
    Bytes m;
    PutU16(m, type);
    PutU16(m, unsigned(body.size()));
    for (BYTE c : {0x21, 0x12, 0xA4, 0x42})
        m.push_back(c);
    for (int i = 0; i < 12; ++i)
        m.push_back(id);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// Sends a STUN request and waits (2 s at most) for its success answer.
bool Transact(int fd, const sockaddr_in& server, const Bytes& request)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 500) > 0) {
            BYTE answer[2048];
            const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
            if (n < 20 || std::memcmp(answer + 8, request.data() + 8, 12) != 0)
                continue;
            const unsigned type = unsigned(answer[0]) << 8 | answer[1];
            return type == (unsigned(request[0] << 8 | request[1]) | 0x0100);
        }
    }
    return false;
}

// A UDP socket on loopback and its address.
int LoopbackSocket(sockaddr_in& address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t n = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &n);
    return fd;
}

void BM_CoturnSaturated(benchmark::State& state)
{
    if (!Installed("turnserver")) {
        state.SkipWithError("coturn is not installed");
        return;
    }
    const size_t size = size_t(state.range(0));
    const int count = int(state.range(1));
    char dirTemplate[] = "/tmp/velmo-bench-turn-XXXXXX";
    const std::string dir = ::mkdtemp(dirTemplate) ? dirTemplate : "/tmp";
    const WORD turnPort = WORD(testsupport::PickFreeLoopbackPort());
    std::vector<std::string> args;
    if (g_setup->cores.Valid())
        args = {"taskset", "-c", std::to_string(g_setup->cores.server)};
    for (const std::string& a :
         {std::string("turnserver"), std::string("-n"), std::string("--listening-ip=127.0.0.1"),
          "--listening-port=" + std::to_string(turnPort), std::string("--relay-ip=127.0.0.1"), std::string("--no-tls"),
          std::string("--no-dtls"), std::string("--no-auth"), std::string("--relay-threads=1"),
          std::string("--allow-loopback-peers"), std::string("--no-cli"), std::string("--log-file=stdout"),
          std::string("--simple-log"), "--userdb=" + dir + "/turndb", "--pidfile=" + dir + "/turn.pid"})
        args.push_back(a);
    const pid_t turn = Spawn(args, dir + "/turn.log");
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(turnPort);
    std::vector<int> watchers;
    std::vector<Bytes> datagrams;
    const int client = g_setup->turnClient;
    bool ready = turn > 0 && Listening(turnPort) &&
                 Transact(client, server, StunRequest(0x0003, {{0x0019, Bytes{17, 0, 0, 0}}}, BYTE(1)));
    for (int i = 0; ready && i < count; ++i) {
        sockaddr_in peer{};
        watchers.push_back(LoopbackSocket(peer));
        const unsigned channel = 0x4000 + unsigned(i);
        Bytes number;
        PutU16(number, channel);
        PutU16(number, 0);
        Bytes xorPeer{0, 1};
        PutU16(xorPeer, ntohs(peer.sin_port) ^ 0x2112);
        const uint32_t address = ntohl(peer.sin_addr.s_addr) ^ 0x2112A442u;
        for (int shift = 24; shift >= 0; shift -= 8)
            xorPeer.push_back(BYTE(address >> shift));
        ready = Transact(client, server, StunRequest(0x0009, {{0x000C, number}, {0x0012, xorPeer}}, BYTE(2 + i)));
        Bytes data;
        PutU16(data, channel);
        PutU16(data, unsigned(size));
        data.resize(4 + size, 0x44);
        datagrams.push_back(std::move(data));
    }
    if (ready) {
        ::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server);
        // taskset runs turnserver in its own process; the counter keeps the core it has in the relay's runs.
        PinnedProcess pinned(g_setup->cores, false);
        Flood(state, 2, datagrams, watchers, turn, 0);
        velmo_bench::ProcessMemory memory;
        if (velmo_bench::ReadProcessMemory(turn, memory))
            velmo_bench::SetMemoryCounters(state, memory);
        sockaddr none{};
        none.sa_family = AF_UNSPEC;
        ::connect(client, &none, sizeof none);
    } else {
        state.SkipWithError("coturn did not relay");
    }
    for (int fd : watchers)
        ::close(fd);
    Stop(turn);
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RelayForward)->Arg(172)->Arg(1200)->UseRealTime();
BENCHMARK(BM_PlainForward)->Arg(172)->Arg(1200)->UseRealTime();
BENCHMARK(BM_RelaySaturated)->ArgsProduct({{172, 1200}, {1, 2, 4, 8}})->UseManualTime()->Iterations(velmo_bench::Repeats(5));
BENCHMARK(BM_CoturnSaturated)->ArgsProduct({{172, 1200}, {1, 2, 4, 8}})->UseManualTime()->Iterations(velmo_bench::Repeats(5));

// One watcher is like for like: one datagram in, one out on both servers. With more, the embedded
// server fans one incoming datagram out to every watcher while coturn takes one message in for each
// one it relays: those "fan-out" figures are shown without a goal.
#define VELMO_SATURATED_FIGURE(size)                                                                            \
    {"relay saturated " #size " B, 1 watcher / coturn, per server CPU second",                                 \
     "BM_RelaySaturated/" #size "/1/iterations:5/manual_time",                                                 \
     "BM_CoturnSaturated/" #size "/1/iterations:5/manual_time", Goal::RateAtLeast, 1.0, Clock::Real}
#define VELMO_FAN_OUT_FIGURE(size, watchers)                                                                    \
    {"relay fan-out " #size " B, " #watchers " watchers / coturn, per server CPU second",                       \
     "BM_RelaySaturated/" #size "/" #watchers "/iterations:5/manual_time",                                      \
     "BM_CoturnSaturated/" #size "/" #watchers "/iterations:5/manual_time", Goal::None, 0, Clock::Real}

const Figures kFigures{
    {"relay forward 172 B / plain forwarder", "BM_RelayForward/172/real_time", "BM_PlainForward/172/real_time",
     Goal::None, 0, Clock::Real},
    {"relay forward 1200 B / plain forwarder", "BM_RelayForward/1200/real_time", "BM_PlainForward/1200/real_time",
     Goal::None, 0, Clock::Real},
    VELMO_SATURATED_FIGURE(172),
    VELMO_FAN_OUT_FIGURE(172, 2),
    VELMO_FAN_OUT_FIGURE(172, 4),
    VELMO_FAN_OUT_FIGURE(172, 8),
    VELMO_SATURATED_FIGURE(1200),
    VELMO_FAN_OUT_FIGURE(1200, 2),
    VELMO_FAN_OUT_FIGURE(1200, 4),
    VELMO_FAN_OUT_FIGURE(1200, 8),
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
