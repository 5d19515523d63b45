// The welcome window on Qt WebEngine with nginx serving the welcome pages: a loaded page covers the
// body less its bar, a closed port leaves the placeholder, a page that turns to the client's own
// "velmo:?" addresses stays shown, a language change clears the box, and both closes tell the main
// window whether the box was checked.
#include "guidlgs/WelcomeDlg.h"

#include "platform/ui/Messages.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace welcome_dlg_tests {

namespace {

class WelcomeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qtLoop);
        ASSERT_TRUE(nginx.Start());
        WriteWww("welcome.html", "<html><body style='background:#123'>Welcome</body></html>");
        WriteWww("own.html", "<html><body>Own<script>setTimeout(function(){location.href='velmo:?call=bob';},10);"
                             "</script></body></html>");
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<CWelcomeDlg*>(w); d && !d->IsDestroyed())
                d->DestroyWindow();
        QApplication::processEvents();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    void WriteWww(const std::string& name, const std::string& text)
    {
        std::ofstream(nginx.Dir() + "/www/" + name) << text;
    }
    std::u16string Address(const std::string& page) const
    {
        return win::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + page);
    }
    // A window made and navigated as the main window does it.
    QPointer<CWelcomeDlg> Open(const std::u16string& address)
    {
        auto* dlg = new CWelcomeDlg;
        EXPECT_TRUE(dlg->CreateModeless());
        dlg->SetAutoDelete(true);
        dlg->SetAddress(address);
        dlg->Navigate();
        dlg->show();
        return dlg;
    }
    // Runs the loop until `done` holds, for a bounded time.
    static bool RunUntil(const std::function<bool()>& done, int ms = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    // The loop a little longer, for events that must not come.
    static void Settle(int ms = 500) { RunUntil([] { return false; }, ms); }

    win::ui::QtLoop qtLoop;
    velmo_test::ScopedMainDlgHost host;
    http_peers::Nginx nginx;
};

} // namespace

TEST_F(WelcomeWindow, ALoadedPageCoversTheBodyLessItsBar)
{
    QPointer<CWelcomeDlg> dlg = Open(Address("welcome.html"));
    EXPECT_FALSE(dlg->IsPageShown());
    EXPECT_EQ(dlg->Browser()->width(), 0) << "hidden while it loads";
    ASSERT_TRUE(RunUntil([&] { return dlg->IsPageShown(); }));
    EXPECT_EQ(dlg->Browser()->width(), CWelcomeDlg::kBodyWidth);
    EXPECT_EQ(dlg->Browser()->height(), CWelcomeDlg::kBodyHeight - CWelcomeDlg::kBarHeight);
    EXPECT_FALSE(dlg->HasNavigationFailed());
}

TEST_F(WelcomeWindow, AClosedPortLeavesThePlaceholder)
{
    QPointer<CWelcomeDlg> dlg = Open(win::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(testsupport::PickFreeLoopbackPort()) + "/welcome.html"));
    ASSERT_TRUE(RunUntil([&] { return dlg->HasNavigationFailed(); }));
    Settle();
    EXPECT_FALSE(dlg->IsPageShown());
    EXPECT_EQ(dlg->Browser()->width(), 0);
}

TEST_F(WelcomeWindow, APageTurningToTheClientsOwnAddressesStaysShown)
{
    QPointer<CWelcomeDlg> dlg = Open(Address("own.html"));
    ASSERT_TRUE(RunUntil([&] { return dlg->IsPageShown(); }));
    Settle(1000);
    EXPECT_TRUE(dlg->IsPageShown());
    EXPECT_FALSE(dlg->HasNavigationFailed());
}

// A proxy that keeps asking for authentication: one more navigation, then the placeholder stays.
TEST_F(WelcomeWindow, AProxyAskingAgainIsTriedOnceMore)
{
    QPointer<CWelcomeDlg> dlg = Open(Address("welcome.html"));
    ASSERT_TRUE(RunUntil([&] { return dlg->IsPageShown(); }));
    for (int i = 0; i < 3; ++i) {
        dlg->OnBrowserEvent(CBannerDlg::EVT_NAVIGATE_ERROR, 407);
        dlg->OnBrowserEvent(CBannerDlg::EVT_DOCUMENT_COMPLETE, 0);
    }
    EXPECT_EQ(dlg->NavigationsSinceNavigate(), 2);
    EXPECT_TRUE(dlg->HasNavigationFailed());
    dlg->Navigate();
    EXPECT_EQ(dlg->NavigationsSinceNavigate(), 1) << "a new navigation has its own retry";
}

