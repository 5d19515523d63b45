#include "im/JabberTasks.h"

#include "im/JabberSettings.h"
#include "im/JabberTraffic.h"
#include "model/GUIUser.h"
#include "netutils/JabberStanza.h"
#include "netutils/LayerHttp.h"
#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerHttpsProxy.h"
#include "netutils/LayerTimeout.h"
#include "netutils/LayerTls.h"
#include "netutils/TunnelChainer.h"
#include "netutils/TunnelSockStream.h"
#include "platform/win/Text.h"
#include "runtime/ErrContext.h"
#include "runtime/Log.h"
#include "runtime/TaskGeneric.h"
#include "services/WorkerRuntime.h"

#include <chrono>

using namespace NETUtils;
using SYSUtils::AStrRef;
using SYSUtils::CErrContextGuard;
using SYSUtils::WStrRef;

#define JAB_LOG(level) LOG_SITE_NAMED("velm", u"JabberTasks", level)

namespace {

const WStrRef& OrEmpty(const WStrRef* text)
{
    static const WStrRef none;
    return text ? *text : none;
}

ComPtr<IXmlElement> AsElement(IXmlNamedNode* node) { return ComQIPtr<IXmlElement>(node); }

void SetStreamTo(ILayerXmpp* xmpp, const std::u16string& domain)
{
    IXmlElement* header = xmpp->GetStreamHeader();
    if (!header)
        return;
    const WStrRef value = SYSUtils::WStr(domain);
    if (IXmlAttribute* to = FindObjectByName(header->GetFirstAttribute(), u"to"))
        to->SetValue(value);
    else
        JabberXml::PrependAttribute(header, u"to", value);
}

} // namespace

// ---- topology ---------------------------------------------------------------------------------------

void PutLayerSimple(ComPtr<ITunnel>& top, ILayerSimple* layer)
{
    ComPtr<ITunnel> chained;
    ChainLayerSimple(top, layer, &chained);
    top = chained;
}

void PutLayerEx(ComPtr<ITunnel>& top, ILayerEx* layer)
{
    ComPtr<ITunnel> chained;
    ChainLayerEx(top, layer, &chained);
    top = chained;
}

JabberSocketTopology BuildSocketTopology(CSettingsReg::CConn& conn, const std::string& host, uint16_t port,
                                         int32_t proxyMode)
{
    CErrContextGuard guard(u"Building connection topology (socket level only), ");
    const std::u16string wideHost = win::Utf8ToUtf16(host);
    conn.DetectProxy(wideHost, ReadJabberPortViaProxy());
    if (proxyMode == CSettingsReg::CConn::kProxyNone)
        conn.ProxyType = CSettingsReg::CConn::kProxyNone;

    JabberSocketTopology t;
    t.viaProxy = conn.ProxyType != CSettingsReg::CConn::kProxyNone;

    guard.SetStep(u"Creating socket");
    CreateTunnelSockStream(&t.socket);
    if (t.viaProxy) {
        t.socket->SetAddress(kAddressResolve, conn.Proxy.Port);
        const AStrRef proxyHost = SYSUtils::AStr(win::Utf16ToUtf8(conn.Proxy.Host));
        t.socket->SetHost(&proxyHost);
    } else {
        t.socket->SetAddress(kAddressResolve, port);
        const AStrRef target = SYSUtils::AStr(host);
        t.socket->SetHost(&target);
    }
    t.top = t.socket;
    t.layers = u"socket";

    t.tls = IsJabberTlsPort(port);
    if (t.viaProxy) {
        guard.SetStep(u"Adding Proxy/Http/s layers");
        ComPtr<ILayerHttp> http;
        CreateLayerHttp(&http);
        PutLayerSimple(t.top, ComQIPtr<ILayerSimple>(http.Get()));
        ComPtr<ILayerHttpProxyAuth> auth;
        CreateLayerHttpProxyAuth(&auth);
        PutLayerEx(t.top, ComQIPtr<ILayerEx>(auth.Get()));
        auth->SetHttpLayer(http);
        auth->SetUser(SYSUtils::WStr(conn.ProxyUser));
        auth->SetPassword(SYSUtils::WStr(conn.ProxyPassword));
        auth->SetDomain(SYSUtils::WStr(conn.ProxyRealm));
        ComPtr<ILayerHttpsProxy> connect;
        CreateLayerHttpsProxy(&connect);
        PutLayerSimple(t.top, connect);
        connect->SetTargetHost(SYSUtils::AStr(host));
        connect->SetTargetPort(port);
        connect->SetHttpLayer(auth);
        t.layers += u">http>proxy-auth>https-proxy";
        LogWrite(JAB_LOG(LOG_INFO), u"Jabber connecting through proxy: %s:%d", conn.Proxy.Host.c_str(),
                 static_cast<int>(port));
    }
    if (t.tls) {
        ComPtr<ILayerTls> tls;
        CreateLayerTls(&tls);
        // The certificate names the XMPP host, whatever the socket below leads to.
        tls->SetTargetName(SYSUtils::WStr(wideHost));
        PutLayerSimple(t.top, tls);
        t.layers += u">tls";
        LogWrite(JAB_LOG(LOG_INFO), u"Jabber connecting through TLS");
    }
    return t;
}

