#include "XmlTestSupport.h"

#include "netutils/HeapBuf.h"
#include "netutils/Sasl.h"
#include "platform/win/Text.h"

#include <openssl/evp.h>

#include <set>

using namespace xmltest;

namespace {

// ---- Reference computations with OpenSSL, straight from the RFC 2831 formulas -------------------

std::string Digest(const EVP_MD* md, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out, &n, md, nullptr), 1);
    return std::string(reinterpret_cast<char*>(out), n);
}
std::string HexOf(std::string_view raw)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : raw) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}
std::string HexMd5(std::string_view data) { return HexOf(Digest(EVP_md5(), data)); }

// response-value (client) or rspauth (server) for md5-sess with nonce count 00000001.
std::string RefDigest(const std::string& user, const std::string& realm, const std::string& pass,
                      const std::string& nonce, const std::string& cnonce, const std::string& qop,
                      const std::string& uri, bool server)
{
    const std::string a1 = Digest(EVP_md5(), user + ":" + realm + ":" + pass) + ":" + nonce + ":" + cnonce;
    std::string a2 = (server ? "" : "AUTHENTICATE") + std::string(":") + uri;
    if (qop == "auth-int" || qop == "auth-conf")
        a2 += ":00000000000000000000000000000000";
    return HexMd5(HexMd5(a1) + ":" + nonce + ":00000001:" + cnonce + ":" + qop + ":" + HexMd5(a2));
}

std::string B64(std::string_view s)
{
    std::string out;
    SaslBase64Encode(s.data(), s.size(), out);
    return out;
}

// Value of `name="..."` in a response (no escapes expected there).
std::string QuotedField(const std::string& text, const std::string& name)
{
    const std::string key = name + "=\"";
    size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    return text.substr(at, text.find('"', at) - at);
}

const char kRfcChallenge[] =
    "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess,charset=utf-8";

// Starts the runtime (hashes, random bytes and texts come from it) and checks that the network
// library leaks nothing.
class Sasl : public XmlTest {
protected:
    std::string DigestResponse(const std::string& challenge, const std::string& user = "chris",
                               const std::string& pass = "secret", const std::string& domain = "elwood.innosoft.com")
    {
        CByteBuffer out;
        const bool ok = SaslDigestMD5(ctx, user, pass, domain, B64(challenge), out);
        EXPECT_EQ(ok, !out.IsEmpty());
        return std::string(out.View());
    }
    CSaslContext ctx;
};

} // namespace

// ---- DIGEST-MD5 ---------------------------------------------------------------------------------------

