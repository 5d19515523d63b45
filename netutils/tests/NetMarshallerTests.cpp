#include "netutils/tests/NetTestSupport.h"

#include "testing/FnTask.h"

#include <cstring>

using namespace NETUtils;
using namespace net_tests;

namespace {

using testsupport::CFnTask;

// A sink that logs every event it gets, in order.
class CLogSink : public CStreamEvents {
public:
    CLogSink(Waiter* waiter, std::vector<std::string>* log) : CStreamEvents(waiter), m_log(log) {}
    void OnNetStreamState(DWORD state) override
    {
        m_log->push_back("state " + std::to_string(state));
        CStreamEvents::OnNetStreamState(state);
    }
    void OnNetStreamRcv(const CIoBufBase* record, IUnknown* token) override
    {
        m_log->push_back("rcv " + TransferredBytes(record) + "/" +
                         std::string(reinterpret_cast<const char*>(record->buffer.Data()), record->buffer.Length()));
        CStreamEvents::OnNetStreamRcv(record, token);
    }

private:
    std::vector<std::string>* m_log;
};

// A sink object whose interface query fails with an error of its own.
class CBrokenSink : public CTestObj<IUnknown> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        return iid == IUnknown::kIID ? CTestObj::QueryInterface(iid, out) : E_ACCESSDENIED;
    }
};

class NetMarshallerTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        NewSerialProcessor(&target);
        sink = new CLogSink(waiter.get(), &log);
        marshaller = new CImplNetSocketStreamMarshaller;
    }
    void TearDown() override
    {
        marshaller.Reset();
        sink.Reset();
        target.Reset();
        NetTest::TearDown();
    }

    INetSocketStream::IEvents* Proxy() { return EventsProxy<INetSocketStream::IEvents>(marshaller); }
    void Push(const char* name)
    {
        ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CFnTask([this, name] { log.push_back(name); }));
        target->Push(task);
    }
    // Runs the thread's queued tasks.
    void RunQueued()
    {
        while (waiter->Ctx()->RunSchedules() && HasQueued()) {
        }
    }
    bool HasQueued()
    {
        // The per-thread serial processor refuses its lock while tasks are pending.
        if (!target->Lock(false))
            return true;
        target->Unlock();
        return false;
    }

    ComPtr<SYSUtils::ITaskProcessorSerial> target;
    ComPtr<CLogSink> sink;
    ComPtr<CImplNetSocketStreamMarshaller> marshaller;
    std::vector<std::string> log;
};

TEST_F(NetMarshallerTest, DeliversAtOnceWhenNothingIsPendingElseQueuesBehindIt)
{
    marshaller->Marshal(target, static_cast<INetSocketStream::IEvents*>(sink.Get()), false);
    ASSERT_NE(Proxy(), nullptr);
    Proxy()->OnNetStreamState(0x38);
    EXPECT_EQ(log, (std::vector<std::string>{"state 56"})) << "inline";

    Push("task");
    Proxy()->OnNetStreamState(0x28);
    EXPECT_EQ(log.size(), 1u) << "queued behind the pending task";
    RunQueued();
    EXPECT_EQ(log, (std::vector<std::string>{"state 56", "task", "state 40"}));
}

TEST_F(NetMarshallerTest, AlwaysQueueNeverCallsTheSinkInsideTheProxyCall)
{
    marshaller->Marshal(target, static_cast<INetSocketStream::IEvents*>(sink.Get()), true);
    Proxy()->OnNetStreamState(0x38);
    ComPtr<SYSUtils::IErrorInfoEx> error;
    ErrorFactory()->FromHResult(E_ACCESSDENIED, &error);
    Proxy()->OnError(error);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(sink->errors.empty());
    RunQueued();
    EXPECT_EQ(log, (std::vector<std::string>{"state 56"}));
    EXPECT_EQ(sink->errors, (std::vector<HRESULT>{E_ACCESSDENIED}));
}

TEST_F(NetMarshallerTest, AQueuedReceiveKeepsItsBytesAfterTheSourceLetGo)
{
    marshaller->Marshal(target, static_cast<INetSocketStream::IEvents*>(sink.Get()), true);
    {
        // Memory that lives only during the call: the task copies it.
        char stack[] = "abcdef";
        CIoBufBase plain;
        plain.buffer = SYSUtils::BufferRef(reinterpret_cast<BYTE*>(stack) + 3, 3);
        plain.transferred = 3;
        Proxy()->OnNetStreamRcv(&plain, nullptr);
        std::memset(stack, '#', sizeof stack - 1);
    }
    {
        // A held block: the task keeps the holder after the source released it.
        CIoBufBase held = NewRecord(4);
        std::memcpy(held.buffer.Data(), "wxyz", 4);
        held.Advance(4);
        Proxy()->OnNetStreamRcv(&held, nullptr);
    }
    RunQueued();
    // The copy of a record without holder describes the copied block, from its start.
    EXPECT_EQ(log, (std::vector<std::string>{"rcv /def", "rcv wxyz/"}));
    EXPECT_EQ(sink->receives, 2);
}

TEST_F(NetMarshallerTest, ADetachedProxyDeliversNothingInlineOrQueued)
{
    marshaller->Marshal(target, static_cast<INetSocketStream::IEvents*>(sink.Get()), true);
    ComPtr<INetSocketStream::IEvents> old(Proxy());
    old->OnNetStreamState(0x38); // queued with the old proxy
    marshaller->Marshal(nullptr, nullptr, false);
    EXPECT_EQ(Proxy(), nullptr);
    old->OnNetStreamState(0x28);
    RunQueued();
    EXPECT_TRUE(log.empty());
}

TEST_F(NetMarshallerTest, SinksWithoutTheInterfaceGetNothingAndBrokenOnesRaise)
{
    int released = 0;
    ComPtr<IUnknown> token(new CToken(&released, nullptr)); // answers IUnknown only
    marshaller->Marshal(target, token, false);
    Proxy()->OnNetStreamState(0x38);
    EXPECT_TRUE(log.empty());

    ComPtr<IUnknown> broken(new CBrokenSink);
    Raised r = RaisedBy([&] { marshaller->Marshal(target, broken, false); });
    EXPECT_EQ(r.hr, E_ACCESSDENIED);
    EXPECT_EQ(r.iid, INetSocketStream::IEvents::kIID);
}

TEST_F(NetMarshallerTest, ProxiesCountAsLibraryObjectsAndAnswerBothEventInterfaces)
{
    const LONG before = NetUtilsObjectCountValue();
    marshaller->Marshal(target, static_cast<INetSocketStream::IEvents*>(sink.Get()), false);
    EXPECT_EQ(NetUtilsObjectCountValue(), before + 1);
    ComPtr<SYSUtils::IServer::IEvents> server;
    ASSERT_EQ(Proxy()->QueryInterface(SYSUtils::IServer::IEvents::kIID, server.OutVoid()), S_OK);
    ComPtr<SYSUtils::IMarshaller> m;
    ASSERT_EQ(marshaller->QueryInterface(SYSUtils::IMarshaller::kIID, m.OutVoid()), S_OK);
    EXPECT_EQ(NetUtilsObjectCountValue(), before + 1) << "marshallers themselves are not counted";
    server.Reset();
    marshaller->Marshal(nullptr, nullptr, false);
    EXPECT_EQ(NetUtilsObjectCountValue(), before);
}

} // namespace
