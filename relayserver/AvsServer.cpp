#include "relayserver/AvsServer.h"

#include "netutils/SslMessages.h"
#include "netutils/ResolveIPv4Address.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/AvsUser.h"
#include "relayserver/VideoStream.h"
#include "relayserver/UniqueIdPool.h"
#include "runtime/Log.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <cstring>

#define AVSS_SITE(level) LOG_SITE_NAMED("avss", u"AvsServer", level)

namespace {

constexpr DWORD kErrorAborted = 995;        // ERROR_OPERATION_ABORTED
constexpr DWORD kErrorNetnameDeleted = 64;  // ERROR_NETNAME_DELETED
constexpr DWORD kErrorSemTimeout = 121;     // ERROR_SEM_TIMEOUT
constexpr DWORD kErrorConnAborted = 1236;   // ERROR_CONNECTION_ABORTED
constexpr DWORD kErrorConnReset = 10054;    // WSAECONNRESET
constexpr int kAcceptsPerListener = 3;
constexpr int kReceivesPerUdpSocket = 32;
// Datagrams one receive's callback handles in a row when each new receive finds the next one waiting;
// bounds how long a worker stays with one busy socket before its other completions get a turn.
constexpr int kUdpDatagramsInARow = 16;
constexpr DWORD kStatesDrainLimitMs = 10000;

constexpr auto kStatusPeriod = std::chrono::seconds(1);
// The mixing thread's wake-ups: each mixes the periods its clock has made due since the last.
constexpr auto kMixPeriod = std::chrono::milliseconds(20);

template <class T>
CObjPtr<T> As(const CObjPtr<CAvsMsg>& message)
{
    return CObjPtr<T>(static_cast<T*>(message.Get()));
}

// Whether a media message came from the user itself: one of its own TCP connections, or a datagram
// from the UDP end point its pings recorded.
bool FromOwner(CUserBase& user, const CObjPtr<CASocket>& socket, const CIPEndPoint& from)
{
    auto* owner = dynamic_cast<CAvsUser*>(&user);
    if (!owner || !socket)
        return false;
    if (dynamic_cast<CUdpSocketEx*>(socket.Get())) {
        const CIPEndPoint udp = owner->GetUdpEndPoint();
        return udp.m_wPort != 0 && udp == from;
    }
    return socket.Get() == owner->GetControlSocket().Get() || socket.Get() == owner->GetStreamSocket().Get();
}

unsigned Handle(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

void LogServerUnknown(const char16_t* where) { LogWrite(AVSS_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

// A control message, run on the private thread.
class ControlMsgJob : public Velmo::Net::TaskProcessor::WorkNotification {
public:
    ControlMsgJob(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg> message, CAvsServer* server)
        : m_socket(std::move(socket)), m_from(from), m_message(std::move(message)), m_server(server)
    {
    }
    void execute() override
    {
        try {
            if (m_server && m_message)
                m_server->OnControlMsg(m_socket, m_from, m_message);
        } catch (...) {
            LogServerUnknown(u"ControlMsgJob::execute");
        }
    }

private:
    CObjPtr<CASocket> m_socket;
    CIPEndPoint m_from;
    CObjPtr<CAvsMsg> m_message;
    CAvsServer* m_server;
};

// The close of a socket after an error, run on the private thread after every control message that
// arrived before the error.
class CloseSocketJob : public Velmo::Net::TaskProcessor::WorkNotification {
public:
    CloseSocketJob(CObjPtr<CASocket> socket, DWORD error, CAvsServer* server)
        : m_socket(std::move(socket)), m_error(error), m_server(server)
    {
    }
    void execute() override
    {
        try {
            switch (m_error) {
            case 0:
            case kErrorNetnameDeleted:
            case kErrorSemTimeout:
            case kErrorConnAborted:
            case kErrorConnReset:
                break;
            default:
                LogWrite(AVSS_SITE(LOG_INFO), u"CTask_CloseSock: Closing socket (0x%X) after error:%ld - %s",
                         Handle(m_socket.Get()), LONG(m_error), FormatSystemErrorText(m_error).c_str());
            }
            m_server->CloseSocketsAndDisconnectUser(m_socket);
        } catch (...) {
            LogServerUnknown(u"CloseSocketJob::execute");
        }
    }

private:
    CObjPtr<CASocket> m_socket;
    DWORD m_error;
    CAvsServer* m_server;
};

// One connection-status pass, run on the private thread.
class ConnectionStatusJob : public Velmo::Net::TaskProcessor::WorkNotification {
public:
    explicit ConnectionStatusJob(CAvsServer* server) : m_server(server) {}
    void execute() override { m_server->RunConnectionStatus(); }

private:
    CAvsServer* m_server;
};

// Marks the point the private thread has reached.
class MarkerJob : public Velmo::Net::TaskProcessor::WorkNotification {
public:
    explicit MarkerJob(std::shared_ptr<std::promise<void>> done) : m_done(std::move(done)) {}
    void execute() override { m_done->set_value(); }

private:
    std::shared_ptr<std::promise<void>> m_done;
};

} // namespace

// ---- states ---------------------------------------------------------------------------------------

std::atomic<LONG> CListenState::s_count{0};

CListenState::CListenState(CObjPtr<CTcpSocket> listener, CAvsServer* server)
    : m_listener(std::move(listener)), m_server(server)
{
    s_count.fetch_add(1);
    m_server->StateCreated();
}

CListenState::~CListenState()
{
    if (m_accepting)
        m_accepting->Close();
    s_count.fetch_sub(1);
    m_server->StateDestroyed();
}

CServerStreamReceiveObj::CServerStreamReceiveObj(CAvsServer* server, CObjPtr<CASocket> socket)
    : m_server(server), m_socket(std::move(socket))
{
    m_server->StateCreated();
}

CServerStreamReceiveObj::~CServerStreamReceiveObj() { m_server->StateDestroyed(); }

void CAvsServer::StateCreated()
{
    std::lock_guard g(m_statesLock);
    ++m_states;
}

void CAvsServer::StateDestroyed()
{
    std::lock_guard g(m_statesLock);
    --m_states;
    m_statesChanged.notify_all();
}

bool CAvsServer::WaitStatesGone(DWORD limitMs)
{
    std::unique_lock g(m_statesLock);
    return m_statesChanged.wait_for(g, std::chrono::milliseconds(limitMs), [&] { return m_states == 0; });
}

// ---- construction ---------------------------------------------------------------------------------

CAvsServer::CAvsServer(Poco::SharedPtr<Velmo::Net::TaskProcessor> ownerProcessor)
    : m_ownerProcessor(std::move(ownerProcessor)),
      m_private(std::make_unique<Velmo::Net::TaskProcessor>("AVS private task processor", 1)),
      m_keyBlob(std::make_unique<BYTE[]>(kKeyBlobBufferSize))
{
    InitStreamUniqueIds();
    InitWallClockUniqueIds();
}

CAvsServer::~CAvsServer()
{
    Stop();
    m_connected.RemoveAll();
    m_tcpListeners.RemoveAll();
    m_udpSockets.RemoveAll();
    ClearListenPorts();
    ClearStreamUniqueIds();
    ClearWallClockUniqueIds();
    // The private thread runs dry and is joined; the close jobs queued by the last completions are
    // among what it runs, so every state is gone afterwards too.
    m_private.reset();
    WaitStatesGone(kStatesDrainLimitMs);
    m_ownerProcessor = nullptr;
}

void CAvsServer::SetMessageSink(MessageSink sink)
{
    std::lock_guard g(m_sinkLock);
    m_sink = std::move(sink);
}

bool CAvsServer::IsConnectedSocket(CASocket* socket) const { return bool(m_connected.Lookup(socket)); }

bool CAvsServer::WaitPrivateIdle(DWORD limitMs)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> reached = done->get_future();
    m_private->enqueue(new MarkerJob(done));
    if (reached.wait_for(std::chrono::milliseconds(limitMs)) != std::future_status::ready)
        return false;
    // The marker has run; the thread lets go of it and waits for work again at once.
    m_private->waitIdle();
    return true;
}

void CAvsServer::AddListenPort(WORD port, DWORD address)
{
    CIPEndPoint ep(address, port);
    ep.valid = 1;
    std::lock_guard g(m_portsLock);
    m_ports[port] = ep;
}

void CAvsServer::ClearListenPorts()
{
    std::lock_guard g(m_portsLock);
    m_ports.clear();
}

CIPEndPoint CAvsServer::GetListenEndPoint(WORD port)
{
    std::lock_guard g(m_portsLock);
    auto it = m_ports.find(port);
    return it == m_ports.end() ? CIPEndPoint() : it->second;
}

void CAvsServer::SetGroupId(const std::u16string& groupId)
{
    CriticalSectionLock g(m_csSettings);
    m_groupId = groupId;
}

std::u16string CAvsServer::GetGroupId()
{
    CriticalSectionLock g(m_csSettings);
    return m_groupId;
}

std::string CAvsServer::GetLocalHost()
{
    try {
        char name[32] = {};
        if (winsock::gethostname(name, sizeof name) != 0)
            return {};
        return std::string(name);
    } catch (...) {
        LogServerUnknown(u"CAvsServer::GetLocalHost");
        return {};
    }
}

// ---- listeners ------------------------------------------------------------------------------------

void CAvsServer::PostAccept(CObjPtr<CTcpSocket> listener)
{
    CObjPtr<CListenState> state = new CListenState(listener, this);
    CObjPtr<CTcpSocketEx> accepting = new CTcpSocketEx;
    state->m_accepting = accepting;
    listener->BeginAccept(CObjPtr<CASocket>(accepting.Get()), &CAvsServer::onAcceptCallback,
                          CObjPtr<CAObject>(state.Get()));
}

bool CAvsServer::StartTcpListeners()
{
    std::map<WORD, CIPEndPoint> ports;
    {
        std::lock_guard g(m_portsLock);
        ports = m_ports;
    }
    size_t failed = 0;
    for (const auto& [port, ep] : ports) {
        try {
            CObjPtr<CTcpSocket> listener = new CTcpSocket;
            if (CObjPtr<CTcpSocket> old = m_tcpListeners.Lookup(port)) {
                old->Close();
                m_tcpListeners.SetAt(port, nullptr);
            }
            // A listening port is exclusive on this system; SO_REUSEADDR only lets the server bind again
            // over its own connections still in TIME_WAIT after a stop, which a restart on the same
            // port needs. A port another program listens on still fails here.
            listener->SetReuseAddr();
            listener->Bind(ep);
            listener->Listen();
            m_tcpListeners.SetAt(port, listener);
            LogWrite(AVSS_SITE(LOG_INFO), u"Server Listen: %s", ep.ToString().c_str());
            for (int i = 0; i < kAcceptsPerListener; ++i)
                PostAccept(listener);
            LogWrite(AVSS_SITE(LOG_INFO), u"Initial accepts count:% ld", LONG(CListenState::GetCount()));
        } catch (...) {
            LogWrite(AVSS_SITE(LOG_EXCEPTION), u"Create Listen Sock : %s", ep.ToString().c_str());
            ++failed;
        }
    }
    const bool listening = failed < ports.size();
    if (listening)
        StartStatusTicker();
    return listening;
}

bool CAvsServer::StartUdpListeners()
{
    std::map<WORD, CIPEndPoint> ports;
    {
        std::lock_guard g(m_portsLock);
        ports = m_ports;
    }
    for (const auto& [port, ep] : ports) {
        if (!ep.valid)
            continue;
        try {
            CObjPtr<CUdpSocketEx> udp = new CUdpSocketEx;
            udp->SetReuseAddr();
            udp->Bind(ep);
            // Forwarded datagrams that the socket takes at once, and datagrams already waiting when a
            // receive is posted again, are finished on the worker at hand instead of by another packet.
            udp->SkipPortOnSuccess();
            // The receive callback never blocks (control messages go to the private thread), nor does
            // the end of a send: the network thread runs them itself, and takes and sends the datagrams
            // many at a time.
            udp->RunCompletionsInline();
            m_udpSockets.SetAt(port, udp);
            for (int i = 0; i < kReceivesPerUdpSocket; ++i) {
                CObjPtr<CServerStreamReceiveObj> state = new CServerStreamReceiveObj(this, CObjPtr<CASocket>(udp.Get()));
                udp->BeginReceiveFrom(state->m_buffer.GetData(), &CAvsServer::onUdpReceive, CObjPtr<CAObject>(state.Get()));
            }
        } catch (...) {
            LogWrite(AVSS_SITE(LOG_EXCEPTION), u"Create Udp Sock : %s", ep.ToString().c_str());
        }
    }
    return true;
}

// ---- accepts --------------------------------------------------------------------------------------

void CAvsServer::onAcceptCallback(CObjPtr<CAsyncResult> result)
{
    try {
        if (!result)
            return;
        CObjPtr<CListenState> state = dynamic_cast<CListenState*>(result->GetAsyncState().Get());
        if (!state || !state->m_server || !state->m_listener)
            return;
        CAvsServer* server = state->m_server;
        CObjPtr<CTcpSocket> listener = state->m_listener;
        CObjPtr<CASocket> accepted = listener->EndAccept(result);
        if (!accepted)
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::EndAccept() return NULL");
        CriticalSectionLock g(server->m_csAccept);
        const DWORD error = CASocket::GetError(result);
        const bool closed = !listener->IsOpen();
        if (error != 0 && error != kErrorAborted && !closed)
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onAcceptCallback WorkSock:0x%X AcceptSock:0x%X Error:%ld - %s",
                     Handle(listener.Get()), Handle(accepted.Get()), LONG(error), FormatSystemErrorText(error).c_str());
        if (closed)
            return;
        if (error == 0 && accepted) {
            if (auto* tcp = dynamic_cast<CTcpSocketEx*>(accepted.Get())) {
                state->m_accepting = nullptr; // a connection now
                server->onAccept(CObjPtr<CTcpSocketEx>(tcp));
            }
        }
        server->PostAccept(listener);
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onAcceptCallback");
    }
}

void CAvsServer::onAccept(CObjPtr<CTcpSocketEx> socket)
{
    try {
        if (!Admit(socket)) {
            socket->Shutdown(winsock::SD_BOTH);
            socket->Close();
            return;
        }
        socket->Touch();
        socket->SetConnected(true);
        m_connected.SetAt(socket.Get(), CObjPtr<CASocket>(socket.Get()));
        socket->SetNoDelay();
        CObjPtr<CServerStreamReceiveObj> state = new CServerStreamReceiveObj(this, CObjPtr<CASocket>(socket.Get()));
        CObjPtr<CAsyncResult> r =
            socket->BeginReceive(state->m_buffer.GetData(), 0, &CAvsServer::onTcpReceive, CObjPtr<CAObject>(state.Get()));
        if (!r) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::onAccept - BeginReceive returned null");
        } else if (const DWORD error = CASocket::GetError(r)) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::onAccept error:%ld - %s", LONG(error),
                     FormatSystemErrorText(error).c_str());
        }
        LogWrite(AVSS_SITE(LOG_INFO), u"TCP connection from %s (0x%X) accepted on %s",
                 socket->GetRemoteEndPoint().ToString().c_str(), Handle(socket.Get()),
                 socket->GetLocalEndPoint().ToString().c_str());
        socket->Touch();
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onAccept");
    }
}

