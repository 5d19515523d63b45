// The main window's session upkeep on virtual timers and a stopped tick clock: the XMPP reconnect's
// schedule, the refresh and grace periods, the presence text and the connection-lost box; and, on a
// private Prosody, the reconnect after the server went and came back.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "model/GUIUsers.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "rosterui/tests/PanelTestSupport.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "testing/ScriptedHosts.h"
#include "testing/VirtualTimerLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT_PTR kReconnectTimer = 11;

// The reconnect delays' random numbers, scripted.
struct ScriptedRandom {
    static inline int next = 0;
    static int Next() { return next; }
    ScriptedRandom() : saved(CVelmoDlg::s_pfnReconnectRandom) { CVelmoDlg::s_pfnReconnectRandom = &Next; }
    ~ScriptedRandom() { CVelmoDlg::s_pfnReconnectRandom = saved; }
    int (*saved)();
};

// The window's timers and the tick clock move together, by hand only.
struct SessionClock {
    SessionClock()
    {
        win::ui::SetProcessGuiLoop(&loop);
        win::FreezeTickClock(true);
    }
    ~SessionClock()
    {
        win::ui::SetProcessGuiLoop(nullptr);
        win::FreezeTickClock(false);
        win::SetTickOffset(0);
    }
    void Pass(UINT ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        loop.Advance(ms);
    }
    win::ui::QtLoop qtLoop;
    testsupport::VirtualTimerLoop loop{qtLoop};
};

// The main window's log lines that contain `part`, in order.
std::vector<std::string> LogLines(const std::string& part)
{
    std::vector<std::string> lines;
    for (const log_tests::LogRecord& r : log_tests::ReadCurrentLog().records) {
        const std::string text = win::Utf16ToUtf8(r.text);
        if (r.file == u"VelmoDlg" && text.find(part) != std::string::npos)
            lines.push_back(text);
    }
    return lines;
}

class VelmoDlgSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dlg.CreateModeless());
        // Only the timers under test run.
        dlg.KillTimer(CVelmoDlg::kTimerTray);
        dlg.KillTimer(CVelmoDlg::kTimerHover);
        ASSERT_TRUE(log_tests::StartTestLog());
    }
    void TearDown() override
    {
        dlg.m_bSignedIn = FALSE;
        dlg.DestroyWindow();
    }
    // The reconnect timer fires exactly `ms` from now.
    void ExpectReconnectAfter(UINT ms)
    {
        const int fired = clock.loop.fired[kReconnectTimer];
        if (ms > 0) {
            clock.Pass(ms - 1);
            EXPECT_EQ(clock.loop.fired[kReconnectTimer], fired) << "early";
        }
        clock.Pass(1);
        EXPECT_EQ(clock.loop.fired[kReconnectTimer], fired + 1);
        EXPECT_FALSE(clock.loop.Armed(kReconnectTimer));
        EXPECT_EQ(dlg.m_nReconnectTimer, 0u);
        EXPECT_EQ(dlg.m_nReconnectPriority, 0);
        EXPECT_EQ(dlg.m_dwReconnectStart, 0u);
    }

    apptest::UserFolders user{"vses"};
    apptest::LogStop logStop;
    SessionClock clock;
    ScriptedRandom random;
    CVelmoDlg dlg{nullptr, nullptr};
};

// The delay lies within the bounds of the priority (the defaults for a 0 bound), placed by the random
// number; any other priority reconnects at the next turn of the loop. Signed out, the timer's
// reconnect is only logged.
TEST_F(VelmoDlgSession, TheReconnectDelayFollowsThePriorityBoundsAndTheRandomNumber)
{
    ScriptedRandom::next = 0;
    dlg.SetVelmoMode(OM_JABBER_DISCONNECTED); // the lost connection schedules priority 2 itself
    EXPECT_EQ(dlg.m_nReconnectPriority, 2);
    ExpectReconnectAfter(120000);
    struct Case {
        int priority;
        DWORD bounds[4];
        int random;
        UINT delay;
    } const cases[] = {
        {2, {0, 0, 0, 0}, 32767, 1799948}, {1, {0, 0, 0, 0}, 16384, 360000}, {1, {0, 0, 0, 0}, 0, 120000},
        {1, {30, 60, 0, 0}, 16384, 45000}, {2, {30, 60, 200, 400}, 8192, 250000}, {2, {30, 60, 0, 0}, 0, 120000},
        {3, {0, 0, 0, 0}, 16384, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.priority << " r=" << c.random);
        dlg.SetReconnectBounds(c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]);
        ScriptedRandom::next = c.random;
        dlg.HandlePriority4JReconnect(c.priority);
        EXPECT_EQ(dlg.m_nReconnectPriority, c.priority);
        ExpectReconnectAfter(c.delay);
    }
    const std::vector<std::string> ignored = LogLines("there was a call to reconnect to jabber");
    ASSERT_EQ(ignored.size(), std::size(cases) + 1);
    EXPECT_EQ(ignored.front(), "CVelmoDlg::MakeJabberReconnect() - there was a call to reconnect to jabber, but we "
                               "are not connected to the ISS --> ignored...");
    EXPECT_EQ(LogLines("Timeout arrived").size(), std::size(cases) + 1);
}

