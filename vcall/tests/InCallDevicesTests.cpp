// The call's device manager and its camera, microphone and speaker devices on the fake sound back end
// and synthetic webcams: registration, switching through call control, the device lists with the
// stored choice, the microphone's gain adjustment and its voice check on the frozen tick clock.
#include "devices/tests/CameraTestSupport.h"
#include "platform/threads/Tick.h"
#include "vcall/CameraDevice.h"
#include "vcall/MicDevice.h"
#include "vcall/SpkDevice.h"
#include "vcall/tests/InCallTestSupport.h"

#include <cmath>

using namespace incall_tests;

namespace {

// A device that keeps what it is asked.
class ScriptedDevice : public AVDeviceBase {
public:
    explicit ScriptedDevice(IDeviceMgr* mgr) : AVDeviceBase(&control, mgr, u"X") {}
    void TurnOff() override {}
    void TurnOn() override { Switch([](IAVDeviceControl& c) { c.ActivateMic(true); }); }
    bool IsOff() override { return false; }
    bool IsAvailable() override { return false; }
    void GetDevices(std::vector<AVDeviceEntry>*, bool*) override {}
    void DeviceChanged(const std::u16string&) override {}
    void Disconnect() override
    {
        ++disconnects;
        AVDeviceBase::Disconnect();
    }
    void OnAudioInfo(CAudioInfoEvent*) override { ++reports; }
    RecordingControl control;
    int disconnects = 0;
    int reports = 0;
};

class DeviceMgrTest : public InCallTest {
protected:
    void SetUp() override
    {
        InCallTest::SetUp();
        mgr = std::make_unique<DeviceMgr>();
        mgr->Attach(&events);
    }
    void TearDown() override
    {
        mgr.reset();
        MicDevice::ResetVoiceAlert();
        InCallTest::TearDown();
    }
    std::unique_ptr<DeviceMgr> mgr;
};

TEST_F(DeviceMgrTest, AddingReplacesByNameAndRemovingLeavesHeldDevicesInert)
{
    auto first = std::make_shared<ScriptedDevice>(mgr.get());
    auto second = std::make_shared<ScriptedDevice>(mgr.get());
    mgr->AddDevice(u"MIC", first);
    mgr->AddDevice(u"MIC", second);
    EXPECT_EQ(events.texts, (std::vector<std::u16string>{u"connected MIC", u"connected MIC"}));
    EXPECT_EQ(mgr->GetDevice(u"MIC"), second);
    EXPECT_FALSE(mgr->GetDevice(u"mic")) << "names compare exactly";
    mgr->OnAudioInfo(Report(0).Get());
    EXPECT_EQ(second->reports, 1);

    second->TurnOn();
    EXPECT_EQ(second->control.calls, std::vector<std::u16string>{u"mic on"});
    events.Clear();
    mgr->RemoveAll();
    EXPECT_EQ(second->disconnects, 1);
    EXPECT_EQ(first->disconnects, 0) << "replaced before";
    EXPECT_FALSE(mgr->GetDevice(u"MIC"));
    second->TurnOn();
    EXPECT_TRUE(events.texts.empty());
    EXPECT_EQ(second->control.calls.size(), 1u) << "a held device does nothing after the manager let it go";
    mgr->OnAudioInfo(Report(0).Get()); // no microphone: nothing

    // The destructor disconnects what is left.
    auto third = std::make_shared<ScriptedDevice>(mgr.get());
    mgr->AddDevice(u"SPK", third);
    mgr.reset();
    EXPECT_EQ(third->disconnects, 1);
}

TEST_F(DeviceMgrTest, NotificationsCarryTheirValues)
{
    mgr->RefreshDevice(u"SPK");
    mgr->SetDeviceOff(u"CAMERA");
    mgr->NotifyStateChanging(u"MIC", 1);
    mgr->NotifyMicAutoConfig(true);
    mgr->NotifyVolumeChanged(42, u"MIC");
    EXPECT_EQ(events.texts, (std::vector<std::u16string>{u"changed SPK", u"changing CAMERA 0", u"changing MIC 1",
                                                         u"autoconfig 1", u"volume MIC 42"}));
    EXPECT_EQ(events.types, (std::vector<WORD>{503, 502, 502, 504, 506}));
    mgr->DetachAll();
    mgr->NotifyStateChanged(u"SPK");
    EXPECT_EQ(events.types.size(), 5u);
}

TEST_F(DeviceMgrTest, CallDevicesRegisterInOrderAndSwitchThroughCallControl)
{
    EXPECT_FALSE(mgr->HasCameraDevice());
    mgr->AddCallDevices(&control);
    EXPECT_TRUE(mgr->HasCameraDevice());
    std::vector<std::u16string> connected;
    for (const auto& t : events.texts)
        if (t.rfind(u"connected ", 0) == 0)
            connected.push_back(t);
    EXPECT_EQ(connected, (std::vector<std::u16string>{u"connected CAMERA", u"connected MIC", u"connected SPK"}));

    events.Clear();
    for (const char16_t* name : {u"CAMERA", u"MIC", u"SPK"}) {
        std::shared_ptr<IAVDevice> device = mgr->GetDevice(name);
        ASSERT_TRUE(device);
        device->TurnOff();
        device->TurnOn();
        EXPECT_TRUE(device->IsAvailable());
        EXPECT_FALSE(device->IsOff());
    }
    EXPECT_EQ(control.calls, (std::vector<std::u16string>{u"cam off", u"cam on", u"mic off", u"mic on", u"spk off",
                                                          u"spk on"}));
    EXPECT_EQ(events.texts, (std::vector<std::u16string>{u"changing CAMERA 1", u"changing CAMERA 1",
                                                         u"changing MIC 1", u"changing MIC 1", u"changing SPK 1",
                                                         u"changing SPK 1"}));
    control.cameraOff = control.micOff = control.speakerOff = true;
    for (const char16_t* name : {u"CAMERA", u"MIC", u"SPK"})
        EXPECT_TRUE(mgr->GetDevice(name)->IsOff()) << win::Utf16ToUtf8(name);

    // Volumes: a muted device is switched on after its volume is set.
    control.calls.clear();
    events.Clear();
    mgr->GetDevice(u"SPK")->SetVolume(40);
    mgr->GetDevice(u"MIC")->SetVolume(25);
    mgr->GetDevice(u"CAMERA")->SetVolume(10);
    EXPECT_EQ(control.calls,
              (std::vector<std::u16string>{u"spk volume 40", u"spk on", u"mic volume 25", u"mic on"}));
    EXPECT_NEAR(MicVolume(), 25, 0.01);
    EXPECT_EQ(mgr->GetDevice(u"MIC")->GetVolume(), 25);
    EXPECT_EQ(mgr->GetDevice(u"SPK")->GetVolume(), 0);
    EXPECT_EQ(events.texts, (std::vector<std::u16string>{u"changing SPK 1", u"changing MIC 1"}));
}

TEST_F(DeviceMgrTest, KindsWithoutAnyDeviceAreLeftOut)
{
    fake->SetEndpoints(audio::Direction::Capture, {});
    mgr->AddCallDevices(&control);
    EXPECT_TRUE(mgr->GetDevice(u"CAMERA"));
    EXPECT_FALSE(mgr->GetDevice(u"MIC"));
    EXPECT_TRUE(mgr->GetDevice(u"SPK"));
    const auto logged = Logged();
    EXPECT_NE(std::find(logged.begin(), logged.end(), u"DeviceMgr::AddCallDevices() - no MIC device (0x80070057)"),
              logged.end());
    // A device made alone raises the error to its maker.
    EXPECT_THROW(MicDevice(&control, mgr.get()), DeviceListError);
}

// ---- Audio device lists ----------------------------------------------------------------------------

TEST_F(DeviceMgrTest, AudioListsSelectTheStoredDeviceOrStoreTheFirst)
{
    fake->SetEndpoints(audio::Direction::Playback, {{"spk_a", "Speaker A", 0}, {"spk_b", "Speaker B", 1}});
    const GUID b = audio::DeviceGuid("spk_b");
    CSettingsReg::CAudioDevices settings = AudioSettings();
    settings.SpkDeviceNameDS = b;
    ASSERT_TRUE(settings.Save());
    SpkDevice spk(&control, mgr.get());
    std::vector<AVDeviceEntry> list;
    bool flag = false;
    spk.GetDevices(&list, &flag);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Name, u"Default device");
    EXPECT_EQ(list[0].Id, win::GuidToString(GUID_NULL));
    EXPECT_EQ(list[2].Name, u"Speaker B");
    EXPECT_EQ(list[2].Id, win::GuidToString(b));
    EXPECT_TRUE(list[2].Selected && list[2].HasSettings && list[0].HasSettings);
    EXPECT_FALSE(list[0].Selected || list[1].Selected);
    EXPECT_FALSE(flag) << "the speaker leaves the flag";

