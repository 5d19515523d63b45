#include "netutils/AvsConnection.h"

#include "netutils/ResolveIPv4Address.h"
#include "platform/threads/Sync.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <condition_variable>
#include <vector>

#define AVSC_SITE(level) LOG_SITE_NAMED("avsc", u"AvsConnection", level)

// ---- link receivers -------------------------------------------------------------------------------

// A socket's receiver with a reference to its connection that is dropped when the link closes: a
// callback already under way keeps the connection alive, and one that comes after the close finds
// none.
class CAvsConnection::LinkEvents : public SSLSocketEvents {
public:
    LinkEvents(CAvsConnection* owner, int linkType) : m_owner(owner), m_linkType(linkType) {}
    void OnError(int code) override
    {
        if (CObjPtr<CAvsConnection> owner = Owner())
            owner->PushBreak(m_linkType, code);
    }
    void OnMessage(const BYTE* bytes, DWORD length) override
    {
        try {
            CObjPtr<CAvsConnection> owner = Owner();
            CObjPtr<CAvsMsg> message = CAvsMsg::Create(bytes, length);
            if (owner && message)
                HandleMessage(*owner, std::move(message));
        } catch (...) {
        }
    }
    CObjPtr<CAvsConnection> Owner()
    {
        std::lock_guard g(m_lock);
        return m_owner;
    }
    void Detach()
    {
        CObjPtr<CAvsConnection> old;
        std::lock_guard g(m_lock);
        old = std::move(m_owner);
    }

protected:
    // A frame that parsed, on the completion thread.
    virtual void HandleMessage(CAvsConnection& owner, CObjPtr<CAvsMsg> message) = 0;
    // Replaces the pending time-out with `next` (none: just cancels it).
    void ReplacePending(CObjPtr<CAvsConnectionTimeout> next)
    {
        CObjPtr<CAvsConnectionTimeout> old;
        {
            std::lock_guard g(m_lock);
            old = std::exchange(m_pending, next);
        }
        CObjPtr<CAvsConnection> owner = Owner();
        if (old && owner)
            owner->RetireTimeout(old);
        else if (old)
            old->Cancel();
        if (next && owner)
            owner->PushTimeout(CObjPtr<CTaskTimeout>(next.Get()));
    }

public:
    void CancelPending() { ReplacePending(nullptr); }

private:
    std::mutex m_lock;
    CObjPtr<CAvsConnection> m_owner;          // guarded by m_lock
    const int m_linkType;
    CObjPtr<CAvsConnectionTimeout> m_pending; // guarded by m_lock
};

namespace {

struct StageStep {
    int stage;
    const WCHAR* ctrlText;
    const WCHAR* streamText;
    DWORD timeoutMs; // 0: none
};

constexpr StageStep kStageSteps[] = {
    {SSLSocketEvents::kStageConnecting, u"CtrlTCP: Connecting... %s", u"StreamTCP: Connecting ...", 0},
    {SSLSocketEvents::kStageConnected, u"CtrlTCP: Socket connected!", u"StreamTCP: Socket connected!", 1000},
    {SSLSocketEvents::kStageProxySetup, u"CtrlTCP: Start Proxy connection", u"StreamTCP: Start Proxy connection", 5000},
    {SSLSocketEvents::kStageProxyOpen, u"CtrlTCP: Proxy connection established!",
     u"StreamTCP: Proxy connection established!", 10000},
    {SSLSocketEvents::kStageHandshake, u"CtrlTCP: Start SSL handshake...", u"StreamTCP: Start SSL handshake ...", 5000},
    {SSLSocketEvents::kStageHandshakeDone, u"CtrlTCP: SSL connection established!",
     u"StreamTCP: SSL connection established!", 5000},
};

const StageStep* FindStage(int stage)
{
    for (const StageStep& s : kStageSteps)
        if (s.stage == stage)
            return &s;
    return nullptr;
}

// A frame in a pooled block; none when the block is missing or the frame does not fit.
CObjPtr<CIoBuffer> WriteFrame(CAvsMsg& message)
{
    CObjPtr<CIoBuffer> block = new CIoBuffer;
    DWORD written = 0;
    if (!block->GetData() || !message.Write(block->GetData(), CIoBuffer::kBlockSize, written) ||
        !block->SetLength(written))
        return nullptr;
    return block;
}

// Puts `fresh` (or nothing) into the socket slot under the slot's lock and closes the socket it held
// outside the lock.
template <class Socket>
void ReplaceSocket(CriticalSection& cs, CObjPtr<Socket>& slot, CObjPtr<Socket> fresh = nullptr)
{
    CObjPtr<Socket> old;
    {
        CriticalSectionLock g(cs);
        old = std::exchange(slot, std::move(fresh));
    }
    if (old)
        old->Close();
}

// 32 or more of the 40 pings, reckoned as the connection always has.
bool EnoughPings(DWORD answered) { return float(answered) * 0.025f * 100.0f >= 80.0f; }

class CTask_CONNECT : public CTask {
public:
    CTask_CONNECT(CAvsConnection* owner, std::u16string host, WORD port, CObjPtr<CProxyParams> proxy, int timeoutMs,
                  bool flag)
        : m_owner(owner), m_host(std::move(host)), m_port(port), m_proxy(std::move(proxy)), m_timeoutMs(timeoutMs),
          m_flag(flag)
    {
    }
    void Execute() override { m_owner->ExecConnect(m_host, m_port, m_proxy, m_timeoutMs); }

private:
    CAvsConnection* m_owner;
    std::u16string m_host;
    WORD m_port;
    CObjPtr<CProxyParams> m_proxy;
    int m_timeoutMs;
    bool m_flag; // travels with the task; nothing reads it
};

class CTask_BREAK_CONNECTION : public CTask {
public:
    CTask_BREAK_CONNECTION(CAvsConnection* owner, int linkType, int error)
        : m_owner(owner), m_linkType(linkType), m_error(error)
    {
    }
    void Execute() override { m_owner->ExecBreak(m_linkType, m_error); }

private:
    CAvsConnection* m_owner;
    int m_linkType;
    int m_error;
};

class CTask_SET_TRANSPORT_PROTO : public CTask {
public:
    CTask_SET_TRANSPORT_PROTO(CAvsConnection* owner, int transport) : m_owner(owner), m_transport(transport) {}
    void Execute() override { m_owner->ExecSetTransport(m_transport); }

private:
    CAvsConnection* m_owner;
    int m_transport;
};

class CTask_AVS_MSG : public CTask {
public:
    CTask_AVS_MSG(CAvsConnection* owner, CObjPtr<CAvsMsg> message) : m_owner(owner), m_message(std::move(message)) {}
    void Execute() override { m_owner->ExecMessage(m_message); }

private:
    CAvsConnection* m_owner;
    CObjPtr<CAvsMsg> m_message;
};

} // namespace

