// Handshakes against a real openssl s_server: record sizes per cipher, data both ways, certificate
// checks and their statuses, SNI, and the server certificate's names.
#include "platform/tls/tests/TlsTestSupport.h"

#include <ostream>

using namespace tlstest;

namespace {

const DWORD kAutoCred = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_AUTO_CRED_VALIDATION;

struct CipherCase {
    const char* name;
    std::vector<std::string> serverArgs;
    DWORD protocol;
    ULONG header;
    ULONG trailer;
};

class TlsEcho : public ::testing::TestWithParam<CipherCase> {};

TEST_P(TlsEcho, HandshakesAndCarriesDataBothWays)
{
    const CipherCase& cc = GetParam();
    std::vector<std::string> args = cc.serverArgs;
    args.push_back("-rev");
    TlsServer server;
    ASSERT_TRUE(server.Start("server", args));
    Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    Client client;
    ASSERT_EQ(client.acquired, SEC_E_OK);
    ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK) << server.Log();

    EXPECT_EQ(client.sizes.cbHeader, cc.header);
    EXPECT_EQ(client.sizes.cbTrailer, cc.trailer);
    EXPECT_EQ(client.sizes.cbMaximumMessage, 16384u);
    EXPECT_EQ(client.sizes.cBuffers, 4u);
    SecPkgContext_ConnectionInfo info{};
    ASSERT_EQ(QueryContextAttributesW(&client.ctx, SECPKG_ATTR_CONNECTION_INFO, &info), SEC_E_OK);
    EXPECT_EQ(info.dwProtocol, cc.protocol);
    EXPECT_GE(info.dwCipherStrength, 128u);

    // Lines of every length up to 40: each block-cipher padding length comes up.
    std::string lines;
    for (int n = 1; n <= 40; ++n)
        lines += std::string(size_t(n), char('a' + n % 26)) + std::to_string(n) + "\n";
    client.Send(socket, lines);
    ASSERT_EQ(client.ReceiveUntil(socket, lines.size()), SEC_E_OK) << server.Log();
    EXPECT_EQ(client.plain, Reversed(lines));

    // 40000 bytes go out as three records (16384, 16384, 7232 bytes of data).
    std::string bulk;
    for (int i = 0; i < 400; ++i)
        bulk += std::string(94, char('A' + i % 26)) + std::to_string(10000 + i) + "\n";
    ASSERT_EQ(bulk.size(), 40000u);
    client.plain.clear();
    client.sentRecords.clear();
    client.Send(socket, bulk);
    EXPECT_EQ(client.sentRecords.size(), 3u);
    ASSERT_EQ(client.ReceiveUntil(socket, bulk.size()), SEC_E_OK) << server.Log();
    EXPECT_EQ(client.plain, Reversed(bulk));
}

const DWORD kTls12 = SP_PROT_TLS1_2_CLIENT;
const DWORD kTls13 = SP_PROT_TLS1_3_CLIENT;

