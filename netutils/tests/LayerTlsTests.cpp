// The TLS layer against real peers: openssl s_server over a socket, and an OpenSSL server run in
// the test where the exact bytes matter. The test CA is trusted through the "TlsCaFile" setting.
#include "netutils/tests/LayerTlsTestSupport.h"

#include <algorithm>
#include <memory>

using namespace NETUtils;
using namespace net_tests;

namespace {

// Lines of 100 bytes, `total` bytes in all.
std::string Lines(size_t total)
{
    std::string text = Pattern(total);
    for (size_t i = 99; i < total; i += 100)
        text[i] = '\n';
    return text;
}

class LayerTlsTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        ASSERT_TRUE(tlstest::TestPki().error.empty()) << tlstest::TestPki().error;
        trust = std::make_unique<TrustSetting>(tlstest::TestPki().Pem("ca"));
    }
    void TearDown() override
    {
        chain.Reset();
        layer.Reset();
        bottom.Reset();
        sink.Reset();
        trust.reset();
        NetTest::TearDown();
    }

    // A TLS layer chained over a bottom tunnel with `host` (bridged to `socket` when given).
    void MakeChain(const std::string& host, tlstest::Socket* socket = nullptr)
    {
        bottom = new CBridgeTunnel(host, socket);
        CreateLayerTls(&layer);
        ChainLayerSimple(bottom, layer, &chain);
        sink = new CDeliverySink(waiter.get(), &bottom->delivered);
        chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
    }
    // The bottom opens: the layer sends its ClientHello.
    void Open()
    {
        chain->Connect();
        bottom->Raise(StateOpen);
    }
    bool Opened() const { return std::count(sink->states.begin(), sink->states.end(), StateOpen) != 0; }
    bool Ended() const { return Opened() || !sink->errors.empty(); }
    HRESULT Error() const { return sink->errors.empty() ? S_OK : sink->errors.front().hr; }

    // Runs the handshake with a server in the test; true when the chain opened.
    bool Handshake(MemTlsServer& server)
    {
        for (int round = 0; round < 8 && !Ended(); ++round)
            Exchange(server);
        Exchange(server); // the client's last flight
        return Opened();
    }
    // Gives the server what the client sent since the last exchange and delivers its answer.
    void Exchange(MemTlsServer& server)
    {
        const std::string answer = server.Feed(bottom->sent.substr(fed));
        fed = bottom->sent.size();
        if (!answer.empty())
            bottom->Deliver(answer);
    }

    std::unique_ptr<TrustSetting> trust;
    ComPtr<CBridgeTunnel> bottom;
    ComPtr<ILayerTls> layer;
    ComPtr<ITunnel> chain;
    ComPtr<CDeliverySink> sink;
    size_t fed = 0;
};

TEST_F(LayerTlsTest, OpensAfterTheHandshakeAndSendsLargeDataInRecordsOfTheMaximumSize)
{
    tlstest::TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev", "-num_tickets", "0"}));
    tlstest::Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    MakeChain("localhost", &socket);
    Open();
    EXPECT_EQ(chain->GetState(), static_cast<DWORD>(StateConnecting)) << "handshaking";
    ASSERT_EQ(bottom->posts.size(), 1u) << "the ClientHello";
    ASSERT_TRUE(bottom->PumpUntil([&] { return Ended(); })) << server.Log();
    ASSERT_TRUE(sink->errors.empty()) << Hex(Error()) << server.Log();
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen})) << "the user's first report is the open chain";
    EXPECT_EQ(chain->GetState(), StateOpen);

    const size_t before = bottom->posts.size();
    const std::string text = Lines(40000);
    const SYSUtils::BufferRef block = Block(text);
    EXPECT_TRUE(chain->Post(&block));
    ASSERT_EQ(bottom->posts.size(), before + 3);
    std::vector<size_t> lengths;
    for (size_t i = before; i < bottom->posts.size(); ++i) {
        const std::vector<size_t> records = RecordLengths(bottom->posts[i]);
        ASSERT_EQ(records.size(), 1u) << "each post is one whole record";
        EXPECT_EQ(records[0], bottom->posts[i].size());
        lengths.push_back(records[0]);
    }
    // Same overhead on each record: 16384, 16384 and 7232 bytes of data.
    EXPECT_EQ(lengths[0], lengths[1]);
    EXPECT_EQ(lengths[0] - lengths[2], 16384u - 7232u);

    ASSERT_TRUE(bottom->PumpUntil([&] { return sink->received.size() >= text.size() || !sink->errors.empty(); }));
    EXPECT_TRUE(sink->received == tlstest::Reversed(text)) << "the echo differs";
    EXPECT_TRUE(sink->errors.empty());
}

