#include "netutils/SockAPI.h"

#include "platform/threads/Sync.h"
#include "runtime/ComPtr.h"
#include "runtime/Log.h"
#include "runtime/TaskGeneric.h"
#include "runtime/ThreadPool.h"

#include <chrono>
#include <cstring>
#include <netinet/tcp.h>
#include <stdexcept>

#define SOCK_SITE(level) LOG_SITE_NAMED("netu", u"SockAPI", level)

using namespace winsock;

namespace {

std::atomic<CASocket::ActivityClock> g_activityClock{nullptr};

int64_t Now()
{
    if (auto clock = g_activityClock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void LogException(const WCHAR* where) { LogWrite(SOCK_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

// Errors that operations end with in ordinary life: closed sockets, vanished peers.
bool IsQuiet(DWORD error)
{
    switch (error) {
    case 0:
    case 64:   // ERROR_NETNAME_DELETED
    case 121:  // ERROR_SEM_TIMEOUT
    case 995:  // ERROR_OPERATION_ABORTED
    case 1232: // ERROR_HOST_UNREACHABLE
    case 1234: // ERROR_PORT_UNREACHABLE
    case 1236: // ERROR_CONNECTION_ABORTED
        return true;
    default:
        return false;
    }
}

template <class T>
T* Downcast(CAObject* p)
{
    T* t = dynamic_cast<T*>(p);
    if (!t)
        throw std::logic_error("result of another operation");
    return t;
}

sockaddr_in ToSockAddr(const CIPEndPoint& ep)
{
    sockaddr_in sa{};
    ep.ToSockAddr(sa);
    return sa;
}

// The pool that runs connects.
std::mutex g_poolLock;
ComPtr<SYSUtils::IThreadPool> g_connectPool;

ComPtr<SYSUtils::IThreadPool> ConnectPool()
{
    std::lock_guard g(g_poolLock);
    if (!g_connectPool)
        SYSUtils::CreateThreadPoolObject(0, &g_connectPool);
    return g_connectPool;
}

bool GetExtension(SOCKET s, const GUID& id, void* fn, size_t size)
{
    GUID copy = id;
    DWORD got = 0;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &copy, sizeof copy, fn, DWORD(size), &got, nullptr,
                 nullptr) != 0) {
        LogWrite(SOCK_SITE(LOG_ERROR), u"WSAIoctl SIO_GET_EXTENSION_FUNCTION_POINTER failed! Error: %ld",
                 LONG(WSAGetLastError()));
        return false;
    }
    return true;
}

} // namespace

void ReleaseConnectPool()
{
    ComPtr<SYSUtils::IThreadPool> pool;
    {
        std::lock_guard g(g_poolLock);
        pool = std::move(g_connectPool);
    }
}

std::u16string FormatSystemErrorText(DWORD code)
{
    switch (code) {
    case 64: return u"The specified network name is no longer available.";
    case 995: return u"The I/O operation has been aborted because of either a thread exit or an application request.";
    case 10053: return u"An established connection was aborted by the software in your host machine.";
    case 10054: return u"An existing connection was forcibly closed by the remote host.";
    case 10060:
        return u"A connection attempt failed because the connected party did not properly respond after a period of "
               u"time, or established connection failed because connected host has failed to respond.";
    case 10061: return u"No connection could be made because the target machine actively refused it.";
    case 10040:
        return u"A message sent on a datagram socket was larger than the internal message buffer or some other "
               u"network limit, or the buffer used to receive a datagram into was smaller than the datagram itself.";
    default: return {};
    }
}

// ---- results --------------------------------------------------------------------------------------

CAsyncResult_Accept::CAsyncResult_Accept() { m_buf = {sizeof m_area, reinterpret_cast<char*>(m_area)}; }

CAsyncResult_Send::CAsyncResult_Send(CASocket* socket)
{
    m_socket = socket;
    if (socket)
        socket->m_lPendingSends.fetch_add(1);
}

CAsyncResult_Send::~CAsyncResult_Send()
{
    if (m_socket)
        m_socket->m_lPendingSends.fetch_sub(1);
}

// ---- the socket ------------------------------------------------------------------------------------

CASocket::CASocket(int type, int protocol) : m_nProtocol(protocol), m_nType(type)
{
    m_Handle = kInvalidSocket;
    Create();
}

CASocket::~CASocket() { Close(); }

bool CASocket::Create()
{
    CriticalSectionLock g(m_cs);
    if (m_Handle != kInvalidSocket)
        return false;
    const SOCKET s = WSASocketW(AF_INET, m_nType, m_nProtocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) {
        if (WSAGetLastError() == WSANOTINITIALISED)
            LogWrite(SOCK_SITE(LOG_ERROR), u"Attach successful WSAStartup call must occur before.");
        return false;
    }
    // Without a port its operations could complete nowhere: such a socket is not kept.
    CObjPtr<CAsyncMgr> mgr = CurrentAsyncMgr();
    if (!mgr || !mgr->GetPort() ||
        !CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), mgr->GetPort(), reinterpret_cast<ULONG_PTR>(this), 0)) {
        closesocket(s);
        return false;
    }
    m_Handle = s;
    return true;
}