// ---- receives -------------------------------------------------------------------------------------

void CAvsServer::onTcpReceive(CObjPtr<CAsyncResult> result)
{
    try {
        if (!result) {
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onTcpReceive asyncResult is NULL");
            return;
        }
        CObjPtr<CServerStreamReceiveObj> state = dynamic_cast<CServerStreamReceiveObj*>(result->GetAsyncState().Get());
        CObjPtr<CTcpSocketEx> socket = state ? dynamic_cast<CTcpSocketEx*>(state->m_socket.Get()) : nullptr;
        if (!socket) {
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onTcpReceive spSock is nullptr");
            return;
        }
        CAvsServer* server = state->m_server;
        CObjPtr<CASocket> asSocket(socket.Get());
        CriticalSectionLock g(socket->m_csReceive);
        const DWORD error = CASocket::GetError(result);
        const DWORD bytes = socket->EndReceive(result);
        if (error == kErrorNetnameDeleted || error == kErrorSemTimeout || error == kErrorConnAborted) {
            server->OnSocketError(asSocket, error);
            return;
        }
        if (error != 0) {
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onTcpReceive calls onSockError for: 0x%X error:%d - %s",
                     Handle(socket.Get()), int(error), FormatSystemErrorText(error).c_str());
            server->OnSocketError(asSocket, error);
            return;
        }
        if (bytes == 0) {
            server->OnSocketError(asSocket, kErrorClosed);
            return;
        }
        if (!socket->IsConnected()) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::onTcpReceive Socket 0x%X is not connected! Calling zCloseSocket",
                     Handle(socket.Get()));
            server->OnSocketError(asSocket, kErrorClosed);
            return;
        }
        socket->Touch();
        CIoBuffer& in = state->m_buffer;
        const DWORD fill = std::min<DWORD>(in.GetLength() + bytes, CIoBuffer::kBlockSize);
        in.SetLength(fill);
        const DWORD offset = server->ConsumeRecords(socket, in.GetData(), fill);
        if (offset == kRecordTooLarge) {
            server->OnSocketError(asSocket, kErrorClosed);
            return;
        }
        const DWORD tail = fill - offset;
        CObjPtr<CServerStreamReceiveObj> next = new CServerStreamReceiveObj(server, asSocket);
        if (tail)
            next->m_buffer.Write(in.GetData() + offset, tail);
        // Closed meanwhile (a logout closes the user's connections): no receive is posted, so the close
        // job is what takes the connection out of the server's map.
        if (!socket->IsConnected()) {
            server->OnSocketError(asSocket, kErrorClosed);
            return;
        }
        CObjPtr<CAsyncResult> r =
            socket->BeginReceive(next->m_buffer.GetData(), tail, &CAvsServer::onTcpReceive, CObjPtr<CAObject>(next.Get()));
        if (!r)
            server->OnSocketError(asSocket, kErrorClosed);
        else if (const DWORD e = CASocket::GetError(r))
            server->OnSocketError(asSocket, e);
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onTcpReceive");
    }
}

