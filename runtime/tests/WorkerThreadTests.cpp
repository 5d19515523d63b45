#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "runtime/ThreadContainer.h"
#include "runtime/WorkerThread.h"
#include "runtime/tests/ThreadTestSupport.h"
#include "testing/WaitLimit.h"

#include <fstream>
#include <string>

using testsupport::kWaitLimitMs;

using namespace SYSUtils;
using namespace thread_tests;

namespace {

std::string TaskComm(DWORD tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string comm;
    std::getline(f, comm);
    return comm;
}

class WorkerThreadTest : public RuntimeThreads {
protected:
    void SetUp() override
    {
        RuntimeThreads::SetUp();
        CreateWorkerThread(&worker);
        ASSERT_EQ(worker->QueryInterface(IThread::kIID, thread.OutVoid()), S_OK);
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override
    {
        thread.Reset();
        worker.Reset();
        CloseHandle(event);
        RuntimeThreads::TearDown();
    }
    ComPtr<ITaskProcessor> worker;
    ComPtr<IThread> thread;
    HANDLE event = nullptr;
};

TEST_F(WorkerThreadTest, TheFirstPushStartsTheThreadAndReturnsBeforeTheTaskRuns)
{
    EXPECT_EQ(thread->GetThreadId(), 0u);
    EXPECT_EQ(thread->GetHandle(), nullptr);
    bool ran = false;
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker->Push(Task([&] {
        EXPECT_EQ(WaitForSingleObject(gate, kWaitLimitMs), WAIT_OBJECT_0);
        ran = true;
        SetEvent(event);
    }));
    EXPECT_NE(thread->GetThreadId(), 0u);
    EXPECT_NE(thread->GetHandle(), nullptr);
    EXPECT_FALSE(ran);
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(event, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    thread->Stop();
    EXPECT_EQ(thread->GetHandle(), nullptr);
    CloseHandle(gate);
}

TEST_F(WorkerThreadTest, TwoFirstPushesAtOnceStartOneThread)
{
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD ran[2] = {0, 0};
    HANDLE both = CreateSemaphoreW(nullptr, 0, 2, nullptr);
    HANDLE pushers[2];
    for (int i = 0; i < 2; ++i) {
        pushers[i] = StartThread([&, i] {
            EXPECT_EQ(WaitForSingleObject(go, kWaitLimitMs), WAIT_OBJECT_0);
            worker->Push(Task([&, i] {
                ran[i] = GetCurrentThreadId();
                ReleaseSemaphore(both, 1, nullptr);
            }));
        });
    }
    SetEvent(go);
    for (HANDLE p : pushers) {
        EXPECT_EQ(WaitForSingleObject(p, kWaitLimitMs), WAIT_OBJECT_0);
        CloseHandle(p);
    }
    EXPECT_EQ(WaitForSingleObject(both, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(both, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(ran[0], ran[1]);
    EXPECT_EQ(ran[0], thread->GetThreadId());
    CloseHandle(go);
    CloseHandle(both);
}

TEST_F(WorkerThreadTest, TheThreadCarriesItsNameOrTheClassName)
{
    struct Case {
        const char* set;
        const char* comm;
        const char* name;
    } cases[] = {
        {nullptr, "CImplWorkerThre", "CImplWorkerThread"},
        {"Sound worker", "Sound worker", "Sound worker"},
    };
    for (const Case& c : cases) {
        ComPtr<ITaskProcessor> w;
        CreateWorkerThread(&w);
        ComPtr<IThread> t;
        w->QueryInterface(IThread::kIID, t.OutVoid());
        if (c.set)
            t->SetName(c.set);
        std::string comm;
        w->Push(Task([&] {
            comm = TaskComm(GetCurrentThreadId());
            SetEvent(event);
        }));
        EXPECT_EQ(WaitForSingleObject(event, kWaitLimitMs), WAIT_OBJECT_0);
        ResetEvent(event);
        EXPECT_EQ(comm, c.comm);
        EXPECT_EQ(TaskComm(t->GetThreadId()), c.comm) << "visible from outside too";
        EXPECT_STREQ(t->GetName(), c.name);
    }
}

TEST_F(WorkerThreadTest, LowestPriorityGivesTheThreadTheWeakestNiceValueBeforeOrAfterItStarts)
{
    struct Case {
        bool beforeStart;
        int priority;
        int nice;
        bool idle;
    } cases[] = {
        {true, THREAD_PRIORITY_LOWEST, 19, false},
        {false, THREAD_PRIORITY_LOWEST, 19, false},
        {false, THREAD_PRIORITY_IDLE, 0, true},
    };
    for (const Case& c : cases) {
        ComPtr<ITaskProcessor> w;
        CreateWorkerThread(&w);
        ComPtr<IThread> t;
        w->QueryInterface(IThread::kIID, t.OutVoid());
        if (c.beforeStart)
            t->SetPriority(c.priority);
        int nice = -100;
        bool idle = false;
        w->Push(Task([&] { SetEvent(event); }));
        EXPECT_EQ(WaitForSingleObject(event, kWaitLimitMs), WAIT_OBJECT_0);
        ResetEvent(event);
        if (!c.beforeStart)
            t->SetPriority(c.priority);
        w->Push(Task([&] {
            win::GetThreadScheduling(GetCurrentThreadId(), nice, idle);
            SetEvent(event);
        }));
        EXPECT_EQ(WaitForSingleObject(event, kWaitLimitMs), WAIT_OBJECT_0);
        ResetEvent(event);
        EXPECT_EQ(idle, c.idle);
        if (!c.idle) {
            EXPECT_EQ(nice, c.nice);
        }
        EXPECT_EQ(t->GetPriority(), c.priority);
        int callerNice = -100;
        bool callerIdle = true;
        ASSERT_TRUE(win::GetThreadScheduling(GetCurrentThreadId(), callerNice, callerIdle));
        EXPECT_FALSE(callerIdle) << "only the worker's thread changes";
        EXPECT_NE(callerNice, 19);
    }
}

TEST_F(WorkerThreadTest, StopFromATaskReturnsAtOnceAfterTheTasksAlreadyQueued)
{
    std::vector<int> order;
    worker->Push(Task([&] {
        EXPECT_EQ(WaitForSingleObject(event, kWaitLimitMs), WAIT_OBJECT_0); // until the second task is queued
        order.push_back(1);
        thread->Stop(); // only asks
        order.push_back(2);
    }));
    worker->Push(Task([&] { order.push_back(3); }));
    SetEvent(event);
    HANDLE h = thread->GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(thread->GetHandle(), h) << "the handle stays open after a stop on the worker itself";

    // Pushes while that handle stays set only queue; destruction releases them unrun.
    bool ran = false, released = false;
    worker->Push(Task([&] { ran = true; }, [&] { released = true; }));
    thread.Reset();
    worker.Reset();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(released);
}

TEST_F(WorkerThreadTest, TasksUseTheWorkersOwnSchedulesAndAThrowingTaskIsSurvived)
{
    worker->Push(Task([] { RaiseHResult(E_FAIL); }));
    // A delayed task armed on the worker fires while the worker waits for its next task. The guard
    // is a schedule of the worker's thread: only that thread touches it.
    ComPtr<IUnknown> guard;
    worker->Push(Task([&] {
        ComPtr<IThreadContainer> c;
        GetThreadContainer(&c);
        c->ScheduleTimer(1, Task([&] {
            guard.Reset();
            SetEvent(event);
        }), guard.ReleaseAndGetAddressOf());
    }));
    EXPECT_EQ(WaitForSingleObject(event, kWaitLimitMs), WAIT_OBJECT_0);
    thread->Stop();
}

TEST_F(WorkerThreadTest, StopGivesUpOnAStuckWorkerWithoutKillingIt)
{
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool finished = false;
    worker->Push(Task([&] {
        SetEvent(event);
        EXPECT_EQ(WaitForSingleObject(gate, kWaitLimitMs), WAIT_OBJECT_0);
        finished = true;
    }));
    EXPECT_EQ(WaitForSingleObject(event, kWaitLimitMs), WAIT_OBJECT_0);
    HANDLE running = nullptr;
    ASSERT_TRUE(DuplicateHandleSimple(thread->GetHandle(), &running));

    // A schedule that completes inside Stop's context wait ends that wait at once, so Stop falls
    // back to its time limit; the schedule also moves the clock past the limit, so that the limit
    // is spent without waiting it out.
    const int64_t savedOffset = win::GetTickOffset();
    ComPtr<IThreadCtx::IScheduleManual> pending;
    ctx->CreateScheduleManual(&pending);
    pending->SetEvents(Sink([&] {
        win::SetTickOffset(win::GetTickOffset() + kWorkerStopLimit + 1);
        pending->Signal(false);
        return false;
    }));
    pending->Signal(true);
    const DWORD began = GetTickCount();
    thread->Stop();
    EXPECT_EQ(thread->GetHandle(), nullptr);
    EXPECT_EQ(WaitForSingleObject(running, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "left running";
    EXPECT_GT(GetTickCount() - began, kWorkerStopLimit) << "the limit was spent";
    win::SetTickOffset(savedOffset);
    EXPECT_TRUE(pending->Wait());

    // The worker object goes; the thread still finds its queue and ends on its own.
    thread.Reset();
    worker.Reset();
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(running, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(finished);
    CloseHandle(running);
    CloseHandle(gate);
}

TEST_F(WorkerThreadTest, StopWaitsForAStuckWorkerOnlyUntilTheLimit)
{
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker->Push(Task([&] {
        SetEvent(event);
        EXPECT_EQ(WaitForSingleObject(gate, kWaitLimitMs), WAIT_OBJECT_0);
    }));
    EXPECT_EQ(WaitForSingleObject(event, kWaitLimitMs), WAIT_OBJECT_0);
    HANDLE running = nullptr;
    ASSERT_TRUE(DuplicateHandleSimple(thread->GetHandle(), &running));

    // Nothing completes inside Stop's wait but its own limit: a schedule that only moves the clock
    // past the limit (and lets the wait go on) stands for the time passing.
    const int64_t savedOffset = win::GetTickOffset();
    ComPtr<IThreadCtx::IScheduleManual> clock;
    ctx->CreateScheduleManual(&clock);
    clock->SetEvents(Sink([&] {
        win::SetTickOffset(win::GetTickOffset() + kWorkerStopLimit + 1);
        clock->Signal(false);
        return true;
    }));
    clock->Signal(true);
    thread->Stop();
    const bool leftRunning = WaitForSingleObject(running, 0) == static_cast<DWORD>(WAIT_TIMEOUT);
    win::SetTickOffset(savedOffset);
    EXPECT_TRUE(leftRunning) << "Stop returned at its limit, before the worker ended";
    EXPECT_EQ(thread->GetHandle(), nullptr);

    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(running, kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(running);
    CloseHandle(gate);
}

TEST_F(WorkerThreadTest, ANullTaskRaisesPointerErrorWithTheProcessorIid)
{
    Raised r = RaisedBy([&] { worker->Push(nullptr); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.hr, E_POINTER);
    EXPECT_EQ(r.iid, ITaskProcessor::kIID);
    EXPECT_EQ(thread->GetHandle(), nullptr) << "nothing started";
}

} // namespace
