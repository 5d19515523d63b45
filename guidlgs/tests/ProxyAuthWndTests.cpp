// The proxy prompt's window through the GUI's dialog host: its look and keys, one prompt for every
// run that asks while it is open (on the GUI thread and from other threads), WM_QUIT during a wait,
// and real requests through squid with Basic authentication in front of nginx: two web requests, and
// a URL download on its own thread beside a web request.
#include "guidlgs/ProxyAuthWnd.h"

#include "guidlgs/MessageBoxWnd.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/TransferFileMgrEx.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "runtime/StreamBufSolid.h"
#include "services/Downloads.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace proxy_auth_wnd_tests {

namespace {

using win::ui::GuiLoopKind;

CProxyAuthWnd* OpenPrompt()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wnd = dynamic_cast<CProxyAuthWnd*>(w); wnd && wnd->isVisible() && wnd->IsModalRunning())
            return wnd;
    return nullptr;
}

// The prompt whose modal run is going on, shown or not.
CProxyAuthWnd* RunningPrompt()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wnd = dynamic_cast<CProxyAuthWnd*>(w); wnd && wnd->IsModalRunning())
            return wnd;
    return nullptr;
}

int OpenPrompts()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wnd = dynamic_cast<CProxyAuthWnd*>(w); wnd && wnd->isVisible())
            ++n;
    return n;
}

// Runs `step` from the Qt loop once `ready` holds (asked every millisecond of the loop). Timers, not
// posted events, carry it: a step may run a nested loop, inside which later posted events would wait.
void When(std::function<bool()> ready, std::function<void()> step)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [ready = std::move(ready), step = std::move(step), poll]() mutable {
        if (!ready()) {
            QTimer::singleShot(1, qApp, *poll);
            return;
        }
        step();
        *poll = nullptr; // breaks the cycle
    };
    QTimer::singleShot(1, qApp, *poll);
}

void Click(QWidget* w)
{
    QWindow* window = w->window()->windowHandle();
    const QPoint at = w->mapTo(w->window(), QPoint(w->width() / 2, w->height() / 2));
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

void Type(CProxyAuthWnd& wnd, const QString& user, const QString& password)
{
    QTest::keyClicks(wnd.UserEdit().Editor(), user);
    QTest::keyClicks(wnd.PasswordEdit().Editor(), password);
}

// Types the credentials into the open prompt and clicks `button` (IDOK or IDCANCEL).
void Answer(CProxyAuthWnd& wnd, int button, const QString& user = "alice", const QString& password = "secret")
{
    Type(wnd, user, password);
    Click(button == IDOK ? static_cast<QWidget*>(&wnd.OkButton()) : &wnd.CancelButton());
}

// The prompt tests run on the Qt loop with the GUI task queue and the web worker of the services
// tests; a prompt still open at the wait limit is cancelled so that nothing hangs.
class ProxyPrompt : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        CDialogHost::Install();
        m_guard.setSingleShot(true);
        QObject::connect(&m_guard, &QTimer::timeout, [] {
            if (CProxyAuthWnd* wnd = RunningPrompt()) {
                ADD_FAILURE() << "a prompt was still open; waiting " << CProxyAuthDlg::WaitingRuns() << ", tasks "
                              << GuiTaskQueue::Instance()->PendingCount() << " posted " << GuiTaskQueue::Instance()->IsPosted();
                wnd->SendMessage(WM_COMMAND, MAKEWPARAM(CProxyAuthWnd::IDC_PROXY_CANCEL, 0), 0);
            }
        });
        m_guard.start(static_cast<int>(testsupport::kWaitLimitMs));
    }
    void TearDown() override
    {
        m_guard.stop();
        SetDialogHost(nullptr);
        WebEngineTest::TearDown();
    }

    QTimer m_guard;
};