TEST_F(Sasl, DigestMatchesThePublishedRfc2831Exchanges)
{
    struct Case {
        const char *nonce, *cnonce, *uri, *response, *rspauth;
    } cases[] = {
        {"OA6MG9tEQGm2hh", "OA6MHXh6VqTrRk", "imap/elwood.innosoft.com", "d388dad90d4bbd760a152321f2143af7",
         "ea40f60335c427b5527b84dbabcdfffd"},
        {"OA9BSXrbuRhWay", "OA9BSuZWMSpW8m", "acap/elwood.innosoft.com", "6084c6db3fede7352c551284490fd0fc",
         "2f0b3d7c3c2e486600ef710726aa2eae"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto v = DigestMD5Compute("chris", "elwood.innosoft.com", "secret", c.nonce, c.cnonce, "auth", c.uri);
        EXPECT_EQ(v.response, c.response);
        EXPECT_EQ(v.rspauth, c.rspauth);
        EXPECT_EQ(v.response, RefDigest("chris", "elwood.innosoft.com", "secret", c.nonce, c.cnonce, "auth", c.uri, false));
        EXPECT_EQ(v.rspauth, RefDigest("chris", "elwood.innosoft.com", "secret", c.nonce, c.cnonce, "auth", c.uri, true));
    }
    // An empty qop leaves the nonce count, client nonce and qop out of the final hash.
    const auto v = DigestMD5Compute("chris", "", "secret", "n", "c", "", "xmpp/d");
    const std::string ha1 = HexMd5(Digest(EVP_md5(), "chris::secret") + ":n:c");
    EXPECT_EQ(v.response, HexMd5(ha1 + ":n:" + HexMd5("AUTHENTICATE:xmpp/d")));
    EXPECT_EQ(v.rspauth, HexMd5(ha1 + ":n:" + HexMd5(":xmpp/d")));
}

TEST_F(Sasl, DigestResponseHasTheWireFormAndAFreshClientNonce)
{
    const std::string text = DigestResponse(kRfcChallenge);
    const std::string cnonce = QuotedField(text, "cnonce");
    ASSERT_EQ(cnonce.size(), 44u);
    std::string raw;
    SaslBase64Decode(cnonce, raw);
    EXPECT_EQ(raw.size(), 32u);

    const std::string response = RefDigest("chris", "elwood.innosoft.com", "secret", "OA6MG9tEQGm2hh", cnonce, "auth",
                                           "xmpp/elwood.innosoft.com", false);
    EXPECT_EQ(text, "username=\"chris\",realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",cnonce=\"" + cnonce +
                        "\",nc=00000001,qop=auth,digest-uri=\"xmpp/elwood.innosoft.com\",response=" + response +
                        ",charset=utf-8");
    EXPECT_EQ(ctx.GetExpectedServerProof(), RefDigest("chris", "elwood.innosoft.com", "secret", "OA6MG9tEQGm2hh",
                                                      cnonce, "auth", "xmpp/elwood.innosoft.com", true));

    std::set<std::string> nonces{cnonce};
    for (int i = 0; i < 4; ++i)
        nonces.insert(QuotedField(DigestResponse(kRfcChallenge), "cnonce"));
    EXPECT_EQ(nonces.size(), 5u) << "every response draws a new client nonce";
}

TEST_F(Sasl, DigestServerProofIsCheckedOnceAndMustMatch)
{
    const std::string text = DigestResponse(kRfcChallenge);
    const std::string proof = ctx.GetExpectedServerProof();
    ASSERT_EQ(proof.size(), 32u);
    EXPECT_FALSE(ctx.IsServerProofVerified());
    EXPECT_TRUE(ctx.VerifyServerProof(B64("rspauth=" + proof)));
    EXPECT_TRUE(ctx.IsServerProofVerified());
    EXPECT_FALSE(ctx.VerifyServerProof(B64("rspauth=" + proof))) << "a proof answers one response only";
    EXPECT_FALSE(ctx.IsServerProofVerified());

    std::string wrong = proof;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const std::string bad[] = {
        "rspauth=" + wrong,
        "rspauth=" + proof + ",rspauth=" + proof, // repeated
        "rspauth=",
        "rspauth=\"" + proof,                     // unterminated quote
        "nonce=abc",
        "",
        std::string(kSaslMaxChallenge + 1, 'a'),
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.substr(0, 60));
        DigestResponse(kRfcChallenge);
        EXPECT_FALSE(ctx.VerifyServerProof(B64(b)));
        EXPECT_FALSE(ctx.IsServerProofVerified());
    }

    CSaslContext fresh;
    EXPECT_FALSE(fresh.VerifyServerProof(B64("rspauth=" + proof))) << "no response made: nothing to prove";
    DigestResponse(kRfcChallenge);
    EXPECT_TRUE(ctx.VerifyServerProof(B64("rspauth=\"" + ctx.GetExpectedServerProof() + "\""))) << "quoted form";
}

