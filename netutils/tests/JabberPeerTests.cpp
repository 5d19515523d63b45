// The Jabber layer in a real stack (socket tunnel, XMPP stream layer, Jabber layer) against real peers.
// A private Prosody server: DIGEST-MD5 login with and without TLS, roster and subscriptions, presence,
// vCards, private storage, the privacy list, chat with a second account and with an independent
// client (slixmpp), a refused password and a second login that takes over the resource. A scripted
// server of the older kind: the "jabber:iq:auth" digest login.
#include "netutils/tests/JabberTestSupport.h"

#include "netutils/LayerXmpp.h"
#include "netutils/TunnelSockStream.h"
#include "platform/net/WinSock.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"
#include "testing/ProsodyServer.h"

#include <algorithm>
#include <memory>

namespace jabber_tests {
namespace {

using namespace NETUtils;
using net_tests::CTunnelSink;
using net_tests::Waiter;

// Keeps what an XMPP layer read, for failure messages.
class CWireLog : public CTestObj<ILayerXmpp::ILogger> {
public:
    void OnXmppLog(IXmlElement* element, bool outgoing, bool complete) override
    {
        lines.push_back((outgoing ? "> " : "< ") + Wire(element));
    }
    std::vector<std::string> lines;
};

// A complete client stack for one account.
class CJabberClient {
public:
    CJabberClient(Waiter* waiter, uint16_t port, const std::string& user, const std::string& password,
                  const std::string& resource, bool startTls)
        : m_waiter(waiter)
    {
        sink = new CJabberSink;
        sink->onEvent = [waiter] { waiter->Check(); };
        tunnelSink = new CTunnelSink(waiter);

        CreateTunnelSockStream(&m_sock);
        m_sock->SetAddress(kAddressResolve, port);
        SYSUtils::AStrRef host("localhost");
        m_sock->SetHost(&host);
        CreateLayerXmpp(&xmpp);
        xmpp->SetStartTls(startTls);
        wire = new CWireLog;
        xmpp->SetLogger(wire);
        ChainLayerSimple(m_sock, xmpp, &m_xmppChain);
        CreateLayerJabber(&jabber);
        ChainLayerSimple(m_xmppChain, jabber, &top);
        jabber->SetXmppLayer(xmpp);
        jabber->SetDomain(W("localhost"));
        jabber->SetUser(W(user.c_str()));
        jabber->SetPassword(W(password.c_str()));
        jabber->SetResource(W(resource.c_str()));
        jabber->SetEvents(static_cast<ILayerJabber::IEvents*>(sink.Get()));
        top->SetEvents(static_cast<ITunnel::IEvents*>(tunnelSink.Get()));
        top->Connect();
    }
    ~CJabberClient() { Close(); }

    void Close()
    {
        if (top)
            top->Close();
        if (jabber)
            jabber->SetEvents(static_cast<ILayerJabber::IEvents*>(nullptr));
        if (top)
            top->SetEvents(nullptr);
        top.Reset();
        jabber.Reset();
        m_xmppChain.Reset();
        xmpp.Reset();
        m_sock.Reset();
    }

    bool Failed() const { return !tunnelSink->errors.empty(); }
    // Waits until the login completed (or failed).
    bool WaitConnected()
    {
        return m_waiter->Until([&] { return sink->connected > 0 || Failed(); }) && sink->connected > 0;
    }
    // Waits for an event line that starts with `prefix` (and holds `part`); takes it (and the ones
    // before it) away.
    bool WaitEvent(const std::string& prefix, std::string* line = nullptr, const std::string& part = {})
    {
        auto find = [&] {
            return std::find_if(sink->events.begin(), sink->events.end(), [&](const std::string& e) {
                return e.rfind(prefix, 0) == 0 && e.find(part) != std::string::npos;
            });
        };
        if (!m_waiter->Until([&] { return find() != sink->events.end() || Failed(); }))
            return false;
        auto it = find();
        if (it == sink->events.end())
            return false;
        if (line)
            *line = *it;
        sink->events.erase(sink->events.begin(), it + 1);
        return true;
    }

