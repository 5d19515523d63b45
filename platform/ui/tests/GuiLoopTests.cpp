#include "platform/threads/MsgQueue.h"
#include "platform/threads/Handle.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/ui/GuiLoopFactory.h"
#include "platform/ui/QtLoop.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace gui_loop_tests {

using namespace win::ui;

namespace {

// Generous bound so that a broken loop fails the test instead of hanging it.
constexpr DWORD kLimit = 20000;

class GuiLoopTest : public ::testing::TestWithParam<GuiLoopKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == GuiLoopKind::Qt)
            QtLoop::EnsureApplication();
        loop = MakeGuiLoop(GetParam());
    }
    void TearDown() override { loop.reset(); }

    std::unique_ptr<IGuiLoop> loop;
};

TEST_P(GuiLoopTest, EveryWakeFromAnotherThreadRunsOnceOnTheGuiThread)
{
    int wakes = 0;
    bool allOnGuiThread = true;
    const WakeId target = loop->CreateWakeTarget(u"TestTarget", WM_USER + 1, [&] {
        allOnGuiThread = allOnGuiThread && loop->IsGuiThread();
        ++wakes;
    });
    ASSERT_NE(target, 0u);

    bool workerIsGui = true;
    int posted = 0;
    std::thread worker([&] {
        workerIsGui = loop->IsGuiThread();
        for (int i = 0; i < 50; ++i)
            posted += loop->PostWake(target) ? 1 : 0;
    });
    worker.join();
    EXPECT_EQ(wakes, 0) << "nothing runs before the loop does";
    ASSERT_EQ(posted, 50);
    ASSERT_TRUE(loop->RunUntil([&] { return wakes == 50; }, kLimit));
    EXPECT_FALSE(workerIsGui);
    EXPECT_TRUE(allOnGuiThread);
    loop->DestroyWakeTarget(target);
}

TEST_P(GuiLoopTest, DestroyedTargetRefusesPostsAndDropsItsPendingWakes)
{
    int gone = 0;
    int sentinel = 0;
    const WakeId doomed = loop->CreateWakeTarget(u"Doomed", WM_USER + 2, [&] { ++gone; });
    const WakeId other = loop->CreateWakeTarget(u"Other", WM_USER + 3, [&] { ++sentinel; });
    EXPECT_TRUE(loop->PostWake(doomed));
    EXPECT_TRUE(loop->PostWake(doomed));
    loop->DestroyWakeTarget(doomed);
    EXPECT_FALSE(loop->PostWake(doomed));
    EXPECT_TRUE(loop->PostWake(other)); // arrives after the dropped ones
    ASSERT_TRUE(loop->RunUntil([&] { return sentinel == 1; }, kLimit));
    EXPECT_EQ(gone, 0);
    loop->DestroyWakeTarget(other);
}

TEST_P(GuiLoopTest, TimerRepeatsUntilItsHandlerKillsIt)
{
    const WakeId target = loop->CreateWakeTarget(u"Timers", WM_USER + 4, [] {});
    int fast = 0;
    std::vector<UINT_PTR> ids;
    ASSERT_EQ(loop->SetTimer(target, 7, 2, [&](UINT_PTR id) {
        ids.push_back(id);
        if (++fast == 3) {
            EXPECT_TRUE(loop->KillTimer(target, 7));
        }
    }), 7u);
    ASSERT_TRUE(loop->RunUntil([&] { return fast == 3; }, kLimit));
    // A slower timer firing twice gives the killed one ample occasion to fire again if it could.
    int slow = 0;
    loop->SetTimer(target, 8, 20, [&](UINT_PTR) { ++slow; });
    ASSERT_TRUE(loop->RunUntil([&] { return slow == 2; }, kLimit));
    EXPECT_EQ(fast, 3);
    EXPECT_EQ(ids, (std::vector<UINT_PTR>{7, 7, 7}));
    EXPECT_FALSE(loop->KillTimer(target, 7)) << "already killed";
    loop->DestroyWakeTarget(target);
    EXPECT_FALSE(loop->KillTimer(target, 8)) << "destroying the target kills its timers";
}

TEST_P(GuiLoopTest, ArmingAnArmedTimerReplacesIt)
{
    const WakeId target = loop->CreateWakeTarget(u"Timers", WM_USER + 4, [] {});
    int first = 0;
    int second = 0;
    loop->SetTimer(target, 1, 2, [&](UINT_PTR) { ++first; });
    loop->SetTimer(target, 1, 2, [&](UINT_PTR) { ++second; });
    ASSERT_TRUE(loop->RunUntil([&] { return second == 2; }, kLimit));
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(loop->KillTimer(target, 1));
    EXPECT_EQ(loop->SetTimer(12345, 1, 2, [](UINT_PTR) {}), 0u) << "no such target";
    loop->DestroyWakeTarget(target);
}