bool CASocket::IsOpen() const
{
    CriticalSectionLock g(m_cs);
    return m_Handle != kInvalidSocket;
}

int CASocket::Close()
{
    CriticalSectionLock g(m_cs);
    m_bConnected = false;
    if (m_Handle == kInvalidSocket)
        return 0;
    const SOCKET s = Sock();
    m_Handle = kInvalidSocket;
    return closesocket(s) == 0 ? 0 : WSAGetLastError();
}

void CASocket::Bind(const CIPEndPoint& local)
{
    CriticalSectionLock g(m_cs);
    if (m_Handle == kInvalidSocket)
        return;
    m_local = local;
    const sockaddr_in sa = ToSockAddr(local);
    if (bind(Sock(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        const int e = WSAGetLastError();
        LogWrite(SOCK_SITE(LOG_ERROR), u"bind error:%d", e);
        throw static_cast<unsigned long>(e);
    }
}

void CASocket::Listen()
{
    CriticalSectionLock g(m_cs);
    if (listen(Sock(), SOMAXCONN) != 0) {
        const int e = WSAGetLastError();
        LogWrite(SOCK_SITE(LOG_ERROR), u"listen error:%d", e);
        throw static_cast<unsigned long>(e);
    }
}

int CASocket::Shutdown(int how)
{
    CriticalSectionLock g(m_cs);
    if (!m_bConnected || m_nProtocol != IPPROTO_TCP || m_Handle == kInvalidSocket)
        return 0;
    return shutdown(Sock(), how) == 0 ? 0 : WSAGetLastError();
}

namespace {

void SetOption(SOCKET s, int level, int name, int value)
{
    if (setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        LogWrite(SOCK_SITE(LOG_ERROR), u"setsockopt %ld", LONG(WSAGetLastError()));
}

} // namespace

void CASocket::SetNoDelay()
{
    CriticalSectionLock g(m_cs);
    if (m_Handle != kInvalidSocket)
        SetOption(Sock(), IPPROTO_TCP, TCP_NODELAY, 1);
}

void CASocket::SetSendBufferSize()
{
    CriticalSectionLock g(m_cs);
    if (m_Handle != kInvalidSocket)
        SetOption(Sock(), SOL_SOCKET, SO_SNDBUF, 0);
}

void CASocket::SetExclusiveAddrUse()
{
    // Nothing to set: a port bound here is exclusive unless SO_REUSEADDR is set on both sockets.
}

void CASocket::SetReuseAddr() { SetOption(Sock(), SOL_SOCKET, SO_REUSEADDR, 1); }

CIPEndPoint CASocket::GetLocalEndPoint() const
{
    CriticalSectionLock g(m_cs);
    return m_local;
}

CIPEndPoint CASocket::GetRemoteEndPoint() const
{
    CriticalSectionLock g(m_cs);
    return m_remote;
}

void CASocket::Touch()
{
    std::lock_guard g(m_csActivity);
    m_lastActivity = Now();
}

bool CASocket::IsAlive()
{
    std::lock_guard g(m_csActivity);
    return m_lastActivity == 0 || Now() - m_lastActivity < m_inactivityTimeout;
}

void CASocket::SetInactivityTimeout(int64_t microseconds)
{
    std::lock_guard g(m_csActivity);
    m_inactivityTimeout = microseconds;
}

CASocket::ActivityClock CASocket::SetActivityClock(ActivityClock clock) { return g_activityClock.exchange(clock); }

// ---- operations on the port ----------------------------------------------------------------------------

// Puts `result`'s operation in flight: a record whose payload is the result, and one reference to the
// record and one to this socket that belong to the operation. Returns 0 when the operation is in flight
// (its completion releases those references), else the error of the call, with the operation's
// references still held for the caller to release or hand on.
template <class Start>
DWORD CASocket::StartOnPort(CAsyncResult_Socket* result, OVERLAPPEDEX*& record, Start&& start, bool* finishedAtOnce)
{
    record = new OVERLAPPEDEX(CObjPtr<CAObject>(result));
    record->AddRef();
    AddRefObj();
    // True only on a socket that skips the port on success: the operation is over, no packet comes.
    const bool finished = start(static_cast<OVERLAPPED*>(record));
    const DWORD error = finished ? 0 : DWORD(WSAGetLastError());
    record->Release(); // the constructing reference
    if (finished) {
        FinishedInCall(result, record, finishedAtOnce);
        return 0;
    }
    return error == WSA_IO_PENDING ? 0 : error;
}

void CASocket::FinishedInCall(CAsyncResult_Socket* result, OVERLAPPEDEX* record, bool* finishedAtOnce)
{
    result->m_dwError = 0;
    result->m_buf.len = DWORD(std::atomic_ref<ULONG_PTR>(record->InternalHigh).load(std::memory_order_acquire));
    if (finishedAtOnce) {
        *finishedAtOnce = true;
    } else if (result->m_callback) {
        // The callback runs on a worker, as for any completion.
        CObjPtr<CAsyncMgr> mgr = CurrentAsyncMgr();
        if (!mgr || !mgr->PostStatus(this, record, result->m_buf.len))
            LogWrite(SOCK_SITE(LOG_ERROR), u"CASocket: the completion of 0x%X could not reach a worker",
                     unsigned(reinterpret_cast<uintptr_t>(this)));
    }
    DropOperation(record);
}

bool CASocket::SkipPortOnSuccess()
{
    CriticalSectionLock g(m_cs);
    return m_Handle != kInvalidSocket &&
           SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(Sock()), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS);
}

bool CASocket::RunCompletionsInline()
{
    CriticalSectionLock g(m_cs);
    return m_Handle != kInvalidSocket && winsock::SetInlineCompletions(Sock(), true) == 0;
}

void CASocket::DropOperation(OVERLAPPEDEX* record)
{
    record->Release();
    ReleaseObj(); // the caller holds its own reference to this socket
}

CObjPtr<CAsyncResult> CASocket::BeginAccept(CObjPtr<CASocket> acceptSocket, AsyncCallback callback,
                                            CObjPtr<CAObject> state)
{
    try {
        CriticalSectionLock g(m_cs);
        if (m_Handle == kInvalidSocket || !callback || !acceptSocket || acceptSocket->m_Handle == kInvalidSocket)
            return {};
        CObjPtr<CAsyncResult_Accept> result = new CAsyncResult_Accept;
        result->SetAsyncState(std::move(state));
        result->m_callback = callback;
        result->SetSocket(acceptSocket);
        LPFN_ACCEPTEX acceptEx = nullptr;
        if (!GetExtension(Sock(), WSAID_ACCEPTEX, &acceptEx, sizeof acceptEx))
            return {};
        OVERLAPPEDEX* record = nullptr;
        const DWORD error = StartOnPort(result.Get(), record, [&](OVERLAPPED* ov) {
            DWORD bytes = 0;
            return acceptEx(Sock(), acceptSocket->Sock(), result->m_area, 0, CAsyncResult_Accept::kAddressSlot,
                            CAsyncResult_Accept::kAddressSlot, &bytes, ov) != FALSE;
        });
        if (error) {
            DropOperation(record);
            return {};
        }
        return CObjPtr<CAsyncResult>(result);
    } catch (...) {
        LogException(u"CASocket::zAccept");
        return {};
    }
}

CObjPtr<CASocket> CASocket::EndAccept(CObjPtr<CAsyncResult> result)
{
    try {
        Touch();
        auto* r = Downcast<CAsyncResult_Accept>(result.Get());
        CObjPtr<CASocket> accepted = r->GetSocket();
        if (r->m_dwError == 0 && accepted)
            accepted->ReadAcceptAddresses(r->m_area, r->m_buf.len);
        return accepted;
    } catch (...) {
        LogException(u"CASocket::EndAccept");
        return {};
    }
}

bool CASocket::ReadAcceptAddresses(const BYTE* area, DWORD bytes)
{
    LPFN_GETACCEPTEXSOCKADDRS getAddresses = nullptr;
    if (!GetExtension(Sock(), WSAID_GETACCEPTEXSOCKADDRS, &getAddresses, sizeof getAddresses))
        return false;
    sockaddr *local = nullptr, *remote = nullptr;
    int localLength = 0, remoteLength = 0;
    getAddresses(const_cast<BYTE*>(area), bytes, CAsyncResult_Accept::kAddressSlot, CAsyncResult_Accept::kAddressSlot,
                 &local, &localLength, &remote, &remoteLength);
    sockaddr_in l{}, r{};
    std::memcpy(&l, local, sizeof l);
    std::memcpy(&r, remote, sizeof r);
    CriticalSectionLock g(m_cs);
    m_local = CIPEndPoint(l);
    m_remote = CIPEndPoint(r);
    return true;
}

CObjPtr<CAsyncResult> CASocket::BeginReceive(BYTE* buffer, DWORD offset, AsyncCallback callback,
                                             CObjPtr<CAObject> state)
{
    try {
        CriticalSectionLock g(m_cs);
        // No block, or an offset that leaves none of it: nothing to receive into.
        if (m_Handle == kInvalidSocket || !m_bConnected || !buffer || offset >= kBlockSize)
            return {};
        CObjPtr<CAsyncResult_Receive> result = new CAsyncResult_Receive;
        result->SetAsyncState(std::move(state));
        result->m_callback = callback;
        result->m_buf = {kBlockSize - offset, reinterpret_cast<char*>(buffer + offset)};
        OVERLAPPEDEX* record = nullptr;
        const DWORD error = StartOnPort(result.Get(), record, [&](OVERLAPPED* ov) {
            DWORD flags = 0;
            return WSARecv(Sock(), &result->m_buf, 1, nullptr, &flags, ov, nullptr) == 0;
        });
        if (error) {
            DropOperation(record);
            result->m_dwError = error;
        }
        return CObjPtr<CAsyncResult>(result);
    } catch (...) {
        LogException(u"CASocket::BeginReceive");
        return {};
    }
}

DWORD CASocket::EndReceive(CObjPtr<CAsyncResult> result)
{
    try {
        CriticalSectionLock g(m_cs);
        return Downcast<CAsyncResult_Socket>(result.Get())->m_buf.len;
    } catch (...) {
        LogException(u"CASocket::EndReceive");
        return 0;
    }
}

CObjPtr<CAsyncResult> CASocket::BeginSend(const BYTE* buffer, DWORD size, CObjPtr<CAObject> state)
{
    try {
        CriticalSectionLock g(m_cs);
        if (m_Handle == kInvalidSocket)
            return {};
        if (!m_bConnected) {
            LogWrite(SOCK_SITE(LOG_WARNING), u"CASocket::BeginSend  - socket is not connected");
            return {};
        }
        CObjPtr<CAsyncResult_Send> result = new CAsyncResult_Send(this);
        result->SetAsyncState(std::move(state));
        result->m_buf = {size, reinterpret_cast<char*>(const_cast<BYTE*>(buffer))};
        OVERLAPPEDEX* record = nullptr;
        const DWORD error = StartOnPort(result.Get(), record, [&](OVERLAPPED* ov) {
            return WSASend(Sock(), &result->m_buf, 1, nullptr, 0, ov, nullptr) == 0;
        });
        if (error) {
            DropOperation(record);
            result->m_dwError = error;
        }
        return CObjPtr<CAsyncResult>(result);
    } catch (...) {
        LogException(u"CASocket::BeginSend");
        return {};
    }
}

namespace {

// A datagram operation that failed at once still reaches its callback, on a worker, with its error.
void CompleteOnWorker(CASocket* socket, OVERLAPPEDEX* record)
{
    if (CObjPtr<CAsyncMgr> mgr = CurrentAsyncMgr())
        mgr->PostStatus(socket, record);
}

} // namespace

CObjPtr<CAsyncResult> CASocket::BeginSendTo(const BYTE* buffer, DWORD size, const CIPEndPoint& to,
                                            AsyncCallback callback, CObjPtr<CAObject> state)
{
    try {
        if (m_Handle == kInvalidSocket)
            return {};
        CObjPtr<CAsyncResult_Send> result = new CAsyncResult_Send(this);
        result->SetAsyncState(std::move(state));
        result->m_callback = callback;
        result->m_buf = {size, reinterpret_cast<char*>(const_cast<BYTE*>(buffer))};
        const sockaddr_in sa = ToSockAddr(to);
        OVERLAPPEDEX* record = nullptr;
        const DWORD error = StartOnPort(result.Get(), record, [&](OVERLAPPED* ov) {
            return WSASendTo(Sock(), &result->m_buf, 1, nullptr, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa,
                             ov, nullptr) == 0;
        });
        if (error) {
            result->m_dwError = error;
            CompleteOnWorker(this, record);
            DropOperation(record);
        }
        return CObjPtr<CAsyncResult>(result);
    } catch (...) {
        LogException(u"CASocket::BeginSendTo");
        return {};
    }
}

CObjPtr<CAsyncResult> CASocket::BeginReceiveFrom(BYTE* buffer, AsyncCallback callback, CObjPtr<CAObject> state,
                                                 bool* finishedAtOnce)
{
    if (finishedAtOnce)
        *finishedAtOnce = false;
    try {
        if (m_Handle == kInvalidSocket || !buffer)
            return {};
        CObjPtr<CAsyncResult_Receive> result = new CAsyncResult_Receive;
        result->SetAsyncState(std::move(state));
        result->m_callback = callback;
        result->m_buf = {kBlockSize, reinterpret_cast<char*>(buffer)};
        OVERLAPPEDEX* record = nullptr;
        const DWORD error = StartOnPort(result.Get(), record, [&](OVERLAPPED* ov) {
            DWORD flags = 0;
            return WSARecvFrom(Sock(), &result->m_buf, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&result->m_from),
                               &result->m_fromLength, ov, nullptr) == 0;
        }, finishedAtOnce);
        if (error) {
            result->m_dwError = error;
            CompleteOnWorker(this, record);
            DropOperation(record);
        }
        return CObjPtr<CAsyncResult>(result);
    } catch (...) {
        LogException(u"CASocket::BeginReceiveFrom");
        return {};
    }
}

DWORD CASocket::EndReceiveFrom(CObjPtr<CAsyncResult> result, CIPEndPoint& from)
{
    auto* r = Downcast<CAsyncResult_Receive>(result.Get());
    from = CIPEndPoint(r->m_from);
    return r->m_buf.len;
}

DWORD CASocket::GetError(CObjPtr<CAsyncResult> result) { return Downcast<CAsyncResult_Socket>(result.Get())->m_dwError; }

void CASocket::OnProcessCompletion(BOOL bRes, DWORD dwBytes, CObjPtr<CAObject> payload)
{
    try {
        auto* result = Downcast<CAsyncResult_Socket>(payload.Get());
        if (!bRes) {
            DWORD error = GetLastError();
            result->m_dwError = error == WSA_IO_PENDING ? 0 : error;
        }
        result->m_buf.len = dwBytes;
        const DWORD error = result->m_dwError;
        if (!IsQuiet(error))
            LogWrite(SOCK_SITE(LOG_WARNING), u"CASocket::OnProcessCompletion 0x%X bRes:%ld dwBytes:%ld _Error:%ld - %s",
                     unsigned(reinterpret_cast<uintptr_t>(this)), LONG(bRes), LONG(dwBytes), LONG(error),
                     FormatSystemErrorText(error).c_str());
        if (result->m_callback)
            result->m_callback(CObjPtr<CAsyncResult>(result));
    } catch (...) {
        LogException(u"CASocket::OnProcessCompletion");
    }
}

// ---- connects ----------------------------------------------------------------------------------------

class CConnectTask : public CTaskGeneric {
public:
    explicit CConnectTask(CObjPtr<CAsyncResult_Connect> result) : m_result(std::move(result)) {}

protected:
    void Run() override { CASocket::ConnectProc(std::move(m_result)); }

private:
    CObjPtr<CAsyncResult_Connect> m_result; // the work item's reference
};

CObjPtr<CAsyncResult> CASocket::BeginConnect(const CIPEndPoint& remote, AsyncCallback callback,
                                             CObjPtr<CAObject> state)
{
    try {
        CriticalSectionLock g(m_cs);
        if (m_Handle == kInvalidSocket)
            return {};
        CObjPtr<CAsyncResult_Connect> result = new CAsyncResult_Connect;
        result->SetSocket(this);
        result->m_callback = callback;
        result->SetAsyncState(std::move(state));
        result->m_remote = remote;
        ComPtr<SYSUtils::IThreadPool> pool = ConnectPool();
        if (!pool)
            return {};
        ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CConnectTask(result));
        pool->GetTaskProcessor()->Push(task.Get());
        return CObjPtr<CAsyncResult>(result);
    } catch (...) {
        LogException(u"CASocket::BeginConnect");
        return {};
    }
}

