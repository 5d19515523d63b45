// The relay server that runs inside the client, so that a call can be hosted on the user's own
// machine: TCP listeners (the control connections with their TLS-style records and the server's side
// of the key exchange) and UDP sockets (stream datagrams) on a short list of ports, the receive loops,
// and the dispatch of every relay message: stream and ping messages on the completion thread that
// received them, every other message and every socket close as a job on the server's one private
// thread, one after another.
#pragma once

#include "netutils/AvsMessages.h"
#include "netutils/IPEndPoint.h"
#include "netutils/ServerSockets.h"
#include "relayserver/PeriodicTicker.h"
#include "relayserver/TelephoneLines.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"
#include "runtime/TaskProcessorPooled.h"

#include <Poco/SharedPtr.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

class CAvsServer;
class CAvsUser;
class CUserBase;

// The name of a login's client type ("Windows" ... "Viewer", "Unknown type").
std::u16string ClientTypeName(DWORD clientType);

// The state of one outstanding receive: the block it fills, the server and the receiving socket.
class CServerStreamReceiveObj : public CAObject {
public:
    CServerStreamReceiveObj(CAvsServer* server, CObjPtr<CASocket> socket);
    ~CServerStreamReceiveObj() override;

    CIoBuffer m_buffer;
    CAvsServer* m_server;
    CObjPtr<CASocket> m_socket;
};

// The state of one pending accept. The process-wide count of these is the number of accepts pending
// across all listeners.
class CListenState : public CAObject {
public:
    CListenState(CObjPtr<CTcpSocket> listener, CAvsServer* server);
    ~CListenState() override;
    static LONG GetCount() { return s_count.load(); }

    CObjPtr<CTcpSocket> m_listener;
    CAvsServer* m_server;
    // The socket the accept fills; closed with the state unless it became a connection, so that its
    // descriptor is gone once the state is.
    CObjPtr<CTcpSocketEx> m_accepting;

private:
    static std::atomic<LONG> s_count;
};

class CAvsServer {
public:
    // Error codes of the server's own that close a connection.
    static constexpr DWORD kErrorClosed = 0;
    static constexpr DWORD kErrorSslVersion = 400;
    static constexpr DWORD kErrorCipherSuites = 401;
    static constexpr DWORD kErrorCipherAccept = 406;
    static constexpr DWORD kServerVersion = 9;
    static constexpr DWORD kKeyBlobBufferSize = 8192;

    explicit CAvsServer(Poco::SharedPtr<Velmo::Net::TaskProcessor> ownerProcessor);
    virtual ~CAvsServer();
    CAvsServer(const CAvsServer&) = delete;
    CAvsServer& operator=(const CAvsServer&) = delete;

    // Owner's thread. `address` (network byte order) is the one address to listen on; 0 is every one.
    void AddListenPort(WORD port, DWORD address = 0);
    // Forgets every port of the listening list (the listeners already open stay until Stop).
    void ClearListenPorts();
    CIPEndPoint GetListenEndPoint(WORD port);
    bool StartTcpListeners();
    bool StartUdpListeners();
    void Stop();
    bool InitCrypto();
    void SetGroupId(const std::u16string& groupId);
    std::u16string GetGroupId();
    static std::string GetLocalHost();

    // Completion threads.
    static void onAcceptCallback(CObjPtr<CAsyncResult> result);
    void onAccept(CObjPtr<CTcpSocketEx> socket);
    static void onTcpReceive(CObjPtr<CAsyncResult> result);
    static void onUdpReceive(CObjPtr<CAsyncResult> result);
    // One TLS-style record from the front of `data` (under the connection's receive lock); the bytes
    // it took, 0 while no whole record is there. ApplicationData is decrypted in place.
    DWORD onSSLMsg(CObjPtr<CTcpSocketEx> socket, BYTE* data, DWORD length);

    // The records at the start of the `fill` bytes of a receive block, one after another: the bytes
    // they took (the rest is an incomplete record), or kRecordTooLarge when the incomplete record can
    // never fit a block.
    static constexpr DWORD kRecordTooLarge = ~DWORD(0);
    DWORD ConsumeRecords(CObjPtr<CTcpSocketEx> socket, BYTE* block, DWORD fill);

    // Any thread.
    void OnAvsMsg(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg> message);
    void OnSocketError(CObjPtr<CASocket> socket, DWORD error);

    // The client's session key, taken on the completion thread that read it (under the connection's
    // receive lock, in the connection's order); a key that does not import queues the close.
    void onClientCipherSpec(CObjPtr<CAvsMsg_CLIENT_CIPHER_SPEC> message, CObjPtr<CTcpSocketEx> socket,
                            const CIPEndPoint& from);

