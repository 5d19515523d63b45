#include "platform/net/SocketCore.h"

#include "platform/threads/Sync.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <optional>
#include <unistd.h>

namespace winsock {

using detail::Fail;
using detail::FindSocket;
using detail::Op;
using detail::SocketRecord;

int ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

// ---- the library ---------------------------------------------------------------------------------

namespace {

std::mutex g_startupLock;
int g_startups = 0;

// Associates a socket with a completion port: its operations without routine complete there.
bool AssociateSocket(HANDLE file, const std::shared_ptr<win::CompletionPortObject>& port, ULONG_PTR key)
{
    auto rec = FindSocket(reinterpret_cast<SOCKET>(file));
    if (!rec) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard g(rec->lock);
    if (rec->closed || rec->port) {
        SetLastError(rec->closed ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return false;
    }
    rec->port = port;
    rec->key = key;
    return true;
}

// The record of an open socket, or null with WSAENOTSOCK set.
std::shared_ptr<SocketRecord> Open(SOCKET s)
{
    auto rec = FindSocket(s);
    if (!rec)
        WSASetLastError(WSAENOTSOCK);
    return rec;
}

bool IsIPv4(const sockaddr* address, int length)
{
    return address && length >= static_cast<int>(sizeof(sockaddr_in));
}

} // namespace

int WSAStartup(WORD version, WSADATA* data)
{
    const BYTE major = version & 0xFF;
    const BYTE minor = version >> 8;
    if (major < 2 || (major == 2 && minor < 2))
        return WSAVERNOTSUPPORTED;
    if (!data)
        return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    data->wVersion = 0x0202;
    data->wHighVersion = 0x0202;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    detail::PrepareNetworkState();
    std::lock_guard g(g_startupLock);
    if (g_startups++ == 0)
        win::SetPortAssociateHook(AssociateSocket);
    return 0;
}

int WSACleanup()
{
    bool last = false;
    {
        std::lock_guard g(g_startupLock);
        if (g_startups == 0)
            return Fail(WSANOTINITIALISED);
        last = --g_startups == 0;
    }
    if (last)
        detail::StopNetworkThread();
    return 0;
}

int StartupCount()
{
    std::lock_guard g(g_startupLock);
    return g_startups;
}

// ---- sockets -----------------------------------------------------------------------------------------

SOCKET WSASocketW(int af, int type, int protocol, void*, unsigned, DWORD)
{
    if (StartupCount() == 0) {
        WSASetLastError(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (af != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM && type != SOCK_DGRAM) {
        WSASetLastError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        WSASetLastError(ErrorFromErrno(errno));
        return INVALID_SOCKET;
    }
    return detail::InsertSocket(fd, type);
}

int closesocket(SOCKET s)
{
    auto rec = detail::TakeSocket(s);
    if (!rec)
        return Fail(WSAENOTSOCK);
    std::vector<detail::Completion> aborted;
    {
        std::lock_guard g(rec->lock);
        rec->CloseLocked(aborted);
    }
    detail::DeliverAll(aborted);
    return 0;
}

int bind(SOCKET s, const sockaddr* address, int length)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (!IsIPv4(address, length))
        return Fail(WSAEFAULT);
    std::lock_guard g(rec->lock);
    if (::bind(rec->fd, address, sizeof(sockaddr_in)) != 0)
        return Fail(ErrorFromErrno(errno));
    return 0;
}

int connect(SOCKET s, const sockaddr* address, int length)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (!IsIPv4(address, length))
        return Fail(WSAEFAULT);
    std::lock_guard g(rec->lock);
    if (::connect(rec->fd, address, sizeof(sockaddr_in)) == 0) {
        rec->hadPeer = true;
        if (rec->selectEvent && (rec->selectMask & FD_CONNECT))
            rec->RecordLocked(FD_CONNECT_BIT, 0);
        return 0;
    }
    const int e = errno;
    if (e != EINPROGRESS)
        return Fail(ErrorFromErrno(e));
    rec->connectPending = true;
    if (int error = rec->UpdateInterestLocked())
        return Fail(error);
    return Fail(WSAEWOULDBLOCK);
}

namespace {

int AddressCall(SOCKET s, sockaddr* address, int* length, int (*fn)(int, sockaddr*, socklen_t*))
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (!address || !length || *length < static_cast<int>(sizeof(sockaddr_in)))
        return Fail(WSAEFAULT);
    std::lock_guard g(rec->lock);
    socklen_t len = static_cast<socklen_t>(*length);
    if (fn(rec->fd, address, &len) != 0)
        return Fail(ErrorFromErrno(errno));
    *length = static_cast<int>(len);
    return 0;
}

} // namespace

int getsockname(SOCKET s, sockaddr* address, int* length) { return AddressCall(s, address, length, ::getsockname); }
int getpeername(SOCKET s, sockaddr* address, int* length) { return AddressCall(s, address, length, ::getpeername); }

int setsockopt(SOCKET s, int level, int name, const char* value, int length)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (length < 0 || (length > 0 && !value))
        return Fail(WSAEFAULT);
    std::lock_guard g(rec->lock);
    if (::setsockopt(rec->fd, level, name, value, static_cast<socklen_t>(length)) != 0)
        return Fail(ErrorFromErrno(errno));
    return 0;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (!value || !length || *length < 0)
        return Fail(WSAEFAULT);
    std::lock_guard g(rec->lock);
    socklen_t len = static_cast<socklen_t>(*length);
    if (::getsockopt(rec->fd, level, name, value, &len) != 0)
        return Fail(ErrorFromErrno(errno));
    *length = static_cast<int>(len);
    return 0;
}

