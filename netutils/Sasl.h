// SASL mechanisms of the Jabber login: "DIGEST-MD5" (RFC 2831), the social network's
// "X-FACEBOOK-PLATFORM" and the service's own "X-VELMO-PLATFORM"; the choice of a mechanism from the
// server's offer; and the SHA-1 digest of the older "jabber:iq:auth" login (XEP-0078).
//
// The mechanisms work on narrow (byte) strings: the caller converts user, password and domain from
// wide text with the thread's ANSI code page. Each mechanism takes the challenge as the Base64 text the
// server sent and yields the response bytes, which the caller sends Base64-encoded
// (SaslBase64Encode). A challenge that is malformed, too long, repeats a directive that may appear only
// once, or lacks what the mechanism needs yields an empty response and false.
//
// The hashes and random bytes come from the runtime's cryptographic provider: the runtime is started
// (SysUtilsInitialize) before any of this is used.
#pragma once

#include "netutils/HeapBuf.h"
#include "netutils/Xml.h"
#include "runtime/StrRef.h"

#include <array>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace NETUtils {

enum SaslMechanism : LONG {
    SASL_MECH_NONE = 0,
    SASL_MECH_DIGEST_MD5 = 1,          // "DIGEST-MD5"
    SASL_MECH_FACEBOOK_PLATFORM = 2,   // "X-FACEBOOK-PLATFORM"
    SASL_MECH_VELMO_PLATFORM = 3,      // "X-VELMO-PLATFORM"
};

// The mechanism a name stands for (exact, case-sensitive match), or SASL_MECH_NONE.
SaslMechanism SaslMechanismFromName(std::u16string_view name);
// The wire name of a mechanism; empty for SASL_MECH_NONE.
const char16_t* SaslMechanismName(SaslMechanism mechanism);
// Whether the mechanism's response carries a credential in the clear (a token or access token), so
// that it must go out only over an established TLS layer when TLS was asked for. DIGEST-MD5 sends
// only a hash of the password.
bool SaslSendsPlainCredential(SaslMechanism mechanism);

// The first mechanism of the server's "mechanisms" element (its "mechanism" children in order) that
// this client supports, and its name in `chosen` (cleared when there is none). An offer that starts
// with a mechanism the client does not know (PLAIN, SCRAM-SHA-1, ...) still finds a later one.
SaslMechanism SaslChooseMechanism(IXmlElement* mechanisms, SYSUtils::WStrRef& chosen);

// The condition of a SASL "failure" element: the name of its first child element ("not-authorized",
// "temporary-auth-failure", ...), or empty. Any "failure" ends the login; the condition is for the log.
void SaslFailureCondition(IXmlElement* failure, SYSUtils::WStrRef& condition);

// Base64 (RFC 4648 alphabet and padding). The decoder is lenient: characters outside the alphabet
// (line breaks, blanks) are skipped and decoding stops at the first "=". The encoder writes no line
// breaks and raises SYSUtilsException E_FAIL for inputs of 512 MiB or more.
inline constexpr size_t kSaslBase64MaxInput = 512u * 1024 * 1024;
void SaslBase64Decode(std::string_view text, std::string& out);
void SaslBase64Encode(const void* data, size_t length, std::string& out);
inline std::string SaslBase64Encode(const CByteBuffer& buffer)
{
    std::string out;
    SaslBase64Encode(buffer.Data(), buffer.Length(), out);
    return out;
}

// Largest decoded challenge accepted (RFC 2831 keeps a digest challenge below 2,048 bytes).
inline constexpr size_t kSaslMaxChallenge = 4096;

// State of one SASL login: the client nonce source, the parsed challenge as ordered name/value pairs,
// and, after a DIGEST-MD5 response, the server proof ("rspauth") the server must send back. The login
// keeps one context from the first challenge to "success" so that the proof can be checked.
class CSaslContext {
public:
    CSaslContext();
    ~CSaslContext();
    CSaslContext(const CSaslContext&) = delete;
    CSaslContext& operator=(const CSaslContext&) = delete;

