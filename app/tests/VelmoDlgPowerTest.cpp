// The main window and the machine's sleep, as logind tells of it on a private bus (python3-dbusmock's
// logind template): sleep disconnects the XMPP context and stops the hosted relay server, waking arms the
// reconnect after two minutes, and a call while connected holds a sleep inhibitor.
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "im/JabberCtxVelmo.h"
#include "platform/ui/PowerEvents.h"
#include "relayserver/AvsServerPlus.h"
#include "runtime/RegSettings.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/ListeningPorts.h"
#include "testing/PipeProcess.h"
#include "testing/RunTool.h"
#include "testing/VirtualTimerLoop.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace velmo_dlg_power_test {

namespace {

// The service's context, connected until it is told to disconnect.
class ConnectedCtx : public CJabberCtxVelmo {
public:
    bool connected = true;
    int disconnects = 0;
    bool IsConnected() override { return connected; }
    void Disconnect(bool clearServers) override
    {
        ++disconnects;
        connected = false;
        CJabberCtxVelmo::Disconnect(clearServers);
    }
};

class MainWindowPower : public services_tests::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        CVelmoDlg::s_bHostRelayServer = true;
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(conn.WriteDword(u"Port", 6000));
        ASSERT_TRUE(conn.WriteDword(u"Port443AltInc", 0));
    }
    void TearDown() override
    {
        CVelmoDlg::s_bHostRelayServer = false;
        ServicesTest::TearDown();
    }
    // A bus of the test's own with logind's stand-in on it, as the system bus.
    void StartLogind()
    {
        ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address"}));
        std::string address;
        ASSERT_TRUE(bus.ReadLine(address)) << bus.Transcript();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", address);
        callLog = dir.Path() + "/logind.log";
        ASSERT_TRUE(logind.Start({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind", "-l", callLog}));
        const testsupport::ToolRun wait =
            testsupport::RunTool({"gdbus", "wait", "--system", "--timeout", "20", "org.freedesktop.login1"});
        ASSERT_EQ(wait.status, 0) << wait.err;
    }
    // logind's stand-in sends PrepareForSleep(start).
    void Sleep(bool start)
    {
        const testsupport::ToolRun sent = testsupport::RunTool(
            {"gdbus", "call", "--system", "--dest", "org.freedesktop.login1", "--object-path", "/org/freedesktop/login1",
             "--method", "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.login1.Manager", "PrepareForSleep",
             "b", start ? "[<true>]" : "[<false>]"});
        ASSERT_EQ(sent.status, 0) << sent.err;
    }
    std::string CallLog() const
    {
        std::ifstream in(callLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::TempFolder dir{"velmo-power"};
    testsupport::EnvGuard env;
    testsupport::PipeProcess bus;
    testsupport::PipeProcess logind;
    std::string callLog;
};

// Sleep while connected: the context disconnects, offline mode begins and the relay server stops
// listening; waking arms timer 14, whose expiry after two minutes starts the server again and
// reconnects. A call while connected holds logind's sleep block until the call is over.
TEST_P(MainWindowPower, SleepEndsTheConnectionAndWakingReconnectsAfterTwoMinutes)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartLogind());
    testsupport::VirtualTimerLoop timers(*loop);
    win::ui::SetProcessGuiLoop(&timers);
    {
        ConnectedCtx jabber;
        CVelmoDlg dlg(&jabber, nullptr);
        ASSERT_TRUE(dlg.CreateModeless());
        ASSERT_TRUE(dlg.StartPowerEvents());
        dlg.m_bSignedIn = TRUE;
        dlg.SetVelmoMode(OM_JABBER_CONNECTED);
        ASSERT_TRUE(testsupport::ListeningPorts().count("tcp:6000"));

        dlg.CallMgr().m_bNoCall = 0;
        dlg.UpdateSleepBlock();
        EXPECT_NE(CallLog().find("Inhibit \"sleep\" \"Velmo\""), std::string::npos) << CallLog();
        EXPECT_NE(CallLog().find("\"block\""), std::string::npos) << CallLog();
        EXPECT_TRUE(dlg.PowerWatch()->IsSleepBlocked());
        dlg.CallMgr().m_bNoCall = 1;
        dlg.UpdateSleepBlock();
        EXPECT_FALSE(dlg.PowerWatch()->IsSleepBlocked());

        Sleep(true);
        ASSERT_TRUE(Run([&] { return jabber.disconnects > 0; })) << CallLog();
        EXPECT_EQ(dlg.GetVelmoMode(), OM_JABBER_DISCONNECTED);
        EXPECT_TRUE(dlg.m_bSuspendedWhileConnected);
        EXPECT_FALSE(testsupport::ListeningPorts().count("tcp:6000"));

        Sleep(false);
        ASSERT_TRUE(Run([&] { return timers.Armed(14); }));
        EXPECT_TRUE(dlg.m_bResumedFromSleep);
        dlg.KillTimer(11); // the lost connection's own schedule is not under test here
        timers.Advance(119999);
        EXPECT_FALSE(testsupport::ListeningPorts().count("tcp:6000"));
        timers.Advance(1);
        EXPECT_FALSE(timers.Armed(14));
        EXPECT_FALSE(dlg.m_bResumedFromSleep);
        EXPECT_TRUE(testsupport::ListeningPorts().count("tcp:6000")) << "the server listens again";
        dlg.m_bSignedIn = FALSE;
        dlg.DestroyWindow();
    }
    win::ui::SetProcessGuiLoop(loop.get());
}

// Asked before sleeping, the window refuses during a call while connected and agrees otherwise.
TEST_P(MainWindowPower, TheSleepQuestionIsRefusedOnlyDuringACallWhileConnected)
{
    ConnectedCtx jabber;
    CVelmoDlg::s_bHostRelayServer = false;
    CVelmoDlg dlg(&jabber, nullptr);
    dlg.CallMgr().m_bNoCall = 0;
    EXPECT_EQ(dlg.OnPowerBroadcast(win::ui::PBT_APMQUERYSUSPEND, 0), win::ui::BROADCAST_QUERY_DENY);
    jabber.connected = false;
    EXPECT_EQ(dlg.OnPowerBroadcast(win::ui::PBT_APMQUERYSUSPEND, 0), TRUE);
    dlg.CallMgr().m_bNoCall = 1;
    jabber.connected = true;
    EXPECT_EQ(dlg.OnPowerBroadcast(win::ui::PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_TRUE(dlg.m_bSuspendedWhileConnected);
}

INSTANTIATE_TEST_SUITE_P(Loops, MainWindowPower, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

} // namespace velmo_dlg_power_test