JabberXmppTopology BuildXmppTopology(CSettingsReg::CConn& conn, const std::string& host, uint16_t port,
                                     std::u16string_view serviceName, int32_t proxyMode)
{
    CErrContextGuard guard(u"Building connection topology up to XMPP level");
    JabberXmppTopology t;
    static_cast<JabberSocketTopology&>(t) = BuildSocketTopology(conn, host, port, proxyMode);

    guard.SetStep(u"Creating XMPP layer");
    CreateLayerXmpp(&t.xmpp);
    PutLayerSimple(t.top, t.xmpp);
    t.layers += u">xmpp";

    guard.SetStep(u"Config XMPP layer");
    SetStreamTo(t.xmpp, JabberStreamDomain(serviceName, kDefaultJabberDomain, GetSocialChatDomain()));
    // A stream inside TLS from the first byte is secure already; elsewhere STARTTLS follows "Tls", through
    // a proxy too, and its certificate is checked against the XMPP host.
    t.xmpp->SetStartTls(!t.tls && ReadJabberTls());
    t.xmpp->SetTlsTargetName(SYSUtils::WStr(win::Utf8ToUtf16(host)));
    // The worker context sends the keep-alive itself.
    t.xmpp->SetKeepAliveInterval(0);
    return t;
}

// ---- worker context ---------------------------------------------------------------------------------

CWorkCtxBase::CWorkCtxBase() : m_keepAlive(new CKeepAliveSnd(this)) {}

CWorkCtxBase::~CWorkCtxBase()
{
    if (m_jabber)
        m_jabber->SetEvents(static_cast<ILayerJabber::IEvents*>(nullptr));
    if (m_top) {
        m_top->SetEvents(nullptr);
        m_top->Close();
    }
    m_keepAlive->Stop();
}

HRESULT CWorkCtxBase::QueryInterface(REFIID iid, void** out)
{
    if (out && iid == kIID) {
        *out = this;
        AddRef();
        return S_OK;
    }
    return CUnknownGeneric::QueryInterface(iid, out);
}

ComPtr<CWorkCtxBase> CWorkCtxBase::From(IUnknown* context)
{
    ComPtr<CWorkCtxBase> ctx;
    if (context) {
        void* p = nullptr;
        if (SUCCEEDED(context->QueryInterface(kIID, &p)) && p) {
            ctx = static_cast<CWorkCtxBase*>(p);
            static_cast<CWorkCtxBase*>(p)->Release();
        }
    }
    return ctx;
}

void CWorkCtxBase::SetStack(ITunnel* top, ITunnelSockStream* socket, ILayerJabber* jabber)
{
    m_top = top;
    m_socket = socket;
    m_jabber = jabber;
}

void CWorkCtxBase::Attach(CUIMarshal* token)
{
    m_top->SetEvents(static_cast<ITunnel::IEvents*>(&m_events));
    m_jabber->SetEvents(static_cast<ILayerJabber::IEvents*>(&m_events));
    m_token = token;
}