// A second scheduling counts the time since the first: the new delay less that time, or a reconnect at
// once when the time is past the new delay. Connected, nothing is scheduled; the connection's return
// cancels a schedule.
TEST_F(VelmoDlgSession, ASecondSchedulingCountsTheTimeSinceTheFirst)
{
    ScriptedRandom::next = 0;
    dlg.SetVelmoMode(OM_JABBER_DISCONNECTED);
    clock.Pass(100000);
    ScriptedRandom::next = 16384;
    dlg.HandlePriority4JReconnect(1); // 360 s less the 100 s gone
    ExpectReconnectAfter(260000);

    dlg.m_bSignedIn = TRUE;
    ScriptedRandom::next = 32767;
    dlg.HandlePriority4JReconnect(2);
    clock.Pass(200000);
    ScriptedRandom::next = 0;
    dlg.HandlePriority4JReconnect(1); // 120 s, less than the 200 s gone
    EXPECT_FALSE(clock.loop.Armed(kReconnectTimer));
    EXPECT_EQ(dlg.m_dwReconnectStart, 0u);
    EXPECT_EQ(dlg.m_nReconnectPriority, 1);
    EXPECT_EQ(LogLines("less then time over"),
              std::vector<std::string>{"CVelmoDlg::HandlePriority4JReconnect() : Priority is 1,  timeout (120000) "
                                       "less then time over (200000), make reconnect immediately"});
    EXPECT_EQ(LogLines("timer set to -80000"),
              std::vector<std::string>{
                  "CVelmoDlg::HandlePriority4JReconnect() : Priority is 1,  timeout is 120000, timer set to -80000"});

    dlg.HandlePriority4JReconnect(2);
    EXPECT_TRUE(clock.loop.Armed(kReconnectTimer));
    dlg.SetVelmoMode(OM_JABBER_CONNECTED);
    EXPECT_FALSE(clock.loop.Armed(kReconnectTimer)) << "the connection's return cancels the schedule";
    EXPECT_EQ(dlg.m_nReconnectPriority, 0);
    EXPECT_EQ(dlg.m_dwReconnectStart, 0u);
    dlg.HandlePriority4JReconnect(1);
    EXPECT_FALSE(clock.loop.Armed(kReconnectTimer)) << "connected: nothing to schedule";
}

// The refresh period is the reply's minutes or a day; the grace period the reply's minutes or seven
// days, plus 30 s. Each is kept and armed as its timer.
TEST_F(VelmoDlgSession, TheRefreshAndGracePeriodsArmTheirTimers)
{
    struct Case {
        bool grace;
        LONG minutes;
        DWORD ms;
    } const cases[] = {{false, 0, 86400000}, {false, 5, 300000}, {false, -3, 86400000},
                       {true, 0, 604830000}, {true, 1, 90000},   {true, 2, 150000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.grace << " " << c.minutes);
        const UINT_PTR id = c.grace ? 13 : 12;
        if (c.grace)
            dlg.StartGracePeriodTimer(c.minutes);
        else
            dlg.StartUpdatePeriodTimer(c.minutes);
        EXPECT_EQ(c.grace ? dlg.m_dwGracePeriod : dlg.m_dwUpdatePeriod, c.ms);
        const int fired = clock.loop.fired[id];
        clock.Pass(c.ms - 1);
        EXPECT_EQ(clock.loop.fired[id], fired);
        clock.Pass(1);
        EXPECT_EQ(clock.loop.fired[id], fired + 1);
    }
    EXPECT_EQ(LogLines("StartGracePeriodTimer() - adding").front(),
              "CVelmoDlg::StartGracePeriodTimer() - adding 30 seconds to timer and setting timer with [604830000] in "
              "miliseconds");
}

// The presence text: "Reconnecting" while offline when the connection counts, else the presence's own
// name; parentheses when asked.
TEST_F(VelmoDlgSession, ThePresenceTextShowsTheReconnectWhileOffline)
{
    dlg.SetVelmoMode(OM_JABBER_CONNECTED);
    EXPECT_EQ(dlg.GetStatusText(2, true, true), u"(Online)");
    EXPECT_EQ(dlg.GetStatusText(-1, true, false), u"Offline");
    EXPECT_EQ(dlg.GetStatusText(9, true, false), u"Unknown");
    dlg.SetVelmoMode(OM_JABBER_DISCONNECTED);
    EXPECT_EQ(dlg.GetStatusText(2, true, true), u"(Reconnecting)");
    EXPECT_EQ(dlg.GetStatusText(4, false, true), u"(Away)");
}

