#include "netutils/TunnelSockStream.h"

namespace NETUtils {

using SYSUtils::BufferRef;
using SYSUtils::IErrorInfoEx;

// ---- event faces ------------------------------------------------------------------------------------

HRESULT CImplTunnelSockStream::CEvents::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == INetSocketStream::IEvents::kIID || iid == SYSUtils::IServer::IEvents::kIID)
        *out = static_cast<INetSocketStream::IEvents*>(this);
    else if (iid == INetDnsResolver::IEvents::kIID)
        *out = static_cast<INetDnsResolver::IEvents*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CImplTunnelSockStream::CEvents::AddRef()
{
    return m_owner->m_total.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CImplTunnelSockStream::CEvents::Release() { return m_owner->ReleaseTotal(); }

void CImplTunnelSockStream::CEvents::OnError(IErrorInfoEx* error) { m_owner->HandleError(error); }
void CImplTunnelSockStream::CEvents::OnNetStreamState(DWORD state) { m_owner->HandleState(state); }
void CImplTunnelSockStream::CEvents::OnNetStreamRcv(const CIoBufBase* record, IUnknown* token)
{
    m_owner->HandleReceived(record, token);
}
void CImplTunnelSockStream::CEvents::OnNetStreamSnd(const CIoBufBase* record, IUnknown*)
{
    m_owner->HandleSent(record);
}
void CImplTunnelSockStream::CEvents::OnResolved(DWORD address) { m_owner->HandleResolved(address); }

// ---- references -------------------------------------------------------------------------------------------

CImplTunnelSockStream::CImplTunnelSockStream()
{
    NewSerialProcessor(&m_processor);
    NetEngUseCount().fetch_add(1);
}

CImplTunnelSockStream::~CImplTunnelSockStream()
{
    FreePending();
    NetEngUseCount().fetch_sub(1);
}

void* CImplTunnelSockStream::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ITunnelSockStream::kIID || iid == ITunnel::kIID ||
        iid == SYSUtils::IServer::kIID || iid == SYSUtils::IEventsNotifier::kIID)
        return static_cast<ITunnelSockStream*>(this);
    return nullptr;
}

