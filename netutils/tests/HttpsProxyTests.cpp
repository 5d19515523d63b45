#include "netutils/tests/LayerHttpTestSupport.h"

#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerHttpsProxy.h"

#include <optional>

using namespace http_tests;

namespace {

class HttpsProxyTest : public NetTest {
protected:
    // In-memory tunnel, HTTP layer, optionally the proxy authentication layer, then the CONNECT layer
    // for `host` and `port`; the lower tunnel is opened, so the CONNECT request has gone out.
    void Open(bool withAuth, const char* host = "example.org", std::optional<WORD> port = std::nullopt)
    {
        lower = new CMemTunnel(&log);
        CreateLayerHttp(&http);
        ChainLayerSimple(lower, ComQIPtr<ILayerSimple>(http.Get()), &httpChain);
        ComPtr<ILayerHttp> via = http;
        ComPtr<ITunnel> below = httpChain;
        if (withAuth) {
            CreateLayerHttpProxyAuth(&auth);
            ChainLayerEx(httpChain, ComQIPtr<ILayerEx>(auth.Get()), &authChain);
            auth->SetHttpLayer(http);
            auth->SetUser(SYSUtils::WStrRef(u"alice"));
            auth->SetPassword(SYSUtils::WStrRef(u"secret"));
            via = auth.Get();
            below = authChain;
        }
        CreateLayerHttpsProxy(&proxy);
        ChainLayerSimple(below, ComQIPtr<ILayerSimple>(proxy.Get()), &chain);
        proxy->SetTargetHost(SYSUtils::AStrRef(host));
        if (port)
            proxy->SetTargetPort(*port);
        proxy->SetHttpLayer(via);
        rec = new CHttpRecorder(waiter.get());
        chain->SetEvents(static_cast<ITunnel::IEvents*>(rec.Get()));
        chain->Connect();
        lower->Raise(StateOpen);
        RunReady(*waiter);
    }
    void TearDown() override
    {
        chain.Reset();
        proxy.Reset();
        authChain.Reset();
        auth.Reset();
        httpChain.Reset();
        http.Reset();
        lower.Reset();
        rec.Reset();
        NetTest::TearDown();
    }
    void Proxy(const std::string& bytes)
    {
        lower->Deliver(bytes);
        RunReady(*waiter);
    }

    std::vector<std::string> log;
    ComPtr<CMemTunnel> lower;
    ComPtr<ILayerHttp> http;
    ComPtr<ITunnel> httpChain;
    ComPtr<ILayerHttpProxyAuth> auth;
    ComPtr<ITunnel> authChain;
    ComPtr<ILayerHttpsProxy> proxy;
    ComPtr<ITunnel> chain;
    ComPtr<CHttpRecorder> rec;
};

std::string ConnectRequest(const std::string& target, const std::string& host, const std::string& extra = "")
{
    return "CONNECT " + target + " HTTP/1.0\r\n" + extra + "Host: " + host +
           "\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n\r\n";
}

TEST_F(HttpsProxyTest, TheRequestTargetJoinsHostAndPortAndTheHostFieldHoldsTheHostAlone)
{
    Open(false, "example.org", 8443);
    EXPECT_EQ(lower->sent, ConnectRequest("example.org:8443", "example.org"));
    EXPECT_EQ(chain->GetState(), StateConnecting) << "connecting while the exchange runs";
    EXPECT_TRUE(rec->states.empty());
    SYSUtils::AStrRef host;
    proxy->GetTargetHost(host);
    EXPECT_STREQ(host.c_str(), "example.org");
}

TEST_F(HttpsProxyTest, APortNeverSetIs443)
{
    Open(false, "secure.example");
    EXPECT_EQ(proxy->GetTargetPort(), 443);
    EXPECT_EQ(lower->sent, ConnectRequest("secure.example:443", "secure.example"));
}

TEST_F(HttpsProxyTest, A2xxReplyOpensTheChainAndOtherRepliesFailItWithTheirCode)
{
    struct Case {
        std::string reply;
        bool opens;
        LONG code;
        std::u16string description;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", true, 0, u""},
        {"HTTP/1.1 204 No Content\r\n\r\n", true, 0, u""},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", false, 407,
         u"Proxy Server Error. Code=407, Description=Proxy Authentication Required"},
        {"HTTP/1.0 502 Bad Gateway\r\n\r\n", false, 502, u"Proxy Server Error. Code=502, Description=Bad Gateway"},
    };
    for (const Case& c : cases) {
        Open(false);
        Proxy(c.reply);
        if (c.opens) {
            EXPECT_EQ(rec->Transcript(), "S 0x38") << c.reply;
            EXPECT_EQ(chain->GetState(), StateOpen);
        } else {
            ASSERT_EQ(rec->errors.size(), 1u) << c.reply << rec->Transcript();
            EXPECT_EQ(rec->errors[0].hr, c.code);
            EXPECT_TRUE(rec->errors[0].iid == ILayerHttp::kIID);
            EXPECT_EQ(rec->errors[0].source, u"Https Proxy Tunnel");
            EXPECT_EQ(rec->errors[0].description, c.description);
            EXPECT_EQ(lower->state, 0u) << "the connection to the proxy is closed";
        }
        TearDown();
        SetUp();
        waiter = std::make_unique<Waiter>();
    }
}

