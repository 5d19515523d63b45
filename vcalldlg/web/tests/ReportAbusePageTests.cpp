// The report-abuse dialog run modally as its callers run it, with the page on Qt WebEngine served by a
// real nginx on loopback: the address the dialog builds reaches the server whole (its access log is the
// oracle), the page's load shows it, its cancel element closes the whole dialog, a navigation error
// (at once or after the page showed) leaves the failure text on white, and a server that never answers
// keeps the loading view until Close. The page is driven by its own script through ExecuteJSFunction.
#include "vcalldlg/ReportAbuseDlg.h"

#include "guidlgs/EventBrowser.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UrlEncoding.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "testing/HttpPeers.h"
#include "testing/ServerProcess.h"
#include "testing/TestText.h"
#include "testing/WaitLimit.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>

namespace {

// The binary's browser-engine application is made by the player tests' environment.

// What DoModal answers when the test's bound ended a dialog that did not end itself.
constexpr int kNotEnded = 77;
constexpr DWORD kPageLimitMs = 60000;

using velmo_test::N;
using velmo_test::W;

class ReportAbusePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // The browser engine's Chromium is not instrumented for the thread checker.
        GTEST_SKIP() << "pages are not opened under ThreadSanitizer";
#endif
        win::ui::SetProcessGuiLoop(&loop);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
        std::ofstream(nginx.Dir() + "/www/abuse.html")
            << "<html><head><script>\n"
               "function clickIt(id) { document.getElementById(id).click(); return id; }\n"
               "function go(url) { location.href = url; return url; }\n"
               "</script></head><body><p>Report this user</p><input type='hidden' id='hdnCancel'></body></html>";
    }
    void TearDown() override
    {
        CGlobalParams::GetInstance()->m_sAbuseUrl.clear();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        CGlobalParams::ReleaseInstance();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    void SetPage(const std::u16string& address) { CGlobalParams::GetInstance()->m_sAbuseUrl = address; }
    std::u16string Url(const std::string& path) const
    {
        return W("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path);
    }
    // One step of a modal run: once `ready` holds, `act` runs (and may end the dialog).
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // Runs the dialog as its callers do, its steps in order from the dialog's own loop, as the user's
    // input would come. Whatever the dialog does, the run ends within the bound; a step not reached
    // is reported.
    int RunModal(CReportAbuseBaseDlg& dlg, std::vector<Step> steps)
    {
        size_t next = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            while (next < steps.size() && steps[next].ready()) {
                const size_t now = next++;
                steps[now].act();
            }
        });
        poll.start(10);
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] { dlg.EndDialog(kNotEnded); });
        bound.start(static_cast<int>(kPageLimitMs));
        const int result = dlg.DoModal();
        EXPECT_EQ(next, steps.size()) << "the steps reached";
        return result;
    }
    static Step When(std::function<bool()> ready, std::function<void()> act) { return Step{std::move(ready), std::move(act)}; }
    static Step Now(std::function<void()> act) { return Step{[] { return true; }, std::move(act)}; }
    // The page fills the inner dialog: the page has loaded.
    static bool Shown(CReportAbuseDlg* inner)
    {
        return inner && inner->Page() && inner->Page()->width() == inner->width() &&
               inner->Page()->height() == inner->height() && inner->width() > 0;
    }
    // Calls a script function of the page, as the page's own script would run.
    static void Call(CEventBrowser* page, const std::u16string& name, const std::u16string& arg)
    {
        ASSERT_TRUE(page);
        const CJsArg args[] = {arg};
        EXPECT_EQ(page->ExecuteJSFunction(name, args, 1), S_OK) << N(name);
    }
    // The failure view: no page, the animation stopped and hidden, and the failure text drawn in black
    // on white in the middle band of the inner dialog.
    static void ExpectFailureView(CReportAbuseDlg& inner)
    {
        EXPECT_TRUE(inner.IsFailed());
        EXPECT_EQ(inner.Page(), nullptr);
        EXPECT_FALSE(inner.Animation().isVisible());
        const QImage img = inner.grab().toImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.pixelColor(3, 3), QColor(Qt::white));
        EXPECT_EQ(img.pixelColor(img.width() - 3, img.height() - 3), QColor(Qt::white));
        int dark = 0;
        for (int y = img.height() / 2 - 30; y < img.height() / 2 + 40; ++y)
            for (int x = 0; x < img.width(); ++x)
                dark += img.pixelColor(x, y).lightness() < 100;
        EXPECT_GT(dark, 50) << "the failure text is drawn";
    }

    win::ui::QtLoop loop;
    http_peers::Nginx nginx;
};

