// Plug-and-play of capture devices: arrivals and removals of cameras (video4linux) and sound cards
// (sound), watched with a libudev monitor on a thread of its own, and the Windows-shaped names that
// the layers above compare. A camera's device path reads
//   \\?\usb#vid_046d&pid_0825&mi_00#<instance>#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global
// (the capture interface class); the name in a video arrival or removal is the same path with the
// video interface class {6994ad05-93ef-11d0-a3cc-00a0c9223196}, so both share the text up to the last
// '#' (the instance path), and the text between the first two '#' is the camera's vendor, product and
// interface: the device id the service names camera exceptions by.
#pragma once

#include <functional>
#include <string>

namespace video {

inline constexpr char16_t kCaptureInterfaceClass[] = u"{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
inline constexpr char16_t kVideoInterfaceClass[] = u"{6994ad05-93ef-11d0-a3cc-00a0c9223196}";

// What sysfs tells of one V4L2 node.
struct CameraNodeInfo {
    bool usb = false;
    std::string vendorId, productId; // 4 hex digits each (USB only)
    std::string interfaceNumber;     // 2 hex digits (USB only)
    std::string serial;              // the USB serial number; may be empty
    std::string port;                // the USB device's bus position ("1-1.2"), or the node's ID_PATH
    std::string name;                // the node's name (the driver's card name)
    std::string index;               // the V4L2 node index within its device ("0" for the capture node)
};

// The device path of a node, with `interfaceClass` (kCaptureInterfaceClass for the camera's own
// path). '#' and '\' in taken-over texts become '_'; hex digits are lower-cased.
std::u16string MakeCameraDevicePath(const CameraNodeInfo& node, const char16_t* interfaceClass);

// The name a video arrival or removal carries for the camera listed with `devicePath`: its instance
// path and the video interface class; a path without '#' (a device known by its friendly name only)
// stays as it is.
std::u16string VideoInterfaceName(const std::u16string& devicePath);

// What sysfs tells of /dev/videoN ("videoN"); false when the node is unknown there.
bool ReadCameraNodeInfo(const std::string& sysname, CameraNodeInfo& out);

enum class DeviceClass { Audio, Video };

struct DeviceChange {
    bool arrival = true;
    DeviceClass deviceClass = DeviceClass::Video;
    std::u16string name; // the interface name
};

using DeviceChangeHandler = std::function<void(const DeviceChange&)>;

// Handlers run on the thread that saw the change (the monitor's, or the one that registered a camera),
// one at a time. The first handler starts the udev monitor, removing the last stops it; a monitor
// that cannot be opened (no permission, no netlink) reports nothing.
int SubscribeDeviceChanges(DeviceChangeHandler handler);
// Returns once no call of the handler runs.
void UnsubscribeDeviceChanges(int id);
// Hands a change to every handler (the device registry for cameras it lists, tests).
void RaiseDeviceChange(const DeviceChange& change);
// Whether the udev monitor runs now.
bool DeviceMonitorRunning();

} // namespace video
