#include "avsctrl/PLCEx.h"

#include "runtime/Log.h"

#include <cmath>

IPLCEx::IPLCEx(int sampleRate)
{
    try {
        m_plc = AudioKit::CreateConcealer(sampleRate);
        if (m_plc)
            m_plc->SetOption(0);
    } catch (...) {
        m_plc.reset();
    }
}

IPLCEx::~IPLCEx() = default;

int IPLCEx::FramesIn(int count) const
{
    const int frame = m_plc->FrameSize();
    if (frame <= 0 || count <= 0)
        return 0;
    const double n = static_cast<double>(count) / frame;
    return n == std::floor(n) ? static_cast<int>(n) : 0;
}

bool IPLCEx::ProcessGoodFrames(float* out, const float* in, int count)
{
    if (!m_plc || !out || !in)
        return false;
    try {
        const int n = FramesIn(count);
        if (n == 0)
            return false;
        for (int i = 0; i < n; ++i) {
            const int at = i * m_plc->FrameSize();
            m_plc->GoodFrame(out + at, in + at);
        }
        return true;
    } catch (...) {
        LogWrite(LOG_SITE("avsc", LOG_EXCEPTION), u"Unknown exception in %s", u"IPLCEx::ProcessGoodFrames");
        return false;
    }
}

bool IPLCEx::ConcealLostFrames(float* out, int count)
{
    if (!m_plc || !out)
        return false;
    try {
        const int n = FramesIn(count);
        if (n == 0)
            return false;
        for (int i = 0; i < n; ++i)
            m_plc->LostFrame(out + i * m_plc->FrameSize());
        return true;
    } catch (...) {
        LogWrite(LOG_SITE("avsc", LOG_EXCEPTION), u"Unknown exception in %s", u"IPLCEx::ConcealLostFrames");
        return false;
    }
}
