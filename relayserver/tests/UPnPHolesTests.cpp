// The ports a mapping run chooses and the mappings it adds, against a real UPnP router (miniupnpd)
// in a network of the test's own; upnpc maps ports for another computer first and reads back.
#include "relayserver/UPnPHoles.h"

#include "runtime/ComPtr.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"
#include "testing/MiniUpnpd.h"
#include "testing/NetNamespace.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::MiniUpnpd;

CUPnPHoles::AbortFlag NoAbort() { return std::make_shared<std::atomic<LONG>>(0); }

struct PreMap {
    const char* client;
    int port;
    const char* protocol;
};

struct Row {
    const char* name;
    std::vector<PreMap> before;
    WORD mainPort, configPort, udpPort; // what the run settles on
    std::set<std::string> ours;         // this computer's mappings on the router afterwards
};

std::string Line(const char* protocol, int port)
{
    const std::string p = std::to_string(port);
    return std::string(protocol) + " " + p + "->192.168.7.1:" + p + " 'Velmo " + protocol + " port " + p + "'";
}

const Row kRows[] = {
    {"Free", {}, 443, 6000, 6001,
     {Line("TCP", 443), Line("UDP", 443), Line("TCP", 6000), Line("UDP", 6000), Line("UDP", 6001)}},
    {"MainTakenElsewhere", {{MiniUpnpd::kOtherComputer, 443, "TCP"}}, 0, 6000, 6001,
     {Line("TCP", 6000), Line("UDP", 6000), Line("UDP", 6001)}},
    // 6001 is free for both now, so config takes it and the datagram port passes over it.
    {"ConfigTakenElsewhere", {{MiniUpnpd::kOtherComputer, 6000, "UDP"}}, 443, 6001, 6002,
     {Line("TCP", 443), Line("UDP", 443), Line("TCP", 6001), Line("UDP", 6001), Line("UDP", 6002)}},
    // Ports already forwarded to this computer's same port count as free; the router keeps their
    // earlier names.
    {"AlreadyOurs", {{MiniUpnpd::kLanAddress, 6000, "TCP"}, {MiniUpnpd::kLanAddress, 443, "UDP"}}, 443, 6000, 6001,
     {Line("TCP", 443), "UDP 443->192.168.7.1:443 'libminiupnpc'", "TCP 6000->192.168.7.1:6000 'libminiupnpc'",
      Line("UDP", 6000), Line("UDP", 6001)}},
};

class UPnPHolesTest : public ::testing::TestWithParam<Row> {};

TEST_P(UPnPHolesTest, ChoosesFreePortsAndMapsThem)
{
    if (testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::NamespaceSetup()))
        return;
    const Row& row = GetParam();
    MiniUpnpd upnpd;
    ASSERT_TRUE(upnpd.Start());
    for (const PreMap& pre : row.before)
        ASSERT_TRUE(MiniUpnpd::MapFor(pre.client, pre.port, pre.protocol));

    ComPtr<CUPnPHoles> holes(new CUPnPHoles(443, 6000, 6001, MiniUpnpd::kLanAddress, NoAbort()));
    holes->OpenAll();
    EXPECT_EQ(holes->MainPort(), row.mainPort);
    EXPECT_EQ(holes->ConfigPort(), row.configPort);
    EXPECT_EQ(holes->UdpPort(), row.udpPort);
    EXPECT_EQ(holes->LocalAddress(), MiniUpnpd::kLanAddress);

    std::set<std::string> ours;
    const std::set<std::string> listed = MiniUpnpd::Mappings(MiniUpnpd::List());
    for (const std::string& mapping : listed)
        if (mapping.find("->192.168.7.1:") != std::string::npos)
            ours.insert(mapping);
    EXPECT_EQ(ours, row.ours);
    EXPECT_EQ(listed.size(), ours.size() + (row.before.size() - (row.name == std::string("AlreadyOurs") ? 2 : 0)))
        << "the other computer's mappings stay";
    holes = nullptr;
    EXPECT_EQ(MiniUpnpd::Mappings(MiniUpnpd::List()), listed) << "the router keeps the mappings";
}

INSTANTIATE_TEST_SUITE_P(Rows, UPnPHolesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Without a router nothing moves and nothing is mapped.
TEST(UPnPHolesNoRouter, KeepsThePorts)
{
    if (testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::NamespaceSetup()))
        return;
    ComPtr<CUPnPHoles> holes(new CUPnPHoles(443, 6000, 6001, MiniUpnpd::kLanAddress, NoAbort()));
    holes->OpenAll(300);
    EXPECT_EQ(holes->MainPort(), 443);
    EXPECT_EQ(holes->ConfigPort(), 6000);
    EXPECT_EQ(holes->UdpPort(), 6001);
}

// The router-library step reads its settings and, finding no library, leaves the mapping to UPnP:
// "zConf" non-zero skips the look-up (and its log path), absent or 0 looks with "RouterConfig Log".
TEST(UPnPHolesRouterLibrary, ReadsItsSettingsAndFallsBackToUPnP)
{
    testsupport::TempFolder folder("velmo-holes");
    testsupport::EnvGuard env;
    env.Set("XDG_CONFIG_HOME", folder.Path());
    const LONG savedMode = CRegSettings::GetIniModeFlag();
    CRegSettings::SetIniModeFlag(0);
    CRegSettings general;
    ASSERT_TRUE(general.OpenSection(u"General", true, KEY_ALL_ACCESS));
    ASSERT_TRUE(general.WriteString(u"RouterConfig Log", u"/tmp/router.log"));
    struct Row {
        const char* what;
        DWORD zConf; // -1: not stored
        const char16_t* logPath;
    };
    for (const Row& row : {Row{"absent", DWORD(-1), u"/tmp/router.log"}, Row{"0", 0, u"/tmp/router.log"},
                           Row{"1: off", 1, u""}}) {
        SCOPED_TRACE(row.what);
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\Conn", true, KEY_ALL_ACCESS));
        if (row.zConf == DWORD(-1))
            conn.DeleteValue(u"zConf");
        else
            ASSERT_TRUE(conn.WriteDword(u"zConf", row.zConf));
        ComPtr<CUPnPHoles> holes(new CUPnPHoles(443, 6000, 6001, MiniUpnpd::kLanAddress, NoAbort()));
        EXPECT_FALSE(holes->LoadRouterLibrary());
        EXPECT_FALSE(holes->m_routerLibrary);
        EXPECT_EQ(holes->m_routerLog, row.logPath);
    }
    CRegSettings::SetIniModeFlag(savedMode);
}

} // namespace