// The reported user arrives at the page as the values the dialog put into the address, each whole, and
// the page's cancel element closes the dialog (not only the page), for a participant and for a contact.
TEST_F(ReportAbusePageTest, ThePageGetsTheReportedUserAndItsCancelClosesTheDialog)
{
    SetPage(Url("abuse.html"));
    const CObjPtr<CVCUser> bob(new CVCUser(u"bob@velmo.test/pc"));
    {
        CriticalSectionLock lock(bob->m_StateLock);
        bob->m_DisplayName = u"A&B=C #1";
    }
    const CObjPtr<CVCUser> carol(new CVCUser(u"carol@velmo.test/pc"));
    CObjPtr<CGUIUser> dave(new CGUIUser);
    dave->SetJid(u"dave@velmo.test");
    dave->m_sRosterName = u"Dave D\u00e9";
    struct Case {
        CVCUser* participant;
        CGUIUser* contact;
        std::string query; // after the signed-in user's id, before the language
    };
    const Case cases[] = {
        {bob.Get(), nullptr, "&abusevelmoid=bob&abusevelmoname=A%26B%3DC%20%231&lang="},
        {carol.Get(), nullptr, "&abusevelmoid=carol&abusevelmoname=&lang="},
        {nullptr, dave.Get(), "&abusevelmoid=dave&abusevelmoname=Dave%20D%C3%A9&lang="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::unique_ptr<CReportAbuseBaseDlg> dlg = c.participant
                                                       ? std::make_unique<CReportAbuseBaseDlg>(nullptr, c.participant)
                                                       : std::make_unique<CReportAbuseBaseDlg>(nullptr, c.contact);
        // The language code holds only letters and "_", which the browser sends as they stand.
        const std::string request = "GET /abuse.html?myvelmoid=alice" + c.query +
                                    N(i18n::Locale::Get().GetLanguage()) + " HTTP/1.1 200";
        const int result = RunModal(
            *dlg, {When([&] { return Shown(dlg->Inner()); },
                        [&] {
                            CReportAbuseDlg* inner = dlg->Inner();
                            EXPECT_FALSE(inner->IsFailed());
                            EXPECT_FALSE(inner->Animation().isVisible());
                            EXPECT_FALSE(inner->Animation().m_bRunning);
                        }),
                   When([&] { return nginx.AccessLog().find(request) != std::string::npos; },
                        [&] { Call(dlg->Inner()->Page(), u"clickIt", u"hdnCancel"); })});
        EXPECT_EQ(result, win::ui::IDCANCEL) << "the page's cancel ends the dialog\n" << request << "\n"
                                             << nginx.AccessLog();
    }
}

// A navigation error turns the dialog into the failure view, whether the page never came or had shown
// already; Close ends the dialog from there.
TEST_F(ReportAbusePageTest, ANavigationErrorLeavesTheFailureTextOnWhite)
{
    const uint16_t closed = testsupport::PickFreeLoopbackPort();
    const std::u16string nowhere = W("http://127.0.0.1:" + std::to_string(closed) + "/abuse.html");
    const CObjPtr<CVCUser> bob(new CVCUser(u"bob@velmo.test/pc"));
    struct Case {
        const char* what;
        std::u16string page;
        bool showsFirst;
    };
    const Case cases[] = {{"after the page showed", Url("abuse.html"), true}, {"a closed port", nowhere, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPage(c.page);
        CReportAbuseBaseDlg dlg(nullptr, bob.Get());
        std::vector<Step> steps;
        if (c.showsFirst)
            steps.push_back(When([&] { return Shown(dlg.Inner()); }, [&] { Call(dlg.Inner()->Page(), u"go", nowhere); }));
        steps.push_back(When([&] { return dlg.Inner() && dlg.Inner()->IsFailed(); },
                             [&] {
                                 ExpectFailureView(*dlg.Inner());
                                 dlg.SendMessage(WM_COMMAND, CReportAbuseBaseDlg::kCloseId, 0);
                             }));
        EXPECT_EQ(RunModal(dlg, std::move(steps)), win::ui::IDCANCEL);
    }
}

// A server that takes the request and never answers: the dialog stays in its loading view (page made
// but zero-sized, the animation shown and running, no failure) until the user closes it; meanwhile the
// animation follows the inner dialog's size and the inner dialog keeps its place in the outer one.
TEST_F(ReportAbusePageTest, APageThatNeverAnswersStaysLoadingUntilClose)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::string received;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, [s, &received] { received += s->readAll().toStdString(); });
    });
    SetPage(W("http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/abuse.html"));
    const CObjPtr<CVCUser> bob(new CVCUser(u"bob@velmo.test/pc"));
    CReportAbuseBaseDlg dlg(nullptr, bob.Get());
    const int result = RunModal(dlg, {When([&] { return received.find("\r\n\r\n") != std::string::npos; }, [&] {
                                          EXPECT_EQ(received.rfind("GET /abuse.html?myvelmoid=alice&abusevelmoid=bob&", 0), 0u)
                                              << received;
                                          CReportAbuseDlg* inner = dlg.Inner();
                                          ASSERT_TRUE(inner && inner->Page());
                                          EXPECT_EQ(inner->Page()->width(), 0);
                                          EXPECT_TRUE(inner->Animation().isVisible());
                                          EXPECT_TRUE(inner->Animation().m_bRunning);
                                          EXPECT_FALSE(inner->IsFailed());
                                          // The dialog's frame: 600 x 566, the inner dialog 600 x 480.
                                          EXPECT_EQ(dlg.size(), QSize(CReportAbuseBaseDlg::kWidth,
                                                                      CReportAbuseBaseDlg::kHeight));
                                          EXPECT_EQ(inner->size(), QSize(600, 480));
                                          // Resizing the inner dialog centres the animation again;
                                          // resizing the outer one puts the inner one back.
                                          inner->resize(401, 300);
                                          const RECT c = inner->GetClientRect();
                                          EXPECT_EQ(inner->Animation().geometry(),
                                                    QRect(((c.right - c.left) - 43) / 2, ((c.bottom - c.top) - 129) / 2, 43, 43));
                                          dlg.resize(700, 640);
                                          EXPECT_EQ(inner->geometry(), QRect(0, 26, 600, 480));
                                          dlg.SendMessage(WM_COMMAND, CReportAbuseBaseDlg::kCloseId, 0);
                                      })});
    EXPECT_EQ(result, win::ui::IDCANCEL);
}

} // namespace
