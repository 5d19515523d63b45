#include "netutils/tests/TunnelTestSupport.h"

#include "netutils/NetSocketStream.h"

using namespace NETUtils;
using namespace net_tests;

namespace {

class TunnelChainerTest : public NetTest {
protected:
    // An extended test layer chained over an in-memory tunnel and opened (user saw 0x38).
    void OpenExChain()
    {
        lower = new CMemTunnel(&log);
        layer = new CRecordingLayerEx(&log);
        ChainLayerEx(lower, layer, &chain);
        sink = new CTunnelSink(waiter.get(), &log);
        chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
        chain->Connect();
        lower->Raise(StateOpen);
        ASSERT_EQ(chain->GetState(), StateOpen);
        sink->states.clear();
        log.clear();
    }
    // The handshake layer chained over an in-memory tunnel, connecting (not yet open).
    void ConnectSimpleChain()
    {
        lower = new CMemTunnel(&log);
        simple = new CHandshakeLayer;
        ChainLayerSimple(lower, simple, &chain);
        sink = new CTunnelSink(waiter.get(), &log);
        chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
        chain->Connect();
    }
    void TearDown() override
    {
        chain.Reset();
        layer.Reset();
        simple.Reset();
        lower.Reset();
        sink.Reset();
        NetTest::TearDown();
    }

    std::vector<std::string> log;
    ComPtr<CMemTunnel> lower;
    ComPtr<CRecordingLayerEx> layer;
    ComPtr<CHandshakeLayer> simple;
    ComPtr<ITunnel> chain;
    ComPtr<CTunnelSink> sink;
};

TEST_F(TunnelChainerTest, SendFeedsTheLayerInChunksOfAtMost4096Bytes)
{
    OpenExChain();
    const std::string data = Pattern(10000);
    const SYSUtils::BufferRef b = Block(data);
    EXPECT_EQ(chain->Send(&b), 10000u);
    EXPECT_EQ(layer->offered, (std::vector<DWORD>{4096, 4096, 1808}));
    EXPECT_EQ(layer->taken, data);

    // A layer that takes less ends the loop and blocks the chain until it reports otherwise.
    layer->offered.clear();
    layer->capacity = 5000;
    EXPECT_EQ(chain->Send(&b), 4096u + 904u);
    EXPECT_EQ(layer->offered, (std::vector<DWORD>{4096, 4096}));
    EXPECT_EQ(chain->GetState(), StateOpen | StateSendBlocked);
    EXPECT_EQ(chain->Send(&b), 0u);
    EXPECT_TRUE(sink->states.empty());
}

TEST_F(TunnelChainerTest, SendAndPostTakeNothingUnlessTheChainSends)
{
    lower = new CMemTunnel;
    layer = new CRecordingLayerEx;
    ChainLayerEx(lower, layer, &chain);
    const std::string data = "abc";
    const SYSUtils::BufferRef b = Block(data);
    const SYSUtils::BufferRef empty;
    EXPECT_EQ(chain->Send(&b), 0u); // closed
    EXPECT_FALSE(chain->Post(&b));
    chain->Connect();
    lower->Raise(StateOpen);
    EXPECT_EQ(chain->Send(&empty), 0u);
    EXPECT_FALSE(chain->Post(&empty));
    chain->ShutdownSend();
    EXPECT_EQ(layer->shutdownSends, 1);
    EXPECT_EQ(chain->GetState(), StateConnected | StateReceive);
    EXPECT_EQ(chain->Send(&b), 0u);
    EXPECT_FALSE(chain->Post(&b));
    EXPECT_TRUE(layer->offered.empty());
}

TEST_F(TunnelChainerTest, PostQueuesTheRestAndDrainsItBeforeReportingResumed)
{
    OpenExChain();
    layer->capacity = 3000;
    const std::string data = Pattern(10000);
    {
        std::string copy = data; // the chain must keep its own bytes of what it queued
        const SYSUtils::BufferRef b = Block(copy);
        EXPECT_FALSE(chain->Post(&b));
        copy.assign(copy.size(), 'X');
    }
    EXPECT_EQ(layer->taken, data.substr(0, 3000));
    EXPECT_EQ(chain->GetState(), StateOpen | StateSendBlocked);

    // Still blocked: more data goes to the queue without reaching the layer.
    const std::string more = Pattern(500);
    const SYSUtils::BufferRef m = Block(more);
    EXPECT_FALSE(chain->Post(&m));
    EXPECT_EQ(layer->offered.size(), 1u);

    log.clear();
    layer->capacity = UINT_MAX;
    layer->Report(StateOpen | StateSendResumed);
    EXPECT_EQ(layer->taken, data + more);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "user:state 0xB8") << "the queue drains before the user hears of it";
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen | StateSendResumed}));
    EXPECT_EQ(chain->GetState(), StateOpen);
}