DWORD CAvsServer::ConsumeRecords(CObjPtr<CTcpSocketEx> socket, BYTE* block, DWORD fill)
{
    DWORD offset = 0;
    while (offset < fill) {
        const DWORD used = onSSLMsg(socket, block + offset, fill - offset);
        if (used == 0)
            break;
        offset += used;
    }
    const DWORD tail = fill - offset;
    // A record that announces more than one block holds can never be read: the connection is closed
    // now instead of when the block has filled up.
    if (tail >= CSslMsg::kHeaderSize) {
        const BYTE* h = block + offset;
        const DWORD announced = CSslMsg::kHeaderSize + (DWORD(h[3]) << 8 | h[4]);
        if (announced > CIoBuffer::kBlockSize || tail == CIoBuffer::kBlockSize)
            return kRecordTooLarge;
    }
    return offset;
}

void CAvsServer::onUdpReceive(CObjPtr<CAsyncResult> result)
{
    try {
        if (!result) {
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onUdpReceive asyncResult is NULL");
            return;
        }
        CObjPtr<CServerStreamReceiveObj> state = dynamic_cast<CServerStreamReceiveObj*>(result->GetAsyncState().Get());
        if (!state || !state->m_socket)
            return;
        CAvsServer* server = state->m_server;
        CObjPtr<CASocket> socket = state->m_socket;
        // Each round handles one datagram and posts the receive again; a receive that finds the next
        // datagram waiting hands it back at once, and this callback goes on with it.
        for (int round = 1;; ++round) {
            // A datagram taken in before a stop closed the socket is still handled (the stop waits for
            // it); only the receive is not posted again. A receive the close cut short brings no bytes.
            const bool open = socket->IsOpen();
            if (!open && CASocket::GetError(result) != 0)
                return;
            if (open)
                socket->Touch();
            CIPEndPoint from;
            const DWORD bytes = CASocket::EndReceiveFrom(result, from);
            state->m_buffer.SetLength(std::min<DWORD>(bytes, CIoBuffer::kBlockSize));
            try {
                if (bytes > 0 && bytes < CAvsMsg::kHeaderSize) {
                    LogWrite(AVSS_SITE(LOG_WARNING), u"Client %s sent a message with size < 4", from.ToString().c_str());
                } else if (bytes >= CAvsMsg::kHeaderSize) {
                    CObjPtr<CAvsMsg> message = CAvsMsg::Create(state->m_buffer.GetData(), state->m_buffer.GetLength());
                    if (!message)
                        LogWrite(AVSS_SITE(LOG_WARNING),
                                 u"CAvsMsg::Create returned nullptr on UDP channel. Received from: %s",
                                 from.ToString().c_str());
                    else
                        server->OnAvsMsg(socket, from, message);
                }
            } catch (...) {
                LogWrite(AVSS_SITE(LOG_EXCEPTION), u"CAvsServer::onUdpReceive Could not parse/handle message from client");
            }
            if (!open)
                return;
            state->m_buffer.Clear();
            bool finished = false;
            result = socket->BeginReceiveFrom(state->m_buffer.GetData(), &CAvsServer::onUdpReceive,
                                              CObjPtr<CAObject>(state.Get()),
                                              round < kUdpDatagramsInARow ? &finished : nullptr);
            if (!finished)
                return;
        }
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onUdpReceive");
    }
}

// ---- dispatch -------------------------------------------------------------------------------------

void CAvsServer::Dispatch(const char16_t* handler, CObjPtr<CASocket> socket, CObjPtr<CAvsMsg> message)
{
    MessageSink sink;
    {
        std::lock_guard g(m_sinkLock);
        sink = m_sink;
    }
    if (sink)
        sink(handler, std::move(socket), std::move(message));
}

void CAvsServer::OnAvsMsg(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg> message)
{
    try {
        if (!message)
            return;
        const bool udp = dynamic_cast<CUdpSocketEx*>(socket.Get()) != nullptr;
        switch (message->GetType()) {
        case AVSMSGID_PING_UDP:
            // The ping answers through the UDP socket it came on; on a TCP connection it means nothing.
            if (udp)
                onUnicastUdpPingRecv(CObjPtr<CUdpSocketEx>(static_cast<CUdpSocketEx*>(socket.Get())), from,
                                     CObjPtr<CAvsMsg_PING_UDP>(static_cast<CAvsMsg_PING_UDP*>(message.Get())));
            return;
        case AVSMSGID_AUDIO_TIME_SYNC:
            Dispatch(u"CAvsServer::onAudioTimeSyncRecv", socket, message);
            return onAudioTimeSyncRecv(socket, from, As<CAvsMsg_AUDIO_TIME_SYNC>(message));
        case AVSMSGID_AUDIO_STREAM:
            Dispatch(u"CAvsServer::onAudioStreamRecv", socket, message);
            return onAudioStreamRecv(socket, from, As<CAvsMsg_AUDIO_STREAM>(message));
        case AVSMSGID_VIDEO_STREAM:
        case AVSMSGID_VIDEO_STREAM2:
        case AVSMSGID_FEC_DATA:
            Dispatch(u"CAvsServer::onVideoStreamRecv", socket, message);
            return onVideoStreamRecv(socket, from, As<CAvsMsg_STREAM>(message));
        case AVSMSGID_DESKTOP_VIEW_STREAM:
            Dispatch(u"CAvsServer::onDesktopViewStreamRecv", socket, message);
            return onDesktopViewStreamRecv(socket, from, As<CAvsMsg_DESKTOP_VIEW_STREAM>(message));
        case AVSMSGID_REQUEST_DESKTOP_VIEW_PICTURE:
            Dispatch(u"CAvsServer::onRequestDesktopViewPictuteRecv", socket, message);
            return onRequestDesktopViewPictuteRecv(socket, As<CAvsMsg_REQUEST_DESKTOP_VIEW_PICTURE>(message));
        default:
            m_private->enqueue(new ControlMsgJob(socket, from, message, this));
        }
    } catch (...) {
        LogServerUnknown(u"CAvsServer::OnAvsMsg");
    }
}

void CAvsServer::OnControlMsg(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg> message)
{
    const WORD id = message->GetType();
    try {
        // The messages that bind a connection need its TCP socket; on a UDP socket they are ignored.
        CObjPtr<CTcpSocketEx> tcp = dynamic_cast<CTcpSocketEx*>(socket.Get());
        switch (id) {
        case AVSMSGID_CLIENT_CIPHER_SPEC:
            if (tcp)
                onClientCipherSpec(CObjPtr<CAvsMsg_CLIENT_CIPHER_SPEC>(static_cast<CAvsMsg_CLIENT_CIPHER_SPEC*>(message.Get())),
                                   tcp, from);
            break;
        case AVSMSGID_LOGIN: {
            if (!tcp)
                break;
            auto* login = static_cast<CAvsMsg_LOGIN*>(message.Get());
            CObjPtr<CAvsMsg_LOGIN2> login2 = new CAvsMsg_LOGIN2;
            login2->m_strUserId = login->m_strUserId;
            login2->m_strInstanceId = login->m_strInstanceId;
            login2->m_strSessionId = login->m_strSessionId;
            login2->m_clientTime = login->m_clientTime;
            login2->m_bVersion = login->m_bVersion;
            login2->m_strCapabilities = login->m_strCapabilities;
            login2->m_bClientType = 0;
            onLogin2Recv(tcp, login2);
            break;
        }
        case AVSMSGID_LOGIN2:
            if (tcp)
                onLogin2Recv(tcp, CObjPtr<CAvsMsg_LOGIN2>(static_cast<CAvsMsg_LOGIN2*>(message.Get())));
            break;
        case AVSMSGID_SET_TRANSPORT_PROTO:
            if (tcp)
                onSetTransportProtoRecv(tcp, As<CAvsMsg_SET_TRANSPORT_PROTO>(message));
            break;
        case AVSMSGID_AUDIO_IN_ON:
            Dispatch(u"CAvsServer::onAudioInOnRecv", socket, message);
            onAudioInOnRecv(socket, As<CAvsMsg_AUDIO_IN_ON>(message));
            break;
        case AVSMSGID_AUDIO_IN_OFF:
            if (CObjPtr<CUserBase> user = BoundSender(socket, static_cast<CAvsMsg_AUDIO_IN_OFF*>(message.Get())->m_dwValue)) {
                LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_AUDIO_IN_OFF from client [%s]", user->GetUserId().c_str());
                user->onAudioInOff();
            }
            break;
        case AVSMSGID_AUDIO_OUT_ON:
            onAudioOutOnRecv(socket, As<CAvsMsg_AUDIO_OUT_ON>(message));
            break;
        case AVSMSGID_AUDIO_OUT_OFF:
            if (CObjPtr<CUserBase> user = BoundSender(socket, static_cast<CAvsMsg_AUDIO_OUT_OFF*>(message.Get())->m_dwValue)) {
                LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_AUDIO_OUT_OFF from client [%s]", user->GetUserId().c_str());
                user->onAudioOutOff();
            }
            break;
        case AVSMSGID_VIDEO_IN_ON:
            Dispatch(u"CAvsServer::onVideoInOnRecv", socket, message);
            onVideoInOnRecv(socket, As<CAvsMsg_VIDEO_IN_ON>(message));
            break;
        case AVSMSGID_VIDEO_IN_OFF:
            Dispatch(u"CAvsServer::onVideoInOffRecv", socket, message);
            onVideoInOffRecv(socket, As<CAvsMsg_VIDEO_IN_OFF>(message));
            break;
        case AVSMSGID_VIDEO_OUT_ON: {
            auto* m = static_cast<CAvsMsg_VIDEO_OUT_ON*>(message.Get());
            if (CObjPtr<CUserBase> user = BoundSender(socket, m->m_dwClientId)) {
                LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_VIDEO_OUT_ON from client [%s]", user->GetUserId().c_str());
                user->onVideoOutOn(m->m_wVideoFormat, m->m_dwVideoCodec);
            }
            break;
        }
        case AVSMSGID_VIDEO_OUT_OFF:
            if (CObjPtr<CUserBase> user = BoundSender(socket, static_cast<CAvsMsg_VIDEO_OUT_OFF*>(message.Get())->m_dwValue)) {
                LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_VIDEO_OUT_OFF from client [%s]", user->GetUserId().c_str());
                user->onVideoOutOff();
            }
            break;
        case AVSMSGID_SET_ACTIVE_AUDIO_CODEC: {
            auto* m = static_cast<CAvsMsg_SET_ACTIVE_AUDIO_CODEC*>(message.Get());
            if (CObjPtr<CUserBase> user = BoundSender(socket, m->m_dwClientId))
                user->SetActiveAudioCodec(m->m_bAudioCodec);
            break;
        }
        case AVSMSGID_CUSTOM_MSG:
            Dispatch(u"CAvsServer::onCustomMsg", socket, message);
            onCustomMsg(socket, As<CAvsMsg_CUSTOM_MSG>(message));
            break;
        case AVSMSGID_PHONE_MAKE_CALL:
        case AVSMSGID_PHONE_MAKE_CALL_RES:
        case AVSMSGID_PHONE_DROP_CALL:
        case AVSMSGID_PHONE_CLIENT_UP:
        case AVSMSGID_PHONE_CLIENT_DOWN:
        case AVSMSGID_PHONE_PLAY_DTMF:
            Dispatch(u"CAvsServer::onPhoneMsg", socket, message);
            onPhoneMsg(socket, message);
            break;
        default:
            break;
        }
    } catch (...) {
        LogWrite(AVSS_SITE(LOG_EXCEPTION), u"Exception in OnAvsMsg %u", unsigned(id));
    }
}

