#include "vcall/SpkDevice.h"

namespace {
constexpr float kMaxStartVolume = 60.0f;
}

SpkDevice::SpkDevice(IAVDeviceControl* control, IDeviceMgr* mgr) : DSAudioDevice(control, mgr, false)
{
    ApplySettings();
}

void SpkDevice::TurnOff()
{
    Switch([](IAVDeviceControl& c) { c.ActivateSpk(false); });
}

void SpkDevice::TurnOn()
{
    Switch([](IAVDeviceControl& c) { c.ActivateSpk(true); });
}

bool SpkDevice::IsOff()
{
    return Answer([](IAVDeviceControl& c) { return c.IsSpeakerOff(); });
}

bool SpkDevice::IsAvailable()
{
    return Answer([](IAVDeviceControl& c) { return c.IsSpeakerAvailable(); });
}

void SpkDevice::Refresh()
{
    m_list.Refresh();
    Choose();
    ApplySettings();
}

void SpkDevice::SetVolume(int percent)
{
    if (m_pControl)
        m_pControl->SetSpkVolume(static_cast<int16_t>(percent));
    if (IsOff())
        TurnOn();
}

void SpkDevice::ApplySettings()
{
    const CSettingsReg::CAudioDevices settings = LoadAudioDevices();
    const DSDevice& device = DSDeviceList::FindDevice(m_list.SpkDevices, &settings.SpkDeviceNameDS);
    m_mixer.Open(device.waveId);
    m_mixer.Unmute();
    m_mixer.UnmuteWave();
    m_mixer.MuteMicrophonePlayback();
    m_mixer.DisableBassBoost();
    if (m_mixer.GetVolume() > kMaxStartVolume)
        m_mixer.SetVolume(kMaxStartVolume);
    if (m_mixer.GetWaveVolume() > kMaxStartVolume)
        m_mixer.SetWaveVolume60();
}
