#include "vcall/CameraDevice.h"

#include "devices/MediaDeviceMgr.h"
#include "model/MsgCatalog.h"
#include "runtime/Log.h"

#include <algorithm>

#define VLUI_LOG(level) LOG_SITE("vlui", level)

namespace {

CSettingsReg::CVideo LoadVideo()
{
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    return video;
}

} // namespace

CameraDevice::CameraDevice(IAVDeviceControl* control, IDeviceMgr* mgr) : AVDeviceBase(control, mgr, kCameraDevice) {}

void CameraDevice::Disconnect()
{
    AVDeviceBase::Disconnect();
    m_entries.clear();
}

void CameraDevice::TurnOff()
{
    Switch([](IAVDeviceControl& c) { c.ActivateCam(false); });
}

void CameraDevice::TurnOn()
{
    Switch([](IAVDeviceControl& c) { c.ActivateCam(true); });
}

bool CameraDevice::IsOff()
{
    return Answer([](IAVDeviceControl& c) { return c.IsCameraOff(); });
}

bool CameraDevice::IsAvailable()
{
    return Answer([](IAVDeviceControl& c) { return c.IsCameraAvailable(); });
}

void CameraDevice::GetDevices(std::vector<AVDeviceEntry>* list, bool* flag)
{
    m_entries.clear();
    const std::vector<CVideoDeviceInfo> cameras =
        g_pMediaDeviceMgr ? g_pMediaDeviceMgr->GetVideoDevices() : std::vector<CVideoDeviceInfo>();
    if (!cameras.empty()) {
        m_entries.push_back(
            AVDeviceEntry(i18n::Locale::Translate(kDefaultDeviceName), u"", cameras.front().bHasPropertyPages));
        for (const CVideoDeviceInfo& camera : cameras)
            m_entries.push_back(AVDeviceEntry(camera.strName, camera.strDevicePath, camera.bHasPropertyPages));
    }
    // A stored camera that is no longer attached gives way to the system's default.
    CSettingsReg::CVideo video = LoadVideo();
    if (std::none_of(m_entries.begin(), m_entries.end(), [&](const AVDeviceEntry& e) { return e.Id == video.Camera; }))
        video.Camera.clear();
    if (!m_entries.empty())
        video.Save();
    if (!flag || !list)
        return;
    for (AVDeviceEntry& entry : m_entries)
        if (entry.Id == video.Camera) {
            entry.Selected = true;
            *flag = entry.HasSettings;
        }
    list->insert(list->end(), m_entries.begin(), m_entries.end());
}

void CameraDevice::DeviceChanged(const std::u16string& id)
{
    if (!m_pMgr)
        return;
    if (id == LoadVideo().Camera) {
        LogWrite(VLUI_LOG(LOG_INFO), u"CameraDevice::DeviceChanged() - trying to change to the same device [%s] --> ignore",
                 id.c_str());
        return;
    }
    m_pMgr->NotifyStateChanging(m_name, 1);
    if (m_pControl)
        m_pControl->SetVideoDevice(id);
}
