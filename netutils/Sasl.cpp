#include "netutils/Sasl.h"

#include "runtime/ComPtr.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/CryptMS.h"
#include "runtime/SysUtilsException.h"

#include <cstring>

namespace NETUtils {

using SYSUtils::BufferRef;
using SYSUtils::WStrRef;

namespace {

constexpr char16_t kNameDigestMD5[] = u"DIGEST-MD5";
constexpr char16_t kNameFacebook[] = u"X-FACEBOOK-PLATFORM";
constexpr char16_t kNameVelmo[] = u"X-VELMO-PLATFORM";

constexpr char kNonceCount[] = "00000001";
constexpr char kDigestMethod[] = "AUTHENTICATE";
constexpr char kIntegrityPad[] = ":00000000000000000000000000000000";
constexpr size_t kClientNonceBytes = 32;

const char kHexLower[] = "0123456789abcdef";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsBlank16(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

std::u16string_view TrimBlanks(std::u16string_view s)
{
    while (!s.empty() && IsBlank16(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank16(s.back()))
        s.remove_suffix(1);
    return s;
}

template <size_t N>
std::string Hex(const std::array<BYTE, N>& bytes)
{
    std::string s;
    s.reserve(N * 2);
    for (BYTE b : bytes) {
        s.push_back(kHexLower[b >> 4]);
        s.push_back(kHexLower[b & 0x0F]);
    }
    return s;
}

// One hash of the runtime's provider, fed in parts.
template <size_t N>
class Hasher {
public:
    explicit Hasher(ALG_ID alg)
    {
        ComPtr<SYSUtils::ICryptHashMS::IFactory> factory;
        SYSUtils::GetCryptHashFactory(&factory);
        factory->CreateHash(alg, &m_hash);
    }
    Hasher& Add(std::string_view bytes)
    {
        if (!bytes.empty())
            m_hash->HashData(bytes.data(), static_cast<DWORD>(bytes.size()));
        return *this;
    }
    template <size_t M>
    Hasher& Add(const std::array<BYTE, M>& bytes)
    {
        m_hash->HashData(bytes.data(), static_cast<DWORD>(M));
        return *this;
    }
    std::array<BYTE, N> Value()
    {
        BufferRef value;
        m_hash->GetValue(value);
        if (value.Length() != N)
            SYSUtils::RaiseHResult(E_FAIL);
        std::array<BYTE, N> out{};
        std::memcpy(out.data(), value.Data(), N);
        return out;
    }

private:
    ComPtr<SYSUtils::ICryptHashMS> m_hash;
};

using Md5 = Hasher<16>;

// The form of a user name, realm or password that goes into the digest: text that is Latin-1 written
// in UTF-8 (only bytes up to 0xC3, each 0xC0-0xC3 followed by a continuation byte) is folded back to
// Latin-1, as RFC 2831 asks for charset=utf-8; anything else is hashed as it stands.
std::string FoldToLatin1(std::string_view s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const BYTE b = static_cast<BYTE>(s[i]);
        if (b > 0xC3)
            return std::string(s);
        if (b >= 0xC0) {
            if (i + 1 >= s.size())
                return std::string(s);
            const BYTE next = static_cast<BYTE>(s[i + 1]);
            if (next < 0x80 || next > 0xBF)
                return std::string(s);
            ++i;
        }
    }
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const BYTE b = static_cast<BYTE>(s[i]);
        if (b >= 0xC0) {
            const BYTE next = static_cast<BYTE>(s[i + 1]);
            out.push_back(static_cast<char>((b << 6) | (next & 0x3F)));
            ++i;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

// A value inside double quotes, with the quote and the backslash escaped (RFC 2831 quoted-string).
void AppendQuoted(std::string& out, std::string_view value)
{
    out.push_back('"');
    for (char c : value) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// Whether the qop leaves A2 without the integrity padding: "auth", compared without case over the
// qop's own length (so an empty qop counts as "auth" too).
bool QopIsAuth(std::string_view qop)
{
    return qop.size() <= 4 && EqualsNoCase(qop, std::string_view("auth").substr(0, qop.size()));
}

// The server's qop offer is a comma list ("auth,auth-int"): "auth" is taken whenever it is offered,
// since the stream carries no SASL security layer; otherwise the first option. Empty stays empty.
std::string ChooseQop(std::string_view offer)
{
    std::string first;
    bool haveFirst = false;
    size_t pos = 0;
    while (pos <= offer.size()) {
        size_t end = offer.find(',', pos);
        if (end == std::string_view::npos)
            end = offer.size();
        std::string_view option = offer.substr(pos, end - pos);
        while (!option.empty() && IsBlank(option.front()))
            option.remove_prefix(1);
        while (!option.empty() && IsBlank(option.back()))
            option.remove_suffix(1);
        if (!option.empty()) {
            if (EqualsNoCase(option, "auth"))
                return std::string(option);
            if (!haveFirst) {
                first.assign(option);
                haveFirst = true;
            }
        }
        pos = end + 1;
    }
    return first;
}

// Decodes the Base64 challenge, refusing overlong ones before and after decoding.
bool DecodeChallenge(std::string_view text, std::string& decoded)
{
    decoded.clear();
    if (text.size() > kSaslMaxChallenge * 2)
        return false;
    SaslBase64Decode(text, decoded);
    return decoded.size() <= kSaslMaxChallenge;
}

// The value of the JSON member `"name":"value"` whose value is letters and digits only; the first such
// member in the text, empty when there is none.
std::string FindAlnumMember(std::string_view text, std::string_view name)
{
    const std::string key = "\"" + std::string(name) + "\":\"";
    size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string_view::npos) {
        const size_t start = pos + key.size();
        size_t end = start;
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z') ||
                                     (text[end] >= '0' && text[end] <= '9')))
            ++end;
        if (end < text.size() && text[end] == '"')
            return std::string(text.substr(start, end - start));
        ++pos;
    }
    return {};
}

// The call id: the first number of a generator seeded with the time in seconds, in the manner of the
// C runtime's rand() after srand(time), printed with "%f". Equal within one second.
std::string CallIdFor(time_t seconds)
{
    uint32_t state = static_cast<uint32_t>(seconds);
    state = state * 214013u + 2531011u;
    const int number = static_cast<int>((state >> 16) & 0x7FFF);
    return win::FormatA("%f", static_cast<double>(number));
}

bool Finish(const std::string& text, CByteBuffer& out)
{
    if (text.empty() || !out.Assign(text)) {
        out.Clear();
        return false;
    }
    return true;
}

} // namespace

// ---- Mechanism names --------------------------------------------------------------------------------

SaslMechanism SaslMechanismFromName(std::u16string_view name)
{
    if (name == kNameDigestMD5)
        return SASL_MECH_DIGEST_MD5;
    if (name == kNameFacebook)
        return SASL_MECH_FACEBOOK_PLATFORM;
    if (name == kNameVelmo)
        return SASL_MECH_VELMO_PLATFORM;
    return SASL_MECH_NONE;
}

const char16_t* SaslMechanismName(SaslMechanism mechanism)
{
    switch (mechanism) {
    case SASL_MECH_DIGEST_MD5:
        return kNameDigestMD5;
    case SASL_MECH_FACEBOOK_PLATFORM:
        return kNameFacebook;
    case SASL_MECH_VELMO_PLATFORM:
        return kNameVelmo;
    default:
        return u"";
    }
}

bool SaslSendsPlainCredential(SaslMechanism mechanism)
{
    return mechanism == SASL_MECH_FACEBOOK_PLATFORM || mechanism == SASL_MECH_VELMO_PLATFORM;
}

SaslMechanism SaslChooseMechanism(IXmlElement* mechanisms, WStrRef& chosen)
{
    chosen.Clear();
    if (!mechanisms)
        return SASL_MECH_NONE;
    for (IXmlNamedNode* child = mechanisms->GetFirstChild(); child; child = child->GetNext()) {
        if (child->GetKind() != XML_NODE_ELEMENT)
            continue;
        WStrRef name;
        child->GetName(name);
        if (name.View() != u"mechanism")
            continue;
        IXmlNamedNode* text = static_cast<IXmlElement*>(child)->GetFirstChild();
        if (!text || text->GetKind() != XML_NODE_TEXT)
            continue;
        WStrRef value;
        text->GetName(value);
        const std::u16string_view offered = TrimBlanks(value.View());
        const SaslMechanism mechanism = SaslMechanismFromName(offered);
        if (mechanism != SASL_MECH_NONE) {
            chosen.Assign(offered);
            return mechanism;
        }
    }
    return SASL_MECH_NONE;
}

void SaslFailureCondition(IXmlElement* failure, WStrRef& condition)
{
    condition.Clear();
    if (!failure)
        return;
    for (IXmlNamedNode* child = failure->GetFirstChild(); child; child = child->GetNext()) {
        if (child->GetKind() == XML_NODE_ELEMENT) {
            child->GetName(condition);
            return;
        }
    }
}

// ---- Base64 -------------------------------------------------------------------------------------------

void SaslBase64Decode(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
}

void SaslBase64Encode(const void* data, size_t length, std::string& out)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    if (length >= kSaslBase64MaxInput)
        SYSUtils::RaiseHResult(E_FAIL);
    const BYTE* p = static_cast<const BYTE*>(data);
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (length - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (length - i == 2) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
}

// ---- Context ------------------------------------------------------------------------------------------

CSaslContext::CSaslContext() = default;
CSaslContext::~CSaslContext() = default;

void CSaslContext::ClearPairs()
{
    m_names.clear();
    m_values.clear();
}

bool CSaslContext::ParseChallenge(std::string_view s, char separator)
{
    ClearPairs();
    if (s.size() > kSaslMaxChallenge || s.find('\0') != std::string_view::npos)
        return false;
    size_t pos = 0;
    const size_t end = s.size();
    auto skipBlanks = [&] {
        while (pos < end && IsBlank(s[pos]))
            ++pos;
    };
    for (;;) {
        skipBlanks();
        if (pos >= end)
            break;
        if (s[pos] == separator) { // empty entry
            ++pos;
            continue;
        }
        const size_t nameStart = pos;
        while (pos < end && s[pos] != '=' && s[pos] != separator && s[pos] != '"' && !IsBlank(s[pos]))
            ++pos;
        std::string name(s.substr(nameStart, pos - nameStart));
        skipBlanks();
        if (name.empty() || pos >= end || s[pos] != '=') {
            ClearPairs();
            return false;
        }
        ++pos;
        skipBlanks();
        std::string value;
        if (pos < end && s[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < end) {
                const char c = s[pos++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (pos >= end)
                        break;
                    value.push_back(s[pos++]);
                } else {
                    value.push_back(c);
                }
            }
            skipBlanks();
            if (!closed || (pos < end && s[pos] != separator)) {
                ClearPairs();
                return false;
            }
        } else {
            const size_t valueStart = pos;
            while (pos < end && s[pos] != separator)
                ++pos;
            size_t valueEnd = pos;
            while (valueEnd > valueStart && IsBlank(s[valueEnd - 1]))
                --valueEnd;
            value.assign(s.substr(valueStart, valueEnd - valueStart));
        }
        m_names.push_back(std::move(name));
        m_values.push_back(std::move(value));
        if (pos < end)
            ++pos; // the separator
    }
    return true;
}

const std::string* CSaslContext::Find(std::string_view name) const
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return &m_values[i];
    return nullptr;
}

bool CSaslContext::FindSingle(std::string_view name, const std::string*& value) const
{
    value = nullptr;
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] != name)
            continue;
        if (value) {
            value = nullptr;
            return false;
        }
        value = &m_values[i];
    }
    return true;
}

