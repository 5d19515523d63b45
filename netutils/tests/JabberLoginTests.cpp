// The Jabber layer's login against a scripted XMPP layer: mechanism choice, SASL exchanges, the
// older "jabber:iq:auth" login, binding, session, failures and the request throttle.
#include "netutils/tests/JabberTestSupport.h"

#include "netutils/Sasl.h"
#include "testing/PipeProcess.h"

#include <map>

namespace jabber_tests {
namespace {

using NETUtils::ILayerJabber;

constexpr const char* kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";

std::string Features(const std::vector<std::string>& mechanisms, bool starttls = false)
{
    std::string xml = "<stream:features>";
    if (starttls)
        xml += "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
    xml += std::string("<mechanisms xmlns='") + kSaslNs + "'>";
    for (const std::string& m : mechanisms)
        xml += "<mechanism>" + m + "</mechanism>";
    return xml + "</mechanisms></stream:features>";
}

std::string Auth(const std::string& mechanism)
{
    return std::string("<auth xmlns='") + kSaslNs + "' mechanism='" + mechanism + "'/>";
}

std::string B64(const std::string& text)
{
    std::string out;
    NETUtils::SaslBase64Encode(text.data(), text.size(), out);
    return out;
}

std::string Unb64(const std::string& text)
{
    std::string out;
    NETUtils::SaslBase64Decode(text, out);
    return out;
}

// The text between the first ">" and the last "<" of an element's wire form.
std::string Inner(const std::string& wire)
{
    const size_t open = wire.find('>');
    const size_t close = wire.rfind('<');
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return {};
    return wire.substr(open + 1, close - open - 1);
}

// RFC 2831 directives of a DIGEST-MD5 response (quotes removed).
std::map<std::string, std::string> Directives(const std::string& text)
{
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            break;
        const std::string name = text.substr(i, eq - i);
        std::string value;
        size_t j = eq + 1;
        if (j < text.size() && text[j] == '"') {
            const size_t end = text.find('"', j + 1);
            value = text.substr(j + 1, end - j - 1);
            j = end + 1;
        } else {
            const size_t end = text.find(',', j);
            value = text.substr(j, end == std::string::npos ? std::string::npos : end - j);
            j = end == std::string::npos ? text.size() : end;
        }
        out[name] = value;
        i = j + (j < text.size() && text[j] == ',' ? 1 : 0);
    }
    return out;
}

struct Failure {
    bool raised = false;
    HRESULT hr = S_OK;
    IID iid{};
    ULONG_PTR code = 0;
    std::u16string source, description;
};

Failure FailureOf(const std::function<void()>& fn)
{
    Failure f;
    try {
        fn();
    } catch (const SYSUtils::SYSUtilsException& e) {
        f.raised = true;
        f.hr = e.GetHResult();
        if (e.Iid())
            f.iid = *e.Iid();
        f.code = e.Context();
        if (const WStrRef* s = e.Source())
            f.source = s->Str();
        if (const WStrRef* d = e.Description())
            f.description = d->Str();
    }
    return f;
}

void ExpectNotAuthorized(const Failure& f)
{
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.hr, E_FAIL);
    EXPECT_TRUE(f.iid == ILayerJabber::kIID);
    EXPECT_EQ(f.code, ILayerJabber::ERR_NOTAUTHORIZED);
    EXPECT_EQ(f.source, u"Jabber Protocol");
    EXPECT_EQ(f.description, u"Not Authorized");
}

class JabberLogin : public JabberLayerTest {};