// ---- the send-delay counters ----------------------------------------------------------------------

std::atomic<LONG> CQOSControl::_nTotalStreamPacketCount{0};
DWORD CQOSControl::_nAudioDelay = 0;
DWORD CQOSControl::_nLastQueuedVideo = 0;
DWORD CQOSControl::_nLastSentVideo = 0;
DWORD CQOSControl::_nGeneration = 0;

namespace {
std::mutex g_drainLock;
std::condition_variable g_drained;
} // namespace

std::recursive_mutex& CQOSControl::Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

CQOSControl::CQOSControl(int cls, DWORD value) : m_nClass(cls), m_dwValue(value)
{
    std::lock_guard g(Lock());
    m_generation = _nGeneration;
    _nTotalStreamPacketCount.fetch_add(1);
    if (cls == kAudio) {
        _nAudioDelay += value;
    } else if (cls == kVideo) {
        _nLastQueuedVideo = value;
        if (_nLastSentVideo == 0)
            _nLastSentVideo = value;
    }
}

CQOSControl::~CQOSControl()
{
    bool drained = false;
    {
        std::lock_guard g(Lock());
        if (m_generation == _nGeneration) {
            drained = _nTotalStreamPacketCount.fetch_sub(1) == 1;
            if (m_nClass == kAudio)
                _nAudioDelay -= m_dwValue;
            else if (m_nClass == kVideo)
                _nLastSentVideo = m_dwValue;
        }
        if (m_nClass == kDesktopView && m_events)
            m_events->onDesktopViewingStreamSent();
    }
    if (drained) {
        std::lock_guard g(g_drainLock);
        g_drained.notify_all();
    }
}

void CQOSControl::SetEvents(CObjPtr<CAvsConnectionEvents> events)
{
    std::lock_guard g(Lock());
    m_events = std::move(events);
}

DWORD CQOSControl::GetVideoDelay()
{
    std::lock_guard g(Lock());
    return _nLastQueuedVideo > _nLastSentVideo ? _nLastQueuedVideo - _nLastSentVideo
                                               : _nLastSentVideo - _nLastQueuedVideo;
}

void CQOSControl::ResetVideoDelay()
{
    std::lock_guard g(Lock());
    _nLastQueuedVideo = 0;
    _nLastSentVideo = 0;
}

DWORD CQOSControl::GetAudioDelay()
{
    std::lock_guard g(Lock());
    return _nAudioDelay;
}

void CQOSControl::ResetAll()
{
    std::lock_guard g(Lock());
    ++_nGeneration;
    _nTotalStreamPacketCount.store(0);
    _nAudioDelay = 0;
    _nLastQueuedVideo = 0;
    _nLastSentVideo = 0;
}

bool CQOSControl::WaitDrained(DWORD ms)
{
    std::unique_lock g(g_drainLock);
    return g_drained.wait_for(g, std::chrono::milliseconds(ms), [] { return _nTotalStreamPacketCount.load() <= 0; });
}

// ---- time-outs and the disconnect task ------------------------------------------------------------

void CAvsConnectionTimeout::Execute()
{
    if (!m_bCancelled.load())
        Fire();
}