// ---- closing --------------------------------------------------------------------------------------

void CAvsServer::OnSocketError(CObjPtr<CASocket> socket, DWORD error)
{
    try {
        if (!socket)
            return;
        m_private->enqueue(new CloseSocketJob(std::move(socket), error, this));
    } catch (...) {
        LogServerUnknown(u"CAvsServer::OnSocketError");
    }
}

void CAvsServer::CloseSocketsAndDisconnectUser(CObjPtr<CASocket> socket)
{
    try {
        if (CObjPtr<CAvsUser> user = CAvsUser::FindBySocket(socket))
            user->onLogout();
        ShutdownAndCloseSocket(std::move(socket));
    } catch (...) {
        LogServerUnknown(u"CAvsServer::CloseSocketsAndDisconnectUser");
    }
}

std::u16string ClientTypeName(DWORD clientType)
{
    static const char16_t* const kNames[] = {u"Windows", u"SIP",       u"Mac",       u"Android", u"iPhone",
                                             u"iPad",    u"WinApplet", u"MacApplet", u"Viewer"};
    return clientType < std::size(kNames) ? kNames[clientType] : u"Unknown type";
}

void CAvsServer::SetTelephoneLines(std::shared_ptr<ITelephoneLines> lines)
{
    std::lock_guard g(m_linesLock);
    m_lines = std::move(lines);
}

std::shared_ptr<ITelephoneLines> CAvsServer::TelephoneLines()
{
    std::lock_guard g(m_linesLock);
    return m_lines;
}

void CAvsServer::onPhoneMsg(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg> message)
{
    CObjPtr<CAvsUser> owner = CAvsUser::FindBySocket(socket);
    if (!owner)
        return;
    // A call is placed only in the name of the connection's own user.
    if (message->GetType() == AVSMSGID_PHONE_MAKE_CALL &&
        static_cast<CAvsMsg_PHONE_MAKE_CALL*>(message.Get())->m_dwClientId != owner->GetClientId())
        return;
    const std::shared_ptr<ITelephoneLines> lines = TelephoneLines();
    if (!lines) {
        LogWrite(AVSS_SITE(LOG_INFO), u"CAvsServer::onPhoneMsg() - no telephone lines here: message %u of [%s] dropped",
                 unsigned(message->GetType()), owner->GetUserId().c_str());
        return;
    }
    lines->OnPhoneMsg(CObjPtr<CUserBase>(owner.Get()), message);
}

void CAvsServer::OnUserLeft(CUserBase* user)
{
    if (!user)
        return;
    if (const std::shared_ptr<ITelephoneLines> lines = TelephoneLines())
        lines->OnCallerLeft(CObjPtr<CUserBase>(user));
}

CObjPtr<CUserBase> CAvsServer::BoundSender(const CObjPtr<CASocket>& socket, DWORD clientId)
{
    // Only the connection of the logged-in user that the client id names may speak for it.
    CObjPtr<CAvsUser> owner = CAvsUser::FindBySocket(socket);
    if (!owner || owner->GetClientId() != clientId)
        return {};
    return CUserBase::FindByClientId(clientId);
}

void CAvsServer::onSetTransportProtoRecv(CObjPtr<CTcpSocketEx> socket, CObjPtr<CAvsMsg_SET_TRANSPORT_PROTO> message)
{
    try {
        CObjPtr<CUserBase> user = CUserBase::FindByClientId(message->m_dwClientId);
        auto* avsUser = dynamic_cast<CAvsUser*>(user.Get());
        if (!avsUser)
            return;
        const CObjPtr<CASocket> arriving(socket.Get());
        const char16_t* refusal = nullptr;
        if (CObjPtr<CAvsUser> holder = CAvsUser::FindBySocket(arriving)) {
            if (holder.Get() != avsUser)
                refusal = u"does not belong to";
        } else {
            // The stream link carries no proof of its login: a connection of no login is bound only
            // where nothing can be taken over, once, by the client that just logged in from there.
            CObjPtr<CTcpSocketEx> control = avsUser->GetControlSocket();
            CObjPtr<CTcpSocketEx> stream = avsUser->GetStreamSocket();
            if (!control || control->GetRemoteEndPoint().m_dwAddress != socket->GetRemoteEndPoint().m_dwAddress)
                refusal = u"does not belong to";
            else if (stream && stream.Get() != control.Get())
                refusal = u"would replace the stream connection of";
            else if (!AcceptedAfterLogin(socket, control))
                refusal = u"was accepted before the login of";
        }
        if (refusal) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"SET_TRANSPORT_PROTO dropped: connection %s (0x%X) %s client [%s]",
                     socket->GetRemoteEndPoint().ToString().c_str(), Handle(socket.Get()), refusal,
                     user->GetUserId().c_str());
            return;
        }
        LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_SET_TRANSPORT_PROTO from client [%s]", user->GetUserId().c_str());
        user->SetTransportProtocol(arriving, LONG(message->m_dwTransport));
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onSetTransportProtoRecv");
    }
}

