// Proxy authentication and the CONNECT layer against real proxies (squid, tinyproxy) in front of
// nginx.
#include "netutils/tests/HttpPeerServers.h"

#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerHttpsProxy.h"

using namespace http_peers;

namespace {

class ProxyAuthPeer : public HttpPeerTest {
protected:
    void TearDown() override
    {
        proxyHttp.Reset();
        auth.Reset();
        connect.Reset();
        HttpPeerTest::TearDown();
    }
    // Socket to the proxy, HTTP layer, proxy authentication with the given credentials; returns the
    // top of that stack.
    ComPtr<ITunnel> AuthStack(uint16_t proxyPort, const char16_t* user, const char16_t* password)
    {
        CreateLayerHttp(&proxyHttp);
        keep.push_back(ComPtr<IUnknown>(proxyHttp.Get()));
        ComPtr<ITunnel> httpChain = Chain(Socket(proxyPort), ComQIPtr<ILayerSimple>(proxyHttp.Get()));
        CreateLayerHttpProxyAuth(&auth);
        keep.push_back(ComPtr<IUnknown>(auth.Get()));
        ComPtr<ITunnel> authChain = ChainEx(httpChain, ComQIPtr<ILayerEx>(auth.Get()));
        auth->SetHttpLayer(proxyHttp);
        auth->SetUser(SYSUtils::WStrRef(user));
        auth->SetPassword(SYSUtils::WStrRef(password));
        return authChain;
    }
    // The carrier asks the proxy itself: the authentication layer is its HTTP layer.
    void CarrierThroughProxy(ITunnel* authChain)
    {
        CreateHttpRequestCarrier(&carrier);
        carrier->SetTunnel(authChain);
        carrier->SetHttpLayer(auth);
        carrier->SetEvents(rec.Get());
    }
    // A CONNECT tunnel to `port` on top of the authentication stack, then an HTTP layer and the
    // carrier through it.
    void CarrierThroughConnect(ITunnel* authChain, uint16_t port)
    {
        CreateLayerHttpsProxy(&connect);
        keep.push_back(ComPtr<IUnknown>(connect.Get()));
        ComPtr<ITunnel> tunnel = Chain(authChain, ComQIPtr<ILayerSimple>(connect.Get()));
        connect->SetTargetHost(SYSUtils::AStrRef("127.0.0.1"));
        connect->SetTargetPort(port);
        connect->SetHttpLayer(auth);
        CarrierOver(tunnel);
    }
    // Waits for the request's end and returns the error it failed with.
    ReportedError Failure(IHttpHeader* header)
    {
        const size_t errors = rec->errors.size();
        carrier->Request(header, nullptr, ComPtr<CTextStream>(new CTextStream));
        EXPECT_TRUE(waiter->Until([&] { return rec->errors.size() > errors || rec->completed > 0; }));
        EXPECT_EQ(rec->completed, 0);
        return rec->errors.size() > errors ? rec->errors.back() : ReportedError{};
    }

    ComPtr<ILayerHttp> proxyHttp;
    ComPtr<ILayerHttpProxyAuth> auth;
    ComPtr<ILayerHttpsProxy> connect;
};

ComPtr<IHttpHeaderRequest> Get(const std::string& uri, const std::string& host)
{
    auto request = NewRequest("GET", uri.c_str());
    AppendHttpField(request, SYSUtils::AStrRef("Host"), SYSUtils::AStrRef(host.c_str()));
    return request;
}

std::string Origin(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

TEST_F(ProxyAuthPeer, SquidWithBasicServesAPlainRequestAfterItsFirst407)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    Squid squid;
    ASSERT_TRUE(squid.Start());
    CarrierThroughProxy(AuthStack(squid.port, u"alice", u"secret"));
    ComPtr<CTextStream> body;
    ASSERT_TRUE(Run(Get("http://" + Origin(nginx.port) + "/file.bin", Origin(nginx.port)), body));
    EXPECT_EQ(LastCode(), 200);
    EXPECT_TRUE(body->written == BinaryFile());

    // The next request carries the credentials from the start.
    ASSERT_TRUE(Run(Get("http://" + Origin(nginx.port) + "/text.txt", Origin(nginx.port)), body));
    EXPECT_TRUE(body->written == TextFile());
    squid.Stop();
    EXPECT_EQ(squid.Results(), (std::vector<std::string>{"TCP_DENIED/407 GET", "TCP_MISS/200 GET", "TCP_MISS/200 GET"}))
        << squid.AccessLog();
}

TEST_F(ProxyAuthPeer, SquidWithBasicOpensAConnectTunnelAfterItsFirst407)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    Squid squid;
    ASSERT_TRUE(squid.Start());
    CarrierThroughConnect(AuthStack(squid.port, u"alice", u"secret"), nginx.port);
    ComPtr<CTextStream> body;
    ASSERT_TRUE(Run(Get("/file.bin", Origin(nginx.port)), body));
    EXPECT_EQ(LastCode(), 200);
    EXPECT_TRUE(body->written == BinaryFile());
    squid.Stop();
    EXPECT_EQ(squid.Results(), (std::vector<std::string>{"TCP_DENIED/407 CONNECT", "TCP_TUNNEL/200 CONNECT"}))
        << squid.AccessLog();
}

TEST_F(ProxyAuthPeer, AWrongPasswordIsProxyAccessDenied)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    Squid squid;
    ASSERT_TRUE(squid.Start());
    CarrierThroughConnect(AuthStack(squid.port, u"alice", u"wrong"), nginx.port);
    const ReportedError e = Failure(Get("/file.bin", Origin(nginx.port)));
    EXPECT_EQ(e.hr, 407);
    EXPECT_TRUE(e.iid == ILayerHttpProxyAuth::kIID);
    EXPECT_EQ(e.source, u"Https Proxy Tunnel");
    EXPECT_EQ(e.description, u"Proxy Access Denied");
}

TEST_F(ProxyAuthPeer, TinyproxyClosingAfterIts407IsReconnected)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.Start());
    CarrierThroughProxy(AuthStack(proxy.port, u"alice", u"secret"));
    ComPtr<CTextStream> body;
    ASSERT_TRUE(Run(Get("http://" + Origin(nginx.port) + "/file.bin", Origin(nginx.port)), body));
    EXPECT_EQ(LastCode(), 200);
    EXPECT_TRUE(body->written == BinaryFile());
    proxy.Stop();
    const std::string log = proxy.Log();
    // Three connections: the readiness probe, the refused request, the request with credentials.
    size_t connects = 0;
    for (size_t p = log.find("Connect (file descriptor"); p != std::string::npos;
         p = log.find("Connect (file descriptor", p + 1))
        ++connects;
    EXPECT_EQ(connects, 3u) << log;
}

} // namespace
