// The XMPP stream layer over an in-memory bottom tunnel; STARTTLS against an OpenSSL server run in
// the test.
#include "netutils/tests/LayerXmppTestSupport.h"

#include "netutils/LayerXmppMarshaller.h"
#include "testing/RunTool.h"

#include <cstdlib>

using namespace NETUtils;
using namespace net_tests;

namespace {

const char* const kOwnHeader = "<?xml version='1.0'?><stream:stream to=\"localhost\" "
                               "xmlns:stream=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\" "
                               "version=\"1.0\">";
const char* const kStartTls = "<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>";
const char* const kProceed = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";

class LayerXmppTest : public NetTest {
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
        user.Reset();
        logger.Reset();
        trust.reset();
        NetTest::TearDown();
    }

    // An XMPP layer with "to" set, chained over a bottom tunnel with host "localhost".
    void MakeChain(bool startTls)
    {
        bottom = new CBridgeTunnel("localhost");
        CreateLayerXmpp(&layer);
        layer->SetStartTls(startTls);
        // As the domain's owner does: "to" goes in front of the default attributes.
        IXmlElement* header = layer->GetStreamHeader();
        ComPtr<IXmlElement> scratch = MakeElement(u"x", {{u"to", u"localhost"}});
        ComPtr<IXmlAttribute> to = scratch->GetFirstAttribute();
        scratch->SetFirstAttribute(nullptr);
        to->SetNext(header->GetFirstAttribute());
        header->SetFirstAttribute(to);
        ChainLayerSimple(bottom, layer, &chain);
        sink = new CDeliverySink(waiter.get(), nullptr);
        chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
        user = new CXmppUser;
        layer->SetEvents(static_cast<ILayerXmpp::IEvents*>(user.Get()));
        logger = new CXmppLogger;
        layer->SetLogger(logger);
    }
    void Open()
    {
        chain->Connect();
        bottom->Raise(StateOpen);
    }
    CImplLayerXmpp* Impl() const { return static_cast<CImplLayerXmpp*>(layer.Get()); }
    const ReportedError* Error() const { return sink->errors.empty() ? nullptr : &sink->errors.front(); }
    // The stream failure code reported, 0 when none.
    DWORD XmppError() const
    {
        const ReportedError* e = Error();
        return e && e->iid == ILayerXmpp::kIID ? static_cast<DWORD>(e->hr) : 0;
    }
    // Gives the TLS server what the stack posted since last time and delivers its answer.
    void Exchange(MemTlsServer& server)
    {
        const std::string answer = server.Feed(bottom->sent.substr(fed));
        fed = bottom->sent.size();
        if (!answer.empty())
            bottom->Deliver(answer);
    }
    // What the TLS server has decrypted since last asked.
    std::string Decrypted(MemTlsServer& server)
    {
        std::string text = server.plain.substr(read);
        read = server.plain.size();
        return text;
    }

    std::unique_ptr<TrustSetting> trust;
    ComPtr<CBridgeTunnel> bottom;
    ComPtr<ILayerXmpp> layer;
    ComPtr<ITunnel> chain;
    ComPtr<CDeliverySink> sink;
    ComPtr<CXmppUser> user;
    ComPtr<CXmppLogger> logger;
    size_t fed = 0;
    size_t read = 0;
};

TEST_F(LayerXmppTest, StartWritesTheHeaderAndStarttlsInPlainAndReportsNothing)
{
    MakeChain(true);
    EXPECT_TRUE(layer->GetStartTls());
    Open();
    EXPECT_EQ(bottom->sent, std::string(kOwnHeader) + kStartTls);
    EXPECT_EQ(chain->GetState(), static_cast<DWORD>(StateConnecting)) << "open only once the user says so";
    EXPECT_TRUE(sink->states.empty());
    EXPECT_EQ(logger->lines, (std::vector<std::string>{"out stream:stream (open)", "out starttls"}));

    // Without STARTTLS the header goes alone.
    MakeChain(false);
    Open();
    EXPECT_EQ(bottom->sent, kOwnHeader);
}

