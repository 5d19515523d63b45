#include "vcall/AVDevice.h"

#include "runtime/Log.h"

#define VLUI_LOG(level) LOG_SITE("vlui", level)

CSettingsReg::CAudioDevices LoadAudioDevices()
{
    CSettingsReg::CAudioDevices settings;
    settings.Reset();
    settings.Load();
    return settings;
}

void AVDeviceBase::Disconnect()
{
    m_pMgr = nullptr;
    m_pControl = nullptr;
}

DSAudioDevice::DSAudioDevice(IAVDeviceControl* control, IDeviceMgr* mgr, bool capture)
    : AVDeviceBase(control, mgr, capture ? kMicDevice : kSpkDevice), m_capture(capture)
{
}

const DSDevice& DSAudioDevice::Choose(bool always)
{
    CSettingsReg::CAudioDevices settings = LoadAudioDevices();
    GUID& stored = Stored(settings);
    const DSDevice& found = DSDeviceList::FindDevice(Devices(), &stored);
    if (always || found.Id != stored) {
        stored = found.Id;
        settings.Save();
    }
    return found;
}

void DSAudioDevice::GetDevices(std::vector<AVDeviceEntry>* list, bool* flag)
{
    m_list.Refresh();
    const GUID chosen = Choose().Id;
    if (list)
        for (const DSDevice& d : Devices()) {
            list->emplace_back(d.Name, win::GuidToString(d.Id), true);
            list->back().Selected = d.Id == chosen;
        }
    (void)flag;
}

void DSAudioDevice::DeviceChanged(const std::u16string& id)
{
    if (!m_pMgr)
        return;
    GUID wanted{};
    if (!win::GuidFromString(id, wanted)) {
        LogWrite(VLUI_LOG(LOG_WARNING), u"%s::DeviceChanged() - [%s] is no device id --> ignore",
                 m_capture ? u"MicDevice" : u"SpkDevice", id.c_str());
        return;
    }
    CSettingsReg::CAudioDevices settings = LoadAudioDevices();
    if (wanted == Stored(settings)) {
        LogWrite(VLUI_LOG(LOG_INFO),
                 m_capture ? u"MicDevice::DeviceChanged() - trying to change to the same device [%s] --> ignore"
                           : u"SpkDevice::DeviceChanged() - trying to change to the same device [%s] --> ignore",
                 id.c_str());
        return;
    }
    m_pMgr->NotifyStateChanging(m_name, 1);
    if (m_pControl)
        m_pControl->SetAudioDevice(id, m_capture);
}
