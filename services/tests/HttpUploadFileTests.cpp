#include "ServicesTestSupport.h"

#include "services/HttpUploadFile.h"
#include "testing/HexText.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"

#include <sstream>

using namespace services_tests;

namespace {

TEST(HttpUploadFileBody, PartHeadNamesTheFileAndItsVideoType)
{
    const struct {
        const char* name;
        const char* shown;
        const char* type;
    } cases[] = {
        {"a.mp4", "a.mp4", "video/mp4"},
        {"movie", "movie", "video/movie"},
        {".avi", ".avi", "video/.avi"},
        {"clip.part.webm", "clip.part.webm", "video/part.webm"},
        // A name cannot close the field or start a header of its own.
        {"x\"; name=\"token\r\n\r\nevil.mp4", "x_; name=_token____evil.mp4", "video/mp4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CHttpUploadFile::BodyHead("B", c.name),
                  std::string("--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"") + c.shown +
                      "\"\r\nContent-Type: " + c.type + "\r\n\r\n")
            << c.name;
    }
    EXPECT_EQ(CHttpUploadFile::BodyTail("B", "tok"),
              "\r\n--B\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\ntok\r\n--B--");
    EXPECT_EQ(CHttpUploadFile::ChunkSize(0), 1460u);
    EXPECT_EQ(CHttpUploadFile::ChunkSize(16), 20u);
    EXPECT_EQ(CHttpUploadFile::ChunkSize(100000), 1460u);

    CHttpUploadFile upload;
    const std::string& b = upload.GetBoundary();
    ASSERT_GT(b.size(), 27u);
    EXPECT_EQ(b.substr(0, 27), std::string(27, '-'));
    EXPECT_EQ(b.find_first_not_of("0123456789", 27), std::string::npos);
    EXPECT_NE(WM_HTTPUPLOADFILE, 0u);
    EXPECT_EQ(WM_HTTPUPLOADFILE, RegisterWindowMessageW(u"classCHttpUploadFile"));
}

class HttpUploadFileTest : public WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        port = testsupport::PickFreeLoopbackPort();
        std::string error;
        ASSERT_TRUE(receiver.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/upload_receiver.py",
                                    std::to_string(port), dir.Path()},
                                   dir.Path(), dir.Path() + "/out.log", &error))
            << error;
        ASSERT_TRUE(receiver.WaitReady(port));
        hwnd = win::CreateWindowId([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_HTTPUPLOADFILE)
                messages.push_back({w, l});
            return 0;
        });
    }
    void TearDown() override
    {
        win::DestroyWindowId(hwnd);
        WebEngineTest::TearDown();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::string MakeFile(const std::string& name, size_t size)
    {
        std::string data;
        for (size_t i = 0; data.size() < size; ++i)
            data += "frame " + std::to_string(i) + "\n";
        data.resize(size);
        dir.WriteFile(name, data);
        return data;
    }
    bool Ended() const
    {
        return !messages.empty() && (messages.back().first == kUploadFinished || messages.back().first == kUploadFailed);
    }
    std::string Received(const char* name) const { return testsupport::ReadTextFile(dir.Path() + "/" + name); }
    static std::string Hex(const std::string& bytes)
    {
        return testsupport::HexText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    testsupport::TempFolder dir{"velmo-upload"};
    testsupport::ServerProcess receiver;
    uint16_t port = 0;
    HWND hwnd = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> messages;
};

TEST_P(HttpUploadFileTest, BodyIsHeadFileAndTokenAndEveryWriteIsReported)
{
    const struct {
        const char* name;
        const char* type;
    } cases[] = {{"a.mp4", "video/mp4"}, {"movie", "video/movie"}, {".avi", "video/.avi"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const std::string data = MakeFile(c.name, 10000);
        CHttpUploadFile upload;
        upload.SetToken("token-42");
        upload.SetWindow(hwnd);
        ASSERT_TRUE(upload.Start(win::Utf8ToUtf16(Url("/upload")), win::Utf8ToUtf16(dir.Path() + "/" + c.name)));
        ASSERT_TRUE(Run([&] { return Ended(); }));
        EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFinished, 0}));
        EXPECT_EQ(upload.GetState(), CHttpUploadFile::kFinished);

        const std::string head = CHttpUploadFile::BodyHead(upload.GetBoundary(), c.name);
        const std::string tail = CHttpUploadFile::BodyTail(upload.GetBoundary(), "token-42");
        EXPECT_EQ(Received("body.bin"), head + data + tail);
        EXPECT_NE(Received("headers.txt").find("Content-type: multipart/form-data; boundary=" + upload.GetBoundary()),
                  std::string::npos)
            << Received("headers.txt");
        EXPECT_EQ(Received("parts.txt"), std::string("file|") + c.name + "|" + c.type + "|" + Hex(data) +
                                             "\ntoken||text/plain|" + Hex("token-42") + "\n");
        // The start with the body's length, the head, six chunks of 1460 and one of 1240, the tail;
        // then the end.
        ASSERT_EQ(messages.size(), 11u);
        EXPECT_EQ(messages[0], (std::pair<WPARAM, LPARAM>{kUploadStarted,
                                                          static_cast<LPARAM>(head.size() + data.size() + tail.size())}));
        const LPARAM sizes[] = {static_cast<LPARAM>(head.size()), 1460, 1460, 1460, 1460, 1460, 1460, 1240,
                                static_cast<LPARAM>(tail.size())};
        LPARAM sent = 0;
        for (size_t i = 0; i < 9; ++i) {
            sent += sizes[i];
            EXPECT_EQ(messages[i + 1], (std::pair<WPARAM, LPARAM>{kUploadProgress, sent})) << i;
        }
        EXPECT_EQ(static_cast<size_t>(sent), head.size() + data.size() + tail.size());
    }
}

