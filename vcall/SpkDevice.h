// The call's speakers ("SPK"): switched and set in volume through call control; the chosen render
// device's volume is capped at 60 percent when the call starts.
#pragma once

#include "devices/WMixerManager.h"
#include "vcall/AVDevice.h"

class SpkDevice : public DSAudioDevice {
public:
    // Raises DeviceListError E_INVALIDARG when the machine has no speakers.
    SpkDevice(IAVDeviceControl* control, IDeviceMgr* mgr);

    void TurnOff() override;
    void TurnOn() override;
    bool IsOff() override;
    bool IsAvailable() override;
    void Refresh() override;
    void SetVolume(int percent) override;

private:
    void ApplySettings();

    CWMixerMgrOut m_mixer;
};
