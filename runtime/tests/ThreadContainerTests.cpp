#include "platform/threads/Sync.h"
#include "runtime/IServer.h"
#include "runtime/ObjBase.h"
#include "runtime/ThreadContainer.h"
#include "runtime/tests/ThreadTestSupport.h"

#include <vector>

using namespace SYSUtils;
using namespace thread_tests;

namespace {

// An unhandled-error filter that keeps the codes it is told about.
class CErrorFilter : public CImplObj<IServer::IEvents> {
public:
    explicit CErrorFilter(std::vector<HRESULT>& seen) : m_seen(seen) {}
    void OnError(IErrorInfoEx* error) override { m_seen.push_back(error->GetHResult()); }

private:
    std::vector<HRESULT>& m_seen;
};

class ThreadContainerTest : public RuntimeThreads {
protected:
    void SetUp() override
    {
        RuntimeThreads::SetUp();
        GetThreadContainer(&container);
        ASSERT_TRUE(container);
        ctx->CreateScheduleManual(&done);
    }
    void TearDown() override
    {
        done.Reset();
        container.Reset();
        RuntimeThreads::TearDown();
    }
    ComPtr<ITaskProcessor::ITask> SignalDone(int* counter = nullptr)
    {
        return Task([this, counter] {
            if (counter)
                ++*counter;
            done->Signal(true);
        });
    }

    ComPtr<IThreadContainer> container;
    ComPtr<IThreadCtx::IScheduleManual> done;
};

TEST_F(ThreadContainerTest, OneContainerPerThreadWhileItIsHeld)
{
    ComPtr<IThreadContainer> again;
    GetThreadContainer(&again);
    EXPECT_EQ(again.Get(), container.Get());
    EXPECT_EQ(container->GetTaskProcessor(), ctx->GetTaskProcessor());
    EXPECT_EQ(container->GetHomeTaskProcessor(), ctx->GetTaskProcessor());
    EXPECT_EQ(container->GetCompletionPort(), nullptr);
    ComPtr<IUnknown> lock(static_cast<IUnknown*>(container.Get()));
    container->LockThread(lock.ReleaseAndGetAddressOf());
    EXPECT_EQ(lock.Get(), nullptr) << "a plain thread needs no lock";

    IThreadContainer* other = nullptr;
    RunOnContextThread([&] {
        ComPtr<IThreadContainer> theirs;
        GetThreadContainer(&theirs);
        other = theirs.Get();
    });
    EXPECT_NE(other, container.Get());

    const GUID key = MakeGuid("0F0F0F0F-1111-2222-3333-444444444444");
    container->GetObjectMap()->Set(key, container->GetTaskProcessor());
    again.Reset();
    container.Reset();
    GetThreadContainer(&container);
    ComPtr<IUnknown> stored;
    container->GetObjectMap()->Get(key, stored.ReleaseAndGetAddressOf());
    EXPECT_EQ(stored.Get(), nullptr) << "a new container after the last release";
}

// The last reference may go on another thread (a relay socket's tunnel released on a socket worker
// holds the test thread's container through its serial processor): the test thread's slot must not
// hand out the freed container, and the next request makes a fresh one.
TEST_F(ThreadContainerTest, TheLastReferenceMayGoOnAnotherThread)
{
    const GUID key = MakeGuid("0F0F0F0F-1111-2222-3333-555555555555");
    container->GetObjectMap()->Set(key, container->GetTaskProcessor());
    RunOnContextThread([&] { container.Reset(); });
    GetThreadContainer(&container);
    ASSERT_TRUE(container);
    ComPtr<IUnknown> stored;
    container->GetObjectMap()->Get(key, stored.ReleaseAndGetAddressOf());
    EXPECT_EQ(stored.Get(), nullptr);
    ComPtr<IThreadContainer> again;
    GetThreadContainer(&again);
    EXPECT_EQ(again.Get(), container.Get());
}

TEST_F(ThreadContainerTest, ADelayedTaskRunsOnceAndItsGuardCancelsIt)
{
    int cancelledRuns = 0, runs = 0;
    ComPtr<IUnknown> cancelled, guard;
    container->ScheduleTimer(0, Task([&] { ++cancelledRuns; }), cancelled.ReleaseAndGetAddressOf());
    cancelled.Reset();
    container->ScheduleTimer(0, SignalDone(&runs), guard.ReleaseAndGetAddressOf());
    ASSERT_TRUE(guard);
    EXPECT_TRUE(done->Wait());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cancelledRuns, 0);
    done->Signal(false);
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(runs, 1) << "the timer does not re-arm";

