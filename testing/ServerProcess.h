// Test support: run a real server program (a proxy, an XMPP server, a TLS endpoint) on a free loopback
// port in a temporary folder, wait until it accepts connections, and stop it again.
#pragma once

#include <cstdint>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

enum class Transport { Tcp, Udp };

// A loopback port free for a server to bind: below the kernel's ephemeral range (so no outgoing
// connection takes it as its local end), claimed for this process against every other test process
// (a lock file under /tmp/velmo-test-ports held until the process ends), and bindable when picked.
// Never the same port twice in one process. 0 when none is left.
uint16_t PickFreeLoopbackPort(Transport transport = Transport::Tcp);

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "velmo-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return m_path; }
    // Writes `text` to the file `name` inside the folder; returns its full path.
    std::string WriteFile(const std::string& name, const std::string& text) const;

private:
    std::string m_path;
};

// One child process. The destructor stops it and reaps it.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv[0] (looked up on PATH) with the arguments in `workDir` (empty: the current folder).
    // Its standard output and error go to `logFile` (empty: /dev/null); its standard input is /dev/null.
    // On failure returns false with a reason in `error`.
    bool Start(const std::vector<std::string>& argv, const std::string& workDir, const std::string& logFile,
               std::string* error = nullptr);

    // Waits until this process (or one it started) listens on the TCP port and 127.0.0.1:port accepts
    // a connection, trying up to `tries` times (by default about the tests' 20 s wait limit). Between
    // tries it waits for the process to end, at most `intervalMs`, so a server that dies on start-up
    // is noticed at once. False when the process
    // ended, the tries ran out, or the port belongs to another process (another test's server took
    // the same free port first).
    bool WaitReady(uint16_t port, int tries = 1000, int intervalMs = 20);
    // The same for a bound port of either transport (a datagram server has nothing to connect to).
    bool WaitBound(uint16_t port, Transport transport, int tries = 1000, int intervalMs = 20);

    bool IsRunning();
    pid_t Pid() const { return m_pid; }
    // Waits up to `ms` for the process to end by itself: its wait status, -1 while it still runs.
    int WaitEnded(int ms) { return WaitExit(ms) ? m_status : -1; }

    // SIGTERM, a bounded wait for the exit, SIGKILL when it did not end, then reaps the process.
    // Returns the wait status (-1 when nothing was running).
    int Stop();

private:
    // Waits up to `ms` for the process to end; true when it has ended (and was reaped).
    bool WaitExit(int ms);

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_status = -1;
};

// Starts argv[0] (looked up on PATH) with no signal blocked and default signal dispositions, whatever
// the calling thread uses. `actions` arranges the child's descriptors and folder; it is used and left
// for the caller to destroy. Returns 0 with the child in `pid`, or the error number.
int SpawnChild(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions, pid_t& pid);

// The contents of a file, empty when it cannot be read (for printing a server's log on failure).
std::string ReadTextFile(const std::string& path);
// The lines of a file (a stand-in's record, one request a line), none when it cannot be read.
std::vector<std::string> ReadTextLines(const std::string& path);

} // namespace testsupport