// A real proxy that asks for Basic authentication, which the browser engine has no credentials for:
// the window navigates once more, then keeps its placeholder. The engine takes its proxy as it starts,
// so the test runs again in a child process whose engine goes through tinyproxy (loopback included);
// the proxy's log then shows the two requests for the page and no third.
TEST_F(WelcomeWindow, AProxyThatRefusesTheEngineIsTriedOnceMoreThenThePlaceholderStays)
{
    if (!std::getenv("VELMO_WELCOME_THROUGH_PROXY")) {
        http_peers::Tinyproxy proxy;
        ASSERT_TRUE(proxy.Start());
        testsupport::EnvGuard env;
        env.Set("VELMO_WELCOME_THROUGH_PROXY", "1");
        env.Set("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage --proxy-server=http://127.0.0.1:" +
                                                  std::to_string(proxy.port) + " --proxy-bypass-list=<-loopback>");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const testsupport::ToolRun child = testsupport::RunTool(
            {"/proc/self/exe", std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()});
        EXPECT_EQ(child.status, 0) << child.out << child.err;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out << child.err;
        proxy.Stop();
        const std::string log = proxy.Log();
        size_t asked = 0;
        for (size_t at = log.find("GET http://"); at != std::string::npos; at = log.find("GET http://", at + 1))
            asked += log.compare(log.find("/", at + 11), 14, "/welcome.html ") == 0 ? 1 : 0;
        EXPECT_EQ(asked, 2u) << log;
        return;
    }
    QPointer<CWelcomeDlg> dlg = Open(Address("welcome.html"));
    // What the engine reported: the proxy's own answer, once per navigation.
    std::vector<int> statuses;
    win::ui::WebView* view = dlg->Browser()->View();
    view->onLoadFinished = [&statuses, inner = view->onLoadFinished](const win::ui::WebLoadResult& r) {
        statuses.push_back(r.httpStatus);
        inner(r);
    };
    ASSERT_TRUE(RunUntil([&] { return dlg->HasNavigationFailed(); }));
    Settle(1000);
    EXPECT_EQ(dlg->NavigationsSinceNavigate(), 2);
    EXPECT_EQ(statuses, (std::vector<int>{407, 407}));
    EXPECT_FALSE(dlg->IsPageShown());
    EXPECT_EQ(dlg->Browser()->width(), 0);
}

// The text beside the box toggles it; a language change clears it; Close and the caption's close both
// report the box.
TEST_F(WelcomeWindow, ClosingReportsTheBox)
{
    for (const bool captionClose : {false, true}) {
        SCOPED_TRACE(captionClose);
        host.moduleClosings.clear();
        QPointer<CWelcomeDlg> dlg = Open(Address("welcome.html"));
        const RECT t = dlg->TextRect();
        const LPARAM at = MAKELPARAM((t.left + t.right) / 2, (t.top + t.bottom) / 2);
        dlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        dlg->SendMessage(WM_LBUTTONUP, 0, at);
        EXPECT_TRUE(dlg->DontShowBox().IsChecked());
        CGuiNotifier::NotifyLangChanged();
        EXPECT_FALSE(dlg->DontShowBox().IsChecked());
        dlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        dlg->SendMessage(WM_LBUTTONUP, 0, at);
        ASSERT_TRUE(dlg->DontShowBox().IsChecked());
        if (captionClose)
            dlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            dlg->SendMessage(WM_COMMAND, CWelcomeDlg::IDC_WELCOME_CLOSE, 0);
        ASSERT_TRUE(RunUntil([&] { return !dlg || dlg->IsDestroyed(); }));
        ASSERT_EQ(host.moduleClosings.size(), 1u);
        EXPECT_EQ(host.moduleClosings[0], (std::pair<int, LPARAM>{CWelcomeDlg::kModule, 1}));
    }
}

} // namespace welcome_dlg_tests
