// The share browser as a real modal window on the browser engine, against fixture pages of a real
// nginx on loopback: the loaded page over the window, the page's close report, a closed port, an
// address that is not a web address, and closing while a page still loads.
#include "AddInviteDlgs/BrowserShareDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "platform/ui/QtLoop.h"
#include "runtime/ImportHooks.h"
#include "testing/HttpPeers.h"
#include "testing/ServerProcess.h"
#include "testing/WebEngineEnv.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

// Bound on every wait: the engine's first page of a process may take long on a busy machine.
constexpr DWORD kLimit = 120000;
using win::ui::IDCANCEL;
using win::ui::IDOK;

const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::WebEngineEnv("addinvite_web_tests"));

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string& s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }

bool Registered(HWND window)
{
    const std::vector<HWND> all = GetBrowserFocusWindows();
    return std::find(all.begin(), all.end(), window) != all.end();
}

class ShareBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = std::make_unique<win::ui::QtLoop>();
        win::ui::SetProcessGuiLoop(loop.get());
        nginx.serverExtra = "default_type text/html; location = /slow.html { limit_rate 64; }";
        ASSERT_TRUE(nginx.Start());
        std::ofstream(nginx.Dir() + "/www/share.html")
            << "<html><body><input type='hidden' id='hdnClosed'>"
               "<script>function closeIt() { document.getElementById('hdnClosed').click(); return 1; }</script>"
               "<p>Share</p></body></html>";
        std::ofstream(nginx.Dir() + "/www/slow.html") << "<html><body>" << std::string(200000, 'x') << "</body></html>";
        i18n::MsgCatalog::SetLanguage(u"en_US");
    }
    void TearDown() override
    {
        CGlobalParams::ReleaseInstance();
        win::ui::SetProcessGuiLoop(nullptr);
        loop.reset();
    }
    std::u16string Url(const std::string& path) const
    {
        return W("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path);
    }
    // Runs the dialog modally with `act` once it is up; its result (-5 when nothing ended it in time).
    static int RunModal(CBrowserShareDlg& dlg, const std::function<void()>& act)
    {
        QTimer::singleShot(0, &dlg, act);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-5); });
        guard.start(static_cast<int>(kLimit));
        return dlg.DoModal();
    }
    bool Wait(const std::function<bool()>& done) { return loop->RunUntil(done, kLimit); }

    http_peers::Nginx nginx;
    std::unique_ptr<win::ui::QtLoop> loop;
};

} // namespace

// A page that loads fills the window above the 48-pixel bar and stops the spinner; its close report
// ends the window with IDOK; the bar and the close button stay. The window's own loop runs the whole
// time: the test looks at the window from a timer of that loop and waits inside no handler of it.
TEST_F(ShareBrowser, TheLoadedPageFillsTheWindowAndItsCloseReportEndsIt)
{
    CBrowserShareDlg dlg(nullptr, Url("share.html"), CBrowserShareDlg::NETWORK_FACEBOOK);
    bool shown = false, ran = false;
    std::u16string value;
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(dlg.size(), QSize(CBrowserShareDlg::kWidth, CBrowserShareDlg::kHeight));
        EXPECT_EQ(N(dlg.GetWindowText()), "ADD FRIENDS");
        ASSERT_NE(dlg.GetPage(), nullptr);
        EXPECT_EQ(dlg.GetPage()->GetPageKind(), PAGE_KIND_MAIL);
        EXPECT_TRUE(Registered(dlg.GetPage()->GetSafeHwnd()));
        EXPECT_TRUE(dlg.GetSpinner().isVisible() && dlg.GetSpinner().m_bRunning) << "waiting";
        EXPECT_EQ(N(dlg.GetWaitingText()), "Waiting for Facebook...");
    });
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (shown || !dlg.GetPage() || dlg.GetSpinner().isVisible())
            return;
        shown = true;
        const RECT c = dlg.GetClientRect();
        const QMargins in = dlg.NonClientInsets();
        EXPECT_EQ(dlg.GetPage()->geometry(), QRect(in.left(), in.top(), c.right, c.bottom - 48));
        EXPECT_FALSE(dlg.GetSpinner().m_bRunning);
        EXPECT_TRUE(dlg.GetCloseBtn().isVisible());
        const QImage shot = dlg.grab().toImage();
        EXPECT_TRUE(skintest::Near(shot.pixel(in.left() + 20, in.top() + c.bottom - 5), skintest::Rgb(CBrowserShareDlg::kBar)));
        EXPECT_EQ(dlg.GetPage()->ExecuteJSFunction(u"closeIt", nullptr, 0,
                                                   [&](bool, const std::u16string& v) {
                                                       ran = true;
                                                       value = v;
                                                   }),
                  S_OK);
    });
    look.start(20);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-5); });
    guard.start(static_cast<int>(kLimit));
    const int result = dlg.DoModal();
    look.stop();
    EXPECT_TRUE(shown) << nginx.AccessLog();
    EXPECT_EQ(result, IDOK);
    // The script's answer may come after the close report it caused.
    EXPECT_TRUE(Wait([&] { return ran; }));
    EXPECT_EQ(N(value), "1");
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.GetPage(), nullptr);
}

// The close report before any load still ends with IDOK; the close button gives IDCANCEL, and
// closing while the page still loads destroys the page and its focus registration before the window.
TEST_F(ShareBrowser, ClosingBeforeTheLoadEndsTheWindowAndTheLoadingPageGoesFirst)
{
    {
        CBrowserShareDlg dlg(nullptr, Url("slow.html"), CBrowserShareDlg::NETWORK_TWITTER);
        EXPECT_EQ(RunModal(dlg, [&] { dlg.PostMessage(WM_MAIL_CLOSED, 0, 0); }), IDOK);
    }
    CBrowserShareDlg dlg(nullptr, Url("slow.html"), CBrowserShareDlg::NETWORK_TWITTER);
    HWND page = nullptr;
    const int result = RunModal(dlg, [&] {
        ASSERT_NE(dlg.GetPage(), nullptr);
        page = dlg.GetPage()->GetSafeHwnd();
        EXPECT_EQ(N(dlg.GetWaitingText()), "Waiting for Twitter...");
        dlg.SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.GetPage()->height(), 0) << "never loaded";
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.GetPage(), nullptr);
    EXPECT_FALSE(Registered(page));
    EXPECT_EQ(win::ui::Window::FromHandle(page), nullptr);
}

// A closed port fails the page: it is removed and the failure text names the network; an address that
// is no web address, and an empty one, fail at once without a page. The port is held by a socket of
// the test's own that never listens, so that no server of a test running beside it can take it between
// its choice and the page's connection (a free port picked and let go can be listened on by then, and
// the page loads instead of failing). As above, the failure is awaited from a timer of the window's
// own loop.
TEST_F(ShareBrowser, AnUnreachablePageOrAnAddressThatIsNoWebAddressShowsTheFailure)
{
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } held{holder};
    const std::u16string closed = W("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x");
    CBrowserShareDlg dlg(nullptr, closed, CBrowserShareDlg::NETWORK_TWITTER);
    bool failed = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (failed || !dlg.IsFailed())
            return;
        failed = true;
        EXPECT_EQ(dlg.GetPage(), nullptr);
        EXPECT_FALSE(dlg.GetSpinner().isVisible());
        EXPECT_EQ(N(dlg.GetFailureText()), "Failed to connect to Twitter.\nPlease try again later.");
        const QImage shot = dlg.grab().toImage();
        const RECT c = dlg.GetClientRect();
        const QMargins in = dlg.NonClientInsets();
        EXPECT_TRUE(skintest::AnyNear(shot, QRect(in.left() + c.right / 2 - 8, in.top(), 16, c.bottom - 48),
                                      skintest::FrameColour(CBrowserShareDlg::kFailureIcon, 0), 4))
            << "the icon";
        dlg.EndDialog(IDCANCEL);
    });
    look.start(20);
    EXPECT_EQ(RunModal(dlg, [] {}), IDCANCEL);
    look.stop();
    EXPECT_TRUE(failed);

    for (const std::u16string& url : {std::u16string(u"file:///etc/passwd"), std::u16string(u"javascript:alert(1)"),
                                      std::u16string()}) {
        SCOPED_TRACE(N(url));
        CBrowserShareDlg other(nullptr, url, CBrowserShareDlg::NETWORK_FACEBOOK);
        EXPECT_EQ(RunModal(other,
                           [&] {
                               EXPECT_TRUE(other.IsFailed());
                               EXPECT_EQ(other.GetPage(), nullptr);
                               EXPECT_EQ(N(other.GetFailureText()), "Failed to connect to Facebook.\nPlease try again later.");
                               other.EndDialog(IDCANCEL);
                           }),
                  IDCANCEL);
    }
}