TEST_F(LayerTlsTest, ARecordSplitAcrossReadsIsDecryptedOnlyWhenComplete)
{
    tlstest::TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev"})); // with session tickets: records without data
    tlstest::Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    MakeChain("localhost", &socket);
    Open();
    ASSERT_TRUE(bottom->PumpUntil([&] { return Ended(); }, tlstest::Chunks(1))) << server.Log();
    ASSERT_TRUE(Opened()) << Hex(Error());
    const size_t start = bottom->delivered;

    const std::string text = "hello\n" + std::string(3000, 'x') + "\nbye\n";
    const SYSUtils::BufferRef block = Block(text);
    EXPECT_EQ(chain->Send(&block), text.size());
    ASSERT_TRUE(bottom->PumpUntil([&] { return sink->received.size() >= text.size(); }, tlstest::Chunks(1)));
    EXPECT_EQ(sink->received, tlstest::Reversed(text));

    // Every delivery came with the byte that completed a record, never earlier.
    std::vector<size_t> ends;
    size_t end = start;
    for (size_t length : RecordLengths(bottom->incoming.substr(start)))
        ends.push_back(end += length);
    ASSERT_FALSE(sink->at.empty());
    for (size_t at : sink->at)
        EXPECT_TRUE(std::find(ends.begin(), ends.end(), at) != ends.end()) << "a delivery at byte " << at;
}

TEST_F(LayerTlsTest, SeveralRecordsInOneEventAreDeliveredInOrderInThatEvent)
{
    tlstest::TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev", "-num_tickets", "0"}));
    tlstest::Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    MakeChain("localhost", &socket);
    Open();
    ASSERT_TRUE(bottom->PumpUntil([&] { return Ended(); }));
    ASSERT_TRUE(Opened()) << Hex(Error());

    const std::string text = "abc\ndef\nghi\n"; // one record out, three back
    const SYSUtils::BufferRef block = Block(text);
    chain->Send(&block);
    tlstest::Bytes answer;
    while (RecordLengths(std::string(answer.begin(), answer.end())).size() < 3)
        ASSERT_GT(socket.Receive(answer), 0);
    sink->blocks.clear();
    sink->at.clear();
    bottom->Deliver(std::string(answer.begin(), answer.end()));
    EXPECT_EQ(sink->blocks, (std::vector<std::string>{"cba\n", "fed\n", "ihg\n"}));
    EXPECT_EQ(std::count(sink->at.begin(), sink->at.end(), bottom->delivered), 3);
}

// Certificates the server may present, and how the layer judges them.
TEST_F(LayerTlsTest, ChecksTheCertificateChainAndTheServersName)
{
    struct Case {
        const char* cert;
        const char* host; // "" with an address: the bottom tunnel's address is the name
        std::vector<const char16_t*> patterns;
        HRESULT expected;
    };
    const Case cases[] = {
        {"server", "localhost", {}, S_OK},
        {"server", "", {}, S_OK}, // 127.0.0.1, named in the certificate
        {"server", "alt.localhost", {}, S_OK},
        {"other", "localhost", {}, SEC_E_WRONG_PRINCIPAL},
        {"foreign", "localhost", {}, SEC_E_UNTRUSTED_ROOT},
        {"self", "localhost", {}, SEC_E_UNTRUSTED_ROOT},
        {"expired", "localhost", {}, SEC_E_CERT_EXPIRED},
        // Patterns replace the host check; each must match the whole common name.
        {"server", "wrong.example", {u"^other\\.test$", u"^localhost$"}, S_OK},
        {"server", "localhost", {u"^other\\.test$", u"^third\\.test$"}, SEC_E_WRONG_PRINCIPAL},
        {"server", "localhost", {u"local"}, SEC_E_WRONG_PRINCIPAL},
        {"server", "localhost", {u"host"}, SEC_E_WRONG_PRINCIPAL},
        {"server", "localhost", {u"local.*"}, S_OK},
        {"server", "localhost", {u"other|localhost"}, S_OK},
        {"other", "localhost", {u"[a-z]+\\.test"}, S_OK},
        {"foreign", "localhost", {u"localhost"}, SEC_E_UNTRUSTED_ROOT}, // the chain is always checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " for '" + c.host + "' with " + std::to_string(c.patterns.size()) +
                     " patterns");
        tlstest::TlsServer server;
        ASSERT_TRUE(server.Start(c.cert, {"-rev", "-num_tickets", "0"}));
        tlstest::Socket socket;
        ASSERT_TRUE(socket.Connect(server.port));
        MakeChain(c.host, &socket);
        bottom->SetAddress(Loopback(), server.port);
        for (const char16_t* p : c.patterns)
            layer->AddNamePattern(SYSUtils::WStrRef(p));
        Open();
        bottom->PumpUntil([&] { return Ended(); });
        EXPECT_EQ(Hex(Error()), Hex(c.expected)) << server.Log();
        EXPECT_EQ(Opened(), c.expected == S_OK);
        if (c.expected != S_OK) {
            EXPECT_EQ(chain->GetState(), 0u) << "a failed handshake closes the chain";
            EXPECT_EQ(sink->errors.size(), 1u);
        }
        chain.Reset();
    }
}