TEST_P(HttpUploadFileTest, AnswersOtherThanSuccessFailWithTheStatusAndRedirectsKeepTheLocation)
{
    MakeFile("a.mp4", 100);
    CHttpUploadFile upload;
    upload.SetWindow(hwnd);
    ASSERT_TRUE(upload.Start(win::Utf8ToUtf16(Url("/fail")), win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    ASSERT_TRUE(Run([&] { return Ended(); }));
    EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFailed, 500}));
    EXPECT_EQ(upload.GetState(), CHttpUploadFile::kClosed);

    // A closed uploader starts again.
    messages.clear();
    ASSERT_TRUE(upload.Start(win::Utf8ToUtf16(Url("/moved")), win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    ASSERT_TRUE(Run([&] { return Ended(); }));
    EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFinished, 0}));
    EXPECT_EQ(upload.GetLocation(), u"http://example.invalid/watch/1");

    // Nothing to start with.
    EXPECT_FALSE(upload.Start(win::Utf8ToUtf16(Url("/x")), win::Utf8ToUtf16(dir.Path() + "/missing.mp4")));
    EXPECT_FALSE(upload.Start(win::Utf8ToUtf16(Url("/x")), win::Utf8ToUtf16(dir.Path())));
    EXPECT_FALSE(upload.Start(u"ftp://127.0.0.1/x", win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    EXPECT_FALSE(upload.Start(u"not a url", win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    // A refused connection fails with the system's code for it.
    messages.clear();
    const uint16_t closed = testsupport::PickFreeLoopbackPort();
    ASSERT_TRUE(upload.Start(u"http://127.0.0.1:" + win::Utf8ToUtf16(std::to_string(closed)) + u"/x",
                             win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    ASSERT_TRUE(Run([&] { return Ended(); }));
    EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFailed, 12029}));
}

TEST_P(HttpUploadFileTest, PacedUploadWritesTheRatesBytesEveryTenMilliseconds)
{
    const std::string data = MakeFile("a.mp4", 400); // 20 writes of 20 bytes
    CHttpUploadFile upload;
    upload.SetWindow(hwnd);
    upload.SetRate(16);
    ASSERT_TRUE(upload.Start(win::Utf8ToUtf16(Url("/upload")), win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    ASSERT_TRUE(Run([&] { return Ended(); }));
    EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFinished, 0}));
    size_t progress = 0;
    for (const auto& m : messages)
        progress += m.first == kUploadProgress;
    EXPECT_EQ(progress, 22u) << "head, 20 chunks, tail";

    // The receiver's reads: the first byte to the last span at least the 20 pauses.
    std::istringstream reads(Received("reads.txt"));
    std::vector<std::pair<double, size_t>> seen;
    double t;
    size_t n;
    while (reads >> t >> n)
        seen.push_back({t, n});
    ASSERT_GE(seen.size(), 2u) << Received("reads.txt");
    EXPECT_GE(seen.back().first - seen.front().first, 0.15) << Received("reads.txt");
}

TEST_P(HttpUploadFileTest, CloseEndsTheUploadAndNothingIsPostedAfterIt)
{
    MakeFile("a.mp4", 10000);
    CHttpUploadFile upload;
    upload.SetWindow(hwnd);
    upload.SetRate(16); // five seconds of pacing
    ASSERT_TRUE(upload.Start(win::Utf8ToUtf16(Url("/upload")), win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    ASSERT_TRUE(Run([&] { return messages.size() >= 3; }));
    upload.Close();
    EXPECT_EQ(upload.GetState(), CHttpUploadFile::kClosed);
    // Whatever was queued before Close is delivered; nothing after it ends the upload.
    const size_t heard = messages.size();
    WorkerBarrier();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].first, kUploadStarted);
    for (size_t i = 1; i < messages.size(); ++i)
        EXPECT_EQ(messages[i].first, kUploadProgress) << i;
    EXPECT_GE(messages.size(), heard);
}

TEST_P(HttpUploadFileTest, HttpsUrlGoesOverTlsToItsOwnPort)
{
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    WriteConnText(u"TlsCaFile", win::Utf8ToUtf16(pki.Path("ca.pem")));
    http_peers::Nginx tls;
    tls.serverExtra = "location = /upload { client_max_body_size 1m; if ($request_method != POST) { return 405; } "
                      "return 302 https://localhost/done; }";
    tls.fixedPort = testsupport::PickFreeLoopbackPort();
    tls.secondAddress = "127.0.0.2"; // an address the certificate does not name
    ASSERT_TRUE(tls.Start(&pki));
    MakeFile("a.mp4", 5000);
    CHttpUploadFile upload;
    upload.SetWindow(hwnd);
    upload.SetToken("secret");
    ASSERT_TRUE(upload.Start(win::Utf8ToUtf16("https://localhost:" + std::to_string(tls.port) + "/upload"),
                             win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    ASSERT_TRUE(Run([&] { return Ended(); }));
    EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFinished, 0}));
    EXPECT_EQ(upload.GetLocation(), u"https://localhost/done");

    // A certificate of the trusted authority for other names: refused before the request goes out,
    // with the code of a certificate that names another host.
    messages.clear();
    CHttpUploadFile wrong;
    wrong.SetWindow(hwnd);
    wrong.SetToken("secret");
    ASSERT_TRUE(wrong.Start(win::Utf8ToUtf16("https://127.0.0.2:" + std::to_string(tls.port) + "/upload?wrong-name"),
                            win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
    ASSERT_TRUE(Run([&] { return Ended(); }));
    EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFailed, 12038}));
    EXPECT_EQ(tls.AccessLog().find("wrong-name"), std::string::npos) << "sent before the name was checked";
}