void CAvsServer::onUnicastUdpPingRecv(CObjPtr<CUdpSocketEx> socket, const CIPEndPoint& from,
                                      CObjPtr<CAvsMsg_PING_UDP> ping)
{
    try {
        CObjPtr<CUserBase> user = CUserBase::FindByClientId(ping->m_dwClientId);
        auto* avsUser = dynamic_cast<CAvsUser*>(user.Get());
        if (!avsUser)
            return;
        // Client ids are small sequential numbers: only the user's own address may move its media.
        CObjPtr<CTcpSocketEx> control = avsUser->GetControlSocket();
        if (!control || control->GetRemoteEndPoint().m_dwAddress != from.m_dwAddress)
            return;
        user->SetUdpEndPoint(from);
        socket->SendMsg(CObjPtr<CAvsMsg>(new CAvsMsg_PING_UDP_RES), from);
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onUnicastUdpPingRecv");
    }
}

CObjPtr<CAvsUser> CAvsServer::GetLocalUser()
{
    std::lock_guard g(m_localUserLock);
    return m_localUser;
}

void CAvsServer::ForgetLocalUser(const CAvsUser* user)
{
    std::lock_guard g(m_localUserLock);
    if (m_localUser.Get() == user)
        m_localUser = nullptr;
}

void CAvsServer::SetLocalUser(CObjPtr<CAvsUser> user)
{
    std::lock_guard g(m_localUserLock);
    m_localUser = std::move(user);
}

namespace {

// In a one-on-one group: the last of the first two members that is not `user`.
CObjPtr<CUserBase> OtherOfPair(const CObjPtr<CAvsGroup>& group, const CObjPtr<CUserBase>& user)
{
    CObjPtr<CUserBase> other;
    if (group && group->Is1On1())
        for (size_t i = 0; i < 2; ++i)
            if (CObjPtr<CUserBase> m = group->GetMember(i); m && m->GetUserId() != user->GetUserId())
                other = m;
    return other;
}

} // namespace

void CAvsServer::onAudioInOnRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_AUDIO_IN_ON> message)
{
    try {
        CObjPtr<CUserBase> user = BoundSender(socket, message->m_dwValue);
        if (!user)
            return;
        LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_AUDIO_IN_ON from client [%s]", user->GetUserId().c_str());
        CObjPtr<CAvsGroup> group = user->GetGroup();
        WORD streamId = group ? group->GetMixerStreamId() : WORD(0);
        // One-on-one: the other member's own stream, when it sends audio already.
        if (CObjPtr<CUserBase> other = OtherOfPair(group, user))
            if (CObjPtr<InputAudioStream> input = other->GetInputAudioStream())
                streamId = input->GetStreamId();
        user->onAudioInOn(streamId);
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onAudioInOnRecv");
    }
}

void CAvsServer::onAudioOutOnRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_AUDIO_OUT_ON> message)
{
    try {
        CObjPtr<CUserBase> user = BoundSender(socket, message->m_dwValue);
        if (!user)
            return;
        LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_AUDIO_OUT_ON from client [%s]", user->GetUserId().c_str());
        user->onAudioOutOn();
        // The other member of a one-on-one group now hears the sender directly instead of the mixer.
        CObjPtr<CUserBase> other = OtherOfPair(user->GetGroup(), user);
        if (CObjPtr<InputAudioStream> input = user->GetInputAudioStream(); other && input && other->IsAudioIn())
            other->onAudioInOn(input->GetStreamId());
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onAudioOutOnRecv");
    }
}

namespace {

// The user a VIDEO_IN_ON/OFF may name: one in the requester's own group.
bool SameGroup(const CObjPtr<CUserBase>& user, DWORD sourceClientId)
{
    CObjPtr<CUserBase> source = CUserBase::FindByClientId(sourceClientId);
    return source && source->GetGroup().Get() == user->GetGroup().Get();
}

} // namespace

void CAvsServer::onVideoInOnRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_VIDEO_IN_ON> message)
{
    try {
        CObjPtr<CUserBase> user = BoundSender(socket, message->m_dwValue);
        if (!user)
            return;
        LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_VIDEO_IN_ON from client [%s]", user->GetUserId().c_str());
        if (SameGroup(user, message->m_dwValue2))
            user->onVideoInOn(message->m_dwValue2);
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onVideoInOnRecv");
    }
}

void CAvsServer::onVideoInOffRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_VIDEO_IN_OFF> message)
{
    try {
        CObjPtr<CUserBase> user = BoundSender(socket, message->m_dwValue);
        if (!user)
            return;
        LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_VIDEO_IN_OFF from client [%s]", user->GetUserId().c_str());
        // 0 names every source of the user's group.
        if (message->m_dwValue2 == 0 || SameGroup(user, message->m_dwValue2))
            user->onVideoInOff(message->m_dwValue2);
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onVideoInOffRecv");
    }
}

void CAvsServer::onCustomMsg(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_CUSTOM_MSG> message)
{
    try {
        CObjPtr<CUserBase> sender = BoundSender(socket, message->m_dwClientId);
        CObjPtr<CAvsGroup> group = sender ? sender->GetGroup() : nullptr;
        if (!group)
            return;
        if (message->m_dwToClientId == 0) {
            for (size_t i = 0; CObjPtr<CUserBase> member = group->GetMember(i); ++i)
                if (member->GetClientId() != message->m_dwClientId)
                    member->SendMsg(CObjPtr<CAvsMsg>(message.Get()));
            return;
        }
        CObjPtr<CUserBase> target = CUserBase::FindByClientId(message->m_dwToClientId);
        if (target && target->GetGroupId() == sender->GetGroupId())
            target->SendMsg(CObjPtr<CAvsMsg>(message.Get()));
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onCustomMsg");
    }
}

namespace {

// A media packet for the stream its id names: counted for the owner's loss report and handed on when
// it came from the owner; anything else is dropped like an unknown id.
template <class Stream, class Message>
void ReceiveMedia(const CObjPtr<CASocket>& socket, const CIPEndPoint& from, const CObjPtr<Message>& message,
                  const char16_t* handler, void (Stream::*receive)(CObjPtr<Message>))
{
    try {
        CObjPtr<Stream> stream = Stream::Find(message->m_wStreamId);
        if (!stream)
            return;
        const bool owned = stream->WithUser([&](CUserBase& user) {
            if (!FromOwner(user, socket, from))
                return false;
            static_cast<CAvsUser&>(user).RecordReceivedPacket(message->m_wSeqNum, message->GetSizeField());
            return true;
        });
        if (owned)
            (stream.Get()->*receive)(message);
    } catch (...) {
        LogWrite(AVSS_SITE(LOG_EXCEPTION), u"Exception in %s msgId:%s _StreamID:%ld", handler, message->GetName(),
                 long(message->m_wStreamId));
    }
}

} // namespace

void CAvsServer::onAudioStreamRecv(CObjPtr<CASocket> socket, const CIPEndPoint& from,
                                   CObjPtr<CAvsMsg_AUDIO_STREAM> message)
{
    ReceiveMedia(socket, from, message, u"CAvsServer::onAudioStreamRecv", &InputAudioStream::OnAudioReceived);
}

