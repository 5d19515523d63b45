#include "relayserver/AvsUser.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "netutils/AvsMessages.h"
#include "relayserver/AvsServer.h"
#include "runtime/Log.h"


#define AVSUSER_SITE(level) LOG_SITE_NAMED("avss", u"AvsUser", level)

namespace {

map_object_t<CObjPtr<CASocket>, CAvsUser>& UsersBySocket()
{
    static map_object_t<CObjPtr<CASocket>, CAvsUser> users;
    return users;
}

void LogUnknown(const char16_t* where) { LogWrite(AVSUSER_SITE(LOG_EXCEPTION), u"Unknown exception in %s", where); }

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
                   CObjPtr<CUdpSocketEx> udpSocket, CAvsServer* server)
    // Velmo clients start on the codec layer's default audio codec; the server announces the same.
    : CUserBase(clientType, userId, groupId, instanceId, DWORD(kDefaultAudioCodecType)),
      m_controlSocket(std::move(controlSocket)), m_udpSocket(std::move(udpSocket)), m_server(server)
{
    LogWrite(AVSUSER_SITE(LOG_INFO), u"Avs user created: [%s] from [%s] in group: [%s]", userId.c_str(),
             PeerText(m_controlSocket).c_str(), groupId.c_str());
}

CAvsUser::~CAvsUser()
{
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

bool CAvsUser::SendMsg(CObjPtr<CAvsMsg> message)
{
    try {
        if (!message)
            return false;
        CObjPtr<CTcpSocketEx> socket = GetControlSocket();
        if (!socket)
            return true;
        if (socket->m_Handle == CASocket::kInvalidSocket) {
            m_server->OnSocketError(socket, kErrorInvalidSocket);
            return false;
        }
        CObjPtr<CAsyncResult> result = socket->SendMsg(std::move(message), false, true);
        auto* sent = dynamic_cast<CAsyncResult_Socket*>(result.Get());
        if (!result) {
            m_server->OnSocketError(socket, kErrorControlSend);
            return false;
        }
        if (sent && sent->m_dwError.load() != 0) {
            m_server->OnSocketError(socket, sent->m_dwError.load());
            return false;
        }
        return true;
    } catch (...) {
        LogUnknown(u"CAvsUser::SendMsg");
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
        LogUnknown(u"CAvsUser::onLogin");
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
        for (const auto& socket : {control, stream}) {
            if (!socket)
                continue;
            RegisterSocket(socket, nullptr);
            CloseConnection(socket);
        }
        CUserBase::onLogout();
    } catch (...) {
        LogUnknown(u"CAvsUser::onLogout");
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
        LogUnknown(u"CAvsUser::SetActiveAudioCodec");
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
        LogUnknown(u"CAvsUser::SendAudioInOnReply");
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
        LogUnknown(u"CAvsUser::SendAudioOutOnReply");
    }
}
