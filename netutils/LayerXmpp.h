// The XMPP stream layer: turns a chained byte connection into an XML stream. It opens the stream with
// its own header when the connection below comes up (asking for STARTTLS at once when told to), cuts
// the received bytes into the peer's stream header and its top-level elements and hands each to its
// user, secures the connection itself when the server answers "proceed" (a TLS layer inside this one
// carries all further traffic), writes outgoing elements, and reopens the stream when its user asks
// for it after authentication. Only then does it report the connection open to the layer above.
//
// Shutting down the sending side closes an open stream with its closing tag first.
//
// Credentials never travel unprotected once STARTTLS was asked for: while TLS is not yet in force
// after "starttls" went out, nothing can be sent, and a "failure" of the TLS namespace fails the
// connection. Whitespace keeps an idle stream alive.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/LayerTimer.h"
#include "netutils/LayerTls.h"
#include "netutils/Layers.h"
#include "netutils/NetUtils.h"
#include "netutils/Xml.h"
#include "runtime/Streams.h"
#include "runtime/ObjBase.h"

namespace NETUtils {

// What a user answers to OnXmppRcv.
enum XmppRcvResult : int {
    XMPP_RCV_NONE = 0,     // nothing to do
    XMPP_RCV_RESTART = 1,  // reopen the stream (after authentication), then report the connection open
    XMPP_RCV_READY = 2,    // the stream is ready without a restart: report the connection open
    XMPP_RCV_STARTTLS = 3, // the user asked for STARTTLS itself; "proceed" follows
};

// Error codes of the "XMPP Protocol" failures (raised with E_FAIL and the ILayerXmpp IID; the error
// object's code is one of these).
enum XmppErrorCode : DWORD {
    XMPP_ERR_STREAM_CLOSED = 1, // "Stream closed unexpectedly"
    XMPP_ERR_STREAM_ERROR = 2,  // "Stream error reported by the server"
    XMPP_ERR_CONFLICT = 3,      // "Your account has been used on another machine"
    XMPP_ERR_TLS_REFUSED = 4,   // "The server refused to secure the connection"
};

inline constexpr WCHAR kXmppStreamNamespace[] = u"http://etherx.jabber.org/streams";
inline constexpr WCHAR kXmppTlsNamespace[] = u"urn:ietf:params:xml:ns:xmpp-tls";

struct ILayerXmpp : ILayerSimple {
    static constexpr IID kIID = MakeGuid("559D721A-C58B-4055-A85A-D0AE9AD71534");

    // The user's sink: the peer's stream header (once per stream) and every received top-level
    // element except "stream:error" and "proceed". `*result` is 0 on entry (XmppRcvResult).
    struct IEvents : IUnknown {
        static constexpr IID kIID = MakeGuid("83CE1A6E-EE81-46CA-B53F-DF75447AFA30");
        virtual void OnXmppRcv(IXmlElement* element, int* result) = 0;
    };

    // Sees every element before it is written (outgoing) and after it is read; `complete` is false for
    // the two stream headers, of which only the start tag exists.
    struct ILogger : IUnknown {
        static constexpr IID kIID = MakeGuid("8AD9B878-A344-4FB2-B20D-8289220DEA56");
        virtual void OnXmppLog(IXmlElement* element, bool outgoing, bool complete) = 0;
    };

    using ILayerSimple::Send;
    using ILayerSimple::SetEvents;

    // Under the stack lock.
    virtual void SetEvents(IEvents* events) = 0;
    // No reference added.
    virtual IEvents* GetEvents() = 0;
    // The own stream header (under the stack lock); callers edit its attributes in place.
    virtual void SetStreamHeader(IXmlElement* header) = 0;
    virtual IXmlElement* GetStreamHeader() = 0;
    // The peer's stream header; null until it arrives and again after every restart.
    virtual void SetPeerStreamHeader(IXmlElement* header) = 0;
    virtual IXmlElement* GetPeerStreamHeader() = 0;
    // Writes one complete element (under the stack lock). Raises E_UNEXPECTED while STARTTLS is
    // pending: nothing goes out between "starttls" and TLS in force.
    virtual void Send(IXmlElement* element) = 0;
    // Writes one node as it is: an element as Send does, a text node as its escaped text between
    // top-level elements (the whitespace keep-alive of RFC 6120). Same refusal as Send.
    virtual void SendNode(IXmlNamedNode* node) = 0;
    // The host name the certificate of a STARTTLS upgrade is checked against (and sent for SNI);
    // empty: the host of the socket tunnel below. Stacks whose socket leads to a proxy set it.
    virtual void SetTlsTargetName(const SYSUtils::WStrRef& name) = 0;
    // Ask for STARTTLS when the stream is first opened (default true).
    virtual void SetStartTls(bool on) = 0;
    virtual bool GetStartTls() = 0;
    virtual void SetLogger(ILogger* logger) = 0;
    virtual ILogger* GetLogger() = 0;
    // Milliseconds without writing after which one space goes out on an open stream (default 30000;
    // 0 = none).
    virtual void SetKeepAliveInterval(DWORD ms) = 0;
    virtual DWORD GetKeepAliveInterval() = 0;
    // The largest stanza taken from the peer (0: kXmlMaxElementBytes, the default); a larger one ends
    // the stream as malformed.
    virtual void SetStanzaLimit(DWORD bytes) = 0;
};

class CImplLayerXmpp final : public CImplObj<ILayerXmpp> {
public:
    // With the default stream header: "stream:stream" with "xmlns:stream", "xmlns" = "jabber:client"
    // and "version" = "1.0".
    CImplLayerXmpp();

