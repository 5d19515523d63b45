#include "netutils/tests/TunnelTestSupport.h"

#include "netutils/LayerTimeout.h"

using namespace NETUtils;
using namespace net_tests;

namespace {

class LayerTimeoutTest : public NetTest {
protected:
    // The time-out layer over an in-memory tunnel; the clock stands still unless a test moves it.
    void MakeChain(DWORD timeout)
    {
        lower = new CMemTunnel;
        CreateLayerTimeoutConnect(&layer);
        EXPECT_EQ(layer->GetTimeout(), 0xFFFFFFFFu);
        layer->SetTimeout(timeout);
        ChainLayerEx(lower, layer, &chain);
        sink = new CTunnelSink(waiter.get());
        chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
    }
    void TearDown() override
    {
        chain.Reset();
        layer.Reset();
        lower.Reset();
        sink.Reset();
        NetTest::TearDown();
    }
    static bool IsTimeout(const ReportedError& e)
    {
        return e.iid == ILayerTimeout::kIID && e.source == kTimeoutSource && e.description == kTimeoutDescription;
    }

    TickOffsetScope clock;
    ComPtr<CMemTunnel> lower;
    ComPtr<ILayerTimeout> layer;
    ComPtr<ITunnel> chain;
    ComPtr<CTunnelSink> sink;
};

TEST_F(LayerTimeoutTest, WithoutTimeoutTheLayerIsTransparent)
{
    MakeChain(0xFFFFFFFF);
    chain->Connect();
    EXPECT_EQ(lower->connects, 1);
    lower->Raise(StateConnecting);
    clock.Advance(3600000);
    RunReady(*waiter);
    EXPECT_TRUE(sink->errors.empty());

    lower->Raise(StateOpen);
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen}));
    const std::string out = "request";
    const SYSUtils::BufferRef b = Block(out);
    EXPECT_EQ(chain->Send(&b), 7u);
    EXPECT_EQ(lower->sent, out);
    lower->Deliver("reply");
    EXPECT_EQ(sink->received, "reply");
    chain->ShutdownSend();
    EXPECT_EQ(lower->shutdownSends, 1);
}

TEST_F(LayerTimeoutTest, ExpiryClosesTheLowerTunnelAndReportsOneTimeoutError)
{
    MakeChain(45000);
    chain->Connect();
    lower->Raise(StateConnecting);
    clock.Advance(30000);
    RunReady(*waiter);
    EXPECT_TRUE(sink->errors.empty());
    EXPECT_EQ(lower->closes, 0);

    clock.Advance(15000);
    ASSERT_TRUE(waiter->Until([&] { return !sink->errors.empty(); }));
    EXPECT_TRUE(IsTimeout(sink->errors[0]));
    EXPECT_EQ(lower->closes, 1);
    clock.Advance(3600000);
    RunReady(*waiter);
    EXPECT_EQ(sink->errors.size(), 1u);

    // A new Connect arms a fresh deadline.
    chain->Connect();
    EXPECT_EQ(lower->connects, 2);
    clock.Advance(45000);
    ASSERT_TRUE(waiter->Until([&] { return sink->errors.size() == 2; }));
    EXPECT_TRUE(IsTimeout(sink->errors[1]));
}

TEST_F(LayerTimeoutTest, DeadlineIsCancelledByConnectingCloseOrALowerError)
{
    enum class Ending { Connected, Closed, LowerError };
    for (Ending ending : {Ending::Connected, Ending::Closed, Ending::LowerError}) {
        SCOPED_TRACE(static_cast<int>(ending));
        MakeChain(45000);
        chain->Connect();
        lower->Raise(StateConnecting);
        clock.Advance(2000);
        switch (ending) {
        case Ending::Connected:
            lower->Raise(StateOpen);
            EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen}));
            break;
        case Ending::Closed:
            chain->Close();
            EXPECT_EQ(lower->closes, 1);
            break;
        case Ending::LowerError:
            lower->Fail(HRESULT_FROM_WIN32(10061));
            break;
        }
        clock.Advance(3600000);
        RunReady(*waiter);
        const size_t expected = ending == Ending::LowerError ? 1 : 0;
        ASSERT_EQ(sink->errors.size(), expected);
        if (expected) {
            EXPECT_EQ(sink->errors[0].hr, HRESULT_FROM_WIN32(10061));
        }
        chain.Reset();
        layer.Reset();
    }
}

} // namespace
