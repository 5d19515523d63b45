// The main window hosts the relay server: it listens from the window's start on the configured ports,
// the call manager learns them, the sign-in starts one port mapping on a real UPnP router (miniupnpd,
// in a network of its own beside the test's), whose moved ports restart the server through the GUI task
// queue, and a new local address of the XMPP connection starts the mapping again.
#include "app/VelmoDlg.h"

#include "relayserver/AvsServerPlus.h"
#include "relayserver/tests/RelayPeers.h"
#include "runtime/RegSettings.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/ListeningPorts.h"
#include "testing/MiniUpnpd.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "vcall/VideoCallMgr.h"

#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace velmo_dlg_relay_server_test {

namespace {

using testsupport::MiniUpnpd;
using Ports = std::tuple<WORD, WORD, WORD>;

std::set<std::string> Listening() { return testsupport::ListeningPorts(); }

class MainWindowRelayServer : public services_tests::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        CVelmoDlg::s_bHostRelayServer = true;
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(conn.WriteDword(u"Port", 6000));
        ASSERT_TRUE(conn.WriteDword(u"Port443AltInc", 1));
    }
    void TearDown() override
    {
        CVelmoDlg::s_bHostRelayServer = false;
        ServicesTest::TearDown();
    }
    static Ports Reported(CVideoCallMgr& mgr) { return {mgr.m_LocalPorts[0], mgr.m_LocalPorts[1], mgr.m_LocalPorts[2]}; }
};

TEST_P(MainWindowRelayServer, ListensMapsAndRestartsOnMovedPorts)
{
    if (testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::ApartSetup(), MiniUpnpd::kApartUnshare))
        return;
    MiniUpnpd upnpd(true);
    ASSERT_TRUE(upnpd.Start());
    ASSERT_TRUE(MiniUpnpd::MapFor(MiniUpnpd::kOtherComputer, 443, "TCP"));
    {
        CVelmoDlg dlg(nullptr, nullptr);
        CAvsServerPlus* server = dlg.AvsServer();
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(Listening(), (std::set<std::string>{"tcp:443", "udp:443", "tcp:6000", "udp:6000"}));
        EXPECT_EQ(Reported(dlg.CallMgr()), Ports(6000, 443, 6001));

        // The XMPP connection's address, before any sign-in: stored, no mapping yet.
        dlg.SetIPInternal(u"192.168.7.1");
        EXPECT_EQ(server->LocalAddress(), "192.168.7.1");
        EXPECT_EQ(dlg.CallMgr().m_LocalAddress, u"192.168.7.1");
        EXPECT_EQ(server->PortMappingRuns(), 0u);

        // Two sign-ins, one mapping; 443 belongs to another computer, so the server restarts without it.
        dlg.EnablePortMapping(true);
        dlg.EnablePortMapping(false);
        EXPECT_EQ(server->PortMappingRuns(), 1u);
        EXPECT_FALSE(server->UseRouterLibrary()) << "the second reply's choice is kept";
        ASSERT_TRUE(Run([&] { return Reported(dlg.CallMgr()) == Ports(6000, 0, 6001); }, 60000));
        EXPECT_EQ(Listening(), (std::set<std::string>{"tcp:6000", "udp:6000"}));
        EXPECT_EQ(server->MainPort(), 0);

        // The same address again changes nothing; a new one starts the mapping again, once.
        dlg.SetIPInternal(u"192.168.7.1");
        EXPECT_EQ(server->PortMappingRuns(), 1u);
        dlg.SetIPInternal(u"192.168.7.3");
        EXPECT_EQ(server->PortMappingRuns(), 2u);
        EXPECT_EQ(server->LocalAddress(), "192.168.7.3");
        EXPECT_EQ(dlg.GetIPInternal(), u"192.168.7.3");
    }
    EXPECT_TRUE(Listening().empty()) << "the window's end stops the server";
}

// The call's session id the call side sends to the main window becomes the group the hosted server
// accepts at relay login: another group is refused (result 3), the announced one logs in.
TEST_P(MainWindowRelayServer, TheAnnouncedSessionIdIsTheGroupRelayLoginsNeed)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    using namespace relay_peers;
    CVelmoDlg dlg(nullptr, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    ASSERT_NE(dlg.AvsServer(), nullptr);
    const std::u16string session = u"S1";
    EXPECT_EQ(dlg.SendMessage(WM_NEW_SESSION_ID, reinterpret_cast<WPARAM>(&session), 0), 0);
    const auto login = [](RawClient& client, const std::u16string& group) -> int {
        if (!client.Send(Hello({4})))
            return -1;
        client.ReadRecord();
        client.ReadRecord();
        CAvsMsg_LOGIN2 l;
        l.m_strUserId = u"carol";
        l.m_strInstanceId = u"i1";
        l.m_strSessionId = group;
        l.m_bVersion = 7;
        l.m_bClientType = 2;
        if (!client.Send(AppData(Frame(l))))
            return -1;
        CObjPtr<CAvsMsg> m = FromRecord(client.ReadRecord());
        return m && m->GetType() == AVSMSGID_LOGIN_RES ? static_cast<CAvsMsg_LOGIN_RES*>(m.Get())->m_wResult : -1;
    };
    RawClient other(6000), announced(6000);
    ASSERT_TRUE(other.connected && announced.connected);
    EXPECT_EQ(login(other, u"S2"), 3);
    EXPECT_EQ(login(announced, u"S1"), 0);
}

INSTANTIATE_TEST_SUITE_P(Loops, MainWindowRelayServer, ::testing::Values(win::ui::GuiLoopKind::Qt),
                         services_tests::LoopName);

} // namespace

} // namespace velmo_dlg_relay_server_test
