#include "devices/MediaDeviceMgr.h"
#include "devices/tests/CameraTestSupport.h"
#include "platform/video/DeviceNotify.h"

#include <gtest/gtest.h>

using namespace camera_tests;

namespace {
// The listed webcams that this test registered (a machine's own cameras are left out).
std::vector<CVideoDeviceInfo> Ours(CMediaDeviceMgr& m)
{
    std::vector<CVideoDeviceInfo> out;
    for (const CVideoDeviceInfo& d : m.GetVideoDevices())
        if (d.strName.find(u"(test)") != std::u16string::npos)
            out.push_back(d);
    return out;
}
} // namespace

TEST(MediaDeviceMgr, ListsNewestFirstWithoutAdaptersAndMarksH264Cameras)
{
    DeviceMgrFixture f;
    const std::u16string pathA = UsbPath(u"vid_1111&pid_0001&mi_00", u"a&0");
    const std::u16string pathB = UsbPath(u"vid_1111&pid_0002&mi_00", u"b&0");
    const std::u16string pathQ = UsbPath(u"vid_0408&pid_1030&mi_00", u"q&0");
    SyntheticCamera a(u"Cam A (test)", pathA);
    SyntheticCamera b(u"Cam B (test)", pathB, {{MEDIASUBTYPE_YUY2, 640, 480, 333333}, {MEDIASUBTYPE_MJPG, 320, 240, 333333}});
    SyntheticCamera adapter(u"GOOGLE Camera Adapter 0 (test)", UsbPath(u"vid_2222&pid_0001", u"g&0"));
    SyntheticCamera quanta(u"Quanta HDVC Camera (test)", pathQ);
    SyntheticCamera noPath(u"No Path Cam (test)", u"");
    video::VideoDeviceMoniker broken{UsbPath(u"vid_3333&pid_0001", u"x&0"), u"Unbindable (test)",
                                     [](IBaseFilter** out) {
                                         *out = nullptr;
                                         return E_FAIL;
                                     }};
    const int brokenId = video::RegisterVideoInputDevice(broken);
    ASSERT_TRUE(CreateMediaDeviceMgr());
    CMediaDeviceMgr& m = *g_pMediaDeviceMgr;

    const auto list = Ours(m);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].strName, u"No Path Cam (test)");
    EXPECT_EQ(list[0].strDevicePath, u"No Path Cam (test)"); // known by its friendly name
    EXPECT_EQ(list[1].strName, u"Quanta HDVC Camera (test)");
    EXPECT_TRUE(list[1].bH264Camera);
    EXPECT_EQ(list[2].strName, u"Cam B (test)");
    EXPECT_FALSE(list[2].bH264Camera);
    EXPECT_EQ(list[2].strFormats, u"YUY2  16 bits 640 X 480;MJPG  24 bits 320 X 240");
    EXPECT_EQ(list[3].strName, u"Cam A (test)");
    EXPECT_FALSE(list[3].bHasPropertyPages);
    EXPECT_FALSE(m.ShowVideoDeviceProperties(pathA, nullptr));

    struct Case {
        const char* what;
        std::u16string path;
        bool found;
        std::u16string name;
    } cases[] = {
        {"exact", pathB, true, u"Cam B (test)"},
        {"other letter case", u"\\\\?\\USB#VID_1111&PID_0001&MI_00#A&0#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL",
         true, u"Cam A (test)"},
        {"friendly name of a device without path", u"no path cam (TEST)", true, u"No Path Cam (test)"},
        {"unknown", UsbPath(u"vid_9999&pid_9999", u"z&0"), false, u""},
    };
    for (const Case& c : cases) {
        CVideoDeviceInfo d;
        d.strName = u"untouched";
        EXPECT_EQ(m.FindVideoDevice(c.path, d), c.found) << c.what;
        EXPECT_EQ(d.strName, c.found ? c.name : u"untouched") << c.what;
    }
    CVideoDeviceInfo first, viaEmpty;
    ASSERT_TRUE(m.GetFirstVideoDevice(first));
    ASSERT_TRUE(m.FindVideoDevice(u"", viaEmpty));
    EXPECT_EQ(first.strDevicePath, viaEmpty.strDevicePath);
    video::UnregisterVideoInputDevice(brokenId);
}

