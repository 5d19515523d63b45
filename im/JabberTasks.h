// The XMPP connection of a context on the shared web worker. The connect task builds the stack of
// network layers (socket, optional HTTP proxy tunnel, optional TLS, XMPP stream, Jabber protocol,
// connect time-out) and a worker context that owns it, hears every event of the stack and turns each
// into a GUI task for its context. Every outgoing request of a context is a small worker task that
// calls one operation of the Jabber layer.
#pragma once

#include "im/JabberEventTasks.h"
#include "netutils/LayerJabber.h"
#include "netutils/LayerXmpp.h"
#include "netutils/Tunnel.h"
#include "runtime/ComPtr.h"
#include "runtime/SettingsReg.h"
#include "runtime/StrRef.h"
#include "runtime/TimerBase.h"
#include "runtime/UnknownGeneric.h"
#include "services/TaskEx.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// The key under which worker contexts whose sending side was shut down wait for the tunnel's end.
inline constexpr GUID kJabberClosingKey = MakeGuid("6F1C2A94-3D5B-4E7A-9B08-2C4D6E8FA135");
// The state bit of a tunnel that is up.
inline constexpr DWORD kJabberTunnelUp = NETUtils::StateReceive;

// The socket-level stack of a connection.
struct JabberSocketTopology {
    ComPtr<NETUtils::ITunnel> top;
    ComPtr<NETUtils::ITunnelSockStream> socket;
    bool viaProxy = false;
    bool tls = false;    // TLS from the first byte
    std::u16string layers; // the layers bottom to top, for the log and diagnostics
};

// The stack up to the XMPP stream layer.
struct JabberXmppTopology : JabberSocketTopology {
    ComPtr<NETUtils::ILayerXmpp> xmpp;
};

// Puts a layer on the current top through the chainer of its kind; the chained tunnel becomes the top.
void PutLayerSimple(ComPtr<NETUtils::ITunnel>& top, NETUtils::ILayerSimple* layer);
void PutLayerEx(ComPtr<NETUtils::ITunnel>& top, NETUtils::ILayerEx* layer);

// Socket, then (via a proxy) HTTP, proxy authentication and the CONNECT tunnel, then TLS on ports 443
// and 5223. `conn` is the loaded Conn group; its proxy type is resolved here (proxy mode 3 forces a
// direct connection). Raises SYSUtilsException with the failing step.
JabberSocketTopology BuildSocketTopology(CSettingsReg::CConn& conn, const std::string& host, uint16_t port,
                                         int32_t proxyMode);
// The socket-level stack with the XMPP stream layer on top, its stream header addressed to the
// service's domain and STARTTLS as "Tls" asks (never inside TLS from the first byte). Every
// certificate is checked against `host`, never the proxy.
JabberXmppTopology BuildXmppTopology(CSettingsReg::CConn& conn, const std::string& host, uint16_t port,
                                     std::u16string_view serviceName, int32_t proxyMode);

// The worker-side half of a context's connection: owns the stack and posts its events to the context.
class CWorkCtxBase : public CUnknownGeneric {
public:
    static constexpr IID kIID = MakeGuid("0B7A4E61-5C2D-4F38-A1E9-7D3B6C2F8E40");