TEST_F(LayerXmppTest, HandsOutTheHeaderAndEachElementOnceComplete)
{
    MakeChain(false);
    Open();
    const std::string header = kPeerHeader;
    bottom->Deliver(header.substr(0, 30));
    EXPECT_TRUE(user->names.empty());
    // The end of the header and two whole elements: three calls, in order.
    bottom->Deliver(header.substr(30) + "<a/>\n<b x='1'>t</b><c>par");
    EXPECT_EQ(user->names, (std::vector<std::string>{"stream:stream", "a", "b"}));
    EXPECT_EQ(user->elements[2], "<b x='1'>t</b>");
    ASSERT_NE(layer->GetPeerStreamHeader(), nullptr);
    EXPECT_EQ(Narrow(ElementName(layer->GetPeerStreamHeader())), "stream:stream");
    // An element split over two blocks is handed out once, after the second.
    bottom->Deliver("t</c>");
    EXPECT_EQ(user->names.size(), 4u);
    EXPECT_EQ(user->elements[3], "<c>part</c>");
    bottom->Deliver(" ");
    EXPECT_EQ(user->names.size(), 4u) << "whitespace between elements is no element";
    EXPECT_EQ(logger->lines, (std::vector<std::string>{"out stream:stream (open)", "in stream:stream (open)", "in a",
                                                       "in b", "in c"}));
    EXPECT_TRUE(sink->errors.empty());

    // The peer closing its stream ends the connection.
    bottom->Deliver("</stream:stream>");
    EXPECT_EQ(XmppError(), XMPP_ERR_STREAM_CLOSED);
}

TEST_F(LayerXmppTest, StreamErrorsFailTheConnectionAndNeverReachTheUser)
{
    struct Case {
        const char* error;
        DWORD code;
        const char16_t* text;
    };
    const Case cases[] = {
        {"<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/><text>x</text></stream:error>",
         XMPP_ERR_CONFLICT, u"Your account has been used on another machine"},
        {"<stream:error>\n<conflict/></stream:error>", XMPP_ERR_CONFLICT,
         u"Your account has been used on another machine"},
        {"<stream:error><text>x</text><conflict/></stream:error>", XMPP_ERR_STREAM_ERROR,
         u"Stream error reported by the server"},
        {"<stream:error/>", XMPP_ERR_STREAM_ERROR, u"Stream error reported by the server"},
        {"<proceed/>", XMPP_ERR_STREAM_CLOSED, u"Stream closed unexpectedly"}, // never asked for
        {"<presence/>", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        MakeChain(false);
        Open();
        user->answer = [](IXmlElement*) { return XMPP_RCV_READY; };
        bottom->Deliver(std::string(kPeerHeader) + c.error);
        ASSERT_EQ(XmppError(), c.code);
        if (c.code == 0)
            continue;
        EXPECT_EQ(user->names, (std::vector<std::string>{"stream:stream"}));
        EXPECT_TRUE(Error()->source == u"XMPP Protocol");
        EXPECT_TRUE(Error()->description == c.text);
        EXPECT_EQ(chain->GetState(), 0u);
    }
}

TEST_F(LayerXmppTest, TheUsersAnswerDecidesWhenTheConnectionIsOpen)
{
    MakeChain(false);
    Open();
    bottom->Deliver(kPeerHeader);
    bottom->Deliver("<stream:features/>");
    EXPECT_TRUE(sink->states.empty()) << "answer 0: nothing";
    user->answer = [](IXmlElement*) { return XMPP_RCV_READY; };
    bottom->Deliver("<x/><y/>");
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen})) << "answer 2: reported once";
    EXPECT_EQ(chain->GetState(), StateOpen);

    // Open, the user writes elements; raw bytes are refused.
    const size_t before = bottom->sent.size();
    layer->Send(MakeElement(u"message", {{u"to", u"a&b"}}, u"x<y"));
    EXPECT_EQ(bottom->sent.substr(before), "<message to=\"a&amp;b\">x&lt;y</message>");
    const std::string text = "raw";
    const SYSUtils::BufferRef block = Block(text);
    const Raised r = RaisedBy([&] { layer->Send(&block); });
    EXPECT_EQ(Hex(r.hr), Hex(E_UNEXPECTED));
    EXPECT_TRUE(r.iid == ILayerXmpp::kIID);
    EXPECT_EQ(chain->Send(&block), 0u);
    EXPECT_EQ(chain->GetState(), 0u) << "a raw send through the chain fails it";
    ASSERT_NE(Error(), nullptr);
    EXPECT_TRUE(Error()->iid == ILayerXmpp::kIID);
}

TEST_F(LayerXmppTest, ARestartReopensTheStreamAndDropsTheOldOne)
{
    MakeChain(false);
    Open();
    user->answer = [](IXmlElement* e) { return ElementName(e) == u"success" ? XMPP_RCV_RESTART : XMPP_RCV_NONE; };
    bottom->sent.clear();
    bottom->Deliver(std::string(kPeerHeader) + "<stream:features/><success/><junk/>");
    EXPECT_EQ(bottom->sent, kOwnHeader) << "the header alone, written again";
    EXPECT_EQ(layer->GetPeerStreamHeader(), nullptr);
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen}));
    EXPECT_EQ(user->names, (std::vector<std::string>{"stream:stream", "stream:features", "success"}));
    // The new stream starts with the peer's new header.
    bottom->Deliver(std::string(kPeerHeader) + "<stream:features/>");
    EXPECT_EQ(user->names.size(), 5u);
    EXPECT_TRUE(sink->errors.empty());
}

