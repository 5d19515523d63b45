// The acoustic echo canceller of the audio path with its modes (disabled, automatic half-duplex
// switching, full duplex, half duplex), gains and delay, and the diagnostics that "SBACP.ini" in the
// current folder switches on: overrides from its lines, the kit's log "SBACP_Log.txt" and WAVE dumps of
// the four signals ("Mic.wav", "Spk.wav", "TxOut.wav", "SpkOut.wav"; 32 kHz mono 16-bit).
#pragma once

#include "avsctrl/AudioKit.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

// Formats a wide text and hands it to OutputDebugStringW.
void OutputDebugStringEx(const WCHAR* format, ...);

class I_SBACP {
public:
    enum Mode : int { Disable = 0, Auto = 1, FullDuplex = 2, HalfDuplex = 3 };

    I_SBACP();
    // With a kit of the caller's (null: no kit, every operation does nothing).
    explicit I_SBACP(std::unique_ptr<AudioKit::IEchoCanceller> kit);
    virtual ~I_SBACP();
    I_SBACP(const I_SBACP&) = delete;
    I_SBACP& operator=(const I_SBACP&) = delete;

    // Restarts the dumps (when "SBACP.ini" is present) and hands every setting to the kit again.
    void Init();
    // Clears the kit's adaptation; the media manager calls it before Init when the audio engine starts.
    void Reset();

    // Four 320-sample frames: microphone in, speaker reference, microphone out, speaker out.
    void ProcessFrame(const float* micIn, const float* spkRef, float* micOut, float* spkOut);

    bool GetMicSignalDetect();
    bool GetSpeechDetect();
    float GetMicLevel_dB();
    float GetSpkLevel_dB();
    int GetMicGainDelta();
    // ERL, ERLE and the kit's third echo value of microphone 0, for the level report; 0 without a kit.
    void GetEchoValues(float* erl, float* erle, float* third);

    // Volume 0..100 to the speaker gain 20 x ln(max(v, 0.1) x 0.01) + 15 dB (natural logarithm).
    void SetSpkVolume(float volume);
    void SetAECMode(int mode);
    void SetHalfDuplexTHR(float dB);
    void SetEchoDelay(int ms) { m_echoDelay = ms; }

    int GetAECMode() const { return m_mode; }
    bool IsHalfDuplex() const { return m_halfDuplex; }
    float GetSpkGain() const { return m_spkGain; }
    float GetHalfDuplexTHR() const { return m_halfDuplexThr; }
    int GetEchoDelay() const { return m_echoDelay; }

    // The lines of "SBACP.ini" in the current folder (each cut to 254 characters); false when the file
    // cannot be opened.
    static bool ReadIniFile(std::vector<std::string>& lines);
    // Hands the lines to the kit: gains, fixed delay and delay range by name, anything else as a
    // parameter line. A gain, delay or range line without its numbers is logged and ignored.
    static void ApplyIniLines(AudioKit::IEchoCanceller& kit, const std::vector<std::string>& lines);

private:
    void Construct();
    void ReadIniParams(const std::vector<std::string>& lines);

    std::unique_ptr<AudioKit::IEchoCanceller> m_kit;
    const float* m_micFrame = nullptr;
    float m_spkGain = 0.0f;
    int m_mode = Auto;
    bool m_halfDuplex = false;
    float m_halfDuplexThr = -5.0f;
    int m_echoDelay = 100;
};
