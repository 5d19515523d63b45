// Camera device paths from what sysfs reports of a V4L2 node (vendor and product ids, serial number,
// names: text a device hands in): the path always keeps its shape, so that the device id and the
// instance path read from it name the camera and a video change matches the camera it came from.
#include "fuzz/FuzzSupport.h"
#include "platform/video/DeviceNotify.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::string> f(7);
    size_t k = 0;
    for (size_t i = 1; i < size && k < f.size(); ++i) {
        if (data[i] == '\n')
            ++k;
        else
            f[k].push_back(static_cast<char>(data[i]));
    }
    video::CameraNodeInfo n;
    n.usb = data[0] & 1;
    n.vendorId = f[0];
    n.productId = f[1];
    n.interfaceNumber = f[2];
    n.serial = f[3];
    n.port = f[4];
    n.name = f[5];
    n.index = f[6];
    const std::u16string path = video::MakeCameraDevicePath(n, video::kCaptureInterfaceClass);
    const std::u16string video = video::VideoInterfaceName(path);
    fuzzsupport::Check(std::count(path.begin(), path.end(), u'#') == 3, "three '#' in a camera path");
    fuzzsupport::Check(path.substr(0, path.rfind(u'#')) == video.substr(0, video.rfind(u'#')),
                       "the video change shares the camera's instance path");
    fuzzsupport::Check(path.find(u'\\', 4) == path.rfind(u'\\'), "no backslash from a taken-over text");
    return 0;
}