HRESULT CImplTunnelSockStream::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = FindInterface(iid);
    if (!*out)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CImplTunnelSockStream::AddRef()
{
    m_user.fetch_add(1, std::memory_order_relaxed);
    return m_total.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CImplTunnelSockStream::Release()
{
    if (m_user.fetch_sub(1, std::memory_order_acq_rel) == 1)
        OnLastUser();
    return ReleaseTotal();
}

ULONG CImplTunnelSockStream::ReleaseTotal()
{
    const ULONG n = m_total.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

void CImplTunnelSockStream::OnLastUser()
{
    // The user is gone: drop the connection and the sink now, so that nothing reports any more.
    try {
        CSerialLock lock(m_processor);
        Reset();
        m_sink.Reset();
    } catch (...) {
    }
}

// ---- user calls ----------------------------------------------------------------------------------------------

void CImplTunnelSockStream::SetEvents(IUnknown* sink)
{
    CSerialLock lock(m_processor);
    m_sink.Reset();
    QueryEventSink(sink, m_sink);
}

DWORD CImplTunnelSockStream::StateLocked()
{
    if (!m_socket)
        return m_resolver ? StateConnecting : 0;
    DWORD state = m_socket->GetState();
    if ((state & StateSend) && m_blocked)
        state |= StateSendBlocked;
    if (!m_receiving)
        state &= ~StateReceive;
    return state;
}

DWORD CImplTunnelSockStream::GetState()
{
    CSerialLock lock(m_processor);
    return StateLocked();
}

void CImplTunnelSockStream::Close()
{
    CSerialLock lock(m_processor);
    Reset();
}

void CImplTunnelSockStream::Connect()
{
    CSerialLock lock(m_processor);
    Reset();
    if (m_address != kAddressResolve) {
        ConnectSocket();
        return;
    }
    EnsureNetEng();
    ComPtr<INetDnsResolver> resolver; // kept for the call: a dotted name answers inside Resolve
    NetEngDnsFactory()->Create(&resolver);
    resolver->SetProcessor(m_processor);
    m_resolver = resolver;
    resolver->SetEvents(static_cast<INetDnsResolver::IEvents*>(&m_events));
    resolver->SetHost(&m_host);
    resolver->Resolve();
}

void CImplTunnelSockStream::ShutdownReceive()
{
    CSerialLock lock(m_processor);
    if (m_open)
        m_receiving = false;
}

void CImplTunnelSockStream::ShutdownSend()
{
    CSerialLock lock(m_processor);
    if (m_socket && (m_socket->GetState() & StateSend))
        m_socket->ShutdownSend();
}

DWORD CImplTunnelSockStream::Send(const BufferRef* data)
{
    CSerialLock lock(m_processor);
    // Nothing is taken while closed, blocked or once the sending direction is shut.
    if (!m_open || m_blocked || !data || !m_socket || !(m_socket->GetState() & StateSend))
        return 0;
    DWORD n = data->Length();
    if (m_sendWindow != 0) {
        const DWORD room = m_inFlight < m_sendWindow ? m_sendWindow - m_inFlight : 0;
        if (room < n) {
            n = room;
            m_blocked = true;
        }
    }
    if (n > 0) {
        m_inFlight += n;
        if (m_sendWindow != 0 && m_sendWindow < m_inFlight)
            m_blocked = true;
        CIoBufBase record;
        record.buffer = BufferRef(data->Data(), n, data->Holder());
        m_socket->Send(&record, nullptr);
    }
    return n;
}

bool CImplTunnelSockStream::Post(const BufferRef* data)
{
    CSerialLock lock(m_processor);
    if (!m_open || !m_socket)
        return false;
    if (data && data->Length() != 0) {
        m_inFlight += data->Length();
        if (m_sendWindow != 0 && m_sendWindow < m_inFlight)
            m_blocked = true;
        CIoBufBase record;
        record.buffer = *data;
        m_socket->Send(&record, nullptr);
    }
    return !m_blocked;
}

void CImplTunnelSockStream::SetAddress(DWORD address, DWORD port)
{
    CSerialLock lock(m_processor);
    m_address = address;
    m_port = port;
}

void CImplTunnelSockStream::GetAddress(NetAddress* out)
{
    CSerialLock lock(m_processor);
    *out = {m_address, m_port};
}

void CImplTunnelSockStream::SetHost(const SYSUtils::AStrRef* host)
{
    CSerialLock lock(m_processor);
    if (host)
        m_host.Assign(*host);
    else
        m_host.Clear();
}

void CImplTunnelSockStream::GetHost(SYSUtils::AStrRef* out)
{
    CSerialLock lock(m_processor);
    *out = m_host;
}

void CImplTunnelSockStream::SetReceiveCount(DWORD count)
{
    CSerialLock lock(m_processor);
    m_receiveCount = count;
    if (m_open && m_socket)
        while (m_posted < m_receiveCount)
            PostReceive(nullptr);
}

// ---- inside ----------------------------------------------------------------------------------------------------

void CImplTunnelSockStream::Reset()
{
    if (m_marshaller)
        m_marshaller->Marshal(nullptr, nullptr, false);
    m_open = false;
    m_inFlight = 0;
    m_socket.Reset();
    if (ComPtr<INetDnsResolver> resolver = std::move(m_resolver))
        resolver->SetEvents(nullptr);
    m_nextReceive = 0;
    m_nextDeliver = 0;
    FreePending();
}

void CImplTunnelSockStream::FreePending()
{
    while (CRcvBuf* head = m_pending) {
        m_pending = head->m_next;
        head->m_next = nullptr;
        head->Release();
    }
}

void CImplTunnelSockStream::ConnectSocket()
{
    EnsureNetEng();
    ComPtr<INetSocketStream> socket;
    NetEngStreamFactory()->Create(IPPROTO_TCP, &socket);
    if (!m_marshaller)
        m_marshaller = new CImplNetSocketStreamMarshaller;
    // Every socket event becomes a task on the tunnel's processor: socket code never calls into
    // the tunnel on its own stack.
    m_marshaller->Marshal(m_processor, static_cast<INetSocketStream::IEvents*>(&m_events), true);
    socket->SetEvents(EventsProxy<INetSocketStream::IEvents>(m_marshaller));
    m_socket = socket;
    socket->Connect(m_address, m_port);
}

void CImplTunnelSockStream::PostReceive(const BufferRef* rest)
{
    CIoBufBase record;
    if (rest)
        record.buffer = *rest;
    else
        BufferFactory()->CreateBuffer(m_receiveSize, record.buffer);
    ComPtr<CRcvBuf> token(new CRcvBuf(m_nextReceive));
    m_socket->Receive(&record, token);
    ++m_nextReceive;
    ++m_posted;
}

template <class Fn>
void CImplTunnelSockStream::Guarded(Fn&& fn)
{
    try {
        fn();
    } catch (...) {
        ComPtr<IErrorInfoEx> error;
        error.Attach(ErrorInfoFromCurrentException());
        HandleError(error);
    }
}

// ---- events ------------------------------------------------------------------------------------------------------

void CImplTunnelSockStream::HandleError(IErrorInfoEx* error)
{
    CHold hold(this);
    CSerialLock lock(m_processor);
    // A failure before the connection opened forgets a resolved address: a retry resolves again.
    if (!m_open && !m_host.IsEmpty())
        m_address = kAddressResolve;
    if (auto sink = Sink())
        sink->OnError(error);
}

void CImplTunnelSockStream::HandleState(DWORD state)
{
    CHold hold(this);
    CSerialLock lock(m_processor);
    Guarded([&] {
        if ((state & StateConnected) && !m_open && m_socket) {
            m_open = true;
            m_receiving = true;
            m_blocked = false;
            m_posted = 0;
            m_inFlight = 0;
            if (m_address == kAddressResolve) {
                NetAddress remote;
                m_socket->GetRemoteAddress(&remote);
                m_address = remote.address;
            }
            while (m_posted < m_receiveCount)
                PostReceive(nullptr);
        }
        if (auto sink = Sink())
            sink->OnTunnelState(state);
    });
}

void CImplTunnelSockStream::HandleReceived(const CIoBufBase* record, IUnknown* token)
{
    CHold hold(this);
    CSerialLock lock(m_processor);
    Guarded([&] {
        if (m_posted)
            --m_posted;
        if (!m_receiving || !m_socket || !record || !token)
            return;
        // The bytes this completion brought end where the buffer's unused rest begins.
        BufferRef block(record->buffer.Data() - record->transferred, record->transferred, record->buffer.Holder());
        // Re-post at once: the unused rest of the buffer while it is worth it, else a new buffer. A
        // failure is reported after the bytes already here are delivered.
        ComPtr<IErrorInfoEx> postError;
        try {
            if (record->buffer.Length() > (m_receiveSize >> 2)) {
                const BufferRef rest = record->buffer;
                PostReceive(&rest);
            } else {
                PostReceive(nullptr);
            }
        } catch (...) {
            postError.Attach(ErrorInfoFromCurrentException());
        }

        auto* done = static_cast<CRcvBuf*>(token);
        if (done->m_sequence != m_nextDeliver) {
            // Ahead of its turn: wait in the pending list, after every entry not later than it.
            done->m_block = std::move(block);
            done->AddRef();
            CRcvBuf** at = &m_pending;
            while (*at && (*at)->m_sequence <= done->m_sequence)
                at = &(*at)->m_next;
            done->m_next = *at;
            *at = done;
        } else {
            Deliver(std::move(block));
        }
        if (postError)
            HandleError(postError);
    });
}

void CImplTunnelSockStream::Deliver(BufferRef block)
{
    for (;;) {
        ++m_nextDeliver;
        if (auto sink = Sink())
            sink->OnTunnelDataIn(&block);
        // The sink may have shut receiving, closed or reconnected the tunnel meanwhile.
        CRcvBuf* head = m_pending;
        if (!m_receiving || !head || head->m_sequence != m_nextDeliver)
            break;
        m_pending = head->m_next;
        head->m_next = nullptr;
        block = std::move(head->m_block);
        head->Release();
    }
}

void CImplTunnelSockStream::HandleSent(const CIoBufBase* record)
{
    CHold hold(this);
    CSerialLock lock(m_processor);
    Guarded([&] {
        const DWORD n = record ? record->transferred : 0;
        m_inFlight -= n < m_inFlight ? n : m_inFlight;
        if (!m_blocked)
            return;
        auto sink = Sink();
        if (!sink)
            return;
        // Resume once at most three quarters of the window are in flight.
        if (m_sendWindow != 0 && uint64_t(m_inFlight) * 4 > uint64_t(m_sendWindow) * 3)
            return;
        m_blocked = false;
        if (m_socket && (m_socket->GetState() & StateSend))
            sink->OnTunnelState(StateLocked() | StateSendResumed);
    });
}

void CImplTunnelSockStream::HandleResolved(DWORD address)
{
    CHold hold(this);
    CSerialLock lock(m_processor);
    if (!m_resolver)
        return; // not a lookup of the current connect
    m_address = address;
    if (ComPtr<INetDnsResolver> resolver = std::move(m_resolver))
        resolver->SetEvents(nullptr);
    // A failure here reaches the resolver's guard, which reports it back as an error.
    ConnectSocket();
}

// ---- creation -------------------------------------------------------------------------------------------------------

void CreateTunnelSockStreamObject(REFIID iid, void** out)
{
    *out = nullptr;
    EnsureNetEng();
    ComPtr<CImplTunnelSockStream> tunnel(new CImplTunnelSockStream);
    if (void* p = tunnel->FindInterface(iid)) {
        tunnel->AddRef(); // the caller's reference
        *out = p;
    }
}

void CreateTunnelSockStream(ITunnelSockStream** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_TunnelSockStream, CreateTunnelSockStreamObject, out);
}

} // namespace NETUtils
