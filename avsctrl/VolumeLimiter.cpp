#include "avsctrl/VolumeLimiter.h"

#include <cmath>
#include <cstring>

float CVolumeLimiter::DefaultLevel() { return static_cast<float>(20.0 + 20.0 * std::log(0.9)); }

CVolumeLimiter::CVolumeLimiter()
{
    auto limiter = std::make_unique<AudioKit::Limiter>();
    if (limiter->SampleRate() == AudioKit::kSampleRate && limiter->FrameSize() == AudioKit::kFrameSize)
        m_limiter = std::move(limiter);
}

CVolumeLimiter::~CVolumeLimiter() = default;

void CVolumeLimiter::SetLevel(float dB)
{
    if (m_limiter)
        m_limiter->SetLevel(dB);
}

void CVolumeLimiter::Process(const float* src, float* dst, int count)
{
    if (!m_limiter || !src || !dst || count < AudioKit::kFrameSize)
        return;
    for (int at = 0; at + AudioKit::kFrameSize <= count; at += AudioKit::kFrameSize) {
        m_limiter->Process(src + at, m_buffer);
        std::memcpy(dst + at, m_buffer, sizeof m_buffer);
    }
}
