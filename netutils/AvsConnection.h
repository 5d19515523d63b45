// The client's link to one relay server for one session: the secured control link, the session-key
// exchange, the TCP stream link and, when the server answers enough pings, the UDP stream link, with
// the keep-alive on every link and the process-wide send-delay counters of the media path. Every step
// that changes the connection's state runs as a task on the connection's own thread; results reach the
// single owner through CAvsConnectionEvents.
//
// Life: the owner makes the connection, sets UDP use and the local UDP port, calls Connect once,
// sends control messages after onConnected and media after onTransportProtoChanged, then calls
// Disconnect, waits on the returned task's event, calls Uninit and releases the connection (never on
// the connection's own thread).
#pragma once

#include "netutils/AvsMessages.h"
#include "netutils/IPEndPoint.h"
#include "netutils/ProxyParams.h"
#include "netutils/SSLSocket.h"
#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"
#include "runtime/TaskProcessor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The owner's callbacks.
class CAvsConnectionEvents : public CAObject {
public:
    static constexpr int kErrorLinkBroken = 1;
    static constexpr int kErrorSetupTimeout = 5;

    // Every received message but SERVER_HELLO, CIPHER_SPEC_ACCEPT and PING_UDP_RES; on the socket's
    // completion thread, except LOGIN_RES (from the connection's thread, after the connection used it).
    virtual void onMessage(CObjPtr<CAvsMsg> message) = 0;
    virtual void onError(int code) = 0;
    // 4: TCP stream link; 1: UDP stream link.
    virtual void onTransportProtoChanged(int transport) = 0;
    virtual void onConnected() = 0;
    virtual void onDesktopViewingStreamSent() = 0;
};

// The send-delay share of one stream message in flight: counted when made, uncounted when the socket
// layer releases the send that holds it. The counters are shared by every connection of the process.
class CQOSControl : public CAObject {
public:
    enum Class { kAudio = 0, kVideo = 1, kDesktopView = 2 };

    CQOSControl(int cls, DWORD value);
    ~CQOSControl() override;
    void SetEvents(CObjPtr<CAvsConnectionEvents> events);

    // |last queued video - last sent video|, under the QoS lock.
    static DWORD GetVideoDelay();
    static void ResetVideoDelay();
    static DWORD GetAudioDelay();
    static LONG GetTotalStreamPacketCount() { return _nTotalStreamPacketCount.load(); }
    // Every counter to 0.
    static void ResetAll();
    // Waits up to `ms` for the stream messages in flight to reach 0; true when they did.
    static bool WaitDrained(DWORD ms);

    static std::atomic<LONG> _nTotalStreamPacketCount;

private:
    // Re-entrant: the desktop-view report runs under it and the owner may send from there.
    static std::recursive_mutex& Lock();
    static DWORD _nAudioDelay;      // guarded by Lock()
    static DWORD _nLastQueuedVideo; // guarded by Lock()
    static DWORD _nLastSentVideo;   // guarded by Lock()
    // Raised by ResetAll: a packet made before the reset leaves the counters as they are when it
    // completes, so that a disconnect can zero them while sends still run.
    static DWORD _nGeneration; // guarded by Lock()

    int m_nClass;
    DWORD m_generation;
    DWORD m_dwValue;
    CObjPtr<CAvsConnectionEvents> m_events; // guarded by Lock()
};

class CAvsConnection;

// A time-out of the connection: runs on the connection's thread when its period has passed after
// PushTimeout, unless cancelled. The connection's destructor stops the thread before anything else, so
// a time-out never runs into a freed connection.
class CAvsConnectionTimeout : public CTaskTimeout {
public:
    CAvsConnectionTimeout(CAvsConnection* owner, DWORD periodMs) : CTaskTimeout(periodMs), m_owner(owner) {}
    void Execute() final;
    // It never runs afterwards, even when its timer is armed later by a PushTimeout still on its way.
    void Cancel();

protected:
    virtual void Fire() = 0;
    CAvsConnection* m_owner;

private:
    std::atomic<bool> m_bCancelled{false};
};

class CTask_CONNECTION_TIMEOUT : public CAvsConnectionTimeout {
public:
    using CAvsConnectionTimeout::CAvsConnectionTimeout;

protected:
    void Fire() override;
};

class CTask_TCP_STREAM_CONNECTION_TIMEOUT : public CAvsConnectionTimeout {
public:
    static constexpr int kErrorTimeout = 1460; // ERROR_TIMEOUT
    using CAvsConnectionTimeout::CAvsConnectionTimeout;

protected:
    void Fire() override;
};

class CTask_UDP_STREAM_CONNECTION_TIMEOUT : public CAvsConnectionTimeout {
public:
    using CAvsConnectionTimeout::CAvsConnectionTimeout;

protected:
    void Fire() override;
};

// The completion event of a disconnect: the owner waits on it.
class CTask_DISCONNECT : public CTask {
public:
    explicit CTask_DISCONNECT(CAvsConnection* owner);
    ~CTask_DISCONNECT() override;
    void Execute() override;
    HANDLE GetEvent() const { return m_hEvent; }
    void Complete();

private:
    CAvsConnection* m_owner;
    HANDLE m_hEvent = nullptr;
};