    // The stored speaker is gone: the first entry (the system's default) is chosen and stored.
    fake->SetEndpoints(audio::Direction::Playback, {{"spk_a", "Speaker A", 0}});
    list.clear();
    spk.GetDevices(&list, nullptr);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].Selected);
    EXPECT_EQ(AudioSettings().SpkDeviceNameDS, GUID_NULL);

    // The microphone's flag is its automatic adjustment.
    SetAutoConfig(false);
    MicDevice mic(&control, mgr.get());
    list.clear();
    flag = true;
    mic.GetDevices(&list, &flag);
    EXPECT_FALSE(flag);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].Name, u"Fake microphone");
}

TEST_F(DeviceMgrTest, ChangingToTheSameDeviceIsLoggedAndIgnored)
{
    SpkDevice spk(&control, mgr.get());
    MicDevice mic(&control, mgr.get());
    const std::u16string none = win::GuidToString(GUID_NULL);
    const std::u16string other = win::GuidToString(audio::DeviceGuid("fake_spk"));
    events.Clear();
    spk.DeviceChanged(none);
    mic.DeviceChanged(none);
    spk.DeviceChanged(u"not a device id");
    EXPECT_TRUE(events.texts.empty());
    EXPECT_TRUE(control.calls.empty());
    spk.DeviceChanged(other);
    mic.DeviceChanged(other);
    EXPECT_EQ(control.calls, (std::vector<std::u16string>{u"spk device " + other, u"mic device " + other}));
    EXPECT_EQ(events.texts, (std::vector<std::u16string>{u"changing SPK 1", u"changing MIC 1"}));
    const auto logged = Logged();
    for (const std::u16string& line :
         {u"SpkDevice::DeviceChanged() - trying to change to the same device [" + none + u"] --> ignore",
          u"MicDevice::DeviceChanged() - trying to change to the same device [" + none + u"] --> ignore"})
        EXPECT_EQ(std::count(logged.begin(), logged.end(), line), 1) << win::Utf16ToUtf8(line);

    // Without the manager nothing happens at all.
    spk.Disconnect();
    spk.DeviceChanged(other);
    EXPECT_EQ(control.calls.size(), 2u);
}

