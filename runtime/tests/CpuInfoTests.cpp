#include "runtime/CpuInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace {

// The first processor's fields of /proc/cpuinfo, and the distinct package ids of all processors.
struct ProcCpuInfo {
    std::map<std::string, std::string> fields;
    std::set<std::string> packages;
    int processors = 0;
};

ProcCpuInfo ReadProcCpuInfo()
{
    ProcCpuInfo info;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : "";
        if (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        if (key == "processor")
            ++info.processors;
        if (key == "physical id")
            info.packages.insert(value);
        if (info.processors == 1 && !info.fields.count(key))
            info.fields[key] = value;
    }
    return info;
}

bool HasFlag(const ProcCpuInfo& info, const std::string& flag)
{
    auto it = info.fields.find("flags");
    if (it == info.fields.end())
        return false;
    std::istringstream words(it->second);
    std::string w;
    while (words >> w)
        if (w == flag)
            return true;
    return false;
}

bool SameMask(const cpu_set_t& a, const cpu_set_t& b) { return CPU_EQUAL(&a, &b); }

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kX86 = true;
#else
constexpr bool kX86 = false;
#endif

} // namespace

TEST(CpuInfo, DetectAgreesWithTheKernelsView)
{
    if (!kX86)
        GTEST_SKIP() << "no CPUID on this architecture";
    CPUAssembly cpu;
    ASSERT_TRUE(cpu.Detect());
    ProcCpuInfo proc = ReadProcCpuInfo();
    if (proc.fields.count("vendor_id")) {
        EXPECT_EQ(std::string(cpu.GetVendor()), proc.fields["vendor_id"]);
    }
    EXPECT_EQ(std::string(cpu.GetVendor()), std::string(static_cast<ICPUInfo&>(cpu).ICPUInfo::GetVendor()));

    if (proc.fields.count("cpu family")) {
        int family = std::stoi(proc.fields["cpu family"]);
        // The kernel adds the extended family to family 15.
        EXPECT_EQ(cpu.GetFamily() == 15 ? 15 + cpu.GetExtendedFamily() / 16 : cpu.GetFamily(), family);
        if (cpu.GetFamily() == 6 || cpu.GetFamily() == 15) {
            EXPECT_EQ(static_cast<int>(cpu.GetModel()), std::stoi(proc.fields["model"]));
        }
        EXPECT_EQ(static_cast<int>(cpu.GetStepping()), std::stoi(proc.fields["stepping"]));
    }
    if (proc.fields.count("flags")) {
        EXPECT_EQ(cpu.HasMMX() != 0, HasFlag(proc, "mmx"));
        EXPECT_EQ(cpu.HasSSE() != 0, HasFlag(proc, "sse"));
        EXPECT_EQ(cpu.HasSSE2() != 0, HasFlag(proc, "sse2"));
        EXPECT_EQ(cpu.Has3DNow() != 0, HasFlag(proc, "3dnow"));
    }
    EXPECT_GT(cpu.GetFrequency(), 0u);
    EXPECT_EQ(cpu.GetClockMHz(), static_cast<DWORD>(cpu.GetFrequency() >> 20));
    EXPECT_NE(std::string(cpu.GetName()), "");
}

TEST(CpuInfo, CountsFollowAffinityAndPackages)
{
    if (!kX86)
        GTEST_SKIP() << "no CPUID on this architecture";
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);

    CPUAssembly cpu;
    int16_t logical = 0, physical = 0;
    int result = cpu.GetCpuCounts(logical, physical);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(SameMask(before, after)) << "the thread's affinity is restored";

    EXPECT_TRUE(result == 0 || result == 1 || result == 4) << result;
    EXPECT_GE(logical, 1);
    if (result == 4) {
        EXPECT_EQ(physical, 255);
        EXPECT_LT(CPU_COUNT(&before), online);
    } else {
        EXPECT_GE(physical, 1);
        EXPECT_LE(physical, online);
        if (result == 1) {
            // Several logical processors share a package: one count per package the kernel sees.
            EXPECT_EQ(CPU_COUNT(&before), online);
            ProcCpuInfo proc = ReadProcCpuInfo();
            if (!proc.packages.empty()) {
                EXPECT_EQ(static_cast<size_t>(physical), proc.packages.size());
            }
        } else {
            EXPECT_EQ(physical, online);
        }
    }
}

TEST(CpuInfo, NarrowAffinityReportsUnknownPhysicalCount)
{
    if (!kX86)
        GTEST_SKIP() << "no CPUID on this architecture";
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "needs two processors to narrow the affinity";

    // Narrow a thread of our own to its first processor; the test thread keeps its mask.
    int result = -1;
    int16_t logical = 0, physical = 0;
    DWORD reported = 0;
    bool narrowed = false, restored = false;
    std::thread t([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) {
                CPU_SET(c, &one);
                break;
            }
        narrowed = sched_setaffinity(0, sizeof one, &one) == 0;
        CPUAssembly cpu;
        result = cpu.GetCpuCounts(logical, physical);
        cpu.Detect();
        reported = cpu.GetPhysicalCount();
        cpu_set_t now;
        restored = sched_getaffinity(0, sizeof now, &now) == 0 && CPU_EQUAL(&now, &one);
    });
    t.join();
    ASSERT_TRUE(narrowed);
    ProcCpuInfo proc = ReadProcCpuInfo();
    bool htt = proc.fields.count("flags") == 0 || HasFlag(proc, "ht");
    if (!htt)
        GTEST_SKIP() << "no hyper-threading flag: the affinity is not examined";
    EXPECT_EQ(result, 4);
    EXPECT_EQ(physical, 255);
    EXPECT_EQ(reported, 255u);
    EXPECT_TRUE(restored);
}

