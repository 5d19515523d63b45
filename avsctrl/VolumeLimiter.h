// Keeps played or sent audio below a ceiling, in 320-sample blocks at 32 kHz.
#pragma once

#include "avsctrl/AudioKit.h"

#include <memory>

class CVolumeLimiter {
public:
    // The level the media manager sets: 20 + 20 x ln(0.9) dB (natural logarithm), about 17.89 dB.
    static float DefaultLevel();

    CVolumeLimiter();
    ~CVolumeLimiter();
    void SetLevel(float dB);
    // Limits count / 320 whole blocks; source and destination may be the same.
    void Process(const float* src, float* dst, int count);

private:
    std::unique_ptr<AudioKit::Limiter> m_limiter;
    float m_buffer[AudioKit::kFrameSize] = {};
};