    // The stack's sink: tunnel events, Jabber events and the traffic log; it lives as long as the
    // worker context and counts nothing.
    class CEvents final : public NETUtils::ITunnel::IEvents,
                          public NETUtils::ILayerJabber::IEvents,
                          public NETUtils::ILayerXmpp::ILogger {
    public:
        explicit CEvents(CWorkCtxBase* owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }

        void OnError(SYSUtils::IErrorInfoEx* error) override;
        void OnTunnelState(DWORD state) override;
        void OnTunnelDataIn(const SYSUtils::BufferRef*) override {}
        void OnXmppRcv(NETUtils::IXmlElement*, int*) override {}
        void OnJabberPresence(NETUtils::IXmlElement* stanza, const SYSUtils::WStrRef* bareJid,
                              const SYSUtils::WStrRef* resource, LONG priority, const SYSUtils::WStrRef* status,
                              const SYSUtils::WStrRef* statusDesc) override;
        void OnJabberRoster(NETUtils::IXmlElement* iq, NETUtils::IXmlNamedNode* firstItem) override;
        void OnJabberMsg(NETUtils::IXmlElement* stanza, const SYSUtils::WStrRef* bareJid,
                         const SYSUtils::WStrRef* resource, const SYSUtils::WStrRef* body,
                         const SYSUtils::WStrRef* type, bool composing, const SYSUtils::WStrRef* chatId,
                         bool rtl) override;
        void OnJabberVCard(NETUtils::IXmlNamedNode* firstChild, const SYSUtils::WStrRef* bareJid, bool own,
                           LONG reserved) override;
        void OnJabberVCardError(NETUtils::IXmlElement* vcard, const SYSUtils::WStrRef* bareJid, bool own) override;
        void OnJabberSubscribe(NETUtils::IXmlElement* stanza, const SYSUtils::WStrRef* bareJid, bool subscribe,
                               const SYSUtils::WStrRef* text) override;
        void OnJabberSubscribeReply(NETUtils::IXmlElement* stanza, const SYSUtils::WStrRef* bareJid,
                                    bool subscribed) override;
        void OnJabberPrefs(NETUtils::IXmlNamedNode* first) override;
        void OnJabberBlacklist(NETUtils::IXmlNamedNode* firstItem) override;
        void OnJabberConnected() override;
        void OnJabberBind(const SYSUtils::WStrRef* jid) override;
        void OnJabberXcpPush(NETUtils::IXmlElement* iq, NETUtils::IXmlNamedNode* firstItem) override;
        void OnJabberQueryPrivate(NETUtils::IXmlElement* iq, NETUtils::IXmlNamedNode* first) override;
        void OnJabberRcvUnknown(const SYSUtils::WStrRef* bareJid, bool own) override;
        void OnXmppLog(NETUtils::IXmlElement* element, bool outgoing, bool complete) override;

    private:
        template <auto Op, class... In>
        void Post(In&&... values);

        CWorkCtxBase* const m_owner;
    };

    // The whitespace keep-alive: a one-shot timer of the worker thread that re-arms itself. Counted (the
    // armed schedule holds it); the worker context stops it before it goes.
    class CKeepAliveSnd final : public SYSUtils::CTimerBase {
    public:
        // Reads "Jabber Keep-Alive" (300000 ms when missing).
        explicit CKeepAliveSnd(CWorkCtxBase* owner);
        DWORD Period() const { return m_period; }
        // Arms the first expiry.
        void Begin() { Start(m_period); }
        // Sends the keep-alive now (the expiry's work); failures are swallowed.
        void SendNow();

    protected:
        bool OnTimer() override;

    private:
        ~CKeepAliveSnd() override = default;
        CWorkCtxBase* const m_owner;
        DWORD m_period;
        ComPtr<NETUtils::IXmlNamedNode> m_element;
    };

    CWorkCtxBase();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return CUnknownGeneric::AddRef(); }
    ULONG Release() override { return CUnknownGeneric::Release(); }
    // The worker context behind a worker task's context argument, or null.
    static ComPtr<CWorkCtxBase> From(IUnknown* context);

    void SetOwner(IJabberGuiEvents* owner) { m_owner = owner; }
    IJabberGuiEvents* Owner() const { return m_owner; }
    NETUtils::ILayerJabber* Jabber() const { return m_jabber.Get(); }
    NETUtils::ITunnel* Top() const { return m_top.Get(); }
    NETUtils::ITunnelSockStream* Socket() const { return m_socket.Get(); }
    CUIMarshal* Token() const { return m_token.Get(); }
    bool IsConnected() const { return m_connected; }
    bool IsClosing() const { return m_closing; }
    CKeepAliveSnd& KeepAlive() { return *m_keepAlive; }
    NETUtils::ILayerXmpp::ILogger* Logger() { return &m_events; }

    // The connect task's and the flush task's steps.
    void SetStack(NETUtils::ITunnel* top, NETUtils::ITunnelSockStream* socket, NETUtils::ILayerJabber* jabber);
    void Attach(CUIMarshal* token);
    void BeginClosing();

