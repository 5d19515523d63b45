#include "netutils/ProxyTalkCtx.h"

#include "netutils/LayerHttp.h"
#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerHttpsProxy.h"
#include "netutils/NetUtils.h"
#include "netutils/ResolveIPv4Address.h"
#include "netutils/SSLSocket.h"
#include "netutils/TunnelChainer.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/ThreadCtx.h"

#define PROXY_SITE(level) LOG_SITE_NAMED("avsc", u"SSLSocket", level)

void ReleaseCallingThreadContext()
{
    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(ctx.ReleaseAndGetAddressOf());
    if (ctx)
        ctx->ReleaseThread();
}

// The bottom of the chain: the relay socket itself, talking raw bytes to the proxy.
class CProxyTalkCtx::CTunnel final : public NETUtils::CImplTunnel {
public:
    explicit CTunnel(CSSLSocket* socket) : m_socket(socket) {}
    // The socket is closing: the chain no longer reaches it.
    void Detach() { m_socket.store(nullptr); }

    void SetProxy(const CProxyParams& proxy)
    {
        std::lock_guard g(m_cs);
        m_host = proxy.m_Host;
        m_port = proxy.m_Port;
    }
    bool TakeConnectRequest(CIPEndPoint& proxy)
    {
        std::lock_guard g(m_cs);
        if (!std::exchange(m_bConnectRequested, false))
            return false;
        proxy = CIPEndPoint(ResolveIPv4Address(win::Utf16ToUtf8(m_host)), m_port);
        return true;
    }
    // The socket reached the proxy: the chain hears that its bottom is open.
    void ReportConnected()
    {
        m_state.store(NETUtils::StateOpen);
        if (ComPtr<NETUtils::ITunnel::IEvents> sink = Sink())
            sink->OnTunnelState(NETUtils::StateOpen);
    }
    void ReportData(const BYTE* bytes, DWORD length)
    {
        SYSUtils::BufferRef block(const_cast<BYTE*>(bytes), length);
        if (ComPtr<NETUtils::ITunnel::IEvents> sink = Sink())
            sink->OnTunnelDataIn(&block);
    }

    DWORD GetState() override { return m_state.load(); }
    // Closes the socket and makes it anew, so that it can connect again.
    void Close() override
    {
        m_state.store(0);
        if (CSSLSocket* socket = m_socket.load()) {
            socket->CASocket::Close();
            socket->Create();
        }
    }
    // Only recorded: the socket's connect starts once the call into the chain that asked for it has
    // returned (TakeConnectRequest), so that its completion never finds the chain busy.
    void Connect() override
    {
        std::lock_guard g(m_cs);
        m_state.store(NETUtils::StateConnecting);
        m_bConnectRequested = true;
    }
    // Starts a connect the chain asked for by itself (again after a proxy closed on its 407).
    void StartRequestedConnect()
    {
        CIPEndPoint proxy;
        CSSLSocket* socket = m_socket.load();
        if (socket && TakeConnectRequest(proxy))
            socket->ConnectToProxy(proxy);
    }
    void ShutdownReceive() override {}
    void ShutdownSend() override
    {
        if (CSSLSocket* socket = m_socket.load())
            socket->Shutdown(winsock::SD_SEND);
    }
    DWORD Send(const SYSUtils::BufferRef* data) override
    {
        CSSLSocket* socket = m_socket.load();
        if (!data || !socket)
            return 0;
        const DWORD length = data->Length();
        if (length > kMaxSend)
            return length; // more than one block: nothing goes out
        CObjPtr<CSSLSend> send = new CSSLSend(data->Data(), length);
        socket->BeginSend(send->m_block.GetData(), send->m_dwLength, CObjPtr<CAObject>(send.Get()));
        return length;
    }
    bool Post(const SYSUtils::BufferRef* data) override
    {
        Send(data);
        return true;
    }

private:
    ~CTunnel() override = default;

    std::atomic<CSSLSocket*> m_socket;
    std::atomic<DWORD> m_state{0};
    std::mutex m_cs;
    std::u16string m_host;    // guarded by m_cs
    WORD m_port = 0;          // guarded by m_cs
    bool m_bConnectRequested = false; // guarded by m_cs
};

// The receiver at the top of the chain.
class CProxyTalkCtx::CEvents final : public SYSUtils::CImplUncounted<NETUtils::ITunnel::IEvents> {
public:
    explicit CEvents(CProxyTalkCtx* ctx, CSSLSocket* socket) : m_ctx(ctx), m_socket(socket) {}
    void* FindInterface(REFIID iid) override
    {
        return SYSUtils::FindIn<NETUtils::ITunnel::IEvents, SYSUtils::IServer::IEvents>(this, iid);
    }
    void Detach()
    {
        std::lock_guard g(m_cs);
        m_ctx = nullptr;
        m_socket = nullptr;
    }

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        if (CObjPtr<CSSLSocket> socket = Socket()) {
            SYSUtils::WStrRef description;
            if (error)
                error->GetDescription(description);
            LogWrite(PROXY_SITE(LOG_ERROR), u"SSL : proxy tunnel failed (0x%X) %s", unsigned(error ? error->GetHResult() : 0),
                     description.c_str() ? description.c_str() : u"");
            socket->ReportError(CSSLSocket::kErrorNotSsl);
        }
    }
    void OnTunnelState(DWORD state) override
    {
        CProxyTalkCtx* ctx = nullptr;
        CObjPtr<CSSLSocket> socket = Socket(&ctx);
        if (!socket || !(state & NETUtils::StateConnected) || !ctx->m_bProxyPhase.exchange(false))
            return;
        socket->ReportState(SSLSocketEvents::kStageProxyOpen);
        socket->StartHandshake();
    }
    // Bytes that followed the proxy's answer in its last block belong to the relay server.
    void OnTunnelDataIn(const SYSUtils::BufferRef* data) override
    {
        CProxyTalkCtx* ctx = nullptr;
        CObjPtr<CSSLSocket> socket = Socket(&ctx);
        if (socket && data && data->Length() && !ctx->m_bProxyPhase.load())
            socket->HandleReceived(data->Data(), data->Length());
    }

