// The relay client's TCP socket: runs the client side of the relay's TLS-style handshake, frames every
// relay message into an application-data record, and once the session key is exchanged encrypts what
// it sends and decrypts what it receives. Set-up stages, errors and received frames go to one
// receiver (SSLSocketEvents).
#pragma once

#include "netutils/AvsKeyCrypt.h"
#include "netutils/ProxyParams.h"
#include "netutils/ProxyTalkCtx.h"
#include "netutils/SockAPI.h"
#include "runtime/GrowableBuffer.h"

#include <mutex>

class SSLSocketEvents : public CAObject {
public:
    enum Stage {
        kStageNone = 0,        // reported before every error
        kStageConnecting = 1,
        kStageConnected = 2,
        kStageHandshake = 3,
        kStageHandshakeDone = 4,
        kStageProxySetup = 5,
        kStageProxyOpen = 6,
    };
    virtual void OnState(int stage) = 0;
    virtual void OnError(int code) = 0;
    virtual void OnMessage(const BYTE* bytes, DWORD length) = 0;
};

// One outgoing block: a pooled block holding the bytes, kept alive by the socket layer until its send
// completes, and the owner's completion object, released with it.
class CSSLSend : public CAObject {
public:
    CSSLSend(const BYTE* bytes, DWORD length, CObjPtr<CAObject> completion = nullptr);
    CSSLSend(CIoBuffer& filled, CObjPtr<CAObject> completion); // takes the block over
    CIoBuffer m_block;
    DWORD m_dwLength = 0;
    CObjPtr<CAObject> m_completion;
};

class CSSLSocket;

// One pending receive: its pooled block and the socket it reads.
class CSSLReceive : public CAObject {
public:
    CIoBuffer m_block;
    DWORD m_dwBytes = 0;
    unsigned m_connection = 0; // the socket's connection the receive belongs to
    CObjPtr<CSSLSocket> m_socket;
};

class CSSLSocket : public CTcpSocket {
public:
    static constexpr int kErrorNotSsl = 5;
    static constexpr int kErrorNoProxyContext = 1;
    static constexpr int kErrorOverflow = 111;
    static constexpr size_t kMaxUnparsed = 10485759; // 10 MiB less one byte
    static constexpr int64_t kInactivityTimeoutUs = 3000;

    CSSLSocket();
    ~CSSLSocket() override;

    void SetProxy(CObjPtr<CProxyParams> proxy) { m_proxy = std::move(proxy); }
    CObjPtr<CProxyParams> GetProxy() const { return m_proxy; }
    // Null detaches the receiver; a detached socket reports nothing more.
    void SetEvents(CObjPtr<SSLSocketEvents> events);

    // Starts connecting to the relay server (through the proxy when one is enabled); false when the
    // connect did not start.
    bool Connect(const CIPEndPoint& target, int timeoutMs);
    // Sends one relay frame (the bytes of `frame`) in an application-data record, encrypted when the
    // send key is active. False, with nothing sent and the cipher untouched, for a frame whose record
    // does not fit one pooled block. Calls on one socket must not overlap.
    bool BeginSendEx(CObjPtr<CIoBuffer> frame, CObjPtr<CAObject> completion);
    // Detaches the receiver first, then closes: no callback reaches the owner after this returns.
    void Close();

    // The server's RSA public key blob in, a fresh exportable session key of `algorithm` as the receive
    // key and its duplicate as the send key.
    bool SetupKeys(const BYTE* serverKeyBlob, DWORD blobLength, ALG_ID algorithm);
    // The receive key as a SIMPLEBLOB wrapped with the server key; `length` in: buffer size, out: blob size.
    bool ExportKey(BYTE* buffer, DWORD& length);
    void SetReceiveKeyActive(bool active) { m_keyReceive.SetActive(active); }
    void SetSendKeyActive(bool active) { m_keySend.SetActive(active); }
    bool IsReceiveKeyActive() const { return m_keyReceive.IsActive(); }
    bool IsSendKeyActive() const { return m_keySend.IsActive(); }

    int GetStage() const { return m_nStage.load(); }

    // The length of the record a frame of `frameLength` bytes makes: with `sendKey` active, the header,
    // a flag byte and the frame rounded up to the cipher's block (0 when the key has no block length);
    // otherwise the header and the frame.
    static DWORD RecordLength(DWORD frameLength, CAvsKeyCrypt* sendKey);

    // Stage and error reporting to the receiver. A stage equal to the last one is not reported again;
    // an error is preceded by stage 0.
    void ReportState(int stage);
    void ReportError(int code);

    // Hands received bytes to the record parser (also the entry of the fuzz target and of tests that
    // feed bytes without a network). Returns false when receiving must stop.
    bool HandleReceived(const BYTE* bytes, DWORD length);
    // Starts the handshake: stage 3 and the client's hello.
    void StartHandshake();
    // Connects to the proxy (the proxy tunnel's bottom asks for it); an address that is not one is
    // reported as an error.
    bool ConnectToProxy(const CIPEndPoint& proxy);

private:
    CObjPtr<SSLSocketEvents> Events();
    CObjPtr<CProxyTalkCtx> ProxyCtx();
    bool DirectConnect(const CIPEndPoint& to, int timeoutMs);
    bool ConnectViaProxy(int timeoutMs);
    bool BeginReceiveRecord();
    // One record from the front of the receive buffer; the bytes it used (0: wait for more), or
    // kNoRecord when the bytes can never make a record (the peer is no relay).
    static constexpr DWORD kNoRecord = ~DWORD(0);
    DWORD HandleRecord(const BYTE* bytes, DWORD length);
    void HandleFrame(BYTE* body, DWORD length);
    void SendKeyExchange();
    static void OnConnect(CObjPtr<CAsyncResult> result);
    static void OnReceive(CObjPtr<CAsyncResult> result);

    CObjPtr<CProxyParams> m_proxy;
    CIPEndPoint m_target;
    std::mutex m_csProxy;
    CObjPtr<CProxyTalkCtx> m_proxyCtx; // guarded by m_csProxy; made by the first proxied connect
    GrowableBuffer m_received; // bytes not yet parsed into records; touched by one receive at a time
    std::atomic<int> m_nStage{0};
    std::atomic<unsigned> m_connection{0}; // counts connects: a receive of an earlier one is stale
    std::mutex m_csEvents;
    CObjPtr<SSLSocketEvents> m_events;
    std::mutex m_csKeys; // the provider and the key set-up
    HCRYPTPROV m_hProv = 0;
    CAvsKeyCrypt m_keyServer;
    CAvsKeyCrypt m_keyReceive;
    CAvsKeyCrypt m_keySend;
};