int shutdown(SOCKET s, int how)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH)
        return Fail(WSAEINVAL);
    std::lock_guard g(rec->lock);
    if (how != SD_RECEIVE && !rec->ops[1].empty()) {
        // Sends already started go out before the end of the stream, as the system keeps them.
        if (how == SD_BOTH && ::shutdown(rec->fd, SHUT_RD) != 0)
            return Fail(ErrorFromErrno(errno));
        rec->sendShut = true;
        rec->shutAfterSends = true;
        return 0;
    }
    if (::shutdown(rec->fd, how) != 0)
        return Fail(ErrorFromErrno(errno));
    if (how != SD_RECEIVE)
        rec->sendShut = true;
    return 0;
}

int listen(SOCKET s, int backlog)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    std::lock_guard g(rec->lock);
    if (rec->type != SOCK_STREAM)
        return Fail(WSAEOPNOTSUPP);
    if (::listen(rec->fd, backlog) != 0)
        return Fail(ErrorFromErrno(errno));
    return 0;
}

// ---- overlapped transfers ----------------------------------------------------------------------------

namespace {

// Queues `op` on its socket's FIFO (0 receives, 1 sends) and registers the socket with the reactor
// that will serve it.
int Start(SOCKET s, int dir, Op op, WSABUF* buffers, DWORD count, OVERLAPPED* overlapped,
          LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, DWORD* bytesOut)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (!overlapped || !buffers || count == 0)
        return Fail(!overlapped ? WSAEINVAL : WSAEFAULT);
    op.iov.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        if (buffers[i].len && !buffers[i].buf)
            return Fail(WSAEFAULT);
        op.iov.push_back({buffers[i].buf, buffers[i].len});
        op.total += buffers[i].len;
    }
    op.overlapped = overlapped;
    op.routine = routine;
    int error = 0;
    // Reactors are fetched before the socket's lock: the network thread takes socket locks.
    if (routine) {
        op.issuer = win::CurrentThreadRecord();
        op.reactor = detail::ThreadReactor(error);
    } else {
        op.reactor = detail::NetworkReactor(error);
    }
    if (!op.reactor)
        return Fail(error);

    std::optional<detail::Completion> doneAtOnce;
    std::unique_lock g(rec->lock);
    if (rec->closed)
        return Fail(WSAENOTSOCK);
    if (dir == 1 && rec->sendShut)
        return Fail(WSAESHUTDOWN);
    if (op.kind == Op::RecvFrom || op.kind == Op::Recv) {
        if (rec->type == SOCK_DGRAM && !rec->hasAddress) {
            // A datagram socket receives only once it has an address, which it then keeps.
            sockaddr_in local{};
            socklen_t len = sizeof local;
            if (::getsockname(rec->fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_port == 0)
                return Fail(WSAEINVAL);
            rec->hasAddress = true;
        }
    }
    std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(WSA_IO_PENDING, std::memory_order_relaxed);
    std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).store(0, std::memory_order_relaxed);
    auto& queue = rec->ops[dir];
    queue.push_back(std::move(op));
    // Started by a handler the network thread runs for this socket: that thread serves it next, after
    // the handlers of its round, and then brings the registrations up to date.
    if (!routine && detail::RunningInlineFor(rec.get()))
        return Fail(WSA_IO_PENDING);
    // A send with none before it goes out at once when the socket takes it, and a datagram receive with
    // none before it takes a datagram already waiting (a receive posted again under a steady stream),
    // saving a reactor round and two interest changes; the completion is delivered as ever, after the
    // lock is let go. What cannot finish now waits for the reactor as before.
    if (dir == 1 || rec->type == SOCK_DGRAM)
        doneAtOnce = rec->AttemptOnlyLocked(dir);
    if (int e = rec->UpdateInterestLocked(); e && !doneAtOnce) {
        queue.pop_back();
        rec->UpdateInterestLocked();
        return Fail(e);
    }
    // A success on a socket that skips the port on success is the caller's to finish: no packet.
    const bool finishHere =
        doneAtOnce && rec->skipPortOnSuccess && doneAtOnce->error == 0 && doneAtOnce->port && !routine;
    g.unlock();
    if (finishHere) {
        std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).store(doneAtOnce->bytes, std::memory_order_relaxed);
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(0, std::memory_order_release);
        if (bytesOut)
            *bytesOut = doneAtOnce->bytes;
        WSASetLastError(0);
        return 0;
    }
    if (doneAtOnce)
        detail::Deliver(*doneAtOnce);
    return Fail(WSA_IO_PENDING);
}

} // namespace