void CAvsConnectionTimeout::Cancel()
{
    m_bCancelled.store(true);
    StopTimer();
}

void CTask_CONNECTION_TIMEOUT::Fire() { m_owner->OnSetupTimeout(); }

void CTask_TCP_STREAM_CONNECTION_TIMEOUT::Fire() { m_owner->PushBreak(CAvsConnection::kLinkTcpStream, kErrorTimeout); }

void CTask_UDP_STREAM_CONNECTION_TIMEOUT::Fire() { m_owner->OnUdpVerdict(); }

CTask_DISCONNECT::CTask_DISCONNECT(CAvsConnection* owner)
    : m_owner(owner), m_hEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

CTask_DISCONNECT::~CTask_DISCONNECT()
{
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

void CTask_DISCONNECT::Execute() { m_owner->ExecDisconnect(*this); }

void CTask_DISCONNECT::Complete()
{
    if (m_hEvent)
        SetEvent(m_hEvent);
}

// ---- the control link's receiver -------------------------------------------------------------------

class CAvsConnection::SockCtrlEvents : public CAvsConnection::LinkEvents {
public:
    explicit SockCtrlEvents(CAvsConnection* owner) : LinkEvents(owner, kLinkControl) {}

    void OnState(int stage) override
    {
        const StageStep* step = FindStage(stage);
        if (!step)
            return;
        CObjPtr<CAvsConnection> owner = Owner();
        if (!owner)
            return;
        if (stage == kStageConnecting)
            LogWrite(AVSC_SITE(LOG_INFO), step->ctrlText, owner->GetServerEndPoint().ToString().c_str());
        else
            LogWrite(AVSC_SITE(LOG_INFO), step->ctrlText);
        ReplacePending(step->timeoutMs ? new CTask_CONNECTION_TIMEOUT(owner.Get(), step->timeoutMs) : nullptr);
    }

protected:
    void HandleMessage(CAvsConnection& owner, CObjPtr<CAvsMsg> message) override
    {
        if (message->GetType() == AVSMSGID_SERVER_HELLO) {
            CancelPending();
            LogWrite(AVSC_SITE(LOG_INFO), u"CtrlTCP: Connection established!");
        }
        owner.Dispatch(std::move(message));
    }
};

// ---- the TCP stream link -----------------------------------------------------------------------------

class CAvsConnection::TcpStreamConnection : public CAvsConnection::LinkEvents {
public:
    explicit TcpStreamConnection(CAvsConnection* owner) : LinkEvents(owner, kLinkTcpStream) {}

    bool Connect(CObjPtr<CProxyParams> proxy, const CIPEndPoint& server)
    {
        CObjPtr<CSSLSocket> socket = new CSSLSocket;
        ReplaceSocket(m_cs, m_socket, socket);
        socket->SetProxy(std::move(proxy));
        socket->SetEvents(CObjPtr<SSLSocketEvents>(this));
        return socket->Connect(server, kStreamConnectTimeoutMs);
    }
    void Close()
    {
        ReplaceSocket(m_cs, m_socket);
        Detach();
    }
    CObjPtr<CSSLSocket> Socket()
    {
        CriticalSectionLock g(m_cs);
        return m_socket;
    }
    bool Send(CAvsMsg* message, CObjPtr<CAObject> completion)
    {
        CriticalSectionLock g(m_cs);
        if (!m_socket || !m_socket->IsConnected() || !message)
            return false;
        CObjPtr<CIoBuffer> frame = WriteFrame(*message);
        return frame && m_socket->BeginSendEx(frame, std::move(completion));
    }

    void OnState(int stage) override
    {
        const StageStep* step = FindStage(stage);
        CObjPtr<CAvsConnection> owner = Owner();
        if (!step || !owner)
            return;
        LogWrite(AVSC_SITE(LOG_INFO), step->streamText);
        ReplacePending(step->timeoutMs ? new CTask_TCP_STREAM_CONNECTION_TIMEOUT(owner.Get(), step->timeoutMs)
                                       : nullptr);
    }
protected:
    void HandleMessage(CAvsConnection& owner, CObjPtr<CAvsMsg> message) override
    {
        switch (message->GetType()) {
        case AVSMSGID_SERVER_HELLO:
            CancelPending();
            LogWrite(AVSC_SITE(LOG_INFO), u"StreamTCP: Connection established!");
            owner.Push(new CTask_SET_TRANSPORT_PROTO(&owner, kTransportTcp));
            break;
        case AVSMSGID_CIPHER_SPEC_ACCEPT:
            break;
        default:
            owner.Dispatch(std::move(message));
            break;
        }
    }

private:
    CriticalSection m_cs;
    CObjPtr<CSSLSocket> m_socket; // guarded by m_cs
};

// ---- the UDP stream link -----------------------------------------------------------------------------

namespace {

// One pending receive. It holds the connection, so a datagram handled on a worker never meets a freed
// one; closing the socket ends every pending receive.
class CUdpReceiveState : public CAObject {
public:
    CIoBuffer m_block;
    CObjPtr<CUdpSocket> m_socket;
    CObjPtr<CAvsConnection> m_owner;
};

// One datagram in flight; releasing it frees the block and the completion object.
class CUdpSendState : public CAObject {
public:
    CIoBuffer m_block;
    DWORD m_dwLength = 0;
    CObjPtr<CAObject> m_completion;
};

} // namespace

class CAvsConnection::UdpStreamConnection {
public:
    explicit UdpStreamConnection(CAvsConnection* owner) : m_owner(owner) {}

    // Binds the local port (raises the bind error), starts four receives, arms the verdict and sends
    // the pings, pausing between bursts on `stop` (which ends the pauses early).
    void Connect(const CIPEndPoint& server, const CIPEndPoint& target, WORD localPort, HANDLE stop)
    {
        if (localPort == 0) {
            LogWrite(AVSC_SITE(LOG_ERROR), u"Wrong port number: %d switch to 443", int(localPort));
            localPort = 443;
        }
        CObjPtr<CUdpSocket> socket = new CUdpSocket;
        ReplaceSocket(m_cs, m_socket, socket);
        {
            CriticalSectionLock g(m_cs);
            m_server = server;
            m_target = target;
            LogWrite(AVSC_SITE(LOG_INFO), u"Create Udp Sock Local Port %d -> Remote: %s ", int(localPort),
                     target.ToString().c_str());
            socket->SetReuseAddr();
            socket->SetSendBufferSize();
            socket->SetInactivityTimeout(kUdpInactivityUs);
            socket->Bind(CIPEndPoint(0, localPort));
            m_answered = 0;
        }
        for (int i = 0; i < 4; ++i)
            BeginReceive();
        CObjPtr<CAvsConnectionTimeout> verdict = new CTask_UDP_STREAM_CONNECTION_TIMEOUT(m_owner, kUdpVerdictMs);
        ReplacePending(verdict);
        m_owner->PushTimeout(CObjPtr<CTaskTimeout>(verdict.Get()));

        const Bytes payload(kPingPayloadSize, 0);
        for (int burst = 0, number = 0; burst < kPingBursts; ++burst) {
            for (int i = 0; i < kPingCount / kPingBursts; ++i, ++number) {
                CObjPtr<CAvsMsg_PING_UDP> ping = new CAvsMsg_PING_UDP;
                ping->m_dwClientId = m_owner->GetClientId();
                const std::vector<BYTE> fill(kPingPayloadSize, BYTE(number));
                ping->m_payload.Write(fill.data(), DWORD(fill.size()));
                Send(ping.Get(), nullptr);
                LogWrite(AVSC_SITE(LOG_INFO), u"UDP: Sending ping num:[%d] size:%d", number, int(kPingPayloadSize));
            }
            if (stop && WaitForSingleObject(stop, kPingPauseMs) == WAIT_OBJECT_0)
                break;
        }
    }

    void Close()
    {
        ReplaceSocket(m_cs, m_socket);
        ReplacePending(nullptr);
    }

    CObjPtr<CUdpSocket> Socket()
    {
        CriticalSectionLock g(m_cs);
        return m_socket;
    }

    bool Send(CAvsMsg* message, CObjPtr<CAObject> completion)
    {
        CriticalSectionLock g(m_cs);
        if (!m_socket || !message)
            return false;
        CObjPtr<CUdpSendState> send = new CUdpSendState;
        send->m_completion = std::move(completion);
        if (!send->m_block.GetData() || !message->Write(send->m_block.GetData(), CIoBuffer::kBlockSize, send->m_dwLength))
            return false;
        send->m_block.SetLength(send->m_dwLength);
        CObjPtr<CAsyncResult> r =
            m_socket->BeginSendTo(send->m_block.GetData(), send->m_dwLength, m_target, nullptr, CObjPtr<CAObject>(send.Get()));
        if (!r || CASocket::GetError(r) != 0) {
            LogWrite(AVSC_SITE(LOG_ERROR), u"CAvsConnection::UdpStreamConnection::SendTo failed!");
            return false;
        }
        m_socket->Touch();
        return true;
    }

    // On each PING_UDP_RES: true when the transport is to become UDP now.
    bool CountAnswer(int transport)
    {
        {
            CriticalSectionLock g(m_cs);
            LogWrite(AVSC_SITE(LOG_INFO), u"UDP: Received ping num:[%u] size:%u", unsigned(m_answered),
                     unsigned(kPingPayloadSize));
            ++m_answered;
            if (transport == kTransportUdp || !EnoughPings(m_answered))
                return false;
        }
        ReplacePending(nullptr);
        return true;
    }

    // The verdict: too few answers close the socket, silently.
    void Verdict()
    {
        DWORD answered;
        {
            CriticalSectionLock g(m_cs);
            answered = m_answered;
        }
        if (!EnoughPings(answered))
            Close();
    }

    bool BeginReceive()
    {
        CriticalSectionLock g(m_cs);
        if (!m_socket)
            return false;
        CObjPtr<CUdpReceiveState> state = new CUdpReceiveState;
        if (!state->m_block.GetData())
            return false;
        state->m_socket = m_socket;
        state->m_owner = m_owner;
        return m_socket->BeginReceiveFrom(state->m_block.GetData(), OnReceived, CObjPtr<CAObject>(state.Get())) != nullptr;
    }

private:
    using Bytes = std::vector<BYTE>;

    bool IsCurrent(const CObjPtr<CUdpSocket>& socket, CIPEndPoint& target)
    {
        CriticalSectionLock g(m_cs);
        target = m_target;
        return socket && m_socket.Get() == socket.Get();
    }

    void ReplacePending(CObjPtr<CAvsConnectionTimeout> next)
    {
        CObjPtr<CAvsConnectionTimeout> old;
        {
            CriticalSectionLock g(m_cs);
            old = std::exchange(m_pending, std::move(next));
        }
        if (old)
            m_owner->RetireTimeout(old);
    }

    static void OnReceived(CObjPtr<CAsyncResult> result)
    {
        auto* state = static_cast<CUdpReceiveState*>(result->GetAsyncState().Get());
        CObjPtr<CAvsConnection> owner = std::move(state->m_owner);
        CObjPtr<CUdpSocket> socket = std::move(state->m_socket);
        if (!owner)
            return;
        UdpStreamConnection& self = *owner->m_udpStream;
        CIPEndPoint target;
        if (!self.IsCurrent(socket, target))
            return; // closed or replaced
        if (const DWORD error = CASocket::GetError(result)) {
            owner->PushBreak(kLinkUdpStream, int(error));
            return;
        }
        try {
            CIPEndPoint from;
            const DWORD bytes = CASocket::EndReceiveFrom(result, from);
            if (bytes && from == target) {
                if (CObjPtr<CAvsMsg> message = CAvsMsg::Create(state->m_block.GetData(), bytes)) {
                    if (message->GetType() == AVSMSGID_PING_UDP_RES)
                        owner->CountPingAnswer();
                    else
                        owner->Dispatch(message);
                }
            }
        } catch (...) {
        }
        self.BeginReceive();
    }

    CAvsConnection* m_owner;
    CriticalSection m_cs;
    CObjPtr<CUdpSocket> m_socket; // guarded by m_cs
    CIPEndPoint m_server;         // guarded by m_cs
    CIPEndPoint m_target;         // guarded by m_cs
    DWORD m_answered = 0;         // guarded by m_cs
    CObjPtr<CAvsConnectionTimeout> m_pending; // guarded by m_cs
};

// ---- the connection --------------------------------------------------------------------------------

CAvsConnection::CAvsConnection(CObjPtr<CAvsConnectionEvents> events)
    : m_udpStream(std::make_unique<UdpStreamConnection>(this)), m_events(std::move(events))
{
    m_dwIdleInterval = kIdleMs;
    Init();
}

CAvsConnection::~CAvsConnection()
{
    // The thread goes first: tasks and time-outs reach this object through plain pointers.
    Uninit();
    CloseLinks();
    std::vector<CObjPtr<CAvsConnectionTimeout>> retired;
    {
        CriticalSectionLock g(m_csSocket);
        retired.swap(m_retired);
    }
    for (auto& t : retired)
        t->Cancel();
}

bool CAvsConnection::Connect(const std::u16string& host, WORD port, CObjPtr<CProxyParams> proxy, int timeoutMs, bool flag)
{
    return Push(new CTask_CONNECT(this, host, port, std::move(proxy), timeoutMs, flag));
}

CObjPtr<CTask_DISCONNECT> CAvsConnection::Disconnect()
{
    CObjPtr<CAvsConnectionEvents> dropped;
    {
        CriticalSectionLock g(m_csEvents);
        dropped = std::move(m_events);
    }
    CObjPtr<CTask_DISCONNECT> task = new CTask_DISCONNECT(this);
    if (!Push(CObjPtr<CTask>(task.Get())))
        task->Complete();
    return task;
}

void CAvsConnection::SendCtrlMsg(CObjPtr<CAvsMsg> message)
{
    if (message)
        LogWrite(AVSC_SITE(LOG_INFO), u"AvsMsg sent: %s", message->GetName());
    zSendCtlMsg(std::move(message));
}

void CAvsConnection::zSendCtlMsg(CObjPtr<CAvsMsg> message)
{
    try {
        CriticalSectionLock g(m_csSocket);
        if (!m_socket || !m_socket->IsConnected() || !message)
            return;
        if (CObjPtr<CIoBuffer> frame = WriteFrame(*message))
            m_socket->BeginSendEx(frame, nullptr);
    } catch (...) {
        LogWrite(AVSC_SITE(LOG_ERROR), u"Exception in zSendCtlMsg 1 0x%X", 0u);
    }
}

WORD CAvsConnection::SendStreamMsg(CObjPtr<CAvsMsg> message)
{
    WORD sequence = 0;
    {
        CriticalSectionLock g(m_csSequence);
        sequence = m_wSequence;
        m_wSequence = WORD((m_wSequence + 1) % kSequenceModulo);
    }
    try {
        if (!message)
            return sequence;
        auto* stream = dynamic_cast<CAvsMsg_STREAM*>(message.Get());
        if (stream)
            stream->m_wSeqNum = sequence;
        int cls = CQOSControl::kAudio;
        DWORD value = 0;
        int transport = m_nTransport.load();
        switch (message->GetType()) {
        case AVSMSGID_AUDIO_STREAM: {
            CriticalSectionLock g(m_csSocket);
            value = m_loginReply ? m_loginReply->m_dwAudioPacketTime : 0;
            break;
        }
        case AVSMSGID_VIDEO_STREAM:
        case AVSMSGID_VIDEO_STREAM2:
            cls = CQOSControl::kVideo;
            value = stream ? stream->m_dwTimestamp : 0;
            if (m_serverVersion.load() < 6)
                static_cast<CAvsMsg_VIDEO_STREAM*>(message.Get())->m_bFrameFlags &= 1;
            break;
        case AVSMSGID_FEC_DATA:
            cls = CQOSControl::kVideo;
            value = stream ? stream->m_dwTimestamp : 0;
            break;
        case AVSMSGID_DESKTOP_VIEW_STREAM:
            cls = CQOSControl::kDesktopView;
            transport = kTransportTcp;
            break;
        default:
            break;
        }
        CObjPtr<CQOSControl> qos = new CQOSControl(cls, value);
        qos->SetEvents(OwnerEvents());
        if (transport == kTransportUdp) {
            m_udpStream->Send(message.Get(), CObjPtr<CAObject>(qos.Get()));
        } else if (transport == kTransportTcp) {
            if (CObjPtr<TcpStreamConnection> tcp = TcpStream())
                tcp->Send(message.Get(), CObjPtr<CAObject>(qos.Get()));
        } else {
            LogWrite(AVSC_SITE(LOG_ERROR), u"SendStreamMsg - Unsupported Protocol");
        }
    } catch (...) {
    }
    return sequence;
}

bool CAvsConnection::IsStreamConnected()
{
    CriticalSectionLock g(m_csSocket);
    return m_socket && m_socket->IsConnected();
}

CIPEndPoint CAvsConnection::GetServerEndPoint()
{
    CriticalSectionLock g(m_csSocket);
    return m_serverEndPoint;
}

CIPEndPoint CAvsConnection::GetUdpTargetEndPoint()
{
    CriticalSectionLock g(m_csSocket);
    return m_udpTargetEndPoint;
}

CObjPtr<CAvsConnectionEvents> CAvsConnection::OwnerEvents()
{
    CriticalSectionLock g(m_csEvents);
    return m_events;
}

CObjPtr<CSSLSocket> CAvsConnection::ControlSocket()
{
    CriticalSectionLock g(m_csSocket);
    return m_socket;
}

CObjPtr<CAvsConnection::TcpStreamConnection> CAvsConnection::TcpStream()
{
    CriticalSectionLock g(m_csSocket);
    return m_tcpStream;
}

void CAvsConnection::RetireTimeout(CObjPtr<CAvsConnectionTimeout> timeout)
{
    // A cancelled time-out may still be armed by a PushTimeout that reaches the thread after the
    // cancel; it is kept until the connection ends so that its timer never meets a freed task.
    timeout->Cancel();
    CriticalSectionLock g(m_csSocket);
    m_retired.push_back(std::move(timeout));
}

void CAvsConnection::PushBreak(int linkType, int error) { Push(new CTask_BREAK_CONNECTION(this, linkType, error)); }

void CAvsConnection::Dispatch(CObjPtr<CAvsMsg> message)
{
    switch (message->GetType()) {
    case AVSMSGID_SERVER_HELLO:
    case AVSMSGID_CIPHER_SPEC_ACCEPT:
    case AVSMSGID_LOGIN_RES:
        Push(new CTask_AVS_MSG(this, std::move(message)));
        return;
    default:
        if (CObjPtr<CAvsConnectionEvents> events = OwnerEvents())
            events->onMessage(std::move(message));
        return;
    }
}

void CAvsConnection::CountPingAnswer()
{
    if (m_udpStream->CountAnswer(m_nTransport.load()))
        Push(new CTask_SET_TRANSPORT_PROTO(this, kTransportUdp));
}

void CAvsConnection::OnUdpVerdict() { m_udpStream->Verdict(); }

void CAvsConnection::ExecConnect(const std::u16string& host, WORD port, CObjPtr<CProxyParams> proxy, int timeoutMs)
{
    m_serverVersion.store(0);
    // The client's own embedded server is never reached through the proxy.
    if (host == u"127.0.0.1" && proxy)
        proxy->m_bUse = 0;
    const CIPEndPoint server(ResolveIPv4Address(win::Utf16ToUtf8(host)), port);
    CObjPtr<CSSLSocket> socket = new CSSLSocket;
    CObjPtr<SockCtrlEvents> events = new SockCtrlEvents(this);
    CObjPtr<CSSLSocket> oldSocket;
    CObjPtr<SockCtrlEvents> oldEvents;
    {
        CriticalSectionLock g(m_csSocket);
        oldSocket = std::exchange(m_socket, socket);
        oldEvents = std::exchange(m_ctrlEvents, events);
        m_serverEndPoint = server;
        m_proxy = proxy;
    }
    if (oldSocket)
        oldSocket->Close();
    if (oldEvents) {
        oldEvents->CancelPending();
        oldEvents->Detach();
    }
    socket->SetProxy(proxy);
    socket->SetEvents(CObjPtr<SSLSocketEvents>(events.Get()));
    // A connect that cannot start reports nothing by itself; without this the owner would wait for
    // ever.
    if (!socket->Connect(server, timeoutMs))
        PushBreak(kLinkControl, int(winsock::WSAENOTCONN));
}

void CAvsConnection::ExecMessage(CObjPtr<CAvsMsg> message)
{
    const unsigned id = unsigned(reinterpret_cast<uintptr_t>(this));
    switch (message->GetType()) {
    case AVSMSGID_SERVER_HELLO:
        LogWrite(AVSC_SITE(LOG_INFO), u"AVSMSGID_SERVER_HELLO [0x%X]", id);
        OnServerHello(static_cast<CAvsMsg_SERVER_HELLO&>(*message));
        break;
    case AVSMSGID_CIPHER_SPEC_ACCEPT:
        LogWrite(AVSC_SITE(LOG_INFO), u"AVSMSGID_CIPHER_SPEC_ACCEPT [0x%X]", id);
        OnCipherAccepted();
        break;
    case AVSMSGID_LOGIN_RES:
        LogWrite(AVSC_SITE(LOG_INFO), u"AVSMSGID_LOGIN_RES [0x%X]", id);
        OnLoginReply(message);
        break;
    default:
        break;
    }
}

void CAvsConnection::OnServerHello(CAvsMsg_SERVER_HELLO& hello)
{
    CObjPtr<CSSLSocket> socket = ControlSocket();
    if (!socket)
        return;
    m_serverVersion.store(hello.m_version.Get());
    if (hello.m_payload.GetLength() == 0) {
        if (CObjPtr<CAvsConnectionEvents> events = OwnerEvents())
            events->onConnected();
        return;
    }
    if (!socket->SetupKeys(hello.m_payload.GetData(), hello.m_payload.GetLength(), ALG_ID(hello.m_dwAlgId))) {
        PushBreak(kLinkControl, int(GetLastError()));
        return;
    }
    std::vector<BYTE> blob(20480);
    DWORD length = DWORD(blob.size());
    if (!socket->ExportKey(blob.data(), length)) {
        PushBreak(kLinkControl, int(GetLastError()));
        return;
    }
    CObjPtr<CAvsMsg_CLIENT_CIPHER_SPEC> spec = new CAvsMsg_CLIENT_CIPHER_SPEC;
    spec->m_payload.Write(blob.data(), length);
    // Under the control-socket lock, so that no other control frame slips between the key's frame and
    // the switch to encryption.
    CriticalSectionLock g(m_csSocket);
    zSendCtlMsg(CObjPtr<CAvsMsg>(spec.Get()));
    socket->SetSendKeyActive(true);
}

void CAvsConnection::OnCipherAccepted()
{
    CObjPtr<CSSLSocket> socket = ControlSocket();
    if (!socket)
        return;
    socket->SetReceiveKeyActive(true);
    if (CObjPtr<CAvsConnectionEvents> events = OwnerEvents())
        events->onConnected();
}

void CAvsConnection::OnLoginReply(CObjPtr<CAvsMsg> message)
{
    CObjPtr<CAvsMsg_LOGIN_RES> reply(static_cast<CAvsMsg_LOGIN_RES*>(message.Get()));
    m_dwClientId.store(reply->m_dwClientId);
    CObjPtr<TcpStreamConnection> tcp = new TcpStreamConnection(this);
    CObjPtr<TcpStreamConnection> old;
    CObjPtr<CProxyParams> proxy;
    CIPEndPoint server;
    {
        CriticalSectionLock g(m_csSocket);
        m_loginReply = reply;
        old = std::exchange(m_tcpStream, tcp);
        server = m_serverEndPoint;
        m_udpTargetEndPoint = reply->m_wUdpPort ? CIPEndPoint(server.m_dwAddress, reply->m_wUdpPort) : server;
        proxy = m_proxy;
    }
    if (old)
        old->Close();
    if (!tcp->Connect(proxy, server))
        PushBreak(kLinkTcpStream, int(winsock::WSAENOTCONN));
    if (CObjPtr<CAvsConnectionEvents> events = OwnerEvents())
        events->onMessage(message);
}

void CAvsConnection::ExecSetTransport(int transport)
{
    CriticalSectionLock g(m_csEvents);
    if (transport == m_nTransport.load())
        return;
    m_nTransport.store(transport);
    if (transport == kTransportNone)
        return;
    CObjPtr<CAvsMsg_SET_TRANSPORT_PROTO> message = new CAvsMsg_SET_TRANSPORT_PROTO;
    message->m_dwClientId = m_dwClientId.load();
    message->m_dwTransport = DWORD(transport);
    if (CObjPtr<TcpStreamConnection> tcp = TcpStream())
        tcp->Send(message.Get(), nullptr);
    if (transport == kTransportTcp) {
        const bool udp = m_bUdpEnabled.load();
        LogWrite(AVSC_SITE(LOG_INFO), u"m_EnableUDP: %ld", long(udp));
        if (udp) {
            try {
                m_udpStream->Connect(GetServerEndPoint(), GetUdpTargetEndPoint(), m_wLocalUdpPort.load(),
                                     GetStopEvent());
            } catch (unsigned long error) {
                // The session goes on over TCP; the UDP link is simply not there.
                LogWrite(AVSC_SITE(LOG_ERROR), u"UDP: local port not usable (%ld), staying on TCP", long(error));
                m_udpStream->Close();
            }
        }
    }
    if (m_events)
        m_events->onTransportProtoChanged(transport);
}

void CAvsConnection::ExecBreak(int linkType, int error)
{
    if (!ControlSocket())
        return;
    LogWrite(AVSC_SITE(LOG_ERROR), u"Break connection type: %d error: %d - %s", linkType, error,
             FormatSystemErrorText(DWORD(error)).c_str());
    if (linkType == kLinkUdpStream && m_nTransport.load() == kTransportTcp) {
        LogWrite(AVSC_SITE(LOG_INFO), u"Ignore this error, keep connection with TCP");
        return;
    }
    CloseLinks();
    if (CObjPtr<CAvsConnectionEvents> events = OwnerEvents())
        events->onError(CAvsConnectionEvents::kErrorLinkBroken);
}

void CAvsConnection::OnSetupTimeout()
{
    LogWrite(AVSC_SITE(LOG_ERROR), u"Connection timeout...");
    CObjPtr<SockCtrlEvents> events;
    {
        CriticalSectionLock g(m_csSocket);
        events = m_ctrlEvents;
    }
    if (events)
        events->CancelPending();
    CloseLinks();
    if (CObjPtr<CAvsConnectionEvents> owner = OwnerEvents())
        owner->onError(CAvsConnectionEvents::kErrorSetupTimeout);
}

void CAvsConnection::CloseLinks()
{
    CObjPtr<CSSLSocket> socket;
    CObjPtr<TcpStreamConnection> tcp;
    CObjPtr<SockCtrlEvents> events;
    {
        CriticalSectionLock g(m_csSocket);
        socket = std::move(m_socket);
        tcp = std::move(m_tcpStream);
        events = m_ctrlEvents;
    }
    // Closing detaches first: a closed link reports nothing more.
    if (socket)
        socket->Close();
    if (events)
        events->Detach();
    if (tcp)
        tcp->Close();
    m_udpStream->Close();
}

void CAvsConnection::ExecDisconnect(CTask_DISCONNECT& task)
{
    try {
        CloseLinks();
        m_nTransport.store(kTransportNone);
        // Nothing may fire for a session that has ended.
        CObjPtr<SockCtrlEvents> events;
        {
            CriticalSectionLock g(m_csSocket);
            events = m_ctrlEvents;
        }
        if (events)
            events->CancelPending();
        if (!CQOSControl::WaitDrained(kDisconnectDrainMs))
            LogWrite(AVSC_SITE(LOG_ERROR), u"CQOSControl::_nTotalStreamPacketCount:%ld",
                     long(CQOSControl::GetTotalStreamPacketCount()));
        CQOSControl::ResetAll();
        RemoveAllTasks();
    } catch (...) {
    }
    task.Complete();
}

void CAvsConnection::OnThreadExit() { ReleaseCallingThreadContext(); }

void CAvsConnection::OnIdle()
{
    try {
        CObjPtr<CAvsMsg_KEEP_ALIVE> keepAlive = new CAvsMsg_KEEP_ALIVE;
        CObjPtr<CSSLSocket> control = ControlSocket();
        if (control && !control->IsAlive())
            SendCtrlMsg(CObjPtr<CAvsMsg>(keepAlive.Get()));
        if (CObjPtr<TcpStreamConnection> tcp = TcpStream()) {
            CObjPtr<CSSLSocket> stream = tcp->Socket();
            if (stream && stream.Get() != control.Get() && !stream->IsAlive())
                tcp->Send(keepAlive.Get(), nullptr);
        }
        CObjPtr<CUdpSocket> udp = m_udpStream->Socket();
        if (udp && !udp->IsAlive())
            m_udpStream->Send(keepAlive.Get(), nullptr);
    } catch (...) {
    }
}
