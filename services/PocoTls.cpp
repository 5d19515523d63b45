#include "services/PocoTls.h"

#include "netutils/LayerTls.h"
#include "platform/tls/CertCheck.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"

#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>

#include <mutex>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace pocotls {

namespace {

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
                                                          const std::string& proxyPassword, bool& viaProxy)
{
    const bool tls = uri.getScheme() == "https";
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (tls) {
        session = std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort(),
                                                                  MakeTlsContext(uri.getHost()));
    } else {
        session = std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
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
