// HTTPS through an HTTP proxy that wants credentials: squid with Basic authentication in front of
// nginx with TLS; TLS runs end to end inside the CONNECT tunnel.
#include "netutils/tests/HttpPeerServers.h"

#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerHttpsProxy.h"
#include "netutils/LayerTls.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"

using namespace http_peers;

namespace {

class HttpsProxyPeer : public HttpPeerTest {
protected:
    void SetUp() override
    {
        HttpPeerTest::SetUp();
        ASSERT_TRUE(pki.made) << "no test certificates in " << pki.root;
        // The test's CA is trusted through a settings store of the test's own.
        env.Set("XDG_CONFIG_HOME", settings.Path());
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(conn.WriteString(kTlsCaFileSetting, win::Utf8ToUtf16(pki.Path("ca.pem"))));
    }
    void TearDown() override
    {
        proxyHttp.Reset();
        auth.Reset();
        connect.Reset();
        tls.Reset();
        HttpPeerTest::TearDown();
    }

    // Socket to the proxy, HTTP layer, proxy authentication, CONNECT to `port`, TLS for "localhost",
    // HTTP layer, carrier.
    void Stack(uint16_t proxyPort, uint16_t port)
    {
        CreateLayerHttp(&proxyHttp);
        ComPtr<ITunnel> httpChain = Chain(Socket(proxyPort), ComQIPtr<ILayerSimple>(proxyHttp.Get()));
        CreateLayerHttpProxyAuth(&auth);
        ComPtr<ITunnel> authChain = ChainEx(httpChain, ComQIPtr<ILayerEx>(auth.Get()));
        auth->SetHttpLayer(proxyHttp);
        auth->SetUser(SYSUtils::WStrRef(u"alice"));
        auth->SetPassword(SYSUtils::WStrRef(u"secret"));
        CreateLayerHttpsProxy(&connect);
        ComPtr<ITunnel> tunnel = Chain(authChain, ComQIPtr<ILayerSimple>(connect.Get()));
        connect->SetTargetHost(SYSUtils::AStrRef("localhost"));
        connect->SetTargetPort(port);
        connect->SetHttpLayer(auth);
        CreateLayerTls(&tls);
        tls->SetTargetName(SYSUtils::WStrRef(u"localhost")); // the socket at the bottom leads to the proxy
        CarrierOver(Chain(tunnel, tls));
    }

    TestPki pki;
    testsupport::TempFolder settings{"velmo-http-settings"};
    testsupport::EnvGuard env;
    ComPtr<ILayerHttp> proxyHttp;
    ComPtr<ILayerHttpProxyAuth> auth;
    ComPtr<ILayerHttpsProxy> connect;
    ComPtr<ILayerTls> tls;
};

ComPtr<IHttpHeaderRequest> Get(const char* path)
{
    auto request = NewRequest("GET", path);
    AppendHttpField(request, SYSUtils::AStrRef("Host"), SYSUtils::AStrRef("localhost"));
    return request;
}

TEST_F(HttpsProxyPeer, HttpsThroughSquidWorksAfterTheProxysFirst407)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.Start(&pki));
    Squid squid;
    ASSERT_TRUE(squid.Start());
    Stack(squid.port, nginx.port);
    ComPtr<CTextStream> body;
    ASSERT_TRUE(Run(Get("/file.bin"), body));
    EXPECT_EQ(LastCode(), 200);
    EXPECT_TRUE(body->written == BinaryFile()); // nginx speaks only TLS on this port
    squid.Stop();
    EXPECT_EQ(squid.Results(), (std::vector<std::string>{"TCP_DENIED/407 CONNECT", "TCP_TUNNEL/200 CONNECT"}))
        << squid.AccessLog();
}

} // namespace
