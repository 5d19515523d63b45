// The hosted relay server's listening ports from the settings, checked with `ss` in a network of the
// test's own (443 and the configured ports are fixed).
#include "relayserver/AvsServerPlus.h"

#include "netutils/tests/RelaySockTestSupport.h"
#include "runtime/RegSettings.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

using namespace relaysock_tests;

namespace {

using Ports = std::tuple<WORD, WORD, WORD>;

// "tcp:443", "udp:37674", ... for every socket that listens (TCP) or is bound (UDP) here.
std::set<std::string> Listening()
{
    const testsupport::ToolRun run = testsupport::RunShell("ss -ltnuH");
    std::set<std::string> out;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string proto, state, recv, send, local;
        if (!(fields >> proto >> state >> recv >> send >> local))
            continue;
        out.insert(proto + ":" + local.substr(local.rfind(':') + 1));
    }
    return out;
}

class AvsServerPlusTest : public AsyncSockTest {
protected:
    void SetUp() override
    {
        AsyncSockTest::SetUp();
        server = std::make_unique<CAvsServerPlus>(
            Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)),
            [this](WORD config, WORD main, WORD udp) { reports.emplace_back(config, main, udp); });
    }
    void TearDown() override
    {
        server.reset();
        EXPECT_EQ(CListenState::GetCount(), 0);
        AsyncSockTest::TearDown();
    }
    // A stored -1 counts as no value.
    static void StoreConn(const char16_t* name, std::optional<DWORD> value)
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(reg.WriteDword(name, value.value_or(DWORD(-1))));
    }

    std::unique_ptr<CAvsServerPlus> server;
    std::vector<Ports> reports;
};

TEST_F(AvsServerPlusTest, ListensOnThePortsTheSettingsChoose)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    struct Row {
        const char* what;
        std::optional<DWORD> port, port443AltInc;
        std::set<std::string> listening;
        Ports reported;
    };
    const std::vector<Row> rows = {
        {"nothing stored", {}, {}, {"tcp:443", "udp:443", "tcp:37674", "udp:37674"}, {37674, 443, 37675}},
        {"Port 443", 443, {}, {"tcp:443", "udp:443"}, {0, 443, 444}},
        {"Port 65535", 65535, 1, {"tcp:443", "udp:443", "tcp:65535", "udp:65535"}, {65535, 443, 1}},
        {"443 not allowed", 5000, 0, {"tcp:5000", "udp:5000"}, {5000, 0, 5001}},
        {"443 allowed stored -1", 5000, DWORD(-1), {"tcp:443", "udp:443", "tcp:5000", "udp:5000"}, {5000, 443, 5001}},
        {"Port 443, 443 not allowed", 443, 0, {}, {0, 0, 444}},
    };
    bool first = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!first) {
            StoreConn(u"Port", row.port);
            StoreConn(u"Port443AltInc", row.port443AltInc);
        }
        first = false;
        reports.clear();
        server->Start();
        EXPECT_EQ(Listening(), row.listening);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0], Ports(0, 0, 0)) << "no ports while restarting";
        EXPECT_EQ(reports[1], row.reported);
        EXPECT_EQ(server->MainPort(), 443);

        server->Stop();
        EXPECT_EQ(Listening(), std::set<std::string>{});
        EXPECT_EQ(reports.back(), Ports(0, 0, 0));
    }
}

// A start after a stop (as after a resume) listens again on the same ports.
TEST_F(AvsServerPlusTest, StartsAgainOnTheSamePortsAfterAStop)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    StoreConn(u"Port", 6000);
    server->Start();
    const std::set<std::string> before = Listening();
    EXPECT_EQ(before, (std::set<std::string>{"tcp:443", "udp:443", "tcp:6000", "udp:6000"}));
    server->Stop();
    EXPECT_TRUE(Listening().empty());
    server->Start();
    EXPECT_EQ(Listening(), before);
    EXPECT_EQ(reports.back(), Ports(6000, 443, 6001));
}

// The ports the router mapping moved to are the ones a restart listens on; 0 is left out.
TEST_F(AvsServerPlusTest, RestartListensOnMovedPorts)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    StoreConn(u"Port", 6000);
    server->Start();
    server->CAvsServer::Stop();
    server->ClearListenPorts();
    server->SetPorts(0, 6002, 6001, server->LocalAddress());
    server->Restart();
    EXPECT_EQ(Listening(), (std::set<std::string>{"tcp:6002", "udp:6002"}));
    EXPECT_EQ(reports.back(), Ports(6002, 0, 6001));
}

} // namespace
