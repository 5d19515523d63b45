// The XMPP worker against real peers: a private Prosody (DIGEST-MD5 through Cyrus, certificates of the
// test authority), tinyproxy in front of it with and without Basic authentication, openssl s_server with
// a certificate for another name, and a recording TCP relay for the keep-alive. Every stack of the
// connect task signs in and its events reach the context on the GUI thread.
#include "im/tests/JabberWorkerTestSupport.h"

#include "im/JabberSettings.h"
#include "netutils/JabberStanza.h"
#include "netutils/LayerJabber.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/NetNamespace.h"
#include "testing/ProsodyServer.h"
#include "testing/TestPaths.h"

#include <filesystem>
#include <fstream>

namespace jabber_worker_tests {
namespace {

class JabberWorkerProsody : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(Pki("ca.pem")));
        WriteConnText(kJabberDomainValue, u"localhost");
    }

    // A Prosody with alice and bob, its certificate from the test authority.
    bool StartProsody(std::vector<uint16_t> directTlsPorts = {})
    {
        testsupport::ProsodyOptions options;
        options.certificate = Pki("server.pem");
        options.key = Pki("server.key");
        options.directTlsPorts = std::move(directTlsPorts);
        std::string why;
        if (!prosody.Start(options, &why) || !prosody.AddUser("alice", "pw-alice", &why) ||
            !prosody.AddUser("bob", "pw-bob", &why)) {
            ADD_FAILURE() << "no Prosody for the test: " << why;
            return false;
        }
        return true;
    }

    // Whether TLS carries the worker context's XMPP stream (asked on the worker).
    bool TlsInForce()
    {
        auto answer = std::make_shared<std::atomic<int>>(-1);
        ComPtr<CTaskEx> ask(new FnTaskEx([answer](IUnknown* context) {
            ComPtr<CWorkCtxBase> work = CWorkCtxBase::From(context);
            *answer = work && work->Jabber() && NETUtils::XmppTlsInForce(work->Jabber()->GetXmppLayer()) ? 1 : 0;
        }));
        Post(ask);
        WorkerBarrier();
        return *answer == 1;
    }

    // The stored proxy: tinyproxy on loopback (with alice's credentials when `auth`), or none for port 0.
    static void SetProxy(uint16_t port, bool auth)
    {
        UseProxy(port, port == 0 ? 3 : auth ? 2 : 1, auth ? u"alice" : u"", auth ? u"secret" : u"");
    }

    // Signs alice in with the connect task; true once OnJabberConnected and the socket's OnConnect ran.
    bool SignIn(uint16_t port, int32_t proxyMode)
    {
        ctx->calls.clear();
        Connect(MakeInit(port, "alice", "pw-alice", proxyMode));
        return Run([&] { return (ctx->Has("Connected") && ctx->Has("Connect ")) || ctx->Has("Error"); }) &&
               ctx->Has("Connected");
    }

    // Ends the connection the way a context's Disconnect does: flush while up, then abort the token.
    void SignOut()
    {
        ComPtr<CTaskEx> flush(new CTaskEx_FlushOut);
        Post(flush);
        usage.Abort();
        WorkerBarrier();
        // The server answers the shut-down sending side by closing: the socket goes.
        EXPECT_TRUE(WorkerUntil([] { return NETUtils::NetEngUseCount().load() == 0; })) << prosody.Log();
    }

    testsupport::ProsodyServer prosody;
};