void CAvsServer::onVideoStreamRecv(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg_STREAM> message)
{
    ReceiveMedia(socket, from, message, u"CAvsServer::onVideoStreamRecv", &VideoStream::OnVideoReceived);
}

void CAvsServer::onAudioTimeSyncRecv(CObjPtr<CASocket> socket, const CIPEndPoint& from,
                                     CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> message)
{
    try {
        CObjPtr<InputAudioStream> stream = InputAudioStream::Find(message->m_wStreamId);
        if (stream && stream->WithUser([&](CUserBase& user) { return FromOwner(user, socket, from); }))
            stream->OnAudioTimeSync(message);
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onAudioTimeSyncRecv");
    }
}

void CAvsServer::onDesktopViewStreamRecv(CObjPtr<CASocket> socket, const CIPEndPoint& from,
                                         CObjPtr<CAvsMsg_DESKTOP_VIEW_STREAM> message)
{
    try {
        CObjPtr<CUserBase> source = CUserBase::FindByClientId(message->m_dwClientId);
        if (!source || !FromOwner(*source, socket, from))
            return;
        CObjPtr<CAvsGroup> group = source->GetGroup();
        if (!group)
            return;
        for (size_t i = 0; CObjPtr<CUserBase> member = group->GetMember(i); ++i)
            if (member->GetClientId() != message->m_dwClientId)
                member->SendDeskVStream(source, CObjPtr<CAvsMsg>(message.Get()));
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onDesktopViewStreamRecv");
    }
}

void CAvsServer::onRequestDesktopViewPictuteRecv(CObjPtr<CASocket> socket,
                                                 CObjPtr<CAvsMsg_REQUEST_DESKTOP_VIEW_PICTURE> message)
{
    try {
        CObjPtr<CAvsUser> requester = CAvsUser::FindBySocket(socket);
        CObjPtr<CUserBase> target = CUserBase::FindByClientId(message->m_dwValue);
        if (!requester || !target || requester->GetGroup().Get() != target->GetGroup().Get())
            return;
        target->SendMsg(CObjPtr<CAvsMsg>(new CAvsMsg_DESKTOP_VIEW_RQ_KEY));
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onRequestDesktopViewPictuteRecv");
    }
}

void CAvsServer::RunConnectionStatus()
{
    try {
        CloseConnectionsWithoutLogin();
        for (const CObjPtr<CUserBase>& user : CUserBase::LoggedInUsers())
            user->CalculateConnectionStatus();
    } catch (...) {
        LogServerUnknown(u"CAvsServer::RunConnectionStatus");
    }
}

void CAvsServer::RequestStatusPass() { m_private->enqueue(new ConnectionStatusJob(this)); }

void CAvsServer::SetConnectionLimits(const ConnectionLimits& limits)
{
    std::lock_guard g(m_admissionLock);
    m_limits = limits;
}

void CAvsServer::SetClock(Clock clock)
{
    std::lock_guard g(m_admissionLock);
    m_clock = std::move(clock);
}

void CAvsServer::SetMixClock(Clock clock)
{
    std::lock_guard g(m_mixClockLock);
    m_mixClock = std::move(clock);
}

int64_t CAvsServer::MixNow()
{
    {
        std::lock_guard g(m_mixClockLock);
        if (m_mixClock)
            return m_mixClock();
    }
    return Now();
}

void CAvsServer::MixAudio()
{
    try {
        CAvsGroup::MixAudioGroups(MixNow());
    } catch (...) {
        LogServerUnknown(u"CAvsServer::MixAudio");
    }
}

int64_t CAvsServer::Now()
{
    std::lock_guard g(m_admissionLock);
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// "a.b.c.d" of an end point, without its port.
std::u16string AddressText(const CIPEndPoint& ep)
{
    const std::u16string text = ep.ToString();
    return text.substr(0, text.rfind(u':'));
}

} // namespace

bool CAvsServer::Admit(const CObjPtr<CTcpSocketEx>& socket)
{
    const CIPEndPoint peer = socket->GetRemoteEndPoint();
    const int64_t now = Now();
    std::lock_guard g(m_admissionLock);
    const size_t total = m_admitted.size();
    const size_t fromPeer = size_t(std::count_if(m_admitted.begin(), m_admitted.end(),
                                                 [&](const auto& entry) { return entry.second.address == peer.m_dwAddress; }));
    if (total >= m_limits.total) {
        LogWrite(AVSS_SITE(LOG_WARNING), u"TCP connection from %s refused: %u connections in all",
                 peer.ToString().c_str(), unsigned(total));
        return false;
    }
    if (fromPeer >= m_limits.perAddress) {
        LogWrite(AVSS_SITE(LOG_WARNING), u"TCP connection from %s refused: %u connections from %s",
                 peer.ToString().c_str(), unsigned(fromPeer), AddressText(peer).c_str());
        return false;
    }
    m_admitted[socket.Get()] = Admission{peer.m_dwAddress, now, ++m_accepts};
    return true;
}

void CAvsServer::MarkLogin(const CObjPtr<CTcpSocketEx>& control)
{
    std::lock_guard g(m_admissionLock);
    if (auto it = m_admitted.find(control.Get()); it != m_admitted.end())
        it->second.acceptsAtLogin = m_accepts;
}

bool CAvsServer::AcceptedAfterLogin(const CObjPtr<CTcpSocketEx>& socket, const CObjPtr<CTcpSocketEx>& control)
{
    std::lock_guard g(m_admissionLock);
    const auto arriving = m_admitted.find(socket.Get());
    const auto login = m_admitted.find(control.Get());
    return arriving != m_admitted.end() && login != m_admitted.end() && login->second.acceptsAtLogin != 0 &&
           arriving->second.acceptOrder > login->second.acceptsAtLogin;
}

void CAvsServer::CloseConnectionsWithoutLogin()
{
    std::vector<const CASocket*> overdue;
    DWORD limitMs;
    {
        const int64_t now = Now();
        std::lock_guard g(m_admissionLock);
        limitMs = m_limits.loginTimeoutMs;
        const int64_t limitUs = int64_t(limitMs) * 1000;
        for (const auto& [socket, admission] : m_admitted)
            if (now - admission.acceptedUs > limitUs)
                overdue.push_back(socket);
    }
    for (const CASocket* key : overdue) {
        CObjPtr<CASocket> socket = m_connected.Lookup(const_cast<CASocket*>(key));
        // A login, or a stream connection bound to one, keeps its connection.
        if (!socket || CAvsUser::FindBySocket(socket))
            continue;
        LogWrite(AVSS_SITE(LOG_INFO), u"TCP connection from %s (0x%X) closed: no login within %u ms",
                 socket->GetRemoteEndPoint().ToString().c_str(), Handle(socket.Get()), unsigned(limitMs));
        ShutdownAndCloseSocket(socket);
    }
}

