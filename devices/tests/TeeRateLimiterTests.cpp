#include "devices/TeeRateLimiter.h"

#include <gtest/gtest.h>

namespace {
// Feeds `frames` samples at `fps` from `start`; returns how many were delivered.
int Feed(CTeeRateLimiter& l, DWORD& now, int frames, double fps, std::string* lastLog = nullptr)
{
    int delivered = 0;
    for (int i = 0; i < frames; ++i) {
        const DWORD t = now + static_cast<DWORD>(i * 1000.0 / fps);
        auto v = l.OnSample(t, 1000);
        delivered += v.deliver;
        if (v.statistics && lastLog)
            *lastLog = *v.statistics;
    }
    now += static_cast<DWORD>(frames * 1000.0 / fps);
    return delivered;
}
} // namespace

TEST(TeeRateLimit, CameraRateUnderALimit)
{
    struct Case {
        double camera, limit;
        int frames, minDelivered, maxDelivered;
    } cases[] = {
        {30, 0, 300, 300, 300},  // no limit
        {30, 15, 300, 148, 153}, // about every second frame skipped
        {30, 60, 300, 300, 300}, // a limit above the camera's rate
        {30, 5, 300, 49, 52},
    };
    for (const auto& c : cases) {
        CTeeRateLimiter l;
        l.SetFrameRate(c.limit);
        DWORD now = 5000;
        const int got = Feed(l, now, c.frames, c.camera);
        EXPECT_GE(got, c.minDelivered) << c.camera << " under " << c.limit;
        EXPECT_LE(got, c.maxDelivered) << c.camera << " under " << c.limit;
    }
}

TEST(TeeRateLimit, LogsTheRealCameraRateWithTheSkippedCount)
{
    CTeeRateLimiter l;
    l.SetFrameRate(15);
    DWORD now = 5000;
    std::string log;
    Feed(l, now, 302, 30, &log); // a little past one 10 s period
    ASSERT_FALSE(log.empty());
    double fps = 0;
    unsigned skipped = 0, received = 0;
    ASSERT_EQ(std::sscanf(log.c_str(), "InputPin: Real camera fps: %lf, skipped: %u, %u frames", &fps, &skipped,
                          &received),
              3)
        << log;
    EXPECT_NEAR(fps, 30.0, 0.2);
    EXPECT_NEAR(static_cast<double>(skipped), received / 2.0, 3.0);
}

TEST(TeeRateLimit, EmptySamplesAreSkippedAndTheLimiterRestartsWithoutABurst)
{
    CTeeRateLimiter l;
    EXPECT_FALSE(l.OnSample(1000, 0).deliver);
    EXPECT_TRUE(l.OnSample(1033, 10).deliver);

    l.SetFrameRate(30);
    DWORD now = 100000;
    const int first = Feed(l, now, 50000, 30);
    EXPECT_GE(first, 49990);
    // Just past the restart the delivered count starts again from a fresh base: the next second
    // brings about one second of frames, not a burst.
    const int after = Feed(l, now, 30, 30);
    EXPECT_GE(after, 29);
    EXPECT_LE(after, 30);
}