    ComPtr<CJabberSink> sink;
    ComPtr<CTunnelSink> tunnelSink;
    ComPtr<CWireLog> wire;
    ComPtr<ILayerXmpp> xmpp;
    ComPtr<ILayerJabber> jabber;
    ComPtr<ITunnel> top;

private:
    Waiter* m_waiter;
    ComPtr<ITunnelSockStream> m_sock;
    ComPtr<ITunnel> m_xmppChain;
};

// One Prosody for the suite: accounts alice, bob, carol (and dave for the slixmpp peer).
class JabberProsody : public net_tests::NetTest {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ProsodyOptions options;
        options.cyrusMechanisms = "DIGEST-MD5 PLAIN"; // PLAIN (over TLS) for the slixmpp peer only
        options.extraModules = {"privacy_lists"};
        StartServer(options, {"alice", "bob", "carol", "dave"});
    }
    // Starts the suite's server with accounts "<user>" / "pw-<user>"; on failure s_why tells why.
    static void StartServer(const testsupport::ProsodyOptions& options, const std::vector<std::string>& users)
    {
        s_server = std::make_unique<testsupport::ProsodyServer>();
        if (!testsupport::ProsodyServer::Available(options, &s_why) || !s_server->Start(options, &s_why)) {
            s_server.reset();
            return;
        }
        for (const std::string& user : users)
            if (!s_server->AddUser(user, "pw-" + user, &s_why)) {
                s_server.reset();
                return;
            }
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        if (!s_server)
            GTEST_FAIL() << "no Prosody for the test: " << s_why;
        NetTest::SetUp();
        // The TLS layer trusts the server's test certificate through the Conn setting, kept in a
        // registry of the test's own.
        m_env.Set("XDG_CONFIG_HOME", m_config.Path());
        CRegSettings settings;
        ASSERT_TRUE(settings.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(settings.WriteString(kTlsCaFileSetting, win::Utf8ToUtf16(s_server->CertificatePath())));
    }
    void TearDown() override
    {
        if (!s_server)
            return;
        clients.clear();
        winsock::JoinLookupThread();
        EXPECT_TRUE(waiter->Drain([&] { return NetEngUseCount().load() == 0; }));
        NetTest::TearDown();
    }

    CJabberClient& Connect(const std::string& user, const std::string& resource, bool startTls = true,
                           const std::string& password = {})
    {
        clients.push_back(std::make_unique<CJabberClient>(
            waiter.get(), s_server->Port(), user, password.empty() ? "pw-" + user : password, resource, startTls));
        return *clients.back();
    }
    CJabberClient& Online(const std::string& user, const std::string& resource)
    {
        CJabberClient& c = Connect(user, resource);
        EXPECT_TRUE(c.WaitConnected()) << s_server->Log();
        return c;
    }

    static std::unique_ptr<testsupport::ProsodyServer> s_server;
    static std::string s_why;
    testsupport::TempFolder m_config{"velmo-jabber-config"};
    testsupport::EnvGuard m_env;
    std::vector<std::unique_ptr<CJabberClient>> clients;
};

std::unique_ptr<testsupport::ProsodyServer> JabberProsody::s_server;
std::string JabberProsody::s_why;

TEST_F(JabberProsody, DigestMD5LoginEndsConnectedOnce)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "over TLS" : "plain");
        CJabberClient& c = Connect("alice", tls ? "tls" : "plain", tls);
        int openBeforeLogin = 0;
        c.tunnelSink->onState = [&](DWORD s) {
            if ((s & StateOpen) == StateOpen && c.sink->connected == 0)
                ++openBeforeLogin;
        };
        ASSERT_TRUE(c.WaitConnected()) << s_server->Log();
        EXPECT_EQ(openBeforeLogin, 0) << "the user sees the connection open only after the login";
        EXPECT_EQ(c.sink->connected, 1);
        auto* impl = static_cast<CImplLayerJabber*>(c.jabber.Get());
        EXPECT_EQ(Utf8(impl->OwnJid()), "alice@localhost");
        EXPECT_EQ(c.sink->events.front(), std::string("bind alice@localhost/") + (tls ? "tls" : "plain"));
        ASSERT_FALSE(c.tunnelSink->states.empty());
        EXPECT_EQ(c.tunnelSink->states.back() & StateOpen, StateOpen);
        EXPECT_EQ(std::count_if(c.tunnelSink->states.begin(), c.tunnelSink->states.end(),
                                [](DWORD s) { return (s & StateOpen) == StateOpen; }),
                  1);
        EXPECT_EQ(XmppTlsInForce(c.xmpp), tls);
        net_tests::RunReady(*waiter);
        EXPECT_EQ(c.sink->connected, 1);
        EXPECT_TRUE(c.tunnelSink->errors.empty());
        c.Close();
    }
}