    void* FindInterface(REFIID iid) override;

    // ILayerSimple
    void Reset() override;
    void Start() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerSimple::IEvents* context) override;
    void OnLowerWritable() override {}
    void OnLowerData(const SYSUtils::BufferRef* data) override;

    // ILayerXmpp
    void SetEvents(ILayerXmpp::IEvents* events) override;
    ILayerXmpp::IEvents* GetEvents() override { return m_events.Get(); }
    void SetStreamHeader(IXmlElement* header) override;
    IXmlElement* GetStreamHeader() override { return m_header.Get(); }
    void SetPeerStreamHeader(IXmlElement* header) override;
    IXmlElement* GetPeerStreamHeader() override { return m_peerHeader.Get(); }
    void Send(IXmlElement* element) override;
    void SendNode(IXmlNamedNode* node) override;
    void SetTlsTargetName(const SYSUtils::WStrRef& name) override;
    void SetStartTls(bool on) override { m_startTls = on; }
    bool GetStartTls() override { return m_startTls; }
    void SetLogger(ILogger* logger) override { m_logger = logger; }
    ILogger* GetLogger() override { return m_logger.Get(); }
    void SetKeepAliveInterval(DWORD ms) override;
    DWORD GetKeepAliveInterval() override { return m_keepAlive; }
    void SetStanzaLimit(DWORD bytes) override;

    // The TLS layer made on the first "proceed" (no reference added), or null.
    CImplLayerTls* GetLayerTls() const { return m_tls.Get(); }
    // TLS carries the stream: the TLS layer exists and STARTTLS is not pending.
    bool TlsInForce() const { return m_tls && !m_tlsPending; }

private:
    ~CImplLayerXmpp() override = default;

    // The context of the inner TLS layer: its events come back into this layer; it reaches the same
    // lower tunnel and processor. Not counted.
    class CEventsTls final : public SYSUtils::CImplEmbedded<ILayerSimple::IEvents, ITunnel::IEvents, SYSUtils::IServer::IEvents> {
    public:
        explicit CEventsTls(CImplLayerXmpp* owner) : m_owner(owner) {}
        void OnError(SYSUtils::IErrorInfoEx* error) override;
        void OnTunnelState(DWORD state) override;
        void OnTunnelDataIn(const SYSUtils::BufferRef* data) override;
        void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override;
        SYSUtils::ITaskProcessorSerial* GetProcessor() override;
        ITunnel* GetLower() override;

    private:
        CImplLayerXmpp* const m_owner;
    };

    // The keep-alive timer's task (not counted: the timer is cancelled before the layer goes).
    class CKeepAlive final : public SYSUtils::CImplEmbedded<SYSUtils::ITaskProcessor::ITask> {
    public:
        explicit CKeepAlive(CImplLayerXmpp* owner) : m_owner(owner) {}
        void Execute() override;

    private:
        CImplLayerXmpp* const m_owner;
    };

    SYSUtils::ITaskProcessorSerial* Processor() const;
    ITunnel* Lower() const;
    // Writes the own header (and "starttls" when asked for).
    void OpenStream(bool askTls);
    // Writes `element` whole, or only its start tag (with the XML declaration) for a stream header.
    void Write(IXmlElement* element, bool headerOnly);
    void WriteRaw(const char* bytes, DWORD length);
    void Log(IXmlElement* element, bool outgoing, bool complete);
    // Parses received (decrypted) bytes and hands out what is complete.
    void Parse(const SYSUtils::BufferRef& block);
    void HandleProceed();
    void ReportOpen();
    void ClearInput();
    [[noreturn]] static void RaiseStreamError(DWORD code);
    bool KeepAliveDue() const;
    void ArmKeepAlive();
    void KeepAlive();

    ComPtr<ILayerSimple::IEvents> m_context;
    ComPtr<ILayerXmpp::IEvents> m_events;
    ComPtr<ILogger> m_logger;
    ComPtr<IXmlElement> m_header;
    ComPtr<IXmlElement> m_peerHeader;
    ComPtr<IXmlReader> m_reader;
    CEventsTls m_eventsTls{this};
    bool m_startTls = true;
    SYSUtils::WStrRef m_tlsTarget;
    bool m_tlsPending = false;
    bool m_tlsHandshaking = false; // "proceed" was read and the handshake has not finished
    bool m_tlsStarted = false;     // "proceed" was read during the current parse
    bool m_streamOpen = false;     // the own header went out on the current connection
    ComPtr<CImplLayerTls> m_tls;
    ComPtr<SYSUtils::IStreamBufSolid> m_input;
    DWORD m_generation = 0;        // moves whenever the input is dropped
    DWORD m_keepAlive = 30000;
    CKeepAlive m_keepAliveTask{this};
    CLayerTimer m_timer;
};

// Creation routine of the layer's class-factory record (answers ILayerXmpp, ILayerSimple, ILayerBase).
void CreateLayerXmppObject(REFIID iid, void** out);
// A new layer through its record; `out` is released first.
void CreateLayerXmpp(ILayerXmpp** out);

} // namespace NETUtils