TEST_F(JabberLogin, TakesTheFirstOfferedMechanismItSupports)
{
    struct Case {
        std::vector<std::string> offered;
        std::string sent;
    } cases[] = {
        {{"X-VELMO-PLATFORM"}, Auth("X-VELMO-PLATFORM")},
        {{"DIGEST-MD5", "X-VELMO-PLATFORM"}, Auth("DIGEST-MD5")},
        {{"PLAIN", "DIGEST-MD5"}, Auth("DIGEST-MD5")},
        {{"SCRAM-SHA-1", "PLAIN", "X-FACEBOOK-PLATFORM"}, Auth("X-FACEBOOK-PLATFORM")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(xmpp->Receive(Features(c.offered)), 0);
        EXPECT_EQ(xmpp->Take(), std::vector<std::string>{c.sent});
        EXPECT_TRUE(sink->TakePassedOn().empty());
    }
}

TEST_F(JabberLogin, NoMechanismInCommonFailsTheLoginAtOnce)
{
    // Nothing could ever log in on these features: the login fails at once instead of waiting for a
    // time-out the caller may not have set.
    const std::string cases[] = {
        Features({"SCRAM-SHA-1", "PLAIN"}),
        Features({"digest-md5"}), // names are case-sensitive
        Features({}),
        "<stream:features><mechanisms xmlns='urn:other'><mechanism>X-VELMO-PLATFORM</mechanism>"
        "</mechanisms></stream:features>",
        "<stream:features><ver xmlns='urn:xmpp:features:rosterver'/></stream:features>",
    };
    for (const std::string& features : cases) {
        SCOPED_TRACE(features);
        ExpectNotAuthorized(FailureOf([&] { xmpp->Receive(features); }));
        EXPECT_TRUE(xmpp->Take().empty());
        EXPECT_TRUE(sink->TakePassedOn().empty());
    }
    // While STARTTLS is still to come, the features of the plain stream do not decide yet.
    xmpp->startTls = true;
    EXPECT_FALSE(FailureOf([&] { xmpp->Receive(Features({"SCRAM-SHA-1"}, true)); }).raised);
    xmpp->tlsInForce = true;
    ExpectNotAuthorized(FailureOf([&] { xmpp->Receive(Features({"SCRAM-SHA-1", "PLAIN"})); }));
}

TEST_F(JabberLogin, VelmoPlatformLoginRunsThroughBindAndSession)
{
    EXPECT_EQ(xmpp->Receive(Features({"X-VELMO-PLATFORM"})), 0);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{Auth("X-VELMO-PLATFORM")});

    EXPECT_EQ(
        xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64("nonce=\"n-1,2\"") + "</challenge>"),
        0);
    auto sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, sent[0].find('>') + 1), std::string("<response xmlns='") + kSaslNs + "'>");
    EXPECT_EQ(Unb64(Inner(sent[0])), "uid=alice,nonce=n-1,2,token=secret");

    EXPECT_EQ(xmpp->Receive("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"), 1);
    EXPECT_TRUE(Impl()->IsAuthenticated());
    EXPECT_FALSE(Impl()->IsSessionEstablished());
    EXPECT_EQ(Utf8(Impl()->OwnJid()), "alice@example.com");

    // The features of the new stream carry no mechanisms; binding follows.
    EXPECT_EQ(xmpp->Receive("<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>"), 0);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{"<iq type='set' id='bind_1'><bind "
                                                     "xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>velmo"
                                                     "</resource></bind></iq>"});
    EXPECT_EQ(sink->TakePassedOn().size(), 1u); // the features also reach the user

    xmpp->Receive("<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                  "<jid>Alice@Example.com/velmo-2</jid></bind></iq>");
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{"<iq type='set' id='auth-d' xmlns='jabber:client'><session "
                                                     "xmlns='urn:ietf:params:xml:ns:xmpp-session'/></iq>"});
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"bind Alice@Example.com/velmo-2"});
    EXPECT_EQ(Utf8(Impl()->OwnJid()), "Alice@Example.com");
    EXPECT_TRUE(context->states.empty());

    xmpp->Receive("<iq type='result' id='auth-d'/>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"connected"});
    EXPECT_EQ(context->states, std::vector<DWORD>{NETUtils::StateOpen});
    EXPECT_TRUE(Impl()->IsSessionEstablished());

    // A later "auth-d" reply is no longer the login.
    xmpp->Receive("<iq type='result' id='auth-d'/>");
    EXPECT_EQ(sink->connected, 1);
    EXPECT_EQ(context->states.size(), 1u);
    EXPECT_EQ(sink->TakePassedOn().size(), 2u); // the bind reply and the second "auth-d"
}