TEST_F(LayerTlsTest, ACertificateWithoutCommonNameMatchesNoPattern)
{
    // A server certificate of the test CA with no CN at all.
    const tlstest::Pki& pki = tlstest::TestPki();
    tlstest::Pki extra;
    extra.dir.WriteFile("ca.cnf", "[ca]\ndefault_ca = c\n[c]\ndir = .\ndatabase = index.txt\nnew_certs_dir = .\n"
                                  "serial = serial.txt\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                  "[any]\norganizationName = optional\n");
    extra.dir.WriteFile("index.txt", "");
    extra.dir.WriteFile("serial.txt", "2000\n");
    extra.dir.WriteFile("nocn.ext", "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                                    "subjectAltName=DNS:localhost\n");
    ASSERT_TRUE(extra.Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout nocn.key "
                          "-out nocn.csr -subj '/O=Velmo Test'") &&
                extra.Run("openssl ca -batch -config ca.cnf -cert " + pki.Pem("ca") + " -keyfile " + pki.Key("ca") +
                          " -in nocn.csr -out nocn.pem -notext -preserveDN -extfile nocn.ext -days 3650"))
        << extra.error;

    for (bool withPattern : {false, true}) {
        SCOPED_TRACE(withPattern ? "with a pattern" : "by host name");
        MemTlsServer server(extra.dir.Path() + "/nocn.pem", extra.dir.Path() + "/nocn.key", 0);
        ASSERT_TRUE(server.ok);
        MakeChain("localhost");
        if (withPattern)
            layer->AddNamePattern(SYSUtils::WStrRef(u".*"));
        fed = 0;
        Open();
        const bool opened = Handshake(server);
        // The host name is checked against the certificate's DNS names; a pattern needs a CN.
        EXPECT_EQ(opened, !withPattern);
        EXPECT_EQ(Hex(Error()), Hex(withPattern ? SEC_E_WRONG_PRINCIPAL : S_OK));
        chain.Reset();
    }
}

TEST_F(LayerTlsTest, TheHostGoesOutForSniAlsoWithPatterns)
{
    for (bool withPattern : {false, true}) {
        MemTlsServer server;
        MakeChain("localhost");
        if (withPattern)
            layer->AddNamePattern(SYSUtils::WStrRef(u"^localhost$"));
        fed = 0;
        Open();
        ASSERT_TRUE(Handshake(server)) << Hex(Error());
        EXPECT_EQ(server.ServerName(), "localhost");
        chain.Reset();
    }
}

TEST_F(LayerTlsTest, WithoutAHostOrPatternTheHandshakeIsRefusedNotLeftUnchecked)
{
    MakeChain(""); // no host and no address
    Open();
    EXPECT_EQ(Hex(Error()), Hex(SEC_E_WRONG_PRINCIPAL));
    EXPECT_TRUE(bottom->posts.empty()) << "no ClientHello went out";
    EXPECT_EQ(chain->GetState(), 0u);

    // A target name given to the layer serves where the bottom tunnel knows none.
    MemTlsServer server;
    MakeChain("");
    layer->SetTargetName(SYSUtils::WStrRef(u"localhost"));
    SYSUtils::WStrRef name;
    layer->GetTargetName(name);
    EXPECT_TRUE(name.View() == u"localhost");
    fed = 0;
    Open();
    EXPECT_TRUE(Handshake(server)) << Hex(Error());
}

TEST_F(LayerTlsTest, TheTestCaIsTrustedOnlyThroughTheSetting)
{
    trust.reset();
    TrustSetting none("");
    MemTlsServer server;
    MakeChain("localhost");
    Open();
    EXPECT_FALSE(Handshake(server));
    EXPECT_EQ(Hex(Error()), Hex(SEC_E_UNTRUSTED_ROOT));

    none.Write(tlstest::TestPki().Pem("ca"));
    MemTlsServer again;
    fed = bottom->sent.size();
    sink->errors.clear();
    chain->Connect();
    bottom->Raise(StateOpen);
    EXPECT_TRUE(Handshake(again)) << Hex(Error());
}

TEST_F(LayerTlsTest, SendsNothingBeforeTheHandshakeAndNothingForAnEmptyBlock)
{
    MemTlsServer server;
    MakeChain("localhost");
    const std::string text = "early";
    const SYSUtils::BufferRef block = Block(text);
    const Raised r = RaisedBy([&] { layer->Send(&block); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(Hex(r.hr), Hex(E_UNEXPECTED));
    EXPECT_TRUE(r.iid == ILayerTls::kIID);

    Open();
    EXPECT_EQ(chain->Send(&block), 0u) << "the chain does not send while the layer negotiates";
    ASSERT_TRUE(Handshake(server)) << Hex(Error());
    const size_t posts = bottom->posts.size();
    const SYSUtils::BufferRef empty;
    EXPECT_EQ(layer->Send(&empty), 0u);
    EXPECT_EQ(bottom->posts.size(), posts);

    EXPECT_EQ(chain->Send(&block), text.size());
    Exchange(server);
    EXPECT_EQ(server.plain, "early");
}

TEST_F(LayerTlsTest, BytesAfterTheLastHandshakeMessageAreDecryptedAtOnce)
{
    // TLS 1.2: the server's Finished and its first data record arrive in one event.
    MemTlsServer server("server", TLS1_2_VERSION);
    MakeChain("localhost");
    Open();
    Exchange(server); // ServerHello ... ServerHelloDone
    std::string finish = server.Feed(bottom->sent.substr(fed));
    fed = bottom->sent.size();
    ASSERT_TRUE(server.handshakeDone);
    finish += server.Write("first words");
    sink->onState = [&](DWORD) { EXPECT_TRUE(sink->received.empty()) << "data before the open report"; };
    bottom->Deliver(finish);
    EXPECT_TRUE(Opened()) << Hex(Error());
    EXPECT_EQ(sink->received, "first words");
    EXPECT_EQ(sink->at, (std::vector<size_t>{bottom->delivered}));
}

TEST_F(LayerTlsTest, TheServersClosureGivesOneEmptyBlockAndEndsReceiving)
{
    MemTlsServer server;
    MakeChain("localhost");
    Open();
    ASSERT_TRUE(Handshake(server)) << Hex(Error());
    sink->blocks.clear();
    sink->states.clear();
    // Data, the closure alert, then a record that must never be read.
    std::string bytes = server.Write("bye");
    bytes += server.Shutdown();
    bytes += std::string("\x17\x03\x03\x00\x01\x00", 6);
    bottom->Deliver(bytes);
    EXPECT_EQ(sink->blocks, (std::vector<std::string>{"bye", ""}));
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateConnected | StateSend}));
    EXPECT_TRUE(sink->errors.empty());
    bottom->Deliver(std::string("\x17\x03\x03\x00\x01\x00", 6));
    EXPECT_EQ(sink->blocks.size(), 2u);
    EXPECT_TRUE(sink->errors.empty());
}

