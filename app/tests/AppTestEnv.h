// The tests' own user: a temporary home with its runtime, data and config folders, an offscreen
// display and no sound server, set in the environment for the test and the programs it starts.
#pragma once

#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "runtime/ComPtr.h"
#include "runtime/ThreadCtx.h"
#include "platform/ipc/MsgSocket.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace apptest {

class UserFolders {
public:
    // `prefix` keeps the folder short: socket paths in it must fit 108 bytes.
    explicit UserFolders(const std::string& prefix)
    {
        static int serial = 0;
        root = std::filesystem::path(::testing::TempDir()) /
               (prefix + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::remove_all(root);
        for (const char* sub : {"run", "home", "data", "config"})
            std::filesystem::create_directories(root / sub);
        env.Set("XDG_RUNTIME_DIR", (root / "run").string());
        env.Set("HOME", (root / "home").string());
        env.Set("XDG_DATA_HOME", (root / "data").string());
        env.Set("XDG_CONFIG_HOME", (root / "config").string());
        env.Set("XDG_DATA_DIRS", (root / "none").string());
        env.Set("XDG_CONFIG_DIRS", (root / "none").string());
        env.Unset("XDG_CURRENT_DESKTOP");
        env.Set("QT_QPA_PLATFORM", "offscreen");
        env.Set("PULSE_SERVER", "unix:" + (root / "no-pulse").string());
        // The program's relay server listens nowhere: "Port" 443 with 443 not allowed.
        CRegSettings conn;
        if (conn.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\Conn", true, KEY_ALL_ACCESS)) {
            conn.WriteDword(u"Port", 443);
            conn.WriteDword(u"Port443AltInc", 0);
        }
    }
    ~UserFolders() { std::filesystem::remove_all(root); }

    testsupport::EnvGuard env;
    std::filesystem::path root;
};

// Ends a test's log at the end of its scope. The log's writer leaves this thread's runtime data
// behind; the runtime's end releases it.
struct LogStop {
    ~LogStop()
    {
        LogShutdown();
        SysUtilsUninitialize();
    }
};

// Ends this thread's use of its runtime context at the end of its scope: a worker stopped from the
// test's thread (a store's close, a render host's end) made context data for it.
// Runs one disabled test of this binary in a child process set up for the browser engine (no sandbox
// as root, no GPU; the engine frees some objects through a base without a virtual destructor and
// keeps others to the end of the process, which is not ours to check), with the caller's `env`
// settings too, and `extraFlags` as further Chromium switches; the child's test must pass.
inline void RunBrowserEngineChild(testsupport::EnvGuard& env, const std::string& filter,
                                  const std::string& extraFlags = {})
{
    env.Set("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.Set("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-gpu --disable-dev-shm-usage" + (extraFlags.empty() ? "" : " " + extraFlags));
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") +
                                "detect_leaks=0:new_delete_type_mismatch=0");
    const testsupport::ToolRun child =
        testsupport::RunTool({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter});
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out << child.err;
}

struct ThreadCtxRelease {
    ~ThreadCtxRelease()
    {
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        if (ctx)
            ctx->ReleaseThread();
    }
};

// Waits until the window `className` of a started program answers in `folder`, or the program ends.
inline bool WaitForProgramWindow(testsupport::ServerProcess& program, const std::string& folder,
                                 std::u16string_view className)
{
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_ATTRIB);
    bool found = false;
    for (int tries = 0; tries < 1000 && !found && program.IsRunning(); ++tries) {
        found = win::ipc::FindWindow(folder, className);
        pollfd p{watch, POLLIN, 0};
        if (!found && ::poll(&p, 1, 20) == 1) {
            char buffer[4096];
            (void)!::read(watch, buffer, sizeof buffer);
        }
    }
    ::close(watch);
    return found;
}

} // namespace apptest
