#include "services/PocoTls.h"

#include "netutils/LayerTls.h"
#include "platform/tls/CertCheck.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace pocotls {

POCO_IMPLEMENT_EXCEPTION(ConnectCancelled, Poco::Net::NetException, "Connection set-up cancelled")

namespace {

constexpr Poco::Timespan::TimeDiff kSliceUs = 100000;

// Waits until the socket is ready for `mode` (or failed), a tenth of a second at a time.
void WaitReady(Poco::Net::Socket& socket, int mode, const Poco::Timespan& timeout, const CancelCheck& cancelled)
{
    Poco::Timespan waited;
    while (!socket.poll(Poco::Timespan(kSliceUs), mode | Poco::Net::Socket::SELECT_ERROR)) {
        if (cancelled && cancelled())
            throw ConnectCancelled();
        waited += Poco::Timespan(kSliceUs);
        if (waited >= timeout)
            throw Poco::TimeoutException("no answer while connecting");
    }
}

// A TCP connection to `address`, made without blocking so that a cancel is heard.
Poco::Net::StreamSocket ConnectTcp(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout,
                                   const CancelCheck& cancelled)
{
    Poco::Net::StreamSocket socket(address.family());
    socket.connectNB(address);
    WaitReady(socket, Poco::Net::Socket::SELECT_WRITE, timeout, cancelled);
    if (const int error = socket.impl()->socketError()) {
        if (error == ECONNREFUSED)
            throw Poco::Net::ConnectionRefusedException(address.toString());
        throw Poco::Net::NetException(address.toString() + ": " + std::strerror(error), error);
    }
    socket.setBlocking(true);
    return socket;
}

// The TLS handshake over `tcp`, driven step by step so that a cancel is heard.
Poco::Net::SecureStreamSocket Handshake(Poco::Net::StreamSocket& tcp, const std::string& host,
                                        Poco::Net::Context::Ptr context, const Poco::Timespan& timeout,
                                        const CancelCheck& cancelled)
{
    tcp.setBlocking(false); // the handshake is left to the steps below
    Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(tcp, host, context);
    for (;;) {
        const int step = secure.completeHandshake();
        if (step > 0)
            break;
        WaitReady(secure,
                  step == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_WRITE ? Poco::Net::Socket::SELECT_WRITE
                                                                          : Poco::Net::Socket::SELECT_READ,
                  timeout, cancelled);
    }
    secure.setBlocking(true);
    return secure;
}

// Sessions whose connection set-up hears a cancel. The socket gets the session's time-outs, as
// POCO's own connect gives them.
class CancellableSession final : public Poco::Net::HTTPClientSession {
public:
    CancellableSession(const std::string& host, Poco::UInt16 port, CancelCheck cancelled)
        : HTTPClientSession(host, port), m_cancelled(std::move(cancelled))
    {
    }

protected:
    void connect(const Poco::Net::SocketAddress& address) override
    {
        Poco::Net::StreamSocket socket = ConnectTcp(address, getTimeout(), m_cancelled);
        socket.setReceiveTimeout(getTimeout());
        socket.setSendTimeout(getTimeout());
        socket.setNoDelay(true);
        attachSocket(socket);
    }

private:
    CancelCheck m_cancelled;
};

class CancellableTlsSession final : public Poco::Net::HTTPSClientSession {
public:
    CancellableTlsSession(const std::string& host, Poco::UInt16 port, Poco::Net::Context::Ptr context,
                          CancelCheck cancelled)
        : HTTPSClientSession(host, port, context), m_context(context), m_cancelled(std::move(cancelled))
    {
    }

protected:
    void connect(const Poco::Net::SocketAddress& address) override
    {
        Poco::Net::StreamSocket tcp = getProxyHost().empty() || bypassProxy() ? ConnectTcp(address, getTimeout(), m_cancelled)
                                                                                : Tunnel();
        Poco::Net::SecureStreamSocket secure = Handshake(tcp, getHost(), m_context, getTimeout(), m_cancelled);
        secure.setReceiveTimeout(getTimeout());
        secure.setSendTimeout(getTimeout());
        secure.setNoDelay(true);
        attachSocket(secure);
    }

private:
    // A tunnel to the server through the proxy (CONNECT with the proxy's credentials).
    Poco::Net::StreamSocket Tunnel()
    {
        CancellableSession proxy(getProxyHost(), getProxyPort(), m_cancelled);
        proxy.setTimeout(getTimeout());
        const std::string target = getHost() + ":" + std::to_string(getPort());
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_CONNECT, target, Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Proxy-Connection", "keep-alive");
        request.set("Host", target);
        proxyAuthenticateImpl(request, getProxyConfig());
        proxy.setKeepAlive(true);
        proxy.sendRequest(request).flush();
        WaitReady(proxy.socket(), Poco::Net::Socket::SELECT_READ, getTimeout(), m_cancelled);
        Poco::Net::HTTPResponse response;
        proxy.receiveResponse(response);
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
            throw Poco::Net::HTTPException("Cannot establish proxy connection", response.getReason());
        return proxy.detachSocket();
    }

