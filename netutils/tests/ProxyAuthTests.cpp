#include "netutils/tests/LayerHttpTestSupport.h"

#include "netutils/AuthSchemeEx.h"
#include "netutils/LayerHttpProxyAuth.h"
#include "runtime/Mutators.h"
#include "testing/EnvGuard.h"

#include <gssapi/gssapi.h>

#include <algorithm>

using namespace http_tests;

namespace {

std::string Base64(const std::string& bytes)
{
    ComPtr<SYSUtils::IMutator> encoder;
    SYSUtils::NewBase64Encoder(&encoder);
    ComPtr<CTextStream> out(new CTextStream);
    encoder->Transform(nullptr, bytes.data(), static_cast<DWORD>(bytes.size()), out, 0);
    encoder->Flush(out);
    return out->written;
}

std::string Unbase64(const std::string& text)
{
    ComPtr<SYSUtils::IMutator> decoder;
    SYSUtils::NewBase64Decoder(&decoder);
    ComPtr<CTextStream> out(new CTextStream);
    decoder->Transform(nullptr, text.data(), static_cast<DWORD>(text.size()), out, 0);
    return out->written;
}

bool HasPackage(const char16_t* name)
{
    const auto packages = EnumerateAuthPackages();
    return std::find(packages.begin(), packages.end(), std::u16string(name)) != packages.end();
}

// A proxy's 407 with the given extra field lines.
std::string Demand(const std::string& fields, const std::string& body = "denied")
{
    return "HTTP/1.1 407 Proxy Authentication Required\r\n" + fields +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The proxy's side of NTLM, played by the NTLM mechanism itself, which checks passwords against a
// user file ("DOMAIN:user:password" lines).
class NtlmAcceptor {
public:
    explicit NtlmAcceptor(const std::string& usersFile)
    {
        m_env.Set("NTLM_USER_FILE", usersFile);
        gss_OID_set_desc mechs{1, &m_mech};
        OM_uint32 minor = 0;
        const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT,
                                                 &m_credentials, nullptr, nullptr);
        EXPECT_FALSE(GSS_ERROR(major)) << "acceptor credentials: " << Hex(major);
    }
    ~NtlmAcceptor()
    {
        OM_uint32 minor = 0;
        if (m_context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &m_context, GSS_C_NO_BUFFER);
        if (m_credentials != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &m_credentials);
    }
    // Takes the client's token; the answer (if any) goes to `answer`; returns the status.
    OM_uint32 Accept(const std::string& token, std::string& answer)
    {
        gss_buffer_desc input{token.size(), const_cast<char*>(token.data())};
        gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
        OM_uint32 minor = 0;
        const OM_uint32 major = gss_accept_sec_context(&minor, &m_context, m_credentials, &input,
                                                       GSS_C_NO_CHANNEL_BINDINGS, nullptr, nullptr, &output,
                                                       nullptr, nullptr, nullptr);
        answer.assign(static_cast<const char*>(output.value), output.length);
        gss_release_buffer(&minor, &output);
        return major;
    }

private:
    testsupport::EnvGuard m_env;
    gss_OID_desc m_mech{10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
    gss_cred_id_t m_credentials = GSS_C_NO_CREDENTIAL;
    gss_ctx_id_t m_context = GSS_C_NO_CONTEXT;
};

class ProxyAuthTest : public NetTest {
protected:
    // In-memory tunnel, HTTP layer, proxy authentication layer; the user hears the top.
    void Open(const char16_t* user = u"alice", const char16_t* password = u"secret")
    {
        lower = new CMemTunnel(&log);
        CreateLayerHttp(&http);
        ComQIPtr<ILayerSimple> simple(http.Get());
        ChainLayerSimple(lower, simple, &httpChain);
        CreateLayerHttpProxyAuth(&auth);
        ComQIPtr<ILayerEx> ex(auth.Get());
        ASSERT_TRUE(ex);
        ChainLayerEx(httpChain, ex, &chain);
        auth->SetHttpLayer(http);
        EXPECT_EQ(auth->GetHttpLayer(), http.Get());
        if (user)
            auth->SetUser(SYSUtils::WStrRef(user));
        if (password)
            auth->SetPassword(SYSUtils::WStrRef(password));
        rec = new CHttpRecorder(waiter.get());
        chain->SetEvents(static_cast<ITunnel::IEvents*>(rec.Get()));
        auth->SetEvents(rec.Get());
        chain->Connect();
        lower->Raise(StateOpen);
        ASSERT_TRUE(waiter->Until([&] { return !rec->states.empty(); }));
        ASSERT_EQ(rec->Transcript(), "S 0x38");
        rec->Clear();
    }
    void TearDown() override
    {
        chain.Reset();
        httpChain.Reset();
        auth.Reset();
        http.Reset();
        lower.Reset();
        rec.Reset();
        lastRequest.Reset();
        NetTest::TearDown();
    }

    // Sends a request with an optional body through the top of the stack.
    void Send(const char* method, const std::string& body = {})
    {
        auto request = NewRequest(method, "http://example/");
        AppendHttpField(request, SYSUtils::AStrRef("Content-Length"),
                        SYSUtils::AStrRef(std::to_string(body.size()).c_str()));
        lastRequest = request;
        auth->SendHeader(request);
        if (!body.empty()) {
            const SYSUtils::BufferRef b = Block(body);
            chain->Post(&b);
        }
    }
    // Delivers proxy bytes and lets queued events run.
    void Proxy(const std::string& bytes)
    {
        lower->Deliver(bytes);
        RunReady(*waiter);
    }
    std::string TakeSent() { return std::exchange(lower->sent, std::string()); }

    std::vector<std::string> log;
    ComPtr<CMemTunnel> lower;
    ComPtr<ILayerHttp> http;
    ComPtr<ITunnel> httpChain;
    ComPtr<ILayerHttpProxyAuth> auth;
    ComPtr<ITunnel> chain;
    ComPtr<CHttpRecorder> rec;
    ComPtr<IHttpHeaderRequest> lastRequest;
};

TEST_F(ProxyAuthTest, BasicOnAKeptConnectionRepeatsTheRequestWithCredentialsAndItsBody)
{
    Open();
    Send("POST", "body!");
    EXPECT_EQ(TakeSent(), "POST http://example/ HTTP/1.1\r\nContent-Length: 5\r\n\r\nbody!");

    Proxy(Demand("Proxy-Authenticate: Basic realm=\"proxy\"\r\n"));
    const std::string credentials = "Proxy-Authorization: Basic " + Base64("alice:secret") + "\r\n";
    EXPECT_EQ(TakeSent(), "POST http://example/ HTTP/1.1\r\n" + credentials + "Content-Length: 5\r\n\r\nbody!");
    EXPECT_EQ(lower->connects, 1) << "same connection";
    EXPECT_EQ(rec->Transcript(), "") << "neither the 407 nor its body reach the user";

    Proxy(kOk);
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 200 OK / D ok / E");
    EXPECT_EQ(static_cast<CImplLayerHttpProxyAuth*>(auth.Get())->GetStateValue(),
              CImplLayerHttpProxyAuth::STATE_PASSED);
}

TEST_F(ProxyAuthTest, AProxyThatClosesIsReconnectedBeforeTheRequestIsRepeated)
{
    Open();
    Send("GET");
    TakeSent();
    log.clear();
    Proxy(Demand("Proxy-Authenticate: Basic realm=\"proxy\"\r\nConnection: close\r\n"));
    EXPECT_EQ(log, (std::vector<std::string>{"lower:close", "lower:connect"}));
    EXPECT_EQ(TakeSent(), "") << "nothing before the new connection is up";

    lower->Raise(StateConnecting);
    lower->Raise(StateOpen);
    RunReady(*waiter);
    EXPECT_EQ(TakeSent(), "GET http://example/ HTTP/1.1\r\nProxy-Authorization: Basic " + Base64("alice:secret") +
                              "\r\nContent-Length: 0\r\n\r\n");
    Proxy(kOk);
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 200 OK / D ok / E") << "the reconnection is not reported";
}

TEST_F(ProxyAuthTest, AFailedReconnectionReportsTheClosedStateAndSendsNothing)
{
    Open();
    Send("GET");
    TakeSent();
    Proxy(Demand("Proxy-Authenticate: Basic realm=\"proxy\"\r\nConnection: close\r\n"));
    lower->Raise(StateFailed);
    RunReady(*waiter);
    EXPECT_EQ(TakeSent(), "");
    EXPECT_EQ(rec->Transcript(), "S 0x0");
    EXPECT_EQ(chain->GetState(), 0u);
}

TEST_F(ProxyAuthTest, ASecondRefusalAfterBasicCredentialsIsAccessDenied)
{
    Open(u"alice", u"wrong");
    Send("GET");
    Proxy(Demand("Proxy-Authenticate: Basic realm=\"proxy\"\r\n"));
    EXPECT_TRUE(rec->errors.empty());
    Proxy(Demand("Proxy-Authenticate: Basic realm=\"proxy\"\r\n"));
    ASSERT_EQ(rec->errors.size(), 1u) << rec->Transcript();
    EXPECT_EQ(rec->errors[0].hr, 407);
    EXPECT_TRUE(rec->errors[0].iid == ILayerHttpProxyAuth::kIID);
    EXPECT_EQ(rec->errors[0].source, u"Https Proxy Tunnel");
    EXPECT_EQ(rec->errors[0].description, u"Proxy Access Denied");
    EXPECT_EQ(rec->Transcript(), "X");
    EXPECT_EQ(lower->state, 0u) << "the connection is closed";
}

TEST_F(ProxyAuthTest, UserNamesLoseTheirColonsAndAMissingNameLeavesOnlyTheColon)
{
    struct Case {
        const char16_t* user;
        const char16_t* password;
        std::string plain;
    };
    const Case cases[] = {
        {u"do:main:user", u"pa:ss", "domainuser:pa:ss"},
        {nullptr, u"secret", ":secret"},
        {u"j\u00f6rg", nullptr, "j\xc3\xb6rg:"},
    };
    for (const Case& c : cases) {
        Open(c.user, c.password);
        Send("GET");
        TakeSent();
        Proxy(Demand("Proxy-Authenticate: Basic realm=\"p\"\r\n"));
        EXPECT_EQ(FieldOf(lastRequest, "Proxy-Authorization"), "Basic " + Base64(c.plain)) << c.plain;
        TearDown();
        SetUp();
        waiter = std::make_unique<Waiter>();
    }
}

TEST_F(ProxyAuthTest, LaterRequestsCarryTheCredentialsFromTheStartAndKeepOneField)
{
    Open();
    Send("GET");
    Proxy(Demand("Proxy-Authenticate: Basic realm=\"p\"\r\n"));
    Proxy(kOk);
    TakeSent();
    rec->Clear();

    // The user's own (stale) field is overwritten, not repeated.
    auto request = NewRequest("GET", "http://example/two");
    AppendHttpField(request, SYSUtils::AStrRef("Proxy-Authorization"), SYSUtils::AStrRef("Basic stale"));
    auth->SendHeader(request);
    EXPECT_EQ(TakeSent(), "GET http://example/two HTTP/1.1\r\nProxy-Authorization: Basic " + Base64("alice:secret") +
                              "\r\n\r\n");
    Proxy(kOk);
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 200 OK / D ok / E");
}

TEST_F(ProxyAuthTest, ALargeBodyIsReplayedInPortionsOf4096)
{
    Open();
    const std::string body = Pattern(10000);
    Send("POST", body);
    TakeSent();
    log.clear();
    Proxy(Demand("Proxy-Authenticate: Basic realm=\"p\"\r\n"));
    const std::string sent = TakeSent();
    ASSERT_GE(sent.size(), body.size());
    EXPECT_EQ(sent.substr(sent.size() - body.size()), body);
    const std::vector<DWORD> sizes = SendSizes(log);
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(std::vector<DWORD>(sizes.end() - 3, sizes.end()), (std::vector<DWORD>{4096, 4096, 1808}));
}

TEST_F(ProxyAuthTest, WithoutASupportedSchemeTheRequestFails)
{
    Open();
    Send("GET");
    Proxy(Demand("Proxy-Authenticate: Digest realm=\"p\", nonce=\"1\"\r\n"
                 "Proxy-Authenticate: NTLMv2\r\n"));
    ASSERT_EQ(rec->errors.size(), 1u);
    EXPECT_TRUE(rec->errors[0].iid == ILayerHttpProxyAuth::kIID);
    EXPECT_EQ(rec->errors[0].hr, 0) << "no context number";
}

TEST_F(ProxyAuthTest, AConfiguredSchemeChainFallsBackToTheProxysOffer)
{
    // A configured package the proxy does not offer is passed over; Basic from the offer answers.
    ASSERT_TRUE(HasPackage(u"Kerberos")) << "GSSAPI's Kerberos mechanism (libkrb5) is missing";
    Open();
    ComPtr<IAuthScheme> kerberos;
    CreateAuthEx(SYSUtils::AStrRef("Kerberos"), u"Kerberos", "", &kerberos);
    auth->SetAuthScheme(kerberos);
    EXPECT_EQ(auth->GetAuthScheme(), kerberos.Get());
    Send("GET");
    Proxy(Demand("Proxy-Authenticate: Basic realm=\"p\"\r\n"));
    EXPECT_EQ(FieldOf(lastRequest, "Proxy-Authorization"), "Basic " + Base64("alice:secret"));
}

TEST_F(ProxyAuthTest, NegotiateIsPreferredInTheProxysOrderAndALongerNameIsNotTakenForIt)
{
    ASSERT_TRUE(HasPackage(u"Negotiate") && HasPackage(u"NTLM")) << "the SPNEGO or NTLM mechanism (gss-ntlmssp) is missing";
    Open();
    Send("GET");
    Proxy(Demand("Proxy-Authenticate: NegotiateEx\r\n"
                 "Proxy-Authenticate: Negotiate\r\n"
                 "Proxy-Authenticate: NTLM\r\n"));
    EXPECT_TRUE(rec->errors.empty()) << rec->Transcript();
    const std::string value = FieldOf(lastRequest, "Proxy-Authorization");
    EXPECT_EQ(value.rfind("Negotiate ", 0), 0u) << value;
    EXPECT_GT(value.size(), std::string("Negotiate ").size()) << "carries the first token";
}

TEST_F(ProxyAuthTest, NtlmRunsItsLegsOnOneConnectionAndTheProxyAcceptsThePassword)
{
    ASSERT_TRUE(HasPackage(u"NTLM")) << "GSSAPI's NTLM mechanism (gss-ntlmssp) is missing";
    testsupport::TempFolder folder;
    struct Case {
        const char16_t* password;
        bool accepted;
    };
    for (const Case c : {Case{u"secret", true}, Case{u"wrong", false}}) {
        NtlmAcceptor proxy(folder.WriteFile("users", "VELMO:alice:secret\n"));
        Open(u"alice", c.password);
        auth->SetDomain(SYSUtils::WStrRef(u"VELMO"));
        Send("POST", "data");
        TakeSent();
        Proxy(Demand("Proxy-Authenticate: NTLM\r\n"));
        const std::string first = FieldOf(lastRequest, "Proxy-Authorization");
        ASSERT_EQ(first.rfind("NTLM ", 0), 0u) << first;
        EXPECT_TRUE(TakeSent().ends_with("\r\n\r\ndata")) << "the body follows again";
        std::string challenge;
        ASSERT_EQ(proxy.Accept(Unbase64(first.substr(5)), challenge), static_cast<OM_uint32>(GSS_S_CONTINUE_NEEDED));

        Proxy(Demand("Proxy-Authenticate: NTLM " + Base64(challenge) + "\r\n"));
        ASSERT_TRUE(rec->errors.empty()) << Hex(static_cast<DWORD>(rec->errors[0].hr));
        const std::string third = FieldOf(lastRequest, "Proxy-Authorization");
        ASSERT_EQ(third.rfind("NTLM ", 0), 0u) << third;
        EXPECT_TRUE(TakeSent().ends_with("\r\n\r\ndata"));
        std::string none;
        EXPECT_EQ(proxy.Accept(Unbase64(third.substr(5)), none) == GSS_S_COMPLETE, c.accepted);
        EXPECT_EQ(lower->connects, 1) << "one connection for all legs";

        if (c.accepted) {
            Proxy(kOk);
            EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 200 OK / D ok / E");
        } else {
            Proxy(Demand("Proxy-Authenticate: NTLM\r\n"));
            ASSERT_EQ(rec->errors.size(), 1u);
            EXPECT_EQ(rec->errors[0].description, u"Proxy Access Denied");
        }
        TearDown();
        SetUp();
        waiter = std::make_unique<Waiter>();
    }
}

TEST_F(ProxyAuthTest, NtlmOpensWithItsNegotiateMessageAndAMalformedChallengeFailsCleanly)
{
    ASSERT_TRUE(HasPackage(u"NTLM")) << "GSSAPI's NTLM mechanism (gss-ntlmssp) is missing";
    Open();
    auth->SetDomain(SYSUtils::WStrRef(u"CORP"));
    Send("POST", "data");
    TakeSent();
    Proxy(Demand("Proxy-Authenticate: NTLM\r\n"));
    const std::string first = FieldOf(lastRequest, "Proxy-Authorization");
    EXPECT_EQ(first.rfind("NTLM TlRMTVNTUAABAAAA", 0), 0u) << first; // "NTLMSSP\0", message type 1
    EXPECT_TRUE(TakeSent().ends_with("\r\n\r\ndata")) << "the body follows again";

    Proxy(Demand("Proxy-Authenticate: NTLM " + Base64("NTLMSSP") + "\r\n"));
    ASSERT_EQ(rec->errors.size(), 1u) << rec->Transcript();
    EXPECT_EQ(static_cast<DWORD>(rec->errors[0].hr) & 0xFFFF0000u, 0x80090000u) << "a security status";
    EXPECT_NE(rec->errors[0].description, u"Proxy Access Denied");
    EXPECT_EQ(lower->state, 0u);
}

TEST_F(ProxyAuthTest, NegotiateWithoutCredentialsReportsTheSecurityFailure)
{
    // No user: the credentials of the logged-on user are asked for; without a Kerberos ticket
    // GSSAPI has none.
    ASSERT_TRUE(HasPackage(u"Negotiate")) << "GSSAPI's SPNEGO mechanism is missing";
    testsupport::TempFolder folder;
    testsupport::EnvGuard env;
    // An empty ticket cache for Kerberos, no user file for NTLM.
    env.Set("KRB5CCNAME", "FILE:" + folder.Path() + "/none");
    env.Unset("NTLM_USER_FILE");
    Open(nullptr, nullptr);
    Send("GET");
    Proxy(Demand("Proxy-Authenticate: Negotiate\r\n"));
    ASSERT_EQ(rec->errors.size(), 1u) << rec->Transcript();
    EXPECT_EQ(rec->errors[0].hr, kSecNoCredentials) << Hex(static_cast<DWORD>(rec->errors[0].hr));
    EXPECT_TRUE(rec->errors[0].iid == GUID_NULL);
    EXPECT_EQ(lower->state, 0u);
}

} // namespace

// The NTLM mechanism (gss-ntlmssp) leaks the OpenSSL digest objects it fetches, and a little of the
// acceptor credentials the tests make. The digests' allocation stacks end inside libcrypto (no frame
// pointers there), so only libcrypto can name them; OpenSSL use of our own is checked for leaks by
// the platform's TLS and crypto test binaries.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\nleak:gssntlmssp.so\n"; }
