#include "ServicesTestSupport.h"

#include "services/PocoHttpHelper.h"
#include "testing/HttpPeers.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <chrono>
#include <fstream>
#include <future>

using namespace services_tests;

namespace {

class PocoHttpHelperTest : public WebEngineTest {};

// The helper talks to the standard ports only, so nginx owns 80 and 443 in a network of its own.
TEST_P(PocoHttpHelperTest, GetsAndPostsOnTheStandardPorts)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    WriteConnText(u"TlsCaFile", win::Utf8ToUtf16(pki.Path("ca.pem")));
    http_peers::Nginx plain, tls;
    plain.fixedPort = 80;
    tls.fixedPort = 443;
    tls.secondAddress = "127.0.0.2"; // an address the certificate does not name
    plain.serverExtra = tls.serverExtra = "location = /post { if ($request_method != POST) { return 405; } "
                                          "if ($http_content_type != 'application/json') { return 415; } "
                                          "if ($http_content_length != '4') { return 411; } return 201; }";
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(tls.Start(&pki));

    EXPECT_EQ(PocoHttpHelper::GetDataFromURL("http://127.0.0.1/file.bin"), http_peers::BinaryFile());
    EXPECT_EQ(PocoHttpHelper::GetDataFromURL("https://localhost/file.bin"), http_peers::BinaryFile());
    EXPECT_EQ(PocoHttpHelper::GetDataFromURL("http://127.0.0.1/missing"), "");
    EXPECT_EQ(PocoHttpHelper::GetDataFromURL("https://localhost/missing"), "");
    EXPECT_EQ(PocoHttpHelper::GetDataFromURL("https://127.0.0.2/file.bin?wrong-name"), "");
    EXPECT_EQ(tls.AccessLog().find("wrong-name"), std::string::npos) << "sent before the name was checked";

    int status = 0;
    std::string body = "kept";
    EXPECT_TRUE(PocoHttpHelper::PerformHttpGet(status, 80, body, 8000, "127.0.0.1", "/missing"));
    EXPECT_EQ(status, 404);
    EXPECT_EQ(body, "kept");

    EXPECT_EQ(PocoHttpHelper::SendPostMessage("127.0.0.1", "/post", "{\"a\"", "application/json"), 201);
    EXPECT_EQ(PocoHttpHelper::SendPostMessage("127.0.0.1", "/post", "", "application/json"), 411);
    // Nothing listens on this address: the connection error's code, not a status.
    const int refused = PocoHttpHelper::SendPostMessage("127.0.0.9", "/post", "x", "text/plain");
    EXPECT_NE(refused, 201);
    EXPECT_NE(refused, 0);
}

TEST_P(PocoHttpHelperTest, PicturesOverHttpAndHttpsOnAnyPort)
{
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    WriteConnText(u"TlsCaFile", win::Utf8ToUtf16(pki.Path("ca.pem")));
    http_peers::Nginx plain, tls;
    tls.fixedPort = testsupport::PickFreeLoopbackPort();
    tls.secondAddress = "127.0.0.2"; // an address the certificate does not name
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(tls.Start(&pki));
    const std::string http = "http://127.0.0.1:" + std::to_string(plain.port);
    const std::string https = "https://localhost:" + std::to_string(tls.port);
    EXPECT_EQ(PocoHttpHelper::GetBitmapFromURL(http + "/file.bin"), http_peers::BinaryFile());
    EXPECT_EQ(PocoHttpHelper::GetBitmapFromURL(https + "/file.bin"), http_peers::BinaryFile());
    EXPECT_EQ(PocoHttpHelper::GetBitmapFromURL(http + "/missing"), "");
    EXPECT_EQ(PocoHttpHelper::GetBitmapFromURL("https://127.0.0.1:" + std::to_string(plain.port) + "/file.bin"), "");
    // A certificate of the trusted authority for other names: refused before anything is sent.
    EXPECT_EQ(PocoHttpHelper::GetBitmapFromURL("https://127.0.0.2:" + std::to_string(tls.port) + "/file.bin?wrong-name"), "");
    EXPECT_EQ(PocoHttpHelper::GetBitmapFromURL("https://127.0.0.1:" + std::to_string(tls.port) + "/file.bin"),
              http_peers::BinaryFile()) << "the certificate names this address";
    EXPECT_EQ(tls.AccessLog().find("wrong-name"), std::string::npos) << "sent before the name was checked";
}