    // Delay 0xFFFFFFFF releases the guard it is given and schedules nothing.
    container->ScheduleTimer(0xFFFFFFFF, nullptr, guard.ReleaseAndGetAddressOf());
    EXPECT_EQ(guard.Get(), nullptr);
}

TEST_F(ThreadContainerTest, ANullTaskRaisesPointerErrorsWithTheContainerIid)
{
    ComPtr<IUnknown> guard;
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (const Raised& r : {RaisedBy([&] { container->ScheduleTimer(10, nullptr, guard.ReleaseAndGetAddressOf()); }),
                            RaisedBy([&] {
                                container->ScheduleHandle(ev, nullptr, true, nullptr, guard.ReleaseAndGetAddressOf());
                            })}) {
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.hr, E_POINTER);
        EXPECT_EQ(r.iid, IThreadContainer::kIID);
    }
    CloseHandle(ev);
}

TEST_F(ThreadContainerTest, HandleTasksRunOnceOrAtEveryStepWhileSignalled)
{
    HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr); // stays signalled
    int once = 0, repeating = 0;
    ComPtr<IUnknown> onceGuard, repeatGuard;
    container->ScheduleHandle(ev, nullptr, true, Task([&] { ++once; }), onceGuard.ReleaseAndGetAddressOf());
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(once, 1);

    container->ScheduleHandle(ev, nullptr, false, Task([&] {
        if (++repeating == 3)
            done->Signal(true);
    }), repeatGuard.ReleaseAndGetAddressOf());
    EXPECT_TRUE(done->Wait());
    EXPECT_EQ(repeating, 3);
    done->Signal(false);
    repeatGuard.Reset(); // cancels it
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(repeating, 3);
    CloseHandle(ev);
}

TEST_F(ThreadContainerTest, TheSerialLockOnlyReportsWhetherTasksAreOutstanding)
{
    ComPtr<ITaskProcessorSerial> serial;
    container->CreateSerialProcessor(&serial);
    ASSERT_TRUE(serial);
    EXPECT_TRUE(serial->Lock(false));
    serial->Unlock();

    std::vector<int> order;
    serial->Push(Task([&] { order.push_back(1); }));
    serial->Push(Task([&] { order.push_back(2); }));
    EXPECT_FALSE(serial->Lock(false)) << "tasks are queued";
    EXPECT_TRUE(serial->Lock(true));
    EXPECT_TRUE(order.empty()) << "a forced lock runs nothing here";
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(serial->Lock(false)) << "the held lock still counts";
    serial->Unlock();
    EXPECT_TRUE(serial->Lock(false));
    serial->Unlock();
}

TEST_F(ThreadContainerTest, AnErrorEscapingATaskReachesTheRegisteredFilter)
{
    std::vector<HRESULT> seen;
    ComPtr<IServer::IEvents> filter(new CErrorFilter(seen));
    container->GetObjectMap()->Set(IServer::IEvents::kIID, filter);
    container->GetTaskProcessor()->Push(Task([] { RaiseHResult(E_ACCESSDENIED); }));
    EXPECT_TRUE(ctx->RunSchedules());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], E_ACCESSDENIED);
    container->GetObjectMap()->Set(IServer::IEvents::kIID, nullptr);

    // A thread without a container reports to nobody, and goes on.
    bool after = false;
    RunOnContextThread([&] {
        ComPtr<IThreadCtx> c;
        GetThreadCtx(&c);
        c->GetTaskProcessor()->Push(Task([] { RaiseHResult(E_FAIL); }));
        c->GetTaskProcessor()->Push(Task([&] { after = true; }));
        c->RunSchedules();
    });
    EXPECT_TRUE(after);
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace
