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
    // The level of the last frame metered, in dB against full scale; -100 before any.
    float GetSignalLevel_dB() const;
    // The noise floor in the same scale: it follows a quieter frame at once and rises slowly
    // (kNoiseRise_dB a frame) while the signal stays above it; -100 before any frame.
    float GetNoiseLevel_dB() const { return m_noiseDb; }

    static constexpr float kNoiseRise_dB = 0.05f;

private:
    void TrackNoise();

    std::unique_ptr<AudioKit::LevelMeter> m_meter;
    float m_noiseDb = -100.0f;
    bool m_bMetered = false;
};
