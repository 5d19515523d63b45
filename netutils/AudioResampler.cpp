#include "netutils/AudioResampler.h"

#include <algorithm>

namespace {

// The history samples followed by the input: E[j] of one call.
struct Extended {
    const float* history;
    DWORD c;
    const float* input;
    float operator[](DWORD j) const { return j < c ? history[j] : input[j - c]; }
};

} // namespace

void CAudioResampler::Resample(const float* input, DWORD n, float* output, DWORD m)
{
    if (m == 0)
        return;
    if (n < 2) {
        std::fill(output, output + m, 0.0f);
        return;
    }
    const DWORD consumed = m_historyCount + n - 2;
    if (uint64_t(m) >= 2 * uint64_t(consumed))
        Interpolate(input, n, output, m);
    else if (m == consumed)
        Copy(input, n, output, m);
    else
        Average(input, n, output, m);
    m_history[0] = input[n - 2];
    m_history[1] = input[n - 1];
    m_historyCount = 2;
}

void CAudioResampler::Copy(const float* input, DWORD n, float* output, DWORD m) const
{
    std::copy(m_history, m_history + m_historyCount, output);
    std::copy(input, input + (n - 2), output + m_historyCount);
    (void)m;
}

void CAudioResampler::Average(const float* input, DWORD n, float* output, DWORD m) const
{
    const Extended e{m_history, m_historyCount, input};
    const DWORD count = m_historyCount + n - 2;
    const float step = float(count) / float(m);
    float pos = 0;
    for (DWORD i = 0; i < m; ++i) {
        const float end = pos + step;
        DWORD j = DWORD(pos);
        float x = float(j);
        float sum = 0;
        float weights = 0;
        if (x < end) {
            while (j < count) {
                float w = 1;
                if (pos > x)
                    w = x + 1 - pos; // the first sample, partly under the window
                else if (x + 1 > end)
                    w = end - x; // the last sample, partly under the window
                sum += e[j] * w;
                weights += w;
                ++j;
                x = float(j);
                if (x >= end)
                    break;
            }
        }
        output[i] = sum / weights;
        pos = end;
    }
}

void CAudioResampler::Interpolate(const float* input, DWORD n, float* output, DWORD m) const
{
    const Extended e{m_history, m_historyCount, input};
    const float step = float(n) / float(m);
    float pos = 0;
    DWORD i = 0;
    float a2 = 0, a1 = 0, a0 = 0;
    for (DWORD k = 0; k < n; ++k) {
        if (k < 2 && m_historyCount == 0) {
            // Without history the first segments are a constant and a line.
            a2 = 0;
            a1 = k == 0 ? 0 : input[1] - input[0];
            a0 = input[0];
        } else {
            const float p0 = k >= 2 ? input[k - 2] : e[k];
            const float p1 = k >= 2 ? input[k - 1] : e[k + 1];
            const float p2 = k >= 2 ? input[k] : e[k + 2];
            a2 = (p2 - 2 * p1 + p0) * 0.5f;
            a1 = (4 * p1 - p2 - 3 * p0) * 0.5f;
            a0 = p0;
        }
        if (float(k + 1) > pos) {
            while (i < m) {
                const float t = pos - float(k);
                output[i] = (a2 * t + a1) * t + a0;
                ++i;
                pos += step;
                if (pos >= float(k + 1))
                    break;
            }
        }
    }
    // The accumulated position of the last outputs can reach float(n): they come from the last segment.
    for (; i < m; ++i, pos += step) {
        const float t = pos - float(n - 1);
        output[i] = (a2 * t + a1) * t + a0;
    }
}