TEST_F(JabberLogin, DigestMD5AnswersBothChallengesAndChecksTheServerProof)
{
    xmpp->Receive(Features({"DIGEST-MD5"}));
    xmpp->Take();
    const std::string challenge =
        "realm=\"example.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8,algorithm=md5-sess";
    xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64(challenge) + "</challenge>");
    auto sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 1u);
    auto d = Directives(Unb64(Inner(sent[0])));
    EXPECT_EQ(d["username"], "alice");
    EXPECT_EQ(d["realm"], "example.com");
    EXPECT_EQ(d["digest-uri"], "xmpp/example.com");
    const auto expected = NETUtils::DigestMD5Compute("alice", "example.com", "secret", "OA6MG9tEQGm2hh", d["cnonce"],
                                                     "auth", "xmpp/example.com");
    EXPECT_EQ(d["response"], expected.response);
    EXPECT_EQ(Utf8(Impl()->OwnJid()), "alice@example.com");

    xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64("rspauth=" + expected.rspauth) +
                  "</challenge>");
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{std::string("<response xmlns='") + kSaslNs + "'/>"});
    // Extra data in "success" after a checked proof is ignored.
    EXPECT_EQ(xmpp->Receive("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>AAECAw==</success>"), 1);
    EXPECT_TRUE(Impl()->IsAuthenticated());
}

// GNU SASL's server ("gsasl --server") judges the layer's DIGEST-MD5 answer on its own and proves
// its secret back; a wrong password is refused by it.
TEST_F(JabberLogin, DigestMD5AgainstAnIndependentServer)
{
    for (const char* password : {"secret", "wrong"}) {
        SCOPED_TRACE(password);
        Rebuild();
        layer->SetPassword(W(password));
        testsupport::PipeProcess gsasl;
        std::string why;
        ASSERT_TRUE(gsasl.Start({"gsasl", "--server", "--mechanism", "DIGEST-MD5", "-a", "alice", "-p", "secret",
                                 "--realm", "example.com", "--service", "xmpp", "--hostname", "example.com",
                                 "--quality-of-protection=qop-auth"},
                                &why))
            << why;
        // The server's next message: the line after "Output from server:".
        auto serverSays = [&](std::string& data) {
            std::string line;
            while (gsasl.ReadLine(line))
                if (line == "Output from server:")
                    return gsasl.ReadLine(data);
            return false;
        };
        std::string challenge;
        ASSERT_TRUE(serverSays(challenge)) << gsasl.Transcript();
        xmpp->Receive(Features({"DIGEST-MD5"}));
        xmpp->Take();
        xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + challenge + "</challenge>");
        auto sent = xmpp->Take();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(gsasl.WriteLine(Inner(sent[0])));
        std::string proof;
        const bool accepted = serverSays(proof);
        EXPECT_EQ(accepted, std::string(password) == "secret") << gsasl.Transcript();
        if (accepted) {
            // The layer checks the server's proof and answers it with an empty response.
            xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + proof + "</challenge>");
            EXPECT_EQ(xmpp->Take(), std::vector<std::string>{std::string("<response xmlns='") + kSaslNs + "'/>"});
            gsasl.WriteLine("");
            gsasl.CloseInput(); // no application data follows
            std::string line;
            while (gsasl.ReadLine(line)) {
            }
            EXPECT_NE(gsasl.Transcript().find("client trusted"), std::string::npos) << gsasl.Transcript();
            EXPECT_EQ(gsasl.Finish(), 0) << gsasl.Transcript();
            EXPECT_EQ(xmpp->Receive("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"), 1);
        } else {
            EXPECT_NE(gsasl.Finish(), 0) << gsasl.Transcript();
        }
    }
}

TEST_F(JabberLogin, DigestMD5ServerProofFailuresEndTheLogin)
{
    const std::string challenge = "nonce=\"abc\",qop=\"auth\",charset=utf-8,algorithm=md5-sess";
    auto start = [&](std::string* rspauth) {
        xmpp->Receive(Features({"DIGEST-MD5"}));
        xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64(challenge) + "</challenge>");
        auto sent = xmpp->Take();
        auto d = Directives(Unb64(Inner(sent.back())));
        *rspauth =
            NETUtils::DigestMD5Compute("alice", "", "secret", "abc", d["cnonce"], "auth", "xmpp/example.com").rspauth;
    };
    std::string rspauth;
    {
        SCOPED_TRACE("a wrong proof in the second challenge");
        start(&rspauth);
        ExpectNotAuthorized(FailureOf([&] {
            xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
                          B64("rspauth=00000000000000000000000000000000") + "</challenge>");
        }));
        EXPECT_TRUE(xmpp->Take().empty());
    }
    {
        SCOPED_TRACE("success without any proof");
        start(&rspauth);
        ExpectNotAuthorized(FailureOf([&] { xmpp->Receive("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"); }));
        EXPECT_FALSE(Impl()->IsAuthenticated());
    }
    {
        SCOPED_TRACE("the proof carried by success is accepted");
        start(&rspauth);
        EXPECT_EQ(xmpp->Receive("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64("rspauth=" + rspauth) +
                                "</success>"),
                  1);
        EXPECT_TRUE(Impl()->IsAuthenticated());
    }
}

