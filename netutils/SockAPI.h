// Overlapped IPv4 sockets in the begin/end pattern: a Begin call starts an operation and returns a
// result object (none when nothing started); when the operation completes, the callback given to the
// Begin call gets the result on a worker of g_AsyncMgr (connects: on a thread-pool thread), and the
// matching End call reads bytes, sender and error from it. Sends, receives and accepts complete
// through the process-wide completion port; connects run as blocking connects on the runtime's pool.
#pragma once

#include "netutils/AsyncMgr.h"
#include "netutils/IPEndPoint.h"
#include "netutils/IoBuffer.h"
#include "platform/net/WinSock.h"

#include <atomic>
#include <mutex>
#include <string>

class CASocket;
class CAsyncResult;

// The completion callback: a plain function that gets a reference to the result.
using AsyncCallback = void (*)(CObjPtr<CAsyncResult> result);

class CAsyncResult : public CAObject {
public:
    void SetAsyncState(CObjPtr<CAObject> state) { m_state = std::move(state); }
    CObjPtr<CAObject> GetAsyncState() const { return m_state; }

private:
    CObjPtr<CAObject> m_state;
};

class CAsyncResult_Callback : public CAsyncResult {
public:
    AsyncCallback m_callback = nullptr;
};

class CAsyncResult_Socket : public CAsyncResult_Callback {
public:
    // 0 on success, else the Windows or Winsock error.
    std::atomic<DWORD> m_dwError{0};
    // Offered length before the operation, bytes transferred after it.
    winsock::WSABUF m_buf{0, nullptr};

    CObjPtr<CASocket> GetSocket() const { return m_socket; }
    void SetSocket(CObjPtr<CASocket> socket) { m_socket = std::move(socket); }

protected:
    CObjPtr<CASocket> m_socket;
};

class CAsyncResult_Accept : public CAsyncResult_Socket {
public:
    static constexpr DWORD kAddressSlot = 32;
    CAsyncResult_Accept();
    BYTE m_area[2 * kAddressSlot] = {}; // local and remote address slots
};

class CAsyncResult_Connect : public CAsyncResult_Socket {
public:
    const CIPEndPoint& GetEndPoint() const { return m_remote; }
    CIPEndPoint m_remote;
};

class CAsyncResult_Receive : public CAsyncResult_Socket {
public:
    sockaddr_in m_from{};
    int m_fromLength = sizeof(sockaddr_in);
};

class CAsyncResult_Send : public CAsyncResult_Socket {
public:
    explicit CAsyncResult_Send(CASocket* socket);
    ~CAsyncResult_Send() override;
};

class CASocket : public CIoHandle {
public:
    static constexpr ULONG_PTR kInvalidSocket = winsock::INVALID_SOCKET;
    static constexpr DWORD kBlockSize = CIoBuffer::kBlockSize;

    CASocket(int type, int protocol);
    ~CASocket() override;

    // Opens the socket and associates it with g_AsyncMgr's port; the handle must be closed.
    bool Create();
    // Returns the error of closing, or 0. Operations in flight complete with an error.
    int Close();
    // Throw the Winsock error (as an unsigned long) after logging it.
    void Bind(const CIPEndPoint& local);
    void Listen();
    int Shutdown(int how);
    void SetNoDelay();
    // SO_SNDBUF 0. Linux takes it as its smallest buffer, not as "send from the caller's buffer"; a
    // datagram send that finds the buffer full stays pending in the reactor and completes later.
    void SetSendBufferSize();
    // Operations that succeed in their call skip the completion port: a send without callback is done
    // when its Begin call returns, and a receive can hand its datagram back at once (BeginReceiveFrom);
    // every other completion still comes through the port. Saves a hand-off to a worker per datagram
    // on a busy socket. False when the socket is not open.
    bool SkipPortOnSuccess();
    // A datagram socket whose receive and send callbacks never block: the completions the network
    // thread finishes run there, without a hand-off to a worker, and the receives and sends started
    // from such a callback wait for the network thread's next round, which takes the waiting datagrams
    // for all posted receives in one call and sends the datagrams in one call. False when the socket
    // is not an open datagram socket.
    bool RunCompletionsInline();
    // A no-op here: a bound port on this system is exclusive unless SO_REUSEADDR is set.
    void SetExclusiveAddrUse();
    void SetReuseAddr();
    CIPEndPoint GetLocalEndPoint() const;
    CIPEndPoint GetRemoteEndPoint() const;

    bool IsConnected() const { return m_bConnected.load(); }
    // False once the socket has been closed; safe against a Close on another thread.
    bool IsOpen() const;
    void SetConnected(bool connected) { m_bConnected = connected; }
    DWORD GetConnectTimeout() const { return m_dwConnectTimeout; }
    void SetConnectTimeout(DWORD ms) { m_dwConnectTimeout = ms; }
    LONG GetPendingSends() const { return m_lPendingSends.load(); }

