// Volume of one speaker or one microphone for the in-call controls and the settings pages. With a sound
// server the managers work on the program's own sound (its streams on that server: its session); on a
// bare sound card they work on the card's mixer elements. Percent values 0..100; on the mixer path they
// pass through the 16-bit control scale (0..65535) as the controls store them.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <string>

class IWMixerManager {
public:
    static constexpr DWORD kControlMaximum = 65535;

    // `backend` null: the back end in use when Open is called.
    IWMixerManager(bool capture, std::shared_ptr<audio::IBackend> backend);
    virtual ~IWMixerManager();
    IWMixerManager(const IWMixerManager&) = delete;
    IWMixerManager& operator=(const IWMixerManager&) = delete;

    // Opens on the device with the back end's index `waveId` (-1: the default device). False when there
    // is no such device or neither the session nor a mixer can be reached.
    virtual bool Open(int waveId);
    virtual void Close();
    virtual void SetVolume(float percent) = 0;
    virtual float GetVolume() = 0;

    void Unmute();

    bool OnSession() const { return m_path == Path::Session; }
    bool OnMixer() const { return m_path == Path::Mixer; }

    // The control value for `percent` of `maximum`, and back.
    static DWORD ControlValue(float percent, DWORD maximum);
    static float ControlPercent(DWORD value, DWORD maximum);

protected:
    audio::Direction Direction() const { return m_capture ? audio::Direction::Capture : audio::Direction::Playback; }
    void SetSessionPercent(float percent);
    float GetSessionPercent();
    // Mixer path: the element's volume in percent through the control scale; false when it is missing.
    bool SetElementPercent(const std::string& element, float percent);
    bool GetElementPercent(const std::string& element, float& percent);
    void SwitchElement(const std::string& element, bool on);

    enum class Path { None, Session, Mixer };
    bool m_capture;
    std::shared_ptr<audio::IBackend> m_given;
    std::shared_ptr<audio::IBackend> m_backend;
    Path m_path = Path::None;
};

class CWMixerMgrOut : public IWMixerManager {
public:
    explicit CWMixerMgrOut(std::shared_ptr<audio::IBackend> backend = nullptr) : IWMixerManager(false, backend) {}
    void SetVolume(float percent) override;
    float GetVolume() override;
    // Mixer path only: the wave (PCM) element at 60 percent, its volume, its switch on.
    void SetWaveVolume60();
    float GetWaveVolume();
    void UnmuteWave();
    // Mixer path only: the microphone's playback through the speakers off; bass boost off.
    void MuteMicrophonePlayback();
    void DisableBassBoost();
};

class CWMixerMgrIn : public IWMixerManager {
public:
    explicit CWMixerMgrIn(std::shared_ptr<audio::IBackend> backend = nullptr) : IWMixerManager(true, backend) {}
    void SetVolume(float percent) override;
    float GetVolume() override;
    // Mixer path only: these switches of the recording line off.
    void DisableLoudness();
    void DisableBassBoost();
    void DisableOnOff();
};
