#include "avsctrl/LevelMeter.h"

#include "avsctrl/CodecsLib/AudioCoder.h"

#include <algorithm>

CLevelMeter::CLevelMeter()
{
    auto meter = std::make_unique<AudioKit::LevelMeter>();
    if (meter->SampleRate() == AudioKit::kSampleRate && meter->FrameSize() == AudioKit::kFrameSize)
        m_meter = std::move(meter);
}

CLevelMeter::~CLevelMeter() = default;

void CLevelMeter::Process(const float* samples, int frames)
{
    if (!m_meter || !samples)
        return;
    for (int i = 0; i < frames; ++i) {
        m_meter->Process(samples + static_cast<size_t>(i) * AudioKit::kFrameSize);
        TrackNoise();
    }
}

void CLevelMeter::Process(const int16_t* samples, int count)
{
    if (!m_meter || !samples || count < AudioKit::kFrameSize)
        return;
    float block[AudioKit::kFrameSize];
    for (int at = 0; at + AudioKit::kFrameSize <= count; at += AudioKit::kFrameSize) {
        ShortToFloat(samples + at, block, AudioKit::kFrameSize);
        m_meter->Process(block);
        TrackNoise();
    }
}

void CLevelMeter::TrackNoise()
{
    const float level = m_meter->Level_dB();
    if (!m_bMetered || level < m_noiseDb)
        m_noiseDb = level;
    else
        m_noiseDb = std::min(level, m_noiseDb + kNoiseRise_dB);
    m_bMetered = true;
}

float CLevelMeter::GetSignalLevel_dB() const { return m_meter ? m_meter->Level_dB() : -100.0f; }

bool CLevelMeter::GetActivity() const { return m_meter && m_meter->IsActive(); }