TEST_F(JabberProsody, WrongPasswordFailsAsNotAuthorized)
{
    CJabberClient& c = Connect("alice", "x", true, "wrong");
    EXPECT_TRUE(waiter->Until([&] { return c.Failed(); }));
    ASSERT_EQ(c.tunnelSink->errors.size(), 1u);
    EXPECT_TRUE(c.tunnelSink->errors[0].iid == ILayerJabber::kIID);
    EXPECT_EQ(c.tunnelSink->errors[0].hr, static_cast<HRESULT>(ILayerJabber::ERR_NOTAUTHORIZED));
    EXPECT_EQ(c.tunnelSink->errors[0].source, u"Jabber Protocol");
    EXPECT_EQ(c.tunnelSink->errors[0].description, u"Not Authorized");
    EXPECT_EQ(c.sink->connected, 0);
}

// Prosody's own password store offers SCRAM-SHA-1 and PLAIN, none of which this client speaks.
class JabberProsodyWithoutCommonMechanism : public JabberProsody {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ProsodyOptions options;
        options.auth = testsupport::ProsodyOptions::Auth::InternalPlain;
        StartServer(options, {"alice"});
    }
};

TEST_F(JabberProsodyWithoutCommonMechanism, LoginFailsAtOnceAsNotAuthorized)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "over TLS" : "plain");
        CJabberClient& c = Connect("alice", tls ? "tls" : "plain", tls);
        ASSERT_TRUE(waiter->Until([&] { return c.Failed(); })) << s_server->Log();
        ASSERT_EQ(c.tunnelSink->errors.size(), 1u);
        EXPECT_TRUE(c.tunnelSink->errors[0].iid == ILayerJabber::kIID);
        EXPECT_EQ(c.tunnelSink->errors[0].hr, static_cast<HRESULT>(ILayerJabber::ERR_NOTAUTHORIZED));
        EXPECT_EQ(c.sink->connected, 0);
    }
}

TEST_F(JabberProsody, SecondLoginWithTheSameResourceEndsTheFirst)
{
    CJabberClient& first = Online("carol", "same");
    CJabberClient& second = Online("carol", "same");
    EXPECT_TRUE(waiter->Until([&] { return first.Failed(); }));
    ASSERT_EQ(first.tunnelSink->errors.size(), 1u);
    EXPECT_TRUE(first.tunnelSink->errors[0].iid == ILayerXmpp::kIID);
    EXPECT_EQ(first.tunnelSink->errors[0].hr, 3);
    EXPECT_FALSE(second.Failed());
}

TEST_F(JabberProsody, SubscriptionRosterAndPresence)
{
    CJabberClient& alice = Online("alice", "r1");
    CJabberClient& bob = Online("bob", "r1");
    alice.jabber->SendPresence(5, W("at work"), nullptr);
    bob.jabber->SendPresence(1, W("home"), nullptr);

    // Roster pushes go to resources that asked for the roster.
    alice.jabber->Fetch(ILayerJabber::FETCH_ROSTER);
    ASSERT_TRUE(alice.WaitEvent("roster "));

    alice.jabber->Subscribe(W("bob@localhost"), nullptr);
    ASSERT_TRUE(bob.WaitEvent("subscribe alice@localhost")) << ::testing::PrintToString(bob.wire->lines);
    bob.jabber->ReplySubscription(W("alice@localhost"), true);
    std::string line;
    ASSERT_TRUE(alice.WaitEvent("push <item", &line, "subscription='to'"))
        << ::testing::PrintToString(alice.wire->lines);
    // Bob's presence reaches Alice once she is subscribed.
    ASSERT_TRUE(alice.WaitEvent("presence bob@localhost r1", &line));
    EXPECT_EQ(line, "presence bob@localhost r1 1 [home] []");

    // Roster: name and group set by Alice come back as pushes and in the roster.
    alice.jabber->RosterSetItem(W("bob@localhost"), W("Bobby"), Parse("<group>Friends</group>"));
    ASSERT_TRUE(alice.WaitEvent("push <item", &line, "name='Bobby'"));
    alice.jabber->Fetch(ILayerJabber::FETCH_ROSTER);
    ASSERT_TRUE(alice.WaitEvent("roster ", &line, "jid='bob@localhost'"));
    EXPECT_NE(line.find("<group>Friends</group>"), std::string::npos) << line;

    // Bob leaves: Alice sees him unavailable.
    bob.Close();
    ASSERT_TRUE(alice.WaitEvent("presence bob@localhost r1 -1", &line));

    // Removing the contact comes back as a push with subscription "remove".
    alice.jabber->RemoveContact(W("bob@localhost"), false);
    ASSERT_TRUE(alice.WaitEvent("push <item", &line, "subscription='remove'"));
    auto* impl = static_cast<CImplLayerJabber*>(alice.jabber.Get());
    EXPECT_TRUE(waiter->Until([&] { return impl->InFlightCount() == 0; }));
}

