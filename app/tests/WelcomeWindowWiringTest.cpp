// The welcome window as the user meets it: the main window the program makes signs in against the
// stand-in service and a private Prosody (in a network namespace of its own); the sign-in reply asks
// for welcome page "w6", so once the roster came the main window opens its welcome window (module 38,
// the program's own row) on the portal's welcome page, which nginx serves, and the page is shown over
// the window's body. Close makes the main window forget the window. The page needs the browser engine,
// whose application set-up differs from this binary's: the test runs in a child process of the binary.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/ShownMainWindow.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/WelcomeDlg.h"
#include "guidlgs/tests/SignInServicePeers.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "model/ExtendedRosterMgr.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"

#include <QApplication>

#include <cstdlib>

namespace jabber_worker_tests {
namespace {

constexpr char kChildMark[] = "VELMO_WELCOME_WIRING_CHILD";

// The child shows web pages: the engine shares its contexts, which must be asked for before the
// application is made.
const bool kSharedContexts =
    std::getenv(kChildMark) ? (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true) : false;

class WelcomeWindowWiring : public SignInServicePeers<JabberCtxVelmoPeers> {
protected:
    void SetUp() override
    {
        SignInServicePeers::SetUp();
        // The browser engine goes to the page directly.
        env.Unset("http_proxy");
        env.Unset("https_proxy");
        env.Unset("HTTP_PROXY");
        env.Unset("HTTPS_PROXY");
        saved = CurrentModuleFactories();
        AssembleProgram();
    }
    void TearDown() override
    {
        mainHost.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        me->m_sPassword.clear();
        SignInServicePeers::TearDown();
    }
    CVelmoDlg* MakeMainWindow()
    {
        jab->walk = false;
        me->SetJid(u"alice@localhost");
        return apptest::MakeShownMainWindow(mainHost, jab.get());
    }
    static CWelcomeDlg* Welcome(CVelmoDlg& dlg) { return apptest::OpenModuleWindow<CWelcomeDlg>(dlg, MODULE_WELCOME); }

    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> mainHost;
    http_peers::Nginx pages;
};

} // namespace

TEST(WelcomeWindowWiringRun, ASignInWhoseReplyAsksForTheWelcomePageShowsIt)
{
#if defined(__SANITIZE_THREAD__)
    // The page loads in Qt WebEngine, whose Chromium is not instrumented for the thread checker.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    testsupport::EnvGuard env;
    env.Set(kChildMark, "1");
    apptest::RunBrowserEngineChild(env, "*WelcomeWindowWiring.DISABLED_OnTheSignInThatAsksForIt*");
}

// Run by the test above in a child process of its own.
TEST_P(WelcomeWindowWiring, DISABLED_OnTheSignInThatAsksForIt)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(kSharedContexts);
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(StartService("<version show_welcome_popup='1' welcome_popup_version='6' welcome_popup_id='w6'/>"));
    pages.serverExtra = "default_type text/html; location = /welcome.aspx { return 200 '<html><body>Welcome</body></html>'; }";
    ASSERT_TRUE(pages.Start());
    WriteConnText(u"WebPortal", u"127.0.0.1");
    WriteConn(u"WebPortalPort", pages.port);
    CVelmoDlg* dlg = MakeMainWindow();
    ASSERT_NE(dlg, nullptr);
    dlg->LoginPane()->SignInWith(u"alice", u"pw-alice");
    ASSERT_TRUE(Run([&] { return Welcome(*dlg) != nullptr || dlg->LoginPane()->m_nFailures > 0; }))
        << "sign-ins " << dlg->m_nSignInsCompleted << ", welcome asked " << dlg->m_bServerShowWelcome << " version "
        << dlg->m_nServerWelcomeVersion << " page " << win::Utf16ToUtf8(dlg->m_strWelcomePageId) << ", roster "
        << dlg->m_bFirstRosterHandled << ", store "
        << (CExtendedRosterMgr::GetInstance() && CExtendedRosterMgr::GetInstance()->IsDBReady()) << ", minimized "
        << dlg->m_bStartMinimized << ", open " << dlg->m_bWelcomeDlgOpen << " stored " << dlg->m_nWelcomePopupVersion
        << " again " << dlg->m_bUserHasChosenNotToSeeWelcomePopup;
    CWelcomeDlg* welcome = Welcome(*dlg);
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->GetAddress(),
              u"http://127.0.0.1:" + win::Utf8ToUtf16(std::to_string(pages.port)) + u"/welcome.aspx?id=w6");
    EXPECT_TRUE(welcome->isVisible());
    ASSERT_TRUE(Run([&] { return welcome->IsPageShown() || welcome->HasNavigationFailed(); }));
    EXPECT_TRUE(welcome->IsPageShown());
    EXPECT_EQ(welcome->Browser()->width(), CWelcomeDlg::kBodyWidth);
    welcome->SendMessage(WM_COMMAND, CWelcomeDlg::IDC_WELCOME_CLOSE, 0);
    ASSERT_TRUE(Run([&] { return Welcome(*dlg) == nullptr; }));
    EXPECT_FALSE(dlg->m_bWelcomeDlgOpen);
}

INSTANTIATE_TEST_SUITE_P(Loops, WelcomeWindowWiring, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace jabber_worker_tests