    Poco::Net::Context::Ptr m_context;
    CancelCheck m_cancelled;
};

// The verification error of the last certificate refused on this thread.
thread_local int t_lastRefusal = X509_V_OK;

// Refuses every certificate that fails verification, noting why.
class RefuseAndNote final : public Poco::Net::InvalidCertificateHandler {
public:
    RefuseAndNote() : InvalidCertificateHandler(false) {}
    void onInvalidCertificate(const void*, Poco::Net::VerificationErrorArgs& args) override
    {
        t_lastRefusal = args.errorNumber();
        args.setIgnoreError(false);
    }
};

} // namespace

void InitTlsOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
        Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> refuse(new RefuseAndNote);
        Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                               Poco::Net::Context::VERIFY_RELAXED, 9, true));
        Poco::Net::SSLManager::instance().initializeClient(nullptr, refuse, context);
    });
}

Poco::Net::Context::Ptr MakeTlsContext(const std::string& host)
{
    InitTlsOnce();
    t_lastRefusal = X509_V_OK;
    CRegSettings conn;
    std::u16string caFile;
    if (conn.OpenSection(u"Conn", false, KEY_QUERY_VALUE))
        conn.ReadString(NETUtils::kTlsCaFileSetting, caFile, u"");
    const std::string ca = win::Utf16ToUtf8(caFile);
    Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_CLIENT_USE, "", "", ca, Poco::Net::Context::VERIFY_RELAXED, 9, ca.empty());
    // The name is part of the handshake's verification. POCO's own check after the handshake stays off:
    // it skips loopback addresses and takes any name that resolves to the server's address.
    context->enableExtendedCertificateVerification(false);
    if (!win::tls::RequireHostName(SSL_CTX_get0_param(context->sslContext()), host))
        throw Poco::Net::SSLException("no host name to verify the server's certificate against", host);
    return context;
}

std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri, const std::string& proxyUser,
                                                          const std::string& proxyPassword, bool& viaProxy,
                                                          CancelCheck cancelled)
{
    const bool tls = uri.getScheme() == "https";
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (tls) {
        session = std::make_unique<CancellableTlsSession>(uri.getHost(), uri.getPort(), MakeTlsContext(uri.getHost()),
                                                          std::move(cancelled));
    } else {
        session = std::make_unique<CancellableSession>(uri.getHost(), uri.getPort(), std::move(cancelled));
    }
    CSettingsReg::CConn conn;
    conn.Load();
    viaProxy = false;
    if (conn.ProxyType == CSettingsReg::CConn::kProxyDetect)
        conn.DetectProxy(win::Utf8ToUtf16(uri.getHost()), tls ? 443 : 80);
    if ((conn.ProxyType == CSettingsReg::CConn::kProxyUse || conn.ProxyType == CSettingsReg::CConn::kProxyUseAuth) &&
        !conn.Proxy.Host.empty()) {
        viaProxy = true;
        Poco::Net::HTTPClientSession::ProxyConfig proxy;
        proxy.host = win::Utf16ToUtf8(conn.Proxy.Host);
        proxy.port = conn.Proxy.Port ? conn.Proxy.Port : 80;
        if (!proxyUser.empty()) {
            proxy.username = proxyUser;
            proxy.password = proxyPassword;
        } else if (conn.ProxyType == CSettingsReg::CConn::kProxyUseAuth && !conn.ProxyUser.empty()) {
            proxy.username = win::Utf16ToUtf8(conn.ProxyUser);
            proxy.password = win::Utf16ToUtf8(conn.ProxyPassword);
        }
        // No empty credentials on the first request: the proxy is asked only once it wants them.
        proxy.authMethod = proxy.username.empty() ? Poco::Net::HTTPClientSession::PROXY_AUTH_NONE
                                                  : Poco::Net::HTTPClientSession::PROXY_AUTH_HTTP_BASIC;
        session->setProxyConfig(proxy);
    }
    return session;
}

bool LastRefusalWasTheName()
{
    return t_lastRefusal == X509_V_ERR_HOSTNAME_MISMATCH || t_lastRefusal == X509_V_ERR_IP_ADDRESS_MISMATCH;
}

} // namespace pocotls