TEST_F(DeviceMgrTest, SpeakerStartsAtMostAtSixtyPercent)
{
    fake->UseMixer({{audio::Direction::Playback, ""}, {audio::Direction::Playback, "PCM"}});
    ASSERT_TRUE(fake->SetMixerVolume(audio::Direction::Playback, "", 0.9f));
    ASSERT_TRUE(fake->SetMixerVolume(audio::Direction::Playback, "PCM", 0.8f));
    SpkDevice loud(&control, mgr.get());
    EXPECT_NEAR(fake->Mixer(audio::Direction::Playback, "").level, 0.6, 1e-4);
    EXPECT_NEAR(fake->Mixer(audio::Direction::Playback, "PCM").level, 0.6, 1e-4);
    ASSERT_TRUE(fake->SetMixerVolume(audio::Direction::Playback, "", 0.3f));
    SpkDevice quiet(&control, mgr.get());
    EXPECT_NEAR(fake->Mixer(audio::Direction::Playback, "").level, 0.3, 1e-4) << "a lower volume stays";
}

// ---- Microphone: automatic adjustment ----------------------------------------------------------------

class MicTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        mic = std::make_unique<MicDevice>(&control, mgr.get());
        events.Clear();
    }
    void TearDown() override
    {
        mic.reset();
        win::FreezeTickClock(false);
        win::SetTickOffset(0);
        DeviceMgrTest::TearDown();
    }
    void SetMic(float percent) { ASSERT_TRUE(fake->SetSessionVolume(audio::Direction::Capture, percent / 100)); }
    std::unique_ptr<MicDevice> mic;
};

