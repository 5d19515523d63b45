// The system device enumerator of the filter graph: the cameras a graph can use, each with its device
// path (empty for a device without one), its friendly name, and a way to make its source filter.
// Cameras found on the machine (V4L2) are listed at every enumeration; others (the synthetic camera)
// are registered by the code that provides them.
#pragma once

#include "platform/video/Filter.h"

#include <functional>
#include <string>
#include <vector>

namespace video {

struct VideoDeviceMoniker {
    std::u16string DevicePath;
    std::u16string FriendlyName;
    // Makes the device's source filter (one reference for the caller).
    std::function<HRESULT(IBaseFilter**)> BindToObject;
};

// Registers a camera; the number removes it again. Each raises the camera's arrival or removal
// (DeviceNotify.h) on the calling thread, after the list has changed.
int RegisterVideoInputDevice(VideoDeviceMoniker device);
void UnregisterVideoInputDevice(int id);

// Every camera: the registered ones in their order, then those found on the machine now.
std::vector<VideoDeviceMoniker> EnumVideoInputDevices();

// The filter category: filters other components install (a camera vendor's splitter), by friendly
// name. Only registered ones exist here.
int RegisterGraphFilter(VideoDeviceMoniker filter);
void UnregisterGraphFilter(int id);
std::vector<VideoDeviceMoniker> EnumGraphFilters();

// Filters by class id, as the system's class registry makes them: components install a maker under
// their id. REGDB_E_CLASSNOTREG when no maker has that id.
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154);
int RegisterFilterClass(const CLSID& clsid, std::function<HRESULT(IBaseFilter**)> make);
void UnregisterFilterClass(int id);
HRESULT CreateFilterInstance(const CLSID& clsid, IBaseFilter** out);

} // namespace video
