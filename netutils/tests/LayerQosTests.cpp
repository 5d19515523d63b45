#include "netutils/tests/TunnelTestSupport.h"

#include "netutils/LayerQos.h"

using namespace NETUtils;
using namespace net_tests;

namespace {

class LayerQosTest : public NetTest {
protected:
    // The QoS layer over an in-memory tunnel, opened; the clock stands still unless a test moves it.
    void OpenChain(DWORD budget, DWORD period = 100)
    {
        lower = new CMemTunnel;
        CreateLayerQos(&layer);
        EXPECT_EQ(layer->GetBudget(), 0u);
        EXPECT_EQ(layer->GetPeriod(), 100u);
        layer->SetBudget(budget);
        layer->SetPeriod(period);
        ChainLayerSimple(lower, layer, &chain);
        sink = new CTunnelSink(waiter.get());
        chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
        chain->Connect();
        lower->Raise(StateOpen);
        ASSERT_EQ(sink->states, (std::vector<DWORD>{StateOpen})) << "open at once, no handshake";
        sink->states.clear();
    }
    void TearDown() override
    {
        chain.Reset();
        layer.Reset();
        lower.Reset();
        sink.Reset();
        NetTest::TearDown();
    }

    TickOffsetScope clock;
    ComPtr<CMemTunnel> lower;
    ComPtr<ILayerQos> layer;
    ComPtr<ITunnel> chain;
    ComPtr<CTunnelSink> sink;
};

TEST_F(LayerQosTest, WithoutBudgetEverythingGoesStraightThrough)
{
    OpenChain(0);
    const std::string data = Pattern(100000);
    const SYSUtils::BufferRef b = Block(data);
    EXPECT_TRUE(chain->Post(&b));
    EXPECT_EQ(chain->Send(&b), 100000u);
    EXPECT_EQ(lower->sent, data + data);
    clock.Advance(1000);
    RunReady(*waiter);
    EXPECT_TRUE(sink->states.empty());
    EXPECT_EQ(chain->GetState(), StateOpen);

    lower->Deliver("in");
    EXPECT_EQ(sink->received, "in");
}

TEST_F(LayerQosTest, BudgetSpreadsAPostOverPeriodsAndResumesAfterTheLast)
{
    OpenChain(1000, 100);
    const std::string data = Pattern(2500);
    const SYSUtils::BufferRef b = Block(data);
    EXPECT_FALSE(chain->Post(&b));
    EXPECT_EQ(lower->sent.size(), 1000u);
    EXPECT_EQ(chain->GetState(), StateOpen | StateSendBlocked);

    size_t sentAtResume = 0;
    sink->onState = [&](DWORD) { sentAtResume = lower->sent.size(); };
    clock.Advance(100);
    ASSERT_TRUE(waiter->Until([&] { return lower->sent.size() == 2000; }));
    EXPECT_TRUE(sink->states.empty()) << "still blocked after the second period's share";

    clock.Advance(100);
    ASSERT_TRUE(waiter->Until([&] { return !sink->states.empty(); }));
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen | StateSendResumed}));
    EXPECT_EQ(sentAtResume, 2500u);
    EXPECT_EQ(lower->sent, data);
}

TEST_F(LayerQosTest, SendAfterThePeriodElapsedStartsANewPeriodAtOnce)
{
    OpenChain(1000, 100);
    const std::string data = Pattern(1000);
    const SYSUtils::BufferRef b = Block(data);
    EXPECT_EQ(chain->Send(&b), 1000u); // the whole budget, not cut
    // The period is over, but its timer task has not run yet.
    clock.Advance(150);
    EXPECT_EQ(chain->Send(&b), 1000u);
    EXPECT_EQ(lower->sent, data + data);
}

TEST_F(LayerQosTest, LowerTunnelCuttingShortAlsoResumesAtThePeriodEnd)
{
    OpenChain(1000, 100);
    lower->capacity = 300;
    const std::string data = Pattern(800);
    const SYSUtils::BufferRef b = Block(data);
    EXPECT_FALSE(chain->Post(&b));
    EXPECT_EQ(lower->sent.size(), 300u);
    lower->capacity = UINT_MAX;
    clock.Advance(100);
    ASSERT_TRUE(waiter->Until([&] { return !sink->states.empty(); }));
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen | StateSendResumed}));
    EXPECT_EQ(lower->sent, data);
}

TEST_F(LayerQosTest, ResetStopsTheRunningPeriod)
{
    OpenChain(1000, 100);
    const std::string data = Pattern(1500);
    const SYSUtils::BufferRef b = Block(data);
    EXPECT_FALSE(chain->Post(&b));
    chain->Close(); // resets the layer
    clock.Advance(1000);
    RunReady(*waiter);
    EXPECT_TRUE(sink->states.empty());
    EXPECT_EQ(lower->sent.size(), 1000u);
}

} // namespace
