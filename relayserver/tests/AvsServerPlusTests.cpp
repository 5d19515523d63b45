// The hosted relay server's listening ports from the settings, checked with `ss` in a network of the
// test's own (443 and the configured ports are fixed); its port mapping against a real UPnP router
// (miniupnpd) there, with the moved ports coming back through the GUI task queue.
#include "relayserver/AvsServerPlus.h"

#include "netutils/tests/RelaySockTestSupport.h"
#include "platform/ui/GuiLoopFactory.h"
#include "relayserver/PortMappingTasks.h"
#include "relayserver/tests/RelayPeers.h"
#include "runtime/RegSettings.h"
#include "runtime/WorkerThread.h"
#include "services/GuiTaskQueue.h"
#include "services/WorkerRuntime.h"
#include "testing/FnTask.h"
#include "testing/ListeningPorts.h"
#include "testing/MiniUpnpd.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

using namespace relaysock_tests;

namespace {

using Ports = std::tuple<WORD, WORD, WORD>;

std::set<std::string> Listening() { return testsupport::ListeningPorts(); }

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

// The connection limits come from the "Conn" settings; nothing stored gives the defaults, and a
// stored figure that sets no limit, or a per-address figure above the total, falls back (logged).
TEST_F(AvsServerPlusTest, ConnectionLimitsComeFromTheSettingsWithSoundFallbacks)
{
    struct Row {
        const char* what;
        int32_t total, perAddress, timeout;
        DWORD wantTotal, wantPerAddress, wantTimeout;
        const char16_t* logged; // null: nothing
    };
    constexpr int32_t kNone = CSettingsReg::CConn::kNotStored;
    const Row rows[] = {
        {"nothing stored", kNone, kNone, kNone, 128, 24, 10000, nullptr},
        {"as stored", 300, 30, 4000, 300, 30, 4000, nullptr},
        {"a stored 0 sets no limit", 0, 0, 0, 128, 24, 10000, u"RelayConnections of 0 sets no limit: 128 is used"},
        {"a negative figure", kNone, -5, kNone, 128, 24, 10000,
         u"RelayConnectionsPerAddress of -5 sets no limit: 24 is used"},
        {"per address above the total", 100, 101, kNone, 100, 24, 10000,
         u"RelayConnectionsPerAddress of 101 is above RelayConnections of 100: 24 is used"},
        {"a total below the default per address", 10, kNone, kNone, 10, 10, 10000,
         u"RelayConnectionsPerAddress of 24 is above RelayConnections of 10: 10 is used"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.RelayConnections = row.total;
        conn.RelayConnectionsPerAddress = row.perAddress;
        conn.RelayLoginTimeout = row.timeout;
        const CAvsServer::ConnectionLimits limits = CAvsServerPlus::LimitsFromSettings(conn);
        EXPECT_EQ(limits.total, row.wantTotal);
        EXPECT_EQ(limits.perAddress, row.wantPerAddress);
        EXPECT_EQ(limits.loginTimeoutMs, row.wantTimeout);
    }
    const auto lines = Logged(u"AvsServerPlus");
    for (const Row& row : rows)
        if (row.logged) {
            EXPECT_EQ(Count(lines, row.logged), 1u) << win::Utf16ToUtf8(row.logged);
        }
    EXPECT_EQ(lines.size(), 6u) << "one line a fallback";
}

// With limits stored in the settings, the hosted server started as the main window starts it stops a
// flood of idle connections from 127.0.0.2 at the stored per-address figure, while a call from
// 127.0.0.1 goes on; once the flood ends there is room again.
TEST_F(AvsServerPlusTest, AFloodStopsAtTheStoredPerAddressLimitWhileACallGoesOn)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    constexpr WORD kPort = 6200;
    StoreConn(u"Port", kPort);
    StoreConn(u"Port443AltInc", 0);
    StoreConn(u"RelayConnections", 20);
    StoreConn(u"RelayConnectionsPerAddress", 6);
    server->Start();
    {
        using namespace relay_peers;
        MediaPeer a(kPort, u"a", 7), b(kPort, u"b", 7);
        ASSERT_NE(a.clientId, 0u);
        ASSERT_NE(b.clientId, 0u);
        a.SetTransport(CUserBase::kProtocolTcp);
        b.SetTransport(CUserBase::kProtocolTcp);
        const WORD audioId = a.AudioOut();
        ASSERT_NE(audioId, 0);
        ASSERT_EQ(b.AudioIn(), audioId);
        WORD n = 0;
        ASSERT_TRUE(Talk(a, b, audioId, ++n));
        // Bounded wait for the connections the server holds.
        auto connected = [&](size_t want) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
            while (server->GetConnectedCount() != want && std::chrono::steady_clock::now() < end)
                server->WaitPrivateIdle(kWaitLimitMs);
            return server->GetConnectedCount() == want;
        };
        auto flood = Flood(kPort, "127.0.0.2", 10);
        EXPECT_EQ(WaitClosed(flood, 4), 4u) << "six from 127.0.0.2 are kept";
        EXPECT_TRUE(connected(4 + 6));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(Talk(a, b, audioId, ++n));
        flood.clear();
        ASSERT_TRUE(connected(4));
        auto again = Flood(kPort, "127.0.0.2", 6);
        EXPECT_TRUE(connected(4 + 6)) << "room again once the flood ended";
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(Talk(a, b, audioId, ++n));
    }
    server->Stop();
    const auto lines = Logged(u"AvsServer");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& l) {
        return l.find(u"refused: 6 connections from 127.0.0.2") != l.npos;
    }));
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