TEST(MediaDeviceMgr, CameraExceptionsByTheIdBetweenTheFirstTwoHashes)
{
    struct Case {
        const char* what;
        std::u16string path;
        std::vector<std::u16string> exceptions;
        bool exception;
    } cases[] = {
        {"listed id", UsbPath(u"vid_046d&pid_0825&mi_00", u"1&0"), {u"vid_046d&pid_0825&mi_00"}, true},
        {"other letter case", UsbPath(u"VID_046D&PID_0825&MI_00", u"1&0"), {u"vid_046d&pid_0825&mi_00"}, true},
        {"another camera", UsbPath(u"vid_046d&pid_0826&mi_00", u"1&0"), {u"vid_046d&pid_0825&mi_00"}, false},
        {"empty list", UsbPath(u"vid_046d&pid_0825&mi_00", u"1&0"), {}, false},
        {"no second hash", u"\\\\?\\usb#vid_046d&pid_0825&mi_00", {u"vid_046d&pid_0825&mi_00"}, false},
        {"no hash at all", u"Friendly", {u"Friendly", u""}, false},
        {"empty id", u"a##b", {u""}, true},
    };
    DeviceMgrFixture f;
    ASSERT_TRUE(CreateMediaDeviceMgr());
    CMediaDeviceMgr& m = *g_pMediaDeviceMgr;
    for (const Case& c : cases) {
        m.SetCameraExceptions(c.exceptions);
        EXPECT_EQ(m.IsCameraException(c.path), c.exception) << c.what;
    }
    // The listed cameras' flags follow every new list.
    SyntheticCamera cam(u"Excepted (test)", UsbPath(u"vid_aaaa&pid_bbbb&mi_00", u"e&0"));
    m.SetCameraExceptions({u"VID_AAAA&PID_BBBB&MI_00"});
    m.RefreshVideoDevices();
    ASSERT_EQ(Ours(m).size(), 1u);
    EXPECT_TRUE(Ours(m)[0].bCameraException);
    m.SetCameraExceptions({});
    EXPECT_FALSE(Ours(m)[0].bCameraException);
}

TEST(MediaDeviceMgr, PlugAndPlayReportsListedCamerasByTheirDevicePath)
{
    DeviceMgrFixture f;
    ASSERT_TRUE(CreateMediaDeviceMgr());
    CMediaDeviceMgr& m = *g_pMediaDeviceMgr;
    EXPECT_TRUE(m.IsWatching());
    CRecordingObserver obs;
    ASSERT_TRUE(m.Attach(&obs));
    EXPECT_FALSE(m.Attach(&obs)); // once per observer

    const std::u16string path = UsbPath(u"vid_1234&pid_5678&mi_00", u"p&0");
    auto cam = std::make_unique<SyntheticCamera>(u"Plugged (test)", path);
    f.Pump();
    auto seen = obs.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, EID_ADD_VIDEO);
    EXPECT_EQ(seen[0].second, path); // the camera's path, not the interface name of the change
    EXPECT_EQ(Ours(m).size(), 1u);

    // A video interface that no listed webcam matches is only logged.
    video::RaiseDeviceChange({true, video::DeviceClass::Video, u"\\\\?\\usb#vid_0000&pid_0000#n#{6994ad05-93ef-11d0-a3cc-00a0c9223196}"});
    // Audio changes carry the raw interface name, whatever lists know of it.
    video::RaiseDeviceChange({true, video::DeviceClass::Audio, u"/sys/devices/sound/card7"});
    video::RaiseDeviceChange({false, video::DeviceClass::Audio, u"/sys/devices/sound/card7"});
    f.Pump();
    seen = obs.Take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<WORD, std::u16string>{EID_ADD_AUDIO, u"/sys/devices/sound/card7"}));
    EXPECT_EQ(seen[1], (std::pair<WORD, std::u16string>{EID_DEL_AUDIO, u"/sys/devices/sound/card7"}));

    cam->Unplug();
    f.Pump();
    seen = obs.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::pair<WORD, std::u16string>{EID_DEL_VIDEO, path}));
    EXPECT_TRUE(Ours(m).empty());
    EXPECT_TRUE(m.Detach(&obs));
}

TEST(MediaDeviceMgr, WithoutAGuiLoopListsButHearsNoChanges)
{
    SyntheticCamera cam(u"Quiet (test)", UsbPath(u"vid_4321&pid_0001&mi_00", u"q&0"));
    ASSERT_TRUE(CreateMediaDeviceMgr());
    EXPECT_FALSE(g_pMediaDeviceMgr->IsWatching());
    EXPECT_EQ(Ours(*g_pMediaDeviceMgr).size(), 1u);
    DestroyMediaDeviceMgr();
}
