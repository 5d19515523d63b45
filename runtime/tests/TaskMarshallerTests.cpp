#include "platform/threads/Sync.h"
#include "runtime/TaskMarshaller.h"
#include "runtime/ThreadContainer.h"
#include "runtime/ThreadPool.h"
#include "runtime/tests/ThreadTestSupport.h"

#include <vector>

using namespace SYSUtils;
using namespace thread_tests;

namespace {

class TaskMarshallerTest : public RuntimeThreads {
protected:
    void SetUp() override
    {
        RuntimeThreads::SetUp();
        GetThreadContainer(&container);
        container->CreateSerialProcessor(&serial);
        CreateTaskMarshaller(&marshaller);
    }
    void TearDown() override
    {
        marshaller.Reset();
        serial.Reset();
        container.Reset();
        RuntimeThreads::TearDown();
    }
    ComPtr<ITaskProcessor::ITask> Record(int id)
    {
        return Task([this, id] { log.push_back(id); });
    }

    ComPtr<IThreadContainer> container;
    ComPtr<ITaskProcessorSerial> serial;
    ComPtr<IMarshaller> marshaller;
    std::vector<int> log;
};

TEST_F(TaskMarshallerTest, AProxyRunsInlineWhenIdleAndQueuesBehindAPendingTask)
{
    marshaller->Marshal(serial, Record(1), false);
    ITaskProcessor::ITask* proxy = marshaller->GetProxy();
    ASSERT_NE(proxy, nullptr);
    proxy->Execute();
    EXPECT_EQ(log, std::vector<int>{1}) << "ran before Execute returned";

    serial->Push(Record(0));
    proxy->Execute();
    EXPECT_EQ(log, std::vector<int>{1}) << "queued behind the pending task";
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(log, (std::vector<int>{1, 0, 1}));
}

TEST_F(TaskMarshallerTest, AlwaysQueueNeverRunsInline)
{
    marshaller->Marshal(serial, Record(7), true);
    marshaller->GetProxy()->Execute();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(log, std::vector<int>{7});
}

TEST_F(TaskMarshallerTest, ADetachedProxyRunsNothingInlineOrQueued)
{
    marshaller->Marshal(serial, Record(1), false);
    ComPtr<ITaskProcessor::ITask> old(marshaller->GetProxy());
    serial->Push(Record(0));
    old->Execute(); // queued behind the pending task
    marshaller->Marshal(nullptr, nullptr, false);
    EXPECT_EQ(marshaller->GetProxy(), nullptr);
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(log, std::vector<int>{0}) << "the queued execution found no task";
    old->Execute();
    EXPECT_EQ(log, std::vector<int>{0});
}

TEST_F(TaskMarshallerTest, AnObjectWithoutTheTaskInterfaceGivesAProxyThatRunsNothing)
{
    ComPtr<ITaskProcessor::ITask> real = Record(1);
    marshaller->Marshal(serial, serial, false); // a processor is no task
    marshaller->GetProxy()->Execute();
    EXPECT_TRUE(log.empty());
}

TEST_F(TaskMarshallerTest, ATargetMustBeASerialProcessor)
{
    Raised r = RaisedBy([&] { marshaller->Marshal(ctx->GetTaskProcessor(), Record(1), false); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.iid, ITaskProcessorSerial::kIID);
}

TEST_F(TaskMarshallerTest, DetachingFromAPoolProcessorRunsWaitingExecutionsOnTheDetachingThread)
{
    ComPtr<IThreadPool> pool;
    CreateThreadPool(0, &pool);
    ComPtr<ITaskProcessorSerial> poolSerial;
    pool->CreateSerialProcessor(&poolSerial);
    DWORD ranOn = 0;
    int runs = 0;
    marshaller->Marshal(poolSerial, Task([&] {
        ++runs;
        ranOn = GetCurrentThreadId();
    }), true);
    // Holding the processor's lock keeps the pool from draining the queued execution.
    ASSERT_TRUE(poolSerial->Lock(false));
    marshaller->GetProxy()->Execute();
    EXPECT_EQ(runs, 0);
    marshaller->Marshal(nullptr, nullptr, false);
    poolSerial->Unlock();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, GetCurrentThreadId());
    poolSerial.Reset();
    pool.Reset();
}

} // namespace
