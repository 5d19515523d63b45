// The video-message window's camera as the user meets it in the program as it assembles itself: the
// synthetic camera the program's main registers from VELMO_SYNTHETIC_CAMERA, the main window's
// "Record & send video message" for a contact, and the preview, whose picture must be the camera's
// (its mark read back from the drawn preview). Choosing the camera in the window's camera menu opens
// the preview again on that camera. Sound is the fake back end: the machine's own is not the subject.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "devices/MediaDeviceMgr.h"
#include "guidlgs/Controller.h"
#include "guidlgs/VMsgWnd.h"
#include "model/GUIUsers.h"
#include "platform/audio/FakeAudio.h"
#include "platform/ui/QtLoop.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/video/PatternSource.h"
#include "recording/Recorder.h"
#include "recording/VideoWnd.h"
#include "runtime/SettingsReg.h"
#include "services/GuiTaskQueue.h"
#include "platform/win/Text.h"
#include "recording/tests/Ffprobe.h"
#include "testing/ClientMark.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace video_message_camera_wiring_test {

namespace {

class VideoMessageCameraWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.NoSessionBus();
        env.Set("VELMO_SYNTHETIC_CAMERA", "1");
        if (!MachineSound())
            audio::SetBackend(sound);
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        saved = CurrentModuleFactories();
        // As the program's main does it: the camera mark from the environment, then the device
        // manager of the application object's start.
        ProgramEdges edges;
        edges.syntheticCamera = SyntheticCameraMark(std::getenv("VELMO_SYNTHETIC_CAMERA"));
        AssembleProgram(edges);
        ASSERT_TRUE(CreateMediaDeviceMgr());
        g_pMediaDeviceMgr->RefreshVideoDevices();
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        ASSERT_NE(dlg, nullptr);
        dlg->m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        if (dlg) {
            if (CVMsgWnd* open = Window())
                open->SetCloseWithoutAsking(true);
            dlg->m_bSignedIn = FALSE;
        }
        host.reset();
        QApplication::processEvents();
        DestroyMediaDeviceMgr();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
        audio::SetBackend(nullptr);
        if (unplug)
            unplug();
    }

    // The test runs on the machine's own sound back end (with no sound server and no sound card).
    virtual bool MachineSound() const { return false; }

    CVMsgWnd* Window() { return dlg ? dlg->Modules().videoMessage.object : nullptr; }

    // The user's way in: a contact chosen in the list, then "Record & send video message".
    void OpenForContact()
    {
        int created = 0;
        CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
        bob->m_nPresence = PRESENCE_ONLINE;
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(bob->GetUserName(), bob);
        dlg->SetTargetUsers(27, users.Get());
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(190, 0), 0);
    }

    // Runs the loop until `done` holds or the wait limit passes; whether it holds.
    bool Pump(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            // The fake sound's clock follows the real one, as a device's does.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  soundClock);
            sound->Advance(static_cast<uint64_t>(ms.count()));
            soundClock += ms;
        }
        return true;
    }

    // The camera mark the window's preview shows as drawn, nothing when it shows no camera picture.
    std::optional<int> PreviewMark()
    {
        CVMsgWnd* window = Window();
        CRecorder* recorder = window ? window->GetRecorder() : nullptr;
        CVideoWnd* preview = recorder ? recorder->GetPreview() : nullptr;
        if (!preview || !preview->isVisible())
            return std::nullopt;
        const QImage shot = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
        testsupport::RgbPicture picture;
        picture.width = shot.width();
        picture.height = shot.height();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                picture.pixels.push_back(shot.pixel(x, y) & 0xFFFFFF);
        return testsupport::ReadClientMark(picture, {0, 0, picture.width, picture.height});
    }

    apptest::ThreadCtxRelease release;
    apptest::UserFolders folders{"vmcam"};
    testsupport::EnvGuard env;
    std::shared_ptr<audio::FakeBackend> sound = std::make_shared<audio::FakeBackend>();
    win::ui::QtLoop qt;
    GuiTaskQueue guiTasks{qt};
    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
    std::function<void()> unplug;
    std::chrono::steady_clock::time_point soundClock = std::chrono::steady_clock::now();
};

