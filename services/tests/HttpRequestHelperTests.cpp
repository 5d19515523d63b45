#include "ServicesTestSupport.h"

#include "services/HttpRequestHelper.h"
#include "testing/HttpPeers.h"

using namespace services_tests;

namespace {

// The ping answers 204 only to a POST with the content type the helper sends and no body.
constexpr char kPingLocation[] =
    "location = /ping { if ($request_method != POST) { return 405; } "
    "if ($http_content_type != 'text/html; charset=UTF-8') { return 415; } "
    "if ($http_content_length != '0') { return 411; } return 204; }";

class HttpRequestHelperTest : public WebEngineTest {};

TEST_P(HttpRequestHelperTest, PostsAnEmptyBodyOverHttpAndHttpsWithTheUrlsPort)
{
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    WriteConnText(u"TlsCaFile", win::Utf8ToUtf16(pki.Path("ca.pem")));
    http_peers::Nginx plain, tls;
    plain.serverExtra = tls.serverExtra = kPingLocation;
    tls.fixedPort = testsupport::PickFreeLoopbackPort();
    tls.secondAddress = "127.0.0.2"; // an address the certificate does not name
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(tls.Start(&pki));

    const struct {
        std::string url;
        DWORD status;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(plain.port) + "/ping", 204},
        {"http://127.0.0.1:" + std::to_string(plain.port) + "/missing", 404},
        {"https://localhost:" + std::to_string(tls.port) + "/ping", 204},
    };
    for (const auto& c : cases) {
        DWORD status = 0;
        EXPECT_TRUE(CHttpRequestHelper::PostRequest(win::Utf8ToUtf16(c.url), &status)) << c.url;
        EXPECT_EQ(status, c.status) << c.url;
    }
    // A certificate of the trusted authority for other names: refused before the request goes out.
    DWORD status = 77;
    EXPECT_FALSE(CHttpRequestHelper::PostRequest(
        win::Utf8ToUtf16("https://127.0.0.2:" + std::to_string(tls.port) + "/ping?wrong-name"), &status));
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(tls.AccessLog().find("wrong-name"), std::string::npos) << "sent before the name was checked";
}

TEST_P(HttpRequestHelperTest, FailuresGiveFalseAndLeaveTheStatus)
{
    http_peers::TestPki pki;
    http_peers::Nginx tls;
    ASSERT_TRUE(tls.Start(&pki));
    // No trusted authority is configured for the test server's certificate: the TLS handshake fails.
    const std::u16string cases[] = {
        u"",
        u"http://127.0.0.1:" + win::Utf8ToUtf16(std::to_string(testsupport::PickFreeLoopbackPort())) + u"/ping",
        u"not a url",
        u"https://localhost:" + win::Utf8ToUtf16(std::to_string(tls.port)) + u"/ping",
    };
    for (const auto& url : cases) {
        DWORD status = 77;
        EXPECT_FALSE(CHttpRequestHelper::PostRequest(url, &status)) << win::Utf16ToUtf8(url);
        EXPECT_EQ(status, 77u);
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, HttpRequestHelperTest, ::testing::Values(GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace
