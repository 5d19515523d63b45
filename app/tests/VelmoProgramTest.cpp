// The built program itself: started twice, with its early exits, its start-up and shut-down read back
// from its log.
#include "app/Velmo.h"

#include "platform/audio/AudioBackend.h"
#include "platform/ipc/MsgSocket.h"
#include "runtime/SettingsReg.h"
#include "runtime/tests/LogTestSupport.h"
#include "app/tests/AppTestEnv.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/PulseDaemon.h"
#include "testing/WaitLimit.h"
#include "testing/XClientWindow.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace velmo_program_test {

namespace {

namespace fs = std::filesystem;
using log_tests::GetTestKey;

const std::string& Program()
{
    static const std::string path = std::string(VELMO_BINARY_DIR) + "/app/velmo";
    return path;
}

class VelmoProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = win::ipc::InstanceFolder();
        ASSERT_FALSE(m_folder.empty());
        // The programs started here log with the test's key.
        CUserRegKey marker;
        ASSERT_TRUE(log_tests::SetRegBinary(kLogKeyPath, kLogKeyValue, REG_BINARY, GetTestKey().publicBlob));
        ASSERT_TRUE(marker.OpenA(kLogEnableKey, true) && marker.WriteString(u"Logs", win::Utf8ToUtf16(kLogEnableMarker)));
    }
    fs::path LogFolder() const { return m_root / "data" / "Velmo Details" / "Logs"; }

    // Every record the programs logged, oldest file first; the folder is emptied for the next run.
    std::vector<log_tests::LogRecord> TakeLog()
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(LogFolder(), ec))
            if (e.path().extension() == ".vlmlog")
                files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        std::vector<log_tests::LogRecord> records;
        for (const std::string& f : files) {
            const log_tests::DecodedLog log = log_tests::DecodeLogFile(f, GetTestKey().pem);
            EXPECT_EQ(log.error, "") << f;
            records.insert(records.end(), log.records.begin(), log.records.end());
        }
        fs::remove_all(LogFolder(), ec);
        return records;
    }
    // The texts of the application object's start-up and shut-down steps, in order.
    static std::vector<std::string> Steps(const std::vector<log_tests::LogRecord>& records)
    {
        std::vector<std::string> steps;
        for (const auto& r : records) {
            const std::string text = win::Utf16ToUtf8(r.text);
            for (const char* prefix : {"CVelmoApp::InitInstance() - ", "CVelmoApp::ExitInstance() - "})
                if (text.rfind(prefix, 0) == 0)
                    steps.push_back(text.substr(11));
        }
        return steps;
    }
    // Whether the log written so far holds `text` (the files are read, not emptied).
    bool HasLogText(const std::string& text) const
    {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(LogFolder(), ec))
            if (e.path().extension() == ".vlmlog")
                for (const auto& r : log_tests::DecodeLogFile(e.path().string(), GetTestKey().pem).records)
                    if (win::Utf16ToUtf8(r.text) == text)
                        return true;
        return false;
    }
    static bool Logged(const std::vector<log_tests::LogRecord>& records, const std::string& text)
    {
        return std::any_of(records.begin(), records.end(),
                           [&](const log_tests::LogRecord& r) { return win::Utf16ToUtf8(r.text) == text; });
    }

    // Waits until the first instance's command window answers, or the program ends.
    bool WaitForCommandWindow(testsupport::ServerProcess& program)
    {
        return apptest::WaitForProgramWindow(program, m_folder, kSingleInstanceName);
    }

    apptest::UserFolders m_user{"vp"};
    const fs::path& m_root = m_user.root;
    std::string m_folder;
};

const std::vector<std::string> kShutDown{
    "ExitInstance() - main window deleted",
    "ExitInstance() - hooks removed",
    "ExitInstance() - usage reporting stopped",
    "ExitInstance() - XMPP contexts deleted",
    "ExitInstance() - command window destroyed",
    "ExitInstance() - history managers released",
    "ExitInstance() - recording conversion stopped",
    "ExitInstance() - task queue, sound manager and media devices deleted",
    "ExitInstance() - logging stops",
};

