// A proxy authentication scheme run by a security package: "Negotiate", "Kerberos" or "NTLM",
// carried out through GSSAPI (SPNEGO, Kerberos 5 and the NTLM mechanism). The scheme always acts as
// a client; each leg feeds the proxy's token to the security context and answers with the next one.
#pragma once

#include "netutils/AuthScheme.h"

struct gss_cred_id_struct;
struct gss_ctx_id_struct;

namespace NETUtils {

// Status codes of the security package failures, as the platform's security interface names them.
inline constexpr HRESULT kSecTargetUnknown = MakeHr(0x80090303);
inline constexpr HRESULT kSecInternalError = MakeHr(0x80090304);
inline constexpr HRESULT kSecPackageNotFound = MakeHr(0x80090305);
inline constexpr HRESULT kSecInvalidToken = MakeHr(0x80090308);
inline constexpr HRESULT kSecLogonDenied = MakeHr(0x8009030C);
inline constexpr HRESULT kSecNoCredentials = MakeHr(0x8009030E);
inline constexpr HRESULT kSecNoAuthority = MakeHr(0x80090311);

class CImplAuthEx final : public CAuthBase {
public:
    // `name`: the scheme name exactly as the proxy wrote it; `package`: the package to use.
    // `targetHost`: the proxy's host name for the service name "HTTP@host" the context is made for;
    // empty: the local host's (enough for NTLM, which does not check it).
    CImplAuthEx(const SYSUtils::AStrRef& name, const std::u16string& package, const std::string& targetHost = {});

    void GetName(SYSUtils::AStrRef& out) override { out = m_name; }
    void Reset() override;
    bool Step(const SYSUtils::BufferRef& challenge, SYSUtils::IStreamSeq* out, const SYSUtils::WStrRef& user,
              const SYSUtils::WStrRef& password, const SYSUtils::WStrRef& domain) override;

    const std::u16string& Package() const { return m_package; }

private:
    ~CImplAuthEx() override;

    void AcquireCredentials(const SYSUtils::WStrRef& user, const SYSUtils::WStrRef& password,
                            const SYSUtils::WStrRef& domain);

    gss_cred_id_struct* m_credentials = nullptr;
    gss_ctx_id_struct* m_context = nullptr;
    SYSUtils::AStrRef m_name;
    std::u16string m_package;
    std::string m_targetHost;
};

} // namespace NETUtils
