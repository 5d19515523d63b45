// The client side of the security packages a proxy may ask for: "Negotiate", "Kerberos" and "NTLM",
// carried out through GSSAPI (SPNEGO, Kerberos 5 and the NTLM mechanism). Each leg feeds the peer's
// token to the security context and gives the next one to send. Failures come back as the status
// codes of the platform's security interface.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

struct gss_cred_id_struct;
struct gss_ctx_id_struct;

namespace win::tls {

inline constexpr HRESULT kSecTargetUnknown = MakeHr(0x80090303);
inline constexpr HRESULT kSecInternalError = MakeHr(0x80090304);
inline constexpr HRESULT kSecPackageNotFound = MakeHr(0x80090305);
inline constexpr HRESULT kSecInvalidToken = MakeHr(0x80090308);
inline constexpr HRESULT kSecLogonDenied = MakeHr(0x8009030C);
inline constexpr HRESULT kSecNoCredentials = MakeHr(0x8009030E);
inline constexpr HRESULT kSecNoAuthority = MakeHr(0x80090311);

// The packages this machine offers, in preference order (a package is offered when the GSSAPI
// library lists its mechanism). S_OK, or the status of the library's failure.
HRESULT EnumerateSecurityPackages(std::vector<std::u16string>& names);

// One client security context of one package (any case), for the service "HTTP@targetHost" ("HTTP"
// for the local host). Used by one thread at a time.
class SecurityClient {
public:
    SecurityClient(std::u16string package, std::string targetHost);
    ~SecurityClient();
    SecurityClient(const SecurityClient&) = delete;
    SecurityClient& operator=(const SecurityClient&) = delete;

    bool HasCredentials() const { return m_credentials != nullptr; }
    // With `user` empty the credentials of the user this program runs for; else the user's, with the
    // password (wiped here after use). `domain` qualifies an unqualified user as the mechanism expects
    // it: "DOMAIN\user" for NTLM (also under Negotiate), "user@REALM" for Kerberos.
    HRESULT AcquireCredentials(const std::string& user, const std::string& domain, std::string& password);
    // One leg: the peer's token (none for the first leg) in, the token to send out (may be empty).
    // `complete` tells whether the context is established.
    HRESULT Step(const BYTE* token, size_t length, std::vector<BYTE>& out, bool& complete);
    // Drops the context and the credentials.
    void Reset();

    // The library call that failed last and its texts, for the log.
    const std::u16string& FailedCall() const { return m_failedCall; }
    const std::u16string& FailureText() const { return m_failureText; }

private:
    HRESULT Fail(const char16_t* call, uint32_t major, uint32_t minor);

    std::u16string m_package;
    std::string m_targetHost;
    gss_cred_id_struct* m_credentials = nullptr;
    gss_ctx_id_struct* m_context = nullptr;
    std::u16string m_failedCall;
    std::u16string m_failureText;
};

} // namespace win::tls
