#include "runtime/ObjQueue.h"
#include "runtime/tests/ThreadTestSupport.h"
#include "testing/WaitLimit.h"

using testsupport::kWaitLimitMs;

using namespace SYSUtils;
using namespace thread_tests;

namespace {

class ObjQueueTest : public RuntimeThreads {
protected:
    void SetUp() override
    {
        RuntimeThreads::SetUp();
        CreateThroughRecord(CF_ObjQueue, CreateObjQueueObject, &queue);
        ASSERT_TRUE(queue);
    }
    void TearDown() override
    {
        queue.Reset();
        RuntimeThreads::TearDown();
    }
    ComPtr<IObjQueue> queue;
};

TEST_F(ObjQueueTest, EntriesComeOutInArrivalOrderIncludingANullEntry)
{
    auto a = Task(nullptr), b = Task(nullptr);
    queue->Handle(a);
    queue->Handle(nullptr);
    queue->Handle(b);
    ComPtr<IUnknown> out(a.Get()); // TryPop releases what the slot held
    ASSERT_TRUE(queue->TryPop(out.ReleaseAndGetAddressOf()));
    EXPECT_EQ(out.Get(), static_cast<IUnknown*>(a.Get()));
    ASSERT_TRUE(queue->TryPop(out.ReleaseAndGetAddressOf()));
    EXPECT_EQ(out.Get(), nullptr) << "the null entry counts as one";
    ASSERT_TRUE(queue->TryPop(out.ReleaseAndGetAddressOf()));
    EXPECT_EQ(out.Get(), static_cast<IUnknown*>(b.Get()));
    EXPECT_FALSE(queue->TryPop(out.ReleaseAndGetAddressOf()));
    EXPECT_EQ(out.Get(), nullptr);
}

TEST_F(ObjQueueTest, AnswersBothInterfaces)
{
    ComPtr<IObjHandler> handler;
    ASSERT_EQ(queue->QueryInterface(IObjHandler::kIID, handler.OutVoid()), S_OK);
    handler->Handle(nullptr);
    ComPtr<IUnknown> out;
    EXPECT_TRUE(queue->TryPop(out.ReleaseAndGetAddressOf()));
}

TEST_F(ObjQueueTest, PopServesTheThreadsOtherWorkWhileItWaits)
{
    auto entry = Task(nullptr);
    // The entry arrives from a task of this very thread, which only a serving wait can run.
    ctx->GetTaskProcessor()->Push(Task([&] { queue->Handle(entry); }));
    ComPtr<IUnknown> out;
    ASSERT_TRUE(queue->Pop(out.ReleaseAndGetAddressOf()));
    EXPECT_EQ(out.Get(), static_cast<IUnknown*>(entry.Get()));
}

TEST_F(ObjQueueTest, PopTakesAnEntryHandedFromAnotherThread)
{
    auto entry = Task(nullptr);
    HANDLE t = StartThread([&] { queue->Handle(entry); });
    ComPtr<IUnknown> out;
    ASSERT_TRUE(queue->Pop(out.ReleaseAndGetAddressOf()));
    EXPECT_EQ(out.Get(), static_cast<IUnknown*>(entry.Get()));
    EXPECT_EQ(WaitForSingleObject(t, kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(t);
}

TEST_F(ObjQueueTest, PopYieldsNothingWhenAnotherScheduleEndsTheWait)
{
    ComPtr<IThreadCtx::IScheduleManual> other;
    ctx->CreateScheduleManual(&other);
    other->Signal(true); // no sink: completes when it fires
    ComPtr<IUnknown> out;
    EXPECT_FALSE(queue->Pop(out.ReleaseAndGetAddressOf()));
    EXPECT_EQ(out.Get(), nullptr);
    other->Signal(false);
    EXPECT_TRUE(other->Wait());
    queue->Handle(nullptr);
    EXPECT_TRUE(queue->Pop(out.ReleaseAndGetAddressOf())) << "the entry was not lost";
}

TEST_F(ObjQueueTest, EntriesLeftAtDestructionAreReleased)
{
    bool released = false;
    queue->Handle(Task(nullptr, [&] { released = true; }));
    EXPECT_FALSE(released);
    queue.Reset();
    EXPECT_TRUE(released);
}

} // namespace
