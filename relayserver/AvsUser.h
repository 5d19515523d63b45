// The server user together with its connections: the control connection the client logged in on,
// the optional stream connection, and the server's UDP socket of the port the client reached. The
// only place where the embedded relay server sends control messages to a client; it keeps the
// process-wide registry of users by socket.
#pragma once

#include "netutils/ServerSockets.h"
#include "relayserver/UserBase.h"

class CAvsServer;

class CAvsUser : public CUserBase {
public:
    // Socket error codes of failed sends.
    static constexpr DWORD kErrorInvalidSocket = 10038;
    static constexpr DWORD kErrorControlSend = 402;

    CAvsUser(DWORD clientType, const std::u16string& userId, const std::u16string& groupId,
             const std::u16string& instanceId, CObjPtr<CTcpSocketEx> controlSocket, CObjPtr<CUdpSocketEx> udpSocket,
             CAvsServer* server);
    ~CAvsUser() override;

    bool SendMsg(CObjPtr<CAvsMsg> message) override;
    void onLogin() override;
    void onLogout() override;
    void SetTransportProtocol(CObjPtr<CASocket> socket, LONG protocol) override;
    std::u16string GetRemoteAddress() override;
    bool SetActiveAudioCodec(DWORD codecType) override;
    CObjPtr<CAvsMsg> CreateClientDownMsg() override;
    CObjPtr<CAvsMsg> CreateClientUpMsg() override;
    void SendAudioInOnReply(WORD streamId) override;
    void SendAudioOutOnReply(DWORD result) override;

    static CObjPtr<CAvsUser> FindBySocket(CObjPtr<CASocket> socket);
    // A null user takes the entry out.
    static void RegisterSocket(CObjPtr<CASocket> socket, CObjPtr<CAvsUser> user);
    static size_t CountBySocket();

    CObjPtr<CTcpSocketEx> GetControlSocket() const;
    CObjPtr<CTcpSocketEx> GetStreamSocket() const;

private:
    // The sockets are taken and replaced under the user's socket lock, so that a send on another
    // thread holds its own reference while a logout takes them out.
    mutable Poco::Mutex m_socketLock;
    CObjPtr<CTcpSocketEx> m_controlSocket;
    CObjPtr<CTcpSocketEx> m_streamSocket;
    CObjPtr<CUdpSocketEx> m_udpSocket;
    CAvsServer* m_server;
};