TEST_F(JabberLogin, SaslFailureEndsTheLoginAtOnce)
{
    xmpp->Receive(Features({"X-VELMO-PLATFORM"}));
    ExpectNotAuthorized(FailureOf(
        [&] { xmpp->Receive("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>"); }));
    // A refused STARTTLS is left to the server, which closes the stream.
    EXPECT_FALSE(FailureOf([&] { xmpp->Receive("<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"); }).raised);
    EXPECT_EQ(sink->TakePassedOn().size(), 1u);
}

TEST_F(JabberLogin, ChallengesWithoutContentOrOutOfStepAreHandledQuietly)
{
    xmpp->Receive(Features({"X-VELMO-PLATFORM"}));
    xmpp->Take();
    // Without content: not consumed, nothing answered.
    EXPECT_EQ(xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"), 0);
    EXPECT_TRUE(xmpp->Take().empty());
    EXPECT_EQ(sink->TakePassedOn().size(), 1u);
    // A challenge that lacks the nonce is still answered (empty), and the server decides.
    xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64("realm=x") + "</challenge>");
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{std::string("<response xmlns='") + kSaslNs + "'/>"});
    // A second challenge gets the empty answer of step 2.
    xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64("x=y") + "</challenge>");
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{std::string("<response xmlns='") + kSaslNs + "'/>"});
}

TEST_F(JabberLogin, WaitsForTlsWhenTlsWasAskedFor)
{
    xmpp->startTls = true;
    EXPECT_EQ(xmpp->Receive(Features({"X-VELMO-PLATFORM"}, true)), 0);
    EXPECT_TRUE(xmpp->Take().empty());
    EXPECT_TRUE(sink->TakePassedOn().empty());
    // The features of the secured stream start the login.
    xmpp->tlsInForce = true;
    xmpp->Receive(Features({"X-VELMO-PLATFORM"}));
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{Auth("X-VELMO-PLATFORM")});
    // The token never goes out while TLS is not in force.
    xmpp->tlsInForce = false;
    ExpectNotAuthorized(FailureOf([&] {
        xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64("nonce=a") + "</challenge>");
    }));
    EXPECT_TRUE(xmpp->Take().empty());
}

TEST_F(JabberLogin, AsksForStartTlsItselfForTheSocialNetworkMechanism)
{
    EXPECT_EQ(xmpp->Receive(Features({"X-FACEBOOK-PLATFORM"}, true)), 3);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{"<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"});
    // After the TLS handshake the features of the secured stream lead to "auth".
    xmpp->startTls = true;
    xmpp->tlsInForce = true;
    EXPECT_EQ(xmpp->Receive(Features({"X-FACEBOOK-PLATFORM"})), 0);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{Auth("X-FACEBOOK-PLATFORM")});

    layer->SetPassword(W("{\"access_token\":\"TOKEN1\",\"FacebookAPIId\":\"42\"}"));
    xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + B64("method=auth.xmpp_login&v=1&nonce=N9") +
                  "</challenge>");
    auto sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 1u);
    const std::string answer = Unb64(Inner(sent[0]));
    EXPECT_EQ(answer.substr(0, 18), "api_key=42&call_id");
    EXPECT_NE(answer.find("&method=auth.xmpp_login&nonce=N9&access_token=TOKEN1&v=1"), std::string::npos) << answer;
}

