// The launcher's tasks of the built program as installed: with the installed desktop entry (the one
// the build makes for the package) and no entry of the user's, the program's start puts a marked copy
// of it in the user's folder, and its sign-in the signed-in user's tasks. Each task's Exec line does
// what its name says: "Busy" makes bob busy for alice, an independent slixmpp contact, and "Exit" ends
// the program, after which the entry keeps its tasks and they start the program again. An entry the
// user wrote stays as written through the program's start and its registering switches.
#include "app/e2e/tests/ProgramOnServices.h"
#include "testing/CallPeer.h"
#include "testing/NetNamespace.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadTextFile;

// The arguments of an Exec line as the desktop reads them: quoted or bare words, the quoting
// rule's backslashes undone after the string value's.
std::vector<std::string> ExecArguments(const std::string& exec)
{
    std::string value;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size())
            ++i;
        value += exec[i];
    }
    std::vector<std::string> args;
    std::string word;
    bool quoted = false, any = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '\\' && i + 1 < value.size()) {
            word += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !word.empty())
                args.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.empty())
        args.push_back(word);
    return args;
}

// The Exec line of each launcher action of the entry, by the action's name.
std::map<std::string, std::string> ActionExecs(const std::string& entry)
{
    std::map<std::string, std::string> execs;
    std::istringstream lines(entry);
    bool action = false;
    std::string name;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '[') {
            action = line.rfind("[Desktop Action ", 0) == 0;
            name.clear();
        } else if (action && line.rfind("Name=", 0) == 0) {
            name = line.substr(5);
        } else if (action && line.rfind("Exec=", 0) == 0 && !name.empty()) {
            execs[name] = line.substr(5);
        }
    }
    return execs;
}

class LauncherTasksEndToEnd : public e2e::ProgramOnServices {
protected:
    LauncherTasksEndToEnd() : ProgramOnServices("lt", "velmo-launcher") {}
    void SetUp() override
    {
        ProgramOnServices::SetUp();
        if (IsSkipped())
            return;
        // The installed entry, as the package puts it below the system's data folders.
        installed = fs::path(VELMO_BINARY_DIR) / "app" / "install" / "share";
        ASSERT_TRUE(fs::exists(installed / "applications" / "velmo.desktop"));
        user.env.Set("XDG_DATA_DIRS", installed.string());
        fs::create_directories(Entry().parent_path());
    }
    void TearDown() override
    {
        alice.Quit();
        ProgramOnServices::TearDown();
    }

    fs::path Entry() const { return user.root / "data" / "applications" / "velmo.desktop"; }

    // Waits until the user's entry satisfies `done`, following the renames that replace it.
    bool WaitForEntry(const std::function<bool(const std::string&)>& done)
    {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(watch, Entry().parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
        bool ok = false;
        while (!(ok = done(ReadTextFile(Entry().string()))) && std::chrono::steady_clock::now() < end) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buffer[4096];
                (void)!::read(watch, buffer, sizeof buffer);
            }
        }
        ::close(watch);
        return ok;
    }

    std::string Diagnostics() const
    {
        return "\nentry: " + ReadTextFile(Entry().string()) + "\nprogram: " + ProgramOutput() +
               "\nalice: " + alice.Transcript();
    }

    fs::path installed;
    testsupport::CallPeer alice;
};

TEST_F(LauncherTasksEndToEnd, TheInstalledEntrysUserCopyCarriesTasksThatWorkAndStayAfterExit)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(pki.made);
    ASSERT_TRUE(StartXmpp({"alice"}));
    ASSERT_TRUE(StartWebService({}));
    ASSERT_TRUE(WriteProfile(true));
    ASSERT_TRUE(alice.Start(prosody.Port(), "alice@localhost", "pw-alice"));
    const std::string installedText = ReadTextFile((installed / "applications" / "velmo.desktop").string());
    ASSERT_FALSE(fs::exists(Entry()));
    ASSERT_TRUE(StartProgram()) << Diagnostics();

    // Signed in: the copy in the user's folder carries the program's mark and the signed-in tasks.
    ASSERT_TRUE(WaitForEntry([](const std::string& text) { return ActionExecs(text).count("Busy") != 0; }))
        << Diagnostics();
    const std::string copy = ReadTextFile(Entry().string());
    EXPECT_NE(copy.find("\nX-Velmo-Written=true\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("\nExec=velmo %u\n"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("NoDisplay"), std::string::npos) << copy;
    const testsupport::ToolRun valid = testsupport::RunTool({"desktop-file-validate", Entry().string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(ReadTextFile((installed / "applications" / "velmo.desktop").string()), installedText);
    ASSERT_FALSE(alice.WaitFor("bob@localhost").empty()) << Diagnostics();

    // The desktop runs the "Busy" task's line: alice sees bob busy.
    const std::vector<std::string> busy = ExecArguments(ActionExecs(copy)["Busy"]);
    ASSERT_EQ(busy.size(), 2u) << ActionExecs(copy)["Busy"];
    EXPECT_EQ(fs::canonical(busy[0]), fs::canonical(Program()));
    const testsupport::ToolRun busyRun = testsupport::RunTool(busy);
    EXPECT_EQ(busyRun.status, 0) << busyRun.err;
    EXPECT_TRUE(alice.WaitForPresence("bob@localhost", 1)) << Diagnostics();

    // "Exit" ends the program; the entry keeps its tasks, and they start the program again.
    const testsupport::ToolRun exitRun = testsupport::RunTool(ExecArguments(ActionExecs(copy)["Exit"]));
    EXPECT_EQ(exitRun.status, 0) << exitRun.err;
    ASSERT_GE(velmo.WaitEnded(static_cast<int>(testsupport::kWaitLimitMs)), 0) << Diagnostics();
    const std::map<std::string, std::string> left = ActionExecs(ReadTextFile(Entry().string()));
    ASSERT_EQ(left.count("Settings"), 1u) << Diagnostics();
    std::string error;
    ASSERT_TRUE(velmo.Start(ExecArguments(left.at("Settings")), user.root.string(),
                            (user.root / "velmo.out").string(), &error))
        << error;
    EXPECT_TRUE(apptest::WaitForProgramWindow(velmo, win::ipc::InstanceFolder(), kSingleInstanceName))
        << Diagnostics();
}

TEST_F(LauncherTasksEndToEnd, AHandWrittenEntrySurvivesTheStartAndTheRegisteringSwitches)
{
    const std::string own = "[Desktop Entry]\nType=Application\nName=My Velmo\nExec=/opt/velmo/velmo --mine %u\n"
                            "MimeType=x-scheme-handler/velmo;\n";
    std::ofstream(Entry()) << own;
    ASSERT_TRUE(StartProgram()) << Diagnostics();
    // The command window answers from the program's loop, which runs once the main window has started
    // (and set its signed-out tasks).
    EXPECT_EQ(OutsideProgram({"find"}), (e2e::Lines{"attach 0 3", "ack 1"}));
    EXPECT_EQ(ReadTextFile(Entry().string()), own);
    velmo.Stop();
    // The switches run in a program of their own (a running one would be handed them as a command).
    for (const char* shellSwitch : {"-Register", "-Unregister"}) {
        const testsupport::ToolRun run = testsupport::RunTool({Program(), shellSwitch});
        EXPECT_EQ(run.status, 0) << shellSwitch << ": " << run.err;
        EXPECT_EQ(ReadTextFile(Entry().string()), own) << shellSwitch;
    }
}

} // namespace
