// The device-control side of the call manager, through which the call window's device buttons and
// the settings change devices and volumes during a call.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

struct IAVDeviceControl {
    virtual void ActivateSpk(bool on) = 0;
    virtual void ActivateMic(bool on) = 0;
    virtual void ActivateCam(bool on) = 0;
    virtual bool IsSpeakerOff() = 0;
    virtual bool IsMicrophoneOff() = 0;
    virtual bool IsCameraOff() = 0;
    virtual bool IsSpeakerAvailable() = 0;
    virtual bool IsMicrophoneAvailable() = 0;
    virtual bool IsCameraAvailable() = 0;
    virtual void SetSpkVolume(LONG volume) = 0;
    virtual void SetMicVolume(LONG volume) = 0;
    // An audio device by its class-id text, and a flag.
    virtual void SetAudioDevice(const std::u16string& clsid, bool flag) = 0;
    virtual void SetVideoDevice(const std::u16string& camera) = 0;
    // Adds (on) or removes an alert of the call window's alert list.
    virtual void SetCallAlert(int alert, bool on) = 0;

protected:
    ~IAVDeviceControl() = default;
};