TEST_P(JabberWorkerProsody, DirectAndProxiedStacksSignInWithStartTls)
{
    ASSERT_TRUE(StartProsody());
    http_peers::Tinyproxy open, guarded;
    ASSERT_TRUE(open.Start(false));
    ASSERT_TRUE(guarded.Start(true));
    struct Case {
        const char* name;
        uint16_t proxyPort; // 0: direct
        bool auth;
    } cases[] = {{"direct", 0, false}, {"tinyproxy", open.port, false}, {"tinyproxy with Basic", guarded.port, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProxy(c.proxyPort, c.auth);
        ASSERT_TRUE(SignIn(prosody.Port(), c.proxyPort ? 1 : 3)) << ::testing::PrintToString(ctx->calls) << prosody.Log();
        EXPECT_FALSE(ctx->offGuiThread);
        EXPECT_TRUE(ctx->Has("Bind alice@localhost/velmo"));
        const std::string peer = "Connect 127.0.0.1:" + std::to_string(c.proxyPort ? c.proxyPort : prosody.Port());
        EXPECT_EQ(ctx->Count("Connect "), 1);
        EXPECT_TRUE(ctx->Has(peer)) << ::testing::PrintToString(ctx->calls);
        EXPECT_TRUE(TlsInForce()) << "STARTTLS follows \"Tls\", through the proxy too";

        // An outgoing request reaches the server: a message to herself comes back.
        ComPtr<CTaskEx> msg(new CTaskEx_JabOut_SendMsg(u"alice@localhost/velmo", u"hello", u"", u""));
        Post(msg);
        ASSERT_TRUE(Run([&] { return ctx->Has("Msg alice@localhost hello"); }));
        SignOut();
    }
    open.Stop();
    guarded.Stop();
    EXPECT_NE(open.Log().find("CONNECT"), std::string::npos) << open.Log();
}

TEST_P(JabberWorkerProsody, RequestsReachTheServerAndItsAnswersTheContext)
{
    ASSERT_TRUE(StartProsody());
    ASSERT_TRUE(SignIn(prosody.Port(), 3)) << prosody.Log();
    ComPtr<CTaskEx> roster(new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_ROSTER));
    Post(roster);
    ASSERT_TRUE(Run([&] { return ctx->Has("Roster"); }));

    // A prepared roster item goes out in a roster query; the server pushes it back.
    using namespace NETUtils::JabberXml;
    ComPtr<NETUtils::IXmlElement> item = NewElement(u"item");
    SetAttribute(item, u"jid", SYSUtils::WStrRef(u"bob@localhost"));
    SetAttribute(item, u"name", SYSUtils::WStrRef(u"Bob"));
    const SYSUtils::WStrRef group(u"Friends");
    AddChild(item, u"group", &group);
    ComPtr<CTaskEx> setGroup(new CTaskEx_JabOut_SetGroup(item));
    Post(setGroup);
    ASSERT_TRUE(Run([&] { return ctx->Has("Push"); })) << prosody.Log();

    // Status 7 goes out as online; the server reflects the own presence.
    ComPtr<CTaskEx> presence(new CTaskEx_JabOut_SetPresence(7, u"at work", nullptr));
    Post(presence);
    ASSERT_TRUE(Run([&] { return ctx->Has("Presence alice@localhost at work"); }))
        << ::testing::PrintToString(ctx->calls);
    SignOut();
}

// A roster of 10,000 contacts comes in one result of about a megabyte, beyond the bound of every other
// stanza: it reaches the context whole, and the stream goes on.
TEST_P(JabberWorkerProsody, ATenThousandContactRosterArrivesWhole)
{
    ASSERT_TRUE(StartProsody());
    // alice's roster in the server's own store, read when she signs in.
    std::string store = "return {\n";
    for (int i = 0; i < 10000; ++i)
        store += "[\"contact" + std::to_string(i) + "@localhost\"] = { subscription = \"both\"; name = \"Contact number " +
                 std::to_string(i) + "\"; groups = { [\"Friends\"] = true; }; };\n";
    store += "[false] = { version = 1; };\n}\n";
    const std::string folder = prosody.Folder() + "/data/localhost/roster";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/alice.dat") << store;

    ASSERT_TRUE(SignIn(prosody.Port(), 3)) << prosody.Log();
    ComPtr<CTaskEx> roster(new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_ROSTER));
    Post(roster);
    ASSERT_TRUE(Run([&] { return ctx->Has("Roster") || ctx->Has("Error"); })) << prosody.Log();
    EXPECT_TRUE(ctx->Has("Roster 10000")) << ::testing::PrintToString(ctx->calls);

    // The stream is still up: a message to herself comes back.
    ComPtr<CTaskEx> msg(new CTaskEx_JabOut_SendMsg(u"alice@localhost/velmo", u"after", u"", u""));
    Post(msg);
    ASSERT_TRUE(Run([&] { return ctx->Has("Msg alice@localhost after"); })) << ::testing::PrintToString(ctx->calls);
    SignOut();
}

TEST_P(JabberWorkerProsody, TlsOffIsAnExplicitOptOut)
{
    ASSERT_TRUE(StartProsody());
    WriteConn(kJabberTlsValue, 0);
    ASSERT_TRUE(SignIn(prosody.Port(), 3)) << prosody.Log();
    EXPECT_FALSE(TlsInForce());
    SignOut();
}