private:
    class CEndClosing;
    ~CWorkCtxBase() override;
    void OnTunnelState(DWORD state);
    void EndClosing();

    IJabberGuiEvents* m_owner = nullptr;
    ComPtr<NETUtils::ILayerJabber> m_jabber;
    ComPtr<NETUtils::ITunnel> m_top;
    ComPtr<NETUtils::ITunnelSockStream> m_socket;
    ComPtr<CUIMarshal> m_token;
    CEvents m_events{this};
    bool m_connected = false;
    bool m_closing = false;
    ComPtr<CKeepAliveSnd> m_keepAlive;
};

// The connect request, filled by a context on the GUI thread.
class CTaskEx_JabInit : public CTaskEx {
public:
    SYSUtils::AStrRef m_domain;
    SYSUtils::AStrRef m_user;
    SYSUtils::AStrRef m_password;
    SYSUtils::AStrRef m_resource;
    SYSUtils::AStrRef m_host;
    uint16_t m_port = 0;
    bool m_requestOwnVCard = false;
    GUID m_ctxGuid{};
    IJabberGuiEvents* m_ctx = nullptr;
    std::u16string m_serviceName;
    int32_t m_proxyMode = 0;

    void Run(IUnknown* context) override;
};

// Shuts down the sending side of a connected worker context and keeps the context under the closing
// key until its tunnel reports the end.
class CTaskEx_FlushOut : public CTaskEx {
public:
    void Run(IUnknown* context) override;
};

// Resolves the proxy for an XMPP host on the worker; the GUI thread waits for it.
class CTaskEx_GetProxy : public CTaskEx {
public:
    explicit CTaskEx_GetProxy(std::u16string host) : m_host(std::move(host)) {}
    void Run(IUnknown* context) override;
    // True once Run finished within `ms`.
    bool Wait(DWORD ms);
    int32_t ProxyType() const { return m_proxyType; }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_set = false;
    int32_t m_proxyType = CSettingsReg::CConn::kProxyNone;
    std::u16string m_host;
};

// An outgoing request of a context: runs one operation of its worker context's Jabber layer. Without a
// worker context (the connect failed, or the context aborted its token) it does nothing.
class CTaskEx_JabOut : public CTaskEx {
public:
    void Run(IUnknown* context) final;

protected:
    virtual void Send(NETUtils::ILayerJabber* jabber) = 0;
};

// Keeps a text for a task: a text without holder is copied.
inline SYSUtils::WStrRef KeepText(const SYSUtils::WStrRef& text)
{
    SYSUtils::WStrRef kept;
    kept.Assign(text);
    return kept;
}
inline SYSUtils::WStrRef KeepText(std::u16string_view text) { return SYSUtils::WStr(text); }

class CTaskEx_JabOut_SelfVCardUpdate : public CTaskEx_JabOut {
public:
    CTaskEx_JabOut_SelfVCardUpdate(NETUtils::IXmlElement* vcard, bool resendPresence, LONG revision)
        : m_vcard(vcard), m_flag(resendPresence), m_revision(revision) {}
    void Send(NETUtils::ILayerJabber* j) override { j->PublishVCard(m_vcard, m_flag, m_revision); }
    NETUtils::IXmlElement* Content() const { return m_vcard.Get(); }
    bool ResendsPresence() const { return m_flag; }
    LONG Revision() const { return m_revision; }

private:
    ComPtr<NETUtils::IXmlElement> m_vcard;
    bool m_flag;
    LONG m_revision;
};

