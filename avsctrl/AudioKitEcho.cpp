// The kit's echo canceller on WebRTC's audio processing module: echo cancellation with its metrics, the
// transmit gain control and voice detection on the microphone path, a second module's gain control on
// the speaker path, and our own half-duplex attenuation and levels.
#include "avsctrl/AudioKit.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace AudioKit {

namespace {

constexpr const char* kSwitchNames[kSwitchCount] = {
    "EchoCanceller", "RescueDetector", "PostFilter", "NoiseReduction", "Equalizer", "TxAGC",     "RxAGC",
    "MicSteering",   "SpeechDetector", "TxMute",     "RxMute",         "UserTest",  "THD_Check", "AdaptDelay"};

constexpr float kScaleIn = 1.0f / 32768.0f;
constexpr float kFloorDb = -100.0f;
// Half duplex: the far end counts as talking above this speaker level, and then the microphone is
// attenuated by this much.
constexpr float kFarTalkDb = -45.0f;
constexpr float kHalfDuplexGain = 0.0316f; // -30 dB
constexpr int kStatsEveryFrames = 100;     // one statistics line a second

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

class CWebRtcEchoCanceller final : public IEchoCanceller {
public:
    bool Create()
    {
        m_apm.reset(webrtc::AudioProcessing::Create());
        m_rx.reset(webrtc::AudioProcessing::Create());
        if (!m_apm || !m_rx)
            return false;
        const webrtc::ProcessingConfig config = {{webrtc::StreamConfig(kSampleRate, 1), webrtc::StreamConfig(kSampleRate, 1),
                                                  webrtc::StreamConfig(kSampleRate, 1), webrtc::StreamConfig(kSampleRate, 1)}};
        if (m_apm->Initialize(config) != 0 || m_rx->Initialize(config) != 0)
            return false;
        m_apm->echo_cancellation()->enable_metrics(true);
        m_apm->echo_cancellation()->enable_delay_logging(true);
        m_apm->voice_detection()->Enable(true);
        webrtc::GainControl* agc = m_apm->gain_control();
        agc->set_mode(webrtc::GainControl::kAdaptiveDigital);
        agc->set_target_level_dbfs(6);
        agc->set_compression_gain_db(6);
        agc->enable_limiter(true);
        webrtc::GainControl* rxAgc = m_rx->gain_control();
        rxAgc->set_mode(webrtc::GainControl::kAdaptiveDigital);
        rxAgc->set_target_level_dbfs(6);
        rxAgc->set_compression_gain_db(6);
        rxAgc->enable_limiter(true);
        m_switches.fill(false);
        m_switches[SpeechDetector] = true;
        ApplySwitches();
        return true;
    }

    void Reset() override
    {
        m_apm->Initialize();
        m_rx->Initialize();
        m_frames = 0;
        m_halfDuplexGain = 1.0f;
    }
    void SetMicCount(int count) override { m_micCount = count == 1 ? 1 : m_micCount; }
    int SampleRate() const override { return kSampleRate; }
    int FrameSize() const override { return kFrameSize; }
    int MicCount() const override { return m_micCount; }
    void SetLogOutput(LogOutput output) override { m_log = std::move(output); }
    void RegisterCommands() override { m_commands = true; }

    bool RunCommand(std::string_view command) override
    {
        command = Trim(command);
        if (!m_commands)
            return false;
        if (command.substr(0, 4) == "set ")
            return SetParamLine(command.substr(4));
        if (command == "stats") {
            WriteStats();
            return true;
        }
        if (command == "reset") {
            Reset();
            return true;
        }
        return false;
    }

    void Enable(int index, bool on) override
    {
        if (index < 0 || index >= kSwitchCount)
            return;
        m_switches[index] = on;
        ApplySwitches();
    }
    bool IsEnabled(int index) const override { return index >= 0 && index < kSwitchCount && m_switches[index]; }

