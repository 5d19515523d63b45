#include "relayserver/PeriodicTicker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the ticker's job was told at each call; `answer` decides what each call returns (the call's
// number counted from 0, and whether the ticker had rested).
struct JobRecord {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> rested;
    std::function<bool(size_t, bool)> answer;

    bool Job(bool hadRested)
    {
        size_t n;
        {
            std::lock_guard g(lock);
            n = rested.size();
            rested.push_back(hadRested);
        }
        changed.notify_all();
        return answer(n, hadRested);
    }
    // Waits (a bounded while) for `count` calls in all.
    bool WaitForCalls(size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock g(lock);
        return changed.wait_for(g, limit, [&] { return rested.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard g(lock);
        return rested.size();
    }
    bool Rested(size_t n)
    {
        std::lock_guard g(lock);
        return rested.at(n);
    }
};

} // namespace

// A job with nothing to do rests the ticker: no call comes in many periods, a kick brings one at
// once (told that it rested), after which the ticker ticks each period again, and a stop ends a
// rest without a kick.
TEST(PeriodicTicker, RestsAfterANoUntilAKickThenTicksAgain)
{
    JobRecord record;
    // Calls 0 and 3 have nothing to do; 1 (the kicked one) and 2 have.
    record.answer = [](size_t n, bool) { return n == 1 || n == 2; };
    PeriodicTicker ticker;
    ticker.Start(1ms, [&](bool rested) { return record.Job(rested); });
    ASSERT_TRUE(record.WaitForCalls(1));
    EXPECT_FALSE(record.WaitForCalls(2, 100ms)) << "a hundred periods of rest";
    EXPECT_FALSE(record.Rested(0));
    ticker.Kick();
    ASSERT_TRUE(record.WaitForCalls(4));
    EXPECT_TRUE(record.Rested(1)) << "the kicked call";
    EXPECT_FALSE(record.Rested(2)) << "a tick";
    EXPECT_FALSE(record.Rested(3)) << "a tick";
    EXPECT_FALSE(record.WaitForCalls(5, 50ms)) << "resting again";
    ticker.Stop();
    EXPECT_EQ(record.Count(), 4u);
}

// A kick that comes while the job runs is not lost when the job then says it has nothing to do: the
// rest that follows ends at once. (A group entering mixed mode while the mix pass that saw none is
// still running must still be mixed on the clock.)
TEST(PeriodicTicker, AKickDuringTheJobEndsTheNextRest)
{
    JobRecord record;
    PeriodicTicker ticker;
    std::mutex gate;
    std::condition_variable opened;
    bool kicked = false;
    record.answer = [&](size_t n, bool) {
        if (n == 0) {
            ticker.Kick();
            std::lock_guard g(gate);
            kicked = true;
            opened.notify_all();
        }
        return false;
    };
    ticker.Start(1ms, [&](bool rested) { return record.Job(rested); });
    ASSERT_TRUE(record.WaitForCalls(2)) << "the kick of call 0 ends its rest";
    EXPECT_TRUE(record.Rested(1));
    EXPECT_FALSE(record.WaitForCalls(3, 50ms)) << "one kick, one call";
    ticker.Stop();
    std::lock_guard g(gate);
    EXPECT_TRUE(kicked);
}

// A ticker started again after a stop ticks as a new one, not resting from before.
TEST(PeriodicTicker, StartsAgainAfterAStop)
{
    JobRecord record;
    record.answer = [](size_t, bool) { return false; };
    PeriodicTicker ticker;
    ticker.Start(1ms, [&](bool rested) { return record.Job(rested); });
    ASSERT_TRUE(record.WaitForCalls(1));
    ticker.Stop();
    ticker.Start(1ms, [&](bool rested) { return record.Job(rested); });
    ASSERT_TRUE(record.WaitForCalls(2));
    EXPECT_FALSE(record.Rested(1));
    ticker.Stop();
}
