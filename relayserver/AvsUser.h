// The server user together with its connections: the control connection the client logged in on,
// the optional stream connection, and the server's UDP socket of the port the client reached. The
// only place where the embedded relay server sends control messages to a client; it keeps the
// process-wide registry of users by socket.
#pragma once

#include "netutils/ServerSockets.h"
#include "netutils/StreamReceiveStats.h"
#include "relayserver/UserBase.h"

class CAvsServer;

class CAvsUser : public CUserBase {
public:
    // Socket error codes of failed sends.
    static constexpr DWORD kErrorInvalidSocket = 10038;
    static constexpr DWORD kErrorControlSend = 402;
    static constexpr DWORD kErrorStreamSend = 407;
    static constexpr DWORD kErrorDesktopSend = 408;
    static constexpr DWORD kErrorUdpSend = 411;
    static constexpr int kSequenceWrap = 5000;

    // Send-delay thresholds (µs) and pending-send counts.
    static constexpr int64_t kStopAll = 2000000;
    static constexpr int64_t kStopVideo = 1500000;
    static constexpr int64_t kStopVideoVideoMode = 2000000;
    static constexpr int64_t kResumeVideo = 300000;
    static constexpr int64_t kResumeAll = 100000;
    static constexpr int64_t kDesktopPauseTcp = 1000000;
    static constexpr int64_t kDesktopResumeTcp = 300000;
    static constexpr LONG kDesktopPauseUdp = 200;
    static constexpr LONG kDesktopResume = 30;

    CAvsUser(DWORD clientType, const std::u16string& userId, const std::u16string& groupId,
             const std::u16string& instanceId, CObjPtr<CTcpSocketEx> controlSocket, CObjPtr<CUdpSocketEx> udpSocket,
             CAvsServer* server, BYTE fec = 0, StreamReceiveStats::Clock lossClock = nullptr);
    ~CAvsUser() override;

    bool SendStream(CObjPtr<CAvsMsg> message) override;
    bool SendMsg(CObjPtr<CAvsMsg> message) override;
    bool SendDeskVStream(CObjPtr<CUserBase> source, CObjPtr<CAvsMsg> message) override;
    void CalculateConnectionStatus() override;
    void onLogin() override;
    void onLogout() override;
    void SetTransportProtocol(CObjPtr<CASocket> socket, LONG protocol) override;
    std::u16string GetRemoteAddress() override;
    bool SetActiveAudioCodec(DWORD codecType) override;
    CObjPtr<CAvsMsg> CreateClientDownMsg() override;
    CObjPtr<CAvsMsg> CreateClientUpMsg() override;
    void SendAudioInOnReply(WORD streamId) override;
    void SendAudioOutOnReply(DWORD result) override;
    void SendVideoOutOnReply(DWORD value) override;
    void SendSourceVideoOff(CObjPtr<CUserBase> source) override;
    void SendSourceVideoOn(CObjPtr<CUserBase> source) override;

    // Counts a received stream packet for the loss report (unicast UDP only).
    void RecordReceivedPacket(WORD sequence, DWORD size);
    // The send backlog of the stream connection (µs): stops and resumes video, then audio and video.
    int64_t getSendTCPDelay();
    bool ShouldPauseDesktopView();

    bool IsAllStopped() const { return m_allStopped.load() != 0; }
    bool IsVideoStopped() const { return m_videoStopped.load() != 0; }
    bool IsDesktopViewPaused() const { return m_deskPaused.load() != 0; }
    BYTE GetConnectionStatus() const { return m_connectionStatus.load(); }

    static CObjPtr<CAvsUser> FindBySocket(CObjPtr<CASocket> socket);
    // A null user takes the entry out.
    static void RegisterSocket(CObjPtr<CASocket> socket, CObjPtr<CAvsUser> user);
    static size_t CountBySocket();

    CObjPtr<CTcpSocketEx> GetControlSocket() const;
    CObjPtr<CTcpSocketEx> GetStreamSocket() const;
    CObjPtr<CUdpSocketEx> GetUdpSocket() const;

private:
    // The server's local user when it is another user than this one.
    CObjPtr<CAvsUser> OtherLocalUser();
    // A failed send closes that connection on the server's thread.
    void ReportError(const CObjPtr<CTcpSocketEx>& socket, DWORD error);
    WORD NextSequence();

    std::atomic<BYTE> m_connectionStatus{255};
    std::atomic<BYTE> m_allStopped{0};
    std::atomic<BYTE> m_videoStopped{0};
    std::atomic<BYTE> m_deskPaused{0};
    StreamReceiveStats m_lossMeter;
    std::atomic<WORD> m_sequence{0};
    // Held while the stream filter reads the protocol version and the capability set.
    mutable Poco::Mutex m_capabilityLock;
    // The sockets are taken and replaced under the user's socket lock, so that a send on another
    // thread holds its own reference while a logout takes them out.
    mutable Poco::Mutex m_socketLock;
    CObjPtr<CTcpSocketEx> m_controlSocket;
    CObjPtr<CTcpSocketEx> m_streamSocket;
    CObjPtr<CUdpSocketEx> m_udpSocket;
    CAvsServer* m_server;
};
