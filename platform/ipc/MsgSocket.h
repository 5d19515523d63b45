// Message windows that other processes of the same user address by class name: a SOCK_SEQPACKET
// Unix socket per window class in the program's private folder, carrying one window message per
// datagram (Datagram.h, docs/ipc.md).
#pragma once

#include "platform/ipc/Datagram.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace win::ipc {

// The socket of a window class in a folder.
std::string SocketPath(const std::string& folder, std::u16string_view className);

// One accepted peer: who it is, checked when it connected.
class Connection {
public:
    explicit Connection(int fd);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int Fd() const { return m_fd; }
    pid_t Pid() const { return m_pid; }
    uid_t Uid() const { return m_uid; }
    // The peer runs the same executable file as this process (device and inode of /proc/<pid>/exe).
    bool SameExecutable() const { return m_sameExecutable; }
    // The full path of the peer's executable file (/proc/<pid>/exe) as it was when the peer connected;
    // empty when it could not be read.
    const std::string& ExecutablePath() const { return m_executablePath; }

    enum class Read { Datagram, Nothing, Closed, Malformed };
    // Reads one datagram without waiting. A malformed one is dropped (Malformed); the connection
    // stays usable.
    Read Receive(Datagram& out);
    // Answers a datagram after its handler ran.
    bool Acknowledge(uint32_t answered, int64_t result);
    // Any thread. The next sequence number of a datagram this end sends.
    uint32_t NextSequence() { return ++m_sequence; }
    // Any thread. Sends a datagram without waiting (a full socket or a closed peer gives false).
    bool Post(const std::vector<uint8_t>& datagram);
    // Any thread. Sends a datagram, waiting up to `timeoutMs` for room in the peer's socket.
    bool SendWithin(const std::vector<uint8_t>& datagram, int timeoutMs);

private:
    friend class Listener;
    int m_fd;
    pid_t m_pid = 0;
    uid_t m_uid = static_cast<uid_t>(-1);
    bool m_sameExecutable = false;
    std::string m_executablePath;
    std::atomic<uint32_t> m_sequence{0};
};

// The listening end of a window class. Its descriptor is watched by the owner's loop.
class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    Listener& operator=(Listener&& other) noexcept;

    // Binds the socket (mode 0600), replacing a stale one; the caller holds the instance lock.
    bool Listen(const std::string& folder, std::u16string_view className, int* error = nullptr);
    int Fd() const { return m_fd; }
    // Stops listening and removes the socket.
    void Close();
    // Takes one waiting connection without blocking. A peer of another user is closed unread and
    // gives null, as does no waiting connection.
    std::unique_ptr<Connection> Accept();

private:
    int m_fd = -1;
    std::string m_path;
};

// FindWindow: true when a window of the class listens in the folder (a refused connect means none).
bool FindWindow(const std::string& folder, std::u16string_view className);

// SendMessageTimeoutW with WM_COPYDATA: sends copy data of a kind ('C' or 'L') to the window of
// the class and waits up to `timeoutMs` for its acknowledgement. False when there is no window,
// the send failed or no answer came in time (`error` holds the errno, ETIMEDOUT for the latter).
bool SendCopyData(const std::string& folder, std::u16string_view className, uint8_t kind, uint32_t dwData,
                  const void* bytes, size_t size, DWORD timeoutMs, int64_t& result, int* error = nullptr);

} // namespace win::ipc