TEST_F(JabberLogin, LegacyLoginWhenTheServerOffersNoFeatures)
{
    struct Case {
        const char* name;
        bool startTls, tlsInForce, streamId;
        bool password, digest;
    } cases[] = {
        {"plain stream", false, false, true, false, true},
        {"TLS asked for and running", true, true, true, true, true},
        {"TLS asked for but not running", true, false, true, false, true},
        {"no stream id", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild();
        xmpp->Take();
        xmpp->startTls = c.startTls;
        xmpp->tlsInForce = c.tlsInForce;
        if (c.streamId)
            xmpp->SetPeerHeader("<stream:stream id='s-77' xmlns:stream='http://etherx.jabber.org/streams'/>");
        else
            xmpp->SetPeerHeader("<stream:stream xmlns:stream='http://etherx.jabber.org/streams'/>");
        EXPECT_EQ(xmpp->Receive("<stream:features/>"), 2);
        EXPECT_TRUE(xmpp->Take().empty());
        EXPECT_TRUE(sink->TakePassedOn().empty());
        layer->Start(); // the chain starts the layer once the stream is ready
        std::string expected = "<iq type='set' xmlns='jabber:client' id='auth-d' to='example.com'><query "
                               "xmlns='jabber:iq:auth'><username>alice</username><resource>velmo</resource>";
        if (c.password)
            expected += "<password>secret</password>";
        if (c.digest)
            expected += "<digest>" +
                        Utf8(NETUtils::JabberXml::MakeText(NETUtils::JabberAuthDigest(u"s-77", u"secret"))) +
                        "</digest>";
        expected += "</query></iq>";
        EXPECT_EQ(xmpp->Take(), std::vector<std::string>{expected});
        EXPECT_EQ(Utf8(Impl()->OwnJid()), "alice@example.com");
    }
    xmpp->Receive("<iq type='result' id='auth-d'/>");
    EXPECT_EQ(sink->connected, 1);
    EXPECT_EQ(context->states, std::vector<DWORD>{NETUtils::StateOpen});
}

TEST_F(JabberLogin, RefusedLegacyLoginOrSessionFailsAsNotAuthorized)
{
    for (const char* reply : {"<iq type='error' id='auth-d'><error type='auth'><not-authorized/></error></iq>",
                              "<iq type='get' id='auth-d'/>"}) {
        SCOPED_TRACE(reply);
        layer->Start();
        ExpectNotAuthorized(FailureOf([&] { xmpp->Receive(reply); }));
        EXPECT_EQ(sink->connected, 0);
        EXPECT_TRUE(context->states.empty());
    }
}

TEST_F(JabberLogin, StartAfterSaslSuccessSendsNoLegacyLogin)
{
    xmpp->Receive(Features({"X-VELMO-PLATFORM"}));
    xmpp->Receive("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>bm9uY2U9YWJj</challenge>");
    xmpp->Receive("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    xmpp->Take();
    layer->Start();
    EXPECT_TRUE(xmpp->Take().empty());
    // Reset forgets the login: the next start runs the legacy login again.
    layer->Reset();
    EXPECT_FALSE(Impl()->IsAuthenticated());
    layer->Start();
    EXPECT_EQ(xmpp->Take().size(), 1u);
}

TEST_F(JabberLogin, BindErrorIsConsumedWithoutEvent)
{
    LoginVelmo();
    xmpp->Receive("<iq type='error' id='bind_1'><error type='cancel'><conflict/></error></iq>");
    EXPECT_TRUE(xmpp->Take().empty());
    EXPECT_TRUE(sink->Take().empty());
    EXPECT_TRUE(sink->TakePassedOn().empty());
}

TEST_F(JabberLogin, IsMadeThroughItsRecordAndAnswersItsInterfaces)
{
    for (const IID& iid :
         {IUnknown::kIID, ILayerJabber::kIID, NETUtils::ILayerSimple::kIID, NETUtils::ILayerBase::kIID}) {
        ComPtr<IUnknown> p;
        EXPECT_EQ(layer->QueryInterface(iid, p.OutVoid()), S_OK);
        EXPECT_EQ(p.Get(), static_cast<IUnknown*>(layer.Get()));
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(layer->QueryInterface(NETUtils::ILayerXmpp::kIID, none.OutVoid()), E_NOINTERFACE);
    EXPECT_NE(NETUtils::GetClassRecord(NETUtils::CF_LayerJabber), nullptr);
    const LONG before = NetUtilsObjectCountValue();
    {
        ComPtr<ILayerJabber> second;
        NETUtils::CreateLayerJabber(&second);
        EXPECT_EQ(NetUtilsObjectCountValue(), before + 1);
        EXPECT_TRUE(second->GetOwnVCardRequests());
        EXPECT_EQ(second->GetXmppLayer(), nullptr);
    }
    EXPECT_EQ(NetUtilsObjectCountValue(), before);
}

TEST_F(JabberLogin, RawBytesAreRefused)
{
    const std::string bytes = "x";
    const SYSUtils::BufferRef block = net_tests::Block(bytes);
    for (auto fn : {std::function<void()>([&] { layer->Send(&block); }),
                    std::function<void()>([&] { layer->OnLowerData(&block); })}) {
        const auto r = net_tests::RaisedBy(fn);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.hr, E_UNEXPECTED);
        EXPECT_TRUE(r.iid == ILayerJabber::kIID);
    }
}

TEST_F(JabberLogin, DomainIsTheFirstAttributeOfTheStreamHeader)
{
    EXPECT_EQ(Wire(xmpp->header).substr(0, 37), "<stream:stream to='example.com' xmlns");
    layer->SetDomain(WStrRef(u"other.org"));
    const std::string header = Wire(xmpp->header);
    EXPECT_EQ(header.substr(0, 35), "<stream:stream to='other.org' xmlns");
    EXPECT_EQ(header.find("to=", 20), std::string::npos);
    WStrRef domain;
    layer->GetDomain(domain);
    EXPECT_EQ(Utf8(domain), "other.org");
}

TEST_F(JabberLogin, ThrottledRequestsWaitForReplies)
{
    LoginVelmo();
    for (int i = 0; i < 7; ++i)
        layer->RosterSetItem(W(("c" + std::to_string(i) + "@example.com").c_str()), W("n"), nullptr);
    auto sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(sent[i].find("id='aut" + std::to_string(i + 1) + "'"), std::string::npos) << sent[i];
    EXPECT_EQ(Impl()->InFlightCount(), 5u);
    EXPECT_EQ(Impl()->QueuedCount(), 2u);

    // A reply to an unrelated id moves nothing; a reply to a request in flight sends the next one.
    xmpp->Receive("<iq type='result' id='aut99'/>");
    EXPECT_TRUE(xmpp->Take().empty());
    xmpp->Receive("<iq type='result' id='aut3'/>");
    sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("c5@example.com"), std::string::npos);
    xmpp->Receive("<iq type='error' id='aut1'><error type='cancel'/></iq>");
    sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("c6@example.com"), std::string::npos);
    EXPECT_EQ(Impl()->QueuedCount(), 0u);
    EXPECT_EQ(Impl()->InFlightCount(), 5u);
    // The same reply twice releases nothing more.
    xmpp->Receive("<iq type='result' id='aut3'/>");
    EXPECT_EQ(Impl()->InFlightCount(), 5u);

    layer->Reset();
    EXPECT_EQ(Impl()->InFlightCount(), 0u);
    EXPECT_EQ(Impl()->QueuedCount(), 0u);
}

TEST(JabberIdSet, KeepsABalancedTreeOfIds)
{
    SysUtilsInitialize();
    {
        NETUtils::CJabberIdSet set;
        for (int i = 0; i < 200; ++i)
            set.Insert(W(("aut" + std::to_string(i)).c_str()));
        set.Insert(W("aut7")); // a duplicate is kept once more
        EXPECT_EQ(set.Count(), 201u);
        EXPECT_TRUE(set.Validate());
        EXPECT_TRUE(set.Remove(u"aut7"));
        EXPECT_TRUE(set.Contains(u"aut7"));
        EXPECT_TRUE(set.Remove(u"aut7"));
        EXPECT_FALSE(set.Contains(u"aut7"));
        EXPECT_FALSE(set.Remove(u"aut7"));
        for (int i = 0; i < 200; i += 2)
            EXPECT_TRUE(set.Remove(W(("aut" + std::to_string(i)).c_str()).c_str()));
        EXPECT_TRUE(set.Validate());
        EXPECT_EQ(set.Count(), 99u);
        set.Insert(WStrRef());
        EXPECT_TRUE(set.Contains(u""));
    }
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

} // namespace
} // namespace jabber_tests
