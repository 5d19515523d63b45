// The splitter's frame-rate limit and its camera-rate statistics, kept apart from the pins so the
// timing can be driven by a given clock. Times are milliseconds of timeGetTime.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <optional>
#include <string>

class CTeeRateLimiter {
public:
    // Frames per second; 0 passes every frame. Written from any thread, read per sample.
    void SetFrameRate(double fps) { m_limit.store(fps); }
    double FrameRate() const { return m_limit.load(); }

    // Forgets the base time and the delivered count (new connection, flush, new segment).
    void Reset();

    struct Verdict {
        bool deliver = false;
        // The camera-rate line for the log, once per statistics period of 10 s.
        std::optional<std::string> statistics;
    };
    // One received sample of `length` bytes at `now`: delivered, or counted as skipped (empty
    // samples and those over the limit).
    Verdict OnSample(DWORD now, LONG length);

    static constexpr DWORD kStatisticsPeriodMs = 10000;
    static constexpr DWORD kRestartAfterFrames = 50000;

private:
    std::atomic<double> m_limit{0.0};
    DWORD m_base = 0; // 0: not set
    DWORD m_delivered = 0;
    DWORD m_periodStart = 0; // 0: not started
    DWORD m_received = 0;
    DWORD m_skipped = 0;
};