void CWorkCtxBase::BeginClosing()
{

    m_top->ShutdownSend();
    m_closing = true;
    if (SYSUtils::IObjGuidMap* map = CTaskEx::WorkerObjectMap())
        map->Set(kJabberClosingKey, static_cast<IUnknown*>(this));
}

// Removes a worker context from the closing entry once its tunnel reported the end.
class CWorkCtxBase::CEndClosing final : public CTaskGeneric {
public:
    explicit CEndClosing(CWorkCtxBase* ctx) : m_ctx(ctx) {}

private:
    void Run() override
    {
        SYSUtils::IObjGuidMap* map = CTaskEx::WorkerObjectMap();
        if (!map)
            return;
        ComPtr<IUnknown> held;
        map->Get(kJabberClosingKey, &held);
        if (held.Get() == static_cast<IUnknown*>(m_ctx.Get()))
            map->Set(kJabberClosingKey, nullptr);
    }
    ComPtr<CWorkCtxBase> m_ctx;
};

void CWorkCtxBase::EndClosing()
{
    // The stack is still inside the event that ended it: the closing entry goes in a task of its own.
    if (WorkerRuntime* rt = WorkerRuntime::Instance())
        if (SYSUtils::ITaskProcessor* worker = rt->Worker()) {
            ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CEndClosing(this));
            worker->Push(task);
        }
}

void CWorkCtxBase::OnTunnelState(DWORD state)
{

    ComPtr<CWorkCtxBase> hold(this);
    const bool up = (state & kJabberTunnelUp) != 0;
    enum { kNone, kConnect, kDisconnect } task = kNone;
    NetAddress peer;
    if (!m_connected && up) {
        m_keepAlive->Begin();
        if (m_socket)
            m_socket->GetAddress(&peer);
        task = kConnect;
    } else if (m_connected && !up) {
        task = kDisconnect;
    }
    m_connected = up;
    if (!up && m_closing) {
        EndClosing();
        return;
    }
    if (task == kConnect)
        PostJabEvent<&IJabberGuiEvents::OnConnect>(m_token, m_owner, peer.address, peer.port);
    else if (task == kDisconnect)
        PostJabEvent<&IJabberGuiEvents::OnDisconnect>(m_token, m_owner);
}

// ---- events -----------------------------------------------------------------------------------------

HRESULT CWorkCtxBase::CEvents::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == ITunnel::IEvents::kIID || iid == SYSUtils::IServer::IEvents::kIID)
        *out = static_cast<ITunnel::IEvents*>(this);
    else if (iid == ILayerJabber::IEvents::kIID || iid == ILayerXmpp::IEvents::kIID)
        *out = static_cast<ILayerJabber::IEvents*>(this);
    else if (iid == ILayerXmpp::ILogger::kIID)
        *out = static_cast<ILayerXmpp::ILogger*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

template <auto Op, class... In>
void CWorkCtxBase::CEvents::Post(In&&... values)
{
    PostJabEvent<Op>(m_owner->m_token, m_owner->m_owner, std::forward<In>(values)...);
}

void CWorkCtxBase::CEvents::OnError(SYSUtils::IErrorInfoEx* error)
{
    // A failure of a closing connection is its end (the chain was reset and reports nothing more).
    if (m_owner->m_closing) {
        m_owner->EndClosing();
        return;
    }
    Post<&IJabberGuiEvents::OnError>(error);
}

void CWorkCtxBase::CEvents::OnTunnelState(DWORD state) { m_owner->OnTunnelState(state); }

void CWorkCtxBase::CEvents::OnJabberPresence(IXmlElement* stanza, const WStrRef* bareJid, const WStrRef* resource,
                                             LONG priority, const WStrRef* status, const WStrRef* statusDesc)
{
    Post<&IJabberGuiEvents::OnJabberPresence>(stanza, OrEmpty(bareJid), OrEmpty(resource),
                                              static_cast<int32_t>(priority), OrEmpty(status), OrEmpty(statusDesc));
}