std::string CSaslContext::MakeClientNonce()
{
    std::array<BYTE, kClientNonceBytes> bytes{};
    ComPtr<SYSUtils::ICryptRandomFactory> random;
    SYSUtils::GetCryptRandomFactory(&random);
    random->GenerateRandom(bytes.data(), static_cast<DWORD>(bytes.size()));
    std::string nonce;
    SaslBase64Encode(bytes.data(), bytes.size(), nonce);
    return nonce;
}

void CSaslContext::SetExpectedServerProof(std::string proof)
{
    m_expectedProof = std::move(proof);
    m_proofVerified = false;
}

bool CSaslContext::VerifyServerProof(std::string_view challenge)
{
    const std::string expected = std::move(m_expectedProof);
    m_expectedProof.clear();
    m_proofVerified = false;
    std::string decoded;
    const std::string* rspauth = nullptr;
    if (expected.empty() || !DecodeChallenge(challenge, decoded) || !ParseChallenge(decoded, ',') ||
        !FindSingle("rspauth", rspauth) || !rspauth)
        return false;
    m_proofVerified = EqualsNoCase(*rspauth, expected);
    return m_proofVerified;
}

// ---- Mechanisms ---------------------------------------------------------------------------------------

DigestMD5Values DigestMD5Compute(std::string_view user, std::string_view realm, std::string_view password,
                                 std::string_view nonce, std::string_view cnonce, std::string_view qop,
                                 std::string_view digestUri)
{
    const auto h1 = Md5(CALG_MD5)
                        .Add(FoldToLatin1(user))
                        .Add(":")
                        .Add(FoldToLatin1(realm))
                        .Add(":")
                        .Add(FoldToLatin1(password))
                        .Value();
    const std::string ha1 = Hex(Md5(CALG_MD5).Add(h1).Add(":").Add(nonce).Add(":").Add(cnonce).Value());
    const bool padded = !QopIsAuth(qop);

    // A2 is "AUTHENTICATE:" digest-uri for the client's response and ":" digest-uri for the server's.
    auto kd = [&](std::string_view method) {
        Md5 a2(CALG_MD5);
        a2.Add(method).Add(":").Add(digestUri);
        if (padded)
            a2.Add(kIntegrityPad);
        const std::string ha2 = Hex(a2.Value());
        Md5 h(CALG_MD5);
        h.Add(ha1).Add(":").Add(nonce).Add(":");
        if (!qop.empty())
            h.Add(kNonceCount).Add(":").Add(cnonce).Add(":").Add(qop).Add(":");
        h.Add(ha2);
        return Hex(h.Value());
    };
    return {kd(kDigestMethod), kd("")};
}