class CAvsConnection : public CAObject, public CTaskProcessor {
public:
    enum Transport { kTransportNone = -1, kTransportUdp = 1, kTransportTcp = 4 };
    enum LinkType { kLinkControl = 0, kLinkTcpStream = 1, kLinkUdpStream = 2 };
    static constexpr DWORD kIdleMs = 1000;
    static constexpr WORD kSequenceModulo = 5000;
    static constexpr int kPingCount = 40;
    static constexpr int kPingBursts = 4;
    static constexpr DWORD kPingPauseMs = 50;
    static constexpr DWORD kPingPayloadSize = 548;
    static constexpr DWORD kUdpVerdictMs = 5000;
    static constexpr DWORD kDisconnectDrainMs = 1000;
    static constexpr int64_t kUdpInactivityUs = 20000000;
    static constexpr int kStreamConnectTimeoutMs = 10000;

    explicit CAvsConnection(CObjPtr<CAvsConnectionEvents> events);
    ~CAvsConnection() override;

    // Owner settings, before Connect.
    void SetUdpEnabled(bool enabled) { m_bUdpEnabled = enabled; }
    void SetLocalUdpPort(WORD port) { m_wLocalUdpPort = port; }

    // Queues the connect; `flag` travels with the task and changes nothing.
    bool Connect(const std::u16string& host, WORD port, CObjPtr<CProxyParams> proxy, int timeoutMs, bool flag);
    // Drops the owner's events (nothing reaches the owner afterwards) and queues the disconnect; the
    // returned task's event is set when it has run (at once when it could not be queued).
    CObjPtr<CTask_DISCONNECT> Disconnect();
    void SendCtrlMsg(CObjPtr<CAvsMsg> message);
    // Stamps the stream sequence into the message and sends it on the current stream link; returns the
    // sequence number used (also when the message was dropped).
    WORD SendStreamMsg(CObjPtr<CAvsMsg> message);
    bool IsStreamConnected();

    DWORD GetClientId() const { return m_dwClientId.load(); }
    int GetTransport() const { return m_nTransport.load(); }
    uint64_t GetServerProtocolVersion() const { return m_serverVersion.load(); }
    CIPEndPoint GetServerEndPoint();
    CIPEndPoint GetUdpTargetEndPoint();

    // ---- used by the links, tasks and time-outs --------------------------------------------------
    void PushBreak(int linkType, int error);
    // Cancels a time-out and keeps it until the connection ends.
    void RetireTimeout(CObjPtr<CAvsConnectionTimeout> timeout);
    void OnSetupTimeout();
    void OnUdpVerdict();
    // Queues SERVER_HELLO, CIPHER_SPEC_ACCEPT and LOGIN_RES to the connection's thread; hands every
    // other message to the owner on the calling thread.
    void Dispatch(CObjPtr<CAvsMsg> message);
    void CountPingAnswer();
    void ExecConnect(const std::u16string& host, WORD port, CObjPtr<CProxyParams> proxy, int timeoutMs);
    void ExecDisconnect(CTask_DISCONNECT& task);
    void ExecBreak(int linkType, int error);
    void ExecSetTransport(int transport);
    void ExecMessage(CObjPtr<CAvsMsg> message);

    class LinkEvents;
    class SockCtrlEvents;
    class TcpStreamConnection;
    class UdpStreamConnection;

protected:
    void OnIdle() override;
    // Gives back the runtime's context of the ending thread (the socket layer's connects make one).
    void OnThreadExit() override;

private:
    CObjPtr<CAvsConnectionEvents> OwnerEvents();
    CObjPtr<CSSLSocket> ControlSocket();
    CObjPtr<TcpStreamConnection> TcpStream();
    void zSendCtlMsg(CObjPtr<CAvsMsg> message);
    void CloseLinks();
    void OnServerHello(CAvsMsg_SERVER_HELLO& hello);
    void OnCipherAccepted();
    void OnLoginReply(CObjPtr<CAvsMsg> reply);

    std::atomic<DWORD> m_dwClientId{0};
    std::atomic<int> m_nTransport{kTransportNone};
    std::atomic<bool> m_bUdpEnabled{true};
    std::atomic<WORD> m_wLocalUdpPort{32128};
    std::atomic<uint64_t> m_serverVersion{0};

    CObjPtr<SockCtrlEvents> m_ctrlEvents;   // guarded by m_csSocket
    CObjPtr<TcpStreamConnection> m_tcpStream; // guarded by m_csSocket
    std::unique_ptr<UdpStreamConnection> m_udpStream; // lives as long as the connection
    CObjPtr<CAvsConnectionEvents> m_events;  // guarded by m_csEvents
    CObjPtr<CSSLSocket> m_socket;            // guarded by m_csSocket
    CObjPtr<CProxyParams> m_proxy;           // guarded by m_csSocket
    CIPEndPoint m_serverEndPoint;            // guarded by m_csSocket
    CIPEndPoint m_udpTargetEndPoint;         // guarded by m_csSocket
    WORD m_wSequence = 0;                    // guarded by m_csSequence
    CObjPtr<CAvsMsg_LOGIN_RES> m_loginReply; // guarded by m_csSocket
    std::vector<CObjPtr<CAvsConnectionTimeout>> m_retired; // guarded by m_csSocket
    CriticalSection m_csSequence;
    CriticalSection m_csSocket;
    CriticalSection m_csEvents;
};
