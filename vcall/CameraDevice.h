// The call's camera ("CAMERA"): switched through call control; its list is the system's default entry
// followed by the webcams of the media device manager, chosen by lookup name ("Camera" of "Video").
#pragma once

#include "vcall/AVDevice.h"

class CameraDevice : public AVDeviceBase {
public:
    CameraDevice(IAVDeviceControl* control, IDeviceMgr* mgr);

    void Disconnect() override;
    void TurnOff() override;
    void TurnOn() override;
    bool IsOff() override;
    bool IsAvailable() override;
    // `flag`: the chosen camera has a settings dialog. Entries are appended only when both are given.
    void GetDevices(std::vector<AVDeviceEntry>* list, bool* flag) override;
    void DeviceChanged(const std::u16string& id) override;

private:
    std::vector<AVDeviceEntry> m_entries;
};
