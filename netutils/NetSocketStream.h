// Overlapped IPv4 sockets: the transfer record, the interfaces of stream sockets, the part stream and
// datagram sockets share (two reference counts, the serial lock, error reporting, addresses) and
// the operation objects that carry one receive, send or connect each.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/NetUtils.h"
#include "platform/net/WinSock.h"
#include "runtime/IServer.h"
#include "runtime/StrRef.h"
#include "runtime/ThreadContainer.h"
#include "runtime/ThreadPool.h"

#include <atomic>

namespace NETUtils {

// Socket and tunnel state bits.
inline constexpr DWORD StateConnecting = 0x0001;
inline constexpr DWORD StateConnected = 0x0008;
inline constexpr DWORD StateReceive = 0x0010;
inline constexpr DWORD StateSend = 0x0020;
inline constexpr DWORD StateFailed = 0x1000;

// An IPv4 address (network byte order) and port (host byte order).
struct NetAddress {
    DWORD address = 0;
    DWORD port = 0;
};

// The transfer record of a receive or send: the block ({data, length, holder}) still to be filled or
// sent, and how much of the record was transferred before its data pointer.
struct CIoBufBase {
    SYSUtils::BufferRef buffer;
    DWORD transferred = 0;
    DWORD reserved = 0;

    // Moves the data pointer n bytes on; E_UNEXPECTED (INetSocket) when n exceeds the length.
    void Advance(DWORD n);
};

// Copies `src` into `dst` so that the bytes outlive the caller: a record with a holder is shared;
// one with bytes but no holder is copied into a new runtime buffer (transferred and reserved 0).
void TakeIoBuf(const CIoBufBase& src, CIoBufBase& dst);

struct INetSocket : SYSUtils::IServer {
    static constexpr IID kIID = MakeGuid("B990A4C4-20CD-4AEE-8F9A-91527D72686D");
    // setsockopt with the system's level and name; returns 0.
    virtual LONG SetOption(int level, int name, const void* value, int length) = 0;
    // getsockopt; returns the length written.
    virtual LONG GetOption(int level, int name, void* value, int length) = 0;
    virtual void GetLocalAddress(NetAddress* out) = 0;
    virtual void Bind(DWORD address, DWORD port) = 0;
};

struct INetSocketStream : INetSocket {
    static constexpr IID kIID = MakeGuid("7A894F19-E48A-4493-945E-A77C12F96696");

    struct IEvents : SYSUtils::IServer::IEvents {
        static constexpr IID kIID = MakeGuid("F20A7B81-DB2D-4E4D-8B49-E298482DE0B4");
        virtual void OnNetStreamState(DWORD state) = 0;
        // n > 0 bytes arrived; the record is the operation's copy, advanced by n.
        virtual void OnNetStreamRcv(const CIoBufBase* record, IUnknown* token) = 0;
        virtual void OnNetStreamSnd(const CIoBufBase* record, IUnknown* token) = 0;
    };

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("4C5F7772-95B4-45BB-94C3-C9C73E5BD2CA");
        // A new socket in `out` (one reference); returns its system socket.
        virtual winsock::SOCKET Create(DWORD protocol, INetSocketStream** out) = 0;
    };

    virtual DWORD GetState() = 0;
    virtual void Receive(const CIoBufBase* record, IUnknown* token) = 0;
    virtual void Send(const CIoBufBase* record, IUnknown* token) = 0;
    virtual void Connect(DWORD address, DWORD port) = 0;
    virtual void ShutdownSend() = 0;
    virtual void GetRemoteAddress(NetAddress* out) = 0;
};

// Reads an IPv4 socket address the system returned: E_UNEXPECTED (INetSocket) unless it is 16 bytes.
NetAddress AddressFromSockaddr(const sockaddr_in& address, int length);

// Holds a serial processor's execution lock for a scope.
class CSerialLock {
public:
    explicit CSerialLock(SYSUtils::ITaskProcessorSerial* processor, bool force = true);
    ~CSerialLock();
    CSerialLock(const CSerialLock&) = delete;
    CSerialLock& operator=(const CSerialLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
    bool m_locked = false;
};

// ---- the common socket part --------------------------------------------------------------------------

class CSocketGen {
public:
    virtual void ReportError(SYSUtils::IErrorInfoEx* error) = 0;

