// The video-site upload page against a local gateway fixture on a real nginx, whose hidden elements
// are clicked by the page's own functions, and the upload receiver: a redirect shows the result page,
// a failure the gateway's error page; every notification reaches the parent window.
#include "guidlgs/UploadBrowserDlg.h"

#include "model/GlobalParams.h"
#include "platform/ui/QtLoop.h"
#include "runtime/ImportHooks.h"
#include "runtime/RegSettings.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace upload_browser_dlg_tests {

namespace {

constexpr DWORD kLimit = 30000;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string& s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }

// The parent: records every upload notification.
class ParentWnd : public win::ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_HTTPUPLOADFILE)
            got.emplace_back(wParam, lParam);
        if (message == WM_BROWSER_PAGE_LOADED)
            ++loaded;
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    size_t Count(WPARAM what) const
    {
        size_t n = 0;
        for (const auto& g : got)
            n += g.first == what;
        return n;
    }
    std::vector<std::pair<WPARAM, LPARAM>> got;
    int loaded = 0; // pages the page window finished loading
};

class UploadBrowserTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        LogInit();
        loop = std::make_unique<win::ui::QtLoop>();
        win::ui::SetProcessGuiLoop(loop.get());
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
        receiverPort = testsupport::PickFreeLoopbackPort();
        std::string error;
        ASSERT_TRUE(receiver.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/upload_receiver.py",
                                    std::to_string(receiverPort), received.Path(), N(Url("result.html"))},
                                   received.Path(), received.Path() + "/out.log", &error))
            << error;
        ASSERT_TRUE(receiver.WaitReady(receiverPort));
        std::ofstream(nginx.Dir() + "/www/result.html") << "<html><body>uploaded</body></html>";
        std::ofstream(nginx.Dir() + "/www/error.html") << "<html><body>failed</body></html>";
        parent = std::make_unique<ParentWnd>();
        parent->resize(400, 300);
        parent->show();
        file = received.WriteFile("call.flv", std::string(400, 'v'));
    }
    void TearDown() override
    {
        page.reset();
        parent.reset();
        CGuiNotifier::NotifyTrafficChanged(false);
        CGlobalParams::ReleaseInstance();
        win::ui::SetProcessGuiLoop(nullptr);
        loop.reset();
        log_tests::LogTest::TearDown();
    }

    std::u16string Url(const std::string& path) const
    {
        return W("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path);
    }
    std::string ReceiverUrl(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(receiverPort) + path;
    }
    // The gateway page: its three hidden elements and a function that clicks one.
    void Gateway(const std::string& tokenUrl, const std::string& token = "page-token")
    {
        std::ofstream(nginx.Dir() + "/www/gateway.html")
            << "<html><head><script>function clickIt(id) { document.getElementById(id).click(); return id; }"
               "</script></head><body>"
               "<button id='hiddenGateway' style='display:none' Token='"
            << token << "' TokenUrl='" << tokenUrl << "' ErrorUrl='" << N(Url("error.html"))
            << "'></button>"
               "<button id='hiddenGatewayCredentials' style='display:none' User='vid&amp;1' Password='p#w'></button>"
               "<button id='hiddenGatewayCancel' style='display:none'></button></body></html>";
    }
    void Open()
    {
        page = std::make_unique<CUploadBrowserDlg>(Url("gateway.html"), parent.get());
        ASSERT_TRUE(page->Create(parent.get()));
        page->setGeometry(0, 0, 400, 300);
        ASSERT_TRUE(Shown("gateway.html"));
    }
    // Waits until the page finished loading `name` (its element bindings are in from then on).
    bool Shown(const std::string& name)
    {
        const int before = parent->loaded;
        return loop->RunUntil([&] { return parent->loaded > before && page->GetLocationURL() == Url(name); }, kLimit);
    }
    void Click(const std::u16string& id)
    {
        bool done = false;
        const CJsArg arg = id;
        ASSERT_EQ(page->ExecuteJSFunction(u"clickIt", &arg, 1, [&](bool, const std::u16string&) { done = true; }),
                  S_OK);
        ASSERT_TRUE(loop->RunUntil([&] { return done; }, kLimit));
    }
    bool WaitFor(WPARAM what, size_t count = 1)
    {
        return loop->RunUntil([&] { return parent->Count(what) >= count; }, kLimit);
    }
    std::string Received(const char* name) const { return testsupport::ReadTextFile(received.Path() + "/" + name); }

    std::unique_ptr<win::ui::QtLoop> loop;
    http_peers::Nginx nginx;
    testsupport::TempFolder received{"velmo-received"};
    testsupport::ServerProcess receiver;
    uint16_t receiverPort = 0;
    std::string file;
    std::unique_ptr<ParentWnd> parent;
    std::unique_ptr<CUploadBrowserDlg> page;
};

} // namespace