TEST_F(LayerTlsTest, AKeyUpdateIsAnsweredAndDataFlowsOn)
{
    MemTlsServer server;
    MakeChain("localhost");
    Open();
    ASSERT_TRUE(Handshake(server)) << Hex(Error());
    std::string bytes = server.KeyUpdate();
    bytes += server.Write("after update");
    bottom->Deliver(bytes);
    EXPECT_EQ(sink->received, "after update");
    EXPECT_TRUE(sink->errors.empty()) << Hex(Error());
    const std::string text = "answer";
    const SYSUtils::BufferRef block = Block(text);
    EXPECT_EQ(chain->Send(&block), text.size());
    Exchange(server);
    EXPECT_FALSE(server.failed);
    EXPECT_EQ(server.plain, "answer") << "the server reads with the updated keys";
}

TEST_F(LayerTlsTest, AReconnectRunsAFreshHandshake)
{
    MakeChain("localhost");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        MemTlsServer server;
        fed = bottom->sent.size();
        sink->states.clear();
        chain->Connect();
        bottom->Raise(StateOpen);
        ASSERT_TRUE(Handshake(server)) << Hex(Error());
        const std::string text = "round";
        const SYSUtils::BufferRef block = Block(text);
        chain->Send(&block);
        Exchange(server);
        EXPECT_EQ(server.plain, "round");
        chain->Close();
    }
}

TEST_F(LayerTlsTest, KeepsTheKeepAliveIntervalButSendsNoEmptyRecords)
{
    TickOffsetScope clock;
    MemTlsServer server;
    MakeChain("localhost");
    EXPECT_EQ(layer->GetKeepAliveInterval(), 30000u);
    layer->SetKeepAliveInterval(5000);
    EXPECT_EQ(layer->GetKeepAliveInterval(), 5000u);
    EXPECT_FALSE(layer->GetAutoValidation());
    layer->SetAutoValidation(true);
    EXPECT_TRUE(layer->GetAutoValidation());
    Open();
    ASSERT_TRUE(Handshake(server)) << Hex(Error());
    const size_t posts = bottom->posts.size();
    clock.Advance(60000);
    RunReady(*waiter);
    EXPECT_EQ(bottom->posts.size(), posts);
}

} // namespace