class CTaskEx_JabOut_GetVCard : public CTaskEx_JabOut {
public:
    explicit CTaskEx_JabOut_GetVCard(std::u16string_view jid) : m_jid(KeepText(jid)) {}
    void Send(NETUtils::ILayerJabber* j) override { j->RequestVCard(m_jid); }
    std::u16string Jid() const { return std::u16string(m_jid.View()); }

private:
    SYSUtils::WStrRef m_jid;
};

// The carrier of application messages: one chunk of the encoded message in the body.
class CTaskEx_JabOut_SendMsg : public CTaskEx_JabOut {
public:
    CTaskEx_JabOut_SendMsg(std::u16string_view to, std::u16string_view body, std::u16string_view type,
                           std::u16string_view chatId)
        : m_to(KeepText(to)), m_body(KeepText(body)), m_type(KeepText(type)), m_chatId(KeepText(chatId)) {}
    void Send(NETUtils::ILayerJabber* j) override
    {
        j->SendChatMessage(m_to, m_body, m_type, false, m_chatId, nullptr, false);
    }
    std::u16string To() const { return std::u16string(m_to.View()); }
    std::u16string Body() const { return std::u16string(m_body.View()); }
    std::u16string Type() const { return std::u16string(m_type.View()); }

private:
    SYSUtils::WStrRef m_to, m_body, m_type, m_chatId;
};

class CTaskEx_JabOut_SendChatMsg : public CTaskEx_JabOut {
public:
    CTaskEx_JabOut_SendChatMsg(std::u16string_view to, std::u16string_view displayName, std::u16string_view body,
                               std::u16string_view type, bool composing, std::u16string_view chatId,
                               NETUtils::IXmlElement* extra, bool rightToLeft)
        : m_to(KeepText(to)), m_name(KeepText(displayName)), m_body(KeepText(body)), m_type(KeepText(type)),
          m_composing(composing), m_chatId(KeepText(chatId)), m_extra(extra), m_rtl(rightToLeft) {}
    void Send(NETUtils::ILayerJabber* j) override
    {
        j->SendNamedChatMessage(m_to, m_name, m_body, m_type, m_composing, m_chatId, m_extra, m_rtl);
    }
    std::u16string To() const { return std::u16string(m_to.View()); }
    std::u16string Body() const { return std::u16string(m_body.View()); }
    bool Composing() const { return m_composing; }
    std::u16string ChatId() const { return std::u16string(m_chatId.View()); }
    NETUtils::IXmlElement* Extra() const { return m_extra.Get(); }
    bool RightToLeft() const { return m_rtl; }

private:
    SYSUtils::WStrRef m_to, m_name, m_body, m_type;
    bool m_composing;
    SYSUtils::WStrRef m_chatId;
    ComPtr<NETUtils::IXmlElement> m_extra;
    bool m_rtl;
};

class CTaskEx_JabOut_SetPresence : public CTaskEx_JabOut {
public:
    // Statuses from 5 on go out as 2.
    CTaskEx_JabOut_SetPresence(int32_t status, std::u16string_view description, NETUtils::IXmlElement* extra);
    void Send(NETUtils::ILayerJabber* j) override { j->SendPresence(m_status, m_description, m_extra); }
    int32_t Status() const { return m_status; }
    NETUtils::IXmlElement* Extra() const { return m_extra.Get(); }

private:
    int32_t m_status;
    SYSUtils::WStrRef m_description;
    ComPtr<NETUtils::IXmlElement> m_extra;
};

class CTaskEx_JabOut_AllowSubscribtion : public CTaskEx_JabOut {
public:
    explicit CTaskEx_JabOut_AllowSubscribtion(std::u16string_view jid) : m_jid(KeepText(jid)) {}
    void Send(NETUtils::ILayerJabber* j) override { j->ReplySubscription(m_jid, true); }
    std::u16string Jid() const { return std::u16string(m_jid.View()); }

private:
    SYSUtils::WStrRef m_jid;
};