TEST_F(TunnelChainerTest, DrainStopsAtAShortCountAndKeepsTheRest)
{
    OpenExChain();
    layer->capacity = 1000;
    const std::string data = Pattern(5000);
    const SYSUtils::BufferRef b = Block(data);
    EXPECT_FALSE(chain->Post(&b));
    layer->capacity = 1500;
    layer->Report(StateOpen | StateSendResumed);
    // Blocked again within the drain: no report, the taken bytes leave the queue's front.
    EXPECT_TRUE(sink->states.empty());
    EXPECT_EQ(chain->GetState(), StateOpen | StateSendBlocked);
    layer->capacity = UINT_MAX;
    layer->Report(StateOpen | StateSendResumed);
    EXPECT_EQ(layer->taken, data);
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen | StateSendResumed}));
}

TEST_F(TunnelChainerTest, ShutdownSendWaitsUntilTheQueueHasDrained)
{
    OpenExChain();
    layer->capacity = 3000;
    const std::string data = Pattern(10000);
    const SYSUtils::BufferRef b = Block(data);
    EXPECT_FALSE(chain->Post(&b));
    chain->ShutdownSend();
    EXPECT_EQ(layer->shutdownSends, 0);
    EXPECT_TRUE(chain->GetState() & StateSend);
    EXPECT_EQ(chain->Send(&b), 0u) << "nothing more is taken once a shutdown is pending";
    EXPECT_FALSE(chain->Post(&b));

    layer->capacity = UINT_MAX;
    log.clear();
    layer->Report(StateOpen | StateSendResumed);
    EXPECT_EQ(layer->taken, data);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3].rfind("layer:send ", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"layer:shutdown-send", "user:state 0x98"}));
    EXPECT_EQ(chain->GetState(), StateConnected | StateReceive);
}

TEST_F(TunnelChainerTest, SimpleLayerHandshakeShowsOnlyConnectingUntilTheLayerIsOpen)
{
    ConnectSimpleChain();
    EXPECT_EQ(chain->GetState(), StateConnecting);
    EXPECT_EQ(lower->connects, 1);
    lower->Raise(StateConnecting);
    lower->Raise(StateOpen); // the layer starts its handshake
    EXPECT_EQ(simple->starts, 1);
    EXPECT_EQ(lower->sent, "HELLO");
    EXPECT_EQ(chain->GetState(), StateConnecting);
    EXPECT_TRUE(sink->states.empty());

    lower->Deliver("OK");
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen}));
    EXPECT_EQ(chain->GetState(), StateOpen);

    // Data both ways goes through the layer's coding.
    const std::string text = "abc";
    const SYSUtils::BufferRef b = Block(text);
    EXPECT_EQ(chain->Send(&b), 3u);
    EXPECT_EQ(lower->sent, "HELLObcd");
    lower->Deliver("ifmmp");
    EXPECT_EQ(sink->received, "hello");

    // The lower tunnel closing its sending direction closes the chain's.
    lower->Raise(StateConnected | StateReceive);
    EXPECT_EQ(sink->states.back(), StateConnected | StateReceive);
    EXPECT_EQ(lower->shutdownSends, 1) << "the layer shuts the lower tunnel when told so";
}

