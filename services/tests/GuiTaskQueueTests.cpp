#include "ServicesTestSupport.h"

#include "services/MainDlg.h"
#include "services/Activity.h"
#include "testing/ScriptedHosts.h"

#include <stdexcept>
#include <thread>

using namespace services_tests;

namespace {

class GuiTaskQueueTest : public ServicesTest {
protected:
    // Posts `count` tasks that each take `ms` of the virtual clock and note their index.
    void PostTimedTasks(int count, DWORD ms)
    {
        for (int i = 0; i < count; ++i)
            PostGuiTask(MakeTask([this, i, ms] {
                ran.push_back(i);
                now += ms;
            }));
    }

    std::vector<int> ran;
};

TEST_P(GuiTaskQueueTest, BurstFromAWorkerGivesOneWakeAndRunsInOrder)
{
    EXPECT_EQ(loop->lastMessage, WM_GUITASKS);
    std::thread worker([this] {
        for (int i = 0; i < 1000; ++i)
            PostGuiTask(MakeTask([this, i] { ran.push_back(i); }));
    });
    worker.join();
    EXPECT_EQ(loop->wakes, 1) << "one message for the whole burst";
    EXPECT_TRUE(queue->IsPosted());
    EXPECT_EQ(queue->PendingCount(), 1000u);

    ASSERT_TRUE(Run([&] { return ran.size() == 1000; }));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(ran[i], i);
    EXPECT_FALSE(queue->IsPosted());
    EXPECT_TRUE(loop->setTimers.empty()) << "untimed tasks never exceed the budget";
}

TEST_P(GuiTaskQueueTest, PassStopsAfterTheTaskThatEndsPastTheBudget)
{
    PostTimedTasks(5, 60);
    // 60 ms, then 120 ms > 100: two tasks, then the continuation timer.
    EXPECT_FALSE(queue->Drain());
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    ASSERT_EQ(loop->setTimers.size(), 1u);
    EXPECT_EQ(loop->setTimers[0].id, GuiTaskQueue::kContinuationTimerId);
    EXPECT_EQ(loop->setTimers[0].elapse, 100u);
    EXPECT_TRUE(queue->IsContinuationTimerArmed());
    EXPECT_TRUE(queue->IsPosted()) << "an interrupted pass keeps the posted flag";

    PostGuiTask(MakeTask([] {}));
    EXPECT_EQ(loop->wakes, 1) << "no new message while a batch is outstanding";

    EXPECT_FALSE(queue->Drain());
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_EQ(loop->setTimers.size(), 1u) << "an armed timer is not armed again";
    EXPECT_TRUE(queue->Drain());
    EXPECT_EQ(ran.size(), 5u);
    ASSERT_EQ(loop->killTimers.size(), 1u);
    EXPECT_EQ(loop->killTimers[0].id, GuiTaskQueue::kContinuationTimerId);
    EXPECT_FALSE(queue->IsContinuationTimerArmed());
    EXPECT_FALSE(queue->IsPosted());
}

TEST_P(GuiTaskQueueTest, ALongFirstTaskStillCompletesThenThePassStops)
{
    PostTimedTasks(1, 500);
    PostTimedTasks(1, 0);
    EXPECT_FALSE(queue->Drain());
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_TRUE(queue->Drain());
    EXPECT_EQ(ran.size(), 2u);
}

TEST_P(GuiTaskQueueTest, ClockWrapDoesNotEndAPass)
{
    now = 0xFFFFFFF0u;
    PostTimedTasks(3, 20); // crosses the 32-bit wrap, 60 ms in all
    EXPECT_TRUE(queue->Drain());
    EXPECT_EQ(ran.size(), 3u);
}

TEST_P(GuiTaskQueueTest, FloodDrainsOnTheContinuationTimer)
{
    PostTimedTasks(7, 60);
    ASSERT_TRUE(Run([&] { return ran.size() == 7; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(loop->setTimers.size(), 1u);
    EXPECT_EQ(loop->killTimers.size(), 1u);
    EXPECT_TRUE(loop->armed.empty()) << "the timer is killed when the queue empties";
}

TEST_P(GuiTaskQueueTest, IdleHandlerDrainsToo)
{
    queue->InstallIdleHandler();
    PostTimedTasks(7, 60);
    ASSERT_TRUE(Run([&] { return ran.size() == 7; }));
    EXPECT_FALSE(queue->IsContinuationTimerArmed());
    EXPECT_TRUE(loop->armed.empty());
}

TEST_P(GuiTaskQueueTest, TaskPostedDuringAPassRunsInThatPass)
{
    PostGuiTask(MakeTask([this] {
        ran.push_back(1);
        PostGuiTask(MakeTask([this] { ran.push_back(2); }));
    }));
    EXPECT_TRUE(queue->Drain());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_P(GuiTaskQueueTest, FailedWakeIsRetriedByTheNextPost)
{
    loop->failWakes = true;
    PostTimedTasks(1, 0);
    EXPECT_FALSE(queue->IsPosted());
    loop->failWakes = false;
    PostTimedTasks(1, 0);
    EXPECT_TRUE(queue->IsPosted());
    ASSERT_TRUE(Run([&] { return ran.size() == 2; }));
}

TEST_P(GuiTaskQueueTest, ThrowingTaskGoesToItsErrorHandlerAndTheNextRuns)
{
    HRESULT seen = S_OK;
    std::u16string description;
    PostGuiTask(ComPtr<CTaskGui>(new FnTask([] { throw std::runtime_error("broken"); },
                                            [&](SYSUtils::IErrorInfoEx* e) {
                                                ASSERT_NE(e, nullptr);
                                                seen = e->GetHResult();
                                                throw std::logic_error("the handler fails too");
                                            })));
    PostGuiTask(ComPtr<CTaskGui>(new FnTask([] { SYSUtils::RaiseHResult(E_ACCESSDENIED); })));
    PostTimedTasks(1, 0);
    EXPECT_TRUE(queue->Drain());
    EXPECT_TRUE(FAILED(seen));
    EXPECT_EQ(ran, (std::vector<int>{0}));
}

struct SignOutHost : velmo_test::ScriptedMainDlgHost {
    SignOutHost() { dlg = reinterpret_cast<CVelmoDlg*>(this); }
};

TEST_P(GuiTaskQueueTest, UnhandledErrorsSignOutOnlyWithDumpErrors)
{
    SignOutHost host;
    SetMainDlgHost(&host);
    auto failing = [] { return ComPtr<CTaskGui>(new FnTask([] { SYSUtils::RaiseHResult(E_FAIL); })); };

    PostGuiTask(failing()); // "Dump Errors" absent
    EXPECT_TRUE(queue->Drain());
    SetDumpErrors(0);
    PostGuiTask(failing());
    EXPECT_TRUE(queue->Drain());
    EXPECT_EQ(host.disconnects, 0);

    SetDumpErrors(1);
    PostGuiTask(failing());
    EXPECT_TRUE(queue->Drain());
    EXPECT_EQ(host.disconnects, 1);

    host.dlg = nullptr; // another window is the main window
    PostGuiTask(failing());
    EXPECT_TRUE(queue->Drain());
    EXPECT_EQ(host.disconnects, 1);
    SetMainDlgHost(nullptr);
}

TEST_P(GuiTaskQueueTest, TasksRunUnderTheirActivityRecord)
{
    SYSUtils::IThreadCtx* ctx = WorkerRuntime::Instance()->ThreadCtx();
    const char* inside = nullptr;
    PostGuiTask(MakeTask([&] { inside = CActivity::Current(ctx); }));
    EXPECT_TRUE(queue->Drain());
    ASSERT_NE(inside, nullptr);
    EXPECT_STREQ(inside, "GUI Task execution");
    const char* after = CActivity::Current(ctx);
    EXPECT_TRUE(after == nullptr || std::string(after) != "GUI Task execution") << "popped again";
}

TEST_P(GuiTaskQueueTest, DestroyedQueueReleasesItsTasksUnrunAndRefusesNewOnes)
{
    std::atomic<bool> queuedGone{false};
    {
        auto* t = new FnTask([this] { ran.push_back(1); });
        t->destroyed = &queuedGone;
        PostGuiTask(ComPtr<CTaskGui>(t));
    }
    DestroyGuiTaskQueue();
    EXPECT_TRUE(queuedGone) << "released at destruction";
    EXPECT_EQ(GuiTaskQueue::Instance(), nullptr);

    ComPtr<CTaskGui> late = MakeTask([this] { ran.push_back(2); });
    PostGuiTask(late);
    EXPECT_EQ(static_cast<CUnknownGeneric*>(late.Get())->RefCount(), 1u) << "not taken";
    EXPECT_TRUE(ran.empty());
}

INSTANTIATE_ON_BOTH_LOOPS(GuiTaskQueueTest);

} // namespace