INSTANTIATE_TEST_SUITE_P(
    Ciphers, TlsEcho,
    ::testing::Values(
        CipherCase{"Tls13AesGcm", {}, kTls13, 5, 17},
        CipherCase{"Tls13ChaCha20", {"-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}, kTls13, 5, 17},
        CipherCase{"Tls12AesGcm", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, kTls12, 13, 16},
        CipherCase{"Tls12ChaCha20", {"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}, kTls12, 5, 16},
        CipherCase{"Tls12CbcSha384", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA384"}, kTls12, 21, 64},
        CipherCase{"Tls12CbcSha1MacThenEncrypt", {"-tls1_2", "-no_etm", "-cipher", "ECDHE-ECDSA-AES128-SHA"},
                   kTls12, 21, 36}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Certificate checks -----------------------------------------------------------------------------

struct CertCase {
    const char* name;
    const char* cert;
    const WCHAR* target;
    DWORD credFlags;
    SECURITY_STATUS expected;
};

void PrintTo(const CertCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const CipherCase& c, std::ostream* os) { *os << c.name; }

class TlsCertificate : public ::testing::TestWithParam<CertCase> {};

TEST_P(TlsCertificate, IsCheckedAgainstTrustValidityAndName)
{
    const CertCase& cc = GetParam();
    TlsServer server;
    ASSERT_TRUE(server.Start(cc.cert, {"-rev"}));
    Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    Client client(cc.credFlags);
    ASSERT_EQ(client.acquired, SEC_E_OK);
    const SECURITY_STATUS st = client.Handshake(socket, cc.target);
    EXPECT_EQ(uint32_t(st), uint32_t(cc.expected)) << server.Log();
    if (st == SEC_E_OK) {
        client.Send(socket, "ping\n");
        EXPECT_EQ(client.ReceiveUntil(socket, 5), SEC_E_OK);
        EXPECT_EQ(client.plain, "gnip\n");
        return;
    }
    // The failure comes with the alert that tells the server why: one plaintext alert record.
    ASSERT_EQ(CompleteRecords(client.alert).size(), 1u);
    EXPECT_EQ(client.alert.size(), 7u);
    EXPECT_EQ(client.alert[0], 21);
    // The context stays failed with the same status, and has no record sizes.
    EXPECT_EQ(uint32_t(client.Step(socket, false)), uint32_t(cc.expected));
    SecPkgContext_StreamSizes sizes{};
    EXPECT_NE(QueryContextAttributesW(&client.ctx, SECPKG_ATTR_STREAM_SIZES, &sizes), SEC_E_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, TlsCertificate,
    ::testing::Values(
        CertCase{"UnknownIssuer", "foreign", u"localhost", kAutoCred, SEC_E_UNTRUSTED_ROOT},
        CertCase{"SelfSigned", "self", u"localhost", kAutoCred, SEC_E_UNTRUSTED_ROOT},
        CertCase{"Expired", "expired", u"localhost", kAutoCred, SEC_E_CERT_EXPIRED},
        CertCase{"OtherName", "other", u"localhost", kAutoCred, SEC_E_WRONG_PRINCIPAL},
        CertCase{"TargetNotInCertificate", "server", u"elsewhere.test", kAutoCred, SEC_E_WRONG_PRINCIPAL},
        CertCase{"WildcardLookalike", "server", u"x.localhost", kAutoCred, SEC_E_WRONG_PRINCIPAL},
        CertCase{"OtherAddress", "server", u"127.0.0.2", kAutoCred, SEC_E_WRONG_PRINCIPAL},
        CertCase{"Trusted", "server", u"localhost", kAutoCred, SEC_E_OK},
        CertCase{"SecondDnsName", "server", u"alt.localhost", kAutoCred, SEC_E_OK},
        CertCase{"TargetWithTrailingDot", "server", u"localhost.", kAutoCred, SEC_E_OK},
        CertCase{"AddressInCertificate", "server", u"127.0.0.1", kAutoCred, SEC_E_OK},
        CertCase{"NoTargetNoNameCheck", "other", nullptr, kAutoCred, SEC_E_OK},
        CertCase{"NameCheckSwitchedOff", "other", u"localhost", kAutoCred | SCH_CRED_NO_SERVERNAME_CHECK, SEC_E_OK},
        CertCase{"NameCheckOffStillChecksTrust", "foreign", u"localhost",
                 kAutoCred | SCH_CRED_NO_SERVERNAME_CHECK, SEC_E_UNTRUSTED_ROOT},
        CertCase{"ManualValidation", "self", u"localhost", SCH_CRED_MANUAL_CRED_VALIDATION, SEC_E_OK}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- SNI ------------------------------------------------------------------------------------------

TEST(TlsClient, SendsTheTargetAsServerName)
{
    // The server shows "other" unless the client asks for "localhost" by name.
    const Pki& pki = TestPki();
    TlsServer server;
    ASSERT_TRUE(server.Start("other", {"-rev", "-servername", "localhost", "-cert2", pki.Pem("server"), "-key2",
                                       pki.Key("server")}));
    {
        Socket socket;
        ASSERT_TRUE(socket.Connect(server.port));
        Client client;
        ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK) << server.Log();
        EXPECT_EQ(client.Names(), u"CN=localhost, O=\"Velmo, Test\", C=US");
    }
    {
        // An address is never sent as a server name: the server shows its default certificate.
        Socket socket;
        ASSERT_TRUE(socket.Connect(server.port));
        Client client(kAutoCred | SCH_CRED_NO_SERVERNAME_CHECK);
        ASSERT_EQ(client.Handshake(socket, u"127.0.0.1"), SEC_E_OK) << server.Log();
        EXPECT_EQ(client.Names(), u"CN=other.test");
    }
}

// ---- Server certificate -------------------------------------------------------------------------------

std::u16string NameString(PCCERT_CONTEXT cert, DWORD type, DWORD flags, const void* para)
{
    DWORD n = CertGetNameStringW(cert, type, flags, para, nullptr, 0);
    std::u16string s(n, u'\0');
    EXPECT_EQ(CertGetNameStringW(cert, type, flags, para, s.data(), n), n);
    return s;
}

TEST(TlsClient, ReportsTheServerCertificateAndItsNames)
{
    const Pki& pki = TestPki();
    TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev"}));
    Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    Client client;
    ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK) << server.Log();

    // Most specific first; a value with a comma is quoted.
    EXPECT_EQ(client.Names(), u"CN=localhost, O=\"Velmo, Test\", C=US");

    PCCERT_CONTEXT cert = nullptr;
    ASSERT_EQ(QueryContextAttributesW(&client.ctx, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert), SEC_E_OK);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(cert->dwCertEncodingType, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING);
    const testsupport::ToolRun der = testsupport::RunTool({"openssl", "x509", "-in", pki.Pem("server"), "-outform", "DER"});
    ASSERT_EQ(der.status, 0) << der.err;
    const std::string& expected = der.out;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded), expected);

    using namespace std::string_literals;
    EXPECT_EQ(NameString(cert, CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME), u"localhost\0"s);
    EXPECT_EQ(NameString(cert, CERT_NAME_ATTR_TYPE, 0, "2.5.4.10"), u"Velmo, Test\0"s);
    EXPECT_EQ(NameString(cert, CERT_NAME_ATTR_TYPE, 0, "2.5.4.11"), u"\0"s); // no OU
    EXPECT_EQ(NameString(cert, CERT_NAME_ATTR_TYPE, CERT_NAME_ISSUER_FLAG, szOID_COMMON_NAME), u"Velmo Test CA\0"s);
    EXPECT_EQ(NameString(cert, CERT_NAME_DNS_TYPE, 0, nullptr), u"localhost\0"s);
    EXPECT_EQ(NameString(cert, CERT_NAME_DNS_TYPE, CERT_NAME_SEARCH_ALL_NAMES_FLAG, nullptr),
              u"localhost\0alt.localhost\0\0"s);
    EXPECT_EQ(NameString(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr), u"localhost\0"s);

    // A short buffer gets a terminated beginning.
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME, small, 4), 4u);
    EXPECT_EQ(std::u16string(small), u"loc");

    // References: a duplicate outlives the first release.
    PCCERT_CONTEXT copy = CertDuplicateCertificateContext(cert);
    EXPECT_EQ(copy, cert);
    EXPECT_TRUE(CertFreeCertificateContext(cert));
    EXPECT_EQ(NameString(copy, CERT_NAME_DNS_TYPE, 0, nullptr), u"localhost\0"s);
    EXPECT_TRUE(CertFreeCertificateContext(copy));
}

} // namespace
