#include "ServicesTestSupport.h"

#include "services/InternetDetection.h"

using namespace services_tests;

namespace {

class EventRecorder : public CObserver {
public:
    ~EventRecorder() override { DetachAll(); }
    void OnNotify(CEvtBase* event) override
    {
        types.push_back(event->GetType());
        CObserver::OnNotify(event);
    }
    std::vector<WORD> types;
};

TEST(InternetDetectionText, NamesTheFlagsInOrder)
{
    const struct {
        DWORD flags;
        const char16_t* text;
    } cases[] = {
        {0, u"network disconnected"},
        {0x20 | 0x40, u"IPv4 local connectivity | IPv4 internet connectivity"},
        {0x400 | 0x1 | 0x200, u"network no traffic | IPv6 local connectivity | IPv6 internet connectivity"},
        {0x20 | 0x200, u"IPv4 local connectivity | IPv6 local connectivity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CInternetDetection::ConnectivityText(c.flags), c.text) << c.flags;
}

class InternetDetectionTest : public ServicesTest {};

TEST_P(InternetDetectionTest, StartTellsTheStateAtOnceThenEachChangeOnTheGuiThread)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    EventRecorder observer;
    CInternetDetection watch;
    watch.Attach(&observer);
    watch.Start();
    ASSERT_EQ(observer.types, (std::vector<WORD>{8101})) << "only loopback: disconnected, before any change";

    ASSERT_EQ(testsupport::RunShell("ip link add d0 type veth peer name p0 && ip addr add 192.0.2.10/24 dev d0 && "
                                    "ip link set p0 up && ip link set d0 up && ip route add default via 192.0.2.1")
                  .status,
              0);
    ASSERT_TRUE(Run([&] { return !observer.types.empty() && observer.types.back() == 8100; }));

    ASSERT_EQ(testsupport::RunShell("ip route del default").status, 0);
    ASSERT_TRUE(Run([&] { return observer.types.back() == 8101; }));

    // After Stop nothing more arrives, not even what the watcher had queued.
    watch.Stop();
    ASSERT_EQ(testsupport::RunShell("ip route add default via 192.0.2.1").status, 0);
    const size_t heard = observer.types.size();
    WorkerBarrier();
    EXPECT_EQ(observer.types.size(), heard);
    watch.Detach(&observer);
}

TEST_P(InternetDetectionTest, ConnectedAtStartGivesOneConnectedEvent)
{
    if (testsupport::RerunInOwnNetworkNamespace("ip link set lo up && ip link add d0 type veth peer name p0 && "
                                                "ip addr add 192.0.2.10/24 dev d0 && ip link set p0 up && ip link set d0 up && "
                                                "ip route add default via 192.0.2.1"))
        return;
    EventRecorder observer;
    CInternetDetection watch;
    watch.Attach(&observer);
    watch.Start();
    EXPECT_EQ(observer.types, (std::vector<WORD>{8100}));
    watch.Stop();
    watch.Detach(&observer);
}

INSTANTIATE_ON_BOTH_LOOPS(InternetDetectionTest);

} // namespace