// ---- Port mapping --------------------------------------------------------------------------------

using testsupport::MiniUpnpd;

class GuiPing : public CTaskGui {
public:
    explicit GuiPing(std::atomic<bool>& reached) : m_reached(reached) {}
    void Execute() override { m_reached = true; }

private:
    std::atomic<bool>& m_reached;
};

// The server on "Port" 6000 in a network with a UPnP router, the GUI task queue on a headless loop.
class PortMappingTest : public AvsServerPlusTest {
protected:
    void SetUp() override
    {
        AvsServerPlusTest::SetUp();
        loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless);
        win::ui::SetProcessGuiLoop(loop.get());
        InitWorkerRuntime(*loop);
        StoreConn(u"Port", 6000);
        StoreConn(u"Port443AltInc", {});
        server->SetRouterDiscoverWait(3000);
    }
    void TearDown() override
    {
        markedWorkers.clear();
        server.reset();
        DestroyGuiTaskQueue();
        DestroyWorkerRuntime();
        win::ui::SetProcessGuiLoop(nullptr);
        loop.reset();
        AvsServerPlusTest::TearDown();
    }
    // Starts the server on the router's LAN address.
    void StartOnLan()
    {
        server->Start();
        server->ChangeLocalAddress(MiniUpnpd::kLanAddress);
        reports.clear();
    }
    // Waits until the port-mapping worker has run everything queued on it, and the GUI thread every
    // result it posted meanwhile.
    bool WorkerBarrier()
    {
        SYSUtils::ITaskProcessor* worker = server->PortMappingWorker();
        if (!worker)
            return false;
        auto reached = std::make_shared<std::atomic<bool>>(false);
        PingBehind(worker, *reached);
        return loop->RunUntil([&] { return reached->load(); }, 60000);
    }
    // Queues on the worker, behind its run, a task that sets `reached` on the GUI thread.
    static void PingBehind(SYSUtils::ITaskProcessor* worker, std::atomic<bool>& reached)
    {
        std::atomic<bool>* flag = &reached;
        worker->Push(testsupport::Task([flag] {
            ComPtr<CTaskGui> ping(new GuiPing(*flag));
            PostGuiTask(ping);
        }));
    }
    // Marks the end of the current port-mapping run (the GUI loop learns when it has ended).
    void MarkRunEnd()
    {
        markedWorkers.emplace_back(server->PortMappingWorker());
        PingBehind(markedWorkers.back().Get(), runEnds.emplace_back(false));
    }
    // Whether the marked runs end within a bounded wait while the GUI loop goes on; then waits for
    // the threads of their workers that were ended (the server ends its current one itself) and the
    // GUI thread's tasks.
    bool MarkedRunsEnd()
    {
        const auto ended = [&] { return std::all_of(runEnds.begin(), runEnds.end(), [](const auto& e) { return e.load(); }); };
        if (!loop->RunUntil(ended, 30000))
            return false;
        for (const auto& worker : markedWorkers)
            if (worker.Get() != server->PortMappingWorker())
                Join(worker.Get());
        return loop->RunUntil([] { return GuiTaskQueue::Instance()->PendingCount() == 0; }, 60000);
    }
    // Waits here for an ended worker's thread to end.
    static void Join(SYSUtils::ITaskProcessor* worker)
    {
        if (ComQIPtr<SYSUtils::IThread> thread{worker})
            thread->Stop();
    }
    // This computer's mappings on the router.
    static std::set<std::string> OurMappings()
    {
        std::set<std::string> ours;
        for (const std::string& m : MiniUpnpd::Mappings(MiniUpnpd::List()))
            if (m.find(std::string("->") + MiniUpnpd::kLanAddress + ":") != std::string::npos)
                ours.insert(m.substr(0, m.find(' ', 4)));
        return ours;
    }

    // The router runs in a network of its own, so that the server's sockets are not its own.
    static bool RerunWithRouterApart()
    {
        return testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::ApartSetup(), MiniUpnpd::kApartUnshare);
    }

    std::unique_ptr<win::ui::IGuiLoop> loop;
    std::vector<ComPtr<SYSUtils::ITaskProcessor>> markedWorkers;
    std::deque<std::atomic<bool>> runEnds; // a deque: the flags stay where they are as it grows
};