void CWorkCtxBase::CEvents::OnJabberRoster(IXmlElement* iq, IXmlNamedNode* firstItem)
{
    Post<&IJabberGuiEvents::OnJabberRoster>(iq, AsElement(firstItem).Get());
}

void CWorkCtxBase::CEvents::OnJabberMsg(IXmlElement* stanza, const WStrRef* bareJid, const WStrRef* resource,
                                        const WStrRef* body, const WStrRef* type, bool composing,
                                        const WStrRef* chatId, bool rtl)
{
    Post<&IJabberGuiEvents::OnJabberMsg>(stanza, OrEmpty(bareJid), OrEmpty(resource), OrEmpty(body), OrEmpty(type),
                                         composing, OrEmpty(chatId), rtl);
}

void CWorkCtxBase::CEvents::OnJabberVCard(IXmlNamedNode* firstChild, const WStrRef* bareJid, bool own, LONG reserved)
{
    Post<&IJabberGuiEvents::OnJabberVCard>(AsElement(firstChild).Get(), OrEmpty(bareJid), own, reserved != 0);
}

void CWorkCtxBase::CEvents::OnJabberVCardError(IXmlElement* vcard, const WStrRef* bareJid, bool own)
{
    Post<&IJabberGuiEvents::OnJabberVCardError>(vcard, OrEmpty(bareJid), own);
}

void CWorkCtxBase::CEvents::OnJabberSubscribe(IXmlElement* stanza, const WStrRef* bareJid, bool subscribe,
                                              const WStrRef* text)
{
    Post<&IJabberGuiEvents::OnJabberSubscribe>(stanza, OrEmpty(bareJid), subscribe, OrEmpty(text));
}

void CWorkCtxBase::CEvents::OnJabberSubscribeReply(IXmlElement* stanza, const WStrRef* bareJid, bool subscribed)
{
    Post<&IJabberGuiEvents::OnJabberSubscribeReply>(stanza, OrEmpty(bareJid), subscribed);
}

void CWorkCtxBase::CEvents::OnJabberPrefs(IXmlNamedNode* first)
{
    Post<&IJabberGuiEvents::OnJabberPrefs>(AsElement(first).Get());
}

void CWorkCtxBase::CEvents::OnJabberBlacklist(IXmlNamedNode* firstItem)
{
    Post<&IJabberGuiEvents::OnJabberBlacklist>(AsElement(firstItem).Get());
}

void CWorkCtxBase::CEvents::OnJabberConnected() { Post<&IJabberGuiEvents::OnJabberConnected>(); }

void CWorkCtxBase::CEvents::OnJabberBind(const WStrRef* jid) { Post<&IJabberGuiEvents::OnJabberBind>(OrEmpty(jid)); }

void CWorkCtxBase::CEvents::OnJabberXcpPush(IXmlElement* iq, IXmlNamedNode* firstItem)
{
    Post<&IJabberGuiEvents::OnJabberXcpPush>(iq, AsElement(firstItem).Get());
}

void CWorkCtxBase::CEvents::OnJabberQueryPrivate(IXmlElement* iq, IXmlNamedNode* first)
{
    Post<&IJabberGuiEvents::OnJabberQueryPrivate>(iq, AsElement(first).Get());
}

void CWorkCtxBase::CEvents::OnJabberRcvUnknown(const WStrRef* bareJid, bool own)
{
    Post<&IJabberGuiEvents::OnJabberRcvUnknown>(OrEmpty(bareJid), own);
}

void CWorkCtxBase::CEvents::OnXmppLog(IXmlElement* element, bool outgoing, bool)
{
    LogJabTraffic(element, outgoing);
}

// ---- keep-alive -------------------------------------------------------------------------------------

CWorkCtxBase::CKeepAliveSnd::CKeepAliveSnd(CWorkCtxBase* owner) : m_owner(owner), m_period(ReadJabberKeepAlive()) {}

