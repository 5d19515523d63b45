#include "runtime/TaskProcessor.h"

#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "testing/FnTask.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using testsupport::kWaitLimitMs;

namespace {

class Event {
public:
    explicit Event(bool manualReset = true) : m_h(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~Event() { CloseHandle(m_h); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set() { SetEvent(m_h); }
    bool Wait() { return WaitForSingleObject(m_h, kWaitLimitMs) == WAIT_OBJECT_0; }
    bool IsSet() { return WaitForSingleObject(m_h, 0) == WAIT_OBJECT_0; }
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

using CFnTask = testsupport::CFnTaskOn<CTask>;

class CFnTimeout : public CTaskTimeout {
public:
    CFnTimeout(DWORD interval, std::function<void(CFnTimeout*)> fn) : CTaskTimeout(interval), m_fn(std::move(fn)) {}
    void Execute() override { m_fn(this); }

private:
    std::function<void(CFnTimeout*)> m_fn;
};

CObjPtr<CTask> ObjTask(std::function<void()> fn, std::function<void()> onDestroy = nullptr)
{
    return CObjPtr<CTask>(new CFnTask(std::move(fn), std::move(onDestroy)));
}

// Signals an event when the thread that set it ends (after every step of the thread's procedure).
struct ThreadEndSignal {
    HANDLE event = nullptr;
    ~ThreadEndSignal()
    {
        if (event)
            SetEvent(event);
    }
};
thread_local ThreadEndSignal t_threadEnd;

class TestProcessor : public CTaskProcessor {
public:
    // The thread calls the overrides, so the derived class stops it before its members go.
    ~TestProcessor() override { Uninit(); }

    using CTaskProcessor::GetStopEvent;
    using CTaskProcessor::SetWaitLimits;
    void SetIdleInterval(DWORD ms) { m_dwIdleInterval = ms; }

    // Set before Init. The hooks are copied before they run, so that a hook that blocks does not
    // run out of a processor that is gone by the time it returns.
    std::function<bool()> onInit;
    std::function<void()> onExit;
    std::function<void()> onIdle;

protected:
    bool OnThreadInit() override
    {
        auto fn = onInit;
        return fn ? fn() : true;
    }
    void OnThreadExit() override
    {
        auto fn = onExit;
        if (fn)
            fn();
    }
    void OnIdle() override
    {
        auto fn = onIdle;
        if (fn)
            fn();
    }
};

// Runs `fn` on a new thread; the caller waits for it with Join.
class Helper {
public:
    explicit Helper(std::function<void()> fn) : m_fn(std::move(fn))
    {
        m_h = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
            static_cast<Helper*>(p)->m_fn();
            return 0;
        }, this, 0, nullptr);
    }
    ~Helper() { Join(); }
    void Join()
    {
        if (m_h) {
            EXPECT_EQ(WaitForSingleObject(m_h, kWaitLimitMs), WAIT_OBJECT_0);
            CloseHandle(m_h);
            m_h = nullptr;
        }
    }

private:
    std::function<void()> m_fn;
    HANDLE m_h = nullptr;
};

TEST(TaskProcessor, PushIsRefusedBeforeInitAndAfterUninitAndReleasesTheTask)
{
    TestProcessor proc;
    bool ran = false;
    int destroyed = 0;
    EXPECT_FALSE(proc.Push(ObjTask([&] { ran = true; }, [&] { ++destroyed; })));
    EXPECT_EQ(destroyed, 1);

    ASSERT_TRUE(proc.Init());
    EXPECT_NE(proc.GetThreadId(), 0u);
    proc.Uninit();
    proc.Uninit(); // again: nothing left to do
    EXPECT_EQ(proc.GetThreadId(), 0u);
    EXPECT_FALSE(proc.Push(ObjTask([&] { ran = true; }, [&] { ++destroyed; })));
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(proc.Push(nullptr));
}

TEST(TaskProcessor, TasksRunOnTheWorkerOneAtATimeInPushOrderPerThread)
{
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    const DWORD worker = proc.GetThreadId();

    constexpr int kProducers = 4;
    constexpr int kPerProducer = 200;
    std::vector<std::pair<int, int>> order; // touched only on the worker
    std::atomic<bool> running{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> offThread{false};
    std::atomic<int> left{kProducers * kPerProducer};
    Event done;
    {
        std::vector<std::unique_ptr<Helper>> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.push_back(std::make_unique<Helper>([&, p] {
                for (int i = 0; i < kPerProducer; ++i) {
                    ASSERT_TRUE(proc.Push(ObjTask([&, p, i] {
                        if (running.exchange(true))
                            overlapped = true;
                        if (GetCurrentThreadId() != worker)
                            offThread = true;
                        order.emplace_back(p, i);
                        running = false;
                        if (--left == 0)
                            done.Set();
                    })));
                }
            }));
        }
    }
    ASSERT_TRUE(done.Wait());
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offThread);
    ASSERT_EQ(order.size(), size_t{kProducers * kPerProducer});
    std::vector<int> next(kProducers, 0);
    for (auto [p, i] : order)
        EXPECT_EQ(i, next[p]++) << "producer " << p;
}

TEST(TaskProcessor, AThrowingTaskDoesNotStopTheNextOnes)
{
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    std::vector<int> ran;
    Event done;
    proc.Push(ObjTask([&] {
        ran.push_back(1);
        throw std::runtime_error("task failed");
    }));
    proc.Push(ObjTask([&] {
        ran.push_back(2);
        throw 42; // not derived from std::exception
    }));
    proc.Push(ObjTask([&] {
        ran.push_back(3);
        done.Set();
    }));
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(TaskProcessor, ATaskPushedFromTheWorkerRunsAfterThoseAlreadyQueued)
{
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    std::vector<char> ran;
    Event gate;
    Event done;
    proc.Push(ObjTask([&] {
        gate.Wait(); // until B is queued
        ran.push_back('A');
        EXPECT_TRUE(proc.Push(ObjTask([&] {
            ran.push_back('C');
            done.Set();
        })));
    }));
    proc.Push(ObjTask([&] { ran.push_back('B'); }));
    gate.Set();
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(ran, (std::vector<char>{'A', 'B', 'C'}));
}

TEST(TaskProcessor, UninitRunsTheQueuedTasksBeforeOnThreadExitAndDropsLaterOnes)
{
    TestProcessor proc;
    std::vector<int> ran; // worker only, read after Uninit
    bool lateRan = false;
    bool lateDestroyed = false;
    bool lateQueued = false;
    proc.onExit = [&] {
        ran.push_back(-1);
        // The semaphore is still open while the thread ends: the task is queued but never runs.
        lateQueued = proc.Push(ObjTask([&] { lateRan = true; }, [&] { lateDestroyed = true; }));
    };
    ASSERT_TRUE(proc.Init());
    Event started;
    Event gate;
    proc.Push(ObjTask([&] {
        started.Set();
        gate.Wait();
        ran.push_back(0);
    }));
    ASSERT_TRUE(started.Wait());
    for (int i = 1; i <= 5; ++i)
        proc.Push(ObjTask([&ran, i] { ran.push_back(i); }));

    Helper stopper([&] { proc.Uninit(); });
    gate.Set();
    stopper.Join();

    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, -1}));
    EXPECT_TRUE(lateQueued);
    EXPECT_FALSE(lateRan);
    EXPECT_TRUE(lateDestroyed);
}

