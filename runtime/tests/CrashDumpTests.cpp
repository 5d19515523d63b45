#include "platform/threads/Sync.h"
#include "runtime/CrashDump.h"
#include "runtime/WorkerThread.h"
#include "runtime/tests/LogTestSupport.h"
#include "runtime/tests/ThreadTestSupport.h"
#include "testing/WaitLimit.h"

#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::kWaitLimitMs;

extern char** environ;

using namespace log_tests;

namespace {

constexpr const char* kChildMode = "VELMO_CRASH_CHILD";
const std::u16string kMain = kDumpSettingPath;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CrashDumpTest : public LogTest {
protected:
    std::vector<fs::path> Dumps() const
    {
        std::vector<fs::path> dumps;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(LogFolder(), ec))
            if (e.path().extension() == ".dmp")
                dumps.push_back(e.path());
        return dumps;
    }

    // Runs this test binary as a child that crashes the way `mode` says; returns its wait status.
    int RunCrashingChild(const std::string& mode)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, kChildMode, std::strlen(kChildMode)) != 0)
                env.emplace_back(*e);
        env.push_back(std::string(kChildMode) + "=" + mode);
        std::vector<char*> envp;
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=CrashHandlerChild.DISABLED_CrashesAsTheParentAsks";
        std::string alsoDisabled = "--gtest_also_run_disabled_tests";
        char self[] = "runtime_tests";
        char* argv[] = {self, filter.data(), alsoDisabled.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, Root().c_str()); // a core, if any, lands here
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int r = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0)
            return -1;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
};

[[gnu::noinline]] void CrashByFault()
{
#if defined(__x86_64__)
    asm volatile("movl $0, 0x10" ::: "memory"); // a store to an unmapped page
#else
    std::raise(SIGSEGV);
#endif
}

} // namespace

TEST_F(CrashDumpTest, WithoutTheDumpSettingOnlyARecordIsWritten)
{
    LogInit();
    WriteCrashDump(nullptr); // no value at all
    ASSERT_TRUE(SetRegDword(kMain, kDumpSettingValue, 0));
    WriteCrashDump(nullptr);
    LogShutdown();

    EXPECT_TRUE(Dumps().empty());
    const DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.records.size(), 2u);
    for (const LogRecord& r : log.records) {
        EXPECT_EQ(r.text, u"$$$$$$$$$$$$$$$$$$ A DUMP FILE SHOULD HAVE BEEN CREATED $$$$$$$$$$$$$$$$$$$$$$$");
        EXPECT_EQ(r.level, uint32_t(LOG_INFO));
        EXPECT_EQ(r.tag, LogTag("netu"));
        EXPECT_EQ(r.file, u"NetUtils.cpp");
        EXPECT_EQ(r.line, 180u);
    }
}

TEST_F(CrashDumpTest, ADumpRequestedWhileRunningLeavesEveryThreadRunning)
{
    ASSERT_TRUE(SetRegDword(kMain, kDumpSettingValue, 1));
    ComPtr<SYSUtils::ITaskProcessor> worker;
    SYSUtils::CreateWorkerThread(&worker);
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker->Push(thread_tests::Task([started] { SetEvent(started); }));
    ASSERT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(started);

    EXPECT_FALSE(SuspendAllThreads());
    EXPECT_FALSE(ResumeAllThreads());
    LogInit();
    SYSUtils::EXCEPTION_RECORD record;
    record.ExceptionCode = SYSUtils::EXCEPTION_ACCESS_VIOLATION;
    SYSUtils::EXCEPTION_POINTERS pointers;
    pointers.ExceptionRecord = &record;
    WriteCrashDump(&pointers);

    worker->Push(thread_tests::Task([ran] { SetEvent(ran); }));
    EXPECT_EQ(WaitForSingleObject(ran, kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(ran);
    worker.Reset();
    LogShutdown();

    const std::vector<fs::path> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    const std::string name = dumps[0].filename().string();
    ASSERT_EQ(name.size(), 23u) << name;
    const std::string_view shape = "####.##.##_##.##.##.dmp"; // '#' stands for a digit
    for (size_t i = 0; i < name.size(); ++i)
        EXPECT_TRUE(shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0 : name[i] == shape[i])
            << name;
    const std::string dump = ReadText(dumps[0]);
    EXPECT_NE(dump.find("Exception 0xC0000005"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Backtrace of the dumping thread:\n"), std::string::npos);
    EXPECT_NE(dump.find("runtime_tests"), std::string::npos); // frames and the memory map name the program
    EXPECT_NE(dump.find("[stack]"), std::string::npos);
    EXPECT_NE(dump.find("CImplWorkerThre"), std::string::npos); // the thread list

    const DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].text, u"A DUMP FILE CREATED");
    EXPECT_EQ(log.records[0].line, 253u);
    EXPECT_EQ(log.records[0].level, uint32_t(LOG_INFO));
}

TEST_F(CrashDumpTest, ACrashingChildLeavesADumpWithABacktraceWhenDumpIsSet)
{
    struct Case {
        const char* mode;
        DWORD dump;
        int signal;
    } cases[] = {
        {"fault", 1, SIGSEGV},
        {"abort", 1, SIGABRT},
        {"fault", 0, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " with Dump " + std::to_string(c.dump));
        std::error_code ec;
        fs::remove_all(LogFolder(), ec);
        ASSERT_TRUE(SetRegDword(kMain, kDumpSettingValue, c.dump));
        const int status = RunCrashingChild(c.mode);
        // The signal went on to its default action: the child ended by it, as for a core.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const std::vector<fs::path> dumps = Dumps();
        if (c.dump == 0) {
            EXPECT_TRUE(dumps.empty());
            continue;
        }
        ASSERT_EQ(dumps.size(), 1u);
        const std::string dump = ReadText(dumps[0]);
        const std::string signal = c.signal == SIGSEGV ? "Signal 11 (SIGSEGV)" : "Signal 6 (SIGABRT)";
        EXPECT_NE(dump.find(signal), std::string::npos) << dump;
        const size_t trace = dump.find("Backtrace of the dumping thread:\n");
        ASSERT_NE(trace, std::string::npos) << dump;
        const size_t threads = dump.find("\nThreads:\n", trace);
        ASSERT_NE(threads, std::string::npos);
        const std::string frames = dump.substr(trace, threads - trace);
        EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 4) << frames;
        EXPECT_NE(frames.find("runtime_tests"), std::string::npos) << frames;
        EXPECT_NE(dump.find("\nMemory map:\n"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(Root() + "/core"));
}

// The child of the test above: crashes with the crash handler installed. Disabled so that it runs
// only when the parent starts it.
TEST(CrashHandlerChild, DISABLED_CrashesAsTheParentAsks)
{
    const char* mode = std::getenv(kChildMode);
    if (!mode)
        GTEST_SKIP() << "runs only as the child of the crash-handler tests";
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The signals' own defaults behind the handler, whatever the test tools installed.
    std::signal(SIGSEGV, SIG_DFL);
    std::signal(SIGABRT, SIG_DFL);
    SysUtilsInitialize();
    LogInit();
    InstallCrashHandler();
    if (std::strcmp(mode, "abort") == 0)
        std::abort();
    CrashByFault();
    _exit(3); // not reached
}