class CTaskEx_JabOut_RequestSubscription : public CTaskEx_JabOut {
public:
    CTaskEx_JabOut_RequestSubscription(std::u16string_view jid, NETUtils::IXmlElement* extra)
        : m_jid(KeepText(jid)), m_extra(extra) {}
    void Send(NETUtils::ILayerJabber* j) override { j->Subscribe(m_jid, m_extra); }
    std::u16string Jid() const { return std::u16string(m_jid.View()); }
    NETUtils::IXmlElement* Extra() const { return m_extra.Get(); }

private:
    SYSUtils::WStrRef m_jid;
    ComPtr<NETUtils::IXmlElement> m_extra;
};

class CTaskEx_JabOut_RemoveUser : public CTaskEx_JabOut {
public:
    CTaskEx_JabOut_RemoveUser(std::u16string_view jid, bool unsubscribeOnly)
        : m_jid(KeepText(jid)), m_flag(unsubscribeOnly) {}
    void Send(NETUtils::ILayerJabber* j) override { j->RemoveContact(m_jid, m_flag); }
    std::u16string Jid() const { return std::u16string(m_jid.View()); }
    bool UnsubscribeOnly() const { return m_flag; }

private:
    SYSUtils::WStrRef m_jid;
    bool m_flag;
};

class CTaskEx_JabOut_SetUser : public CTaskEx_JabOut {
public:
    CTaskEx_JabOut_SetUser(std::u16string_view jid, std::u16string_view name, NETUtils::IXmlElement* groups)
        : m_jid(KeepText(jid)), m_name(KeepText(name)), m_groups(groups) {}
    void Send(NETUtils::ILayerJabber* j) override { j->RosterSetItem(m_jid, m_name, m_groups); }

private:
    SYSUtils::WStrRef m_jid, m_name;
    ComPtr<NETUtils::IXmlElement> m_groups;
};

// Carries one element to a Jabber layer operation.
template <void (NETUtils::ILayerJabber::*Op)(NETUtils::IXmlElement*)>
class CTaskEx_JabOut_Element : public CTaskEx_JabOut {
public:
    explicit CTaskEx_JabOut_Element(NETUtils::IXmlElement* element) : m_element(element) {}
    void Send(NETUtils::ILayerJabber* j) override { (j->*Op)(m_element); }
    NETUtils::IXmlElement* Element() const { return m_element.Get(); }

private:
    ComPtr<NETUtils::IXmlElement> m_element;
};
using CTaskEx_JabOut_SetGroup = CTaskEx_JabOut_Element<&NETUtils::ILayerJabber::SendRosterQuery>;
using CTaskEx_JabOut_SelfPrefsUpdate = CTaskEx_JabOut_Element<&NETUtils::ILayerJabber::SetPrivatePrefs>;
using CTaskEx_JabOut_SetBlacklist = CTaskEx_JabOut_Element<&NETUtils::ILayerJabber::SetPrivacyList>;
using CTaskEx_JabOut_Send = CTaskEx_JabOut_Element<&NETUtils::ILayerJabber::SendElement>;

class CTaskEx_JabOut_SendDisconnectToUser : public CTaskEx_JabOut {
public:
    explicit CTaskEx_JabOut_SendDisconnectToUser(std::u16string_view jid) : m_jid(KeepText(jid)) {}
    void Send(NETUtils::ILayerJabber* j) override { j->SendUnavailable(m_jid); }

private:
    SYSUtils::WStrRef m_jid;
};

// Kinds: 0 roster, 1 privacy lists, 2 own vCard (only with the request-own-vCard flag), 3 private
// preferences.
class CTaskEx_JabOut_DoAuthorization : public CTaskEx_JabOut {
public:
    explicit CTaskEx_JabOut_DoAuthorization(LONG kind) : m_kind(kind) {}
    void Send(NETUtils::ILayerJabber* j) override { j->Fetch(m_kind); }
    LONG Kind() const { return m_kind; }

private:
    LONG m_kind;
};
