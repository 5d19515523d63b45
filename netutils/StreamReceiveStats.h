// The receive statistics of one media stream: how many packets came of those the sequence numbers
// say were sent, and how many bytes, giving the inbound packet loss and bandwidth of a session.
// Thread-safe: packets are counted on receive threads while a status tick reads.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"

#include <cstdint>

class StreamReceiveStats {
public:
    // A millisecond clock; tests give their own.
    using Clock = int64_t (*)();

    explicit StreamReceiveStats(Clock clock = nullptr);

    // Starts counting afresh from now.
    void Reset();
    // Counts one packet with its sequence number (0 to 4999, wrapping) and size (its low 16 bits).
    void Add(int sequence, DWORD bytes);
    // The loss in percent and the bandwidth in bytes per second since the last reset (both 0 unless
    // given). True after 3000 ms without a packet (the statistics restart, nothing lost) and when a
    // loss below 40 % was measured over at least 500 expected packets; false when too few packets
    // were expected or the numbers cannot be right (the statistics restart when more packets came
    // than expected or the loss reaches 40 %).
    bool Read(double& lossPercent, int& bytesPerSecond);

    static constexpr int kSequenceWrap = 5000;
    static constexpr int64_t kIdleReset = 3000;
    static constexpr int kMinExpected = 500;
    static constexpr double kMaxLoss = 40.0;

private:
    void ResetLocked();

    Clock m_clock;
    CriticalSection m_lock;
    int m_first = -1;
    int m_last = -1;
    DWORD m_count = 0;
    int64_t m_startTick = 0;
    int64_t m_lastTick = 0;
    DWORD m_bytes = 0;
};