TEST_F(JabberProsody, VCardsAndTitle)
{
    CJabberClient& alice = Online("alice", "v1");
    alice.jabber->PublishVCard(Parse("<FN>Alice Liddell</FN>"), false, 7);
    alice.jabber->Fetch(ILayerJabber::FETCH_OWN_VCARD);
    std::string line;
    ASSERT_TRUE(alice.WaitEvent("vcard ", &line)) << s_server->Log();
    EXPECT_EQ(line.rfind("vcard alice@localhost own ", 0), 0u) << line;
    EXPECT_NE(line.find("<FN>Alice Liddell</FN>"), std::string::npos) << line;
    EXPECT_EQ(static_cast<CImplLayerJabber*>(alice.jabber.Get())->VCardTitle(), 7u);

    CJabberClient& bob = Online("bob", "v1");
    bob.jabber->RequestVCard(W("alice@localhost"));
    ASSERT_TRUE(bob.WaitEvent("vcard", &line));
    EXPECT_EQ(line.rfind("vcard alice@localhost other <TITLE>7</TITLE>", 0), 0u) << line;
    // A vCard that was never stored.
    bob.jabber->RequestVCard(W("dave@localhost"));
    ASSERT_TRUE(bob.WaitEvent("", &line));
    EXPECT_TRUE(line.rfind("vcard", 0) == 0 || line.rfind("unknown dave@localhost", 0) == 0) << line;
}

TEST_F(JabberProsody, PrivateStorageAndPrivacyList)
{
    CJabberClient& alice = Online("alice", "p1");
    alice.jabber->SetPrivatePrefs(Parse("<sound on='1'/>"));
    alice.jabber->Fetch(ILayerJabber::FETCH_PRIVATE_PREFS);
    std::string line;
    ASSERT_TRUE(alice.WaitEvent("prefs ", &line)) << s_server->Log();
    EXPECT_EQ(line, "prefs <sound on='1'/>");

    alice.jabber->SetPrivacyList(Parse("<item type='jid' value='eve@localhost' action='deny' order='1'/>"));
    // The server pushes the changed list; the layer answers and fetches it again.
    ASSERT_TRUE(alice.WaitEvent("blacklist ", &line)) << s_server->Log();
    EXPECT_NE(line.find("value='eve@localhost'"), std::string::npos) << line;
    alice.jabber->Fetch(ILayerJabber::FETCH_PRIVACY_LIST);
    ASSERT_TRUE(alice.WaitEvent("blacklist ", &line));
    EXPECT_NE(line.find("action='deny'"), std::string::npos) << line;
    EXPECT_TRUE(alice.tunnelSink->errors.empty());
}

TEST_F(JabberProsody, ChatBetweenTwoAccounts)
{
    CJabberClient& alice = Online("alice", "c1");
    CJabberClient& bob = Online("bob", "c1");
    alice.jabber->SendChatMessage(W("bob@localhost/c1"), W("hello bob"), WStrRef(), false, W("chat-1"), nullptr, true);
    std::string line;
    ASSERT_TRUE(bob.WaitEvent("msg ", &line));
    EXPECT_EQ(line, "msg alice@localhost c1 [hello bob] [] - [chat-1] rtl");
    bob.jabber->SendChatMessage(W("alice@localhost/c1"), WStrRef(), WStrRef(), true, WStrRef(), nullptr, false);
    ASSERT_TRUE(alice.WaitEvent("msg ", &line));
    EXPECT_EQ(line, "msg bob@localhost c1 [] [] composing [] -");
}

