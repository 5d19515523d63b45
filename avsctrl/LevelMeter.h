// Activity of an audio signal (received speech, recorded sound) in 320-sample frames at 32 kHz.
#pragma once

#include "avsctrl/AudioKit.h"

#include <cstdint>
#include <memory>

class CLevelMeter {
public:
    CLevelMeter();
    ~CLevelMeter();
    // Meters `frames` consecutive 320-sample frames.
    void Process(const float* samples, int frames);
    // Meters each whole 320-sample block of 16-bit samples; fewer than 320 samples meter nothing.
    void Process(const int16_t* samples, int count);
    bool GetActivity() const;

private:
    std::unique_ptr<AudioKit::LevelMeter> m_meter;
};