// The gateway reports before the recording is ready: the parent is asked for it (wParam 4) and the
// upload starts once the file is set, with the page's token; the redirect shows the result page. The
// credentials element stores the user and password (escaped in the next page address), and the
// cancel element forgets them.
TEST_F(UploadBrowserTest, GatewayBeforeTheFileAsksTheParentAndTheRedirectShowsTheResult)
{
    Gateway(ReceiverUrl("/moved"));
    Open();
    EXPECT_EQ(GetBrowserFocusWindows(), std::vector<HWND>{page->GetSafeHwnd()});

    Click(u"hiddenGatewayCredentials");
    CGlobalParams* params = CGlobalParams::GetInstance();
    ASSERT_TRUE(loop->RunUntil([&] { return params->m_YouTube.m_sUser == u"vid&1"; }, kLimit));
    params->m_YouTube.m_sLink = u"https://yt.example/up";
    EXPECT_NE(N(params->GetYouTubeUploadUrl(false)).find("User=vid%261&Password=p%23w&"), std::string::npos);

    Click(u"hiddenGateway");
    ASSERT_TRUE(WaitFor(kUploadGatewayReady));
    EXPECT_EQ(page->GetUploadsStarted(), 0);
    EXPECT_EQ(page->GetToken(), "page-token");
    EXPECT_EQ(N(page->GetUploadUrl()), ReceiverUrl("/moved"));

    page->SetUploadFile(win::Utf8ToUtf16(file));
    ASSERT_TRUE(WaitFor(kUploadFinished));
    ASSERT_FALSE(parent->got.empty());
    const size_t start = parent->got.size() - 1 - parent->Count(kUploadProgress) - 1;
    EXPECT_EQ(parent->got[start].first, kUploadStarted);
    EXPECT_GT(parent->got[start].second, 400);
    EXPECT_EQ(page->GetTotal(), parent->got[start].second);
    EXPECT_EQ(parent->got.back(), (std::pair<WPARAM, LPARAM>{kUploadFinished, 0}));
    EXPECT_NE(Received("parts.txt").find("token||text/plain|" + std::string("706167652d746f6b656e")),
              std::string::npos)
        << Received("parts.txt");
    ASSERT_TRUE(Shown("result.html"));

    page->Navigate(Url("gateway.html"));
    ASSERT_TRUE(Shown("gateway.html"));
    Click(u"hiddenGatewayCancel");
    ASSERT_TRUE(loop->RunUntil([&] { return params->m_YouTube.m_sUser.empty(); }, kLimit));
    EXPECT_NE(N(params->GetYouTubeUploadUrl(false)).find("?User=&Password=&"), std::string::npos);
    page->DestroyWindow();
    EXPECT_TRUE(GetBrowserFocusWindows().empty());
}

// With the file set first the gateway's report starts the upload at once; a failure shows the error
// page and reaches the parent. During a call the upload writes 20 bytes at a time. An upload address
// that is no web address starts nothing.
TEST_F(UploadBrowserTest, FileFirstUploadsAtOnceAndAFailureShowsTheErrorPage)
{
    Gateway(ReceiverUrl("/fail"));
    Open();
    CGuiNotifier::NotifyTrafficChanged(true);
    page->SetUploadFile(win::Utf8ToUtf16(file));
    EXPECT_EQ(page->GetUploadsStarted(), 0) << "no upload address yet";
    Click(u"hiddenGateway");
    EXPECT_EQ(page->GetRate(), CUploadBrowserDlg::kCallRate);
    ASSERT_TRUE(WaitFor(kUploadFailed)) << page->GetUploadsStarted() << " started, " << parent->got.size()
                                        << " notifications, rate " << page->GetRate() << "; "
                                        << Received("out.log");
    EXPECT_EQ(parent->Count(kUploadGatewayReady), 0u);
    EXPECT_EQ(parent->got.back(), (std::pair<WPARAM, LPARAM>{kUploadFailed, 500}));
    ASSERT_TRUE(Shown("error.html"));
    // The file's 400 bytes went in writes of 20.
    std::istringstream reads(Received("reads.txt"));
    double t;
    size_t n, twenties = 0;
    while (reads >> t >> n)
        twenties += n == 20;
    EXPECT_GE(twenties, 10u) << Received("reads.txt");

    CGuiNotifier::NotifyTrafficChanged(false);
    EXPECT_EQ(page->GetRate(), 0u);

    // A gateway without a token of its own leaves the developer key, a setting, as the token.
    {
        CRegSettings settings;
        ASSERT_TRUE(settings.OpenSection(u"Main", true, KEY_ALL_ACCESS));
        settings.WriteString(u"YouTubeDeveloperKey", u"developer-key");
    }
    Gateway("file:///etc/passwd", "");
    page->Navigate(Url("gateway.html"));
    ASSERT_TRUE(Shown("gateway.html"));
    const int started = page->GetUploadsStarted();
    // The page's events arrive in order: once the credentials after the report are stored, the
    // report was handled.
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_YouTube.m_sUser = u"before";
    Click(u"hiddenGateway");
    Click(u"hiddenGatewayCredentials");
    ASSERT_TRUE(loop->RunUntil([&] { return params->m_YouTube.m_sUser == u"vid&1"; }, kLimit));
    EXPECT_EQ(page->GetUploadsStarted(), started) << "not a web address";
    EXPECT_EQ(N(page->GetUploadUrl()), "file:///etc/passwd");
    EXPECT_EQ(page->GetToken(), "developer-key");
}

} // namespace upload_browser_dlg_tests