TEST_F(LayerXmppTest, AResetForgetsTheOldStream)
{
    MakeChain(false);
    Open();
    bottom->Deliver(std::string(kPeerHeader) + "<half");
    chain->Close();
    EXPECT_EQ(layer->GetPeerStreamHeader(), nullptr);
    bottom->sent.clear();
    user->names.clear();
    Open();
    EXPECT_EQ(bottom->sent, kOwnHeader);
    bottom->Deliver(std::string(kPeerHeader) + "<a/>");
    EXPECT_EQ(user->names, (std::vector<std::string>{"stream:stream", "a"}));
    EXPECT_EQ(Impl()->GetLayerTls(), nullptr);
    EXPECT_TRUE(sink->errors.empty());
}

TEST_F(LayerXmppTest, NothingGoesOutBetweenStarttlsAndTls)
{
    for (bool ownStartTls : {false, true}) {
        SCOPED_TRACE(ownStartTls ? "the user asked for STARTTLS" : "the layer asked for STARTTLS");
        MakeChain(!ownStartTls);
        Open();
        if (ownStartTls) {
            layer->Send(MakeElement(u"starttls", {{u"xmlns", kXmppTlsNamespace}}));
            EXPECT_EQ(bottom->sent, std::string(kOwnHeader) + kStartTls);
        }
        const size_t before = bottom->sent.size();
        // The features are handed out as usual; an attempt to log in is refused.
        Raised refused;
        user->answer = [&](IXmlElement* e) {
            if (ElementName(e) == u"stream:features")
                refused = RaisedBy([&] { layer->Send(MakeElement(u"auth", {}, u"c2VjcmV0")); });
            return ownStartTls ? XMPP_RCV_STARTTLS : XMPP_RCV_NONE;
        };
        bottom->Deliver(std::string(kPeerHeader) + "<stream:features><starttls/></stream:features>");
        EXPECT_TRUE(user->Has("stream:features"));
        EXPECT_TRUE(refused.raised);
        EXPECT_EQ(Hex(refused.hr), Hex(E_UNEXPECTED));
        EXPECT_EQ(bottom->sent.size(), before) << "nothing was written";

        // The server refuses TLS: the connection fails.
        bottom->Deliver("<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        EXPECT_EQ(XmppError(), XMPP_ERR_TLS_REFUSED);
        EXPECT_EQ(chain->GetState(), 0u);
    }
    // Another namespace's failure is the user's business.
    MakeChain(false);
    Open();
    bottom->Deliver(std::string(kPeerHeader) + "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    EXPECT_TRUE(user->Has("failure"));
    EXPECT_TRUE(sink->errors.empty());
}

TEST_F(LayerXmppTest, StarttlsSecuresTheStreamAndEveryLaterHeaderGoesThroughTls)
{
    MemTlsServer server;
    ASSERT_TRUE(server.ok);
    MakeChain(true);
    Open();
    fed = bottom->sent.size(); // header and starttls, in plain
    user->answer = [](IXmlElement* e) { return ElementName(e) == u"success" ? XMPP_RCV_RESTART : XMPP_RCV_NONE; };
    bottom->Deliver(std::string(kPeerHeader) + "<stream:features><starttls/></stream:features>" + kProceed);
    EXPECT_EQ(user->names, (std::vector<std::string>{"stream:stream", "stream:features"})) << "proceed is the layer's";
    EXPECT_EQ(layer->GetPeerStreamHeader(), nullptr);
    ASSERT_NE(Impl()->GetLayerTls(), nullptr);
    EXPECT_EQ(RecordLengths(bottom->sent.substr(fed)).size(), 1u) << "the ClientHello";

    for (int i = 0; i < 4 && !server.handshakeDone; ++i)
        Exchange(server);
    ASSERT_TRUE(server.handshakeDone);
    ASSERT_TRUE(sink->errors.empty()) << Hex(sink->errors.front().hr);
    EXPECT_TRUE(Impl()->TlsInForce());
    EXPECT_EQ(Decrypted(server), kOwnHeader) << "the header alone, through TLS";
    EXPECT_TRUE(sink->states.empty());

    bottom->Deliver(server.Write(std::string(kPeerHeader) + "<stream:features><mechanisms/></stream:features>"));
    EXPECT_EQ(user->names.size(), 4u);
    EXPECT_EQ(user->names.back(), "stream:features");
    bottom->Deliver(server.Write("<success/>"));
    Exchange(server);
    EXPECT_EQ(Decrypted(server), kOwnHeader) << "after the restart the header alone goes through TLS again";
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen}));

    layer->Send(MakeElement(u"iq", {{u"type", u"get"}}));
    Exchange(server);
    EXPECT_EQ(Decrypted(server), "<iq type=\"get\"/>");
    EXPECT_EQ(bottom->sent.find("<iq"), std::string::npos) << "nothing in plain";

    // The next connection asks for STARTTLS at once and keeps the TLS layer.
    CImplLayerTls* tls = Impl()->GetLayerTls();
    chain->Close();
    bottom->sent.clear();
    Open();
    EXPECT_EQ(bottom->sent, std::string(kOwnHeader) + kStartTls);
    EXPECT_EQ(Impl()->GetLayerTls(), tls);
    EXPECT_FALSE(Impl()->TlsInForce());
}

TEST_F(LayerXmppTest, BytesAfterProceedGoToTheTlsLayer)
{
    MakeChain(true);
    Open();
    // A TLS alert right behind "proceed": the TLS layer, not the XML reader, must see it.
    bottom->Deliver(std::string(kPeerHeader) + kProceed + std::string("\x15\x03\x03\x00\x02\x02\x28", 7));
    ASSERT_NE(Error(), nullptr);
    EXPECT_EQ(Hex(Error()->hr), Hex(SEC_E_ILLEGAL_MESSAGE));
}

TEST_F(LayerXmppTest, AnIdleOpenStreamIsKeptAliveWithWhitespace)
{
    TickOffsetScope clock;
    // Runs what is due; true when `sent` became `expected` (false: it did not, after many steps).
    auto settlesOn = [&](const std::string& expected) {
        waiter->Drain([&] { return bottom->sent != expected && bottom->sent.size() >= expected.size(); });
        return bottom->sent == expected;
    };
    MakeChain(true);
    EXPECT_EQ(layer->GetKeepAliveInterval(), 30000u);
    Open();
    clock.Advance(40000);
    EXPECT_TRUE(settlesOn(std::string(kOwnHeader) + kStartTls)) << "nothing while STARTTLS is pending";

    MakeChain(false);
    Open();
    user->answer = [](IXmlElement*) { return XMPP_RCV_READY; };
    bottom->Deliver(std::string(kPeerHeader) + "<stream:features/>");
    bottom->sent.clear();
    clock.Advance(30000);
    ASSERT_TRUE(waiter->Until([&] { return !bottom->sent.empty(); }));
    EXPECT_EQ(bottom->sent, " ");
    clock.Advance(20000);
    layer->Send(MakeElement(u"presence"));
    clock.Advance(20000);
    EXPECT_TRUE(settlesOn(" <presence/>")) << "a write postpones the keep-alive";
    clock.Advance(10000);
    ASSERT_TRUE(waiter->Until([&] { return bottom->sent.size() > 12; }));
    EXPECT_EQ(bottom->sent, " <presence/> ");

    layer->SetKeepAliveInterval(0);
    clock.Advance(60000);
    EXPECT_TRUE(settlesOn(" <presence/> "));
}

TEST_F(LayerXmppTest, OversizedOrTooDeepStanzasFailTheConnection)
{
    for (const std::string& stanza : {"<message>" + std::string(kXmlMaxElementBytes, 'x'),
                                      [] {
                                          std::string deep;
                                          for (LONG i = 0; i < kXmlMaxDepth; ++i)
                                              deep += "<a>";
                                          return deep;
                                      }()}) {
        MakeChain(false);
        Open();
        bottom->Deliver(kPeerHeader);
        for (size_t at = 0; at < stanza.size() && sink->errors.empty(); at += 65536)
            bottom->Deliver(stanza.substr(at, 65536));
        ASSERT_NE(Error(), nullptr);
        EXPECT_TRUE(Error()->iid == IXmlParser::kIID);
        EXPECT_EQ(chain->GetState(), 0u);
    }
}