// A picture from a host that does not answer holds up no other picture, and ends by its time-out; a
// body beyond the size limit (with or without a length) gives nothing.
TEST_P(PocoHttpHelperTest, PicturesAreBoundedInTimeAndSizeAndASlowHostHoldsUpNoOther)
{
    testsupport::ServerProcess hold;
    const uint16_t holdPort = testsupport::PickFreeLoopbackPort();
    std::string error;
    ASSERT_TRUE(hold.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/hold_http_server.py",
                            std::to_string(holdPort)},
                           "", "", &error))
        << error;
    ASSERT_TRUE(hold.WaitReady(holdPort));
    const std::string holdBase = "http://127.0.0.1:" + std::to_string(holdPort);
    http_peers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    const std::string big(PocoHttpHelper::kMaxDownloadBytes + 1, 'p');
    std::ofstream(nginx.Dir() + "/www/big.bin", std::ios::binary) << big;
    http_peers::PythonServer noLength;
    ASSERT_TRUE(noLength.Start(big));

    auto held = std::async(std::launch::async, [&] { return PocoHttpHelper::GetBitmapFromURL(holdBase + "/hold/pic"); });
    for (int tries = 0; tries < 1000 && testsupport::RunShell("curl -s " + holdBase + "/count").out != "1"; ++tries) {
    }
    auto other = std::async(std::launch::async, [&] {
        return PocoHttpHelper::GetBitmapFromURL("http://127.0.0.1:" + std::to_string(nginx.port) + "/file.bin");
    });
    const bool otherEnded = other.wait_for(std::chrono::seconds(testsupport::kWaitLimitMs / 1000)) == std::future_status::ready;
    EXPECT_TRUE(otherEnded) << "a picture waited for another host's";
    EXPECT_EQ(held.wait_for(std::chrono::seconds(testsupport::kWaitLimitMs / 1000)), std::future_status::ready)
        << "a host that never answers held the download";
    testsupport::RunShell("curl -s " + holdBase + "/release/all");
    if (otherEnded) {
        EXPECT_TRUE(other.get() == http_peers::BinaryFile());
    }
    EXPECT_EQ(held.get(), "");

    EXPECT_EQ(PocoHttpHelper::GetBitmapFromURL("http://127.0.0.1:" + std::to_string(nginx.port) + "/big.bin").size(), 0u);
    EXPECT_EQ(PocoHttpHelper::GetBitmapFromURL("http://127.0.0.1:" + std::to_string(noLength.port) + "/").size(), 0u);
    const std::string fits(PocoHttpHelper::kMaxDownloadBytes, 'f');
    std::ofstream(nginx.Dir() + "/www/fits.bin", std::ios::binary) << fits;
    EXPECT_TRUE(PocoHttpHelper::GetBitmapFromURL("http://127.0.0.1:" + std::to_string(nginx.port) + "/fits.bin") == fits);
}

TEST_P(PocoHttpHelperTest, RefusesOtherPortsAndEmptyHostsWithoutSending)
{
    int status = 7;
    std::string body;
    EXPECT_FALSE(PocoHttpHelper::PerformHttpGet(status, 8080, body, 1000, "127.0.0.1", "/"));
    EXPECT_FALSE(PocoHttpHelper::PerformHttpGet(status, 80, body, 1000, "", "/"));
    EXPECT_EQ(status, 7);
    EXPECT_EQ(PocoHttpHelper::GetDataFromURL("http://127.0.0.1:8080/file.bin"), "");
}

// Records the one call a download ends with.
class RecordingResult : public PocoHttpHelper::ResultObject {
public:
    void OnResult(const std::string& error, const std::string& data) override { m_done.set_value("result[" + error + "]" + data); }
    void OnError(const std::string& error) override { m_done.set_value("error:" + error); }
    std::string Wait()
    {
        auto f = m_done.get_future();
        return f.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? f.get() : "no call";
    }

private:
    std::promise<std::string> m_done;
};

TEST_P(PocoHttpHelperTest, DownloadsHttpOnlyInTheBackground)
{
    http_peers::Nginx plain;
    ASSERT_TRUE(plain.Start());
    const std::string base = "http://127.0.0.1:" + std::to_string(plain.port);
    const struct {
        std::string url;
        std::string outcome;
    } cases[] = {
        {base + "/file.bin", "result[]" + http_peers::BinaryFile()},
        {"https://127.0.0.1:" + std::to_string(plain.port) + "/file.bin", "error:Unknown URI scheme: https://127.0.0.1:" + std::to_string(plain.port) + "/file.bin"},
    };
    for (const auto& c : cases) {
        CObjPtr<RecordingResult> result(new RecordingResult);
        PocoHttpHelper::GetDataFromURLAsync(result.Get(), c.url);
        const std::string outcome = result->Wait();
        EXPECT_EQ(outcome.substr(0, 64), c.outcome.substr(0, 64)) << c.url;
        EXPECT_EQ(outcome.size(), c.outcome.size()) << c.url;
    }
    const std::string missing = [&] {
        CObjPtr<RecordingResult> result(new RecordingResult);
        PocoHttpHelper::GetDataFromURLAsync(result.Get(), base + "/missing");
        return result->Wait();
    }();
    EXPECT_EQ(missing.rfind("error:", 0), 0u) << missing;
    PocoHttpHelper::GetDataFromURLAsync(nullptr, base);
}

TEST(PocoHttpHelperBase64, NoLineBreaks)
{
    const std::string bytes(100, '\xA5');
    const std::string text = PocoHttpHelper::Base64Encode(bytes);
    EXPECT_EQ(text.size(), 136u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(PocoHttpHelper::Base64Encode("Man"), "TWFu");
    EXPECT_EQ(PocoHttpHelper::Base64EncodeWide(u"A\u00e9"), "QQDpAA==");
}

INSTANTIATE_TEST_SUITE_P(Headless, PocoHttpHelperTest, ::testing::Values(GuiLoopKind::Headless),
                         LoopName);

} // namespace
