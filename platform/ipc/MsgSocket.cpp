#include "platform/ipc/MsgSocket.h"

#include "platform/win/Text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace win::ipc {

namespace {

bool SetError(int* error, int value)
{
    if (error)
        *error = value;
    return false;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string ReadLink(const std::string& link)
{
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return {};
    target.resize(static_cast<size_t>(n));
    return target;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool SendAll(int fd, const std::vector<uint8_t>& datagram)
{
    for (;;) {
        const ssize_t n = ::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(datagram.size()))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

std::string SocketPath(const std::string& folder, std::u16string_view className)
{
    return folder + "/" + win::Utf16ToUtf8(className) + ".sock";
}

Connection::Connection(int fd) : m_fd(fd) {}

Connection::~Connection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Connection::Read Connection::Receive(Datagram& out)
{
    std::vector<uint8_t> buffer(kMaxDatagram + 1);
    ssize_t n;
    while ((n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? Read::Nothing : Read::Closed;
    if (n == 0)
        return Read::Closed;
    // MSG_TRUNC gives the datagram's real length: one over the limit is refused whole.
    if (!DecodeDatagram(buffer.data(), static_cast<size_t>(n), out))
        return Read::Malformed;
    return Read::Datagram;
}

bool Connection::Acknowledge(uint32_t answered, int64_t result)
{
    return SendAll(m_fd, EncodeAck(++m_sequence, answered, result));
}

bool Connection::Post(const std::vector<uint8_t>& datagram)
{
    for (;;) {
        const ssize_t n = ::send(m_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(datagram.size()))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool Connection::SendWithin(const std::vector<uint8_t>& datagram, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Post(datagram))
            return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
}

Listener::~Listener() { Close(); }

Listener& Listener::operator=(Listener&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void Listener::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(m_path.c_str());
    m_fd = -1;
    m_path.clear();
}

bool Listener::Listen(const std::string& folder, std::u16string_view className, int* error)
{
    const std::string path = SocketPath(folder, className);
    sockaddr_un addr;
    if (!MakeAddress(path, addr))
        return SetError(error, ENAMETOOLONG);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SetError(error, errno);
    ::unlink(path.c_str());
    // Made under a umask that leaves the socket to its owner alone, then checked by mode.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bindError = errno;
    ::umask(old);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const int why = bound != 0 ? bindError : errno;
        ::close(fd);
        return SetError(error, why);
    }
    m_fd = fd;
    m_path = path;
    return true;
}

std::unique_ptr<Connection> Listener::Accept()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return errno == EINTR ? Accept() : nullptr;
        ucred cred {};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        auto conn = std::make_unique<Connection>(fd);
        conn->m_pid = cred.pid;
        conn->m_uid = cred.uid;
        const std::string exe = "/proc/" + std::to_string(cred.pid) + "/exe";
        conn->m_sameExecutable = SameFile(exe, "/proc/self/exe");
        conn->m_executablePath = ReadLink(exe);
        return conn;
    }
}

namespace {

int Connect(const std::string& folder, std::u16string_view className, int* error)
{
    sockaddr_un addr;
    if (!MakeAddress(SocketPath(folder, className), addr)) {
        SetError(error, ENAMETOOLONG);
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetError(error, errno);
        return -1;
    }
    int rc;
    while ((rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        SetError(error, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool FindWindow(const std::string& folder, std::u16string_view className)
{
    const int fd = Connect(folder, className, nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool SendCopyData(const std::string& folder, std::u16string_view className, uint8_t kind, uint32_t dwData,
                  const void* bytes, size_t size, DWORD timeoutMs, int64_t& result, int* error)
{
    result = 0;
    const int fd = Connect(folder, className, error);
    if (fd < 0)
        return false;
    constexpr uint32_t kSequence = 1;
    bool ok = SendAll(fd, EncodeCopyData(kind, kSequence, dwData, bytes, size));
    if (!ok)
        SetError(error, errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ok) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ok = SetError(error, ready == 0 ? ETIMEDOUT : errno);
            break;
        }
        std::vector<uint8_t> buffer(kMaxDatagram + 1);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            ok = SetError(error, n == 0 ? ECONNRESET : errno);
            break;
        }
        Datagram d;
        if (DecodeDatagram(buffer.data(), static_cast<size_t>(n), d) && d.kind == kKindAck && d.answered == kSequence) {
            result = d.result;
            break;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace win::ipc