TEST_F(LayerXmppTest, XmlThatPeersWrapOrQuoteDifferentlyIsRead)
{
    MakeChain(false);
    Open();
    // A header wrapped over lines, a stanza with CDATA, character references and ">" in text, and a
    // stanza after it at the right depth.
    bottom->Deliver("<?xml version='1.0'?>\n<stream:stream\n from='localhost'\r\n "
                    "xmlns:stream='http://etherx.jabber.org/streams'\n xmlns='jabber:client' id='s1'\n>\n"
                    "<message\n to='a@localhost'><body><![CDATA[<b>]]> &#233; &#x1F600; > </body></message>"
                    "<presence\n/>");
    ASSERT_EQ(user->names, (std::vector<std::string>{"stream:stream", "message", "presence"}));
    EXPECT_EQ(user->elements[1], "<message to='a@localhost'><body><b> \xC3\xA9 \xF0\x9F\x98\x80 > </body></message>");
    EXPECT_TRUE(sink->errors.empty());
}

TEST_F(LayerXmppTest, ForbiddenOrMalformedXmlEndsTheStreamAtOnce)
{
    // Each fails the connection as soon as it shows, without waiting for the rest of the stanza.
    const std::string cases[] = {
        "<message><!-", "<!-- a comment -->", "<message><?pi", "<!DOCTYPE x>",
        "<message></presence>", "<message><body>\xFF</body></message>", "<message a='1' a='2'/>",
    };
    for (const std::string& bad : cases) {
        SCOPED_TRACE(bad);
        MakeChain(false);
        Open();
        bottom->Deliver(std::string(kPeerHeader) + bad);
        ASSERT_NE(Error(), nullptr);
        EXPECT_TRUE(Error()->iid == IXmlParser::kIID);
        EXPECT_EQ(chain->GetState(), 0u);
        EXPECT_EQ(user->names, (std::vector<std::string>{"stream:stream"}));
    }
}

TEST_F(LayerXmppTest, WhatTheLayerWritesIsWellFormedXml)
{
    MakeChain(false);
    Open();
    user->answer = [](IXmlElement*) { return XMPP_RCV_READY; };
    bottom->Deliver(std::string(kPeerHeader) + "<stream:features/>");
    auto message = MakeElement(u"message", {{u"to", u"a'b\"c<d>&\x01"}}, u"text & <markup> \x02\xD800 \u00FC");
    message->SetNext(MakeElement(u"sibling")); // not part of what is sent
    layer->Send(message);
    layer->Send(MakeElement(u"presence"));
    EXPECT_EQ(bottom->sent.find("sibling"), std::string::npos);
    testsupport::TempFolder dir("velmo-xmpp-lint");
    const std::string file = dir.WriteFile("stream.xml", bottom->sent + "</stream:stream>");
    const testsupport::ToolRun lint = testsupport::RunTool({"xmllint", "--noout", file});
    EXPECT_EQ(lint.status, 0) << lint.err;
}

// ---- the event marshaller --------------------------------------------------------------------------------

TEST_F(LayerXmppTest, TheMarshallerReturnsTheAnswerOnlyWhenItDeliversInline)
{
    for (bool alwaysQueue : {false, true}) {
        SCOPED_TRACE(alwaysQueue ? "queued" : "inline");
        MakeChain(false);
        Open();
        ComPtr<SYSUtils::IMarshaller> marshaller;
        CreateLayerXmppMarshaller(&marshaller);
        ComPtr<CXmppUser> target = new CXmppUser;
        target->answer = [](IXmlElement*) { return XMPP_RCV_READY; };
        // The sink's own serial processor (as the layer above has: its chain's), free at this point.
        ComPtr<SYSUtils::ITaskProcessorSerial> processor;
        NewSerialProcessor(&processor);
        marshaller->Marshal(processor, static_cast<ILayerXmpp::IEvents*>(target.Get()), alwaysQueue);
        layer->SetEvents(EventsProxy<ILayerXmpp::IEvents>(marshaller));
        bottom->Deliver(std::string(kPeerHeader) + "<stream:features/>");
        if (alwaysQueue) {
            EXPECT_TRUE(target->names.empty());
            RunReady(*waiter);
            EXPECT_EQ(target->names, (std::vector<std::string>{"stream:stream", "stream:features"}));
            EXPECT_TRUE(sink->states.empty()) << "the answer went into the task's copy";
        } else {
            EXPECT_EQ(target->names, (std::vector<std::string>{"stream:stream", "stream:features"}));
            EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen}));
        }
        // Detached, it delivers nothing more.
        marshaller->Marshal(nullptr, nullptr, false);
        bottom->Deliver("<late/>");
        RunReady(*waiter);
        EXPECT_FALSE(target->Has("late"));
        layer->SetEvents(static_cast<ILayerXmpp::IEvents*>(nullptr));
    }
}

} // namespace