void CWorkCtxBase::CKeepAliveSnd::SendNow()
{
    try {
        if (!m_element)
            m_element = JabberXml::NewText(WStrRef(u" "));
        ILayerJabber* jabber = m_owner->Jabber();
        ILayerXmpp* xmpp = jabber ? jabber->GetXmppLayer() : nullptr;
        if (xmpp)
            xmpp->SendNode(m_element);
    } catch (...) {
        // A stream that is down takes nothing; the next expiry tries again.
    }
}

bool CWorkCtxBase::CKeepAliveSnd::OnTimer()
{
    SendNow();
    try {
        Start(m_period);
    } catch (...) {
    }
    return true;
}

// ---- tasks ------------------------------------------------------------------------------------------

void CTaskEx_JabInit::Run(IUnknown*)
{
    CErrContextGuard guard(u"Jabber worker init ", u"Creating Ctx");
    ComPtr<CWorkCtxBase> ctx(new CWorkCtxBase);
    ctx->SetOwner(m_ctx);

    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();

    const std::string host(m_host.View());
    JabberXmppTopology t = BuildXmppTopology(conn, host, m_port, m_serviceName, m_proxyMode);
    t.xmpp->SetLogger(ctx->Logger());

    guard.SetStep(u"Adding Jabber layer");
    ComPtr<ILayerJabber> jabber;
    CreateLayerJabber(&jabber);
    ComPtr<ITunnel> top = t.top;
    PutLayerSimple(top, jabber);
    jabber->SetXmppLayer(t.xmpp);

    guard.SetStep(u"Config Jabber layer");
    jabber->SetDomain(SYSUtils::WStr(win::Utf8ToUtf16(m_domain.View())));
    jabber->SetUser(SYSUtils::WStr(win::Utf8ToUtf16(m_user.View())));
    jabber->SetPassword(SYSUtils::WStr(win::Utf8ToUtf16(m_password.View())));
    jabber->SetResource(SYSUtils::WStr(win::Utf8ToUtf16(m_resource.View())));
    jabber->SetOwnVCardRequests(m_requestOwnVCard);
    jabber->SetServiceName(SYSUtils::WStr(m_serviceName));

    ComPtr<ILayerTimeout> timeout;
    CreateLayerTimeoutConnect(&timeout);
    timeout->SetTimeout(kJabberConnectTimeout);
    PutLayerEx(top, timeout);

    guard.SetStep(u"Finalyzing");
    ctx->SetStack(top, t.socket, jabber);
    ctx->Attach(m_owner);
    if (SYSUtils::IObjGuidMap* map = WorkerObjectMap())
        map->Set(m_ctxGuid, static_cast<IUnknown*>(ctx.Get()));
    LogWrite(JAB_LOG(LOG_INFO), u"Jabber connection stack: %s", t.layers.c_str());
    top->Connect();
}

void CTaskEx_FlushOut::Run(IUnknown* context)
{
    ComPtr<CWorkCtxBase> ctx = CWorkCtxBase::From(context);
    if (!ctx || !ctx->IsConnected())
        return;
    ctx->BeginClosing();
}

void CTaskEx_GetProxy::Run(IUnknown*)
{
    int32_t type = CSettingsReg::CConn::kProxyNone;
    try {
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.Load();
        conn.DetectProxy(m_host, ReadJabberPortViaProxy());
        type = conn.ProxyType;
    } catch (...) {
        // Detection never fails the caller: the connection goes direct.
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_proxyType = type;
    m_set = true;
    m_done.notify_all();
}

bool CTaskEx_GetProxy::Wait(DWORD ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_set; });
}

CTaskEx_JabOut_SetPresence::CTaskEx_JabOut_SetPresence(int32_t status, std::u16string_view description,
                                                       IXmlElement* extra)
    : m_status(JabberPresenceStatusToSend(status)), m_description(KeepText(description)), m_extra(extra)
{
}

void CTaskEx_JabOut::Run(IUnknown* context)
{
    ComPtr<CWorkCtxBase> ctx = CWorkCtxBase::From(context);
    if (!ctx || !ctx->Jabber())
        return;
    Send(ctx->Jabber());
}
