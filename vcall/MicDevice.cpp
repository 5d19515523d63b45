#include "vcall/MicDevice.h"

#include "avsctrl/MediaMgrEvents.h"
#include "platform/threads/Tick.h"

#include <algorithm>

namespace {
constexpr float kAutoConfigStartVolume = 30.0f;
constexpr float kAutoConfigVolume = 50.0f;
constexpr float kMinGainVolume = 5.0f;
constexpr float kMaxGainVolume = 80.0f;
} // namespace

bool MicDevice::s_voiceAlertRaised = false;

MicDevice::MicDevice(IAVDeviceControl* control, IDeviceMgr* mgr) : DSAudioDevice(control, mgr, true)
{
    ApplySettings();
}

void MicDevice::TurnOff()
{
    Switch([](IAVDeviceControl& c) { c.ActivateMic(false); });
}

void MicDevice::TurnOn()
{
    if (!m_pMgr || !m_pControl)
        return;
    if (!m_voiceSeen)
        m_voiceCheckStart = timeGetTime();
    Switch([](IAVDeviceControl& c) { c.ActivateMic(true); });
}

bool MicDevice::IsOff()
{
    return Answer([](IAVDeviceControl& c) { return c.IsMicrophoneOff(); });
}

bool MicDevice::IsAvailable()
{
    return Answer([](IAVDeviceControl& c) { return c.IsMicrophoneAvailable(); });
}

void MicDevice::GetDevices(std::vector<AVDeviceEntry>* list, bool* flag)
{
    DSAudioDevice::GetDevices(list, nullptr);
    if (flag)
        *flag = GetAutoConfig();
}

void MicDevice::Refresh()
{
    m_autoConfig = false;
    m_list.Refresh();
    Choose(true);
    ApplySettings();
}

void MicDevice::SetVolume(int percent)
{
    const auto volume = static_cast<int16_t>(percent);
    m_mixer.SetVolume(volume);
    if (m_pControl)
        m_pControl->SetMicVolume(volume);
    if (IsOff())
        TurnOn();
}

int MicDevice::GetVolume() { return static_cast<int>(m_mixer.GetVolume()); }

void MicDevice::ToggleAutoConfig()
{
    try {
        CSettingsReg::CAudioDevices settings = LoadAudioDevices();
        settings.MxAutoConfig = settings.MxAutoConfig ? 0 : 1;
        settings.Save();
        SetAutoConfig(settings.MxAutoConfig != 0);
    } catch (...) {
    }
}

bool MicDevice::GetAutoConfig() { return LoadAudioDevices().MxAutoConfig != 0; }

void MicDevice::SetAutoConfig(bool on)
{
    m_autoConfig = on;
    if (!on)
        return;
    m_mixer.SetVolume(kAutoConfigVolume);
    SwitchesOff();
}

void MicDevice::EnableVoiceCheck(bool on)
{
    m_voiceCheck = on;
    if (!on) {
        m_voiceSeen = false;
        m_voiceCheckStart = 0;
    }
}

void MicDevice::OnAudioInfo(CAudioInfoEvent* info)
{
    if (!info)
        return;
    AdjustGain(*info);
    CheckVoice(*info);
}

void MicDevice::ApplySettings()
{
    const CSettingsReg::CAudioDevices settings = LoadAudioDevices();
    const DSDevice& device = DSDeviceList::FindDevice(m_list.MicDevices, &settings.MicDeviceNameDS);
    m_mixer.Open(device.waveId);
    m_holdOff = 0;
    m_mixer.Unmute();
    m_autoConfig = settings.MxAutoConfig != 0;
    if (m_autoConfig) {
        m_mixer.SetVolume(kAutoConfigStartVolume);
        SwitchesOff();
    }
    m_voiceSeen = false;
    m_voiceCheckStart = 0;
    NotifyVolume(static_cast<WORD>(m_mixer.GetVolume() + 0.5f));
}

void MicDevice::SwitchesOff()
{
    m_mixer.DisableOnOff();
    m_mixer.DisableBassBoost();
    m_mixer.DisableLoudness();
}

void MicDevice::NotifyVolume(DWORD volume)
{
    if (m_pMgr)
        m_pMgr->NotifyVolumeChanged(static_cast<int32_t>(volume), m_name);
}

void MicDevice::AdjustGain(const CAudioInfoEvent& info)
{
    if (!m_autoConfig || (m_pControl && m_pControl->IsMicrophoneOff()))
        return;
    if (info.m_micGainDelta == 0 || m_holdOff != 0) {
        if (m_holdOff > 0)
            --m_holdOff;
        return;
    }
    // In level terms (20 ln of the fraction) the advice is two steps a unit: v * e^(0.1 * delta).
    const float level = PercentToLevel(m_mixer.GetVolume()) + 2.0f * static_cast<float>(info.m_micGainDelta);
    const float volume = std::clamp(LevelToPercent(level), kMinGainVolume, kMaxGainVolume);
    m_mixer.SetVolume(volume);
    NotifyVolume(static_cast<WORD>(static_cast<int>(volume)));
    m_holdOff = kHoldOffReports;
}

void MicDevice::CheckVoice(const CAudioInfoEvent& info)
{
    if (!m_voiceCheck)
        return;
    m_voiceSeen = m_voiceSeen || info.m_speech;
    if (info.m_speech && s_voiceAlertRaised && !IsOff()) {
        if (m_pControl)
            m_pControl->SetCallAlert(kVoiceAlert, false);
        s_voiceAlertRaised = false;
        return;
    }
    const DWORD now = timeGetTime();
    if (m_voiceCheckStart == 0)
        m_voiceCheckStart = now;
    if (IsOff() || now - m_voiceCheckStart < kVoiceCheckMs || m_voiceSeen)
        return;
    if (m_pControl)
        m_pControl->SetCallAlert(kVoiceAlert, true);
    m_voiceSeen = true;
    s_voiceAlertRaised = true;
}