struct MappingRow {
    const char* name;
    std::vector<std::tuple<int, const char*>> takenElsewhere; // port and protocol mapped for another computer
    bool restarted;                                          // the GUI task restarted the server
    std::set<std::string> listening;
    Ports reported; // after the run
    std::set<std::string> mapped;
};

const MappingRow kMappingRows[] = {
    {"AllFree", {}, false, {"tcp:443", "udp:443", "tcp:6000", "udp:6000"}, {6000, 443, 6001},
     {"TCP 443->192.168.7.1:443", "UDP 443->192.168.7.1:443", "TCP 6000->192.168.7.1:6000",
      "UDP 6000->192.168.7.1:6000", "UDP 6001->192.168.7.1:6001"}},
    {"MainTaken", {{443, "TCP"}}, true, {"tcp:6000", "udp:6000"}, {6000, 0, 6001},
     {"TCP 6000->192.168.7.1:6000", "UDP 6000->192.168.7.1:6000", "UDP 6001->192.168.7.1:6001"}},
    {"ConfigTaken", {{6000, "TCP"}}, true, {"tcp:443", "udp:443", "tcp:6001", "udp:6001"}, {6001, 443, 6002},
     {"TCP 443->192.168.7.1:443", "UDP 443->192.168.7.1:443", "TCP 6001->192.168.7.1:6001",
      "UDP 6001->192.168.7.1:6001", "UDP 6002->192.168.7.1:6002"}},
};

class PortMappingRows : public PortMappingTest, public ::testing::WithParamInterface<MappingRow> {};

TEST_P(PortMappingRows, MapsAndRestartsOnMovedPorts)
{
    if (RerunWithRouterApart())
        return;
    const MappingRow& row = GetParam();
    MiniUpnpd upnpd(true);
    ASSERT_TRUE(upnpd.Start());
    for (const auto& [port, protocol] : row.takenElsewhere)
        ASSERT_TRUE(MiniUpnpd::MapFor(MiniUpnpd::kOtherComputer, port, protocol));
    StartOnLan();

    server->EnablePortMapping(true);
    ASSERT_TRUE(WorkerBarrier());
    EXPECT_EQ(OurMappings(), row.mapped);
    EXPECT_EQ(Listening(), row.listening);
    if (row.restarted) {
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0], Ports(0, 0, 0)) << "no ports while restarting";
        EXPECT_EQ(reports[1], row.reported);
    } else {
        EXPECT_TRUE(reports.empty()) << "nothing moved, no restart";
    }
    EXPECT_EQ(server->LocalAddress(), MiniUpnpd::kLanAddress);

    // Stopping ends the worker; the router keeps the mappings.
    server->Stop();
    EXPECT_FALSE(server->HasPortMappingWorker());
    EXPECT_EQ(OurMappings(), row.mapped);
    EXPECT_TRUE(Listening().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, PortMappingRows, ::testing::ValuesIn(kMappingRows),
                         [](const ::testing::TestParamInfo<MappingRow>& info) { return std::string(info.param.name); });

