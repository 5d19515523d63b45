// The played position of a playback stream keeps moving when the server's reported wait freezes after
// an underrun or says far more than was queued, and never goes back.
#include "platform/audio/AudioBackend.h"

#include <gtest/gtest.h>

using audio::PlayedPositionGuard;

TEST(PlayedPositionGuard, AFrozenReportCountsEverythingQueuedAsPlayedOnceItsWaitHasPassed)
{
    struct Step {
        uint64_t played, queued;
        int64_t waitMs, nowMs;
        uint64_t expected;
        const char* why;
    } steps[] = {
        {0, 0, 0, 1000, 0, "nothing queued yet"},
        {100, 3200, 100, 1010, 100, "the server's own figure"},
        {300, 3200, 100, 1020, 300, "playing on"},
        {300, 3200, 100, 1170, 300, "frozen, but not for longer than the wait and the margin"},
        {300, 3200, 100, 1171, 3200, "frozen past it: everything queued has played"},
        {300, 3520, 100, 1180, 3200, "a new write: the stale figure does not take the position back"},
        {3300, 3520, 100, 1190, 3300, "the server reports again and moves on"},
    };
    PlayedPositionGuard guard;
    for (const Step& s : steps)
        EXPECT_EQ(guard.Check(s.played, s.queued, s.waitMs, s.nowMs), s.expected) << s.why;

    // After a reset the positions count from 0 again.
    guard = {};
    EXPECT_EQ(guard.Check(10, 20, 5, 5000), 10u);
}

// A server that reports a wait of 40 s for 200 ms queued: the position is taken as stuck after a
// second (not after the 40 s), then follows the clock (16 samples a millisecond) as the writer queues
// more, idles when nothing is left, and goes back to the server's figure once that catches up.
TEST(PlayedPositionGuard, AWaitBeyondAnyDeviceIsStuckAfterASecondAndThePositionFollowsTheClock)
{
    struct Step {
        uint64_t played, queued;
        int64_t waitMs, nowMs;
        uint64_t expected;
        bool clocked;
        const char* why;
    } steps[] = {
        {0, 3200, 40000, 1000, 0, false, "nothing played by the server's figure"},
        {0, 3200, 39000, 2000, 0, false, "still within the second and the margin"},
        {0, 3200, 38950, 2051, 3200, true, "stuck past it: everything queued has played"},
        {0, 6400, 38940, 2061, 3360, true, "200 ms more queued: 10 ms of it played since"},
        {0, 6400, 38840, 2161, 4960, true, "another 100 ms"},
        {0, 6400, 38700, 2301, 6400, true, "everything played: the device idles"},
        {0, 6400, 38600, 2401, 6400, true, "idle: the position waits for new samples"},
        {0, 9600, 38590, 2411, 6560, true, "new samples play from when they came, not from the idle time"},
        {6500, 9600, 190, 2421, 6720, true, "the server's figure moves but is still behind the clock"},
        {7000, 9600, 160, 2431, 7000, false, "the server's figure has caught up: it counts again"},
        {7100, 9600, 150, 2441, 7100, false, "and moves on"},
    };
    PlayedPositionGuard guard(16000);
    for (const Step& s : steps) {
        EXPECT_EQ(guard.Check(s.played, s.queued, s.waitMs, s.nowMs), s.expected) << s.why;
        EXPECT_EQ(guard.Clocked(), s.clocked) << s.why;
    }
}