int WSARecv(SOCKET s, WSABUF* buffers, DWORD count, DWORD* bytes, DWORD*, OVERLAPPED* overlapped,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE routine)
{
    Op op;
    op.kind = Op::Recv;
    return Start(s, 0, std::move(op), buffers, count, overlapped, routine, bytes);
}

int WSASend(SOCKET s, WSABUF* buffers, DWORD count, DWORD* bytes, DWORD, OVERLAPPED* overlapped,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE routine)
{
    Op op;
    op.kind = Op::Send;
    return Start(s, 1, std::move(op), buffers, count, overlapped, routine, bytes);
}

int WSARecvFrom(SOCKET s, WSABUF* buffers, DWORD count, DWORD* bytes, DWORD*, sockaddr* from, int* fromLength,
                OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine)
{
    if (from && (!fromLength || *fromLength < static_cast<int>(sizeof(sockaddr_in))))
        return Fail(WSAEFAULT);
    Op op;
    op.kind = Op::RecvFrom;
    op.from = from;
    op.fromLength = fromLength;
    return Start(s, 0, std::move(op), buffers, count, overlapped, routine, bytes);
}

int WSASendTo(SOCKET s, WSABUF* buffers, DWORD count, DWORD* bytes, DWORD, const sockaddr* to, int toLength,
              OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine)
{
    if (!IsIPv4(to, toLength))
        return Fail(WSAEFAULT);
    Op op;
    op.kind = Op::SendTo;
    std::memcpy(&op.to, to, sizeof op.to);
    if (op.to.sin_family != AF_INET)
        return Fail(WSAEAFNOSUPPORT);
    return Start(s, 1, std::move(op), buffers, count, overlapped, routine, bytes);
}

BOOL AcceptEx(SOCKET listenSocket, SOCKET acceptSocket, void* output, DWORD receiveLength, DWORD localLength,
              DWORD remoteLength, DWORD*, OVERLAPPED* overlapped)
{
    constexpr DWORD kSlot = sizeof(sockaddr_in) + 16;
    if (!output || receiveLength != 0 || localLength < kSlot || remoteLength < kSlot) {
        WSASetLastError(!output ? WSAEFAULT : WSAEINVAL);
        return FALSE;
    }
    auto rec = Open(listenSocket);
    auto target = FindSocket(acceptSocket);
    if (!rec || !target) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    {
        std::lock_guard g(rec->lock);
        int listening = 0;
        socklen_t length = sizeof listening;
        if (rec->closed || rec->type != SOCK_STREAM ||
            ::getsockopt(rec->fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
            WSASetLastError(rec->closed ? WSAENOTSOCK : WSAEINVAL);
            return FALSE;
        }
    }
    Op op;
    op.kind = Op::Accept;
    op.acceptSocket = acceptSocket;
    op.localSlot = localLength;
    op.remoteSlot = remoteLength;
    WSABUF area{localLength + remoteLength, static_cast<char*>(output)};
    // An accept never finishes in the call, so it never returns success (nor writes `bytes`).
    Start(listenSocket, 0, std::move(op), &area, 1, overlapped, nullptr, nullptr);
    return FALSE; // WSA_IO_PENDING when started, else the error
}

void GetAcceptExSockaddrs(void* output, DWORD receiveLength, DWORD localLength, DWORD, sockaddr** local,
                          int* localAddressLength, sockaddr** remote, int* remoteAddressLength)
{
    char* area = static_cast<char*>(output) + receiveLength;
    if (local)
        *local = reinterpret_cast<sockaddr*>(area);
    if (localAddressLength)
        *localAddressLength = sizeof(sockaddr_in);
    if (remote)
        *remote = reinterpret_cast<sockaddr*>(area + localLength);
    if (remoteAddressLength)
        *remoteAddressLength = sizeof(sockaddr_in);
}

int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inLength, void* out, DWORD outLength, DWORD* returned,
             OVERLAPPED*, LPWSAOVERLAPPED_COMPLETION_ROUTINE)
{
    if (!FindSocket(s))
        return Fail(WSAENOTSOCK);
    if (code != SIO_GET_EXTENSION_FUNCTION_POINTER)
        return Fail(WSAEOPNOTSUPP);
    if (!in || inLength < sizeof(GUID) || !out || outLength < sizeof(void*))
        return Fail(WSAEFAULT);
    GUID id;
    std::memcpy(&id, in, sizeof id);
    void* fn = nullptr;
    if (id == WSAID_ACCEPTEX)
        fn = reinterpret_cast<void*>(&AcceptEx);
    else if (id == WSAID_GETACCEPTEXSOCKADDRS)
        fn = reinterpret_cast<void*>(&GetAcceptExSockaddrs);
    else
        return Fail(WSAEINVAL);
    std::memcpy(out, &fn, sizeof fn);
    if (returned)
        *returned = sizeof fn;
    return 0;
}