// One worker however often mapping is asked for; a changed address restarts it once, the same
// address does not, and with mapping off a new address only is stored.
TEST_F(PortMappingTest, OneWorkerAndOneRestartPerAddressChange)
{
    if (RerunWithRouterApart())
        return;
    MiniUpnpd upnpd(true);
    ASSERT_TRUE(upnpd.Start());
    StartOnLan();

    server->EnablePortMapping(true);
    server->EnablePortMapping(true); // a second sign-in
    EXPECT_EQ(server->PortMappingRuns(), 1u);
    ASSERT_TRUE(WorkerBarrier());

    EXPECT_FALSE(server->ChangeLocalAddress(MiniUpnpd::kLanAddress));
    EXPECT_EQ(server->PortMappingRuns(), 1u);

    EXPECT_TRUE(server->ChangeLocalAddress("192.168.7.2"));
    EXPECT_EQ(server->PortMappingRuns(), 2u);
    EXPECT_TRUE(server->HasPortMappingWorker());
    ASSERT_TRUE(WorkerBarrier());

    server->EnablePortMapping(false);
    EXPECT_FALSE(server->HasPortMappingWorker());
    EXPECT_TRUE(server->ChangeLocalAddress(MiniUpnpd::kLanAddress));
    EXPECT_EQ(server->PortMappingRuns(), 2u) << "no worker, no run";
    EXPECT_EQ(server->LocalAddress(), MiniUpnpd::kLanAddress);
}

// A result that reaches the GUI thread after its worker was ended does not start the server again.
TEST_F(PortMappingTest, ResultOfAnEndedWorkerIsDropped)
{
    if (RerunWithRouterApart())
        return;
    MiniUpnpd upnpd(true);
    ASSERT_TRUE(upnpd.Start());
    ASSERT_TRUE(MiniUpnpd::MapFor(MiniUpnpd::kOtherComputer, 443, "UDP"));
    StartOnLan();

    server->EnablePortMapping(true);
    const ComPtr<SYSUtils::ITaskProcessor> worker(server->PortMappingWorker());
    server->Stop(); // waits for nothing: the run goes on and its result is then on its way
    Join(worker.Get());
    ASSERT_TRUE(loop->RunUntil([] { return GuiTaskQueue::Instance()->PendingCount() == 0; }, 60000));
    EXPECT_TRUE(Listening().empty());
    EXPECT_EQ(server->MainPort(), 443);
    EXPECT_EQ(reports.back(), Ports(0, 0, 0));
}

// Without a router nothing moves: the run ends without a restart.
TEST_F(PortMappingTest, NoRouterKeepsThePorts)
{
    if (testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::NamespaceSetup()))
        return;
    server->SetRouterDiscoverWait(300);
    StartOnLan();
    server->EnablePortMapping(true);
    ASSERT_TRUE(WorkerBarrier());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(Listening(), (std::set<std::string>{"tcp:443", "udp:443", "tcp:6000", "udp:6000"}));
}