void CASocket::ConnectProc(CObjPtr<CAsyncResult_Connect> result)
{
    try {
        CObjPtr<CASocket> socket = result->GetSocket();
        result->m_dwError = socket->zConnect(result->m_remote);
        if (result->m_callback)
            result->m_callback(CObjPtr<CAsyncResult>(result));
    } catch (...) {
        LogException(u"CASocket::ConnectProc");
    }
}

DWORD CASocket::EndConnect(CObjPtr<CAsyncResult> result)
{
    try {
        return Downcast<CAsyncResult_Connect>(result.Get())->m_dwError;
    } catch (...) {
        LogException(u"CASocket::EndConnect");
        return 0;
    }
}

DWORD CASocket::zConnect(const CIPEndPoint& remote)
{
    DWORD error = WSAEWOULDBLOCK;
    HANDLE event = nullptr;
    SOCKET s;
    try {
        {
            CriticalSectionLock g(m_cs);
            if (m_Handle == kInvalidSocket)
                return ERROR_INVALID_HANDLE;
            s = Sock();
        }
        m_bConnected = false;
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WSAEventSelect(s, event, FD_CONNECT | FD_CLOSE);
        const sockaddr_in sa = ToSockAddr(remote);
        const int rc = connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        const int started = rc == 0 ? 0 : WSAGetLastError();
        if (started == WSAEWOULDBLOCK) {
            if (WaitForSingleObject(event, m_dwConnectTimeout) != WAIT_OBJECT_0) {
                error = WSAETIMEDOUT;
            } else {
                WSANETWORKEVENTS events{};
                if (WSAEnumNetworkEvents(s, event, &events) == 0) {
                    if (events.lNetworkEvents & FD_CONNECT)
                        error = DWORD(events.iErrorCode[FD_CONNECT_BIT]);
                    else if (events.lNetworkEvents & FD_CLOSE)
                        error = WSAECONNABORTED;
                }
            }
        } else {
            // Done at once: connected, or refused with its own error.
            error = DWORD(started);
        }
        {
            CriticalSectionLock g(m_cs);
            if (m_Handle == s)
                WSAEventSelect(s, nullptr, 0);
        }
        CloseHandle(event);
        event = nullptr;
        if (error == 0)
            m_bConnected = true;
        return error;
    } catch (...) {
        if (event)
            CloseHandle(event);
        LogException(u"CASocket::zConnect");
        return error;
    }
}
