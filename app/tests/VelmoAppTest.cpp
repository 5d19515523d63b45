// The application object in this process: start-up options, the loop's message and idle handling,
// the statistics other threads hand over, and the crash handlers.
#include "app/Velmo.h"
#include "services/WorkerRuntime.h"

#include "platform/ui/GuiLoopFactory.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "services/UsageReporting.h"
#include "services/VelmoStatistics.h"
#include "services/MainDlgEvents.h"
#include "model/GUIUsers.h"
#include "model/PhoneBook.h"
#include "model/VCLRMgr.h"
#include "runtime/Observer.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/TestInterpreter.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace velmo_app_test {

namespace {

namespace fs = std::filesystem;

// A command text as the command window's interpreter got it.
struct Command {
    // Sent as by the command window itself.
    bool fromSelf;
    bool trusted;
    std::u16string text;
};

class VelmoApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app.m_makeLoop = [] { return win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless); };
        // The real command window, with an interpreter that only notes what it is given.
        AppFactories factories;
        factories.makeCmdWnd = [this] {
            auto wnd = std::make_unique<CCmdWnd>();
            wnd->SetInterpreter(apptest::Interpreter([this](CCmdWnd::ClientState& client, const std::u16string& text) {
                m_commands.push_back({client.Key() == client.Window().GetSafeHwnd(), client.trusted, text});
            }));
            return wnd;
        };
        SetAppFactories(factories);
    }
    void TearDown() override { SetAppFactories({}); }

    apptest::UserFolders m_user{"va"};
    const fs::path& m_root = m_user.root;
    std::vector<Command> m_commands;
    CVelmoApp m_app;
};

TEST_F(VelmoApp, TheDelayWaitsBeforeAnyWindowAndStatisticsOfOtherThreadsArrive)
{
    std::vector<DWORD> sleeps;
    bool windowDuringDelay = true;
    m_app.m_sleep = [&](DWORD ms) {
        sleeps.push_back(ms);
        windowDuringDelay = m_app.CmdWnd() != nullptr || m_app.MainDlg() != nullptr;
    };
    ASSERT_TRUE(m_app.InitInstance({u"minimized", u"delay=2"}));
    EXPECT_NE(WorkerRuntime::Instance(), nullptr) << "web requests and XMPP tasks have their worker";
    EXPECT_EQ(sleeps, std::vector<DWORD>{2000});
    EXPECT_FALSE(windowDuringDelay);
    EXPECT_TRUE(m_app.StartMinimized());
    ASSERT_NE(m_app.CmdWnd(), nullptr);
    ASSERT_NE(m_app.MainDlg(), nullptr);

    // A statistic posted by a worker reaches the statistics object through the loop.
    ASSERT_NE(GetVelmoStatistics(), nullptr);
    const int before = GetVelmoStatistics()->GetValue(26);
    std::thread worker([] { PostStatistic(26, 1); });
    worker.join();
    win::ui::IGuiLoop& loop = *m_app.Loop();
    ASSERT_TRUE(loop.RunUntil([&] { return GetVelmoStatistics()->GetValue(26) == before + 1; }, testsupport::kWaitLimitMs));

    // With the main window in place, window messages are dispatched.
    int seen = 0;
    HWND hwnd = win::CreateWindowId([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++seen; });
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    ASSERT_TRUE(loop.RunUntil([&] { return seen == 1; }, testsupport::kWaitLimitMs));
    win::DestroyWindowId(hwnd);

    // These arguments make no command line for the own command window.
    EXPECT_TRUE(m_commands.empty());
    m_app.Quit();
    m_app.Run();
    EXPECT_EQ(m_app.ExitInstance(), 0);
    EXPECT_EQ(m_app.CmdWnd(), nullptr);
    EXPECT_EQ(WorkerRuntime::Instance(), nullptr);
}

TEST_F(VelmoApp, TheOwnUrlAndASecondStartReachTheOwnCommandWindowAsTheWindowItself)
{
    ASSERT_TRUE(m_app.InitInstance({u"velmo:?call?alice"}));
    ASSERT_EQ(m_commands.size(), 1u);
    EXPECT_EQ(m_commands[0].text, u"CALL alice");

    // A second start (this same executable) hands its command line over and ends.
    CVelmoApp second;
    bool secondIsFirst = true;
    std::thread start([&] { secondIsFirst = second.IsFirstInstance(); });
    const bool arrived = m_app.Loop()->RunUntil([&] { return m_commands.size() == 2; }, testsupport::kWaitLimitMs);
    start.join();
    ASSERT_TRUE(arrived);
    EXPECT_FALSE(secondIsFirst);
    EXPECT_EQ(m_commands[1].text, u"ACTIVATE");
    // Both came as from the command window itself: trusted, and never answered.
    for (const Command& c : m_commands) {
        EXPECT_TRUE(c.fromSelf);
        EXPECT_TRUE(c.trusted);
    }
    EXPECT_EQ(m_app.ExitInstance(), 0);
}

