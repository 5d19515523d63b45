#include "relayserver/AvsUser.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "netutils/AvsMessages.h"
#include "netutils/CodecBitFromId.h"
#include "netutils/ResolutionBitFromIndex.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsServer.h"
#include "relayserver/VideoStream.h"
#include "runtime/Log.h"

#include <cmath>


#define AVSUSER_SITE(level) LOG_SITE_NAMED("avss", u"AvsUser", level)

namespace {

map_object_t<CObjPtr<CASocket>, CAvsUser>& UsersBySocket()
{
    static map_object_t<CObjPtr<CASocket>, CAvsUser> users;
    return users;
}

void LogUserUnknown(const char16_t* where) { LogWrite(AVSUSER_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

std::u16string PeerText(const CObjPtr<CTcpSocketEx>& socket)
{
    return socket ? socket->GetRemoteEndPoint().ToString() : std::u16string(u"0.0.0.0");
}

// Shuts a connection down and closes it; failures other than "not connected" are logged.
void CloseConnection(const CObjPtr<CTcpSocketEx>& socket)
{
    if (!socket)
        return;
    if (const int error = socket->Shutdown(winsock::SD_BOTH); error != 0 && error != winsock::WSAENOTCONN)
        LogWrite(AVSUSER_SITE(LOG_WARNING), u"Shutdown socket 0x%X error : %d - %s", socket.Get(), error,
                 FormatSystemErrorText(DWORD(error)).c_str());
    if (const int error = socket->Close(); error != 0)
        LogWrite(AVSUSER_SITE(LOG_WARNING), u"Close socket 0x%X error : %d - %s", socket.Get(), error,
                 FormatSystemErrorText(DWORD(error)).c_str());
}

} // namespace

CAvsUser::CAvsUser(DWORD clientType, const std::u16string& userId, const std::u16string& groupId,
                   const std::u16string& instanceId, CObjPtr<CTcpSocketEx> controlSocket,
                   CObjPtr<CUdpSocketEx> udpSocket, CAvsServer* server, BYTE fec, StreamReceiveStats::Clock lossClock)
    // Velmo clients start on the codec layer's default audio codec; the server announces the same.
    : CUserBase(clientType, userId, groupId, instanceId, DWORD(kDefaultAudioCodecType)),
      m_lossMeter(lossClock), m_controlSocket(std::move(controlSocket)), m_udpSocket(std::move(udpSocket)),
      m_server(server)
{
    m_lossMeter.Reset();
    LogWrite(AVSUSER_SITE(LOG_INFO), u"Avs user created: [%s] from [%s] in group: [%s]", userId.c_str(),
             PeerText(m_controlSocket).c_str(), groupId.c_str());
    // An empty stream id pool throws here; the base gives its ids back.
    SetVideoStream(VideoStream::Create(this, fec));
}

CAvsUser::~CAvsUser()
{
    DetachStreams();
    LogWrite(AVSUSER_SITE(LOG_INFO), u"Avs user removed: [%s] from group: [%s]", GetUserId().c_str(),
             GetGroupId().c_str());
}

CObjPtr<CAvsUser> CAvsUser::FindBySocket(CObjPtr<CASocket> socket) { return UsersBySocket().Lookup(socket); }

void CAvsUser::RegisterSocket(CObjPtr<CASocket> socket, CObjPtr<CAvsUser> user)
{
    UsersBySocket().SetAt(std::move(socket), std::move(user));
}

size_t CAvsUser::CountBySocket() { return UsersBySocket().GetCount(); }

CObjPtr<CTcpSocketEx> CAvsUser::GetControlSocket() const
{
    Poco::Mutex::ScopedLock g(m_socketLock);
    return m_controlSocket;
}

CObjPtr<CTcpSocketEx> CAvsUser::GetStreamSocket() const
{
    Poco::Mutex::ScopedLock g(m_socketLock);
    return m_streamSocket;
}

CObjPtr<CUdpSocketEx> CAvsUser::GetUdpSocket() const
{
    Poco::Mutex::ScopedLock g(m_socketLock);
    return m_udpSocket;
}

void CAvsUser::ReportError(const CObjPtr<CTcpSocketEx>& socket, DWORD error)
{
    if (m_server && socket)
        m_server->OnSocketError(CObjPtr<CASocket>(socket.Get()), error);
}

WORD CAvsUser::NextSequence()
{
    WORD current = m_sequence.load();
    WORD next;
    do {
        next = WORD((current + 1) % kSequenceWrap);
    } while (!m_sequence.compare_exchange_weak(current, next));
    return next;
}

namespace {

// Writes one receiver's sequence number (and reduced flags) into a shared stream message for the
// length of its send, then puts the values of the other receivers back; the sender's stream lock
// keeps every send of one message in turn.
class ReceiverStamp {
public:
    ReceiverStamp(CAvsMsg_STREAM& stream, BYTE* flags, WORD sequence, bool reduceFlags)
        : m_stream(stream), m_flags(flags), m_savedSequence(stream.m_wSeqNum), m_savedFlags(flags ? *flags : 0)
    {
        m_stream.m_wSeqNum = sequence;
        if (m_flags && reduceFlags)
            *m_flags &= 0x01;
    }
    ~ReceiverStamp()
    {
        m_stream.m_wSeqNum = m_savedSequence;
        if (m_flags)
            *m_flags = m_savedFlags;
    }
    ReceiverStamp(const ReceiverStamp&) = delete;
    ReceiverStamp& operator=(const ReceiverStamp&) = delete;

private:
    CAvsMsg_STREAM& m_stream;
    BYTE* m_flags;
    WORD m_savedSequence;
    BYTE m_savedFlags;
};

// The send result: 0 sent, else the error code for the close (`none` when nothing was started).
DWORD SendError(const CObjPtr<CAsyncResult>& result, DWORD none)
{
    if (!result)
        return none;
    auto* sent = dynamic_cast<CAsyncResult_Socket*>(result.Get());
    return sent ? sent->m_dwError.load() : 0;
}

} // namespace

bool CAvsUser::SendStream(CObjPtr<CAvsMsg> message)
{
    try {
        auto* stream = dynamic_cast<CAvsMsg_STREAM*>(message.Get());
        if (!stream)
            return false;
        const WORD type = message->GetType();
        const bool video = type == AVSMSGID_VIDEO_STREAM || type == AVSMSGID_VIDEO_STREAM2;
        BYTE* flags = nullptr;
        bool reduceFlags = false;
        if (video) {
            auto* frame = static_cast<CAvsMsg_VIDEO_STREAM*>(stream);
            Poco::Mutex::ScopedLock g(m_capabilityLock);
            const VideoCapabilityInfo& caps = GetCapabilities();
            // Before protocol 5 a client decodes VP7 only.
            const DWORD codecs = m_protocolVersion >= 5 ? caps.m_Codecs : CodecBitFromId(3);
            if (!(CodecBitFromId(frame->m_bCodecId) & codecs))
                return true;
            if (!(ResolutionBitFromIndex(frame->m_wFrameAttr) & caps.m_Resolutions))
                return true;
            flags = &frame->m_bFrameFlags;
            reduceFlags = m_protocolVersion < 6;
        }
        switch (const LONG protocol = GetTransportProtocol()) {
        case kProtocolNone:
            LogWrite(AVSUSER_SITE(LOG_INFO), u"CAvsUser::SendStream trying to send using PROTOCOL_NONE");
            return false;
        case kProtocolUnicastUdp: {
            CObjPtr<CUdpSocketEx> udp = GetUdpSocket();
            if (!udp)
                return false;
            const CIPEndPoint to = GetUdpEndPoint();
            // No ping has told where the user's datagrams go yet.
            if (to.m_wPort == 0)
                return false;
            bool sent;
            {
                ReceiverStamp stamp(*stream, flags, NextSequence(), reduceFlags);
                sent = udp->SendMsg(message, to);
            }
            if (!sent)
                ReportError(GetStreamSocket(), kErrorUdpSend);
            return sent;
        }
        case kProtocolTcp: {
            CObjPtr<CTcpSocketEx> socket = GetStreamSocket();
            if (m_allStopped.load() || !socket || (video && m_videoStopped.load()))
                return false;
            DWORD error;
            {
                ReceiverStamp stamp(*stream, flags, NextSequence(), reduceFlags);
                error = SendError(socket->SendMsg(message, false, true), kErrorStreamSend);
            }
            if (error != 0) {
                ReportError(socket, error);
                return false;
            }
            return true;
        }
        default:
            LogWrite(AVSUSER_SITE(LOG_ERROR), u"CAvsUser::SendStream unknown protocol: %d", int(protocol));
            return false;
        }
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SendStream");
        return false;
    }
}

bool CAvsUser::SendDeskVStream(CObjPtr<CUserBase> source, CObjPtr<CAvsMsg> message)
{
    try {
        CObjPtr<CTcpSocketEx> socket = GetStreamSocket();
        if (!socket || !message)
            return false;
        const bool pause = ShouldPauseDesktopView();
        if (bool(m_deskPaused.exchange(pause ? 1 : 0)) != pause) {
            LogWrite(AVSUSER_SITE(LOG_INFO), u"DSKV: %s sending desktop viewing for user %s", pause ? u"Pause" : u"Resume",
                     GetUserId().c_str());
            CObjPtr<CAvsUser> local = m_server ? m_server->GetLocalUser() : nullptr;
            if (local && source && local->GetUserId() == source->GetUserId()) {
                if (pause)
                    local->SendMsg(CObjPtr<CAvsMsg>(new CAvsMsg_DESKTOP_VIEW_PAUSE));
            } else {
                LogWrite(AVSUSER_SITE(LOG_ERROR), u"DSK View: Local user is not source user!");
            }
        }
        if (m_allStopped.load())
            return true;
        if (const DWORD error = SendError(socket->SendMsg(message, false, true), kErrorDesktopSend)) {
            ReportError(socket, error);
            return false;
        }
        return true;
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SendDeskVStream");
        return false;
    }
}

void CAvsUser::RecordReceivedPacket(WORD sequence, DWORD size)
{
    if (GetTransportProtocol() == kProtocolUnicastUdp)
        m_lossMeter.Add(sequence, size);
}

int64_t CAvsUser::getSendTCPDelay()
{
    try {
        CObjPtr<CTcpSocketEx> socket = GetStreamSocket();
        if (!socket)
            return 0;
        const CSocketCounters::Snapshot meter = socket->m_counters.Read();
        const int64_t v = socket->m_counters.GetVideoDelay();
        const LONG q = meter.packetsInFlight;
        const int64_t n = socket->m_loginTime - socket->m_helloSentTime;
        const std::u16string userId = GetUserId();
        const char16_t* user = userId.c_str();
        if (IsAudioOut()) {
            const int64_t a = std::max<int64_t>(meter.audioInFlight, 0);
            if (a != 0 && v != 0)
                LogWrite(AVSUSER_SITE(LOG_INFO), u"Delays for user [%s], delay: n:%I64u a:%I64u v:%I64u q:%u", user,
                         n / 1000, a / 1000, v / 1000, unsigned(q));
            const bool allStopped = m_allStopped.load() != 0;
            const bool videoStopped = m_videoStopped.load() != 0;
            const char16_t* line = nullptr;
            if (allStopped) {
                if (a <= kResumeAll && v <= kResumeAll) {
                    m_allStopped = 0;
                    m_videoStopped = 0;
                    line = u"Resuming video and audio for user [%s], delay: n:%I64u a:%I64u v:%I64u q:%d";
                }
            } else if (a >= kStopAll || v >= kStopAll) {
                m_allStopped = 1;
                m_videoStopped = 1;
                line = u"Stopping video and audio for user [%s], delay: n:%I64u a:%I64u v:%I64u q:%d";
            } else if ((a >= kStopVideo || v >= kStopVideo) && !videoStopped) {
                m_videoStopped = 1;
                line = u"Stopping video for user [%s], delay: n:%I64u a:%I64u v:%I64u q:%d";
            } else if (a <= kResumeVideo && v <= kResumeVideo && videoStopped) {
                m_allStopped = 0;
                m_videoStopped = 0;
                line = u"Resuming video and audio for user [%s], delay: n:%I64u a:%I64u v:%I64u q:%d";
            }
            if (line)
                LogWrite(AVSUSER_SITE(LOG_INFO), line, user, n / 1000, a / 1000, v / 1000, int(q));
            return a;
        }
        if (q != 0 && v != 0)
            LogWrite(AVSUSER_SITE(LOG_INFO), u"Delays for user [%s], delay: n:%I64u v:%I64u q:%d", user, n / 1000,
                     v / 1000, int(q));
        if (!m_videoStopped.load() && v >= kStopVideoVideoMode) {
            m_videoStopped = 1;
            LogWrite(AVSUSER_SITE(LOG_INFO), u"Stopping video for user [%s], delay: n:%I64u v:%I64uq:%d", user, n / 1000,
                     v / 1000, int(q));
        } else if (m_videoStopped.load() && v <= kResumeVideo) {
            m_videoStopped = 0;
        }
        return v;
    } catch (...) {
        LogUserUnknown(u"CAvsUser::getSendTCPDelay");
        return 0;
    }
}

bool CAvsUser::ShouldPauseDesktopView()
{
    CObjPtr<CTcpSocketEx> control = GetControlSocket();
    if (!control)
        return false;
    const bool paused = m_deskPaused.load() != 0;
    switch (GetTransportProtocol()) {
    case kProtocolUnicastUdp: {
        const LONG p = control->m_counters.Read().packetsInFlight;
        return p >= kDesktopPauseUdp || (paused && p > kDesktopResume);
    }
    case kProtocolTcp: {
        const int64_t d = getSendTCPDelay();
        if (d >= kDesktopPauseTcp)
            return true;
        if (!paused)
            return false;
        const LONG p = control->m_counters.Read().packetsInFlight;
        return !(d <= kDesktopResumeTcp || p <= kDesktopResume);
    }
    default:
        return paused;
    }
}

CObjPtr<CAvsUser> CAvsUser::OtherLocalUser()
{
    CObjPtr<CAvsUser> local = m_server ? m_server->GetLocalUser() : nullptr;
    if (local && local->GetUserId() == GetUserId())
        return {};
    return local;
}

void CAvsUser::CalculateConnectionStatus()
{
    try {
        const LONG protocol = GetTransportProtocol();
        if (protocol == kProtocolUnicastUdp) {
            double loss = 0;
            int bytesPerSecond = 0;
            if (m_lossMeter.Read(loss, bytesPerSecond)) {
                const BYTE status = BYTE(int(loss + 0.5));
                if (m_connectionStatus.exchange(status) != status) {
                    CObjPtr<CAvsMsg_COMM_STATUS_OUT> out = new CAvsMsg_COMM_STATUS_OUT;
                    out->m_bValue = status;
                    SendMsg(out);
                }
            }
        } else if (protocol == kProtocolTcp) {
            const int64_t d = getSendTCPDelay();
            if (CObjPtr<CAvsUser> local = OtherLocalUser()) {
                CObjPtr<CAvsMsg_COMM_STATUS_AUDIO_DELAY> delay = new CAvsMsg_COMM_STATUS_AUDIO_DELAY;
                delay->m_dwValue = DWORD(uint64_t(d) / 1000);
                local->SendMsg(delay);
            }
        }
        if (CObjPtr<CAvsUser> local = OtherLocalUser(); local && m_deskPaused.load()) {
            const bool pause = ShouldPauseDesktopView();
            if (!pause) {
                m_deskPaused = 0;
                LogWrite(AVSUSER_SITE(LOG_WARNING), u"DSKV: %s sending desktop viewing for user %s", u"Resume",
                         GetUserId().c_str());
                local->SendMsg(CObjPtr<CAvsMsg>(new CAvsMsg_DESKTOP_VIEW_RESUME));
            }
        }
    } catch (...) {
        LogUserUnknown(u"CAvsUser::CalculateConnectionStatus");
    }
}

bool CAvsUser::SendMsg(CObjPtr<CAvsMsg> message)
{
    try {
        if (!message)
            return false;
        CObjPtr<CTcpSocketEx> socket = GetControlSocket();
        if (!socket)
            return true;
        if (socket->m_Handle == CASocket::kInvalidSocket) {
            ReportError(socket, kErrorInvalidSocket);
            return false;
        }
        CObjPtr<CAsyncResult> result = socket->SendMsg(std::move(message), false, true);
        auto* sent = dynamic_cast<CAsyncResult_Socket*>(result.Get());
        if (!result) {
            ReportError(socket, kErrorControlSend);
            return false;
        }
        if (sent && sent->m_dwError.load() != 0) {
            ReportError(socket, sent->m_dwError.load());
            return false;
        }
        return true;
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SendMsg");
        return false;
    }
}

void CAvsUser::onLogin()
{
    try {
        CObjPtr<CTcpSocketEx> socket = GetControlSocket();
        if (!socket) {
            LogWrite(AVSUSER_SITE(LOG_ERROR), u"CAvsUser::onLogin: login failed socket is null!");
            return;
        }
        RegisterSocket(socket, this);
        CObjPtr<CUdpSocketEx> udp;
        {
            Poco::Mutex::ScopedLock g(m_socketLock);
            udp = m_udpSocket;
        }
        JoinGroup(udp ? udp->GetLocalEndPoint().m_wPort : WORD(0));
    } catch (...) {
        LogUserUnknown(u"CAvsUser::onLogin");
        // A login that did not get into a group leaves no registry entry behind.
        if (!GetGroup())
            if (CObjPtr<CTcpSocketEx> socket = GetControlSocket())
                RegisterSocket(socket, nullptr);
    }
}

void CAvsUser::onLogout()
{
    CObjPtr<CAvsUser> self(this);
    try {
        CObjPtr<CTcpSocketEx> control, stream;
        {
            Poco::Mutex::ScopedLock g(m_socketLock);
            control = std::move(m_controlSocket);
            stream = std::move(m_streamSocket);
            // The UDP socket is always the server's shared one of its port: it stays open.
            m_udpSocket = nullptr;
        }
        // A viewer logged out by its group's end, or a replaced login, is no longer the local user.
        if (m_server) {
            m_server->ForgetLocalUser(this);
            m_server->OnUserLeft(this);
        }
        for (const auto& socket : {control, stream}) {
            if (!socket)
                continue;
            RegisterSocket(socket, nullptr);
            CloseConnection(socket);
        }
        CUserBase::onLogout();
    } catch (...) {
        LogUserUnknown(u"CAvsUser::onLogout");
    }
}

void CAvsUser::SetTransportProtocol(CObjPtr<CASocket> socket, LONG protocol)
{
    CUserBase::SetTransportProtocol(socket, protocol);
    CObjPtr<CTcpSocketEx> stream(dynamic_cast<CTcpSocketEx*>(socket.Get()));
    if (!stream)
        return;
    RegisterSocket(socket, this);
    Poco::Mutex::ScopedLock g(m_socketLock);
    // A replaced stream connection no longer speaks for the user (its close logs nobody out); the
    // control connection keeps its entry.
    if (m_streamSocket && m_streamSocket.Get() != stream.Get() && m_streamSocket.Get() != m_controlSocket.Get())
        RegisterSocket(CObjPtr<CASocket>(m_streamSocket.Get()), nullptr);
    m_streamSocket = stream;
    if (m_controlSocket) {
        stream->m_helloSentTime = m_controlSocket->m_helloSentTime;
        stream->m_loginTime = m_controlSocket->m_loginTime;
    }
}

std::u16string CAvsUser::GetRemoteAddress() { return PeerText(GetControlSocket()); }

bool CAvsUser::SetActiveAudioCodec(DWORD codecType)
{
    try {
        const bool accepted = CUserBase::SetActiveAudioCodec(codecType);
        CObjPtr<CAvsMsg_SET_ACTIVE_AUDIO_CODEC_RES> res = new CAvsMsg_SET_ACTIVE_AUDIO_CODEC_RES;
        res->m_bValue = BYTE(accepted ? codecType : GetActiveAudioCodec());
        SendMsg(res);
        return accepted;
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SetActiveAudioCodec");
        return false;
    }
}

CObjPtr<CAvsMsg> CAvsUser::CreateClientDownMsg()
{
    if (GetClientType() == kClientTypeViewer)
        return {};
    CObjPtr<CAvsMsg_CLIENT_DOWN> down = new CAvsMsg_CLIENT_DOWN;
    down->m_strUserId = GetUserId();
    down->m_dwClientId = GetClientId();
    return down;
}

CObjPtr<CAvsMsg> CAvsUser::CreateClientUpMsg()
{
    if (GetClientType() == kClientTypeViewer)
        return {};
    CObjPtr<CAvsMsg_CLIENT_UP> up = new CAvsMsg_CLIENT_UP;
    up->m_strUserId = GetUserId();
    up->m_dwClientId = GetClientId();
    return up;
}

void CAvsUser::SendAudioInOnReply(WORD streamId)
{
    try {
        if (!GetControlSocket())
            return;
        CObjPtr<CAvsMsg_AUDIO_IN_ON_RES> res = new CAvsMsg_AUDIO_IN_ON_RES;
        res->m_wStreamId = streamId;
        SendMsg(res);
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SendAudioInOnReply");
    }
}

void CAvsUser::SendAudioOutOnReply(DWORD result)
{
    try {
        CObjPtr<CAvsMsg_AUDIO_OUT_ON_RES> res = new CAvsMsg_AUDIO_OUT_ON_RES;
        res->m_wValue = GetStreamId();
        res->m_wValue2 = WORD(result);
        SendMsg(res);
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SendAudioOutOnReply");
    }
}

void CAvsUser::SendVideoOutOnReply(DWORD)
{
    try {
        CObjPtr<VideoStream> video = GetVideoStream();
        if (!video)
            return;
        CObjPtr<CAvsMsg_VIDEO_OUT_ON_RES> res = new CAvsMsg_VIDEO_OUT_ON_RES;
        res->m_wValue = video->GetStreamId();
        res->m_wValue2 = 0;
        SendMsg(res);
        LogWrite(AVSUSER_SITE(LOG_INFO), u"Sent CAvsMsg_VIDEO_OUT_ON_RES:%d to client [%s]", int(video->GetStreamId()),
                 GetUserId().c_str());
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SendVideoOutOnReply");
    }
}

void CAvsUser::SendSourceVideoOff(CObjPtr<CUserBase> source)
{
    try {
        if (!source)
            return;
        CObjPtr<CAvsMsg_SOURCE_VIDEO_OFF> off = new CAvsMsg_SOURCE_VIDEO_OFF;
        off->m_dwValue = source->GetClientId();
        SendMsg(off);
        LogWrite(AVSUSER_SITE(LOG_INFO), u"Sent CAvsMsg_SOURCE_VIDEO_OFF from [%s] to client [%s]",
                 source->GetUserId().c_str(), GetUserId().c_str());
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SendSourceVideoOff");
    }
}

void CAvsUser::SendSourceVideoOn(CObjPtr<CUserBase> source)
{
    try {
        CObjPtr<VideoStream> video = source ? source->GetVideoStream() : nullptr;
        if (!video)
            return;
        CObjPtr<CAvsMsg_SOURCE_VIDEO_ON> on = new CAvsMsg_SOURCE_VIDEO_ON;
        on->m_dwClientId = source->GetClientId();
        on->m_wStreamId = video->GetStreamId();
        on->m_wWallClockId = source->GetWallClockId();
        video->GetSourceValues(on->m_wVideoFormat, on->m_dwVideoCodec);
        SendMsg(on);
        LogWrite(AVSUSER_SITE(LOG_INFO), u"Sent CAvsMsg_SOURCE_VIDEO_ON:%d from [%s] to client [%s]",
                 int(video->GetStreamId()), source->GetUserId().c_str(), GetUserId().c_str());
    } catch (...) {
        LogUserUnknown(u"CAvsUser::SendSourceVideoOn");
    }
}
