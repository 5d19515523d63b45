// The host-name check of a certificate against the build tree's server certificate (DNS localhost,
// alt.localhost, IP 127.0.0.1).
#include "TlsTestSupport.h"

#include "platform/tls/CertCheck.h"

#include <openssl/pem.h>

#include <cstdio>

using namespace tlstest;

namespace {

TEST(CertCheck, HostNamesAndAddressesAgainstTheCertificate)
{
    const Pki& pki = TestPki();
    ASSERT_TRUE(pki.error.empty()) << pki.error;
    FILE* f = std::fopen(pki.Pem("server").c_str(), "r");
    ASSERT_NE(f, nullptr);
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(cert, nullptr);
    struct Case {
        std::string host;
        bool match;
    } cases[] = {
        {"localhost", true},   {"LOCALHOST", true},  {"localhost.", true}, {"alt.localhost", true},
        {"127.0.0.1", true},   {"127.0.0.2", false}, {"other.test", false}, {"x.localhost", false},
        {"", false},           {"[::1]", false},     {std::string("localhost\0.evil", 15), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::tls::CertificateMatchesHost(cert, c.host), c.match) << c.host;
    EXPECT_FALSE(win::tls::CertificateMatchesHost(nullptr, "localhost"));
    X509_free(cert);
}

} // namespace