bool SaslDigestMD5(CSaslContext& context, std::string_view user, std::string_view password, std::string_view domain,
                   std::string_view challenge, CByteBuffer& out)
{
    out.Clear();
    context.SetExpectedServerProof({});
    try {
        std::string decoded;
        if (!DecodeChallenge(challenge, decoded) || !context.ParseChallenge(decoded, ','))
            return false;
        // RFC 2831 tells the client to abort when one of these appears more than once; "realm" may
        // repeat (one a realm offered) and the first is taken.
        for (const char* once : {"nonce", "qop", "charset", "algorithm", "maxbuf", "stale", "cipher"}) {
            const std::string* repeated = nullptr;
            if (!context.FindSingle(once, repeated))
                return false;
        }
        const std::string* nonce = context.Find("nonce");
        const std::string* qopOffer = context.Find("qop");
        const std::string* charset = context.Find("charset");
        const std::string* algorithm = context.Find("algorithm");
        const std::string* realmValue = context.Find("realm");
        const std::string realm = realmValue ? *realmValue : std::string();
        const std::string qop = qopOffer ? ChooseQop(*qopOffer) : std::string("auth");
        if (user.empty() || password.empty() || !nonce || nonce->empty() || !charset || charset->empty() ||
            !algorithm || algorithm->empty())
            return false;
        const std::string cnonce = context.MakeClientNonce();
        if (cnonce.empty())
            return false;
        const std::string digestUri = "xmpp/" + std::string(domain);
        const DigestMD5Values values = DigestMD5Compute(user, realm, password, *nonce, cnonce, qop, digestUri);

        std::string text;
        text.reserve(256 + user.size() + realm.size() + nonce->size() + domain.size() + charset->size());
        text.append("username=");
        AppendQuoted(text, user);
        text.append(",realm=");
        AppendQuoted(text, realm);
        text.append(",nonce=");
        AppendQuoted(text, *nonce);
        text.append(",cnonce=");
        AppendQuoted(text, cnonce);
        text.append(",nc=").append(kNonceCount);
        text.append(",qop=").append(qop);
        text.append(",digest-uri=");
        AppendQuoted(text, digestUri);
        text.append(",response=").append(values.response);
        text.append(",charset=").append(*charset);
        if (!Finish(text, out))
            return false;
        context.SetExpectedServerProof(values.rspauth);
        return true;
    } catch (...) {
        out.Clear();
        context.SetExpectedServerProof({});
        return false;
    }
}