TEST(TaskProcessor, RemoveAllTasksDropsTheQueueAndLaterPushesRun)
{
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    Event started;
    Event gate;
    Event done;
    proc.Push(ObjTask([&] {
        started.Set();
        gate.Wait();
    }));
    ASSERT_TRUE(started.Wait());
    std::atomic<int> oldRan{0};
    std::atomic<int> oldDestroyed{0};
    for (int i = 0; i < 3; ++i)
        proc.Push(ObjTask([&] { ++oldRan; }, [&] { ++oldDestroyed; }));
    proc.RemoveAllTasks();
    EXPECT_EQ(oldDestroyed, 3);
    proc.Push(ObjTask([&] { done.Set(); }));
    gate.Set();
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(oldRan, 0);
}

TEST(TaskProcessor, InitFailsWhenOnThreadInitReturnsFalse)
{
    TestProcessor proc;
    DWORD initThread = 0;
    proc.onInit = [&] {
        initThread = GetCurrentThreadId();
        return false;
    };
    EXPECT_FALSE(proc.Init());
    EXPECT_NE(initThread, 0u);
    EXPECT_NE(initThread, GetCurrentThreadId());
    EXPECT_EQ(proc.GetThreadId(), 0u);
    EXPECT_FALSE(proc.Push(ObjTask([] {})));
}

