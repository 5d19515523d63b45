// The in-call devices of one call: the camera, the microphone and the speakers under the names "CAMERA",
// "MIC" and "SPK". A device does not switch anything itself: it asks call control (IAVDeviceControl) and
// announces that a change is under way; call control announces the outcome through the device manager.
// Toolbar buttons, the push-to-talk strip and the call window observe the manager (GUI thread).
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/Observer.h"
#include "vcall/ManagerSubject.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAudioInfoEvent;
struct IAVDeviceControl;

// Device names.
inline constexpr char16_t kCameraDevice[] = u"CAMERA";
inline constexpr char16_t kMicDevice[] = u"MIC";
inline constexpr char16_t kSpkDevice[] = u"SPK";

// A device asked call control for a change that is still under way (State 1); call control sends 0 for
// the camera when video capture is unavailable.
class EvtDeviceStateChanging : public CEvtOfType<EvtId::EvtDeviceStateChanging> {
public:
    EvtDeviceStateChanging(int32_t state, std::u16string name) : State(state), Name(std::move(name)) {}
    int32_t State;
    std::u16string Name;
};

class EvtDeviceStateChanged : public CEvtOfType<EvtId::EvtDeviceStateChanged> {
public:
    explicit EvtDeviceStateChanged(std::u16string name) : Name(std::move(name)) {}
    std::u16string Name;
};

// The microphone's automatic adjustment setting.
class EvtMicDeviceAutoConfig : public CEvtOfType<EvtId::EvtMicDeviceAutoConfig> {
public:
    explicit EvtMicDeviceAutoConfig(bool enabled) : Enabled(enabled) {}
    bool Enabled;
};

// A device of this name was registered.
class EvtDeviceMgrConnected : public CEvtOfType<EvtId::EvtDeviceMgrConnected> {
public:
    explicit EvtDeviceMgrConnected(std::u16string name) : Name(std::move(name)) {}
    std::u16string Name;
};

class EvtVolumeChanged : public CEvtOfType<EvtId::EvtVolumeChanged> {
public:
    EvtVolumeChanged(int32_t volume, std::u16string name) : Volume(volume), Name(std::move(name)) {}
    int32_t Volume; // percent
    std::u16string Name;
};

// One line of a device list, made not selected.
struct AVDeviceEntry {
    AVDeviceEntry() = default;
    AVDeviceEntry(std::u16string name, std::u16string id, bool hasSettings)
        : HasSettings(hasSettings), Name(std::move(name)), Id(std::move(id))
    {
    }

    bool HasSettings = false; // a camera with a settings dialog; audio devices always
    bool Selected = false;    // the device in use
    std::u16string Name;      // the menu text
    std::u16string Id;        // handed back to DeviceChanged: a GUID text, or a camera's lookup name
};

class IAVDevice {
public:
    virtual ~IAVDevice() = default;
    // Forgets the device manager and call control: every later operation does nothing.
    virtual void Disconnect() = 0;
    virtual void TurnOff() = 0;
    virtual void TurnOn() = 0;
    virtual bool IsOff() = 0;
    virtual bool IsAvailable() = 0;
    // Appends the devices of the kind to `list` (when given); `flag` as each kind says.
    virtual void GetDevices(std::vector<AVDeviceEntry>* list, bool* flag) = 0;
    // The user picked the device with this entry id.
    virtual void DeviceChanged(const std::u16string& id) = 0;
    virtual void Refresh() = 0;
    virtual void SetVolume(int percent) = 0;
    virtual int GetVolume() = 0;
    virtual void ToggleAutoConfig() = 0;
    virtual bool GetAutoConfig() = 0;
    virtual void SetAutoConfig(bool on) = 0;
    virtual void EnableVoiceCheck(bool on) = 0;
    virtual void OnAudioInfo(CAudioInfoEvent* info) = 0;
};

class IDeviceMgr {
public:
    virtual ~IDeviceMgr() = default;
    virtual void Attach(CObserver* observer) = 0;
    virtual void Detach(CObserver* observer) = 0;
    virtual void DetachAll() = 0;
    // Registers the device under the name (replacing one of that name) and announces it.
    virtual void AddDevice(const std::u16string& name, std::shared_ptr<IAVDevice> device) = 0;
    // Disconnects every device, in name order, and lets them go.
    virtual void RemoveAll() = 0;
    virtual std::shared_ptr<IAVDevice> GetDevice(const std::u16string& name) = 0;
    virtual void NotifyStateChanged(const std::u16string& name) = 0;
    virtual void NotifyStateChanging(const std::u16string& name, int32_t state) = 0;
    virtual void NotifyMicAutoConfig(bool enabled) = 0;
    virtual void NotifyVolumeChanged(int32_t volume, const std::u16string& name) = 0;
    // Hands the media engine's audio report to the microphone.
    virtual void OnAudioInfo(CAudioInfoEvent* info) = 0;
};

class DeviceMgr : public IDeviceMgr {
public:
    DeviceMgr();
    ~DeviceMgr() override;
    DeviceMgr(const DeviceMgr&) = delete;
    DeviceMgr& operator=(const DeviceMgr&) = delete;

    void Attach(CObserver* observer) override;
    void Detach(CObserver* observer) override;
    void DetachAll() override;
    void AddDevice(const std::u16string& name, std::shared_ptr<IAVDevice> device) override;
    void RemoveAll() override;
    std::shared_ptr<IAVDevice> GetDevice(const std::u16string& name) override;
    void NotifyStateChanged(const std::u16string& name) override;
    void NotifyStateChanging(const std::u16string& name, int32_t state) override;
    void NotifyMicAutoConfig(bool enabled) override;
    void NotifyVolumeChanged(int32_t volume, const std::u16string& name) override;
    void OnAudioInfo(CAudioInfoEvent* info) override;

    // What call control asks of the call window's devices (the call window's host answers with these).
    // Makes the camera, microphone and speakers over `control` and registers them in that order; a
    // kind with no device at all on this machine is logged and left out.
    void AddCallDevices(IAVDeviceControl* control);
    // A switch of the named device completed.
    void RefreshDevice(const std::u16string& name) { NotifyStateChanged(name); }
    // The named device is unavailable (video capture failed).
    void SetDeviceOff(const std::u16string& name) { NotifyStateChanging(name, 0); }
    bool HasCameraDevice() { return GetDevice(kCameraDevice) != nullptr; }

private:
    void Send(CEvtBase* event) { m_subject.Send(event); }

    ManagerSubject m_subject;
    std::map<std::u16string, std::shared_ptr<IAVDevice>> m_devices;
};