TEST_F(MicTest, GainFollowsTheAdviceWithinFiveToEighty)
{
    struct Case {
        float start;
        int delta;
        float volume;
        int announced;
    } cases[] = {{40, 3, 53.994f, 53}, {50, -4, 33.516f, 33}, {70, 5, 80, 80}, {0, 10, 5, 5}, {90, -30, 5, 5}};
    for (const Case& c : cases) {
        SetMic(c.start);
        mic->SetAutoConfig(true);
        SetMic(c.start);
        events.Clear();
        mic->OnAudioInfo(Report(c.delta).Get());
        EXPECT_NEAR(MicVolume(), c.volume, 0.01) << c.start << " " << c.delta;
        EXPECT_EQ(events.texts, std::vector<std::u16string>{u"volume MIC " + EventLog::Num(c.announced)});
        // The next three reports are skipped whatever they advise.
        for (int i = 0; i < 3; ++i)
            mic->OnAudioInfo(Report(c.delta).Get());
        EXPECT_EQ(events.texts.size(), 1u);
        SetMic(c.start);
        mic->OnAudioInfo(Report(0).Get());
        EXPECT_EQ(events.texts.size(), 1u) << "no advice: nothing";
        mic->OnAudioInfo(Report(c.delta).Get());
        EXPECT_EQ(events.texts.size(), 2u) << "the fourth is applied";
        EXPECT_NEAR(MicVolume(), c.volume, 0.01);
        // Let the hold-off run out for the next case.
        for (int i = 0; i < 3; ++i)
            mic->OnAudioInfo(Report(0).Get());
    }
}

TEST_F(MicTest, NoAdjustmentWhileMutedOrSwitchedOff)
{
    mic->SetAutoConfig(true);
    SetMic(40);
    control.micOff = true;
    mic->OnAudioInfo(Report(3).Get());
    EXPECT_NEAR(MicVolume(), 40, 0.01);
    control.micOff = false;
    mic->SetAutoConfig(false);
    mic->OnAudioInfo(Report(3).Get());
    EXPECT_NEAR(MicVolume(), 40, 0.01);
    EXPECT_TRUE(events.texts.empty());
}

TEST_F(MicTest, AutomaticAdjustmentSettingDrivesTheStartVolume)
{
    fake->UseMixer({{audio::Direction::Capture, ""},
                    {audio::Direction::Capture, "Loudness"},
                    {audio::Direction::Capture, "Bass Boost"},
                    {audio::Direction::Capture, "Auto Gain Control"}});
    ASSERT_TRUE(fake->SetMixerSwitch(audio::Direction::Capture, "", false));
    SetAutoConfig(true);
    mic->Refresh(); // now on the card's mixer
    const auto capture = [&](const char* element) { return fake->Mixer(audio::Direction::Capture, element); };
    EXPECT_NEAR(capture("").level, 0.3, 1e-4);
    EXPECT_TRUE(capture("").on) << "unmuted";
    for (const char* name : {"Loudness", "Bass Boost", "Auto Gain Control"})
        EXPECT_FALSE(capture(name).on) << name;
    EXPECT_TRUE(mic->IsAutoAdjusting());
    EXPECT_EQ(events.texts, std::vector<std::u16string>{u"volume MIC 30"});

    mic->SetAutoConfig(true);
    EXPECT_NEAR(capture("").level, 0.5, 1e-4);
    // The toggle flips the stored setting; off leaves the volume.
    mic->ToggleAutoConfig();
    EXPECT_FALSE(mic->GetAutoConfig());
    EXPECT_FALSE(mic->IsAutoAdjusting());
    EXPECT_NEAR(capture("").level, 0.5, 1e-4);
    ASSERT_TRUE(fake->SetMixerVolume(audio::Direction::Capture, "", 0.7f));
    mic->Refresh();
    EXPECT_NEAR(capture("").level, 0.7, 1e-4) << "no adjustment: the volume stays";
    EXPECT_FALSE(mic->IsAutoAdjusting());
    mic->ToggleAutoConfig();
    EXPECT_TRUE(mic->GetAutoConfig());
    EXPECT_NEAR(capture("").level, 0.5, 1e-4);
    EXPECT_EQ(AudioSettings().MxAutoConfig, 1);
}