private:
    ~CEvents() override = default;
    CObjPtr<CSSLSocket> Socket(CProxyTalkCtx** ctx = nullptr)
    {
        std::lock_guard g(m_cs);
        if (ctx)
            *ctx = m_ctx;
        return CObjPtr<CSSLSocket>(m_socket);
    }

    std::mutex m_cs;
    CProxyTalkCtx* m_ctx;   // guarded by m_cs
    CSSLSocket* m_socket;   // guarded by m_cs
};

CProxyTalkCtx::CProxyTalkCtx(CSSLSocket* socket)
    : m_tunnel(new CTunnel(socket)), m_events(new CEvents(this, socket))
{
}

CProxyTalkCtx::~CProxyTalkCtx() { Close(); }

void CProxyTalkCtx::ConnectChain(const CProxyParams& proxy, const CIPEndPoint& target)
{
    LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 2");
    m_bProxyPhase.store(true);
    m_tunnel->SetProxy(proxy);
    LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 3");
    std::lock_guard chainCall(m_csChainCall);
    std::lock_guard g(m_cs);
    // The CONNECT layer joins host and port itself: the host is the dotted address alone.
    std::string host = win::Utf16ToUtf8(target.ToString());
    host.resize(host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
    if (m_chain) {
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 4.1");
        m_chain->Close();
        // A reused chain tunnels to this connect's server, not to the one it was made for.
        m_connect->SetTargetHost(SYSUtils::AStrRef(host.c_str()));
        m_connect->SetTargetPort(target.m_wPort);
    } else {
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 4.2");
        NetUtilsInitialize();
        ComPtr<NETUtils::ILayerHttp> http;
        NETUtils::CreateLayerHttp(&http);
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 5");
        ComPtr<NETUtils::ITunnel> chain;
        NETUtils::ChainLayerSimple(m_tunnel.Get(), ComQIPtr<NETUtils::ILayerSimple>(http.Get()), &chain);
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 6");
        ComPtr<NETUtils::ILayerHttpProxyAuth> auth;
        NETUtils::CreateLayerHttpProxyAuth(&auth);
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 7");
        ComPtr<NETUtils::ITunnel> authChain;
        NETUtils::ChainLayerEx(chain.Get(), ComQIPtr<NETUtils::ILayerEx>(auth.Get()), &authChain);
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 8");
        auth->SetHttpLayer(http.Get());
        auth->SetUser(SYSUtils::WStrRef(proxy.m_User.c_str()));
        auth->SetPassword(SYSUtils::WStrRef(proxy.m_Password.c_str()));
        auth->SetDomain(SYSUtils::WStrRef(proxy.m_Realm.c_str()));
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 9");
        ComPtr<NETUtils::ILayerHttpsProxy> connect;
        NETUtils::CreateLayerHttpsProxy(&connect);
        ComPtr<NETUtils::ITunnel> top;
        NETUtils::ChainLayerSimple(authChain.Get(), ComQIPtr<NETUtils::ILayerSimple>(connect.Get()), &top);
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 10");
        connect->SetTargetHost(SYSUtils::AStrRef(host.c_str()));
        connect->SetTargetPort(target.m_wPort);
        connect->SetHttpLayer(auth.Get());
        LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 11");
        top->SetEvents(static_cast<NETUtils::ITunnel::IEvents*>(m_events.Get()));
        m_chain = top;
        m_connect = connect;
    }
    LogWrite(PROXY_SITE(LOG_INFO), u"ConnectViaProxy Step 12");
    m_chain->Connect();
}

bool CProxyTalkCtx::TakeConnectRequest(CIPEndPoint& proxy) { return m_tunnel->TakeConnectRequest(proxy); }

void CProxyTalkCtx::OnSocketConnected()
{
    {
        std::lock_guard chainCall(m_csChainCall);
        m_tunnel->ReportConnected();
    }
    m_tunnel->StartRequestedConnect();
    ReleaseCallingThreadContext();
}

void CProxyTalkCtx::OnSocketData(const BYTE* bytes, DWORD length)
{
    {
        std::lock_guard chainCall(m_csChainCall);
        m_tunnel->ReportData(bytes, length);
    }
    m_tunnel->StartRequestedConnect();
    ReleaseCallingThreadContext();
}

void CProxyTalkCtx::Close()
{
    ComPtr<NETUtils::ITunnel> chain;
    {
        std::lock_guard g(m_cs);
        chain = std::move(m_chain);
    }
    m_events->Detach();
    m_tunnel->Detach();
    if (chain) {
        std::lock_guard chainCall(m_csChainCall);
        chain->SetEvents(nullptr);
        chain->Close();
    }
}