TEST_F(Sasl, DigestQopRealmAndRepeatedDirectives)
{
    struct Case {
        const char* name;
        std::string challenge;
        std::string realm, nonce, qop; // expected in the response
    } cases[] = {
        {"no realm: written empty, H1 over user::password", "nonce=\"n1\",algorithm=md5-sess,charset=utf-8", "", "n1",
         "auth"},
        {"auth-int pads A2", "nonce=\"n2\",qop=\"auth-int\",algorithm=md5-sess,charset=utf-8", "", "n2", "auth-int"},
        {"auth preferred from a list", "nonce=n3,qop=\"auth-int, auth-conf,auth\",algorithm=md5-sess,charset=utf-8",
         "", "n3", "auth"},
        {"first realm of several", "realm=\"r1\",realm=\"r2\",nonce=\"n4\",algorithm=md5-sess,charset=utf-8", "r1",
         "n4", "auth"},
        {"commas and escapes inside quotes",
         "realm=\"a,b\",nonce=\"x\\\"y\\\\z\",qop=auth,algorithm=md5-sess,charset=utf-8", "a,b", "x\"y\\z", "auth"},
        {"blanks and empty entries", " , realm = \"r\" ,, nonce=\"n5\" ,\talgorithm=md5-sess , charset=utf-8,", "r",
         "n5", "auth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = DigestResponse(c.challenge);
        ASSERT_FALSE(text.empty());
        const std::string cnonce = QuotedField(text, "cnonce");
        EXPECT_NE(text.find("realm=\"" + c.realm + "\""), std::string::npos);
        EXPECT_NE(text.find(",qop=" + c.qop + ","), std::string::npos);
        const std::string expected =
            RefDigest("chris", c.realm, "secret", c.nonce, cnonce, c.qop, "xmpp/elwood.innosoft.com", false);
        EXPECT_NE(text.find(",response=" + expected + ","), std::string::npos) << text;
    }
    // The nonce with a quote and a backslash goes back escaped.
    const std::string escaped = DigestResponse("nonce=\"x\\\"y\\\\z\",algorithm=md5-sess,charset=utf-8");
    EXPECT_NE(escaped.find(",nonce=\"x\\\"y\\\\z\","), std::string::npos) << escaped;
}

TEST_F(Sasl, DigestRefusesIncompleteOrMalformedChallengesCleanly)
{
    const std::string ok = "nonce=\"n\",algorithm=md5-sess,charset=utf-8";
    const std::string bad[] = {
        "nonce=\"n\",algorithm=md5-sess",                      // no charset
        "nonce=\"n\",charset=utf-8",                           // no algorithm
        "realm=\"r\",algorithm=md5-sess,charset=utf-8",        // no nonce
        "nonce=\"\",algorithm=md5-sess,charset=utf-8",         // empty nonce
        ok + ",nonce=\"m\"",                                   // repeated nonce
        ok + ",charset=utf-8",                                 // repeated charset
        ok + ",qop=auth,qop=auth",                             // repeated qop
        ok + ",algorithm=md5-sess",                            // repeated algorithm
        "nonce=\"n,algorithm=md5-sess,charset=utf-8",          // unterminated quote
        "nonce=\"n\"x,algorithm=md5-sess,charset=utf-8",       // text after the closing quote
        "nonce,algorithm=md5-sess,charset=utf-8",              // no "="
        "=n,algorithm=md5-sess,charset=utf-8",                 // no name
        "nonce=\"n\\",                                         // escape at the very end
        std::string("nonce=\"n\0\",algorithm=md5-sess,charset=utf-8", 44), // NUL byte
        ok + ",realm=\"" + std::string(kSaslMaxChallenge, 'r') + "\"",    // overlong
        "",
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.substr(0, 60));
        EXPECT_EQ(DigestResponse(b), "");
        EXPECT_EQ(ctx.GetExpectedServerProof(), "") << "no proof expected after a refused challenge";
    }
    EXPECT_EQ(DigestResponse(ok, "", "secret"), "") << "no user";
    EXPECT_EQ(DigestResponse(ok, "chris", ""), "") << "no password";
    EXPECT_NE(DigestResponse(ok), "");

    CByteBuffer out;
    EXPECT_FALSE(SaslDigestMD5(ctx, "chris", "secret", "x", "!!!not base64 at all***", out));
    EXPECT_FALSE(SaslDigestMD5(ctx, "chris", "secret", "x", std::string(100000, 'A'), out));
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(Sasl, DigestHashesLatin1TextFoldedAndOtherTextAsItStands)
{
    const std::string challenge = "realm=\"r\",nonce=\"n\",algorithm=md5-sess,charset=utf-8";
    struct Case {
        std::string user, pass; // as sent (UTF-8)
        std::string hashedUser, hashedPass;
    } cases[] = {
        {"J\xC3\xA9r\xC3\xB4me", "s\xC3\xA9same", "J\xE9r\xF4me", "s\xE9same"}, // Latin-1 letters: folded
        {"\xE2\x82\xAC" "uro", "p\xC3\xA9", "\xE2\x82\xAC" "uro", "p\xE9"},      // euro sign: user as it stands
        {"ab\xC3", "x\xC3(", "ab\xC3", "x\xC3("},                                // broken sequences: unchanged
    };
    for (const auto& c : cases) {
        const std::string text = DigestResponse(challenge, c.user, c.pass, "d");
        const std::string cnonce = QuotedField(text, "cnonce");
        EXPECT_NE(text.find(",response=" + RefDigest(c.hashedUser, "r", c.hashedPass, "n", cnonce, "auth", "xmpp/d", false)),
                  std::string::npos)
            << c.user;
        EXPECT_EQ(QuotedField(text, "username"), c.user) << "the wire keeps UTF-8";
    }
}

// ---- X-FACEBOOK-PLATFORM and X-VELMO-PLATFORM ---------------------------------------------------------

namespace {
time_t g_saslNow = 0;
time_t FakeClock() { return g_saslNow; }
} // namespace

TEST_F(Sasl, FacebookAnswerCarriesIdsFromTheSignInText)
{
    ctx.SetClock(FakeClock);
    g_saslNow = 1; // the C runtime's rand() gives 41 first after srand(1)
    const std::string signIn = R"({"access_token":"ab-c","x":1,"access_token":"AAAB12xyz","FacebookAPIId":"12345"})";
    const std::string challenge = B64("v=1&method=auth.xmpp_login&nonce=8F2C1A");
    CByteBuffer out;
    ASSERT_TRUE(SaslFacebookPlatform(ctx, signIn, challenge, out));
    EXPECT_EQ(out.View(),
              "api_key=12345&call_id=41.000000&method=auth.xmpp_login&nonce=8F2C1A&access_token=AAAB12xyz&v=1");

    g_saslNow = 1700000000;
    ASSERT_TRUE(SaslFacebookPlatform(ctx, R"({"FacebookAPIId":"9"})", challenge, out));
    const std::string first(out.View());
    const std::string head = "api_key=9&call_id=", tail = ".000000&method=auth.xmpp_login&nonce=8F2C1A&access_token=&v=1";
    ASSERT_GT(first.size(), head.size() + tail.size()) << first;
    const std::string number = first.substr(head.size(), first.size() - head.size() - tail.size());
    EXPECT_EQ(first, head + number + tail);
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << "a whole number: " << number;
    ASSERT_TRUE(SaslFacebookPlatform(ctx, R"({"FacebookAPIId":"9"})", challenge, out));
    EXPECT_EQ(out.View(), first) << "same second, same call id";
    g_saslNow += 1;
    ASSERT_TRUE(SaslFacebookPlatform(ctx, R"({"FacebookAPIId":"9"})", challenge, out));
    EXPECT_NE(out.View(), first);

    for (const char* bad : {"v=1&method=auth.xmpp_login", "v=1&nonce=1", "method=m&nonce=1",
                            "method=m&v=1&nonce=", "method=m&v=1&nonce=1&nonce=2", "method&v=1&nonce=1"}) {
        EXPECT_FALSE(SaslFacebookPlatform(ctx, signIn, B64(bad), out)) << bad;
        EXPECT_TRUE(out.IsEmpty());
    }
}

TEST_F(Sasl, VelmoAnswerPutsTheUnquotedNonceBetweenUserAndToken)
{
    CByteBuffer out;
    ASSERT_TRUE(SaslVelmoPlatform(ctx, "u42", "tok.en", B64("nonce=\"ab,c\",x=1"), out));
    EXPECT_EQ(out.View(), "uid=u42,nonce=ab,c,token=tok.en");
    ASSERT_TRUE(SaslVelmoPlatform(ctx, "u42", "t", B64("nonce=plain"), out));
    EXPECT_EQ(out.View(), "uid=u42,nonce=plain,token=t");
    for (const char* bad : {"x=1", "nonce=", "nonce=a,nonce=b", "nonce=\"a"}) {
        EXPECT_FALSE(SaslVelmoPlatform(ctx, "u", "t", B64(bad), out)) << bad;
        EXPECT_TRUE(out.IsEmpty());
    }
}

TEST_F(Sasl, RespondRoutesTheLoginTextsToTheChosenMechanism)
{
    CByteBuffer out;
    ASSERT_TRUE(SaslRespond(ctx, SASL_MECH_VELMO_PLATFORM, "u", "tok", "d", B64("nonce=n"), out));
    EXPECT_EQ(out.View(), "uid=u,nonce=n,token=tok");
    ASSERT_TRUE(SaslRespond(ctx, SASL_MECH_FACEBOOK_PLATFORM, "u", R"({"access_token":"T"})", "d",
                            B64("method=m&v=1&nonce=n"), out));
    EXPECT_NE(out.View().find("&access_token=T&"), std::string_view::npos);
    ASSERT_TRUE(SaslRespond(ctx, SASL_MECH_DIGEST_MD5, "u", "p", "d", B64("nonce=n,algorithm=md5-sess,charset=utf-8"), out));
    EXPECT_NE(out.View().find("digest-uri=\"xmpp/d\""), std::string_view::npos);
    EXPECT_FALSE(SaslRespond(ctx, SASL_MECH_NONE, "u", "p", "d", B64("nonce=n"), out));
    EXPECT_TRUE(out.IsEmpty());
}

// ---- Mechanism choice and failures --------------------------------------------------------------------

namespace {
ComPtr<IXmlNamedNode> ParseXml(std::string xml)
{
    auto reader = NewReader();
    reader->SetBuffer(View(xml));
    ComPtr<IXmlNamedNode> node;
    EXPECT_TRUE(reader->ReadElement(&node));
    return node;
}
} // namespace

TEST_F(Sasl, ClientTakesTheFirstOfferedMechanismItKnows)
{
    struct Case {
        const char* offer;
        SaslMechanism mechanism;
        const char16_t* name;
    } cases[] = {
        {"<mechanism>PLAIN</mechanism><mechanism>SCRAM-SHA-1</mechanism><mechanism>DIGEST-MD5</mechanism>",
         SASL_MECH_DIGEST_MD5, u"DIGEST-MD5"},
        {"<mechanism>X-VELMO-PLATFORM</mechanism><mechanism>DIGEST-MD5</mechanism>", SASL_MECH_VELMO_PLATFORM,
         u"X-VELMO-PLATFORM"},
        {"<mechanism> X-FACEBOOK-PLATFORM\n</mechanism>", SASL_MECH_FACEBOOK_PLATFORM, u"X-FACEBOOK-PLATFORM"},
        {"<other>DIGEST-MD5</other><mechanism/><mechanism>digest-md5</mechanism><mechanism>X-VELMO-PLATFORM</mechanism>",
         SASL_MECH_VELMO_PLATFORM, u"X-VELMO-PLATFORM"},
        {"<mechanism>PLAIN</mechanism><mechanism>SCRAM-SHA-1</mechanism>", SASL_MECH_NONE, u""},
        {"", SASL_MECH_NONE, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offer);
        auto node = ParseXml("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + std::string(c.offer) +
                             "</mechanisms>");
        ASSERT_TRUE(node);
        WStrRef chosen(u"stale");
        EXPECT_EQ(SaslChooseMechanism(static_cast<IXmlElement*>(node.Get()), chosen), c.mechanism);
        EXPECT_EQ(chosen.Str(), c.name);
        EXPECT_EQ(SaslMechanismFromName(c.name), c.mechanism);
    }
    WStrRef chosen;
    EXPECT_EQ(SaslChooseMechanism(nullptr, chosen), SASL_MECH_NONE);
    EXPECT_TRUE(SaslSendsPlainCredential(SASL_MECH_VELMO_PLATFORM));
    EXPECT_TRUE(SaslSendsPlainCredential(SASL_MECH_FACEBOOK_PLATFORM));
    EXPECT_FALSE(SaslSendsPlainCredential(SASL_MECH_DIGEST_MD5));
}

TEST_F(Sasl, FailureConditionIsTheFirstChildElement)
{
    struct Case {
        const char* xml;
        const char16_t* condition;
    } cases[] = {
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>", u"not-authorized"},
        {"<failure>  <temporary-auth-failure/><text>later</text></failure>", u"temporary-auth-failure"},
        {"<failure/>", u""},
        {"<failure>just text</failure>", u""},
    };
    for (const auto& c : cases) {
        auto node = ParseXml(c.xml);
        ASSERT_TRUE(node);
        WStrRef condition;
        SaslFailureCondition(static_cast<IXmlElement*>(node.Get()), condition);
        EXPECT_EQ(condition.Str(), c.condition) << c.xml;
    }
}

// ---- Base64, buffers and the jabber:iq:auth digest ----------------------------------------------------

TEST_F(Sasl, Base64FollowsRfc4648AndDecodesLeniently)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(B64(plain), encoded);
        std::string back;
        SaslBase64Decode(encoded, back);
        EXPECT_EQ(back, plain);
    }
    std::string out;
    SaslBase64Decode("Zm9v\r\nYm Fy", out);
    EXPECT_EQ(out, "foobar");
    SaslBase64Decode("Zm9vYg", out);
    EXPECT_EQ(out, "foob") << "padding may be missing";
    SaslBase64Decode("Zg==Zm9v", out);
    EXPECT_EQ(out, "f") << "decoding stops at padding";

    const char one = 'x';
    try {
        SaslBase64Encode(&one, kSaslBase64MaxInput, out); // refused before any byte is read
        ADD_FAILURE() << "nothing raised";
    } catch (const SYSUtils::SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), E_FAIL);
    }
}

