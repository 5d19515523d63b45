// The played position of a playback stream keeps moving when the server's reported wait freezes after
// an underrun, and never goes back.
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