    // Set from the media manager's thread while frames run on the audio thread.
    void SetSpkGain(float dB) override { m_spkGainDb.store(dB, std::memory_order_relaxed); }
    void SetMicGain(int mic, float dB) override
    {
        if (mic == 0)
            m_micGain = std::pow(10.0f, dB / 20.0f);
    }
    void SetFixedDelay(int samples) override { m_delayMs = std::clamp(samples / (kSampleRate / 1000), 0, 500); }
    void SetDelayRange(int minSamples, int maxSamples) override
    {
        // A wide range asks for the extended filter, which follows delays the fixed setting misses.
        const bool wide = maxSamples - minSamples > 64 * (kSampleRate / 1000);
        webrtc::Config extra;
        extra.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(wide));
        m_apm->SetExtraOptions(extra);
    }

    bool SetParamLine(std::string_view line) override
    {
        line = Trim(line);
        const size_t sep = line.find_first_of("= \t");
        if (sep == std::string_view::npos)
            return false;
        const std::string_view name = Trim(line.substr(0, sep));
        const std::string value(Trim(line.substr(sep + 1)));
        char* end = nullptr;
        const long v = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0')
            return false;
        if (name == "SuppressionLevel") {
            if (v < 0 || v > 2)
                return false;
            m_apm->echo_cancellation()->set_suppression_level(
                static_cast<webrtc::EchoCancellation::SuppressionLevel>(v));
            return true;
        }
        for (int i = 0; i < kSwitchCount; ++i) {
            if (name == kSwitchNames[i] && (v == 0 || v == 1)) {
                Enable(i, v == 1);
                return true;
            }
        }
        return false;
    }

    void SetProfile(int profile) override
    {
        // Profile 2 is the desktop speaker-and-microphone set-up: high suppression.
        m_apm->echo_cancellation()->set_suppression_level(profile >= 2 ? webrtc::EchoCancellation::kHighSuppression
                                                                       : webrtc::EchoCancellation::kModerateSuppression);
    }
    void SetHalfDuplex(bool on) override { m_halfDuplex = on; }

    void Process(const float* const* mics, const float* spkRef, float* micOut, float* spkOut) override
    {
        // Speaker path: the reference, through the receive gain control, is what is played and what the
        // echo canceller learns from.
        for (int i = 0; i < kFrameSize; ++i)
            m_spk[i] = spkRef[i] * kScaleIn;
        m_spkLevelDb = SignalLevel_dB(spkRef, kFrameSize);
        float* spkChannel = m_spk.data();
        if (m_switches[RxAGC])
            m_rx->ProcessStream(&spkChannel, webrtc::StreamConfig(kSampleRate, 1), webrtc::StreamConfig(kSampleRate, 1),
                                &spkChannel);
        m_apm->ProcessReverseStream(&spkChannel, webrtc::StreamConfig(kSampleRate, 1),
                                    webrtc::StreamConfig(kSampleRate, 1), &spkChannel);
        for (int i = 0; i < kFrameSize; ++i)
            spkOut[i] = m_switches[RxMute] ? 0.0f : std::clamp(m_spk[i], -1.0f, 1.0f) * 32768.0f;

        // Microphone path.
        const float* mic = mics[0];
        for (int i = 0; i < kFrameSize; ++i)
            m_mic[i] = std::clamp(mic[i] * m_micGain * kScaleIn, -1.0f, 1.0f);
        m_micLevelDb = SignalLevel_dB(mic, kFrameSize) + 20.0f * std::log10(m_micGain);
        float* micChannel = m_mic.data();
        m_apm->set_stream_delay_ms(m_delayMs);
        m_apm->ProcessStream(&micChannel, webrtc::StreamConfig(kSampleRate, 1), webrtc::StreamConfig(kSampleRate, 1),
                             &micChannel);

        // Half duplex: while the far end talks, the microphone is held down; the gain moves linearly
        // across the frame so that no step is heard.
        const float target = (m_halfDuplex && m_spkLevelDb > kFarTalkDb) ? kHalfDuplexGain : 1.0f;
        const float step = (target - m_halfDuplexGain) / kFrameSize;
        for (int i = 0; i < kFrameSize; ++i) {
            m_halfDuplexGain += step;
            micOut[i] = m_switches[TxMute] ? 0.0f : m_mic[i] * m_halfDuplexGain * 32768.0f;
        }
        m_halfDuplexGain = target;
        const float outDb = SignalLevel_dB(micOut, kFrameSize);
        m_micGainDelta = m_micLevelDb > kFloorDb && outDb > kFloorDb ? static_cast<int>(std::lround(outDb - m_micLevelDb)) : 0;
    }

