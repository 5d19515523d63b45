// The call's microphone ("MIC"): besides switching, listing and changing the device it owns the capture
// volume of the chosen microphone. With automatic adjustment on it follows the echo canceller's gain
// advice step by step, and its voice check raises the "voice not detected" alert when no speech was
// heard 15 seconds after the microphone was switched on, clearing it when speech comes (GUI thread).
#pragma once

#include "devices/WMixerManager.h"
#include "vcall/AVDevice.h"

class MicDevice : public DSAudioDevice {
public:
    // The alert of a silent microphone.
    static constexpr int kVoiceAlert = 2;
    static constexpr DWORD kVoiceCheckMs = 15000;
    // Reports skipped after a volume change.
    static constexpr DWORD kHoldOffReports = 3;

    // Raises DeviceListError E_INVALIDARG when the machine has no microphone.
    MicDevice(IAVDeviceControl* control, IDeviceMgr* mgr);

    void TurnOff() override;
    void TurnOn() override;
    bool IsOff() override;
    bool IsAvailable() override;
    // `flag` (required): the automatic adjustment setting.
    void GetDevices(std::vector<AVDeviceEntry>* list, bool* flag) override;
    void Refresh() override;
    void SetVolume(int percent) override;
    int GetVolume() override;
    void ToggleAutoConfig() override;
    bool GetAutoConfig() override;
    void SetAutoConfig(bool on) override;
    void EnableVoiceCheck(bool on) override;
    void OnAudioInfo(CAudioInfoEvent* info) override;

    // Whether a microphone raised the voice alert and it was not cleared since (process-wide).
    static bool VoiceAlertRaised() { return s_voiceAlertRaised; }
    static void ResetVoiceAlert() { s_voiceAlertRaised = false; }
    bool IsAutoAdjusting() const { return m_autoConfig; }

private:
    void ApplySettings();
    void AdjustGain(const CAudioInfoEvent& info);
    void CheckVoice(const CAudioInfoEvent& info);
    // The microphone's switches that colour or gate the sound, off.
    void SwitchesOff();
    void NotifyVolume(DWORD volume);

    DWORD m_holdOff = 0;
    bool m_autoConfig = false;
    bool m_voiceCheck = false;
    bool m_voiceSeen = false;
    DWORD m_voiceCheckStart = 0; // timeGetTime; 0: not started
    CWMixerMgrIn m_mixer;

    static bool s_voiceAlertRaised;
};