TEST_F(TunnelChainerTest, ConnectionLostDuringTheHandshakeResetsTheLayer)
{
    ConnectSimpleChain();
    lower->Raise(StateOpen);
    ASSERT_EQ(simple->starts, 1);
    lower->Raise(0);
    EXPECT_EQ(simple->resets, 1);
    EXPECT_EQ(sink->states, (std::vector<DWORD>{0u}));
    EXPECT_EQ(chain->GetState(), 0u);

    // A new connection starts the layer afresh.
    chain->Connect();
    lower->Raise(StateOpen);
    EXPECT_EQ(simple->starts, 2);
}

TEST_F(TunnelChainerTest, LowerDataIsDroppedWhileTheSimpleLayerIsIdle)
{
    ConnectSimpleChain();
    lower->Raise(StateConnecting);
    lower->Deliver("early");
    EXPECT_TRUE(simple->dataSeen.empty());
    EXPECT_TRUE(sink->received.empty());
}

TEST_F(TunnelChainerTest, LayerFailureResetsTheChainAndReportsOneError)
{
    ConnectSimpleChain();
    lower->Raise(StateOpen);
    lower->Deliver("OK");
    ASSERT_EQ(chain->GetState(), StateOpen);

    lower->Deliver("bad!");
    ASSERT_EQ(sink->errors.size(), 1u);
    EXPECT_EQ(sink->errors[0].hr, E_FAIL);
    EXPECT_EQ(chain->GetState(), 0u);
    EXPECT_EQ(lower->closes, 1);
    lower->Deliver("more");
    EXPECT_TRUE(sink->received.empty());
    EXPECT_EQ(sink->errors.size(), 1u);
}

TEST_F(TunnelChainerTest, LowerErrorClosesTheWrappedLayerAndReachesTheUser)
{
    ConnectSimpleChain();
    lower->Raise(StateOpen);
    lower->Deliver("OK");
    lower->Fail(HRESULT_FROM_WIN32(10054));
    ASSERT_EQ(sink->errors.size(), 1u);
    EXPECT_EQ(sink->errors[0].hr, HRESULT_FROM_WIN32(10054));
    EXPECT_EQ(simple->resets, 1);
    EXPECT_EQ(lower->closes, 1);
}

TEST_F(TunnelChainerTest, LowerEventsWaitWhileTheChainIsBusy)
{
    OpenExChain();
    {
        // Work pending on the chain's processor: the lower tunnel's report is queued behind it.
        CSerialLock busy(chain->GetProcessor());
        lower->Deliver("queued");
        EXPECT_TRUE(sink->received.empty());
    }
    EXPECT_TRUE(waiter->Until([&] { return sink->received == "queued"; }));
}

TEST_F(TunnelChainerTest, FactoriesAreSingletonsWithTheirOwnUseCounts)
{
    ComPtr<ILayerEx::IFactory> a, b;
    GetTunnelChainerFactory(&a);
    GetTunnelChainerFactory(&b);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(TunnelChainerFactoryUseCount(), 2);
    ComPtr<ILayerSimple::IFactory> s;
    GetTunnelChainerSimpleFactory(&s);
    EXPECT_EQ(TunnelChainerSimpleFactoryUseCount(), 1);
    a.Reset();
    b.Reset();
    s.Reset();
    EXPECT_EQ(TunnelChainerFactoryUseCount(), 0);
    EXPECT_EQ(TunnelChainerSimpleFactoryUseCount(), 0);

    // A chain answers the tunnel interfaces, and releasing it unclosed frees it (the fixture checks
    // that no network object is left).
    lower = new CMemTunnel;
    simple = new CHandshakeLayer;
    ChainLayerSimple(lower, simple, &chain);
    ComQIPtr<SYSUtils::IServer> server(chain.Get());
    ComQIPtr<SYSUtils::IEventsNotifier> notifier(chain.Get());
    ComQIPtr<ILayerEx> notLayer(chain.Get());
    EXPECT_TRUE(server && notifier);
    EXPECT_FALSE(notLayer);
    chain->Connect();
    lower->Raise(StateOpen);
    EXPECT_TRUE(lower->Subscribed());
}

} // namespace