TEST_P(JabberWorkerProsody, TrafficLogOfASignInHidesTheSaslContent)
{
    ASSERT_TRUE(StartProsody());
    ASSERT_TRUE(log_tests::StartTestLog());
    ASSERT_TRUE(SignIn(prosody.Port(), 3)) << prosody.Log();
    SignOut();
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    std::vector<std::string> traffic;
    for (const log_tests::LogRecord& r : log.records)
        if (r.tag == LogTag("jtrf"))
            traffic.push_back(win::Utf16ToUtf8(r.text));
    auto find = [&](const std::string& start) {
        for (const std::string& line : traffic)
            if (line.rfind(start, 0) == 0)
                return line;
        return std::string();
    };
    // The stanzas both ways, the SASL exchange by name only.
    EXPECT_NE(find("OUT <iq"), "") << ::testing::PrintToString(traffic);
    EXPECT_NE(find("IN <iq"), "");
    EXPECT_NE(find("OUT <auth"), "") << ::testing::PrintToString(traffic);
    for (const char* sasl : {"challenge", "response"}) {
        const std::string line = find(std::string(*sasl == 'r' ? "OUT <" : "IN <") + sasl);
        EXPECT_NE(line.find(std::string(">(hidden)</") + sasl + ">"), std::string::npos)
            << sasl << ::testing::PrintToString(traffic);
    }
    // The server's success carries nothing after DIGEST-MD5's proof: an empty element, or hidden.
    const std::string success = find("IN <success");
    EXPECT_TRUE(success.find(">(hidden)</success>") != std::string::npos ||
                success == "IN <success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
        << ::testing::PrintToString(traffic);
}

TEST_P(JabberWorkerProsody, KeepAliveWhitespaceFollowsTheSetting)
{
    ASSERT_TRUE(StartProsody());
    WriteConn(kJabberTlsValue, 0); // the whitespace is to be seen on the wire
    WriteConn(kJabberKeepAliveValue, 200);
    testsupport::TempFolder dir{"velmo-relay"};
    const std::string record = dir.Path() + "/client.bytes";
    const uint16_t port = testsupport::PickFreeLoopbackPort();
    testsupport::ServerProcess relay;
    std::string why;
    ASSERT_TRUE(relay.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/im/tests/record_relay.py",
                             std::to_string(port), std::to_string(prosody.Port()), record},
                            dir.Path(), dir.Path() + "/relay.log", &why))
        << why;
    ASSERT_TRUE(relay.WaitReady(port));
    ASSERT_TRUE(SignIn(port, 3)) << prosody.Log();
    // Two expiries after the last stanza: the timer re-arms itself.
    auto spacesAfterLastElement = [&record] {
        const std::string sent = testsupport::ReadTextFile(record);
        const size_t end = sent.find_last_of('>');
        if (end == std::string::npos)
            return 0;
        const std::string tail = sent.substr(end + 1);
        return tail.find_first_not_of(' ') == std::string::npos ? static_cast<int>(tail.size()) : -1;
    };
    EXPECT_TRUE(WorkerUntil([&] { return spacesAfterLastElement() >= 2; }))
        << testsupport::ReadTextFile(record);
    EXPECT_GE(spacesAfterLastElement(), 2);
    SignOut();
}

// Ports 443 and 5223 speak TLS from the first byte: the server owns them in a network of its own.
TEST_P(JabberWorkerProsody, TlsPortStacksSignInDirectAndThroughTheProxy)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartProsody({5223, 443}));
    http_peers::Tinyproxy proxy;
    ASSERT_TRUE(proxy.Start(true, {5223, 443}));
    for (uint16_t port : {5223, 443}) {
        for (bool viaProxy : {false, true}) {
            SCOPED_TRACE(std::to_string(port) + (viaProxy ? " through the proxy" : " direct"));
            SetProxy(viaProxy ? proxy.port : 0, true);
            ASSERT_TRUE(SignIn(port, viaProxy ? 1 : 3)) << ::testing::PrintToString(ctx->calls) << prosody.Log();
            EXPECT_FALSE(ctx->offGuiThread);
            EXPECT_TRUE(TlsInForce() == false) << "no STARTTLS inside TLS";
            SignOut();
        }
    }
}

TEST_P(JabberWorkerProsody, CertificateForAnotherNameFailsTheConnection)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::TempFolder dir{"velmo-s-server"};
    testsupport::ServerProcess server;
    std::string why;
    ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "5223", "-cert", Pki("other.pem"), "-key",
                              Pki("other.key"), "-quiet"},
                             dir.Path(), dir.Path() + "/out.log", &why))
        << why;
    ASSERT_TRUE(server.WaitReady(5223));
    Connect(MakeInit(5223, "alice", "pw-alice"));
    ASSERT_TRUE(Run([&] { return ctx->Has("Error"); }));
    EXPECT_FALSE(ctx->Has("Connected"));
    EXPECT_FALSE(ctx->offGuiThread);
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberWorkerProsody);

} // namespace
} // namespace jabber_worker_tests
