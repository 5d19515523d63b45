#include "avsctrl/LevelMeter.h"

#include "avsctrl/CodecsLib/AudioCoder.h"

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
    for (int i = 0; i < frames; ++i)
        m_meter->Process(samples + static_cast<size_t>(i) * AudioKit::kFrameSize);
}

void CLevelMeter::Process(const int16_t* samples, int count)
{
    if (!m_meter || !samples || count < AudioKit::kFrameSize)
        return;
    float block[AudioKit::kFrameSize];
    for (int at = 0; at + AudioKit::kFrameSize <= count; at += AudioKit::kFrameSize) {
        ShortToFloat(samples + at, block, AudioKit::kFrameSize);
        m_meter->Process(block);
    }
}

bool CLevelMeter::GetActivity() const { return m_meter && m_meter->IsActive(); }
