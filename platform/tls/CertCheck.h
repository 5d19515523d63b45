// Certificate checks and certificate texts of the TLS engine: the trust store, the status a failed
// verification maps to, the subject as text, and the certificate context handed to callers.
#pragma once

#include "platform/tls/Sspi.h"

#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace win::tls {

// The store that verifies server chains: the system's trusted roots plus the CA file set with
// SetTrustedCaFile. Shared by every credential made while the file setting stays the same; returned
// with a new reference (X509_STORE_free when done). Null when it cannot be built.
X509_STORE* AcquireTrustStore();

// The status a chain or name verification failure (an X509_V_ERR_* value) is reported with.
SECURITY_STATUS StatusFromVerifyError(long verifyError);

// The subject (or issuer) name as SecPkgContext_NamesW describes it.
std::u16string NameToText(const X509_NAME* name);

// The first value of the attribute `nid` in `name`, or empty.
std::u16string NameAttribute(const X509_NAME* name, int nid);

// True for an IPv4 or IPv6 address literal (without brackets).
bool IsIpLiteral(const std::string& host);

// A host as a certificate names it: brackets around an IPv6 address and a final '.' dropped.
std::string NormalizeHost(std::string host);

// Whether the certificate names the host: an address literal against its IP entries, a host name
// against its DNS entries (wildcards only as a whole left-most label). The host is normalized first;
// an empty host matches nothing.
bool CertificateMatchesHost(const X509* cert, std::string host);

// Makes every verification with `param` (a handshake's) require that the certificate names the
// host, by the rules of CertificateMatchesHost. False when the host cannot be checked (empty, or
// holding a NUL): such a name matches no certificate.
bool RequireHostName(X509_VERIFY_PARAM* param, std::string host);

// A certificate context holding its own reference on `cert`; released with
// CertFreeCertificateContext. Null when the certificate cannot be encoded.
PCCERT_CONTEXT MakeCertContext(X509* cert);

} // namespace win::tls