TEST(TaskProcessor, InitGivesUpOnAThreadThatDoesNotStartInTime)
{
    TestProcessor proc;
    proc.SetWaitLimits(0, kTaskProcUninitLimit);
    std::atomic<int> exits{0};
    // Still starting when Init gives up; Init's clean-up then asks the thread to stop.
    proc.onInit = [&] { return WaitForSingleObject(proc.GetStopEvent(), kWaitLimitMs) == WAIT_OBJECT_0; };
    proc.onExit = [&] { ++exits; };
    EXPECT_FALSE(proc.Init());
    EXPECT_EQ(exits, 1); // the thread was stopped and joined before Init returned
    EXPECT_EQ(proc.GetThreadId(), 0u);
    EXPECT_FALSE(proc.Push(ObjTask([] {})));
}

TEST(TaskProcessor, UninitLetsAStuckThreadGoAndNoQueuedTaskRunsAfterwards)
{
    Event started;
    Event gate;
    Event threadEnded;
    std::atomic<int> exits{0};
    std::atomic<bool> secondRan{false};
    std::atomic<bool> secondDestroyed{false};
    auto proc = std::make_unique<TestProcessor>();
    proc->onExit = [&] { ++exits; };
    ASSERT_TRUE(proc->Init());
    proc->Push(ObjTask([&] {
        t_threadEnd.event = threadEnded.Get();
        started.Set();
        gate.Wait();
    }));
    proc->Push(ObjTask([&] { secondRan = true; }, [&] { secondDestroyed = true; }));
    ASSERT_TRUE(started.Wait());

    proc->SetWaitLimits(kTaskProcInitLimit, 0);
    proc->Uninit();
    EXPECT_TRUE(secondDestroyed);
    EXPECT_FALSE(proc->Push(ObjTask([] {})));
    proc.reset();

    gate.Set();
    ASSERT_TRUE(threadEnded.Wait());
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(exits, 0);
}

TEST(TaskProcessor, OnIdleRunsRepeatedlyOnTheWorker)
{
    TestProcessor proc;
    proc.SetIdleInterval(1);
    std::atomic<int> calls{0};
    std::atomic<DWORD> idleThread{0};
    Event thrice;
    proc.onIdle = [&] {
        idleThread = GetCurrentThreadId();
        if (++calls == 3)
            thrice.Set();
    };
    ASSERT_TRUE(proc.Init());
    Event taskRan;
    proc.Push(ObjTask([&] { taskRan.Set(); })); // tasks keep running between idle calls
    ASSERT_TRUE(thrice.Wait());
    ASSERT_TRUE(taskRan.Wait());
    EXPECT_EQ(idleThread.load(), proc.GetThreadId());
}

// ---- timed tasks ------------------------------------------------------------------------------

