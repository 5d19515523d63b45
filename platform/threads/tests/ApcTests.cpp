#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/Tick.h"
#include "testing/TestThread.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/eventfd.h>
#include <unistd.h>
#include <string>
#include <vector>

using testsupport::kWaitLimitMs;

namespace {

using testing_threads::RunOnThread;
using testing_threads::StartThread;

// A thread that waits alertably until told to stop; APCs and timers run on it.
class AlertableThread {
public:
    AlertableThread()
    {
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = StartThread([this] {
            while (WaitForSingleObjectEx(m_stop, kWaitLimitMs, TRUE) == WAIT_IO_COMPLETION) {
            }
        });
    }
    ~AlertableThread()
    {
        Stop();
        CloseHandle(m_thread);
        CloseHandle(m_stop);
    }
    void Stop()
    {
        SetEvent(m_stop);
        EXPECT_EQ(WaitForSingleObject(m_thread, kWaitLimitMs), WAIT_OBJECT_0);
    }
    HANDLE Handle() const { return m_thread; }

private:
    HANDLE m_stop;
    HANDLE m_thread;
};

std::vector<std::string>* g_log;
void LogApc(ULONG_PTR p) { g_log->push_back(reinterpret_cast<const char*>(p)); }

struct LogScope {
    std::vector<std::string> log;
    LogScope() { g_log = &log; }
    ~LogScope() { g_log = nullptr; }
};

TEST(Apcs, AnAlertableWaitRunsQueuedApcsFirstAndReportsThem)
{
    LogScope scope;
    HANDLE ready = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    RunOnThread([&] {
        auto rec = win::CurrentThreadRecord();
        rec->QueueApc([] { g_log->push_back("a"); });
        rec->QueueApc([] { g_log->push_back("b"); });
        // A signalled handle does not overtake queued APCs, and a plain wait leaves them queued.
        EXPECT_EQ(WaitForSingleObject(ready, kWaitLimitMs), WAIT_OBJECT_0);
        EXPECT_TRUE(g_log->empty());
        EXPECT_EQ(WaitForSingleObjectEx(ready, kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
        EXPECT_EQ(WaitForSingleObjectEx(ready, kWaitLimitMs, TRUE), WAIT_OBJECT_0);
    });
    EXPECT_EQ(scope.log, (std::vector<std::string>{"a", "b"}));
    CloseHandle(ready);
}

TEST(Apcs, QueueUserApcWakesABlockedAlertableWait)
{
    LogScope scope;
    AlertableThread t;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    static HANDLE s_done;
    s_done = done;
    ASSERT_NE(QueueUserAPC(LogApc, t.Handle(), reinterpret_cast<ULONG_PTR>("one")), 0u);
    ASSERT_NE(QueueUserAPC([](ULONG_PTR) { SetEvent(s_done); }, t.Handle(), 0), 0u);
    ASSERT_EQ(WaitForSingleObject(done, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(scope.log, (std::vector<std::string>{"one"}));
    CloseHandle(done);
}

TEST(Apcs, QueuingToAnEndedThreadFails)
{
    AlertableThread t;
    t.Stop();
    SetLastError(0);
    EXPECT_EQ(QueueUserAPC(LogApc, t.Handle(), 0), 0u);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(QueueUserAPC(LogApc, nullptr, 0), 0u);
}

TEST(Apcs, AnApcMayWaitAgainInsideTheWait)
{
    HANDLE inner = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    DWORD innerResult = 0;
    RunOnThread([&] {
        win::CurrentThreadRecord()->QueueApc([&] {
            win::CurrentThreadRecord()->QueueApc([] {});
            // The nested alertable wait runs the APC queued from inside the first one.
            EXPECT_EQ(SleepEx(0, TRUE), WAIT_IO_COMPLETION);
            innerResult = WaitForSingleObject(inner, kWaitLimitMs);
        });
        EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
    });
    EXPECT_EQ(innerResult, WAIT_OBJECT_0);
    CloseHandle(inner);
}

// ---- timers with completion routines -----------------------------------------------------------

struct TimerLog {
    std::vector<int> fired;
};
void TimerRoutine(LPVOID arg, DWORD, DWORD)
{
    auto* p = static_cast<std::pair<TimerLog*, int>*>(arg);
    p->first->fired.push_back(p->second);
}

LARGE_INTEGER Relative(LONGLONG ms)
{
    LARGE_INTEGER v;
    v.QuadPart = -ms * 10000;
    return v;
}

class TickOffsetScope {
public:
    TickOffsetScope() : m_saved(win::GetTickOffset()) {}
    ~TickOffsetScope() { win::SetTickOffset(m_saved); }

private:
    int64_t m_saved;
};

TEST(WaitableTimers, RoutinesRunInDueOrderInAlertableWaits)
{
    TickOffsetScope offset;
    TimerLog log;
    std::pair<TimerLog*, int> args[3] = {{&log, 1}, {&log, 2}, {&log, 3}};
    HANDLE timers[3];
    for (auto& t : timers)
        t = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    RunOnThread([&] {
        // Armed late-first; the clock then jumps past all three.
        LARGE_INTEGER d3 = Relative(3000), d1 = Relative(1000), d2 = Relative(2000);
        ASSERT_TRUE(SetWaitableTimer(timers[2], &d3, 0, TimerRoutine, &args[2], FALSE));
        ASSERT_TRUE(SetWaitableTimer(timers[0], &d1, 0, TimerRoutine, &args[0], FALSE));
        ASSERT_TRUE(SetWaitableTimer(timers[1], &d2, 0, TimerRoutine, &args[1], FALSE));
        EXPECT_EQ(SleepEx(0, TRUE), 0u);
        EXPECT_EQ(SleepEx(0, FALSE), 0u);
        win::SetTickOffset(win::GetTickOffset() + 5000);
        EXPECT_EQ(SleepEx(0, FALSE), 0u) << "a plain wait runs no routine";
        EXPECT_TRUE(log.fired.empty());
        EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
        EXPECT_EQ(SleepEx(0, TRUE), 0u) << "one-shot timers fire once";
    });
    EXPECT_EQ(log.fired, (std::vector<int>{1, 2, 3}));
    for (auto& t : timers)
        CloseHandle(t);
}

TEST(WaitableTimers, ARoutineFiresInABlockedWaitWithoutOtherWakeUps)
{
    TimerLog log;
    std::pair<TimerLog*, int> arg{&log, 7};
    HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    RunOnThread([&] {
        LARGE_INTEGER d = Relative(5);
        ASSERT_TRUE(SetWaitableTimer(timer, &d, 0, TimerRoutine, &arg, FALSE));
        EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
    });
    EXPECT_EQ(log.fired, (std::vector<int>{7}));
    CloseHandle(timer);
}

TEST(WaitableTimers, PeriodicTimersRepeatAndCancelStopsThemFromAnyThread)
{
    TickOffsetScope offset;
    TimerLog log;
    std::pair<TimerLog*, int> arg{&log, 1};
    HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    RunOnThread([&] {
        // Long periods, so that only the clock jumps make them due.
        LARGE_INTEGER d = Relative(100000);
        ASSERT_TRUE(SetWaitableTimer(timer, &d, 100000, TimerRoutine, &arg, FALSE));
        for (int i = 0; i < 3; ++i) {
            win::SetTickOffset(win::GetTickOffset() + 100000);
            EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
        }
        RunOnThread([&] { EXPECT_TRUE(CancelWaitableTimer(timer)); });
        win::SetTickOffset(win::GetTickOffset() + 300000);
        EXPECT_EQ(SleepEx(0, TRUE), 0u);
    });
    EXPECT_EQ(log.fired.size(), 3u);
    CloseHandle(timer);
}

// A periodic routine that outlasts its period (its call moves the clock on by more than the period)
// is due again whenever it returns; it stops itself after `limit` calls.
struct SlowRoutine {
    HANDLE timer = nullptr;
    int calls = 0;
    int limit = 0;
};
void SlowRoutineFired(LPVOID arg, DWORD, DWORD)
{
    auto* r = static_cast<SlowRoutine*>(arg);
    win::SetTickOffset(win::GetTickOffset() + 5);
    if (++r->calls == r->limit)
        CancelWaitableTimer(r->timer);
}

TEST(WaitableTimers, AWaitRunsAPeriodicRoutineThatOutlastsItsPeriodOnceAndReturns)
{
    TickOffsetScope offset;
    SlowRoutine slow;
    slow.limit = 50; // ends the wait of a thread that would run it for ever
    slow.timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    RunOnThread([&] {
        LARGE_INTEGER d = Relative(1000);
        ASSERT_TRUE(SetWaitableTimer(slow.timer, &d, 1, SlowRoutineFired, &slow, FALSE));
        win::SetTickOffset(win::GetTickOffset() + 1000);
        // Each alertable wait runs it once and returns, though it is due again when it returns.
        EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
        EXPECT_EQ(slow.calls, 1);
        EXPECT_EQ(SleepEx(0, TRUE), WAIT_IO_COMPLETION);
        EXPECT_EQ(slow.calls, 2);
        EXPECT_TRUE(CancelWaitableTimer(slow.timer));
    });
    EXPECT_EQ(slow.calls, 2);
    CloseHandle(slow.timer);
}

TEST(WaitableTimers, ClosingOrReArmingATimerDropsItsEarlierSetting)
{
    TickOffsetScope offset;
    TimerLog log;
    std::pair<TimerLog*, int> a{&log, 1}, b{&log, 2};
    RunOnThread([&] {
        HANDLE t1 = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        HANDLE t2 = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        LARGE_INTEGER d = Relative(10), later = Relative(3000);
        SetWaitableTimer(t1, &d, 0, TimerRoutine, &a, FALSE);
        SetWaitableTimer(t2, &d, 0, TimerRoutine, &a, FALSE);
        SetWaitableTimer(t2, &later, 0, TimerRoutine, &b, FALSE);
        CloseHandle(t1);
        win::SetTickOffset(win::GetTickOffset() + 5000);
        EXPECT_EQ(SleepEx(0, TRUE), WAIT_IO_COMPLETION);
        CloseHandle(t2);
    });
    EXPECT_EQ(log.fired, (std::vector<int>{2}));
}

// Cancelling or closing a timer from another thread while its routine runs on the owner: the call
// returns only once the routine is done, so the canceller may then free what the routine uses.
struct RaceShared {
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stopReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> sawStopReturn{false};
    std::atomic<int> valueRead{0};
    ~RaceShared()
    {
        CloseHandle(entered);
        CloseHandle(stopReturned);
    }
};
struct RacePayload {
    RaceShared* shared;
    int value = 42;
};
// How long the routine gives a wrongly early cancel to show itself; a correct cancel never does.
constexpr DWORD kEarlyReturnGraceMs = 250;

void RaceRoutine(LPVOID arg, DWORD, DWORD)
{
    auto* p = static_cast<RacePayload*>(arg);
    RaceShared* s = p->shared;
    SetEvent(s->entered);
    if (WaitForSingleObject(s->stopReturned, kEarlyReturnGraceMs) == WAIT_OBJECT_0)
        s->sawStopReturn = true;
    s->valueRead = p->value; // freed by the canceller once the stop call returned
}

TEST(WaitableTimers, CancelOrCloseFromAnotherThreadWaitsForTheRunningRoutine)
{
    const std::pair<const char*, BOOL (*)(HANDLE)> stops[] = {{"cancel", CancelWaitableTimer}, {"close", CloseHandle}};
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        RaceShared shared;
        auto* payload = new RacePayload{&shared};
        HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        HANDLE owner = StartThread([&] {
            LARGE_INTEGER now = Relative(0);
            ASSERT_TRUE(SetWaitableTimer(timer, &now, 1, RaceRoutine, payload, FALSE));
            // The timer is due: the wait runs its routine.
            EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
        });
        ASSERT_EQ(WaitForSingleObject(shared.entered, kWaitLimitMs), WAIT_OBJECT_0);
        EXPECT_TRUE(stop(timer));
        SetEvent(shared.stopReturned);
        delete payload;
        EXPECT_EQ(WaitForSingleObject(owner, kWaitLimitMs), WAIT_OBJECT_0);
        CloseHandle(owner);
        if (stop != CloseHandle)
            CloseHandle(timer);
        EXPECT_FALSE(shared.sawStopReturn) << "the stop call returned while the routine ran";
        EXPECT_EQ(shared.valueRead, 42);
    }
}

void CloseOwnTimer(LPVOID arg, DWORD, DWORD)
{
    auto* timer = static_cast<HANDLE*>(arg);
    EXPECT_TRUE(CloseHandle(*timer));
    *timer = nullptr;
}

TEST(WaitableTimers, ARoutineMayCloseItsOwnPeriodicTimer)
{
    RunOnThread([] {
        HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        LARGE_INTEGER now = Relative(0);
        ASSERT_TRUE(SetWaitableTimer(timer, &now, 1, CloseOwnTimer, &timer, FALSE));
        EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
        EXPECT_EQ(timer, nullptr);
    });
}

TEST(WaitableTimers, AreNotWaitedOnDirectly)
{
    HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(timer);
}

// ---- poll sources -------------------------------------------------------------------------------

// A poll source on an eventfd: readable once another thread writes to it; serving drains it and
// queues one APC per wake-up.
class EventFdSource : public win::PollSource {
public:
    EventFdSource() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFdSource() override { ::close(m_fd); }
    int Fd() const override { return m_fd; }
    void Serve() override
    {
        ++served;
        uint64_t v = 0;
        if (::read(m_fd, &v, sizeof v) == sizeof v)
            win::CurrentThreadRecord()->QueueApc([this] { ++apcs; });
    }
    void Wake()
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
    }
    std::atomic<int> served{0};
    std::atomic<int> apcs{0};

private:
    int m_fd;
};

TEST(PollSources, AreServedOnlyInAlertableWaitsAndWakeABlockedOne)
{
    auto source = std::make_shared<EventFdSource>();
    HANDLE installed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = StartThread([&] {
        auto rec = win::CurrentThreadRecord();
        rec->SetPollSource(source);
        EXPECT_EQ(rec->PollSourceFd(), source->Fd());
        source->Wake();
        // A plain wait neither serves the source nor ends because of it.
        EXPECT_EQ(WaitForSingleObject(never, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(source->served.load(), 0);
        EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
        EXPECT_EQ(source->apcs.load(), 1);
        SetEvent(installed);
        // Blocked now: the next wake-up comes from another thread.
        EXPECT_EQ(SleepEx(kWaitLimitMs, TRUE), WAIT_IO_COMPLETION);
        EXPECT_EQ(source->apcs.load(), 2);
    });
    ASSERT_EQ(WaitForSingleObject(installed, kWaitLimitMs), WAIT_OBJECT_0);
    source->Wake();
    EXPECT_EQ(WaitForSingleObject(thread, kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(installed);
    CloseHandle(never);
    EXPECT_EQ(source.use_count(), 1) << "the ended thread's record let go of its source";
}

} // namespace