    // Parses a decoded challenge: entries separated by `separator` (',' for DIGEST-MD5 and
    // "X-VELMO-PLATFORM", '&' for "X-FACEBOOK-PLATFORM"), each `name=value` or `name="quoted value"`
    // (a backslash takes the next character literally), blanks around entries ignored, empty entries
    // skipped. False, with no pairs kept, for a malformed or overlong challenge.
    bool ParseChallenge(std::string_view decoded, char separator);
    size_t GetCount() const { return m_names.size(); }
    const std::string& GetName(size_t index) const { return m_names[index]; }
    const std::string& GetValue(size_t index) const { return m_values[index]; }
    // The value of the first pair whose name equals `name` exactly, or null.
    const std::string* Find(std::string_view name) const;
    // Like Find, but false when the name occurs more than once (then `value` is null).
    bool FindSingle(std::string_view name, const std::string*& value) const;

    // The server proof expected after the last DIGEST-MD5 response; empty when none is due.
    const std::string& GetExpectedServerProof() const { return m_expectedProof; }
    // Checks the server's final DIGEST-MD5 data (the Base64 text of the second challenge, or of the
    // "success" element when the server sends it there): it must hold exactly one "rspauth" equal to
    // the expected proof. True once it did; false on a mismatch, a malformed text or when no DIGEST-MD5
    // response was made. The expectation is used up either way.
    bool VerifyServerProof(std::string_view challenge);
    // Whether VerifyServerProof has succeeded for the last DIGEST-MD5 response.
    bool IsServerProofVerified() const { return m_proofVerified; }

    // Clock of the "X-FACEBOOK-PLATFORM" call id (seconds); time(nullptr) unless replaced.
    using ClockFn = time_t (*)();
    void SetClock(ClockFn clock) { m_clock = clock ? clock : DefaultClock; }
    time_t Now() const { return m_clock(); }

    // A fresh client nonce: 32 random bytes from the provider, Base64-encoded (44 characters).
    std::string MakeClientNonce();

    // Set by the DIGEST-MD5 mechanism with each response (empty when it made none); clears the
    // verified mark.
    void SetExpectedServerProof(std::string proof);

private:
    static time_t DefaultClock() { return std::time(nullptr); }
    void ClearPairs();

    std::vector<std::string> m_names;
    std::vector<std::string> m_values;
    std::string m_expectedProof;
    bool m_proofVerified = false;
    ClockFn m_clock = DefaultClock;
};

// The mechanisms. Each yields true when `out` is not empty; `out` is emptied first.
// DIGEST-MD5: `domain` is the host part of the digest URI ("xmpp/" domain). On success the context
// expects the matching server proof.
bool SaslDigestMD5(CSaslContext& context, std::string_view user, std::string_view password,
                   std::string_view domain, std::string_view challenge, CByteBuffer& out);
// X-FACEBOOK-PLATFORM: `signIn` is the sign-in text holding the "access_token" and "FacebookAPIId"
// members.
bool SaslFacebookPlatform(CSaslContext& context, std::string_view signIn, std::string_view challenge,
                          CByteBuffer& out);
// X-VELMO-PLATFORM: `token` is the service's token, carried in the password field.
bool SaslVelmoPlatform(CSaslContext& context, std::string_view user, std::string_view token,
                       std::string_view challenge, CByteBuffer& out);
// The chosen mechanism's response from the login's texts; false for SASL_MECH_NONE.
bool SaslRespond(CSaslContext& context, SaslMechanism mechanism, std::string_view user, std::string_view password,
                 std::string_view domain, std::string_view challenge, CByteBuffer& out);

// The DIGEST-MD5 computation over already chosen values (RFC 2831, "md5-sess", no authorization id,
// nonce count 00000001): the "response" value and the "rspauth" value the server must answer with,
// both as 32 lower-case hexadecimal digits. `digestUri` is the whole URI ("xmpp/example.com").
struct DigestMD5Values {
    std::string response;
    std::string rspauth;
};
DigestMD5Values DigestMD5Compute(std::string_view user, std::string_view realm, std::string_view password,
                                 std::string_view nonce, std::string_view cnonce, std::string_view qop,
                                 std::string_view digestUri);

// The "digest" of the "jabber:iq:auth" login (XEP-0078): SHA-1 over the UTF-8 bytes of the stream id
// and then of the password, as 40 lower-case hexadecimal digits. Raises when the provider fails.
std::u16string JabberAuthDigest(std::u16string_view streamId, std::u16string_view password);

} // namespace NETUtils