    void EndFrame() override
    {
        if (++m_frames % kStatsEveryFrames == 0)
            WriteStats();
    }

    void GetEchoMetrics(int mic, float* erl, float* erle, float* suppression) override
    {
        webrtc::EchoCancellation::Metrics m{};
        const bool ok = mic == 0 && m_apm->echo_cancellation()->is_enabled() &&
                        m_apm->echo_cancellation()->GetMetrics(&m) == 0;
        if (erl)
            *erl = ok ? static_cast<float>(m.echo_return_loss.instant) : kFloorDb;
        if (erle)
            *erle = ok ? static_cast<float>(m.echo_return_loss_enhancement.instant) : kFloorDb;
        if (suppression)
            *suppression = ok ? static_cast<float>(m.a_nlp.instant) : kFloorDb;
    }
    bool MicSignalDetect() override { return m_micLevelDb > -60.0f; }
    bool SpeechDetect() override { return m_apm->voice_detection()->is_enabled() && m_apm->voice_detection()->stream_has_voice(); }
    float MicLevel_dB() override { return m_micLevelDb; }
    float SpkLevel_dB() override { return m_spkLevelDb; }
    int MicGainDelta() override { return m_micGainDelta; }

private:
    void ApplySwitches()
    {
        m_apm->echo_cancellation()->Enable(m_switches[EchoCanceller]);
        m_apm->gain_control()->Enable(m_switches[TxAGC]);
        m_rx->gain_control()->Enable(m_switches[RxAGC]);
        m_apm->noise_suppression()->Enable(m_switches[NoiseReduction]);
        m_apm->voice_detection()->Enable(m_switches[SpeechDetector]);
        webrtc::Config extra;
        extra.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(m_switches[AdaptDelay]));
        m_apm->SetExtraOptions(extra);
    }

    void WriteStats()
    {
        if (!m_log)
            return;
        float erl = 0, erle = 0, nlp = 0;
        GetEchoMetrics(0, &erl, &erle, &nlp);
        int median = 0, deviation = 0;
        if (m_apm->echo_cancellation()->is_enabled())
            m_apm->echo_cancellation()->GetDelayMetrics(&median, &deviation);
        char line[200];
        std::snprintf(line, sizeof line,
                      "frames %u ERL %.1f ERLE %.1f NLP %.1f delay %d (+-%d) ms mic %.1f dB spk %.1f dB spkgain %.1f dB%s",
                      m_frames, erl, erle, nlp, median, deviation, m_micLevelDb, m_spkLevelDb,
                      m_spkGainDb.load(std::memory_order_relaxed),
                      m_halfDuplex ? " half duplex" : "");
        m_log(line);
    }

    std::unique_ptr<webrtc::AudioProcessing> m_apm, m_rx;
    std::array<bool, kSwitchCount> m_switches{};
    std::array<float, kFrameSize> m_mic{}, m_spk{};
    LogOutput m_log;
    bool m_commands = false;
    bool m_halfDuplex = false;
    int m_micCount = 1;
    int m_delayMs = 0;
    unsigned m_frames = 0;
    float m_micGain = 1.0f;
    std::atomic<float> m_spkGainDb{0.0f};
    float m_halfDuplexGain = 1.0f;
    float m_micLevelDb = kFloorDb, m_spkLevelDb = kFloorDb;
    int m_micGainDelta = 0;
};

} // namespace

const char* SwitchName(int index) { return index >= 0 && index < kSwitchCount ? kSwitchNames[index] : nullptr; }

std::unique_ptr<IEchoCanceller> CreateEchoCanceller()
{
    auto kit = std::make_unique<CWebRtcEchoCanceller>();
    if (!kit->Create())
        return nullptr;
    return kit;
}

} // namespace AudioKit
