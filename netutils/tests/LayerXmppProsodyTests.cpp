// The XMPP stream layer over a real socket tunnel against Prosody, started by the test on a free
// loopback port in a folder of its own, with the test certificate.
#include "netutils/tests/LayerXmppTestSupport.h"

#include "netutils/TunnelSockStream.h"
#include "testing/ProsodyServer.h"


using namespace NETUtils;
using namespace net_tests;

namespace {

// Prosody on 127.0.0.1 for the host "localhost", presenting the test authority's server certificate
// and requiring STARTTLS, with accounts given as user and password.
::testing::AssertionResult StartProsody(testsupport::ProsodyServer& server,
                                        const std::vector<std::pair<std::string, std::string>>& accounts)
{
    const tlstest::Pki& pki = tlstest::TestPki();
    if (!pki.error.empty())
        return ::testing::AssertionFailure() << pki.error;
    testsupport::ProsodyOptions options;
    options.auth = testsupport::ProsodyOptions::Auth::InternalPlain;
    options.requireTls = true;
    options.certificate = pki.Pem("server");
    options.key = pki.Key("server");
    std::string error;
    if (!server.Start(options, &error))
        return ::testing::AssertionFailure() << error;
    for (const auto& [user, password] : accounts)
        if (!server.AddUser(user, password, &error))
            return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

bool HasChild(IXmlElement* element, const char16_t* name)
{
    return FindObjectByName(element->GetFirstChild(), name) != nullptr;
}

// One client connection: a socket tunnel by host name with the XMPP layer on it. With an account
// it logs in as the login layer above would (SASL PLAIN over TLS, restart, resource binding).
struct Client {
    Client(Waiter* waiter, uint16_t port, const char16_t* auth = nullptr) : m_auth(auth)
    {
        CreateTunnelSockStream(&socket);
        socket->SetAddress(kAddressResolve, port);
        const SYSUtils::AStrRef host("localhost");
        socket->SetHost(&host);
        CreateLayerXmpp(&layer);
        IXmlElement* header = layer->GetStreamHeader();
        ComPtr<IXmlElement> scratch = MakeElement(u"x", {{u"to", u"localhost"}});
        ComPtr<IXmlAttribute> to = scratch->GetFirstAttribute();
        scratch->SetFirstAttribute(nullptr);
        to->SetNext(header->GetFirstAttribute());
        header->SetFirstAttribute(to);
        ChainLayerSimple(socket, layer, &chain);
        sink = new CTunnelSink(waiter);
        chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
        user = new CXmppUser(waiter);
        user->answer = [this](IXmlElement* e) { return Answer(e); };
        layer->SetEvents(static_cast<ILayerXmpp::IEvents*>(user.Get()));
    }
    ~Client()
    {
        layer->SetEvents(static_cast<ILayerXmpp::IEvents*>(nullptr));
        chain->Close();
    }

    int Answer(IXmlElement* e)
    {
        const std::u16string name = ElementName(e);
        if (!m_auth)
            return XMPP_RCV_NONE;
        if (name == u"stream:features" && HasChild(e, u"mechanisms")) {
            layer->Send(MakeElement(u"auth",
                                    {{u"xmlns", u"urn:ietf:params:xml:ns:xmpp-sasl"}, {u"mechanism", u"PLAIN"}},
                                    m_auth));
        } else if (name == u"success") {
            return XMPP_RCV_RESTART;
        } else if (name == u"stream:features" && HasChild(e, u"bind")) {
            ComPtr<IXmlElement> iq = MakeElement(u"iq", {{u"type", u"set"}, {u"id", u"bind_1"}});
            ComPtr<IXmlElement> bind = MakeElement(u"bind", {{u"xmlns", u"urn:ietf:params:xml:ns:xmpp-bind"}});
            bind->SetFirstChild(MakeElement(u"resource", {}, u"velmo"));
            iq->SetFirstChild(bind);
            layer->Send(iq);
        } else if (name == u"iq" && Rendered(e).find("id='bind_1'") != std::string::npos &&
                   Rendered(e).find("type='result'") != std::string::npos) {
            bound = true;
            return XMPP_RCV_READY;
        }
        return XMPP_RCV_NONE;
    }
    size_t Count(const std::string& name) const { return std::count(user->names.begin(), user->names.end(), name); }
    DWORD XmppError() const
    {
        return !sink->errors.empty() && sink->errors.front().iid == ILayerXmpp::kIID
                   ? static_cast<DWORD>(sink->errors.front().hr)
                   : 0;
    }

    ComPtr<ITunnelSockStream> socket;
    ComPtr<ILayerXmpp> layer;
    ComPtr<ITunnel> chain;
    ComPtr<CTunnelSink> sink;
    ComPtr<CXmppUser> user;
    bool bound = false;

private:
    const char16_t* m_auth;
};

class LayerXmppProsodyTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        ASSERT_TRUE(tlstest::TestPki().error.empty()) << tlstest::TestPki().error;
        trust = std::make_unique<TrustSetting>(tlstest::TestPki().Pem("ca"));
    }
    void TearDown() override
    {
        trust.reset();
        // What the closed connections still had under way ends before the library is stopped.
        waiter->Drain([] { return NetEngUseCount().load() == 0; });
        NetTest::TearDown();
    }