    void AddTotal() { m_total.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference of the total count; the last one destroys the socket.
    ULONG ReleaseTotal();

    // An error code (Win32 or socket; an HRESULT when negative; 0 is E_FAIL) as an error object to
    // ReportError. Never raises.
    void ReportCode(DWORD code) noexcept;
    // The exception being handled as an error object to ReportError. Never raises.
    void ReportCurrentException() noexcept;
    // Runs `fn`; what it raises goes to ReportError.
    template <class Fn>
    void Guarded(Fn&& fn) noexcept
    {
        try {
            fn();
        } catch (...) {
            ReportCurrentException();
        }
    }

    bool IsOpen() const { return m_socket != winsock::INVALID_SOCKET; }
    // getsockname (local) or getpeername (remote), checked.
    NetAddress ReadAddress(bool remote);
    void ReadLocalAddress();
    // Binds to the stored local address with port 0 unless already bound.
    void BindBeforeUse();

    winsock::SOCKET m_socket = winsock::INVALID_SOCKET;
    std::atomic<ULONG> m_total{0};
    std::atomic<ULONG> m_user{0};
    bool m_portMode = false;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
    DWORD m_localAddress = 0;
    WORD m_localPort = 0;

protected:
    CSocketGen();
    virtual ~CSocketGen();
    CSocketGen(const CSocketGen&) = delete;
    CSocketGen& operator=(const CSocketGen&) = delete;

    void DoBind(DWORD address, DWORD port);
    LONG DoSetOption(int level, int name, const void* value, int length);
    LONG DoGetOption(int level, int name, void* value, int length);
};

// What stream and datagram sockets implement alike on their interface I with events IEv. Not on the
// object bases: two counts (users, and the total that pending operations share), the last user closes.
template <class I, class IEv>
class CSocketT : public I, public CSocketGen {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIID || iid == I::kIID || iid == INetSocket::kIID || iid == SYSUtils::IServer::kIID ||
            iid == SYSUtils::IEventsNotifier::kIID) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override
    {
        m_user.fetch_add(1, std::memory_order_relaxed);
        return m_total.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // The last user reference closes the socket; pending operations keep the object.
    ULONG Release() override
    {
        if (m_user.fetch_sub(1, std::memory_order_acq_rel) == 1 && IsOpen())
            Close();
        return ReleaseTotal();
    }

    void SetEvents(IUnknown* sink) override
    {
        CSerialLock lock(m_processor);
        if (sink == static_cast<IUnknown*>(m_events.Get()))
            return;
        m_events.Reset();
        QueryEventSink(sink, m_events);
    }
    IUnknown* GetEvents() override { return m_events.Get(); }
    void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override { m_processor = processor; }
    SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_processor.Get(); }
    LONG SetOption(int level, int name, const void* value, int length) override
    {
        return DoSetOption(level, name, value, length);
    }
    LONG GetOption(int level, int name, void* value, int length) override
    {
        return DoGetOption(level, name, value, length);
    }
    void GetLocalAddress(NetAddress* out) override { *out = {m_localAddress, m_localPort}; }
    void Bind(DWORD address, DWORD port) override { DoBind(address, port); }

protected:
    // The events, held for the call (a handler may detach itself).
    ComPtr<IEv> Events() const { return m_events; }
    virtual void OnClose() {}

    ComPtr<IEv> m_events;

private:
    void Close()
    {
        CSerialLock lock(m_processor);
        m_events.Reset();
        OnClose();
        winsock::closesocket(m_socket);
        m_socket = winsock::INVALID_SOCKET;
    }
};

// ---- operations ---------------------------------------------------------------------------------------

// One operation in flight: completes through the completion port (OnComplete) or as an APC to the
// issuing thread (CompletionRoutine); its task face serves the connect watch.
class COverlapped : public SYSUtils::CImplUncounted<SYSUtils::COverlappedBase, SYSUtils::ITaskProcessor::ITask> {
public:
    explicit COverlapped(CSocketGen* socket);

    void OnComplete(BOOL success, DWORD bytes, ULONG_PTR key) override;
    void Execute() override {}
    virtual void OnTransferred(DWORD bytes) = 0;

    // Zeroes the OVERLAPPED and takes what keeps the completion path alive while pending: the pool
    // thread's lock in completion-port mode, else an APC schedule that makes this thread's waits
    // alertable.
    void Prepare();
    // The system's completion function (APC mode).
    static void CompletionRoutine(DWORD error, DWORD bytes, OVERLAPPED* overlapped, DWORD flags);
    winsock::LPWSAOVERLAPPED_COMPLETION_ROUTINE Routine() const;

    CSocketGen* const m_socket;
    ComPtr<IUnknown> m_keeper;

protected:
    ~COverlapped() override;
    // Under the socket's lock: a failure goes to ReportError, a success to OnTransferred; then the
    // operation's reference is released.
    void Complete(DWORD error, DWORD bytes);
};

class COverlappedStream : public COverlapped {
public:
    using COverlapped::COverlapped;
};

// A buffer operation: its own copy of the transfer record, the caller's token and the descriptor.
class CIoBufsCore {
public:
    // Takes the record (copying bytes without holder) and builds the descriptor.
    void TakeRecord(const CIoBufBase& record, IUnknown* token);

    CIoBufBase m_record;
    ComPtr<IUnknown> m_token;
    winsock::WSABUF m_wsabuf{0, nullptr};
};

class COverlappedStreamBuf : public COverlappedStream, public CIoBufsCore {
public:
    using COverlappedStream::COverlappedStream;
};

// ---- the stream socket ----------------------------------------------------------------------------------

class COverlappedConnect;

class CImplNetSocketStream final : public CSocketT<INetSocketStream, INetSocketStream::IEvents> {
public:
    CImplNetSocketStream();

    void ReportError(SYSUtils::IErrorInfoEx* error) override;

    DWORD GetState() override { return m_state; }
    void Receive(const CIoBufBase* record, IUnknown* token) override;
    void Send(const CIoBufBase* record, IUnknown* token) override;
    void Connect(DWORD address, DWORD port) override;
    void ShutdownSend() override;
    void GetRemoteAddress(NetAddress* out) override { *out = {m_remoteAddress, m_remotePort}; }

    // Completions and the connect watch.
    void OnConnected();
    void OnConnectSignalled(COverlappedConnect* op);
    void OnReceived(CIoBufBase& record, IUnknown* token, DWORD bytes);
    void OnSent(CIoBufBase& record, IUnknown* token, DWORD bytes);

private:
    ~CImplNetSocketStream() override = default;
    void OnClose() override;
    void FireState();
    template <class Op>
    void Post(const CIoBufBase* record, IUnknown* token);

    DWORD m_state = 0;
    DWORD m_remoteAddress = 0;
    DWORD m_remotePort = 0;
    COverlappedConnect* m_connectOp = nullptr; // the watch still pending, if any
};

} // namespace NETUtils
