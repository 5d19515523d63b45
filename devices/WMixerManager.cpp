#include "devices/WMixerManager.h"

#include <algorithm>
#include <cmath>

namespace {
// Mixer element names of a sound card (ALSA's simple mixer names).
const std::string kMain;                       // the first element with a volume of the direction
const std::string kWave = "PCM";               // the wave output's own volume
const std::string kMicrophone = "Mic";         // the microphone line
const std::string kBassBoost = "Bass Boost";
const std::string kLoudness = "Loudness";
const std::string kAutoGain = "Auto Gain Control"; // the recording line's on/off processing switch
} // namespace

IWMixerManager::IWMixerManager(bool capture, std::shared_ptr<audio::IBackend> backend)
    : m_capture(capture), m_given(std::move(backend))
{
}

IWMixerManager::~IWMixerManager() { Close(); }

bool IWMixerManager::Open(int waveId)
{
    Close();
    m_backend = m_given ? m_given : audio::CurrentBackend();
    if (!m_backend)
        return false;
    if (waveId != -1) {
        const auto endpoints = m_backend->Endpoints(Direction());
        if (std::none_of(endpoints.begin(), endpoints.end(), [&](const audio::Endpoint& e) { return e.index == waveId; })) {
            m_backend.reset();
            return false;
        }
    }
    float level = 0;
    if (m_backend->GetSessionVolume(Direction(), level)) {
        m_path = Path::Session;
        return true;
    }
    if (m_backend->GetMixerVolume(Direction(), kMain, level) ||
        (m_capture && m_backend->GetMixerVolume(Direction(), kMicrophone, level))) {
        m_path = Path::Mixer;
        return true;
    }
    m_backend.reset();
    return false;
}

void IWMixerManager::Close()
{
    m_path = Path::None;
    m_backend.reset();
}

void IWMixerManager::Unmute()
{
    if (m_path == Path::Session)
        m_backend->SetSessionMute(Direction(), false);
    else if (m_path == Path::Mixer)
        SwitchElement(kMain, true);
}

DWORD IWMixerManager::ControlValue(float percent, DWORD maximum)
{
    const double v = static_cast<double>(percent) * (maximum * 0.01) + 0.5;
    return v <= 0 ? 0 : static_cast<DWORD>(std::min(v, static_cast<double>(maximum)));
}

float IWMixerManager::ControlPercent(DWORD value, DWORD maximum)
{
    return maximum ? static_cast<float>(value / (maximum * 0.01)) : 0.0f;
}

void IWMixerManager::SetSessionPercent(float percent) { m_backend->SetSessionVolume(Direction(), percent * 0.01f); }

float IWMixerManager::GetSessionPercent()
{
    float level = 0;
    return m_backend->GetSessionVolume(Direction(), level) ? level * 100.0f : 0.0f;
}

bool IWMixerManager::SetElementPercent(const std::string& element, float percent)
{
    const DWORD value = ControlValue(percent, kControlMaximum);
    return m_backend->SetMixerVolume(Direction(), element, static_cast<float>(value) / kControlMaximum);
}

bool IWMixerManager::GetElementPercent(const std::string& element, float& percent)
{
    float level = 0;
    if (!m_backend->GetMixerVolume(Direction(), element, level))
        return false;
    const auto value = static_cast<DWORD>(std::lround(std::clamp(level, 0.0f, 1.0f) * kControlMaximum));
    percent = ControlPercent(value, kControlMaximum);
    return true;
}

void IWMixerManager::SwitchElement(const std::string& element, bool on)
{
    m_backend->SetMixerSwitch(Direction(), element, on);
}

void CWMixerMgrOut::SetVolume(float percent)
{
    if (m_path == Path::Session)
        SetSessionPercent(percent);
    else if (m_path == Path::Mixer)
        SetElementPercent(kMain, percent);
}

float CWMixerMgrOut::GetVolume()
{
    float percent = 0;
    if (m_path == Path::Session)
        return GetSessionPercent();
    if (m_path == Path::Mixer && GetElementPercent(kMain, percent))
        return percent;
    return 0;
}

void CWMixerMgrOut::SetWaveVolume60()
{
    if (m_path == Path::Mixer)
        SetElementPercent(kWave, 60);
}

float CWMixerMgrOut::GetWaveVolume()
{
    float percent = 0;
    return m_path == Path::Mixer && GetElementPercent(kWave, percent) ? percent : 0.0f;
}

void CWMixerMgrOut::UnmuteWave()
{
    if (m_path == Path::Mixer)
        SwitchElement(kWave, true);
}

void CWMixerMgrOut::MuteMicrophonePlayback()
{
    if (m_path == Path::Mixer)
        SwitchElement(kMicrophone, false);
}

void CWMixerMgrOut::DisableBassBoost()
{
    if (m_path == Path::Mixer)
        SwitchElement(kBassBoost, false);
}

void CWMixerMgrIn::SetVolume(float percent)
{
    if (m_path == Path::Session)
        SetSessionPercent(percent);
    else if (m_path == Path::Mixer && !SetElementPercent(kMain, percent))
        SetElementPercent(kMicrophone, percent); // no volume of the recording line itself
}

float CWMixerMgrIn::GetVolume()
{
    float percent = 0;
    if (m_path == Path::Session)
        return GetSessionPercent();
    if (m_path == Path::Mixer && (GetElementPercent(kMain, percent) || GetElementPercent(kMicrophone, percent)))
        return percent;
    return 0;
}

void CWMixerMgrIn::DisableLoudness()
{
    if (m_path == Path::Mixer)
        SwitchElement(kLoudness, false);
}

void CWMixerMgrIn::DisableBassBoost()
{
    if (m_path == Path::Mixer)
        SwitchElement(kBassBoost, false);
}

void CWMixerMgrIn::DisableOnOff()
{
    if (m_path == Path::Mixer)
        SwitchElement(kAutoGain, false);
}