TEST_F(HttpsProxyTest, ALongReasonIsCutTo255Characters)
{
    Open(false);
    Proxy("HTTP/1.1 503 " + std::string(400, 'r') + "\r\n\r\n");
    ASSERT_EQ(rec->errors.size(), 1u);
    EXPECT_EQ(rec->errors[0].description.size(), 255u);
}

TEST_F(HttpsProxyTest, BytesPassThroughUnchangedAndInOrderOnceOpen)
{
    Open(false);
    Proxy(std::string("HTTP/1.0 200 Connection established\r\n\r\n\x16\x03\x03", 42));
    Proxy("\r\n\r\nHTTP/1.1 200 not parsed\r\n\r\n");
    EXPECT_EQ(rec->received, std::string("\x16\x03\x03\r\n\r\nHTTP/1.1 200 not parsed\r\n\r\n"));
    EXPECT_EQ(rec->Transcript().rfind("S 0x38 / D ", 0), 0u) << "open before the data";

    lower->sent.clear();
    const std::string hello = "client hello";
    const SYSUtils::BufferRef b = Block(hello);
    EXPECT_EQ(chain->Send(&b), hello.size());
    EXPECT_EQ(lower->sent, hello);
}

TEST_F(HttpsProxyTest, TheProxyAuthenticationLayerAnswersA407BeforeTheTunnelOpens)
{
    Open(true);
    const std::string first = std::exchange(lower->sent, std::string());
    EXPECT_EQ(first, ConnectRequest("example.org:443", "example.org"));
    Proxy("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
          "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(lower->sent, ConnectRequest("example.org:443", "example.org",
                                          "Proxy-Authorization: Basic YWxpY2U6c2VjcmV0\r\n"));
    EXPECT_TRUE(rec->states.empty());
    Proxy(std::string("HTTP/1.1 200 Connection established\r\n\r\n\x16", 40));
    EXPECT_EQ(rec->Transcript(), "S 0x38 / D \x16");
}

TEST_F(HttpsProxyTest, AReplyThatEndsInsteadOfOpeningFails)
{
    // Through a layer that reports an end of content after a 2xx (as a plain request would).
    Open(false);
    proxy->GetHttpLayer()->GetEvents()->OnHttpContentOver();
    RunReady(*waiter);
    ASSERT_EQ(rec->errors.size(), 1u);
    EXPECT_TRUE(rec->errors[0].iid == ILayerHttpsProxy::kIID);
}

TEST_F(HttpsProxyTest, AReconnectSendsANewConnect)
{
    Open(false);
    Proxy("HTTP/1.1 200 Connection established\r\n\r\n");
    chain->Close();
    lower->sent.clear();
    rec->Clear();
    chain->Connect();
    lower->Raise(StateOpen);
    RunReady(*waiter);
    EXPECT_EQ(lower->sent, ConnectRequest("example.org:443", "example.org"));
    Proxy("HTTP/1.1 200 Connection established\r\n\r\n");
    EXPECT_EQ(rec->Transcript(), "S 0x38");
}

} // namespace