// Address changes while a run is still busy wait for no run: each ends its worker and starts the next
// at once, and only the last run's result restarts the server.
TEST_F(PortMappingTest, AddressChangesWaitForNoRunAndOnlyTheLastRunCounts)
{
    if (RerunWithRouterApart())
        return;
    MiniUpnpd upnpd(true);
    ASSERT_TRUE(upnpd.Start());
    ASSERT_TRUE(MiniUpnpd::MapFor(MiniUpnpd::kOtherComputer, 443, "UDP")); // every run moves the main port
    StartOnLan();
    server->EnablePortMapping(true);
    const ComPtr<SYSUtils::ITaskProcessor> first(server->PortMappingWorker());
    // The first worker is held behind its run until the end of the test.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    first->Push(testsupport::Task([released] { released.wait(); }));

    ASSERT_TRUE(server->ChangeLocalAddress("192.168.7.2"));
    const ComPtr<SYSUtils::ITaskProcessor> second(server->PortMappingWorker());
    ASSERT_TRUE(server->ChangeLocalAddress(MiniUpnpd::kLanAddress));
    EXPECT_EQ(server->PortMappingRuns(), 3u);
    EXPECT_NE(server->PortMappingWorker(), first.Get());
    EXPECT_NE(server->PortMappingWorker(), second.Get());
    ASSERT_TRUE(WorkerBarrier());

    release.set_value();
    Join(first.Get());
    Join(second.Get());
    ASSERT_TRUE(loop->RunUntil([] { return GuiTaskQueue::Instance()->PendingCount() == 0; }, 60000));
    ASSERT_EQ(reports.size(), 2u) << "one restart, by the last run";
    EXPECT_EQ(reports[0], Ports(0, 0, 0));
    EXPECT_EQ(reports[1], Ports(6000, 0, 6001));
    EXPECT_EQ(server->LocalAddress(), MiniUpnpd::kLanAddress);
}

// A run abandoned while it searches for a router that never answers stops searching with its flag:
// the runs of two address changes and of mapping turned off end long before their searches' wait,
// while the GUI loop goes on, and none reports anything.
TEST_F(PortMappingTest, AbandonedSearchesEndWithTheirRuns)
{
    if (testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::NamespaceSetup()))
        return;
    server->SetRouterDiscoverWait(120000); // far beyond the wait for the runs' ends
    StartOnLan();
    server->EnablePortMapping(true);
    MarkRunEnd();
    ASSERT_TRUE(server->ChangeLocalAddress("192.168.7.2"));
    MarkRunEnd();
    ASSERT_TRUE(server->ChangeLocalAddress(MiniUpnpd::kLanAddress));
    MarkRunEnd();
    server->EnablePortMapping(false);
    EXPECT_EQ(server->PortMappingRuns(), 3u);

    ASSERT_TRUE(MarkedRunsEnd()) << "a search went on after its run was abandoned";
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(Listening(), (std::set<std::string>{"tcp:443", "udp:443", "tcp:6000", "udp:6000"}));
}

// Two address changes while the runs search a network without a router, which comes up before a
// third change: the two searches end with their runs and only the third run's ports restart the
// server.
TEST_F(PortMappingTest, OnlyTheLastOfThreeSearchesReports)
{
    if (RerunWithRouterApart())
        return;
    server->SetRouterDiscoverWait(120000);
    StartOnLan();
    server->EnablePortMapping(true);
    MarkRunEnd();
    ASSERT_TRUE(server->ChangeLocalAddress("192.168.7.2"));
    MarkRunEnd();
    // Searches sent before the router runs go unanswered.
    MiniUpnpd upnpd(true);
    ASSERT_TRUE(upnpd.Start());
    ASSERT_TRUE(MiniUpnpd::MapFor(MiniUpnpd::kOtherComputer, 443, "UDP")); // the run moves the main port
    ASSERT_TRUE(server->ChangeLocalAddress(MiniUpnpd::kLanAddress));
    MarkRunEnd();

    ASSERT_TRUE(MarkedRunsEnd());
    EXPECT_EQ(server->PortMappingRuns(), 3u);
    ASSERT_EQ(reports.size(), 2u) << "one restart, by the last run";
    EXPECT_EQ(reports[0], Ports(0, 0, 0));
    EXPECT_EQ(reports[1], Ports(6000, 0, 6001));
    EXPECT_EQ(server->LocalAddress(), MiniUpnpd::kLanAddress);
}

// The server going while its worker maps: the worker ends with it and its result is dropped.
TEST_F(PortMappingTest, ServerGoesWhileMapping)
{
    if (RerunWithRouterApart())
        return;
    MiniUpnpd upnpd(true);
    ASSERT_TRUE(upnpd.Start());
    ASSERT_TRUE(MiniUpnpd::MapFor(MiniUpnpd::kOtherComputer, 6000, "TCP"));
    StartOnLan();
    server->EnablePortMapping(true);
    server.reset();
    ASSERT_TRUE(loop->RunUntil([] { return GuiTaskQueue::Instance()->PendingCount() == 0; }, 60000));
    EXPECT_TRUE(Listening().empty());
}

} // namespace
