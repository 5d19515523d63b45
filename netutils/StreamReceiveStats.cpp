#include "netutils/StreamReceiveStats.h"

#include "platform/threads/Tick.h"

StreamReceiveStats::StreamReceiveStats(Clock clock) : m_clock(clock ? clock : &win::TickCount64) { ResetLocked(); }

void StreamReceiveStats::ResetLocked()
{
    m_count = 0;
    m_first = -1;
    m_last = -1;
    m_startTick = m_clock();
    m_lastTick = 0;
    m_bytes = 0;
}

void StreamReceiveStats::Reset()
{
    CriticalSectionLock g(m_lock);
    ResetLocked();
}

void StreamReceiveStats::Add(int sequence, DWORD bytes)
{
    CriticalSectionLock g(m_lock);
    if (m_first == -1)
        m_first = sequence;
    ++m_count;
    m_last = sequence;
    m_bytes += bytes & 0xFFFF;
    m_lastTick = m_clock();
}

bool StreamReceiveStats::Read(double& lossPercent, int& bytesPerSecond)
{
    lossPercent = 0;
    bytesPerSecond = 0;
    CriticalSectionLock g(m_lock);
    const int64_t now = m_clock();
    if (now - m_lastTick > kIdleReset) {
        ResetLocked();
        return true;
    }
    int64_t expected = int64_t(m_last) - m_first + 1;
    if (m_last < m_first)
        expected += kSequenceWrap;
    if (expected < kMinExpected || expected < int64_t(m_count) || m_first == -1) {
        if (expected < int64_t(m_count))
            ResetLocked();
        return false;
    }
    lossPercent = 100.0 / double(expected) * double(expected - int64_t(m_count));
    const int64_t seconds = (now - m_startTick) / 1000;
    bytesPerSecond = seconds > 0 ? int(m_bytes / uint64_t(seconds)) : 0;
    if (lossPercent >= kMaxLoss) {
        lossPercent = 0;
        ResetLocked();
        return false;
    }
    return true;
}
