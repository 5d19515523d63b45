// The built program itself: started twice, with its early exits, its start-up and shut-down read back
// from its log.
#include "app/Velmo.h"

#include "platform/ipc/MsgSocket.h"
#include "runtime/tests/LogTestSupport.h"
#include "app/tests/AppTestEnv.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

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
    static bool Logged(const std::vector<log_tests::LogRecord>& records, const std::string& text)
    {
        return std::any_of(records.begin(), records.end(),
                           [&](const log_tests::LogRecord& r) { return win::Utf16ToUtf8(r.text) == text; });
    }

    // Waits until the first instance's command window answers, or the program ends.
    bool WaitForCommandWindow(testsupport::ServerProcess& program)
    {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(watch, m_folder.c_str(), IN_CREATE | IN_ATTRIB);
        bool found = false;
        for (int tries = 0; tries < 1000 && !found && program.IsRunning(); ++tries) {
            found = win::ipc::FindWindow(m_folder, kSingleInstanceName);
            pollfd p{watch, POLLIN, 0};
            if (!found && ::poll(&p, 1, 20) == 1) {
                char buffer[4096];
                (void)!::read(watch, buffer, sizeof buffer);
            }
        }
        ::close(watch);
        return found;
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
    const std::string flv = (m_root / "home" / "message.FLV").string();
    std::ofstream(flv) << "FLV";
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
        {{flv},
         {"InitInstance() - XMPP contexts created", "InitInstance() - scroll-bar and focus hooks installed",
          "InitInstance() - media device manager created",
          "InitInstance() - no video-message player in this build, ending"},
         {"ExitInstance() - hooks removed", "ExitInstance() - usage reporting stopped",
          "ExitInstance() - XMPP contexts deleted", "ExitInstance() - history managers released",
          "ExitInstance() - recording conversion stopped",
          "ExitInstance() - task queue, sound manager and media devices deleted", "ExitInstance() - logging stops"}},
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

} // namespace