TEST_F(VelmoApp, AMainWindowThatCannotBeMadeEndsStartUp)
{
    struct Refusing : IAppMainDlg {
        bool Create() override { return false; }
        bool IsWindow() const override { return false; }
    };
    AppFactories factories;
    factories.makeMainDlg = [](CJabberCtxVelmo*, CJabberCtxFacebook*) { return std::make_unique<Refusing>(); };
    SetAppFactories(factories);
    EXPECT_FALSE(m_app.InitInstance({}));
    EXPECT_EQ(m_app.Steps().back(), u"CVelmoApp::InitInstance() - the main window could not be created");
    EXPECT_EQ(m_app.MainDlg(), nullptr);
    EXPECT_EQ(m_app.ExitInstance(), 0);
}

TEST_F(VelmoApp, TheViewerRunsAsTheMainWindowAndEndsTheProgram)
{
    const std::string flv = (m_root / "home" / "a b.Flv").string();
    std::ofstream(flv) << "FLV";
    std::u16string played;
    bool messagesPass = false;
    AppFactories factories;
    factories.runVideoMessageViewer = [&](const std::u16string& file) {
        played = file;
        MSG msg{};
        messagesPass = !m_app.PreTranslateMessage(msg);
    };
    SetAppFactories(factories);
    EXPECT_FALSE(m_app.InitInstance({win::Utf8ToUtf16(flv)}));
    EXPECT_EQ(played, win::Utf8ToUtf16(flv));
    EXPECT_TRUE(messagesPass);
    EXPECT_EQ(m_app.CmdWnd(), nullptr);
    EXPECT_EQ(m_app.ExitInstance(), 0);
}

TEST(VelmoAppOptions, MinimizedIsTheFirstArgumentInAnyCase)
{
    struct Case {
        std::vector<std::u16string> args;
        bool minimized;
    };
    for (const Case& c : std::vector<Case>{{{u"minimized"}, true},
                                           {{u"MiniMized", u"x"}, true},
                                           {{u"x", u"minimized"}, false},
                                           {{u"minimized2"}, false},
                                           {{}, false}})
        EXPECT_EQ(CVelmoApp::IsMinimizedOption(c.args), c.minimized) << c.args.size();
}

TEST(VelmoAppOptions, WithoutAMainWindowEveryMessageIsHandled)
{
    CVelmoApp app;
    MSG msg{};
    msg.message = WM_USER + 5;
    EXPECT_TRUE(app.PreTranslateMessage(msg));
    EXPECT_FALSE(app.OnIdle(0));
}

TEST(VelmoAppCrash, AnExceptionNobodyCatchesEndsWithMinusTwo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CVelmoApp app;
            std::thread([] { throw 1; }).join();
        },
        ::testing::ExitedWithCode(kExitUnhandledException), "");
}

TEST(VelmoAppCrash, APureVirtualCallEndsWithMinusThree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PureCallHandler(), ::testing::ExitedWithCode(kExitPureCall), "");
}

} // namespace

namespace {
// Keeps the signed-in-user events the history stores hear.
struct UserChangeLog : CObserver {
    ~UserChangeLog() override { DetachAll(); }
    void OnNotify(CEvtBase* event) override
    {
        if (event->GetType() == EvtId::CHistoryEvt_CUSER_LOGIN) {
            auto* e = static_cast<CHistoryEvt_CUSER_LOGIN*>(event);
            seen.emplace_back(e->m_SignedIn, e->m_UserName);
        }
        CObserver::OnNotify(event);
    }
    std::vector<std::pair<int32_t, std::u16string>> seen;
};
} // namespace

// The history stores hear the signed-in user's name after a sign-in and 0 with no name after the
// sign-out, at once; each time the phone book and the recorded calls of the old user are let go.
TEST(HistoryUserChange, TellsTheStoresAndLetsTheUsersStoresGo)
{
    apptest::UserFolders user("hu");
    InitContactModel();
    CObjPtr<CGUIUser> me = GetSignedInUser();
    me->SetJid(u"ann@velmo.test");
    UserChangeLog log;
    me->Attach(&log);
    for (int signedIn : {1, 0}) {
        SCOPED_TRACE(signedIn);
        hist::CPhoneBook::GetInstance();
        hist::CVCLRMgr::GetInstance();
        NotifyHistoryUserChanged(signedIn, signedIn ? 0 : 1);
        EXPECT_FALSE(hist::CPhoneBook::HasInstance());
        EXPECT_FALSE(hist::CVCLRMgr::HasInstance());
    }
    using Seen = std::vector<std::pair<int32_t, std::u16string>>;
    EXPECT_EQ(log.seen, (Seen{{1, me->GetUserName()}, {0, u""}}));
    EXPECT_FALSE(me->GetUserName().empty());
    me->Detach(&log);
    me->SetJid(u"");
}

} // namespace velmo_app_test
