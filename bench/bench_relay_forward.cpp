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
// Calls at their rates, against coturn with the same paced traffic: see "calls at their rates" below.
#include "Figures.h"
#include "ProcessMemory.h"

#include "netutils/AsyncMgr.h"
#include "netutils/NetUtils.h"
#include "relayserver/AvsServer.h"
#include "relayserver/tests/RelayPeers.h"
#include "relayserver/tests/ToneSender.h"
#include "testing/ServerProcess.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include <time.h>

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

// The attributes of a ChannelBind request: the channel number and the peer's XOR-mapped address.
std::vector<std::pair<unsigned, Bytes>> ChannelBinding(unsigned channel, const sockaddr_in& peer)
{
    Bytes number;
    PutU16(number, channel);
    PutU16(number, 0);
    Bytes xorPeer{0, 1};
    PutU16(xorPeer, ntohs(peer.sin_port) ^ 0x2112);
    const uint32_t address = ntohl(peer.sin_addr.s_addr) ^ 0x2112A442u;
    for (int shift = 24; shift >= 0; shift -= 8)
        xorPeer.push_back(BYTE(address >> shift));
    return {{0x000C, number}, {0x0012, xorPeer}};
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
        ready = Transact(client, server, StunRequest(0x0009, ChannelBinding(channel, peer), BYTE(2 + i)));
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

// ---- calls at their rates -------------------------------------------------------------------------

// Each participant of a call sends one 1200-byte video packet per frame at 30 frames a second and an
// AMR-NB audio message every 20 ms, paced on the clock, and hears every other participant. The
// embedded server takes one copy of each packet and forwards it to the others (in a call of more than
// two it mixes their sound into one audio message per member every 20 ms instead); through coturn each
// participant holds an allocation with a channel to every other one and sends one copy per receiver,
// so both servers forward the same video packets and the figure is the server's CPU time per packet
// that reached a receiver. The delay is that of the video packets, from the time stamped in their
// last bytes before the send to the kernel's receive time stamp of the datagram.
constexpr size_t kCallVideoBytes = 1200;
constexpr int64_t kVideoPeriodNs = 1'000'000'000 / 30;
constexpr int64_t kAudioPeriodNs = 20'000'000;
constexpr uint64_t kStampMagic = 0x56454c4d4f43414cull;
constexpr size_t kStampBytes = 16; // the magic, then the send time (CLOCK_REALTIME ns)

int64_t RealNowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// One participant's socket, which it sends from and hears on, and how its packets leave it.
struct CallMember {
    int fd = -1;
    // coturn: the server's address and the channel of each receiver (one copy sent per channel); the
    // embedded server: none, and the socket is connected to the server.
    const sockaddr_in* turn = nullptr;
    std::vector<uint16_t> channels;
    WORD audioId = 0, videoId = 0;
};

struct CallFigures {
    double serverCpuSeconds = 0;
    int64_t delivered = 0, sent = 0;
    double windowSeconds = 0;
    std::vector<int64_t> delaysNs;
};

// The calls at once; the test command's brief run keeps to two (each embedded server is a process).
int CallCount(const benchmark::State& state)
{
    return velmo_bench::SmokeRun() ? std::min(2, int(state.range(1))) : int(state.range(1));
}

// The window measured after the lead-in, in which both servers reach their steady state.
double CallWindowSeconds() { return velmo_bench::SmokeRun() ? 0.15 : 2.0; }
constexpr auto kCallLeadIn = std::chrono::milliseconds(300);

class PacedCalls {
public:
    explicit PacedCalls(std::vector<CallMember> members) : m_members(std::move(members))
    {
        // A set of coded 20 ms frames that the participants' messages cycle through.
        ToneSender tone(440, 0);
        for (int i = 0; i < 50; ++i) {
            CObjPtr<CAvsMsg_AUDIO_STREAM> m = tone.Next();
            m_coded.emplace_back(m->m_payload.GetData(), m->m_payload.GetData() + m->m_payload.GetLength());
        }
        for (const CallMember& m : m_members)
            m_video.push_back(Setup::VideoDatagram(m.videoId, kCallVideoBytes));
    }

    // Runs the calls through the lead-in and the window; `servers` are the relaying processes.
    CallFigures Run(const std::vector<pid_t>& servers)
    {
        for (const CallMember& m : m_members)
            Drain({m.fd});
        m_stop = false;
        m_measuring = false;
        // A sending and a receiving thread per share of the calls: one thread sending every copy of
        // twenty calls of eight through coturn falls behind on a busy machine.
        const size_t threads = std::min<size_t>(kCallThreads, (m_members.size() + 7) / 8);
        std::vector<Share> shares(threads);
        std::vector<std::thread> workers;
        for (size_t t = 0; t < threads; ++t) {
            shares[t].begin = m_members.size() * t / threads;
            shares[t].end = m_members.size() * (t + 1) / threads;
            workers.emplace_back([this, &shares, t] { Receive(shares[t]); });
            workers.emplace_back([this, &shares, t] { Send(shares[t]); });
        }
        std::this_thread::sleep_for(kCallLeadIn);
        const uint64_t before = RunNs(servers);
        const auto start = std::chrono::steady_clock::now();
        m_measuring = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(CallWindowSeconds()));
        m_measuring = false;
        const uint64_t after = RunNs(servers);
        CallFigures f;
        f.windowSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_stop = true;
        for (std::thread& w : workers)
            w.join();
        f.serverCpuSeconds = double(after - before) / 1e9;
        for (Share& share : shares) {
            f.delivered += share.delivered;
            f.sent += share.sent;
            f.delaysNs.insert(f.delaysNs.end(), share.delays.begin(), share.delays.end());
        }
        return f;
    }

private:
    static constexpr size_t kCallThreads = 4;

    // The participants [begin, end) that one sending and one receiving thread serve, and what each
    // counted (written by that thread alone, read once both have ended).
    struct Share {
        size_t begin = 0, end = 0;
        int64_t sent = 0, delivered = 0;
        std::vector<int64_t> delays;
    };

    static uint64_t RunNs(const std::vector<pid_t>& servers)
    {
        uint64_t sum = 0;
        for (pid_t pid : servers)
            sum += ::RunNs(pid, 0);
        return sum;
    }

    void Transmit(Share& share, const CallMember& m, const BYTE* data, size_t size)
    {
        if (m.channels.empty()) {
            ::send(m.fd, data, size, MSG_DONTWAIT);
            if (m_measuring)
                ++share.sent;
            return;
        }
        for (uint16_t channel : m.channels) {
            const BYTE header[4] = {BYTE(channel >> 8), BYTE(channel), BYTE(size >> 8), BYTE(size)};
            iovec iov[2] = {{const_cast<BYTE*>(header), sizeof header}, {const_cast<BYTE*>(data), size}};
            msghdr h{};
            h.msg_name = const_cast<sockaddr_in*>(m.turn);
            h.msg_namelen = sizeof *m.turn;
            h.msg_iov = iov;
            h.msg_iovlen = 2;
            ::sendmsg(m.fd, &h, MSG_DONTWAIT);
        }
        if (m_measuring)
            share.sent += int64_t(m.channels.size());
    }

    // Every participant's video and audio on their periods, the participants spread over them.
    void Send(Share& share)
    {
        const size_t count = m_members.size();
        std::vector<int64_t> nextVideo(count), nextAudio(count);
        std::vector<DWORD> audioTime(count, 1000);
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        const int64_t start = int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec + 5'000'000;
        for (size_t i = share.begin; i < share.end; ++i) {
            nextVideo[i] = start + kVideoPeriodNs * int64_t(i) / int64_t(count);
            nextAudio[i] = start + kAudioPeriodNs * int64_t(i) / int64_t(count);
        }
        size_t frame = 0;
        while (!m_stop) {
            ::clock_gettime(CLOCK_MONOTONIC, &t);
            const int64_t now = int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
            int64_t earliest = now + kAudioPeriodNs;
            for (size_t i = share.begin; i < share.end; ++i) {
                const CallMember& m = m_members[i];
                if (nextVideo[i] <= now) {
                    Bytes& v = m_video[i];
                    const int64_t stamp = RealNowNs();
                    std::memcpy(v.data() + v.size() - kStampBytes, &kStampMagic, 8);
                    std::memcpy(v.data() + v.size() - 8, &stamp, 8);
                    Transmit(share, m, v.data(), v.size());
                    nextVideo[i] += kVideoPeriodNs;
                }
                if (nextAudio[i] <= now) {
                    CAvsMsg_AUDIO_STREAM a;
                    a.m_wStreamId = m.audioId;
                    a.m_bCodecId = BYTE(kDefaultAudioCodecType);
                    a.m_dwTimestamp = audioTime[i];
                    a.m_bFrameFlags = 1;
                    const Bytes& coded = m_coded[frame++ % m_coded.size()];
                    a.m_payload.Write(coded.data(), DWORD(coded.size()));
                    const Bytes d = Frame(a);
                    Transmit(share, m, d.data(), d.size());
                    audioTime[i] += 20;
                    nextAudio[i] += kAudioPeriodNs;
                }
                earliest = std::min({earliest, nextVideo[i], nextAudio[i]});
            }
            const timespec until{time_t(earliest / 1'000'000'000), long(earliest % 1'000'000'000)};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        }
    }

    // Counts what every participant hears and takes the delay of each stamped packet.
    void Receive(Share& share)
    {
        const int on = 1;
        const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (size_t i = share.begin; i < share.end; ++i) {
            ::setsockopt(m_members[i].fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = i;
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, m_members[i].fd, &e);
        }
        constexpr int kBatch = 32;
        std::vector<std::array<unsigned char, 2048>> buffers(kBatch);
        std::vector<std::array<char, CMSG_SPACE(sizeof(timespec))>> controls(kBatch);
        iovec iov[kBatch];
        mmsghdr messages[kBatch] = {};
        std::vector<epoll_event> ready(share.end - share.begin);
        while (!m_stop) {
            const int n = ::epoll_wait(epoll, ready.data(), int(ready.size()), 20);
            for (int r = 0; r < n; ++r) {
                const int fd = m_members[size_t(ready[size_t(r)].data.u64)].fd;
                for (;;) {
                    for (int i = 0; i < kBatch; ++i) {
                        iov[i] = {buffers[size_t(i)].data(), buffers[size_t(i)].size()};
                        messages[i].msg_hdr = {};
                        messages[i].msg_hdr.msg_iov = &iov[i];
                        messages[i].msg_hdr.msg_iovlen = 1;
                        messages[i].msg_hdr.msg_control = controls[size_t(i)].data();
                        messages[i].msg_hdr.msg_controllen = controls[size_t(i)].size();
                    }
                    const int got = ::recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
                    if (got <= 0)
                        break;
                    if (!m_measuring)
                        continue;
                    share.delivered += got;
                    for (int i = 0; i < got; ++i)
                        TakeDelay(share, buffers[size_t(i)].data(), messages[i]);
                }
            }
        }
        ::close(epoll);
    }

    static void TakeDelay(Share& share, const unsigned char* data, mmsghdr& message)
    {
        const size_t size = message.msg_len;
        uint64_t magic = 0;
        if (size < kCallVideoBytes / 2)
            return;
        std::memcpy(&magic, data + size - kStampBytes, 8);
        if (magic != kStampMagic)
            return;
        int64_t sent = 0;
        std::memcpy(&sent, data + size - 8, 8);
        for (cmsghdr* c = CMSG_FIRSTHDR(&message.msg_hdr); c; c = CMSG_NXTHDR(&message.msg_hdr, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
                continue;
            timespec at{};
            std::memcpy(&at, CMSG_DATA(c), sizeof at);
            share.delays.push_back(int64_t(at.tv_sec) * 1'000'000'000 + at.tv_nsec - sent);
        }
    }

    std::vector<CallMember> m_members;
    std::vector<Bytes> m_coded;
    std::vector<Bytes> m_video;
    std::atomic<bool> m_stop{false}, m_measuring{false};
};

double Percentile(std::vector<int64_t>& v, double p)
{
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(k), v.end());
    return double(v[k]);
}

// Reports a run of calls: the time of the iteration is the server's CPU time per delivered packet.
void ReportCalls(benchmark::State& state, CallFigures& f)
{
    if (f.delivered == 0 || f.delaysNs.empty()) {
        state.SkipWithError("nothing was forwarded");
        return;
    }
    state.SetIterationTime(f.serverCpuSeconds / double(f.delivered));
    state.counters["delivered_per_s"] = double(f.delivered) / f.windowSeconds;
    state.counters["sent_per_s"] = double(f.sent) / f.windowSeconds;
    state.counters["server_cpu_pct"] = 100 * f.serverCpuSeconds / f.windowSeconds;
    state.counters["cpu_ns_per_packet"] = 1e9 * f.serverCpuSeconds / double(f.delivered);
    state.counters["delay_median_us"] = Percentile(f.delaysNs, 0.5) / 1e3;
    state.counters["delay_p99_us"] = Percentile(f.delaysNs, 0.99) / 1e3;
}

// The embedded server serves one call (its stream ids come from a process-wide pool of 31): each call
// gets a server of its own in a child process of this program, as each call's host runs one.
class CallRelay {
public:
    CallRelay()
    {
        port = WORD(testsupport::PickFreeLoopbackPort());
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string portText = std::to_string(port);
        char* argv[] = {const_cast<char*>("bench_relay_forward"), const_cast<char*>(kCallRelayArgument),
                        const_cast<char*>(portText.c_str()), nullptr};
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stop = in[1];
        // It answers once its listeners are up (or it failed to start them).
        char answer = 0;
        ready = pid > 0 && ::read(out[0], &answer, 1) == 1 && answer == 'r';
        ::close(out[0]);
    }
    ~CallRelay()
    {
        if (m_stop >= 0)
            ::close(m_stop);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
    CallRelay(const CallRelay&) = delete;
    CallRelay& operator=(const CallRelay&) = delete;

    static constexpr const char* kCallRelayArgument = "--call-relay";
    WORD port = 0;
    pid_t pid = -1;
    bool ready = false;

private:
    int m_stop = -1; // its standard input: closed, it stops its server and ends
};

// The child's part: a server on the port until its standard input ends.
int CallRelayMain(const char* portText)
{
    auto server = std::make_unique<CAvsServer>(
        Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("owner", 1)));
    const bool up = StartOnFreePort(*server, WORD(std::atoi(portText))) != 0;
    ::write(1, up ? "r" : "f", 1);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    server->Stop();
    server.reset();
    return up ? 0 : 1;
}

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void BM_RelayCalls(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int calls = CallCount(state);
    for (auto _ : state) {
        std::vector<std::unique_ptr<CallRelay>> relays;
        std::vector<std::unique_ptr<MediaPeer>> peers;
        std::vector<CallMember> members;
        bool ok = true;
        for (int c = 0; c < calls && ok; ++c) {
            relays.push_back(std::make_unique<CallRelay>());
            ok = relays.back()->ready;
        }
        for (int c = 0; c < calls && ok; ++c) {
            const std::u16string group = u"call" + Ascii16(std::to_string(c));
            const size_t first = peers.size();
            for (int p = 0; p < size && ok; ++p) {
                peers.push_back(std::make_unique<MediaPeer>(relays[size_t(c)]->port, group + u"-" + Ascii16(std::to_string(p)), 7, group));
                ok = peers.back()->clientId != 0;
                if (ok)
                    peers.back()->SetTransport(CUserBase::kProtocolUnicastUdp);
            }
            for (size_t p = first; p < peers.size() && ok; ++p) {
                CallMember m;
                m.fd = peers[p]->udp.fd;
                m.audioId = peers[p]->AudioOut();
                m.videoId = peers[p]->VideoOut(0, 11);
                ok = m.audioId != 0 && m.videoId != 0 && peers[p]->AudioIn() != 0;
                members.push_back(m);
            }
            for (size_t w = first; w < peers.size() && ok; ++w)
                for (size_t s = first; s < peers.size() && ok; ++s)
                    if (s != w)
                        ok = peers[w]->Watch(*peers[s]) != nullptr;
        }
        if (!ok) {
            state.SkipWithError("the server did not take the calls");
            break;
        }
        std::vector<pid_t> servers;
        for (const auto& r : relays)
            servers.push_back(r->pid);
        PacedCalls paced(std::move(members));
        CallFigures f = paced.Run(servers);
        ReportCalls(state, f);
        // The calls' servers together, beside coturn's one process.
        velmo_bench::ProcessMemory sum;
        for (pid_t pid : servers) {
            velmo_bench::ProcessMemory memory;
            if (velmo_bench::ReadProcessMemory(pid, memory)) {
                sum.peakMb += memory.peakMb;
                sum.threads += memory.threads;
            }
        }
        velmo_bench::SetMemoryCounters(state, sum);
    }
}

// ---- coturn with long-term credentials ---------------------------------------------------------------

constexpr char kTurnUser[] = "velmo";
constexpr char kTurnPassword[] = "bench-secret";
constexpr char kTurnRealm[] = "velmo.bench";

struct StunAttribute {
    unsigned type;
    Bytes value;
};

// The attributes of a STUN message (empty when it is malformed).
std::vector<StunAttribute> StunAttributes(const Bytes& m)
{
    std::vector<StunAttribute> out;
    size_t at = 20;
    while (at + 4 <= m.size()) {
        const unsigned type = unsigned(m[at]) << 8 | m[at + 1];
        const size_t length = size_t(m[at + 2]) << 8 | m[at + 3];
        if (at + 4 + length > m.size())
            return {};
        out.push_back({type, Bytes(m.begin() + ptrdiff_t(at + 4), m.begin() + ptrdiff_t(at + 4 + length))});
        at += 4 + (length + 3) / 4 * 4;
    }
    return out;
}

// A TURN client of one participant on one socket: its allocation and its channels, each request
// signed with the long-term credential after the server's first challenge.
class TurnClient {
public:
    TurnClient(int fd, const sockaddr_in& server) : m_fd(fd), m_server(server) {}

    bool Allocate()
    {
        // The unsigned request is answered with 401 and the realm and nonce to sign with.
        const Bytes challenge = Exchange(StunRequest(0x0003, {{0x0019, Bytes{17, 0, 0, 0}}}, NextId()));
        if (challenge.size() < 20 || (unsigned(challenge[0]) << 8 | challenge[1]) != 0x0113)
            return false;
        for (const StunAttribute& a : StunAttributes(challenge)) {
            if (a.type == 0x0014)
                m_realm = a.value;
            if (a.type == 0x0015)
                m_nonce = a.value;
        }
        if (m_nonce.empty())
            return false;
        const std::string secret = std::string(kTurnUser) + ":" + std::string(m_realm.begin(), m_realm.end()) + ":" + kTurnPassword;
        m_key.resize(16);
        EVP_Digest(secret.data(), secret.size(), m_key.data(), nullptr, EVP_md5(), nullptr);
        return Signed(0x0003, {{0x0019, Bytes{17, 0, 0, 0}}});
    }
    // Binds `channel` to the participant that listens on `peer`.
    bool Bind(unsigned channel, const sockaddr_in& peer) { return Signed(0x0009, ChannelBinding(channel, peer)); }

private:
    BYTE NextId() { return ++m_id; }

    bool Signed(unsigned type, std::vector<std::pair<unsigned, Bytes>> attributes)
    {
        attributes.emplace_back(0x0006, Bytes(kTurnUser, kTurnUser + std::strlen(kTurnUser)));
        attributes.emplace_back(0x0014, m_realm);
        attributes.emplace_back(0x0015, m_nonce);
        Bytes m = StunRequest(type, attributes, NextId());
        // MESSAGE-INTEGRITY: HMAC-SHA1 over the message with its length already counting the attribute.
        const size_t length = m.size() - 20 + 24;
        m[2] = BYTE(length >> 8);
        m[3] = BYTE(length);
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned macLength = 0;
        HMAC(EVP_sha1(), m_key.data(), int(m_key.size()), m.data(), m.size(), mac, &macLength);
        PutU16(m, 0x0008);
        PutU16(m, macLength);
        m.insert(m.end(), mac, mac + macLength);
        const Bytes answer = Exchange(m);
        return answer.size() >= 20 && (unsigned(answer[0]) << 8 | answer[1]) == (type | 0x0100);
    }

    // Sends a request and waits (2 s at most) for the answer to it.
    Bytes Exchange(const Bytes& request)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            ::sendto(m_fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
            pollfd p{m_fd, POLLIN, 0};
            while (::poll(&p, 1, 500) > 0) {
                Bytes answer(2048);
                const ssize_t n = ::recv(m_fd, answer.data(), answer.size(), 0);
                if (n < 20 || std::memcmp(answer.data() + 8, request.data() + 8, 12) != 0)
                    continue;
                answer.resize(size_t(n));
                return answer;
            }
        }
        return {};
    }

    int m_fd;
    sockaddr_in m_server;
    Bytes m_realm, m_nonce, m_key;
    BYTE m_id = 0;
};

void BM_CoturnCalls(benchmark::State& state)
{
    if (!Installed("turnserver")) {
        state.SkipWithError("coturn is not installed");
        return;
    }
    const int size = int(state.range(0));
    const int calls = CallCount(state);
    for (auto _ : state) {
        testsupport::TempFolder dir("velmo-bench-turn");
        const std::string& folder = dir.Path();
        const WORD turnPort = WORD(testsupport::PickFreeLoopbackPort());
        {
            std::ofstream config(folder + "/turnserver.conf");
            config << "listening-ip=127.0.0.1\nlistening-port=" << turnPort << "\nrelay-ip=127.0.0.1\n"
                   << "lt-cred-mech\nuser=" << kTurnUser << ":" << kTurnPassword << "\nrealm=" << kTurnRealm << "\n"
                   // Its relay threads as it sets them itself (one per core), as a user would run it.
                   << "no-tls\nno-dtls\nno-cli\nallow-loopback-peers\n"
                   << "log-file=stdout\nsimple-log\nuserdb=" << folder << "/turndb\npidfile=" << folder << "/turn.pid\n";
        }
        const pid_t turn = Spawn({"turnserver", "-c", folder + "/turnserver.conf"}, folder + "/turn.log");
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(turnPort);
        bool ok = turn > 0 && Listening(turnPort);
        std::vector<CallMember> members;
        std::vector<sockaddr_in> addresses;
        for (int i = 0; ok && i < size * calls; ++i) {
            sockaddr_in a{};
            CallMember m;
            m.fd = LoopbackSocket(a);
            m.turn = &server;
            members.push_back(m);
            addresses.push_back(a);
        }
        for (int c = 0; ok && c < calls; ++c)
            for (int p = 0; ok && p < size; ++p) {
                CallMember& m = members[size_t(c * size + p)];
                TurnClient client(m.fd, server);
                ok = client.Allocate();
                for (int q = 0; ok && q < size; ++q) {
                    if (q == p)
                        continue;
                    const uint16_t channel = uint16_t(0x4000 + q);
                    ok = client.Bind(channel, addresses[size_t(c * size + q)]);
                    m.channels.push_back(channel);
                }
            }
        if (ok) {
            PacedCalls paced(members);
            CallFigures f = paced.Run({turn});
            ReportCalls(state, f);
            velmo_bench::ProcessMemory memory;
            if (velmo_bench::ReadProcessMemory(turn, memory))
                velmo_bench::SetMemoryCounters(state, memory);
        } else {
            state.SkipWithError("coturn did not take the calls");
        }
        for (const CallMember& m : members)
            ::close(m.fd);
        Stop(turn);
        if (!ok)
            break;
    }
}

