#include "platform/video/DeviceRegistry.h"

#include "platform/video/DeviceNotify.h"
#include "platform/video/V4L2Source.h"

#include <map>
#include <mutex>

namespace video {
namespace {
std::mutex g_lock;
std::map<int, VideoDeviceMoniker> g_devices, g_filters;
int g_next = 1;

int Register(std::map<int, VideoDeviceMoniker>& category, VideoDeviceMoniker entry)
{
    std::lock_guard lock(g_lock);
    const int id = g_next++;
    category.emplace(id, std::move(entry));
    return id;
}

void Unregister(std::map<int, VideoDeviceMoniker>& category, int id)
{
    std::lock_guard lock(g_lock);
    category.erase(id);
}

std::vector<VideoDeviceMoniker> List(const std::map<int, VideoDeviceMoniker>& category)
{
    std::lock_guard lock(g_lock);
    std::vector<VideoDeviceMoniker> out;
    for (const auto& [id, d] : category)
        out.push_back(d);
    return out;
}
} // namespace

namespace {
// A registered camera arrives and leaves as a camera of the machine would.
void RaiseCameraChange(bool arrival, const VideoDeviceMoniker& d)
{
    RaiseDeviceChange({arrival, DeviceClass::Video,
                       d.DevicePath.empty() ? d.FriendlyName : VideoInterfaceName(d.DevicePath)});
}
} // namespace

int RegisterVideoInputDevice(VideoDeviceMoniker device)
{
    VideoDeviceMoniker copy = device;
    const int id = Register(g_devices, std::move(device));
    RaiseCameraChange(true, copy);
    return id;
}

void UnregisterVideoInputDevice(int id)
{
    VideoDeviceMoniker gone;
    {
        std::lock_guard lock(g_lock);
        auto it = g_devices.find(id);
        if (it == g_devices.end())
            return;
        gone = std::move(it->second);
        g_devices.erase(it);
    }
    RaiseCameraChange(false, gone);
}
int RegisterGraphFilter(VideoDeviceMoniker filter) { return Register(g_filters, std::move(filter)); }
void UnregisterGraphFilter(int id) { Unregister(g_filters, id); }
std::vector<VideoDeviceMoniker> EnumGraphFilters() { return List(g_filters); }

std::vector<VideoDeviceMoniker> EnumVideoInputDevices()
{
    std::vector<VideoDeviceMoniker> out = List(g_devices);
    for (VideoDeviceMoniker& d : EnumV4L2Devices())
        out.push_back(std::move(d));
    return out;
}

namespace {
std::map<int, std::pair<CLSID, std::function<HRESULT(IBaseFilter**)>>> g_classes;
} // namespace

int RegisterFilterClass(const CLSID& clsid, std::function<HRESULT(IBaseFilter**)> make)
{
    std::lock_guard lock(g_lock);
    const int id = g_next++;
    g_classes.emplace(id, std::make_pair(clsid, std::move(make)));
    return id;
}

void UnregisterFilterClass(int id)
{
    std::lock_guard lock(g_lock);
    g_classes.erase(id);
}

HRESULT CreateFilterInstance(const CLSID& clsid, IBaseFilter** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::function<HRESULT(IBaseFilter**)> make;
    {
        std::lock_guard lock(g_lock);
        for (const auto& [id, c] : g_classes)
            if (c.first == clsid) {
                make = c.second;
                break;
            }
    }
    return make ? make(out) : REGDB_E_CLASSNOTREG;
}

} // namespace video
