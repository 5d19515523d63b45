#include "devices/TeeRateLimiter.h"

#include <cstdio>

namespace {
// Rounded a * b / c, as the Windows helper computes it.
int64_t MulDivRounded(int64_t a, int64_t b, int64_t c)
{
    const int64_t p = a * b;
    return (p >= 0 ? p + c / 2 : p - c / 2) / c;
}
} // namespace

void CTeeRateLimiter::Reset()
{
    m_base = 0;
    m_delivered = 0;
}

CTeeRateLimiter::Verdict CTeeRateLimiter::OnSample(DWORD now, LONG length)
{
    Verdict v;
    ++m_received;
    if (m_periodStart == 0)
        m_periodStart = now;
    const DWORD elapsed = now - m_periodStart;
    if (elapsed >= kStatisticsPeriodMs) {
        char line[128];
        std::snprintf(line, sizeof line, "InputPin: Real camera fps: %f, skipped: %u, %u frames",
                      m_received * 1000.0 / elapsed, m_skipped, m_received);
        v.statistics = line;
        m_periodStart = now;
        m_received = 0;
        m_skipped = 0;
    }
    if (length <= 0) {
        ++m_skipped;
        return v;
    }
    const double limit = m_limit.load();
    if (limit > 0) {
        if (m_base == 0)
            m_base = now - static_cast<DWORD>(1000 / limit);
        const int64_t allowed = MulDivRounded(static_cast<DWORD>(now - m_base), static_cast<int64_t>(limit), 1000);
        if (static_cast<DWORD>(allowed) < m_delivered) {
            ++m_skipped;
            return v;
        }
    }
    if (++m_delivered > kRestartAfterFrames) {
        m_delivered = 0;
        m_base = 0;
    }
    v.deliver = true;
    return v;
}