    // Activity watch.
    void Touch();
    bool IsAlive();
    void SetInactivityTimeout(int64_t microseconds);
    // The clock of the activity watch (microseconds since 1970); tests put a virtual one in. Returns
    // the previous one; null restores the system clock.
    using ActivityClock = int64_t (*)();
    static ActivityClock SetActivityClock(ActivityClock clock);

    CObjPtr<CAsyncResult> BeginAccept(CObjPtr<CASocket> acceptSocket, AsyncCallback callback, CObjPtr<CAObject> state);
    CObjPtr<CASocket> EndAccept(CObjPtr<CAsyncResult> result);
    CObjPtr<CAsyncResult> BeginConnect(const CIPEndPoint& remote, AsyncCallback callback, CObjPtr<CAObject> state);
    static DWORD EndConnect(CObjPtr<CAsyncResult> result);
    // `buffer` is a 2,025-byte pool block; the receive is offered the bytes from `offset` to its end.
    CObjPtr<CAsyncResult> BeginReceive(BYTE* buffer, DWORD offset, AsyncCallback callback, CObjPtr<CAObject> state);
    DWORD EndReceive(CObjPtr<CAsyncResult> result);
    CObjPtr<CAsyncResult> BeginSend(const BYTE* buffer, DWORD size, CObjPtr<CAObject> state);
    CObjPtr<CAsyncResult> BeginSendTo(const BYTE* buffer, DWORD size, const CIPEndPoint& to, AsyncCallback callback,
                                      CObjPtr<CAObject> state);
    // `buffer` is a 2,025-byte pool block. With `finishedAtOnce` given, on a socket that skips the port
    // on success, a receive that finds a datagram waiting is finished in the call: *finishedAtOnce is
    // set, the callback is not called and the caller reads the result as the callback would. Without
    // it such a receive still reaches its callback on a worker.
    CObjPtr<CAsyncResult> BeginReceiveFrom(BYTE* buffer, AsyncCallback callback, CObjPtr<CAObject> state,
                                           bool* finishedAtOnce = nullptr);
    static DWORD EndReceiveFrom(CObjPtr<CAsyncResult> result, CIPEndPoint& from);
    static DWORD GetError(CObjPtr<CAsyncResult> result);

    // Reads the address area of a finished accept into the local and remote end points.
    bool ReadAcceptAddresses(const BYTE* area, DWORD bytes);

    void OnProcessCompletion(BOOL bRes, DWORD dwBytes, CObjPtr<CAObject> payload) override;

    // Users serialise their own receive and send sequences with these; the socket does not take them.
    CriticalSection m_csReceive;
    CriticalSection m_csSend;

private:
    // Starts an operation whose packet holds `record` and a reference to this socket; 0 when started
    // (or finished in the call, see FinishedInCall), else the error.
    template <class Start>
    DWORD StartOnPort(CAsyncResult_Socket* result, OVERLAPPEDEX*& record, Start&& start,
                      bool* finishedAtOnce = nullptr);
    // An operation that finished in its call with no packet queued: its result is set, and it is left to
    // the caller (`finishedAtOnce` given), done (no callback), or posted to a worker for its callback.
    void FinishedInCall(CAsyncResult_Socket* result, OVERLAPPEDEX* record, bool* finishedAtOnce);
    // Gives back the references of an operation that never started.
    void DropOperation(OVERLAPPEDEX* record);
    DWORD zConnect(const CIPEndPoint& remote);
    static void ConnectProc(CObjPtr<CAsyncResult_Connect> result);
    winsock::SOCKET Sock() const { return static_cast<winsock::SOCKET>(m_Handle); }

    friend class CAsyncResult_Send;
    friend class CConnectTask;

    std::atomic<bool> m_bConnected{false};
    CIPEndPoint m_local;
    CIPEndPoint m_remote;
    int m_nProtocol;
    int m_nType;
    DWORD m_dwConnectTimeout = 15000;
    std::atomic<LONG> m_lPendingSends{0};
    mutable CriticalSection m_cs;
    std::mutex m_csActivity;
    int64_t m_lastActivity = 0;
    int64_t m_inactivityTimeout = 10000000;
};

class CTcpSocket : public CASocket {
public:
    CTcpSocket() : CASocket(SOCK_STREAM, IPPROTO_TCP) {}
};

class CUdpSocket : public CASocket {
public:
    CUdpSocket() : CASocket(SOCK_DGRAM, IPPROTO_UDP) {}
};

// The text of a system or Winsock error for log lines; empty when none is known.
std::u16string FormatSystemErrorText(DWORD code);

// Releases the thread pool that runs connects (made on the first BeginConnect); SockApiUninitialize
// calls it.
void ReleaseConnectPool();
