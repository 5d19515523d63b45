// The common part of the in-call devices: the device manager and call control they reach (neither
// owned; both forgotten at Disconnect, after which the device does nothing), and for the speakers and
// the microphone the sound server's device list with the choice stored in "AudioDevices".
#pragma once

#include "devices/DSDevice.h"
#include "runtime/SettingsReg.h"
#include "vcall/AVDeviceControl.h"
#include "vcall/DeviceMgr.h"

class AVDeviceBase : public IAVDevice {
public:
    void Disconnect() override;
    void Refresh() override {}
    void SetVolume(int) override {}
    int GetVolume() override { return 0; }
    void ToggleAutoConfig() override {}
    bool GetAutoConfig() override { return false; }
    void SetAutoConfig(bool) override {}
    void EnableVoiceCheck(bool) override {}
    void OnAudioInfo(CAudioInfoEvent*) override {}

protected:
    AVDeviceBase(IAVDeviceControl* control, IDeviceMgr* mgr, const char16_t* name)
        : m_pMgr(mgr), m_pControl(control), m_name(name)
    {
    }
    // Announces a change under way and asks call control for it; nothing unless both are known.
    template <typename Ask> void Switch(Ask ask)
    {
        if (!m_pMgr || !m_pControl)
            return;
        m_pMgr->NotifyStateChanging(m_name, 1);
        ask(*m_pControl);
    }
    // Call control's answer; false without it.
    template <typename Ask> bool Answer(Ask ask) { return m_pControl && ask(*m_pControl); }

    IDeviceMgr* m_pMgr;
    IAVDeviceControl* m_pControl;
    const char16_t* m_name;
};

// A speaker or microphone chosen by the GUID of its entry in the device list.
class DSAudioDevice : public AVDeviceBase {
public:
    // Lists the devices of the kind; stores the one in use when the stored one is gone.
    void GetDevices(std::vector<AVDeviceEntry>* list, bool* flag) override;
    void DeviceChanged(const std::u16string& id) override;

protected:
    DSAudioDevice(IAVDeviceControl* control, IDeviceMgr* mgr, bool capture);

    const std::vector<DSDevice>& Devices() const { return m_capture ? m_list.MicDevices : m_list.SpkDevices; }
    GUID& Stored(CSettingsReg::CAudioDevices& settings) const
    {
        return m_capture ? settings.MicDeviceNameDS : settings.SpkDeviceNameDS;
    }
    // The stored device, else the first of the list; written back when it is not the stored one, or
    // always with `always`. An empty list raises DeviceListError E_INVALIDARG and stores nothing.
    const DSDevice& Choose(bool always = false);

    DSDeviceList m_list;
    bool m_capture;
};

// The settings group "AudioDevices" as stored now.
CSettingsReg::CAudioDevices LoadAudioDevices();
