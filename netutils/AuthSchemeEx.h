// A proxy authentication scheme run by a security package: "Negotiate", "Kerberos" or "NTLM" (the
// platform's security packages). The scheme always acts as a client; each leg feeds the proxy's token
// to the security context and answers with the next one.
#pragma once

#include "netutils/AuthScheme.h"
#include "platform/tls/SecurityPackages.h"

namespace NETUtils {

// Status codes of the security package failures, as the platform's security interface names them.
using win::tls::kSecInternalError;
using win::tls::kSecInvalidToken;
using win::tls::kSecLogonDenied;
using win::tls::kSecNoAuthority;
using win::tls::kSecNoCredentials;
using win::tls::kSecPackageNotFound;
using win::tls::kSecTargetUnknown;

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

    win::tls::SecurityClient m_client;
    SYSUtils::AStrRef m_name;
    std::u16string m_package;
};

} // namespace NETUtils
