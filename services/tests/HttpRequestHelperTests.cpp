#include "ServicesTestSupport.h"

#include "services/HttpRequestHelper.h"
#include "testing/HttpPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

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

// A resolver that takes every question and answers none until told to: then each waiting question
// gets "no such name".
class SilentResolver {
public:
    SilentResolver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SilentResolver()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void AnswerNoSuchName()
    {
        unsigned char q[512];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        for (ssize_t n; (n = ::recvfrom(m_fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &len)) >= 12; len = sizeof from) {
            q[2] = 0x81; // an answer to a recursive question
            q[3] = 0x83; // recursion available, no such name
            ::sendto(m_fd, q, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    bool bound = false;

private:
    int m_fd = -1;
};

// The social logout's request: a page that drips its answer and a name that no resolver answers
// each hold the shared web worker only as long as the one limit over the lookup, the connection,
// the request and every read; the request queued behind it is answered. The limit here is four
// seconds, the page's bytes two seconds apart; the time each request took is printed, not checked.
TEST_P(HttpRequestHelperTest, OneLimitEndsADrippingPageAndAnUnansweredLookup)
{
    // Names go to the test's own resolver, in a network and a resolver setting of the test's own.
    if (RerunInOwnNetworkNamespace("ip link set lo up && f=$(mktemp) && "
                                   "printf \"nameserver 127.0.0.1\\noptions timeout:30 attempts:1\\n\" >$f && "
                                   "mount --bind $f /etc/resolv.conf && rm $f",
                                   "-n -m"))
        return;
    constexpr DWORD kLimitMs = 4000;
    SilentResolver resolver;
    ASSERT_TRUE(resolver.bound);
    http_peers::Nginx plain;
    plain.serverExtra = kPingLocation;
    ASSERT_TRUE(plain.Start());
    testsupport::ServerProcess drip;
    const uint16_t dripPort = testsupport::PickFreeLoopbackPort();
    ASSERT_TRUE(drip.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/drip_http_server.py",
                            std::to_string(dripPort)},
                           "", ""));
    ASSERT_TRUE(drip.WaitReady(dripPort));

    const std::string ping = "http://127.0.0.1:" + std::to_string(plain.port) + "/ping";
    const std::string cases[] = {
        "http://127.0.0.1:" + std::to_string(dripPort) + "/logout?action=logout",
        "http://logout.velmo.test:" + std::to_string(plain.port) + "/ping",
    };
    for (const std::string& url : cases) {
        struct Outcome {
            std::atomic<int> slow{-1}, next{-1};
            std::atomic<DWORD> slowStatus{77};
            std::atomic<long long> slowMs{0};
        };
        const auto out = std::make_shared<Outcome>();
        NetUsage none;
        ComPtr<CTaskEx> slow(new FnTaskEx([out, url, kLimitMs](IUnknown*) {
            const auto begun = std::chrono::steady_clock::now();
            DWORD status = 77;
            out->slow = CHttpRequestHelper::PostRequest(win::Utf8ToUtf16(url), &status, kLimitMs) ? 1 : 0;
            out->slowStatus = status;
            out->slowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        }));
        ComPtr<CTaskEx> next(new FnTaskEx([out, ping](IUnknown*) {
            DWORD status = 0;
            out->next = CHttpRequestHelper::PostRequest(win::Utf8ToUtf16(ping), &status) && status == 204 ? 1 : 0;
            PostGuiTask(MakeTask([] {})); // the test's loop looks again
        }));
        slow->PostToWorker(none);
        next->PostToWorker(none);
        EXPECT_TRUE(Run([&] { return out->next.load() >= 0; })) << url << ": the worker is held";
        EXPECT_EQ(out->slow.load(), 0) << url << ": the request ends as timed out";
        EXPECT_EQ(out->slowStatus.load(), 77u) << url;
        EXPECT_EQ(out->next.load(), 1) << url << ": the next request is answered";
        if (out->slow.load() >= 0)
            std::cout << "[ figure   ] " << url << " ended after " << out->slowMs.load() << " ms (limit " << kLimitMs
                      << " ms)" << std::endl;
        // The lookup thread's question ends too.
        resolver.AnswerNoSuchName();
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, HttpRequestHelperTest, ::testing::Values(GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace
