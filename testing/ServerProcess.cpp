#include "testing/ServerProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool Accepts(uint16_t port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in a = Loopback(port);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The inodes of the sockets bound to `port` in one of /proc/net's tables: listening ones for TCP
// (state 0A), unconnected ones for UDP (state 07).
void BoundSocketInodes(const char* table, bool tcp, uint16_t port, std::set<unsigned long>& out)
{
    std::ifstream in(std::string("/proc/net/") + table);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const size_t colon = local.rfind(':');
        if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port)
            continue;
        if (state == (tcp ? "0A" : "07"))
            out.insert(inode);
    }
}

// `pid` and every process below it (a server may hand its socket to a child it starts).
std::vector<pid_t> ProcessTree(pid_t pid)
{
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = ReadTextFile(entry.path() / "stat");
        const size_t close = stat.rfind(')'); // the command name may hold spaces and brackets
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent)
            children[parent].push_back(static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> tree{pid};
    for (size_t i = 0; i < tree.size(); ++i)
        for (pid_t c : children[tree[i]])
            tree.push_back(c);
    return tree;
}

// True when a socket of `pid`'s process tree is bound to `port` (listening, for TCP): the port is
// then ours, not another test's server that took it first.
bool OwnsPort(pid_t pid, uint16_t port, bool tcp)
{
    std::set<unsigned long> inodes;
    BoundSocketInodes(tcp ? "tcp" : "udp", tcp, port, inodes);
    BoundSocketInodes(tcp ? "tcp6" : "udp6", tcp, port, inodes);
    if (inodes.empty())
        return false;
    for (pid_t p : ProcessTree(pid)) {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(p) + "/fd", ec)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(fd.path(), linkError);
            if (linkError || target.rfind("socket:[", 0) != 0)
                continue;
            if (inodes.count(std::stoul(target.substr(8))))
                return true;
        }
    }
    return false;
}

int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

} // namespace

namespace {

// The kernel's range of ports for the local end of outgoing connections and of binds to port 0.
std::pair<unsigned, unsigned> EphemeralRange()
{
    unsigned low = 32768, high = 60999;
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    in >> low >> high;
    return {low, high};
}

// Whether `port` can be bound on 127.0.0.1 now (no SO_REUSEADDR, so a port in TIME_WAIT is not free).
bool Bindable(uint16_t port, Transport transport)
{
    int s = ::socket(AF_INET, (transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in a = Loopback(port);
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Claims `port` for this process among all test processes on the machine: an exclusive lock on a
// file of the port, held until the process ends (the descriptor is never closed).
bool ClaimPort(uint16_t port)
{
    static const std::string folder = [] {
        std::string path = "/tmp/velmo-test-ports";
        ::mkdir(path.c_str(), 01777);
        return path;
    }();
    const int fd = ::open((folder + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

uint16_t PickFreeLoopbackPort(Transport transport)
{
    // Below the ephemeral range, so that no outgoing connection (of any process) is given the port as
    // its local end between this pick and the server's bind; claimed, so that no other test process
    // picks it too. A port once claimed stays this process's.
    static std::mutex lock;
    static std::set<uint16_t> claimed;
    std::lock_guard g(lock);
    const unsigned low = 10000;
    const unsigned high = std::min(EphemeralRange().first, 65536u);
    if (high <= low + 1)
        return 0;
    std::random_device random;
    const unsigned span = high - low;
    unsigned start = random() % span;
    for (unsigned i = 0; i < span; ++i) {
        const auto port = static_cast<uint16_t>(low + (start + i) % span);
        if (claimed.count(port) || !ClaimPort(port))
            continue;
        claimed.insert(port);
        if (Bindable(port, transport))
            return port;
    }
    return 0;
}

// ---- TempFolder ------------------------------------------------------------------------------

TempFolder::TempFolder(const std::string& prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

TempFolder::~TempFolder()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempFolder::WriteFile(const std::string& name, const std::string& text) const
{
    std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

std::string ReadTextFile(const std::string& path)
{
    try {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        return {}; // a /proc file whose process ended while it was read
    }
}

std::vector<std::string> ReadTextLines(const std::string& path)
{
    std::istringstream in(ReadTextFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// ---- SpawnChild ------------------------------------------------------------------------------

int SpawnChild(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions, pid_t& pid)
{
    if (argv.empty())
        return EINVAL;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid, args[0], actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// ---- ServerProcess ---------------------------------------------------------------------------

ServerProcess::~ServerProcess() { Stop(); }

bool ServerProcess::Start(const std::vector<std::string>& argv, const std::string& workDir,
                          const std::string& logFile, std::string* error)
{
    auto fail = [&](const std::string& why, int err) {
        if (error)
            *error = why + (err ? std::string(": ") + std::strerror(err) : std::string());
        return false;
    };
    if (m_pid > 0)
        return fail("a process is already running", 0);
    if (argv.empty())
        return fail("no program given", 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.empty() ? "/dev/null" : logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = SpawnChild(argv, &actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return fail("cannot start " + argv[0], rc);
    m_pid = pid;
    m_status = -1;
    m_pidfd = OpenPidFd(pid);
    // A program that cannot be run (missing, or a bad working folder) ends at once with status 127.
    if (WaitExit(0))
        return fail(argv[0] + " ended at once (status " + std::to_string(m_status) + ")", 0);
    return true;
}

bool ServerProcess::WaitExit(int ms)
{
    if (m_pid <= 0)
        return true;
    if (m_pidfd >= 0) {
        pollfd p{m_pidfd, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        if (r <= 0)
            return false;
    } else if (ms != 0) {
        // No process descriptor: the wait falls back to the plain interval.
        ::poll(nullptr, 0, ms);
    }
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, m_pidfd >= 0 ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    m_status = r == m_pid ? status : -1;
    m_pid = -1;
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
    return true;
}

bool ServerProcess::IsRunning() { return m_pid > 0 && !WaitExit(0); }

bool ServerProcess::WaitReady(uint16_t port, int tries, int intervalMs)
{
    return WaitBound(port, Transport::Tcp, tries, intervalMs);
}

bool ServerProcess::WaitBound(uint16_t port, Transport transport, int tries, int intervalMs)
{
    const bool tcp = transport == Transport::Tcp;
    for (int i = 0; i < tries; ++i) {
        // Alive first: a connection accepted by someone else's server must not count for a dead child.
        if (!IsRunning())
            return false;
        if (OwnsPort(m_pid, port, tcp) && (!tcp || Accepts(port)))
            return true;
        if (WaitExit(intervalMs))
            return false;
    }
    return false;
}

int ServerProcess::Stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    if (!WaitExit(5000)) {
        ::kill(m_pid, SIGKILL);
        while (!WaitExit(1000)) {
        }
    }
    return m_status;
}

} // namespace testsupport