// ---- Microphone: voice check -------------------------------------------------------------------------

TEST_F(MicTest, SilenceForFifteenSecondsRaisesTheAlertOnceAndSpeechClearsIt)
{
    win::FreezeTickClock(true);
    win::SetTickOffset(win::TickOffsetFor(1000000));
    const auto at = [&](DWORD ms) { win::SetTickOffset(win::TickOffsetFor(1000000 + ms)); };
    mic->EnableVoiceCheck(true);
    control.micOff = true;
    mic->TurnOn(); // the check's clock starts
    control.micOff = false;
    control.calls.clear();
    at(14999);
    mic->OnAudioInfo(Report(0).Get());
    EXPECT_TRUE(control.calls.empty());
    at(15000);
    mic->OnAudioInfo(Report(0).Get());
    at(40000);
    mic->OnAudioInfo(Report(0).Get());
    EXPECT_EQ(control.calls, std::vector<std::u16string>{u"alert 2 on"});
    EXPECT_TRUE(MicDevice::VoiceAlertRaised());

    // Speech clears it, on any microphone (the flag is the process's).
    MicDevice other(&control, mgr.get());
    other.EnableVoiceCheck(true);
    other.OnAudioInfo(Report(0, true).Get());
    EXPECT_EQ(control.calls, (std::vector<std::u16string>{u"alert 2 on", u"alert 2 off"}));
    EXPECT_FALSE(MicDevice::VoiceAlertRaised());
    at(90000);
    mic->OnAudioInfo(Report(0, true).Get());
    mic->OnAudioInfo(Report(0).Get());
    EXPECT_EQ(control.calls.size(), 2u) << "raised at most once a check";
}

TEST_F(MicTest, VoiceCheckNeedsItsSwitchAndASoundingMicrophone)
{
    win::FreezeTickClock(true);
    win::SetTickOffset(win::TickOffsetFor(5000));
    const auto at = [&](DWORD ms) { win::SetTickOffset(win::TickOffsetFor(5000 + ms)); };
    // Not enabled: nothing, however long.
    mic->OnAudioInfo(Report(0).Get());
    at(60000);
    mic->OnAudioInfo(Report(0).Get());
    // Enabled with a muted microphone: the first report starts the clock, nothing is raised.
    mic->EnableVoiceCheck(true);
    control.micOff = true;
    mic->OnAudioInfo(Report(0).Get());
    at(200000);
    mic->OnAudioInfo(Report(0).Get());
    EXPECT_TRUE(control.calls.empty());
    // Speech seen earlier in the check: no alert after the time either.
    control.micOff = false;
    mic->EnableVoiceCheck(false);
    mic->EnableVoiceCheck(true);
    mic->OnAudioInfo(Report(0, true).Get());
    at(300000);
    mic->OnAudioInfo(Report(0).Get());
    EXPECT_TRUE(control.calls.empty());
    // Switching the check off and on forgets the speech and restarts the clock at the next report.
    mic->EnableVoiceCheck(false);
    mic->EnableVoiceCheck(true);
    mic->OnAudioInfo(Report(0).Get());
    at(314999);
    mic->OnAudioInfo(Report(0).Get());
    EXPECT_TRUE(control.calls.empty());
    at(315000);
    mic->OnAudioInfo(Report(0).Get());
    EXPECT_EQ(control.calls, std::vector<std::u16string>{u"alert 2 on"});
}