// Every period is armed: one past the longest a timer waits (0x7FFFFFFF ms) waits that longest.
TEST_P(GuiLoopTest, EveryPeriodArmsItsTimer)
{
    const WakeId target = loop->CreateWakeTarget(u"Timers", WM_USER + 4, [] {});
    std::map<UINT_PTR, int> fired;
    const UINT periods[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (UINT_PTR id = 1; id <= std::size(periods); ++id) {
        SCOPED_TRACE(periods[id - 1]);
        EXPECT_EQ(loop->SetTimer(target, id, periods[id - 1], [&](UINT_PTR which) { ++fired[which]; }), id);
    }
    ASSERT_TRUE(loop->RunUntil([&] { return fired[1] >= 2 && fired[2] >= 2; }, kLimit));
    for (UINT_PTR id = 3; id <= std::size(periods); ++id) {
        EXPECT_TRUE(loop->KillTimer(target, id)) << periods[id - 1] << " was armed";
        EXPECT_EQ(fired[id], 0) << periods[id - 1] << " waits its period";
    }
    loop->DestroyWakeTarget(target);
}

TEST_P(GuiLoopTest, ThreadTimersGetFreshIds)
{
    int fired = 0;
    const UINT_PTR a = loop->SetTimer(0, 0, 2, [&](UINT_PTR) { ++fired; });
    const UINT_PTR b = loop->SetTimer(0, 0, 2, [&](UINT_PTR) { ++fired; });
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    ASSERT_TRUE(loop->RunUntil([&] { return fired >= 2; }, kLimit));
    EXPECT_TRUE(loop->KillTimer(0, a));
    EXPECT_TRUE(loop->KillTimer(0, b));
}

TEST_P(GuiLoopTest, IdleHandlerIsCalledUntilItHasHadEnough)
{
    int wakes = 0;
    const WakeId target = loop->CreateWakeTarget(u"Idle", WM_USER + 5, [&] { ++wakes; });
    std::vector<LONG> counts;
    loop->SetIdleHandler([&](LONG count) {
        counts.push_back(count);
        if (counts.size() < 4)
            return true; // more idle time, please
        if (counts.size() <= 5)
            loop->PostWake(target); // gives the loop something to wake up for
        return false;
    });
    ASSERT_TRUE(loop->PostWake(target));
    ASSERT_TRUE(loop->RunUntil([&] { return counts.size() >= 5 && wakes >= 3; }, kLimit));
    loop->SetIdleHandler(nullptr);
    ASSERT_GE(counts.size(), 5u);
    // One spell asking for more, then a new spell after the wake that followed.
    EXPECT_EQ(std::vector<LONG>(counts.begin(), counts.begin() + 5), (std::vector<LONG>{0, 1, 2, 3, 0}));
    loop->DestroyWakeTarget(target);
}

TEST_P(GuiLoopTest, WorkOfTheIdleHandlerEndsTheRunWithoutAnotherEvent)
{
    bool idleRan = false;
    loop->SetIdleHandler([&](LONG) {
        idleRan = true;
        return false;
    });
    // Far longer than an idle call takes; the run must not wait for the limit.
    EXPECT_TRUE(loop->RunUntil([&] { return idleRan; }, 5000));
    loop->SetIdleHandler(nullptr);
}

TEST_P(GuiLoopTest, WindowMessagesApcsAndWaitableTimersArriveWhileTheLoopRuns)
{
    const DWORD guiThread = GetCurrentThreadId();
    std::vector<WPARAM> messages;
    int apcs = 0;
    int timerRoutines = 0;
    HWND hwnd = win::CreateWindowId([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == WM_USER + 9)
            messages.push_back(w);
        return 0;
    });

    HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    ASSERT_NE(timer, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = -5 * 10000; // 5 ms
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0,
                                 [](LPVOID arg, DWORD, DWORD) { ++*static_cast<int*>(arg); }, &timerRoutines,
                                 FALSE));

    std::thread worker([&] {
        PostMessageW(hwnd, WM_USER + 9, 1, 0);
        win::FindThreadRecord(guiThread)->QueueApc([&apcs, guiThread] {
            if (GetCurrentThreadId() == guiThread)
                ++apcs;
        });
        PostMessageW(hwnd, WM_USER + 9, 2, 0);
    });
    worker.join();
    ASSERT_TRUE(loop->RunUntil([&] { return messages.size() == 2 && apcs == 1 && timerRoutines == 1; }, kLimit));
    EXPECT_EQ(messages, (std::vector<WPARAM>{1, 2}));
    CloseHandle(timer);
    win::DestroyWindowId(hwnd);
}

// A poll source over an eventfd that another thread makes readable.
class CountingPollSource : public win::PollSource {
public:
    CountingPollSource() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~CountingPollSource() override { ::close(m_fd); }
    int Fd() const override { return m_fd; }
    void Serve() override
    {
        uint64_t n = 0;
        if (::read(m_fd, &n, sizeof n) == sizeof n)
            served += static_cast<int>(n);
    }
    void Signal() const
    {
        const uint64_t one = 1;
        (void)!::write(m_fd, &one, sizeof one);
    }
    int served = 0;

private:
    int m_fd;
};

TEST_P(GuiLoopTest, ThePollSourceIsServedWhileTheLoopRuns)
{
    auto source = std::make_shared<CountingPollSource>();
    win::CurrentThreadRecord()->SetPollSource(source);
    std::thread worker([&] { source->Signal(); });
    worker.join();
    EXPECT_TRUE(loop->RunUntil([&] { return source->served == 1; }, kLimit));
    win::CurrentThreadRecord()->SetPollSource(nullptr);
}

TEST_P(GuiLoopTest, WatchedDescriptorsRunTheirHandlersUntilDrainedOrUnwatched)
{
    int a = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), b = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    uint64_t readA = 0;
    int callsA = 0, callsB = 0;
    bool onGui = true;
    WatchId watchB = 0;
    const WatchId watchA = loop->WatchFd(a, [&] {
        onGui = onGui && loop->IsGuiThread();
        ++callsA;
        uint64_t n = 0;
        if (::read(a, &n, sizeof n) == sizeof n)
            readA += n;
    });
    // Level-triggered: B is never read, so its handler keeps being called until it ends its watch.
    watchB = loop->WatchFd(b, [&] {
        if (++callsB == 3)
            loop->UnwatchFd(watchB);
    });
    ASSERT_NE(watchA, 0u);
    ASSERT_NE(watchB, 0u);
    std::thread worker([&] {
        const uint64_t two = 2, one = 1;
        (void)!::write(a, &two, sizeof two);
        (void)!::write(b, &one, sizeof one);
    });
    worker.join();
    ASSERT_TRUE(loop->RunUntil([&] { return readA == 2 && callsB == 3; }, kLimit));
    // Nothing more comes from either: A was drained, B is no longer watched.
    const int seenA = callsA;
    int ticks = 0;
    const WakeId target = loop->CreateWakeTarget(u"Tick", WM_USER + 12, [&] { ++ticks; });
    for (int i = 0; i < 3; ++i) {
        loop->PostWake(target);
        ASSERT_TRUE(loop->RunUntil([&] { return ticks == i + 1; }, kLimit));
    }
    EXPECT_EQ(callsA, seenA);
    EXPECT_EQ(callsB, 3);
    EXPECT_TRUE(onGui);
    loop->UnwatchFd(watchA);
    loop->DestroyWakeTarget(target);
    ::close(a);
    ::close(b);
}

TEST_P(GuiLoopTest, TheMessageFilterSeesPostedMessagesButNeverSentOnes)
{
    std::vector<UINT> dispatched;
    HWND hwnd = win::CreateWindowId([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        dispatched.push_back(msg);
        return 7;
    });
    std::vector<UINT> offered;
    std::vector<WPARAM> threadMessages;
    loop->SetMessageFilter([&](MSG& msg) {
        offered.push_back(msg.message);
        if (!msg.hwnd) {
            threadMessages.push_back(msg.wParam);
            return true;
        }
        return msg.message == WM_USER + 21; // swallowed
    });
    const DWORD guiThread = GetCurrentThreadId();
    LRESULT sentResult = 0;
    std::thread worker([&] {
        PostMessageW(hwnd, WM_USER + 20, 0, 0);
        PostMessageW(hwnd, WM_USER + 21, 0, 0);
        PostThreadMessageW(guiThread, WM_USER + 22, 5, 0);
        sentResult = SendMessageW(hwnd, WM_USER + 23, 0, 0);
    });
    ASSERT_TRUE(loop->RunUntil([&] { return dispatched.size() == 2; }, kLimit));
    worker.join();
    EXPECT_EQ(dispatched, (std::vector<UINT>{WM_USER + 20, WM_USER + 23}));
    EXPECT_EQ(offered, (std::vector<UINT>{WM_USER + 20, WM_USER + 21, WM_USER + 22}));
    EXPECT_EQ(threadMessages, (std::vector<WPARAM>{5}));
    EXPECT_EQ(sentResult, 7);
    loop->SetMessageFilter(nullptr);
    win::DestroyWindowId(hwnd);
}

TEST_P(GuiLoopTest, RunUntilGivesUpAtItsLimit)
{
    EXPECT_FALSE(loop->RunUntil([] { return false; }, 10));
    EXPECT_TRUE(loop->RunUntil([] { return true; }, 1));
}

TEST_P(GuiLoopTest, ProcessLoopIsClearedWithTheLoop)
{
    SetProcessGuiLoop(loop.get());
    EXPECT_EQ(ProcessGuiLoop(), loop.get());
    loop.reset();
    EXPECT_EQ(ProcessGuiLoop(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Loops, GuiLoopTest, ::testing::Values(GuiLoopKind::Headless, GuiLoopKind::Qt),
                         [](const auto& info) { return std::string(GuiLoopKindName(info.param)); });

} // namespace

} // namespace gui_loop_tests
