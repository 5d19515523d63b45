#include "netutils/NetSocketStream.h"

#include "platform/threads/Sync.h"
#include "runtime/ThreadCtx.h"

#include <cstring>

namespace NETUtils {

using SYSUtils::IErrorInfoEx;
using SYSUtils::IThreadContainer;
using SYSUtils::IThreadCtx;

namespace {

IThreadCtx* Ctx() { return static_cast<IThreadCtx*>(ThreadCtxService()); }

ComPtr<IThreadContainer> CallingContainer()
{
    auto* factory = static_cast<IThreadContainer::IFactory*>(ThreadContainerFactory());
    if (!factory)
        SYSUtils::RaiseError(E_POINTER, &IThreadContainer::IFactory::kIID);
    ComPtr<IThreadContainer> container;
    factory->GetThreadContainer(&container);
    return container;
}

[[noreturn]] void RaiseSocketError() { SYSUtils::RaiseHResult(winsock::WSAGetLastError()); }

sockaddr_in MakeSockaddr(DWORD address, DWORD port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = address;
    return a;
}

} // namespace

// ---- records and addresses ---------------------------------------------------------------------------

void CIoBufBase::Advance(DWORD n)
{
    if (n > buffer.Length())
        RaiseUnexpected(INetSocket::kIID);
    buffer = SYSUtils::BufferRef(buffer.Data() + n, buffer.Length() - n, buffer.Holder());
    transferred += n;
}

void TakeIoBuf(const CIoBufBase& src, CIoBufBase& dst)
{
    if (src.buffer.Length() != 0 && !src.buffer.Holder()) {
        SYSUtils::BufferRef copy;
        BufferFactory()->CreateBuffer(src.buffer.Length(), copy);
        std::memcpy(copy.Data(), src.buffer.Data(), src.buffer.Length());
        dst.buffer = std::move(copy);
        dst.transferred = 0;
        dst.reserved = 0;
        return;
    }
    dst = src;
}

NetAddress AddressFromSockaddr(const sockaddr_in& address, int length)
{
    if (length != static_cast<int>(sizeof(sockaddr_in)))
        RaiseUnexpected(INetSocket::kIID);
    return {address.sin_addr.s_addr, ntohs(address.sin_port)};
}

CSerialLock::CSerialLock(SYSUtils::ITaskProcessorSerial* processor, bool force) : m_processor(processor)
{
    if (m_processor)
        m_locked = m_processor->Lock(force);
}

CSerialLock::~CSerialLock()
{
    if (m_locked)
        m_processor->Unlock();
}

// ---- the common socket part ------------------------------------------------------------------------------

CSocketGen::CSocketGen()
{
    NewSerialProcessor(&m_processor);
    NetEngUseCount().fetch_add(1);
}

CSocketGen::~CSocketGen() { NetEngUseCount().fetch_sub(1); }

ULONG CSocketGen::ReleaseTotal()
{
    const ULONG n = m_total.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

void CSocketGen::ReportCode(DWORD code) noexcept
{
    try {
        HRESULT hr;
        if (code == 0)
            hr = E_FAIL;
        else if (static_cast<LONG>(code) < 0)
            hr = static_cast<HRESULT>(code);
        else
            hr = static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
        ComPtr<IErrorInfoEx> error;
        ErrorFactory()->FromHResult(hr, &error);
        ReportError(error);
    } catch (...) {
    }
}

void CSocketGen::ReportCurrentException() noexcept
{
    try {
        ComPtr<IErrorInfoEx> error;
        error.Attach(ErrorInfoFromCurrentException());
        ReportError(error);
    } catch (...) {
    }
}

NetAddress CSocketGen::ReadAddress(bool remote)
{
    sockaddr_in a{};
    int length = sizeof a;
    auto* sa = reinterpret_cast<sockaddr*>(&a);
    const int r = remote ? winsock::getpeername(m_socket, sa, &length) : winsock::getsockname(m_socket, sa, &length);
    if (r != 0)
        RaiseSocketError();
    return AddressFromSockaddr(a, length);
}

void CSocketGen::ReadLocalAddress()
{
    const NetAddress local = ReadAddress(false);
    m_localAddress = local.address;
    m_localPort = static_cast<WORD>(local.port);
}

void CSocketGen::DoBind(DWORD address, DWORD port)
{
    const sockaddr_in a = MakeSockaddr(address, port);
    if (winsock::bind(m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        RaiseSocketError();
    ReadLocalAddress();
}

void CSocketGen::BindBeforeUse()
{
    if (m_localPort == 0)
        DoBind(m_localAddress, 0);
}

LONG CSocketGen::DoSetOption(int level, int name, const void* value, int length)
{
    if (winsock::setsockopt(m_socket, level, name, static_cast<const char*>(value), length) != 0)
        RaiseSocketError();
    return 0;
}

LONG CSocketGen::DoGetOption(int level, int name, void* value, int length)
{
    int written = length;
    if (winsock::getsockopt(m_socket, level, name, static_cast<char*>(value), &written) != 0)
        RaiseSocketError();
    return written;
}

// ---- operations ------------------------------------------------------------------------------------------------

COverlapped::COverlapped(CSocketGen* socket) : m_socket(socket) { socket->AddTotal(); }

COverlapped::~COverlapped()
{
    m_keeper.Reset();
    m_socket->ReleaseTotal();
}

void COverlapped::Prepare()
{
    m_overlapped = OVERLAPPED{};
    if (m_socket->m_portMode) {
        ComPtr<IUnknown> lock;
        CallingContainer()->LockThread(&lock);
        m_keeper = lock;
    } else {
        ComPtr<IThreadCtx::ISchedule> apc;
        Ctx()->CreateScheduleApc(&apc);
        m_keeper = apc.Get();
    }
}

winsock::LPWSAOVERLAPPED_COMPLETION_ROUTINE COverlapped::Routine() const
{
    return m_socket->m_portMode ? nullptr : &COverlapped::CompletionRoutine;
}

void COverlapped::Complete(DWORD error, DWORD bytes)
{
    {
        CSerialLock lock(m_socket->m_processor);
        if (m_socket->IsOpen()) {
            if (error)
                m_socket->ReportCode(error);
            else
                m_socket->Guarded([&] { OnTransferred(bytes); });
        }
    }
    Release();
}

void COverlapped::OnComplete(BOOL success, DWORD bytes, ULONG_PTR)
{
    DWORD error = 0;
    if (!success) {
        DWORD ignored = 0;
        if (!winsock::WSAGetOverlappedResult(m_socket->m_socket, &m_overlapped, &ignored, FALSE, nullptr))
            error = static_cast<DWORD>(winsock::WSAGetLastError());
        if (error == 0)
            error = static_cast<DWORD>(E_FAIL);
    }
    Complete(error, bytes);
}

void COverlapped::CompletionRoutine(DWORD error, DWORD bytes, OVERLAPPED* overlapped, DWORD)
{
    auto* base = static_cast<SYSUtils::COverlappedBase*>(SYSUtils::OverlappedObject(overlapped));
    static_cast<COverlapped*>(base)->Complete(error, bytes);
}

void CIoBufsCore::TakeRecord(const CIoBufBase& record, IUnknown* token)
{
    TakeIoBuf(record, m_record);
    m_token = token;
    m_wsabuf = {m_record.buffer.Length(), reinterpret_cast<char*>(m_record.buffer.Data())};
}

// ---- stream operations ------------------------------------------------------------------------------------

class COverlappedConnect final : public COverlappedStream {
public:
    explicit COverlappedConnect(CImplNetSocketStream* socket) : COverlappedStream(socket) {}

    void OnTransferred(DWORD) override { Socket()->OnConnected(); }
    // The connect event fired (or the socket closed and set it to end the watch).
    void Execute() override { Socket()->OnConnectSignalled(this); }

    HANDLE m_event = nullptr;

private:
    ~COverlappedConnect() override
    {
        if (m_event)
            CloseHandle(m_event);
    }
    CImplNetSocketStream* Socket() const { return static_cast<CImplNetSocketStream*>(m_socket); }
};

class COverlappedStreamRcv final : public COverlappedStreamBuf {
public:
    explicit COverlappedStreamRcv(CImplNetSocketStream* socket) : COverlappedStreamBuf(socket) {}
    void OnTransferred(DWORD bytes) override
    {
        static_cast<CImplNetSocketStream*>(m_socket)->OnReceived(m_record, m_token, bytes);
    }
    static int Issue(winsock::SOCKET s, COverlappedStreamRcv* op)
    {
        DWORD flags = 0;
        return winsock::WSARecv(s, &op->m_wsabuf, 1, nullptr, &flags, &op->m_overlapped, op->Routine());
    }
};

class COverlappedStreamSnd final : public COverlappedStreamBuf {
public:
    explicit COverlappedStreamSnd(CImplNetSocketStream* socket) : COverlappedStreamBuf(socket) {}
    void OnTransferred(DWORD bytes) override
    {
        static_cast<CImplNetSocketStream*>(m_socket)->OnSent(m_record, m_token, bytes);
    }
    static int Issue(winsock::SOCKET s, COverlappedStreamSnd* op)
    {
        return winsock::WSASend(s, &op->m_wsabuf, 1, nullptr, 0, &op->m_overlapped, op->Routine());
    }
};

// ---- the stream socket --------------------------------------------------------------------------------------

CImplNetSocketStream::CImplNetSocketStream() = default;

void CImplNetSocketStream::ReportError(IErrorInfoEx* error)
{
    AddTotal();
    struct Keep {
        CSocketGen* s;
        ~Keep() { s->ReleaseTotal(); }
    } keep{this};
    if (m_state & StateFailed)
        return;
    m_state |= StateFailed;
    if (auto events = Events())
        events->OnError(error);
}

void CImplNetSocketStream::FireState()
{
    if (auto events = Events())
        events->OnNetStreamState(m_state);
}

void CImplNetSocketStream::Connect(DWORD address, DWORD port)
{
    CSerialLock lock(m_processor);
    if (m_state != 0)
        RaiseUnexpected(INetSocketStream::kIID);
    m_remoteAddress = address;
    m_remotePort = port;
    m_state = StateConnecting;
    Guarded([&] {
        BindBeforeUse();
        ComPtr<COverlappedConnect> op(new COverlappedConnect(this));
        op->m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!op->m_event)
            SYSUtils::RaiseLastError();
        if (winsock::WSAEventSelect(m_socket, op->m_event, winsock::FD_CONNECT) != 0)
            RaiseSocketError();
        op->m_overlapped = OVERLAPPED{};
        ComPtr<IUnknown> guard;
        CallingContainer()->ScheduleHandle(op->m_event, nullptr, true, op.Get(), &guard);
        op->m_keeper = guard;
        m_connectOp = op.Get();
        const sockaddr_in a = MakeSockaddr(address, port);
        if (winsock::connect(m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            Guarded([&] { op->OnTransferred(0); });
        } else {
            const int error = winsock::WSAGetLastError();
            if (error != winsock::WSAEWOULDBLOCK)
                ReportCode(static_cast<DWORD>(error));
        }
    });
}

void CImplNetSocketStream::OnConnectSignalled(COverlappedConnect* op)
{
    CSerialLock lock(m_processor);
    Guarded([&] {
        op->m_keeper.Reset(); // one firing: the watch ends here
        if (m_connectOp == op)
            m_connectOp = nullptr;
        if (!IsOpen())
            return;
        winsock::WSANETWORKEVENTS ne{};
        if (winsock::WSAEnumNetworkEvents(m_socket, op->m_event, &ne) != 0)
            RaiseSocketError();
        DWORD code = static_cast<DWORD>(E_FAIL);
        if (ne.lNetworkEvents & winsock::FD_CONNECT)
            code = static_cast<DWORD>(ne.iErrorCode[winsock::FD_CONNECT_BIT]);
        else if (ne.lNetworkEvents & winsock::FD_ACCEPT)
            code = static_cast<DWORD>(ne.iErrorCode[winsock::FD_ACCEPT_BIT]);
        if (code == 0)
            Guarded([&] { op->OnTransferred(0); });
        else
            ReportCode(code);
    });
}

void CImplNetSocketStream::OnConnected()
{
    if (m_state != StateConnecting)
        return;
    m_state = StateConnected | StateReceive | StateSend;
    ReadLocalAddress();
    const NetAddress remote = ReadAddress(true);
    m_remoteAddress = remote.address;
    m_remotePort = remote.port;
    if (!m_portMode) {
        if (SYSUtils::ICompletionPort* port = CallingContainer()->GetCompletionPort()) {
            port->Associate(reinterpret_cast<HANDLE>(m_socket), 0);
            m_portMode = true;
        }
    }
    FireState();
}

template <class Op>
void CImplNetSocketStream::Post(const CIoBufBase* record, IUnknown* token)
{
    Guarded([&] {
        ComPtr<Op> op(new Op(this));
        op->Prepare();
        op->TakeRecord(*record, token);
        if (Op::Issue(m_socket, op.Get()) == 0 || winsock::WSAGetLastError() == winsock::WSA_IO_PENDING) {
            op.Detach(); // the pending operation owns this reference now
            return;
        }
        ReportCode(static_cast<DWORD>(winsock::WSAGetLastError()));
    });
}

void CImplNetSocketStream::Receive(const CIoBufBase* record, IUnknown* token)
{
    CSerialLock lock(m_processor);
    if (!(m_state & StateConnected))
        RaiseUnexpected(INetSocketStream::kIID);
    if (m_state & StateFailed)
        return;
    if (!record || record->buffer.Length() == 0)
        SYSUtils::RaiseError(E_INVALIDARG, &INetSocketStream::kIID);
    Post<COverlappedStreamRcv>(record, token);
}

void CImplNetSocketStream::Send(const CIoBufBase* record, IUnknown* token)
{
    CSerialLock lock(m_processor);
    if (!(m_state & StateConnected))
        RaiseUnexpected(INetSocketStream::kIID);
    if (m_state & StateFailed)
        return;
    if (!record || record->buffer.Length() == 0)
        return;
    Post<COverlappedStreamSnd>(record, token);
}

void CImplNetSocketStream::ShutdownSend()
{
    CSerialLock lock(m_processor);
    if (!(m_state & (StateConnected | StateSend)) || (m_state & StateFailed))
        return;
    Guarded([&] {
        if (winsock::shutdown(m_socket, winsock::SD_SEND) != 0)
            RaiseSocketError();
        m_state &= ~StateSend;
        FireState();
    });
}

void CImplNetSocketStream::OnReceived(CIoBufBase& record, IUnknown* token, DWORD bytes)
{
    if (m_state & StateFailed)
        return;
    if (bytes > 0) {
        record.Advance(bytes);
        if (auto events = Events())
            events->OnNetStreamRcv(&record, token);
    } else if (m_state & StateReceive) {
        m_state &= ~StateReceive;
        FireState();
    }
}

void CImplNetSocketStream::OnSent(CIoBufBase& record, IUnknown* token, DWORD bytes)
{
    if (m_state & StateFailed)
        return;
    record.Advance(bytes);
    if (auto events = Events())
        events->OnNetStreamSnd(&record, token);
}

void CImplNetSocketStream::OnClose()
{
    // A connect still being watched would keep the socket alive for good: its event ends the watch.
    if (m_connectOp)
        SetEvent(m_connectOp->m_event);
}

} // namespace NETUtils