TEST_F(VelmoProgram, ASecondStartHandsItsCommandToTheRunningProgramAndEnds)
{
    testsupport::ServerProcess first;
    std::string error;
    ASSERT_TRUE(first.Start({Program()}, "", (m_root / "first.out").string(), &error)) << error;
    ASSERT_TRUE(WaitForCommandWindow(first));

    const testsupport::ToolRun call = testsupport::RunTool({Program(), "velmo:?call?alice"});
    EXPECT_EQ(call.status, 0) << call.err;
    const testsupport::ToolRun activate = testsupport::RunTool({Program()});
    EXPECT_EQ(activate.status, 0) << activate.err;
    // Another program of the user is heard only when it asks for a session; its sign-in command is
    // ignored, and its password never logged.
    struct Sent {
        std::string text;
        int64_t answer;
    };
    for (const Sent& s : {Sent{"login alice secret-word", 0}, Sent{"SET SESSION secret-key", 1}}) {
        int64_t answer = -1;
        EXPECT_TRUE(win::ipc::SendCopyData(m_folder, kSingleInstanceName, win::ipc::kKindCopyData, 0, s.text.data(),
                                           s.text.size(), testsupport::kWaitLimitMs, answer));
        EXPECT_EQ(answer, s.answer) << s.text;
    }

    // The end of the session ends the first one in order.
    const pid_t pid = first.Pid();
    const int status = first.Stop();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const auto records = TakeLog();
    // Both second starts reached the running program's command window, which took their lines as
    // its own and ran them.
    const std::string head = "CCmdWnd::OnCopyData() - command line forwarded by another start of the program, pid ";
    std::vector<std::string> senders;
    for (const auto& r : records) {
        const std::string t = win::Utf16ToUtf8(r.text);
        if (t.rfind(head, 0) == 0)
            senders.push_back(t.substr(head.size()));
    }
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_NE(senders[0], senders[1]);
    for (const std::string& sender : senders)
        EXPECT_NE(sender, std::to_string(pid));
    EXPECT_FALSE(Logged(records, "CVelmoApp::SendCmdLine() - failed to send message WM_COPYDATA to window"));
    EXPECT_FALSE(std::any_of(records.begin(), records.end(), [&](const log_tests::LogRecord& r) {
        const std::string t = win::Utf16ToUtf8(r.text);
        return t.find("secret-word") != std::string::npos || t.find("secret-key") != std::string::npos ||
               t.find("alice") != std::string::npos;
    }));
    std::vector<std::string> expected{
        "InitInstance() - runtime, GUI task queue and logging started",
        "InitInstance() - XMPP contexts created",
        "InitInstance() - scroll-bar and focus hooks installed",
        "InitInstance() - media device manager created",
        "InitInstance() - command window created",
        "InitInstance() - main window object and usage reporting created",
        "InitInstance() - main window created",
        "InitInstance() - sound manager created",
    };
    expected.insert(expected.end(), kShutDown.begin(), kShutDown.end());
    EXPECT_EQ(Steps(records), expected);
}

