// The audio signal-processing kit under the media engine's wrappers: the echo canceller (on WebRTC's
// audio processing module), a level meter and a limiter (small loops of our own), and packet-loss
// concealers (spandsp's at 8 kHz, a pitch-repetition concealer of our own at the wideband rates).
// Frames are mono floats on the 16-bit scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace AudioKit {

inline constexpr int kSampleRate = 32000;
inline constexpr int kFrameSize = 320; // 10 ms

// The echo canceller's switches, by index.
enum Switch : int {
    EchoCanceller = 0,
    RescueDetector,
    PostFilter,
    NoiseReduction,
    Equalizer,
    TxAGC,
    RxAGC,
    MicSteering,
    SpeechDetector,
    TxMute,
    RxMute,
    UserTest,
    THD_Check,
    AdaptDelay,
    kSwitchCount
};
// The switch's name as parameter lines and commands spell it; null outside the range.
const char* SwitchName(int index);

// The level of `count` samples in dB against full scale (32768), not below -100.
float SignalLevel_dB(const float* samples, int count);

// Where the kit writes its text lines (statistics, parameter complaints).
using LogOutput = std::function<void(std::string_view line)>;

class IEchoCanceller {
public:
    virtual ~IEchoCanceller() = default;

    virtual void Reset() = 0;
    virtual void SetMicCount(int count) = 0;
    virtual int SampleRate() const = 0;
    virtual int FrameSize() const = 0;
    virtual int MicCount() const = 0;
    virtual void SetLogOutput(LogOutput output) = 0;
    // Makes the kit's console commands known (see RunCommand).
    virtual void RegisterCommands() = 0;
    // One console command: "set <parameter line>", "stats" or "reset". False when unknown or refused.
    virtual bool RunCommand(std::string_view command) = 0;

    virtual void Enable(int index, bool on) = 0;
    virtual bool IsEnabled(int index) const = 0;
    virtual void SetSpkGain(float dB) = 0;
    virtual void SetMicGain(int mic, float dB) = 0;
    virtual void SetFixedDelay(int samples) = 0;
    virtual void SetDelayRange(int minSamples, int maxSamples) = 0;
    // A "Name=value" (or "Name value") parameter line: a switch name with 0 or 1, or
    // "SuppressionLevel" 0-2. False when the line names nothing the kit knows.
    virtual bool SetParamLine(std::string_view line) = 0;
    virtual void SetProfile(int profile) = 0;
    virtual void SetHalfDuplex(bool on) = 0;

    // One frame: the microphone channels and the speaker reference in, the microphone and speaker out.
    virtual void Process(const float* const* mics, const float* spkRef, float* micOut, float* spkOut) = 0;
    virtual void EndFrame() = 0;

    // Echo return loss and its enhancement in dB, and the suppression of the non-linear stage in dB.
    virtual void GetEchoMetrics(int mic, float* erl, float* erle, float* suppression) = 0;
    virtual bool MicSignalDetect() = 0;
    virtual bool SpeechDetect() = 0;
    virtual float MicLevel_dB() = 0;
    virtual float SpkLevel_dB() = 0;
    virtual int MicGainDelta() = 0;
};

// The echo canceller at 32 kHz, 320-sample frames, one microphone; null when it cannot be made.
std::unique_ptr<IEchoCanceller> CreateEchoCanceller();

// Frame activity of a signal: a frame is active above -45 dBFS, and the meter stays active for 300 ms
// after the last active frame.
class LevelMeter {
public:
    int SampleRate() const { return kSampleRate; }
    int FrameSize() const { return kFrameSize; }
    void Process(const float* frame);
    bool IsActive() const { return m_hold > 0; }
    float Level_dB() const { return m_levelDb; }

private:
    int m_hold = 0;
    float m_levelDb = -100.0f;
};

// A peak limiter: no sample leaves above the ceiling; the gain comes back at 20 dB/s once the peaks
// pass. The level is in dB above the nominal speech level of -20 dBFS, so level 20 is full scale.
class Limiter {
public:
    int SampleRate() const { return kSampleRate; }
    int FrameSize() const { return kFrameSize; }
    void SetLevel(float dB);
    float Ceiling() const { return m_ceiling; }
    void Process(const float* in, float* out);

private:
    float m_ceiling = 32767.0f;
    float m_envelope = 0.0f;
};

// A packet-loss concealer for one sample rate and one fixed frame size (10 ms).
class IConcealer {
public:
    virtual ~IConcealer() = default;
    virtual int FrameSize() const = 0;
    virtual void SetOption(int flag) = 0;
    // A received frame in, the frame to play out (smoothed into after a loss).
    virtual void GoodFrame(float* out, const float* in) = 0;
    // A frame of concealment for missing audio.
    virtual void LostFrame(float* out) = 0;
};
// Null for a rate outside 8000-48000 Hz or not a whole number of samples per 10 ms.
std::unique_ptr<IConcealer> CreateConcealer(int sampleRate);

} // namespace AudioKit