    // Private thread.
    void OnControlMsg(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg> message);
    // Logs the connection's user out and closes the connection: only on the private thread (or at
    // Stop), after every control message that came before; any other thread calls OnSocketError.
    void CloseSocketsAndDisconnectUser(CObjPtr<CASocket> socket);
    // Checks the login against the served group, an earlier login of the same user id and the group
    // size, then makes the user and logs it in; a refusal is answered with its LOGIN_RES result.
    void onLogin2Recv(CObjPtr<CTcpSocketEx> socket, CObjPtr<CAvsMsg_LOGIN2> request);
    // A known user's ping from the address of its control connection moves its UDP end point to the
    // sender and is answered there.
    void onUnicastUdpPingRecv(CObjPtr<CUdpSocketEx> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg_PING_UDP> ping);
    void onAudioInOnRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_AUDIO_IN_ON> message);
    void onAudioOutOnRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_AUDIO_OUT_ON> message);
    // Only for a source in the requester's own group.
    void onVideoInOnRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_VIDEO_IN_ON> message);
    void onVideoInOffRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_VIDEO_IN_OFF> message);
    void onCustomMsg(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_CUSTOM_MSG> message);
    // The telephone messages: handed to the telephone lines with the connection's user, else dropped.
    void onPhoneMsg(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg> message);
    // Makes `socket` the stream connection of the login the message names: on that login's own
    // connections; or, once, on a connection of no login (the stream link runs no key exchange of its
    // own) when the login has no stream connection besides its control connection, the connection was
    // accepted after the login and comes from the control connection's address. Anything else is
    // dropped and logged, and never replaces the stream connection in place.
    void onSetTransportProtoRecv(CObjPtr<CTcpSocketEx> socket, CObjPtr<CAvsMsg_SET_TRANSPORT_PROTO> message);

    // Completion threads: media from the owning user's own connections or UDP end point only.
    void onAudioStreamRecv(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg_AUDIO_STREAM> message);
    void onVideoStreamRecv(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg_STREAM> message);
    void onAudioTimeSyncRecv(CObjPtr<CASocket> socket, const CIPEndPoint& from, CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> message);
    void onDesktopViewStreamRecv(CObjPtr<CASocket> socket, const CIPEndPoint& from,
                                 CObjPtr<CAvsMsg_DESKTOP_VIEW_STREAM> message);
    void onRequestDesktopViewPictuteRecv(CObjPtr<CASocket> socket, CObjPtr<CAvsMsg_REQUEST_DESKTOP_VIEW_PICTURE> message);

    // One connection-status pass over every logged-in user (private thread; once a second while the
    // listeners run). It also closes the connections that stayed too long without a login.
    void RunConnectionStatus();
    // Queues one connection-status pass on the private thread now.
    void RequestStatusPass();

    // How many connections the server keeps, in all and from one source address, and how long a
    // connection may stay without a login (or, for a stream connection, without its transport
    // message) before it is closed. A host cannot use up the client's descriptors with idle sockets.
    struct ConnectionLimits {
        DWORD total = 128;
        DWORD perAddress = 24; // a full group of 12 with two connections each
        DWORD loginTimeoutMs = 10000;
    };
    void SetConnectionLimits(const ConnectionLimits& limits);
    // Microseconds of a steady clock; tests give a virtual one.
    using Clock = std::function<int64_t()>;
    void SetClock(Clock clock);
    // The clock the groups' sound is mixed by (the steady clock unless set): while the listeners run,
    // a thread of the server mixes what is due every 20 ms of it; tests that give a virtual clock
    // call MixAudio themselves once they moved it.
    void SetMixClock(Clock clock);
    // Mixes every group's periods due now on the mix clock (any thread; one caller at a time mixes).
    void MixAudio();

    // The user that logged in from this machine, or null.
    CObjPtr<CAvsUser> GetLocalUser();
    void SetLocalUser(CObjPtr<CAvsUser> user);
    // A user that logs out (by whatever path) stops being the local user.
    void ForgetLocalUser(const CAvsUser* user);
    void ShutdownAndCloseSocket(CObjPtr<CASocket> socket);

    // An observer shown every message the dispatch hands to a handler, before the handler runs (name of
    // the handler, socket, message); for diagnostics.
    using MessageSink = std::function<void(const char16_t* handler, CObjPtr<CASocket> socket, CObjPtr<CAvsMsg> message)>;
    void SetMessageSink(MessageSink sink);

    // The telephone lines the telephone messages go to (null: none, and they are dropped). Any thread.
    void SetTelephoneLines(std::shared_ptr<ITelephoneLines> lines);
    // A logged-in user left the server: its telephone lines are told.
    void OnUserLeft(CUserBase* user);

    // State for the owner's status and for checks.
    size_t GetConnectedCount() const { return m_connected.GetCount(); }
    bool IsConnectedSocket(CASocket* socket) const;
    const BYTE* GetPublicKeyBlob(DWORD& length) const
    {
        length = m_dwKeyBlobLength;
        return m_keyBlob.get();
    }
    // Waits (at most `limitMs`) until every job queued so far has run.
    bool WaitPrivateIdle(DWORD limitMs);

    // The receive and accept states of this server that still exist.
    void StateCreated();
    void StateDestroyed();