TEST_F(Sasl, ByteBufferGrowsByCopyAndEmptiesOnFailure)
{
    CByteBuffer a;
    EXPECT_TRUE(a.IsEmpty());
    ASSERT_TRUE(a.Append("abc"));
    ASSERT_TRUE(a.Append(a)); // from its own block
    EXPECT_EQ(a.View(), "abcabc");
    CByteBuffer b = a;
    ASSERT_TRUE(b.Append(std::string_view("d")));
    EXPECT_EQ(a.View(), "abcabc");
    EXPECT_EQ(b.View(), "abcabcd");
    ASSERT_TRUE(a.Assign(a.View().substr(3)));
    EXPECT_EQ(a.View(), "abc");
    CByteBuffer moved = std::move(b);
    EXPECT_EQ(moved.View(), "abcabcd");

    EXPECT_FALSE(a.Append(a.Data(), kHeapBufMaxSize)) << "a block no 32-bit heap could give";
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Data(), nullptr);

    char* block = reinterpret_cast<char*>(1);
    EXPECT_FALSE(HeapBufAlloc(block, kHeapBufMaxSize));
    EXPECT_EQ(block, nullptr);
    ASSERT_TRUE(HeapBufAlloc(block, 0));
    HeapBufFree(block);
}

TEST_F(Sasl, JabberAuthDigestIsSha1OfStreamIdAndPassword)
{
    // The example of XEP-0078.
    EXPECT_EQ(JabberAuthDigest(u"3EE948B0", u"Calli0pe"), u"48fc78be9ec8f86d8ce1c39c320c97c21d62334d");
    const std::u16string id = u"s\u00e9ssion-1", pass = u"p\u00e4ss\u20ac";
    const std::string expected = HexOf(Digest(EVP_sha1(), win::Utf16ToUtf8(id) + win::Utf16ToUtf8(pass)));
    EXPECT_EQ(JabberAuthDigest(id, pass), std::u16string(expected.begin(), expected.end()));
}