BOOL WSAGetOverlappedResult(SOCKET s, OVERLAPPED* overlapped, DWORD* bytes, BOOL, DWORD* flags)
{
    if (!overlapped || !bytes) {
        WSASetLastError(WSAEFAULT);
        return FALSE;
    }
    (void)s;
    const auto status = std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire);
    if (status == WSA_IO_PENDING) {
        WSASetLastError(WSA_IO_INCOMPLETE);
        return FALSE;
    }
    *bytes = static_cast<DWORD>(std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).load(std::memory_order_relaxed));
    if (flags)
        *flags = 0;
    if (status != 0) {
        WSASetLastError(static_cast<int>(status));
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileCompletionNotificationModes(HANDLE file, BYTE flags)
{
    auto rec = FindSocket(reinterpret_cast<SOCKET>(file));
    if (!rec) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard g(rec->lock);
    if (rec->closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    rec->skipPortOnSuccess = (flags & FILE_SKIP_COMPLETION_PORT_ON_SUCCESS) != 0;
    return TRUE;
}

int SetInlineCompletions(SOCKET s, bool on)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    std::lock_guard g(rec->lock);
    if (rec->closed || rec->type != SOCK_DGRAM)
        return Fail(WSAENOTSOCK);
    rec->inlineCompletions = on;
    return 0;
}

// ---- network events --------------------------------------------------------------------------------------

int WSAEventSelect(SOCKET s, HANDLE event, LONG events)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (events & ~(FD_CONNECT | FD_ACCEPT | FD_READ | FD_CLOSE))
        return Fail(WSAEINVAL);
    std::shared_ptr<detail::Reactor> reactor;
    HANDLE own = nullptr;
    if (event && events) {
        int error = 0;
        reactor = detail::NetworkReactor(error);
        if (!reactor)
            return Fail(error);
        if (!DuplicateHandleSimple(event, &own))
            return Fail(WSAEINVAL);
    }
    std::lock_guard g(rec->lock);
    if (rec->closed) {
        if (own)
            CloseHandle(own);
        return Fail(WSAENOTSOCK);
    }
    if (rec->selectEvent)
        CloseHandle(rec->selectEvent);
    rec->selectEvent = own;
    rec->selectMask = own ? events : 0;
    if (!rec->hadPeer && rec->type == SOCK_STREAM) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        rec->hadPeer = ::getpeername(rec->fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
    }
    rec->selectReactor = std::move(reactor);
    rec->recorded = 0;
    std::fill(std::begin(rec->errors), std::end(rec->errors), 0);
    if (int e = rec->UpdateInterestLocked())
        return Fail(e);
    return 0;
}

int WSAEnumNetworkEvents(SOCKET s, HANDLE event, WSANETWORKEVENTS* out)
{
    auto rec = Open(s);
    if (!rec)
        return SOCKET_ERROR;
    if (!out)
        return Fail(WSAEFAULT);
    std::lock_guard g(rec->lock);
    out->lNetworkEvents = rec->recorded;
    std::copy(std::begin(rec->errors), std::end(rec->errors), out->iErrorCode);
    rec->recorded = 0;
    std::fill(std::begin(rec->errors), std::end(rec->errors), 0);
    if (event)
        ResetEvent(event);
    rec->UpdateInterestLocked();
    return 0;
}

// ---- interfaces ----------------------------------------------------------------------------------------

int LocalIPv4Addresses(std::vector<uint32_t>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return ErrorFromErrno(errno);
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        out.push_back(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    }
    ::freeifaddrs(list);
    return 0;
}

} // namespace winsock

namespace winsock {

int gethostname(char* name, int length)
{
    if (!name || length <= 0)
        return Fail(WSAEFAULT);
    std::memset(name, 0, size_t(length));
    // The system truncates silently; a name that fills the buffer without its terminator did not fit.
    if (::gethostname(name, size_t(length)) != 0 || name[length - 1] != 0) {
        std::memset(name, 0, size_t(length));
        return Fail(WSAEFAULT);
    }
    return 0;
}

} // namespace winsock