void CAvsServer::StartStatusTicker()
{
    m_statusTicker.Start(kStatusPeriod, [this](bool) {
        m_private->enqueue(new ConnectionStatusJob(this));
        return true;
    });
    // The mix clock ticks while a group is mixed. One-on-one groups only count their periods, which
    // the pass after a rest does for the whole rest before the group that ended it is mixed.
    CAvsGroup::SetMixedModeListener(this, [this] { m_mixTicker.Kick(); });
    m_mixTicker.Start(kMixPeriod, [this](bool rested) {
        try {
            return CAvsGroup::MixAudioGroups(MixNow(), rested);
        } catch (...) {
            LogServerUnknown(u"CAvsServer::MixAudio");
            return true;
        }
    });
}

void CAvsServer::StopStatusTicker()
{
    CAvsGroup::SetMixedModeListener(this, {});
    m_statusTicker.Stop();
    m_mixTicker.Stop();
}

void CAvsServer::SendLoginRefusal(const CObjPtr<CTcpSocketEx>& socket, WORD result)
{
    CObjPtr<CAvsMsg_LOGIN_RES> res = new CAvsMsg_LOGIN_RES;
    res->m_wResult = result;
    CObjPtr<CAsyncResult> sent = socket->SendMsg(CObjPtr<CAvsMsg>(res.Get()), false, true);
    if (!sent) {
        OnSocketError(socket, result == 3 ? 403 : result == 1 ? 404 : 405);
        return;
    }
    if (auto* r = dynamic_cast<CAsyncResult_Socket*>(sent.Get()); r && r->m_dwError.load() != 0)
        OnSocketError(socket, r->m_dwError.load());
}

void CAvsServer::onLogin2Recv(CObjPtr<CTcpSocketEx> socket, CObjPtr<CAvsMsg_LOGIN2> request)
{
    try {
        // A connection carries one login: a second one would leave the first user without its
        // connection, never logged out and holding its ids.
        if (CObjPtr<CAvsUser> holder = CAvsUser::FindBySocket(CObjPtr<CASocket>(socket.Get()))) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"LOGIN2 for %s dropped: the connection carries the login of %s",
                     request->m_strUserId.c_str(), holder->GetUserId().c_str());
            return;
        }
        socket->m_loginTime = Poco::Timestamp().epochMicroseconds();
        const std::u16string& userId = request->m_strUserId;
        const std::u16string& groupId = request->m_strSessionId;
        CObjPtr<CUserBase> existing = CUserBase::FindByUserId(userId);
        const CIPEndPoint local = socket->GetLocalEndPoint();
        const std::u16string current = GetGroupId();
        if (!current.empty() && current != groupId) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::onLogin2Recv Incorrect group id: %s current: %s!",
                     groupId.c_str(), current.c_str());
            return SendLoginRefusal(socket, 3);
        }
        if (existing) {
            if (existing->GetInstanceId() != request->m_strInstanceId) {
                LogWrite(AVSS_SITE(LOG_WARNING),
                         u"Client %s failed to login because it is already exists as a different machine",
                         userId.c_str());
                return SendLoginRefusal(socket, 1);
            }
            LogWrite(AVSS_SITE(LOG_WARNING), u"Client %s deleted since it is already exists", userId.c_str());
            existing->onLogout();
            existing = nullptr;
        }
        DWORD limit;
        {
            CriticalSectionLock g(m_csSettings);
            limit = m_dwGroupUserLimit;
        }
        const CObjPtr<CAvsGroup> group = CAvsGroup::Find(groupId);
        const DWORD total = group ? DWORD(group->GetMemberCount()) : 0;
        const DWORD full = group ? group->getFullMemberCount() : 0;
        if (total >= limit + 6 || full >= limit || limit > 18) {
            LogWrite(AVSS_SITE(LOG_WARNING),
                     full >= limit ? u"It is too much Velmo users in group [%s]" : u"It is too much total users in group [%s]",
                     groupId.c_str());
            return SendLoginRefusal(socket, 2);
        }
        CObjPtr<CUdpSocketEx> udp = m_udpSockets.Lookup(local.m_wPort);
        CObjPtr<CAvsUser> user;
        try {
            user = new CAvsUser(request->m_bClientType, userId, groupId, request->m_strInstanceId, socket, udp, this,
                                m_bNewUser);
        } catch (const std::exception& e) {
            // No id left in a pool: the client hears that the group is full instead of waiting.
            const std::string what = e.what();
            LogWrite(AVSS_SITE(LOG_EXCEPTION), u"%s", std::u16string(what.begin(), what.end()).c_str());
            return SendLoginRefusal(socket, 2);
        }
        MarkLogin(socket);
        user->m_protocolVersion = request->m_bVersion;
        user->SetCapabilities(request->m_bVersion >= 5 ? request->m_strCapabilities : u"vc=vp7,h264;r=all");
        user->onLogin();
        if (!user->GetGroup()) {
            // No group could be made (its mixer found no stream id left): refused like a full group.
            return SendLoginRefusal(socket, 2);
        }
        const CIPEndPoint peer = socket->GetRemoteEndPoint();
        LogWrite(AVSS_SITE(LOG_INFO), u"Received CAvsMsg_LOGIN2 from client [%s] IP:%s Protocol:%d Type:%s",
                 userId.c_str(), peer.ToString().c_str(), int(request->m_bVersion),
                 ClientTypeName(request->m_bClientType).c_str());
        if (peer.m_dwAddress == ResolveIPv4Address("127.0.0.1") || peer.m_dwAddress == ResolveIPv4Address(GetLocalHost())) {
            std::lock_guard g(m_localUserLock);
            m_localUser = user;
        }
    } catch (...) {
        LogServerUnknown(u"CAvsServer::onLogin2Recv");
    }
}

void CAvsServer::ShutdownAndCloseSocket(CObjPtr<CASocket> socket)
{
    if (!socket)
        return;
    m_connected.SetAt(socket.Get(), nullptr);
    {
        std::lock_guard g(m_admissionLock);
        m_admitted.erase(socket.Get());
    }
    socket->Shutdown(winsock::SD_BOTH);
    socket->Close();
}

void CAvsServer::Stop()
{
    try {
        StopStatusTicker();
        while (CObjPtr<CASocket> first = m_connected.GetAt(0))
            CloseSocketsAndDisconnectUser(first);
        for (size_t i = 0; CObjPtr<CTcpSocket> l = m_tcpListeners.GetAt(i); ++i)
            l->Close();
        m_tcpListeners.RemoveAll();
        for (size_t i = 0; CObjPtr<CUdpSocketEx> u = m_udpSockets.GetAt(i); ++i)
            u->Close();
        m_udpSockets.RemoveAll();
        // The pending accepts and receives complete with errors and post nothing new; their close
        // jobs queue on the private thread. Wait for them instead of a fixed pause.
        if (!WaitStatesGone(kStatesDrainLimitMs) || !WaitPrivateIdle(kStatesDrainLimitMs) ||
            !WaitStatesGone(kStatesDrainLimitMs))
            LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::Stop operations still pending");
        ReleaseCrypto();
    } catch (...) {
        LogServerUnknown(u"CAvsServer::Stop");
    }
}