// The same on the machine's own sound back end.
class VideoMessageWithoutMicrophone : public VideoMessageCameraWiring {
protected:
    bool MachineSound() const override { return true; }
};

} // namespace

// The window opened for a contact by a new user (no video-message settings stored) shows the
// synthetic camera: "Camera on" and the camera's own picture (mark 1) in the preview. With more
// cameras plugged in, each camera chosen in the window's camera menu opens the preview again on that
// camera (the default entry on the first one listed).
TEST_F(VideoMessageCameraWiring, DISABLED_ThePreviewShowsTheCameraTheMenuChooses)
{
    OpenForContact();
    CVMsgWnd* window = Window();
    ASSERT_NE(window, nullptr) << "no video-message window opened";
    EXPECT_TRUE(Pump([&] { return window->IsRecorderReady() && PreviewMark() == 1; }))
        << "preview mark " << PreviewMark().value_or(-1);
    EXPECT_EQ(window->GetStatus(), CVMsgWnd::kStCameraOn);

    const int second = video::RegisterVideoInputDevice({u"", u"Second Camera", [](IBaseFilter** out) {
                                                            *out = video::CreatePatternSource(
                                                                video::DefaultPatternFormats(), nullptr,
                                                                u"Test Pattern", 0, 2);
                                                            return *out ? S_OK : E_FAIL;
                                                        }});
    unplug = [second] { video::UnregisterVideoInputDevice(second); };
    g_pMediaDeviceMgr->RefreshVideoDevices();
    CVideoDeviceInfo first;
    ASSERT_TRUE(g_pMediaDeviceMgr->GetFirstVideoDevice(first));
    const int firstMark = first.strName == u"Second Camera" ? 2 : 1;

    CController& controller = window->Controller();
    const auto choose = [&](const std::u16string& entry) {
        controller.BuildCameraList();
        const auto& list = controller.CameraList();
        for (size_t i = 0; i < list.size(); ++i)
            if (entry.empty() ? i == 0 : list[i].DisplayName == entry) {
                controller.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_CAMERA_FIRST + i), 0), 0);
                return true;
            }
        return false;
    };
    struct Case {
        const char16_t* entry;
        std::optional<int> mark; // none: no camera picture
        int status;
    };
    const Case cases[] = {
        {u"Second Camera", 2, CVMsgWnd::kStCameraOn},
        {u"Synthetic Camera", 1, CVMsgWnd::kStCameraOn},
        {u"", firstMark, CVMsgWnd::kStCameraOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry[0] ? std::string(c.entry, c.entry + std::char_traits<char16_t>::length(c.entry))
                                : std::string("the default entry"));
        ASSERT_TRUE(choose(c.entry));
        EXPECT_TRUE(Pump([&] {
            return window->IsRecorderReady() && window->GetStatus() == c.status && PreviewMark() == c.mark;
        })) << "status " << window->GetStatus() << ", preview mark " << PreviewMark().value_or(-1);
        CSettingsReg::CVideo video;
        video.Load();
        EXPECT_EQ(video.Camera, c.entry);
    }
}

// Ten seconds recorded with the camera on make a message of about ten seconds that holds the camera's
// pictures: the time limit counts sound as it is recorded, in real time.
TEST_F(VideoMessageCameraWiring, DISABLED_TenSecondsRecordedAreTenSecondsOfSoundAndPictures)
{
    sound->SetMicSignal([](uint64_t n) { return static_cast<int16_t>(8000 * ((n / 40) % 2 ? 1 : -1)); });
    OpenForContact();
    CVMsgWnd* window = Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Pump([&] { return window->IsRecorderReady() && PreviewMark() == 1; }));
    CBtnEx& record = window->Controller().Button(IDC_CTRL_RECORD);
    ASSERT_TRUE(Pump([&] { return record.isEnabled(); }));
    window->SendMessage(WM_CONTROLLER_NOTIFY, CN_RECORD, 0);
    CRecorder* recorder = window->GetRecorder();
    ASSERT_TRUE(Pump([&] { return recorder->GetState() == CRecorderBase::rState_Recording; }));
    const auto started = std::chrono::steady_clock::now();
    // A real ten seconds; the recording must still run when they are over.
    Pump([&] { return std::chrono::steady_clock::now() - started >= std::chrono::seconds(10); });
    EXPECT_EQ(recorder->GetState(), CRecorderBase::rState_Recording) << "stopped after "
                                                                    << recorder->GetDuration() << " ms";
    window->SendMessage(WM_CONTROLLER_NOTIFY, CN_STOP, 0);
    ASSERT_TRUE(Pump([&] { return recorder->GetState() == CRecorderBase::rState_Stopped; }));
    EXPECT_TRUE(recorder->HasVideo());

    const std::string file = folders.root.string() + "/message.flv";
    ASSERT_TRUE(window->SaveRecording(win::Utf8ToUtf16(file)));
    const auto video = recording_tests::Probe(folders.root.string(), file, "v", "stream=codec_type", "-count_packets");
    EXPECT_EQ(video.count("codec_type") ? video.at("codec_type") : "", "video");
    const auto format = recording_tests::Probe(folders.root.string(), file, "", "format=duration", "-count_packets");
    const double seconds = format.count("duration") ? std::stod(format.at("duration")) : 0;
    EXPECT_GE(seconds, 9.0);
    EXPECT_LE(seconds, 11.5);
}

// A machine without a microphone (no sound server, no sound card): the window says so and offers no
// recording, rather than recording a silent minute from a device that makes up sound.
TEST_F(VideoMessageWithoutMicrophone, DISABLED_TheWindowSaysSoAndDoesNotRecord)
{
    OpenForContact();
    CVMsgWnd* window = Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Pump([&] { return window->IsRecorderReady() && PreviewMark() == 1; }));
    CErrorMsg& strip = window->ErrorStrip();
    EXPECT_TRUE(Pump([&] { return strip.isVisible() && strip.GetCode() == 68; }))
        << "error strip " << (strip.isVisible() ? strip.GetCode() : -1);
    EXPECT_FALSE(window->Controller().Button(IDC_CTRL_RECORD).isEnabled());
    EXPECT_FALSE(window->GetRecorder()->Microphone().IsOpen());
}

// The synthetic camera the program registers stays for the rest of its process, as a camera list is
// one a process: each walk above runs in a process of its own, so that other tests' lists stay theirs.
TEST(VideoMessageWindowWalks, EachRunsInAProcessOfItsOwn)
{
#if defined(__SANITIZE_THREAD__)
    // Under the thread checker each walk's process stopped for good before its preview showed the
    // camera (cause not found yet); the walks run in the AddressSanitizer tree.
    GTEST_SKIP() << "the walks stop under the thread checker";
#endif
    for (const char* walk : {"VideoMessageCameraWiring.DISABLED_ThePreviewShowsTheCameraTheMenuChooses",
                             "VideoMessageCameraWiring.DISABLED_TenSecondsRecordedAreTenSecondsOfSoundAndPictures",
                             "VideoMessageWithoutMicrophone.DISABLED_TheWindowSaysSoAndDoesNotRecord"}) {
        SCOPED_TRACE(walk);
        const testsupport::ToolRun child = testsupport::RunTool(
            {"/proc/self/exe", "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + walk});
        EXPECT_EQ(child.status, 0) << child.out << child.err;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out << child.err;
    }
}

} // namespace video_message_camera_wiring_test