private:
    void PostAccept(CObjPtr<CTcpSocket> listener);
    void Dispatch(const char16_t* handler, CObjPtr<CASocket> socket, CObjPtr<CAvsMsg> message);
    void HandleClientHello(CObjPtr<CTcpSocketEx> socket, const class CSslMsg_ClientHello& hello);
    void HandleChangeCipherSpec(CObjPtr<CTcpSocketEx> socket);
    void HandleApplicationData(CObjPtr<CTcpSocketEx> socket, BYTE* payload, DWORD length);
    void ReleaseCrypto();
    void SendLoginRefusal(const CObjPtr<CTcpSocketEx>& socket, WORD result);
    // The logged-in user `clientId` names when `socket` is that user's own connection, else null.
    CObjPtr<CUserBase> BoundSender(const CObjPtr<CASocket>& socket, DWORD clientId);
    // Waits until every accept and receive state of this server is gone (bounded).
    bool WaitStatesGone(DWORD limitMs);
    void StartStatusTicker();
    void StopStatusTicker();
    int64_t Now();
    int64_t MixNow();
    // Counts an accepted connection against the caps; false (logged) when it is over one.
    bool Admit(const CObjPtr<CTcpSocketEx>& socket);
    // Closes the connections of no login that were accepted longer ago than the login time-out.
    void CloseConnectionsWithoutLogin();
    // Marks the login on its control connection: connections accepted from now on come after it.
    void MarkLogin(const CObjPtr<CTcpSocketEx>& control);
    // Whether `socket` was accepted after the login on `control` was made.
    bool AcceptedAfterLogin(const CObjPtr<CTcpSocketEx>& socket, const CObjPtr<CTcpSocketEx>& control);

    Poco::SharedPtr<Velmo::Net::TaskProcessor> m_ownerProcessor;
    std::unique_ptr<Velmo::Net::TaskProcessor> m_private;
    map_object_t<CASocket*, CASocket> m_connected;
    // Source address and accept time of every connection in m_connected, for the caps and the login
    // time-out; the order of its accept, and for a control connection the accepts counted at its login.
    struct Admission {
        DWORD address;
        int64_t acceptedUs;
        uint64_t acceptOrder = 0;
        uint64_t acceptsAtLogin = 0;
    };
    uint64_t m_accepts = 0;
    std::mutex m_admissionLock;
    std::unordered_map<const CASocket*, Admission> m_admitted;
    ConnectionLimits m_limits;
    Clock m_clock;
    std::map<WORD, CIPEndPoint> m_ports;
    std::mutex m_portsLock;
    map_object_t<WORD, CTcpSocket> m_tcpListeners;
    map_object_t<WORD, CUdpSocketEx> m_udpSockets;

    HCRYPTPROV m_hProv = 0;
    std::unique_ptr<BYTE[]> m_keyBlob;
    DWORD m_dwKeyBlobLength = 0;
    ALG_ID m_sessionAlgorithm = CALG_DES;
    CAvsKeyCrypt m_exchangeKey;

    std::u16string m_groupId;
    CriticalSection m_csSettings;
    DWORD m_dwGroupUserLimit = 12;
    CriticalSection m_csAccept;
    BYTE m_bNewUser = 0;

    std::mutex m_localUserLock;
    CObjPtr<CAvsUser> m_localUser;

    std::mutex m_sinkLock;
    MessageSink m_sink;

    std::mutex m_linesLock;
    std::shared_ptr<ITelephoneLines> m_lines;
    std::shared_ptr<ITelephoneLines> TelephoneLines();

    std::mutex m_mixClockLock;
    Clock m_mixClock;
    // The connection-status passes (queued on the private thread) and the sound mixing (on its own
    // thread, so that a slow control message never holds back the groups' sound).
    PeriodicTicker m_statusTicker;
    PeriodicTicker m_mixTicker;

    std::mutex m_statesLock;
    std::condition_variable m_statesChanged;
    LONG m_states = 0;
};
