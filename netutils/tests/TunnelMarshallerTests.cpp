#include "netutils/tests/TunnelTestSupport.h"

#include "netutils/TunnelMarshaller.h"
#include "runtime/TaskGeneric.h"

#include <cstring>

using namespace NETUtils;
using namespace net_tests;

namespace {

// A task that notes its run in a log.
class CLogTask : public CTaskGeneric {
public:
    CLogTask(std::vector<std::string>* log, std::string text) : m_log(log), m_text(std::move(text)) {}
    void Execute() override { m_log->push_back(m_text); }

private:
    std::vector<std::string>* m_log;
    std::string m_text;
};

class TunnelMarshallerTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        NewSerialProcessor(&target);
        CreateTunnelMarshaller(&marshaller);
        sink = new CTunnelSink(waiter.get(), &log);
    }
    void TearDown() override
    {
        marshaller.Reset();
        RunReady(*waiter);
        target.Reset();
        sink.Reset();
        NetTest::TearDown();
    }
    ITunnel::IEvents* Proxy() { return EventsProxy<ITunnel::IEvents>(marshaller); }
    void PushLogTask(const std::string& text)
    {
        ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CLogTask(&log, text));
        target->Push(task);
    }

    std::vector<std::string> log;
    ComPtr<SYSUtils::ITaskProcessorSerial> target;
    ComPtr<SYSUtils::IMarshaller> marshaller;
    ComPtr<CTunnelSink> sink;
};

TEST_F(TunnelMarshallerTest, DeliversInlineWhenIdleAndQueuesBehindPendingWork)
{
    marshaller->Marshal(target, static_cast<ITunnel::IEvents*>(sink.Get()), false);
    ComQIPtr<SYSUtils::IServer::IEvents> asServerEvents(Proxy());
    EXPECT_TRUE(asServerEvents);

    Proxy()->OnTunnelState(StateConnecting);
    EXPECT_EQ(log, (std::vector<std::string>{"user:state 0x1"}));

    PushLogTask("task");
    Proxy()->OnTunnelState(StateOpen);
    Proxy()->OnError(nullptr);
    EXPECT_EQ(log.size(), 1u);
    ASSERT_TRUE(waiter->Until([&] { return sink->errors.size() == 1; }));
    EXPECT_EQ(log, (std::vector<std::string>{"user:state 0x1", "task", "user:state 0x38", "user:error"}));
}

TEST_F(TunnelMarshallerTest, AlwaysQueueNeverDeliversInsideTheCall)
{
    marshaller->Marshal(target, static_cast<ITunnel::IEvents*>(sink.Get()), true);
    Proxy()->OnTunnelState(StateOpen);
    EXPECT_TRUE(sink->states.empty());
    ASSERT_TRUE(waiter->Until([&] { return !sink->states.empty(); }));
    EXPECT_EQ(sink->states, (std::vector<DWORD>{StateOpen}));
}

TEST_F(TunnelMarshallerTest, QueuedDataKeepsItsBytesAfterTheSourceReusedItsBuffer)
{
    marshaller->Marshal(target, static_cast<ITunnel::IEvents*>(sink.Get()), true);
    // A block without holder (memory that only lives for the call) is copied.
    std::string bytes = "first";
    const SYSUtils::BufferRef plain = Block(bytes);
    Proxy()->OnTunnelDataIn(&plain);
    bytes.assign(bytes.size(), 'X');
    // A block with a holder is kept by reference after the source drops its own.
    {
        SYSUtils::BufferRef held;
        BufferFactory()->CreateBuffer(16, held);
        std::memcpy(held.Data(), "<second>", 8);
        const SYSUtils::BufferRef slice = held.Slice(1, 6);
        Proxy()->OnTunnelDataIn(&slice);
    }
    ASSERT_TRUE(waiter->Until([&] { return sink->received.size() == 11; }));
    EXPECT_EQ(sink->received, "firstsecond");
}

TEST_F(TunnelMarshallerTest, DetachedProxyDeliversNothing)
{
    marshaller->Marshal(target, static_cast<ITunnel::IEvents*>(sink.Get()), true);
    ComPtr<ITunnel::IEvents> old = Proxy(); // as an event source would hold it
    old->OnTunnelState(StateOpen);          // queued before detaching
    marshaller->Marshal(nullptr, nullptr, false);
    EXPECT_EQ(Proxy(), nullptr);
    old->OnTunnelState(0);
    const std::string text = "late";
    const SYSUtils::BufferRef b = Block(text);
    old->OnTunnelDataIn(&b);
    RunReady(*waiter);
    EXPECT_TRUE(log.empty());
}

TEST_F(TunnelMarshallerTest, SinkWithoutTunnelEventsGetsNothing)
{
    int released = 0;
    ComPtr<CToken> notASink(new CToken(&released, nullptr));
    marshaller->Marshal(target, notASink, false);
    ASSERT_NE(Proxy(), nullptr);
    Proxy()->OnTunnelState(StateOpen);
    RunReady(*waiter);
    EXPECT_TRUE(log.empty());
}

} // namespace