TEST_P(ProxyPrompt, ShowsItsFieldsAndOnlyItsButtonsEndIt)
{
    bool seen = false;
    CProxyAuthDlg prompt;
    When([] { return OpenPrompt() != nullptr; }, [&] {
        CProxyAuthWnd& wnd = *OpenPrompt();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
        seen = true;
        EXPECT_EQ(wnd.GetWindowText(), u"Proxy");
        EXPECT_EQ(wnd.UserLabel().GetWindowText(), u"Username");
        EXPECT_EQ(wnd.PasswordLabel().GetWindowText(), u"Password");
        EXPECT_EQ(wnd.UserEdit().GetDlgCtrlID(), 2021);
        EXPECT_EQ(wnd.PasswordEdit().GetDlgCtrlID(), 2023);
        EXPECT_EQ(wnd.OkButton().GetDlgCtrlID(), 6655);
        EXPECT_EQ(wnd.CancelButton().GetDlgCtrlID(), 6656);
        EXPECT_TRUE(wnd.UserEdit().HasFocus());
        Type(wnd, "alice", "secret");
        auto* password = static_cast<QLineEdit*>(wnd.PasswordEdit().Editor());
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_NE(password->displayText(), "secret");
        // The picture: the light body, the two white edits, the OK and Cancel frames of strip 2017.
        const QImage shot = wnd.grab().toImage();
        EXPECT_TRUE(skintest::Near(shot.pixel(4, 4), QColor(240, 240, 240)));
        EXPECT_TRUE(skintest::Near(shot.pixel(240, 14), QColor(255, 255, 255)));
        EXPECT_TRUE(skintest::Near(shot.pixel(240, 64), QColor(255, 255, 255)));
        EXPECT_FALSE(skintest::Near(shot.pixel(100, 90), QColor(240, 240, 240)));
        EXPECT_FALSE(skintest::Near(shot.pixel(180, 90), QColor(240, 240, 240)));

        // Escape (on the edit and on the window) and the close button leave it open.
        QTest::keyClick(wnd.UserEdit().Editor(), Qt::Key_Escape);
        QTest::keyClick(wnd.windowHandle(), Qt::Key_Escape);
        wnd.SendMessage(WM_CLOSE);
        QCoreApplication::processEvents();
        EXPECT_TRUE(wnd.IsModalRunning());
        EXPECT_TRUE(wnd.isVisible());
        // Enter in the password box is OK.
        QTest::keyClick(wnd.PasswordEdit().Editor(), Qt::Key_Return);
    });
    EXPECT_EQ(prompt.Run(), IDOK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(prompt.GetUser(), u"alice");
    EXPECT_EQ(prompt.GetPassword(), u"secret");
}

// One prompt on screen; a run on the GUI thread and one from another thread wait for it and take its
// outcome: OK gives 1, 6 and 6, Cancel 2, 2 and 2.
TEST_P(ProxyPrompt, RunsThatAskWhileItIsOpenWaitForItOnAnyThread)
{
    for (int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button);
        int guiWaiter = 0;
        std::atomic<int> threadWaiter{0};
        std::u16string threadUser = u"-";
        std::thread asker;
        int shown = 0;
        When([] { return OpenPrompt() != nullptr; }, [&] {
            QTimer::singleShot(1, qApp, [&] {
                CProxyAuthDlg second;
                guiWaiter = second.Run();
            });
            asker = std::thread([&] {
                CProxyAuthDlg third;
                threadWaiter = third.Run();
                threadUser = third.GetUser();
            });
            When([] { return CProxyAuthDlg::WaitingRuns() == 2; }, [&] {
                shown = OpenPrompts();
                Answer(*OpenPrompt(), button);
            });
        });
        CProxyAuthDlg first;
        const int outcome = first.Run();
        asker.join();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(outcome, button);
        EXPECT_EQ(guiWaiter, button == IDOK ? kProxyAuthOtherOk : IDCANCEL);
        EXPECT_EQ(threadWaiter.load(), button == IDOK ? kProxyAuthOtherOk : IDCANCEL);
        EXPECT_EQ(threadUser, u"") << "the credentials stay with the owner of the prompt";
        EXPECT_EQ(first.GetUser(), button == IDOK ? u"alice" : u"");
        EXPECT_EQ(CProxyAuthDlg::WaitingRuns(), 0);
    }

    // A run on another thread with no prompt open shows its own on the GUI thread and gets its texts.
    bool answered = false;
    When([] { return OpenPrompt() != nullptr; }, [&] {
        Answer(*OpenPrompt(), IDOK, "bob", "pw");
        answered = true;
    });
    int code = 0;
    std::u16string user, password;
    std::thread alone([&] {
        CProxyAuthDlg dlg;
        code = dlg.Run();
        user = dlg.GetUser();
        password = dlg.GetPassword();
    });
    // The prompt's end signals the thread, which then returns at once.
    const bool ended = Run([&] { return answered && !OpenPrompt(); });
    if (!ended)
        if (CProxyAuthWnd* wnd = OpenPrompt())
            wnd->SendMessage(WM_COMMAND, MAKEWPARAM(CProxyAuthWnd::IDC_PROXY_CANCEL, 0), 0);
    alone.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(user, u"bob");
    EXPECT_EQ(password, u"pw");
}

