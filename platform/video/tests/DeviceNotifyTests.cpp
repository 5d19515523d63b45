#include "platform/video/DeviceNotify.h"
#include "platform/video/DeviceRegistry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace video;

TEST(CameraDevicePath, WindowsShapeWithTheIdBetweenTheFirstTwoHashes)
{
    struct Case {
        const char* what;
        CameraNodeInfo node;
        std::u16string path;
    } cases[] = {
        {"usb with serial", {true, "046D", "0825", "00", "A1B2C3", "1-1.2", "UVC Camera", "0"},
         u"\\\\?\\usb#vid_046d&pid_0825&mi_00#A1B2C3&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
        {"usb without serial: the port", {true, "0c45", "6366", "00", "", "3-2", "Integrated", "0"},
         u"\\\\?\\usb#vid_0c45&pid_6366&mi_00#3-2&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
        {"hash and backslash in a serial", {true, "1234", "abcd", "02", "a#b\\c", "1-3", "x", "1"},
         u"\\\\?\\usb#vid_1234&pid_abcd&mi_02#a_b_c&1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
        {"not on usb", {false, "", "", "", "", "platform-vivid.0", "vivid", ""},
         u"\\\\?\\v4l2#vivid#platform-vivid.0&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeCameraDevicePath(c.node, kCaptureInterfaceClass), c.path) << c.what;
        // The video interface name of the same node differs only after the last '#'.
        const std::u16string video = MakeCameraDevicePath(c.node, kVideoInterfaceClass);
        EXPECT_EQ(VideoInterfaceName(c.path), video) << c.what;
        EXPECT_EQ(video.substr(0, video.rfind(u'#')), c.path.substr(0, c.path.rfind(u'#'))) << c.what;
    }
    EXPECT_EQ(VideoInterfaceName(u"Friendly Only"), u"Friendly Only");
}

TEST(DeviceChanges, RegisteredCamerasArriveAndLeaveLikeMachineOnes)
{
    std::mutex m;
    std::vector<DeviceChange> seen;
    const int sub = SubscribeDeviceChanges([&](const DeviceChange& c) {
        std::lock_guard lock(m);
        seen.push_back(c);
    });
    const int withPath = RegisterVideoInputDevice(
        {u"\\\\?\\usb#vid_1111&pid_2222&mi_00#s1&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global", u"Cam", {}});
    const int nameOnly = RegisterVideoInputDevice({u"", u"Name Only", {}});
    UnregisterVideoInputDevice(withPath);
    UnregisterVideoInputDevice(withPath); // gone already: no second removal
    UnregisterVideoInputDevice(nameOnly);
    RaiseDeviceChange({false, DeviceClass::Audio, u"/sys/devices/card9"});
    UnsubscribeDeviceChanges(sub);
    RaiseDeviceChange({true, DeviceClass::Audio, u"unheard"});

    const std::u16string video = u"\\\\?\\usb#vid_1111&pid_2222&mi_00#s1&0#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\global";
    std::lock_guard lock(m);
    ASSERT_EQ(seen.size(), 5u);
    const struct {
        bool arrival;
        DeviceClass cls;
        std::u16string name;
    } want[] = {{true, DeviceClass::Video, video},
                {true, DeviceClass::Video, u"Name Only"},
                {false, DeviceClass::Video, video},
                {false, DeviceClass::Video, u"Name Only"},
                {false, DeviceClass::Audio, u"/sys/devices/card9"}};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].arrival, want[i].arrival) << i;
        EXPECT_EQ(seen[i].deviceClass, want[i].cls) << i;
        EXPECT_EQ(seen[i].name, want[i].name) << i;
    }
}

#include "platform/video/V4L2Source.h"
#include "testing/RunTool.h"

#include <chrono>
#include <condition_variable>

// The udev monitor on a real camera: udevadm replays its arrival. Needs a V4L2 camera and the right
// to trigger udev, which CI machines do not have.
TEST(DeviceChanges, UdevMonitorSeesARealCameraReplayed)
{
    const auto cameras = EnumV4L2Devices();
    if (cameras.empty())
        GTEST_SKIP() << "no V4L2 camera on this machine: the udev monitor's real-device check is skipped";
    std::mutex m;
    std::condition_variable cv;
    std::vector<DeviceChange> seen;
    const int sub = SubscribeDeviceChanges([&](const DeviceChange& c) {
        std::lock_guard lock(m);
        seen.push_back(c);
        cv.notify_all();
    });
    if (!DeviceMonitorRunning() ||
        testsupport::RunTool({"udevadm", "trigger", "--action=add", "--subsystem-match=video4linux"}).status != 0) {
        UnsubscribeDeviceChanges(sub);
        GTEST_SKIP() << "no permission to watch or trigger udev here";
    }
    const std::u16string want = VideoInterfaceName(cameras.front().DevicePath);
    std::unique_lock lock(m);
    const bool found = cv.wait_for(lock, std::chrono::seconds(10), [&] {
        for (const DeviceChange& c : seen)
            if (c.arrival && c.deviceClass == DeviceClass::Video && c.name == want)
                return true;
        return false;
    });
    lock.unlock();
    UnsubscribeDeviceChanges(sub);
    EXPECT_TRUE(found);
}