TEST_P(HttpUploadFileTest, ProxyPromptResendsTheWholeRequestAndTheEndIsToldOnce)
{
    constexpr DWORD kLargeUploadLimitMs = 120000;
    http_peers::Tinyproxy proxy;
    ASSERT_TRUE(proxy.Start());
    WriteConn(u"ProxyType", 1);
    WriteConnText(u"Proxy", u"127.0.0.1");
    WriteConn(u"ProxyPort", proxy.port);
    velmo_test::ScriptedDialogHost dialogs;
    CHttpUploadFile upload;
    upload.SetWindow(hwnd);
    upload.SetToken("t");
    // The proxy answers once it has the request's head and closes: a small body may still be on its
    // way, a large one certainly is (more than the socket buffers on both sides hold), and the write
    // that breaks must not hide the answer. The large body crosses the proxy twice: the bound is a hang
    // guard that lets the upload's own time-outs speak first even on a loaded machine.
    for (size_t size : {size_t(3000), size_t(12) << 20}) {
        SCOPED_TRACE(size);
        messages.clear();
        dialogs.promptsShown = 0;
        const std::string data = MakeFile("a.mp4", size);
        dialogs.prompts.push_back({IDOK, u"alice", u"secret", {}});
        ASSERT_TRUE(upload.Start(win::Utf8ToUtf16(Url("/upload")), win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
        ASSERT_TRUE(Run([&] { return Ended(); }, kLargeUploadLimitMs));
        EXPECT_EQ(dialogs.promptsShown, 1);
        EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFinished, 0}));
        size_t ends = 0;
        for (const auto& m : messages)
            ends += m.first == kUploadFinished || m.first == kUploadFailed;
        EXPECT_EQ(ends, 1u);
        const std::string received = Received("body.bin");
        EXPECT_TRUE(received == CHttpUploadFile::BodyHead(upload.GetBoundary(), "a.mp4") + data +
                                    CHttpUploadFile::BodyTail(upload.GetBoundary(), "t"))
            << received.size() << " bytes received";
    }

    // Cancelled, and at most two prompts in one upload (answers without a user name leave the proxy
    // asking): the upload fails with 407. A small body serves: the broken write was seen above.
    MakeFile("a.mp4", 3000);
    const struct {
        std::vector<int> buttons;
        int shown;
    } cases[] = {{{IDCANCEL}, 1}, {{IDOK, IDOK, IDOK}, 2}};
    for (const auto& c : cases) {
        messages.clear();
        dialogs.promptsShown = 0;
        for (int button : c.buttons)
            dialogs.prompts.push_back({button, u"", u"", {}});
        ASSERT_TRUE(upload.Start(win::Utf8ToUtf16(Url("/upload")), win::Utf8ToUtf16(dir.Path() + "/a.mp4")));
        ASSERT_TRUE(Run([&] { return Ended(); }));
        EXPECT_EQ(messages.back(), (std::pair<WPARAM, LPARAM>{kUploadFailed, 407}));
        EXPECT_EQ(dialogs.promptsShown, c.shown);
        dialogs.prompts.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, HttpUploadFileTest, ::testing::Values(GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace
