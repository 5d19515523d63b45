// The call's speaker and microphone on a PulseAudio daemon of the test's own with a second sink and
// source loaded by the test: the device lists, the fall-back to the system default when the stored
// device is gone, and the volumes the sound server reports for the program's own streams.
#include "testing/PulseBackend.h"
#include "vcall/MicDevice.h"
#include "vcall/SpkDevice.h"
#include "vcall/tests/InCallTestSupport.h"

#include <regex>

using namespace incall_tests;
using audio::Direction;

namespace {

class InCallPulseTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // PulseAudio's client library, not built for ThreadSanitizer, locks inside itself in ways it cannot see.
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        LogTest::SetUp();
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
        backend = audio::CurrentBackend();
        sinkModule = Load("module-null-sink sink_name=velmo_spk2 rate=32000 channels=1 "
                          "sink_properties=device.description=Second_Speaker");
        sourceModule = Load("module-null-source source_name=velmo_src2 rate=32000 channels=1 "
                            "description=Second_Microphone");
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        streams.clear();
        if (backend) {
            backend->SetSessionVolume(Direction::Playback, 1.0f);
            backend->SetSessionVolume(Direction::Capture, 1.0f);
        }
        backend.reset();
        audio::SetBackend(nullptr);
        daemon.Stop();
        LogTest::TearDown();
    }
    std::string Load(const std::string& module)
    {
        const auto r = daemon.Shell("pactl load-module " + module);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }
    // Opens a stream of the program on the named device, so that its volume shows in the server.
    void OpenStream(Direction direction, const std::string& device)
    {
        std::string error;
        auto stream = backend->Open(direction, device, 32000, error);
        ASSERT_TRUE(stream) << error;
        streams.push_back(std::move(stream));
    }
    // The volume percentages the server lists for the program's streams of one direction.
    std::vector<int> StreamVolumes(Direction direction)
    {
        const auto r = daemon.Shell(direction == Direction::Playback ? "pactl list sink-inputs"
                                                                     : "pactl list source-outputs");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<int> out;
        const std::regex volume(R"(\n\s*Volume:[^\n]*?(\d+)%)");
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), volume), end; it != end; ++it)
            out.push_back(std::stoi((*it)[1]));
        return out;
    }
    static void StoreDevices(const GUID& spk, const GUID& mic, bool autoConfig)
    {
        CSettingsReg::CAudioDevices s;
        s.Reset();
        s.SpkDeviceNameDS = spk;
        s.MicDeviceNameDS = mic;
        s.MxAutoConfig = autoConfig ? 1 : 0;
        ASSERT_TRUE(s.Save());
    }
    static CSettingsReg::CAudioDevices Stored()
    {
        CSettingsReg::CAudioDevices s;
        s.Reset();
        s.Load();
        return s;
    }

    testsupport::PulseDaemon daemon;
    std::shared_ptr<audio::IBackend> backend;
    std::vector<std::unique_ptr<audio::IStream>> streams;
    std::string sinkModule, sourceModule;
    RecordingControl control;
    DeviceMgr mgr;
};

// The chosen device of a list, by name; empty when none is selected.
std::u16string SelectedName(const std::vector<AVDeviceEntry>& list)
{
    for (const auto& e : list)
        if (e.Selected)
            return e.Name;
    return {};
}

TEST_F(InCallPulseTest, ListsFollowTheServerAndFallBackToTheDefault)
{
    StoreDevices(audio::DeviceGuid("velmo_spk2"), audio::DeviceGuid("velmo_src2"), false);
    SpkDevice spk(&control, &mgr);
    MicDevice mic(&control, &mgr);
    std::vector<AVDeviceEntry> speakers, microphones;
    bool flag = true;
    spk.GetDevices(&speakers, nullptr);
    mic.GetDevices(&microphones, &flag);
    EXPECT_FALSE(flag) << "automatic adjustment off";
    ASSERT_GE(speakers.size(), 4u) << "default, the daemon's two sinks and the test's";
    EXPECT_EQ(speakers[0].Name, u"Default device");
    EXPECT_EQ(SelectedName(speakers), u"Second_Speaker");
    EXPECT_EQ(SelectedName(microphones), u"Second_Microphone");
    for (const auto& e : speakers)
        EXPECT_TRUE(e.HasSettings);

    // The stored devices go away: the system default is chosen and stored.
    ASSERT_EQ(daemon.Shell("pactl unload-module " + sinkModule).status, 0);
    ASSERT_EQ(daemon.Shell("pactl unload-module " + sourceModule).status, 0);
    speakers.clear();
    microphones.clear();
    spk.GetDevices(&speakers, nullptr);
    mic.GetDevices(&microphones, &flag);
    EXPECT_EQ(SelectedName(speakers), u"Default device");
    EXPECT_EQ(SelectedName(microphones), u"Default device");
    EXPECT_EQ(Stored().SpkDeviceNameDS, GUID_NULL);
    EXPECT_EQ(Stored().MicDeviceNameDS, GUID_NULL);
    for (const auto& e : speakers)
        EXPECT_NE(e.Name, u"Second_Speaker");
}

TEST_F(InCallPulseTest, VolumesReachTheProgramsStreams)
{
    StoreDevices(audio::DeviceGuid("velmo_spk2"), audio::DeviceGuid("velmo_src2"), true);
    OpenStream(Direction::Playback, "velmo_spk2");
    OpenStream(Direction::Capture, "velmo_src2");
    ASSERT_EQ(StreamVolumes(Direction::Playback), std::vector<int>{100});

    SpkDevice spk(&control, &mgr);
    EXPECT_EQ(StreamVolumes(Direction::Playback), std::vector<int>{60}) << "capped when the call starts";
    MicDevice mic(&control, &mgr);
    EXPECT_EQ(StreamVolumes(Direction::Capture), std::vector<int>{30}) << "automatic adjustment starts at 30 %";
    EXPECT_EQ(mic.GetVolume(), 30);

    mic.SetVolume(40);
    EXPECT_EQ(StreamVolumes(Direction::Capture), std::vector<int>{40});
    mic.OnAudioInfo(CObjPtr<CAudioInfoEvent>([] {
                        auto* info = new CAudioInfoEvent;
                        info->m_micGainDelta = 3;
                        return info;
                    }())
                        .Get());
    EXPECT_EQ(StreamVolumes(Direction::Capture), std::vector<int>{54});
    EXPECT_EQ(mic.GetVolume(), 53) << "read back from the server";
}

} // namespace
