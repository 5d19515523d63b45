#include "vcall/DeviceMgr.h"

#include "runtime/Log.h"
#include "vcall/CameraDevice.h"
#include "vcall/MicDevice.h"
#include "vcall/SpkDevice.h"

#define VLUI_LOG(level) LOG_SITE("vlui", level)

DeviceMgr::DeviceMgr() = default;

DeviceMgr::~DeviceMgr() { RemoveAll(); }

void DeviceMgr::Attach(CObserver* observer) { m_subject.Attach(observer); }

void DeviceMgr::Detach(CObserver* observer) { m_subject.Detach(observer); }

void DeviceMgr::DetachAll() { m_subject.DetachAll(); }

void DeviceMgr::AddDevice(const std::u16string& name, std::shared_ptr<IAVDevice> device)
{
    m_devices[name] = std::move(device);
    Send(new EvtDeviceMgrConnected(name));
}

void DeviceMgr::RemoveAll()
{
    // Taken out first: a device may call back into the manager while it lets go.
    std::map<std::u16string, std::shared_ptr<IAVDevice>> devices;
    devices.swap(m_devices);
    for (auto& [name, device] : devices)
        if (device)
            device->Disconnect();
}

std::shared_ptr<IAVDevice> DeviceMgr::GetDevice(const std::u16string& name)
{
    auto it = m_devices.find(name);
    return it == m_devices.end() ? nullptr : it->second;
}

void DeviceMgr::NotifyStateChanged(const std::u16string& name) { Send(new EvtDeviceStateChanged(name)); }

void DeviceMgr::NotifyStateChanging(const std::u16string& name, int32_t state)
{
    Send(new EvtDeviceStateChanging(state, name));
}

void DeviceMgr::NotifyMicAutoConfig(bool enabled) { Send(new EvtMicDeviceAutoConfig(enabled)); }

void DeviceMgr::NotifyVolumeChanged(int32_t volume, const std::u16string& name)
{
    Send(new EvtVolumeChanged(volume, name));
}

void DeviceMgr::OnAudioInfo(CAudioInfoEvent* info)
{
    if (std::shared_ptr<IAVDevice> mic = GetDevice(kMicDevice))
        mic->OnAudioInfo(info);
}

void DeviceMgr::AddCallDevices(IAVDeviceControl* control)
{
    AddDevice(kCameraDevice, std::make_shared<CameraDevice>(control, this));
    for (const char16_t* name : {kMicDevice, kSpkDevice}) {
        try {
            std::shared_ptr<IAVDevice> device;
            if (name == kMicDevice)
                device = std::make_shared<MicDevice>(control, this);
            else
                device = std::make_shared<SpkDevice>(control, this);
            AddDevice(name, std::move(device));
        } catch (const DeviceListError& e) {
            LogWrite(VLUI_LOG(LOG_ERROR), u"DeviceMgr::AddCallDevices() - no %s device (0x%x)", name,
                     static_cast<unsigned>(e.hr));
        }
    }
}