BENCHMARK(BM_RelayForward)->Arg(172)->Arg(1200)->UseRealTime();
BENCHMARK(BM_PlainForward)->Arg(172)->Arg(1200)->UseRealTime();
BENCHMARK(BM_RelaySaturated)->ArgsProduct({{172, 1200}, {1, 2, 4, 8}})->UseManualTime()->Iterations(velmo_bench::Repeats(5));
BENCHMARK(BM_CoturnSaturated)->ArgsProduct({{172, 1200}, {1, 2, 4, 8}})->UseManualTime()->Iterations(velmo_bench::Repeats(5));
// Participants per call, calls at once.
BENCHMARK(BM_RelayCalls)->ArgsProduct({{2, 4, 8}, {1, 20}})->UseManualTime()->Iterations(1);
BENCHMARK(BM_CoturnCalls)->ArgsProduct({{2, 4, 8}, {1, 20}})->UseManualTime()->Iterations(1);

// One watcher is like for like: one datagram in, one out on both servers. With more, the embedded
// server fans one incoming datagram out to every watcher while coturn takes one message in for each
// one it relays: those "fan-out" figures are shown without a goal.
#define VELMO_SATURATED_FIGURE(size)                                                                            \
    {"relay saturated " #size " B, 1 watcher / coturn, per server CPU second",                                 \
     "BM_RelaySaturated/" #size "/1/iterations:5/manual_time",                                                 \
     "BM_CoturnSaturated/" #size "/1/iterations:5/manual_time", Goal::RateAtLeast, 3.0, Clock::Real}
#define VELMO_FAN_OUT_FIGURE(size, watchers)                                                                    \
    {"relay fan-out " #size " B, " #watchers " watchers / coturn, per server CPU second",                       \
     "BM_RelaySaturated/" #size "/" #watchers "/iterations:5/manual_time",                                      \
     "BM_CoturnSaturated/" #size "/" #watchers "/iterations:5/manual_time", Goal::None, 0, Clock::Real}

// The same video packets reach the same receivers through both servers; the audio does too in a call
// of two, while in a larger one the embedded server sends each member one mixed message per 20 ms
// where coturn relays every other member's.
#define VELMO_CALL_FIGURES(participants, calls)                                                                    \
    {"relay calls " #participants " participants x " #calls ", CPU per forwarded packet / coturn",                  \
     "BM_RelayCalls/" #participants "/" #calls "/iterations:1/manual_time",                                         \
     "BM_CoturnCalls/" #participants "/" #calls "/iterations:1/manual_time", Goal::TimeAtMost, 1.0, Clock::Real},  \
    {"relay calls " #participants " participants x " #calls ", median video delay / coturn",                        \
     "BM_RelayCalls/" #participants "/" #calls "/iterations:1/manual_time",                                         \
     "BM_CoturnCalls/" #participants "/" #calls "/iterations:1/manual_time", Goal::TimeAtMost, 1.2, Clock::Real,    \
     "delay_median_us"},                                                                                          \
    {"relay calls " #participants " participants x " #calls ", 99th-percentile video delay / coturn",               \
     "BM_RelayCalls/" #participants "/" #calls "/iterations:1/manual_time",                                         \
     "BM_CoturnCalls/" #participants "/" #calls "/iterations:1/manual_time", Goal::None, 0, Clock::Real,            \
     "delay_p99_us"}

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
    VELMO_CALL_FIGURES(2, 1),
    VELMO_CALL_FIGURES(4, 1),
    VELMO_CALL_FIGURES(8, 1),
    VELMO_CALL_FIGURES(2, 20),
    VELMO_CALL_FIGURES(4, 20),
    VELMO_CALL_FIGURES(8, 20),
};

} // namespace

int main(int argc, char** argv)
{
    NetUtilsInitialize();
    SockApiInitialize();
    if (argc == 3 && std::strcmp(argv[1], CallRelay::kCallRelayArgument) == 0) {
        const int rc = CallRelayMain(argv[2]);
        SockApiUninitialize();
        NetUtilsUninitialize();
        return rc;
    }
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