    std::unique_ptr<TrustSetting> trust;
};

TEST_F(LayerXmppProsodyTest, StarttlsVerifiesTheServerAndTheStreamRestartsOverTls)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(StartProsody(server, {}));
    {
        Client client(waiter.get(), server.Port());
        client.chain->Connect();
        ASSERT_TRUE(waiter->Until([&] { return client.Count("stream:features") == 2 || !client.sink->errors.empty(); }))
            << server.Log();
        ASSERT_TRUE(client.sink->errors.empty()) << Hex(client.sink->errors.front().hr) << server.Log();
        EXPECT_EQ(client.user->names,
                  (std::vector<std::string>{"stream:stream", "stream:features", "stream:stream", "stream:features"}));
        // Before TLS the server offers only STARTTLS; after it, the ways to log in.
        EXPECT_NE(client.user->elements[1].find("<starttls"), std::string::npos);
        EXPECT_EQ(client.user->elements[1].find("<mechanisms"), std::string::npos);
        EXPECT_NE(client.user->elements[3].find("<mechanisms"), std::string::npos);
        auto* impl = static_cast<CImplLayerXmpp*>(client.layer.Get());
        ASSERT_NE(impl->GetLayerTls(), nullptr);
        EXPECT_TRUE(impl->TlsInForce());
        EXPECT_TRUE(impl->GetLayerTls()->IsEstablished());
    }
}

TEST_F(LayerXmppProsodyTest, AnUntrustedServerCertificateEndsTheConnection)
{
    trust.reset();
    TrustSetting none("");
    testsupport::ProsodyServer server;
    ASSERT_TRUE(StartProsody(server, {}));
    Client client(waiter.get(), server.Port());
    client.chain->Connect();
    ASSERT_TRUE(waiter->Until([&] { return !client.sink->errors.empty(); })) << server.Log();
    EXPECT_EQ(Hex(client.sink->errors.front().hr), Hex(SEC_E_UNTRUSTED_ROOT));
    EXPECT_EQ(client.Count("stream:features"), 1u) << "nothing after the plain features";
}

TEST_F(LayerXmppProsodyTest, ASecondLoginWithTheSameResourceEndsTheFirstWithConflict)
{
    testsupport::ProsodyServer server;
    ASSERT_TRUE(StartProsody(server, {{"alice", "secret"}}));
    const char16_t* plain = u"AGFsaWNlAHNlY3JldA=="; // "\0alice\0secret"
    Client first(waiter.get(), server.Port(), plain);
    first.chain->Connect();
    ASSERT_TRUE(waiter->Until([&] { return first.bound || !first.sink->errors.empty(); })) << server.Log();
    ASSERT_TRUE(first.bound) << Hex(first.sink->errors.front().hr) << server.Log();
    EXPECT_EQ(first.chain->GetState(), StateOpen);

    Client second(waiter.get(), server.Port(), plain);
    second.chain->Connect();
    ASSERT_TRUE(waiter->Until([&] { return (second.bound && !first.sink->errors.empty()) ||
                                           !second.sink->errors.empty(); }))
        << server.Log();
    EXPECT_TRUE(second.sink->errors.empty());
    EXPECT_EQ(first.XmppError(), XMPP_ERR_CONFLICT);
    EXPECT_TRUE(first.sink->errors.front().description == u"Your account has been used on another machine");
    EXPECT_EQ(first.chain->GetState(), 0u);
}

} // namespace
