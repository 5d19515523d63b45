#include "services/PocoTls.h"

#include "netutils/LayerTls.h"
#include "platform/tls/CertCheck.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"

#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>

#include <mutex>

namespace pocotls {

void InitTlsOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
        Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> reject(new Poco::Net::RejectCertificateHandler(false));
        Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                               Poco::Net::Context::VERIFY_RELAXED, 9, true));
        Poco::Net::SSLManager::instance().initializeClient(nullptr, reject, context);
    });
}

Poco::Net::Context::Ptr MakeTlsContext()
{
    CRegSettings conn;
    std::u16string caFile;
    if (conn.OpenSection(u"Conn", false, KEY_QUERY_VALUE))
        conn.ReadString(NETUtils::kTlsCaFileSetting, caFile, u"");
    const std::string ca = win::Utf16ToUtf8(caFile);
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", ca, Poco::Net::Context::VERIFY_RELAXED,
                                  9, ca.empty());
}

std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri, const std::string& proxyUser,
                                                          const std::string& proxyPassword, bool& viaProxy)
{
    const bool tls = uri.getScheme() == "https";
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (tls) {
        InitTlsOnce();
        session = std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort(), MakeTlsContext());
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

bool PeerMatchesHost(Poco::Net::HTTPClientSession& session, const Poco::URI& uri)
{
    if (uri.getScheme() != "https")
        return true;
    return win::tls::CertificateMatchesHost(
        static_cast<Poco::Net::HTTPSClientSession&>(session).serverCertificate().certificate(), uri.getHost());
}

} // namespace pocotls