TEST_F(VelmoProgram, EarlyExitsEndWithoutAWindowAndShutDownWhatWasStarted)
{
    const std::vector<std::string> runtimeOnly{
        "ExitInstance() - usage reporting stopped",
        "ExitInstance() - history managers released",
        "ExitInstance() - recording conversion stopped",
        "ExitInstance() - task queue, sound manager and media devices deleted",
        "ExitInstance() - logging stops",
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> startUp;
        std::vector<std::string> shutDown;
    };
    const std::vector<Case> cases{
        {{"-embedding"}, {"InitInstance() - started for automation, ending"}, runtimeOnly},
        {{"/Automation"}, {"InitInstance() - started for automation, ending"}, runtimeOnly},
        {{"-unregserver"}, {"InitInstance() - URL handlers removed, ending"}, runtimeOnly},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{Program()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testsupport::ToolRun run = testsupport::RunTool(argv);
        EXPECT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
        EXPECT_FALSE(win::ipc::FindWindow(m_folder, kSingleInstanceName));
        std::vector<std::string> expected{"InitInstance() - runtime, GUI task queue and logging started"};
        expected.insert(expected.end(), c.startUp.begin(), c.startUp.end());
        expected.insert(expected.end(), c.shutDown.begin(), c.shutDown.end());
        EXPECT_EQ(Steps(TakeLog()), expected) << c.args[0];
    }
}

// A message file as the first argument: the program runs the video-message player on the display,
// which loads the file, plays it when Play is clicked and ends the program when it is closed.
TEST_F(VelmoProgram, AMessageFileOnTheCommandLineIsPlayedInThePlayerUntilItIsClosed)
{
#if defined(__SANITIZE_THREAD__)
    // The whole program on X11 with a sound server is too slow under the thread checker to play
    // within the wait limit, and PulseAudio's uninstrumented client library is reported there; the
    // player's threads are checked by the recorder's and the window's own tests.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1280x1024x24", &error)) << error;
    m_user.env.Set("QT_QPA_PLATFORM", "xcb");
    // A sound server to play to: its null sink takes the message's sound.
    testsupport::PulseDaemon sound;
    ASSERT_TRUE(sound.Start(&error)) << error;
    CSettingsReg::CAudioDevices devices;
    devices.Load();
    devices.MicDeviceNameDS = audio::DeviceGuid("velmo_mic.monitor");
    devices.SpkDeviceNameDS = audio::DeviceGuid("velmo_spk");
    ASSERT_TRUE(devices.Save());
    // The X11 platform's D-Bus connection and plug-ins keep a few blocks to the end of the process;
    // they are not the program's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    m_user.env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    const std::string flv = (m_root / "home" / "hello.flv").string();
    const testsupport::ToolRun made = testsupport::RunTool(
        {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-f", "lavfi",
         "-i", "sine=440:sample_rate=22050", "-ac", "1", "-c:v", "libx264", "-g", "15", "-c:a", "libmp3lame", "-t", "3",
         flv});
    ASSERT_EQ(made.status, 0) << made.err;

    testsupport::ServerProcess program;
    ASSERT_TRUE(program.Start({Program(), flv}, "", (m_root / "player.out").string(), &error)) << error;
    testsupport::XClientWindow player;
    ASSERT_TRUE(player.Open(xvfb.Display()));
    ASSERT_TRUE(player.WaitFor(program.Pid(), testsupport::kWaitLimitMs));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(player.Geometry(x, y, width, height));
    EXPECT_EQ(width, 650);
    EXPECT_EQ(height, 565);
    // The body starts below the caption inside the 8-pixel border; Play sits right of the controller
    // bar's middle, the status line near the body's top left.
    const int bodyLeft = 8, bodyTop = 31;
    const int playX = bodyLeft + 317 + 23 + 18, playY = bodyTop + 526 - 70 + 6 + 25;
    // Play is usable once the file is loaded (the log says so); one click, and the status line
    // turns green ("Playing...").
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    bool loaded = false;
    while (!loaded && std::chrono::steady_clock::now() < end && program.IsRunning()) {
        player.WaitEvents(50);
        loaded = HasLogText("OnVMUpdateBtns mode:1 c:1 st:1");
    }
    ASSERT_TRUE(loaded) << testsupport::ReadTextFile((m_root / "player.out").string());
    // The picture is the window's own: the video panel's grey left of the slider.
    EXPECT_GT(player.CountNear(bodyLeft + 2, bodyTop + 320, 6, 10, 0x333333, 8), 40);
    player.Click(playX, playY);
    bool playing = false;
    while (!playing && std::chrono::steady_clock::now() < end && program.IsRunning()) {
        player.WaitEvents(50);
        // "Playing..." in 0x33FF66 (COLORREF: blue, green, red) is RGB 0x66FF33.
        playing = player.CountNear(bodyLeft + 10, bodyTop + 39, 178, 15, 0x66FF33, 24) > 10;
    }
    EXPECT_TRUE(playing);
    player.RequestClose();
    const int status = program.WaitEnded(testsupport::kWaitLimitMs);
    const std::string output = testsupport::ReadTextFile((m_root / "player.out").string());
    ASSERT_TRUE(WIFEXITED(status)) << status << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;

    const auto records = TakeLog();
    const std::vector<std::string> steps = Steps(records);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "InitInstance() - video-message player opened"), steps.end());
    EXPECT_NE(std::find(steps.begin(), steps.end(), "InitInstance() - video-message player closed, ending"), steps.end());
    // Loaded (ready, stopped), then playing.
    EXPECT_TRUE(Logged(records, "OnVMUpdateBtns mode:1 c:1 st:1"));
    EXPECT_TRUE(Logged(records, "OnVMUpdateBtns mode:1 c:1 st:3"));
}

} // namespace

} // namespace velmo_program_test