bool SaslFacebookPlatform(CSaslContext& context, std::string_view signIn, std::string_view challenge,
                          CByteBuffer& out)
{
    out.Clear();
    try {
        const std::string accessToken = FindAlnumMember(signIn, "access_token");
        const std::string apiId = FindAlnumMember(signIn, "FacebookAPIId");
        const std::string callId = CallIdFor(context.Now());
        std::string decoded;
        if (!DecodeChallenge(challenge, decoded) || !context.ParseChallenge(decoded, '&'))
            return false;
        const std::string *method, *version, *nonce;
        if (!context.FindSingle("method", method) || !context.FindSingle("v", version) ||
            !context.FindSingle("nonce", nonce))
            return false;
        if (!method || method->empty() || !version || version->empty() || !nonce || nonce->empty())
            return false;
        std::string text;
        text.append("api_key=").append(apiId);
        text.append("&call_id=").append(callId);
        text.append("&method=").append(*method);
        text.append("&nonce=").append(*nonce);
        text.append("&access_token=").append(accessToken);
        text.append("&v=1");
        return Finish(text, out);
    } catch (...) {
        out.Clear();
        return false;
    }
}

bool SaslVelmoPlatform(CSaslContext& context, std::string_view user, std::string_view token,
                       std::string_view challenge, CByteBuffer& out)
{
    out.Clear();
    try {
        std::string decoded;
        if (!DecodeChallenge(challenge, decoded) || !context.ParseChallenge(decoded, ','))
            return false;
        const std::string* nonce;
        if (!context.FindSingle("nonce", nonce) || !nonce || nonce->empty())
            return false;
        std::string text;
        text.append("uid=").append(user);
        text.append(",nonce=").append(*nonce);
        text.append(",token=").append(token);
        return Finish(text, out);
    } catch (...) {
        out.Clear();
        return false;
    }
}

bool SaslRespond(CSaslContext& context, SaslMechanism mechanism, std::string_view user, std::string_view password,
                 std::string_view domain, std::string_view challenge, CByteBuffer& out)
{
    switch (mechanism) {
    case SASL_MECH_DIGEST_MD5:
        return SaslDigestMD5(context, user, password, domain, challenge, out);
    case SASL_MECH_FACEBOOK_PLATFORM:
        return SaslFacebookPlatform(context, password, challenge, out);
    case SASL_MECH_VELMO_PLATFORM:
        return SaslVelmoPlatform(context, user, password, challenge, out);
    default:
        out.Clear();
        return false;
    }
}

// ---- jabber:iq:auth ----------------------------------------------------------------------------------

std::u16string JabberAuthDigest(std::u16string_view streamId, std::u16string_view password)
{
    const auto value = Hasher<20>(CALG_SHA1).Add(win::Utf16ToUtf8(streamId)).Add(win::Utf16ToUtf8(password)).Value();
    const std::string hex = Hex(value);
    return std::u16string(hex.begin(), hex.end());
}

} // namespace NETUtils
