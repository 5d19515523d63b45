#include "runtime/CpuUsageProbe.h"

#include "testing/PipeProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

class StatFile : public ::testing::Test {
protected:
    void Write(const std::string& cpuLine)
    {
        std::ofstream(path) << "intr 5 6\n" << cpuLine << "\ncpu0 1 2 3 4 5 6 7 8 9 10\n";
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string path = ::testing::TempDir() + "cpu_stat_" + std::to_string(::getpid());
};

TEST_F(StatFile, TwoReadingsGiveTheBusyShareOfTheTimeBetween)
{
    //           user nice system idle iowait irq softirq steal
    Write("cpu  100 20 30 400 50 5 5 99");
    CpuUsageProbe probe(path);
    // +60 user, +20 nice, +10 system, +90 idle, +10 iowait, +5 irq, +5 softirq: 200 in all, 100 idle.
    Write("cpu  160 40 40 490 60 10 10 500");
    EXPECT_FLOAT_EQ(probe.GetSystemUsage(), 50.0f);
    Write("cpu  160 40 40 590 60 10 10 500");
    EXPECT_FLOAT_EQ(probe.GetSystemUsage(), 0.0f) << "only idle time passed";
    Write("cpu  260 40 40 590 60 10 10 500");
    EXPECT_FLOAT_EQ(probe.GetSystemUsage(), 100.0f);
    EXPECT_FLOAT_EQ(probe.GetSystemUsage(), 0.0f) << "no time passed";
}

TEST_F(StatFile, WithoutAnEarlierReadingOrAReadableFileTheResultIsZero)
{
    const char* unreadable[] = {"cpu0 1 2 3 4 5 6 7", "cpu  1 2 3", "garbage"};
    for (const char* line : unreadable) {
        Write(line);
        CpuUsageProbe probe(path);
        Write("cpu  100 20 30 400 50 5 5");
        EXPECT_FLOAT_EQ(probe.GetSystemUsage(), 0.0f) << line << ": previous kernel time 0";
        Write("cpu  200 20 30 400 50 5 5");
        EXPECT_FLOAT_EQ(probe.GetSystemUsage(), 100.0f) << line << ": measured from the second reading";
    }
    CpuUsageProbe missing(path + ".none");
    EXPECT_FLOAT_EQ(missing.GetSystemUsage(), 0.0f);
    EXPECT_FLOAT_EQ(missing.GetSystemUsage(), 0.0f);
}

TEST(CpuUsageProbe, ARealReadingWhileAThreadSpinsIsAboveZero)
{
    CpuUsageProbe probe;
    const CpuUsageProbe::Times start = CpuUsageProbe::Read("/proc/stat");
    ASSERT_GT(start.kernel, 0u);
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        volatile uint64_t n = 0;
        while (!stop.load(std::memory_order_relaxed))
            n = n + 1;
    });
    // Wait until the kernel has counted busy time, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    bool busy = false;
    while (!busy && std::chrono::steady_clock::now() < deadline) {
        const CpuUsageProbe::Times now = CpuUsageProbe::Read("/proc/stat");
        busy = (now.kernel - now.idle) + now.user > (start.kernel - start.idle) + start.user;
        std::this_thread::yield();
    }
    stop = true;
    spinner.join();
    ASSERT_TRUE(busy);
    const float usage = probe.GetSystemUsage();
    EXPECT_GT(usage, 0.0f);
    EXPECT_LE(usage, 100.0f);
}

// A spinner on every core this process may run on: one child per core of its affinity mask that dies
// with its parent (so none outlives the test), then "spinning N" once all run, N being the cores'
// worth of time they can take (fewer where the control group's CPU quota allows less), and the end
// when its input closes. A run pinned to a few of the machine's cores, or a container limited to
// them, keeps the rest of the machine idle, and the probe reads the whole machine.
constexpr char kSpinAllCores[] = R"(import ctypes, os, signal, sys
parent = os.getpid()
cores = len(os.sched_getaffinity(0)) or 1
worth = float(cores)
try:
    quota, period = open("/sys/fs/cgroup/cpu.max").read().split()
    if quota != "max":
        worth = min(worth, int(quota) / int(period))
except (OSError, ValueError):
    pass
for _ in range(cores):
    if os.fork() == 0:
        ctypes.CDLL(None).prctl(1, signal.SIGKILL)
        if os.getppid() != parent:
            os._exit(0)
        while True:
            pass
print("spinning", worth, flush=True)
sys.stdin.read()
)";

// With every core the process may use busy in a child process, the real statistics read above 90
// percent of those cores' share of the machine: readings over windows of at least 20 clock ticks a
// core are taken until one is, bounded.
TEST(CpuUsageProbe, EveryCoreSpinningReadsAbove90PercentOfTheCoresSpun)
{
    testsupport::PipeProcess spinner;
    ASSERT_TRUE(spinner.Start({"/usr/bin/python3", "-c", kSpinAllCores}));
    std::string line;
    ASSERT_TRUE(spinner.ReadLine(line)) << spinner.Transcript();
    ASSERT_EQ(line.rfind("spinning ", 0), 0u) << line;
    const double worth = std::stod(line.substr(9));
    const long online = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    ASSERT_GT(worth, 0.0);
    ASSERT_LE(worth, static_cast<double>(online));
    const float expected = static_cast<float>(90.0 * worth / static_cast<double>(online));
    const uint64_t window = 20u * static_cast<uint64_t>(online);
    auto total = [] {
        const CpuUsageProbe::Times t = CpuUsageProbe::Read("/proc/stat");
        return t.kernel + t.user;
    };
    CpuUsageProbe probe;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    float usage = 0.0f;
    while (usage <= expected && std::chrono::steady_clock::now() < deadline) {
        const uint64_t start = total();
        while (total() < start + window && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        usage = probe.GetSystemUsage();
    }
    EXPECT_GT(usage, expected) << worth << " of " << online << " cores spun";
    EXPECT_LE(usage, 100.0f);
}

} // namespace