TEST_F(JabberProsody, ChatWithAnIndependentClient)
{
    ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", "-c", "import slixmpp"}), 0) << "python3-slixmpp is missing";
    CJabberClient& alice = Online("alice", "s1");
    alice.jabber->SendPresence(1, WStrRef(), nullptr);
    testsupport::ServerProcess peer;
    testsupport::TempFolder logs("velmo-slixmpp");
    std::string why;
    ASSERT_TRUE(peer.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/xmpp_echo_peer.py",
                            "127.0.0.1", std::to_string(s_server->Port()), "dave@localhost", "pw-dave",
                            "alice@localhost", s_server->CertificatePath()},
                           "", logs.Path() + "/peer.log", &why))
        << why;
    std::string line;
    ASSERT_TRUE(alice.WaitEvent("msg dave@localhost", &line)) << testsupport::ReadTextFile(logs.Path() + "/peer.log");
    EXPECT_NE(line.find("[hello from slixmpp] []"), std::string::npos) << line;
    const std::string resource = line.substr(std::string("msg dave@localhost ").size(),
                                             line.find(' ', std::string("msg dave@localhost ").size()) -
                                                 std::string("msg dave@localhost ").size());
    const WStrRef to = W(("dave@localhost/" + resource).c_str());
    alice.jabber->SendChatMessage(to, W("ping \xC3\xA9"), WStrRef(), false, W("c-9"), nullptr, false);
    ASSERT_TRUE(alice.WaitEvent("msg dave@localhost", &line));
    EXPECT_NE(line.find("[echo: ping \xC3\xA9]"), std::string::npos) << line;
    alice.jabber->SendChatMessage(to, W("bye"), WStrRef(), false, WStrRef(), nullptr, false);
    peer.Stop();
}

// The older login against a scripted server that offers no features and checks the digest itself.
class JabberLegacyServer : public net_tests::NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        port = testsupport::PickFreeLoopbackPort();
        ASSERT_NE(port, 0);
        std::string why;
        ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/xmpp_legacy_server.py",
                                  std::to_string(port), "pw-old"},
                                 "", logs.Path() + "/server.log", &why))
            << why;
        ASSERT_TRUE(server.WaitReady(port)) << Log();
    }
    void TearDown() override
    {
        client.reset();
        server.Stop();
        winsock::JoinLookupThread();
        EXPECT_TRUE(waiter->Drain([&] { return NetEngUseCount().load() == 0; }));
        NetTest::TearDown();
    }
    std::string Log() const { return testsupport::ReadTextFile(logs.Path() + "/server.log"); }

    uint16_t port = 0;
    testsupport::ServerProcess server;
    testsupport::TempFolder logs{"velmo-legacy-xmpp"};
    std::unique_ptr<CJabberClient> client;
};

TEST_F(JabberLegacyServer, DigestLoginWithoutStreamFeatures)
{
    client = std::make_unique<CJabberClient>(waiter.get(), port, "alice", "pw-old", "old", false);
    ASSERT_TRUE(client->WaitConnected()) << Log();
    EXPECT_EQ(client->sink->connected, 1);
    EXPECT_TRUE(client->tunnelSink->errors.empty());
    EXPECT_EQ(client->tunnelSink->states.back() & StateOpen, StateOpen);
    EXPECT_EQ(Utf8(static_cast<CImplLayerJabber*>(client->jabber.Get())->OwnJid()), "alice@localhost");
    const std::string log = Log();
    EXPECT_NE(log.find("<username>alice</username><resource>old</resource><digest>"), std::string::npos) << log;
    EXPECT_EQ(log.find("<password>"), std::string::npos) << log;
}

TEST_F(JabberLegacyServer, WrongPasswordIsNotAuthorized)
{
    client = std::make_unique<CJabberClient>(waiter.get(), port, "alice", "not-it", "old", false);
    EXPECT_TRUE(waiter->Until([&] { return client->Failed(); }));
    ASSERT_EQ(client->tunnelSink->errors.size(), 1u);
    EXPECT_TRUE(client->tunnelSink->errors[0].iid == ILayerJabber::kIID);
    EXPECT_EQ(client->tunnelSink->errors[0].hr, static_cast<HRESULT>(ILayerJabber::ERR_NOTAUTHORIZED));
    EXPECT_EQ(client->sink->connected, 0);
}

} // namespace
} // namespace jabber_tests