TEST(CpuInfo, IdentifiesProcessorsFromTheirSignature)
{
    struct Case {
        const char* vendor;
        DWORD signature;
        const char* name;
        WORD family;
        DWORD model;
    };
    const Case cases[] = {
        {"GenuineIntel", 0x000106F2, "INTEL Core2 SC (65nm)", 6, 31},
        {"GenuineIntel", 0x000006F6, "INTEL Core2 DC (65nm)", 6, 15},
        {"GenuineIntel", 0x00010676, "INTEL Core2 Extreme (45nm)", 6, 23},
        {"GenuineIntel", 0x00000665, "INTEL Celeron Mendocino", 6, 6},
        {"GenuineIntel", 0x00020665, "INTEL Itanium", 6, 38},
        {"GenuineIntel", 0x000906EA, "INTEL  Mobile Pentium DC (65nm)", 6, 158},
        {"GenuineIntel", 0x00000695, "INTEL  Mobile Pentium III", 6, 9},
        {"GenuineIntel", 0x00000640, "INTEL Itanium", 6, 4},
        {"GenuineIntel", 0x00000480, "INTEL 486 DX4", 4, 8},
        {"GenuineIntel", 0x00000460, "unknown", 4, 6},
        {"GenuineIntel", 0x00000000, "INTEL Itanium 2 DC (IA-64)", 0, 0},
        {"GenuineIntel", 0x00000700, "INTEL Itanium", 7, 0},
        {"GenuineIntel", 0x00000F29, "INTEL Pentium IV (0.18 \xC2\xB5m)", 15, 2},
        {"GenuineIntel", 0x00020F29, "INTEL Pentium IV (0.13 \xC2\xB5m)", 15, 34},
        {"GenuineIntel", 0x00030F41, "INTEL Pentium IV (0.09 \xC2\xB5m)", 15, 52},
        {"GenuineIntel", 0x00040F41, "unknown", 15, 68},
        {"GenuineIntel", 0x00100F00, "unknown", 15, 0}, // the extended-family field holds 16, never 1
        {"AuthenticAMD", 0x00000580, "AMD K6-2", 5, 8},
        {"AuthenticAMD", 0x00000520, "AMD K5", 5, 2},
        {"AuthenticAMD", 0x000006A0, "AMD Athlon Barton", 6, 10},
        {"AuthenticAMD", 0x00040F10, "AMD Athlon 64", 15, 65},
        {"AuthenticAMD", 0x00050F10, "AMD Athlon 64FX Operon", 15, 81},
        {"AuthenticAMD", 0x00A00F11, "unknown", 15, 1},
        {"CyrixInstead", 0x00000520, "Cyrix", 5, 2},
        {"CentaurHauls", 0x000006A9, "Centaur", 6, 10},
        {"GenuineTMx86", 0x00000543, "unknown", 5, 4},
    };
    for (const Case& c : cases) {
        CPUAssembly cpu;
        cpu.Identify(c.vendor, c.signature, 0, 0);
        EXPECT_STREQ(cpu.GetName(), c.name) << c.vendor << " " << std::hex << c.signature;
        EXPECT_EQ(cpu.GetFamily(), c.family) << std::hex << c.signature;
        EXPECT_EQ(cpu.GetModel(), c.model) << std::hex << c.signature;
        EXPECT_EQ(cpu.GetStepping(), c.signature & 0xF);
        EXPECT_STREQ(cpu.GetVendor(), c.vendor);
    }

    CPUAssembly amd;
    amd.Identify("AuthenticAMD", 0x00A00F11, 0, 0);
    EXPECT_EQ(amd.GetExtendedFamily(), 0xA0);
    CPUAssembly p3;
    p3.Identify("GenuineIntel", 0x00020665, 0, 0);
    EXPECT_EQ(p3.GetExtendedFamily(), 0) << "only families 0 and 15 keep the extended family";
}

TEST(CpuInfo, FeatureBitsMapToTheirFlags)
{
    CPUAssembly cpu;
    cpu.Identify("GenuineIntel", 0x6F6, (1u << 23) | (1u << 26), 0);
    EXPECT_TRUE(cpu.HasMMX());
    EXPECT_FALSE(cpu.HasSSE());
    EXPECT_TRUE(cpu.HasSSE2());
    EXPECT_FALSE(cpu.Has3DNow());
    cpu.Identify("AuthenticAMD", 0x580, 1u << 25, 1u << 31);
    EXPECT_EQ(cpu.GetFeatures(), static_cast<DWORD>(CPUAssembly::FEATURE_SSE | CPUAssembly::FEATURE_3DNOW));
}

TEST(CpuInfo, FastProcessorThresholds)
{
    struct Case {
        int family, model;
        DWORD clock;
        bool fast;
    };
    const Case cases[] = {
        {15, 1, 0, true},     {7, 0, 0, true},       {6, 10, 0, true},  {6, 31, 0, true},
        {6, 9, 1800, true},   {6, 9, 1799, false},   {6, 8, 5000, false}, {5, 20, 9000, false},
        {-1, 50, 9000, false}, {6, -5, 9000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFastCpuFor(c.family, c.model, c.clock), c.fast) << c.family << "/" << c.model << "/" << c.clock;

    // The answer is computed once and then kept.
    bool first = IsFastCpu();
    EXPECT_EQ(IsFastCpu(), first);
    if (kX86) {
        CPUAssembly cpu;
        ASSERT_TRUE(cpu.Detect());
        if (cpu.GetFamily() > 6 || (cpu.GetFamily() == 6 && cpu.GetModel() > 9)) {
            EXPECT_TRUE(first);
        }
    }
}
