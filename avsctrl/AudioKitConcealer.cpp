// The kit's packet-loss concealers. At 8 kHz, spandsp's concealer; at the wideband rates, which that
// concealer is not tuned for, a pitch-repetition concealer of the same shape: on the first lost frame
// it finds the pitch period of the recent history, repeats that period (the seam smoothed), fades the
// repetition out after the first 10 ms, and blends back into the next good frame.
#include "avsctrl/AudioKit.h"

#include "avsctrl/CodecsLib/AudioCoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

// After the standard headers: spandsp's own headers declare the maths functions again.
extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/plc.h>
}

namespace AudioKit {

namespace {

class CSpanDspConcealer final : public IConcealer {
public:
    static constexpr int kFrame = 80;
    CSpanDspConcealer() : m_state(plc_init(nullptr)) {}
    ~CSpanDspConcealer() override
    {
        if (m_state)
            plc_free(m_state);
    }
    bool IsReady() const { return m_state != nullptr; }
    int FrameSize() const override { return kFrame; }
    void SetOption(int flag) override { m_option = flag; }
    void GoodFrame(float* out, const float* in) override
    {
        int16_t pcm[kFrame];
        FloatToShort(in, pcm, kFrame);
        plc_rx(m_state, pcm, kFrame);
        ShortToFloat(pcm, out, kFrame);
    }
    void LostFrame(float* out) override
    {
        int16_t pcm[kFrame];
        if (m_state->missing_samples == 0 && m_state->buf_ptr != 0) {
            // At the start of a gap spandsp puts its history ring in order with a memcpy whose source
            // and destination overlap; in order already, there is nothing for it to move.
            std::rotate(m_state->history, m_state->history + m_state->buf_ptr, m_state->history + PLC_HISTORY_LEN);
            m_state->buf_ptr = 0;
        }
        plc_fillin(m_state, pcm, kFrame);
        ShortToFloat(pcm, out, kFrame);
    }

private:
    plc_state_t* m_state;
    int m_option = 0;
};

class CPitchConcealer final : public IConcealer {
public:
    explicit CPitchConcealer(int rate)
        : m_frame(rate / 100), m_minPitch(rate / 400), m_maxPitch(rate * 3 / 200), m_span(rate / 50),
          m_history(static_cast<size_t>(m_span + m_maxPitch), 0.0f), m_period(static_cast<size_t>(m_maxPitch)),
          m_fadeStep(1.0f / (rate / 20.0f))
    {
    }
    int FrameSize() const override { return m_frame; }
    void SetOption(int flag) override { m_option = flag; }

    void GoodFrame(float* out, const float* in) override
    {
        if (m_missing > 0) {
            // Blend from the continued repetition into the received sound over a quarter of the pitch
            // period (at least a millisecond).
            const int overlap = std::min(m_frame, std::max(m_pitch / 4, m_frame / 10));
            for (int i = 0; i < m_frame; ++i)
                out[i] = in[i];
            for (int i = 0; i < overlap; ++i) {
                const float w = static_cast<float>(i + 1) / (overlap + 1);
                out[i] = w * in[i] + (1.0f - w) * NextRepeated();
            }
            m_missing = 0;
        } else {
            std::copy(in, in + m_frame, out);
        }
        Remember(out);
    }

    void LostFrame(float* out) override
    {
        if (m_missing == 0)
            StartConcealment();
        for (int i = 0; i < m_frame; ++i)
            out[i] = NextRepeated();
        ++m_missing;
    }

private:
    void Remember(const float* frame)
    {
        const size_t n = static_cast<size_t>(m_frame);
        if (n >= m_history.size()) {
            std::copy(frame + (n - m_history.size()), frame + n, m_history.begin());
            return;
        }
        std::move(m_history.begin() + static_cast<long>(n), m_history.end(), m_history.begin());
        std::copy(frame, frame + n, m_history.end() - static_cast<long>(n));
    }

    // The period (in samples) at which the recent history repeats best: least average magnitude
    // difference between the last `span` samples and the same samples one period earlier.
    int FindPitch() const
    {
        const size_t end = m_history.size();
        double best = -1;
        int bestPitch = m_maxPitch;
        for (int p = m_minPitch; p <= m_maxPitch; ++p) {
            double sum = 0;
            for (int i = 0; i < m_span; ++i) {
                const size_t at = end - static_cast<size_t>(m_span) + static_cast<size_t>(i);
                sum += std::fabs(m_history[at] - m_history[at - static_cast<size_t>(p)]);
            }
            if (best < 0 || sum < best) {
                best = sum;
                bestPitch = p;
            }
        }
        return bestPitch;
    }

    void StartConcealment()
    {
        m_pitch = FindPitch();
        const size_t end = m_history.size();
        const size_t p = static_cast<size_t>(m_pitch);
        for (size_t i = 0; i < p; ++i)
            m_period[i] = m_history[end - p + i];
        // Smooth the seam where the period wraps: its end fades into the samples one period further
        // back, which run on into its start.
        const size_t overlap = p / 4;
        for (size_t i = 0; i < overlap; ++i) {
            const float w = static_cast<float>(i + 1) / static_cast<float>(overlap + 1);
            float& v = m_period[p - overlap + i];
            v = (1.0f - w) * v + w * m_history[end - p - overlap + i];
        }
        m_position = 0;
        m_gain = 1.0f;
        m_generated = 0;
    }

    float NextRepeated()
    {
        if (m_pitch <= 0)
            return 0.0f;
        const float v = m_period[m_position] * m_gain;
        m_position = (m_position + 1) % static_cast<size_t>(m_pitch);
        // Full level for the first frame, then a fade to silence over 50 ms.
        if (++m_generated > m_frame)
            m_gain = std::max(0.0f, m_gain - m_fadeStep);
        return v;
    }

    const int m_frame, m_minPitch, m_maxPitch, m_span;
    std::vector<float> m_history;
    std::vector<float> m_period;
    const float m_fadeStep;
    int m_option = 0;
    int m_pitch = 0;
    int m_missing = 0;
    int m_generated = 0;
    size_t m_position = 0;
    float m_gain = 1.0f;
};

} // namespace

std::unique_ptr<IConcealer> CreateConcealer(int sampleRate)
{
    if (sampleRate == 8000) {
        auto c = std::make_unique<CSpanDspConcealer>();
        return c->IsReady() ? std::move(c) : nullptr;
    }
    if (sampleRate < 8000 || sampleRate > 48000 || sampleRate % 100 != 0)
        return nullptr;
    return std::make_unique<CPitchConcealer>(sampleRate);
}

} // namespace AudioKit