// ---- Camera ------------------------------------------------------------------------------------------

class CameraTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        cameras = std::make_unique<camera_tests::DeviceMgrFixture>();
        ASSERT_TRUE(CreateMediaDeviceMgr());
        events.Clear();
    }
    void TearDown() override
    {
        cameras.reset();
        DeviceMgrTest::TearDown();
    }
    static void StoreCamera(const std::u16string& camera)
    {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        video.Camera = camera;
        ASSERT_TRUE(video.Save());
    }
    static std::u16string StoredCamera()
    {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        return video.Camera;
    }
    std::unique_ptr<camera_tests::DeviceMgrFixture> cameras;
};

TEST_F(CameraTest, NoWebcamGivesAnEmptyListAndKeepsTheStoredName)
{
    StoreCamera(u"gone");
    CameraDevice camera(&control, mgr.get());
    std::vector<AVDeviceEntry> list;
    bool flag = true;
    camera.GetDevices(&list, &flag);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(flag) << "left as it was";
    EXPECT_EQ(StoredCamera(), u"gone") << "nothing written without entries";
}

TEST_F(CameraTest, ListStartsWithTheSystemDefaultAndSelectsTheStoredCamera)
{
    const std::u16string pathA = camera_tests::UsbPath(u"vid_046d&pid_0825&mi_00", u"6&1a&0&0000");
    const std::u16string pathB = camera_tests::UsbPath(u"vid_046d&pid_0990&mi_00", u"6&2b&0&0000");
    camera_tests::SyntheticCamera a(u"Cam A", pathA);
    camera_tests::SyntheticCamera b(u"Cam B", pathB);
    g_pMediaDeviceMgr->RefreshVideoDevices();
    const std::vector<CVideoDeviceInfo> known = g_pMediaDeviceMgr->GetVideoDevices();
    ASSERT_GE(known.size(), 2u) << "the two synthetic webcams, and any the machine has";

    StoreCamera(known[1].strDevicePath);
    CameraDevice camera(&control, mgr.get());
    std::vector<AVDeviceEntry> list;
    bool flag = true;
    camera.GetDevices(&list, &flag);
    ASSERT_EQ(list.size(), known.size() + 1);
    EXPECT_EQ(list[0].Name, u"Default device");
    EXPECT_EQ(list[0].Id, u"");
    EXPECT_EQ(list[1].Id, known[0].strDevicePath);
    EXPECT_EQ(list[2].Name, known[1].strName);
    EXPECT_TRUE(list[2].Selected);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const AVDeviceEntry& e) { return e.Selected; }), 1);
    EXPECT_FALSE(flag) << "no camera has a settings dialog here";

    // The path must match exactly: another case names no listed webcam, so the default is in use.
    std::u16string upper = known[1].strDevicePath;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    StoreCamera(upper);
    list.clear();
    camera.GetDevices(&list, &flag);
    EXPECT_TRUE(list[0].Selected);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const AVDeviceEntry& e) { return e.Selected; }), 1);

    // Without the flag nothing is handed out, but the check is made.
    std::vector<AVDeviceEntry> none;
    StoreCamera(u"stale camera");
    camera.GetDevices(&none, nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(StoredCamera(), u"") << "a stale name gives way to the default and is written back";
    list.clear();
    camera.GetDevices(&list, &flag);
    EXPECT_TRUE(list[0].Selected) << "the default entry is the one in use";

    // Changes: the one in use is logged and ignored, another goes to call control.
    camera.DeviceChanged(u"");
    EXPECT_TRUE(control.calls.empty());
    camera.DeviceChanged(known[0].strDevicePath);
    EXPECT_EQ(control.calls, std::vector<std::u16string>{u"camera " + known[0].strDevicePath});
    EXPECT_EQ(events.texts, std::vector<std::u16string>{u"changing CAMERA 1"});
    const auto logged = Logged();
    EXPECT_EQ(std::count(logged.begin(), logged.end(),
                         u"CameraDevice::DeviceChanged() - trying to change to the same device [] --> ignore"),
              1);
}

} // namespace
