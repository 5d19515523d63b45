#include "vcall/RecAudioMixer.h"

#include "runtime/Log.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Tick comparisons across the 32-bit wrap.
int32_t TickDiff(DWORD a, DWORD b) { return static_cast<int32_t>(a - b); }

} // namespace

void RecAudioMixer::Reset()
{
    m_Sources.clear();
    m_Out.Clear();
    m_nBaseTime = 0;
    m_nCurTime = kNotStarted;
    m_nLatestTime = 0;
    m_nStartTime = 0;
    m_nBlockCount = 0;
}

void RecAudioMixer::Start(DWORD tick)
{
    Reset();
    m_nStartTime = m_nBaseTime = m_nCurTime = m_nLatestTime = tick;
}

bool RecAudioMixer::Add(const int16_t* samples, DWORD count, DWORD sampleTime, DWORD key)
{
    if (!samples || count == 0)
        return true;
    if (!IsStarted() || TickDiff(sampleTime, m_nStartTime) < 0)
        return false;
    m_Sources[key].push_back(Buffer{sampleTime, std::vector<int16_t>(samples, samples + count)});
    if (TickDiff(sampleTime, m_nLatestTime) > 0)
        m_nLatestTime = sampleTime;
    return true;
}

void RecAudioMixer::Mix()
{
    int32_t block[kBlockSamples] = {};
    for (auto it = m_Sources.begin(); it != m_Sources.end();) {
        std::deque<Buffer>& fifo = it->second;
        DWORD taken = 0;
        while (taken < kBlockSamples && !fifo.empty() && TickDiff(fifo.front().time, m_nCurTime) <= 0) {
            Buffer& head = fifo.front();
            const size_t n = std::min<size_t>(head.samples.size() - head.used, kBlockSamples - taken);
            const int16_t* from = head.samples.data() + head.used;
            for (size_t i = 0; i < n; ++i)
                block[taken + i] = std::clamp(block[taken + i] + from[i], -32768, 32767);
            taken += DWORD(n);
            head.used += n;
            if (head.used == head.samples.size())
                fifo.pop_front();
        }
        it = fifo.empty() ? m_Sources.erase(it) : std::next(it);
    }
    for (DWORD i = 0; i < kBlockSamples; ++i)
        m_LastBlock[i] = static_cast<int16_t>(block[i]);
    m_Out.EncodeBlock(m_LastBlock);

    if (++m_nBlockCount == kCycleBlocks) {
        m_nBaseTime += kCycleMs;
        m_nBlockCount = 0;
    }
    const DWORD previous = m_nCurTime;
    m_nCurTime = m_nBaseTime + m_nBlockCount * kBlockSamples * 1000 / kMp3SampleRate;
    const int32_t step = TickDiff(m_nCurTime, previous);
    if (std::abs(step) > 30)
        LogWrite(LOG_SITE_NAMED("vren", u"Recorder", LOG_ERROR), u"REC:Audio time spike: %d", step);
}
