// The kit's level meter and limiter: small loops over 320-sample frames at 32 kHz.
#include "avsctrl/AudioKit.h"

#include <algorithm>
#include <cmath>

namespace AudioKit {

namespace {
constexpr float kActiveDb = -45.0f;
constexpr int kHoldFrames = 30; // 300 ms
// The limiter's gain recovers at 20 dB a second: per sample, a factor of 10^(20 / 20 / 32000).
const float kRelease = std::pow(10.0f, -1.0f / kSampleRate);
} // namespace

float SignalLevel_dB(const float* samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    const double rms = count > 0 ? std::sqrt(sum / count) : 0.0;
    return rms > 0 ? std::max(-100.0f, static_cast<float>(20.0 * std::log10(rms / 32768.0))) : -100.0f;
}

void LevelMeter::Process(const float* frame)
{
    m_levelDb = SignalLevel_dB(frame, kFrameSize);
    if (m_levelDb > kActiveDb)
        m_hold = kHoldFrames;
    else if (m_hold > 0)
        --m_hold;
}

void Limiter::SetLevel(float dB)
{
    // Level 0 is the nominal speech level of -20 dBFS.
    const float ceiling = 32768.0f * std::pow(10.0f, (dB - 20.0f) / 20.0f);
    m_ceiling = std::clamp(ceiling, 1.0f, 32767.0f);
}

void Limiter::Process(const float* in, float* out)
{
    // The envelope follows a peak at once and falls back slowly; the gain keeps the envelope at the
    // ceiling, so no sample can pass above it.
    for (int i = 0; i < kFrameSize; ++i) {
        const float x = in[i];
        const float magnitude = std::fabs(x);
        m_envelope = std::max(magnitude, m_envelope * kRelease);
        out[i] = m_envelope > m_ceiling ? x * (m_ceiling / m_envelope) : x;
    }
}

} // namespace AudioKit
