// Cameras of the machine through Video4Linux2: the capture devices under /dev, their formats
// (YUY2, MJPG and I420 at each discrete size, with the shortest frame interval) as the capture pin's
// capabilities, and a source filter streaming from memory-mapped driver buffers.
#pragma once

#include "platform/video/DeviceRegistry.h"
#include "platform/video/FilterGraph.h"

#include <string>
#include <vector>

namespace video {

// The capture devices present now, each with its device path in the Windows shape (DeviceNotify.h).
std::vector<VideoDeviceMoniker> EnumV4L2Devices();

// The capabilities of the device node (empty when it cannot be opened or captures nothing).
std::vector<std::pair<CMediaType, VIDEO_STREAM_CONFIG_CAPS>> QueryV4L2Capabilities(const std::string& node);

// A source filter for the device node (one reference for the caller); null when it has no capability.
IBaseFilter* CreateV4L2Source(const std::string& node, const std::u16string& name);

} // namespace video