TEST_P(ProxyPrompt, AWmQuitDuringAWaitEndsItWithCancelAndIsPostedAgain)
{
    int waiter = 0;
    bool requeued = false;
    WPARAM exitCode = 0;
    When([] { return OpenPrompt() != nullptr; }, [&] {
        QTimer::singleShot(1, qApp, [&] {
            CProxyAuthDlg second;
            waiter = second.Run();
            MSG msg;
            requeued = PeekMessageW(&msg, reinterpret_cast<HWND>(-1), WM_QUIT, WM_QUIT, PM_REMOVE);
            exitCode = msg.wParam;
            // The prompt itself is still open.
            EXPECT_NE(OpenPrompt(), nullptr);
            Answer(*OpenPrompt(), IDCANCEL);
        });
        When([] { return CProxyAuthDlg::WaitingRuns() == 1; },
             [] { PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 7, 0); });
    });
    CProxyAuthDlg first;
    EXPECT_EQ(first.Run(), IDCANCEL);
    EXPECT_EQ(waiter, IDCANCEL);
    EXPECT_TRUE(requeued);
    EXPECT_EQ(exitCode, 7u);
}

// A run that waits for the prompt brings it into view again once its wait has served a message.
TEST_P(ProxyPrompt, AWaitingRunShowsTheOpenPromptAgain)
{
    int waiter = 0;
    bool hiddenWhileWaiting = false;
    When([] { return OpenPrompt() != nullptr; }, [&] {
        OpenPrompt()->hide();
        QTimer::singleShot(1, qApp, [&] {
            hiddenWhileWaiting = OpenPrompt() == nullptr && RunningPrompt() != nullptr;
            CProxyAuthDlg second;
            waiter = second.Run();
        });
        When([] { return CProxyAuthDlg::WaitingRuns() == 1 && OpenPrompt() != nullptr; },
             [] { Answer(*OpenPrompt(), IDOK); });
    });
    CProxyAuthDlg first;
    EXPECT_EQ(first.Run(), IDOK);
    EXPECT_TRUE(hiddenWhileWaiting);
    EXPECT_EQ(waiter, kProxyAuthOtherOk);
}

// ---- real requests through squid ------------------------------------------------------------------

class Sink : public WEBUtils::CEventsDL {
public:
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override
    {
        ++errors;
        code = error->GetHResult();
    }
    void OnWebFinishedDL() override { ++finished; }
    int Reports() const { return finished + errors; }
    int finished = 0;
    int errors = 0;
    HRESULT code = 0;
};

ComPtr<SYSUtils::IStreamBufSolid> NewBody()
{
    ComPtr<SYSUtils::IStreamBufSolid> s;
    SYSUtils::NewStreamBufSolid(&s);
    return s;
}

class ProxyPromptPeers : public ProxyPrompt {
protected:
    void SetUp() override
    {
        ProxyPrompt::SetUp();
        ASSERT_TRUE(nginx.Start());
        ASSERT_TRUE(proxy.Start());
        UseProxy(proxy.port, CSettingsReg::CConn::kProxyUse, u"", u"");
        url = "http://127.0.0.1:" + std::to_string(nginx.port) + "/file.bin";
    }
    http_peers::Nginx nginx;
    http_peers::Squid proxy;
    std::string url;
    velmo_test::ScopedMainDlgHost mainDlg;

    void TwoRequestsOnePrompt(int button);
};

// Two web requests refused by the proxy at once: one prompt; OK lets both through with the entered
// credentials stored, Cancel gives both runs "cancelled".
void ProxyPromptPeers::TwoRequestsOnePrompt(int button)
{
    int shown = 0;
    bool answered = false;
    When([] { return OpenPrompt() != nullptr && CProxyAuthDlg::WaitingRuns() == 1; }, [&] {
        shown = OpenPrompts();
        answered = true;
        Answer(*OpenPrompt(), button);
    });
    Sink a, b;
    auto bodyA = NewBody(), bodyB = NewBody();
    ASSERT_TRUE(StartDLoadPic(url, bodyA, &a, NewUsage(), nullptr));
    ASSERT_TRUE(StartDLoadPic(url, bodyB, &b, NewUsage(), nullptr));
    if (button == IDOK) {
        ASSERT_TRUE(Run([&] { return a.Reports() > 0 && b.Reports() > 0; }));
        EXPECT_EQ(a.finished, 1);
        EXPECT_EQ(b.finished, 1);
        EXPECT_EQ(bodyA->GetSize(), http_peers::BinaryFile().size());
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.Load();
        EXPECT_EQ(conn.ProxyType, CSettingsReg::CConn::kProxyUseAuth);
        EXPECT_EQ(conn.ProxyUser, u"alice");
        EXPECT_EQ(conn.ProxyPassword, u"secret");
        EXPECT_EQ(mainDlg.loginIdles, 0);
    } else {
        // Both runs answered "cancelled": the sign-in pane went back to idle for each.
        ASSERT_TRUE(Run([&] { return answered && mainDlg.loginIdles == 2; })) << mainDlg.loginIdles;
    }
    EXPECT_EQ(shown, 1);
}

TEST_P(ProxyPromptPeers, TwoRequestsRefusedAtOnceShowOnePromptAndOkLetsBothThrough) { TwoRequestsOnePrompt(IDOK); }

TEST_P(ProxyPromptPeers, TwoRequestsRefusedAtOnceShowOnePromptAndCancelEndsBoth) { TwoRequestsOnePrompt(IDCANCEL); }

// The web request's prompt is on screen when the download thread needs credentials: the download's
// run waits for it on the GUI thread, and one prompt serves both. The entered credentials belong to
// the web request's prompt; the download, which did not show it, ends refused.
TEST_P(ProxyPromptPeers, ADownloadThreadAndAWebRequestShareOnePrompt)
{
    const std::string target = folder.Path() + "/video.flv";
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::pair<WPARAM, LPARAM>> statuses;
    HWND status = win::CreateWindowId([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_TRANSFER_FILE_STATUS)
            statuses.emplace_back(w, l);
        return 0;
    });
    auto finished = [&] {
        return !statuses.empty() && (statuses.back().first == kTransferDone || statuses.back().first == kTransferFailed);
    };
    int shown = 0;
    auto mgr = std::make_unique<CTransferFileMgrEx>();
    mgr->SetQuitEvent(quit);
    When([] { return OpenPrompt() != nullptr; }, [&] {
        ASSERT_TRUE(mgr->Start(win::Utf8ToUtf16(url), win::Utf8ToUtf16(target), status));
        When([] { return CProxyAuthDlg::WaitingRuns() == 1; }, [&] {
            shown = OpenPrompts();
            Answer(*OpenPrompt(), IDOK);
        });
    });
    Sink web;
    auto body = NewBody();
    ASSERT_TRUE(StartDLoadPic(url, body, &web, NewUsage(), nullptr));
    ASSERT_TRUE(Run([&] { return web.Reports() > 0 && finished(); }))
        << "shown " << shown << " web " << web.Reports() << " statuses " << statuses.size() << " waiting "
        << CProxyAuthDlg::WaitingRuns() << " open " << OpenPrompts();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(web.finished, 1);
    EXPECT_EQ(statuses.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, E_ACCESSDENIED}));
    EXPECT_FALSE(std::filesystem::exists(target));
    mgr.reset();
    win::DestroyWindowId(status);
    CloseHandle(quit);
}

INSTANTIATE_TEST_SUITE_P(Qt, ProxyPrompt, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
INSTANTIATE_TEST_SUITE_P(Qt, ProxyPromptPeers, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

} // namespace proxy_auth_wnd_tests
