#include "platform/video/DeviceRegistry.h"

#include "platform/video/V4L2Source.h"

#include <map>
#include <mutex>

namespace video {
namespace {
std::mutex g_lock;
std::map<int, VideoDeviceMoniker> g_devices;
int g_next = 1;
} // namespace

int RegisterVideoInputDevice(VideoDeviceMoniker device)
{
    std::lock_guard lock(g_lock);
    const int id = g_next++;
    g_devices.emplace(id, std::move(device));
    return id;
}

void UnregisterVideoInputDevice(int id)
{
    std::lock_guard lock(g_lock);
    g_devices.erase(id);
}

std::vector<VideoDeviceMoniker> EnumVideoInputDevices()
{
    std::vector<VideoDeviceMoniker> out;
    {
        std::lock_guard lock(g_lock);
        for (const auto& [id, d] : g_devices)
            out.push_back(d);
    }
    for (VideoDeviceMoniker& d : EnumV4L2Devices())
        out.push_back(std::move(d));
    return out;
}

} // namespace video