TEST(TaskTimeout, RunsOnTheWorkerAfterPushTimeout)
{
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    Event fired;
    std::atomic<DWORD> ranOn{0};
    CObjPtr<CFnTimeout> task(new CFnTimeout(1, [&](CFnTimeout*) {
        ranOn = GetCurrentThreadId();
        fired.Set();
    }));
    ASSERT_TRUE(proc.PushTimeout(task));
    EXPECT_EQ(task->GetProcessor(), &proc);
    ASSERT_EQ(WaitForSingleObject(task->GetArmedEvent(), kWaitLimitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(fired.Wait());
    EXPECT_EQ(ranOn.load(), proc.GetThreadId());
    task->StopTimer();
}

TEST(TaskTimeout, PeriodicTaskRepeatsUntilStopped)
{
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    int runs = 0; // worker only
    Event stopped;
    CObjPtr<CFnTimeout> task(new CFnTimeout(1, [&](CFnTimeout* self) {
        if (++runs == 3) {
            self->StopTimer();
            stopped.Set();
        }
    }));
    task->SetPeriodic(true);
    ASSERT_TRUE(proc.PushTimeout(task));
    ASSERT_TRUE(stopped.Wait());
    EXPECT_FALSE(task->HasTimer());
    // Stopped on the worker inside its own routine: nothing of the timer is left to run.
    Event checked;
    int runsAfter = -1;
    proc.Push(ObjTask([&] {
        runsAfter = runs;
        checked.Set();
    }));
    ASSERT_TRUE(checked.Wait());
    EXPECT_EQ(runsAfter, 3);
}

TEST(TaskTimeout, TasksStillRunBesideAPeriodicTaskThatOutlastsItsPeriod)
{
    const int64_t savedOffset = win::GetTickOffset();
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    Event firstRun;
    std::atomic<int> runs{0};
    // Every run moves the clock on past the next period: the timer is due again whenever it returns,
    // as a 1 ms timer is on a loaded machine.
    CObjPtr<CFnTimeout> task(new CFnTimeout(1, [&](CFnTimeout*) {
        win::SetTickOffset(win::GetTickOffset() + 5);
        ++runs;
        firstRun.Set();
    }));
    task->SetPeriodic(true);
    ASSERT_TRUE(proc.PushTimeout(task));
    ASSERT_TRUE(firstRun.Wait());
    Event ran;
    ASSERT_TRUE(proc.Push(ObjTask([&] { ran.Set(); })));
    EXPECT_TRUE(ran.Wait()) << "the queued task never ran; the timer ran " << runs.load() << " times";
    task->StopTimer();
    win::SetTickOffset(savedOffset);
}

TEST(TaskTimeout, PushTimeoutRearmsAndAnInfiniteIntervalOnlyCancels)
{
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    std::atomic<int> runs{0};
    Event fired;
    CObjPtr<CFnTimeout> task(new CFnTimeout(3600000, [&](CFnTimeout*) {
        ++runs;
        fired.Set();
    }));
    const HANDLE armed = task->GetArmedEvent();

    ASSERT_TRUE(proc.PushTimeout(task));
    ASSERT_EQ(WaitForSingleObject(armed, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(task->HasTimer());

    task->SetInterval(INFINITE);
    ASSERT_TRUE(proc.PushTimeout(task));
    ASSERT_EQ(WaitForSingleObject(armed, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_FALSE(task->HasTimer());

    // The hour-long timer was replaced: a short one fires now.
    task->SetInterval(1);
    ASSERT_TRUE(proc.PushTimeout(task));
    ASSERT_EQ(WaitForSingleObject(armed, kWaitLimitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(fired.Wait());
    EXPECT_EQ(runs, 1);
    task->StopTimer();
}

TEST(TaskTimeout, AThrowingTimedTaskLeavesTheWorkerRunning)
{
    TestProcessor proc;
    ASSERT_TRUE(proc.Init());
    Event fired;
    CObjPtr<CFnTimeout> task(new CFnTimeout(1, [&](CFnTimeout* self) {
        self->StopTimer();
        fired.Set();
        throw std::runtime_error("timer task failed");
    }));
    ASSERT_TRUE(proc.PushTimeout(task));
    ASSERT_TRUE(fired.Wait());
    Event ran;
    ASSERT_TRUE(proc.Push(ObjTask([&] { ran.Set(); })));
    ASSERT_TRUE(ran.Wait());
}

TEST(TaskTimeout, PushTimeoutWithoutAThreadFailsAndKeepsNoReference)
{
    TestProcessor proc;
    CObjPtr<CFnTimeout> task(new CFnTimeout(1, [](CFnTimeout*) {}));
    EXPECT_FALSE(proc.PushTimeout(task));
    EXPECT_EQ(task->RefCountObj(), 1);
    EXPECT_FALSE(proc.PushTimeout(nullptr));

    ASSERT_TRUE(proc.Init());
    task->SetInterval(3600000);
    ASSERT_TRUE(proc.PushTimeout(task)); // handed over; queued or run by the time the thread ends
    proc.Uninit();
    EXPECT_EQ(task->RefCountObj(), 1);
    EXPECT_FALSE(proc.PushTimeout(task));
    EXPECT_EQ(task->RefCountObj(), 1);
}

} // namespace