// Connected, the box is not shown; otherwise it tells of the lost connection over the asking window,
// with its "Learn more..." link, and the request stops.
TEST_F(VelmoDlgSession, TheConnectionLostBoxShowsOnlyWhileOffline)
{
    velmo_test::ScriptedDialogHost boxes;
    win::ui::Window asking;
    dlg.SetVelmoMode(OM_JABBER_CONNECTED);
    EXPECT_FALSE(dlg.ShowConnectionLostDlg(&asking));
    EXPECT_TRUE(boxes.boxes.empty());
    dlg.SetVelmoMode(OM_JABBER_DISCONNECTED);
    EXPECT_TRUE(dlg.ShowConnectionLostDlg(&asking));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const auto& box = boxes.boxes.front();
    EXPECT_EQ(box.kind, kMsgBoxOk);
    EXPECT_EQ(box.caption, u"Velmo");
    EXPECT_EQ(box.text, u"Velmo lost its connection and cannot complete this request. Please try again later when "
                        u"the connection is restored.");
    EXPECT_EQ(box.link, u"Learn more...");
    EXPECT_EQ(box.helpTopic, 81);
    EXPECT_EQ(box.parent, asking.GetSafeHwnd());
    // An address that is no window of the program gives the box no owner.
    int notAWindow = 0;
    EXPECT_TRUE(dlg.ShowConnectionLostDlg(&notAWindow));
    EXPECT_EQ(boxes.boxes.back().parent, nullptr);
}

} // namespace

namespace jabber_worker_tests {
namespace {

class MainWindowReconnect : public JabberCtxVelmoPeers {
protected:
    apptest::UserFolders folders{"vrec"};
};

// Signed in, the server goes: offline mode and the schedule within priority 2's bounds; the restarted
// server is reached when the timer fires, which ends offline mode and the schedule. Signed out, a
// reconnect is only logged.
TEST_P(MainWindowReconnect, TheServersReturnIsReachedWhenTheReconnectTimerFires)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    testsupport::VirtualTimerLoop timers(*loop);
    win::ui::SetProcessGuiLoop(&timers);
    ScriptedRandom random;
    ScriptedRandom::next = 16384;
    {
        CMainDlgHost mainHost(jab.get(), nullptr);
        ASSERT_TRUE(mainHost.Create());
        CVelmoDlg* dlg = mainHost.MainDlg();
        dlg->m_bSignedIn = TRUE;
        dlg->SetVelmoMode(OM_JABBER_CONNECTED);
        GetSignedInUser()->m_sPassword = u"pw-alice";

        jab->realErrors = true;
        const uint16_t port = prosody.Port();
        prosody.Stop();
        ASSERT_TRUE(Run([&] { return dlg->GetVelmoMode() == OM_JABBER_DISCONNECTED; })) << dlg->GetVelmoMode();
        ASSERT_TRUE(timers.Armed(kReconnectTimer));
        EXPECT_EQ(dlg->m_nReconnectPriority, 2);

        // The server comes back; its address is handed to the context as a sign-in reply would.
        ASSERT_TRUE(StartServer());
        jab->ReadXmppTag(u"localhost:" + win::Utf8ToUtf16(std::to_string(prosody.Port())));
        (void)port;
        jab->calls.clear();
        timers.Advance(959999); // 120 s + half of the 1680 s range, less 1 ms
        EXPECT_TRUE(timers.Armed(kReconnectTimer));
        timers.Advance(1);
        EXPECT_FALSE(timers.Armed(kReconnectTimer));
        ASSERT_TRUE(Run([&] { return dlg->GetVelmoMode() == OM_JABBER_CONNECTED; }, 30000))
            << ::testing::PrintToString(jab->calls) << prosody.Log();
        EXPECT_TRUE(jab->IsConnected());
        EXPECT_EQ(dlg->m_nReconnectTimer, 0u);
        EXPECT_EQ(dlg->m_nReconnectPriority, 0);

        dlg->m_bSignedIn = FALSE;
        jab->calls.clear();
        dlg->MakeJabberReconnect();
        EXPECT_TRUE(jab->calls.empty()) << ::testing::PrintToString(jab->calls);
    }
    win::ui::SetProcessGuiLoop(loop.get());
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowReconnect);

} // namespace
} // namespace jabber_worker_tests
