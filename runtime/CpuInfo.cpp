#include "runtime/CpuInfo.h"

#include "platform/threads/Processors.h"

#include <atomic>
#include <cstring>
#include <set>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VELMO_HAVE_CPUID 1
#else
#define VELMO_HAVE_CPUID 0
#endif

namespace {

struct Regs {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

bool HaveCpuid()
{
#if VELMO_HAVE_CPUID
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

Regs CpuId(unsigned leaf)
{
    Regs r;
#if VELMO_HAVE_CPUID
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
#endif
    return r;
}

void VendorText(const Regs& leaf0, char out[13])
{
    // EBX, EDX, ECX: four characters each, first character in the low byte.
    unsigned words[3] = {leaf0.ebx, leaf0.edx, leaf0.ecx};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            out[w * 4 + b] = static_cast<char>((words[w] >> (8 * b)) & 0xFF);
    out[12] = 0;
}

uint64_t TimeStampCounter()
{
#if VELMO_HAVE_CPUID
    return __rdtsc();
#else
    return 0;
#endif
}

} // namespace

// ---- ICPUInfo ----------------------------------------------------------------------------------------

uint64_t ICPUInfo::MeasureFrequency()
{
    if (!HaveCpuid())
        return 0;
    uint64_t clock0 = win::MonotonicRawNanoseconds();
    uint64_t tsc0 = TimeStampCounter();
    for (int i = 0; i < 10; ++i)
        win::YieldCurrentThread();
    uint64_t clock1 = win::MonotonicRawNanoseconds();
    uint64_t tsc1 = TimeStampCounter();
    uint64_t clockDiff = clock1 - clock0;
    if (clockDiff == 0 || tsc1 <= tsc0)
        return 0;
    unsigned __int128 ticks = static_cast<unsigned __int128>(tsc1 - tsc0) * 1000000000u / clockDiff;
    return static_cast<uint64_t>(ticks);
}

const char* ICPUInfo::GetVendor()
{
    static thread_local char vendor[13];
    vendor[0] = 0;
    if (HaveCpuid())
        VendorText(CpuId(0), vendor);
    return vendor;
}

int ICPUInfo::GetCpuCounts(int16_t& logicalPerPackage, int16_t& physicalCount)
{
    logicalPerPackage = 0;
    physicalCount = static_cast<int16_t>(win::OnlineProcessorCount());

    Regs leaf1 = HaveCpuid() ? CpuId(1) : Regs{};
    if (!(leaf1.edx & (1u << 28))) {
        logicalPerPackage = 1; // no hyper-threading support
        return 0;
    }
    logicalPerPackage = static_cast<int16_t>((leaf1.ebx >> 16) & 0xFF);
    if (logicalPerPackage < 1)
        return 0;

    // The APIC identifier's low bits number the logical processors of a package.
    unsigned shift = 0;
    for (unsigned v = 1; v < static_cast<unsigned>(logicalPerPackage) && shift < 8; v <<= 1)
        ++shift;
    unsigned mask = 0xFFu << shift;

    const std::vector<int> allowed = win::AllowedProcessors();
    if (allowed.empty())
        return 0;
    if (allowed != win::OnlineProcessors()) {
        physicalCount = 255;
        return 4;
    }

    // Visit every processor in turn (only this thread moves) and read its APIC identifier there.
    bool shared = false;
    std::set<unsigned> packages;
    for (int c : allowed) {
        if (!win::SetCurrentThreadProcessors({c}))
            continue;
        win::YieldCurrentThread();
        unsigned apicId = (CpuId(1).ebx >> 24) & 0xFF;
        if (apicId & ~mask)
            shared = true;
        packages.insert((apicId & mask) >> shift);
    }
    win::SetCurrentThreadProcessors(allowed);

    if (logicalPerPackage == 1)
        return 0;
    if (shared) {
        // One package per distinct upper part of the identifiers seen.
        physicalCount = static_cast<int16_t>(packages.empty() ? 1 : packages.size());
        return 1;
    }
    return 0;
}

// ---- CPUAssembly ---------------------------------------------------------------------------------

CPUAssembly::CPUAssembly() { Clear(); }

void CPUAssembly::Clear()
{
    std::memset(m_vendor, 0, sizeof m_vendor);
    std::memset(m_name, 0, sizeof m_name);
    m_frequency = 0;
    m_family = m_model = m_stepping = m_extFamily = m_extModel = 0;
    m_physicalCount = 0;
    m_logicalPerPackage = 0;
    m_features = 0;
    m_countStatus = 0;
}

void CPUAssembly::Identify(const char vendor[12], DWORD signature, DWORD featureEdx, DWORD extendedEdx)
{
    std::memcpy(m_vendor, vendor, 12);
    m_vendor[12] = 0;
    m_features = 0;
    if (featureEdx & (1u << 23))
        m_features |= FEATURE_MMX;
    if (featureEdx & (1u << 25))
        m_features |= FEATURE_SSE;
    if (featureEdx & (1u << 26))
        m_features |= FEATURE_SSE2;
    if (extendedEdx & (1u << 31))
        m_features |= FEATURE_3DNOW;
    m_stepping = static_cast<WORD>(signature & 0xF);
    m_model = static_cast<WORD>((signature >> 4) & 0xF);
    m_family = static_cast<WORD>((signature >> 8) & 0xF);
    m_extModel = static_cast<WORD>((signature >> 16) & 0xF);
    m_extFamily = (m_family == 15 || m_family == 0) ? static_cast<WORD>((signature >> 16) & 0xFF0) : 0;

    const char* name = NameFromTable(m_vendor, m_family, m_model, m_extFamily, m_extModel);
    std::strncpy(m_name, name, sizeof m_name - 1);
    m_name[sizeof m_name - 1] = 0;
}

bool CPUAssembly::Detect()
{
    if (!HaveCpuid())
        return false;
    Clear();
    Regs leaf0 = CpuId(0);
    Regs leaf1 = leaf0.eax >= 1 ? CpuId(1) : Regs{};
    Regs ext = CpuId(0x80000000u);
    Regs ext1 = ext.eax >= 0x80000001u ? CpuId(0x80000001u) : Regs{};
    char vendor[13];
    VendorText(leaf0, vendor);
    Identify(vendor, leaf1.eax, leaf1.edx, ext1.edx);
    m_frequency = MeasureFrequency();
    m_countStatus = GetCpuCounts(m_logicalPerPackage, m_physicalCount);
    return true;
}

const char* CPUAssembly::NameFromTable(const char* vendor, WORD family, WORD model, WORD extFamily,
                                       WORD extModel)
{
    const std::string v = vendor ? vendor : "";
    if (v == "GenuineIntel") {
        switch (family) {
        case 0:
            return "INTEL Itanium 2 DC (IA-64)";
        case 4:
            switch (model) {
            case 0: return "INTEL 486 DX-25/33";
            case 1: return "INTEL 486 DX-50";
            case 2: return "INTEL 486 SX";
            case 3: return "INTEL 486 DX2";
            case 4: return "INTEL 486 SL";
            case 5: return "INTEL 486 SX2";
            case 7: return "INTEL 486 DX2-WB";
            case 8: return "INTEL 486 DX4";
            case 9: return "INTEL 486 DX4-WB";
            }
            break;
        case 5:
            switch (model) {
            case 0: return "INTEL Pentium 60/66 A-step";
            case 1: return "INTEL Pentium 60/66";
            case 2: return "INTEL Pentium 75-200";
            case 3: return "INTEL OverDrive PODP5V83";
            case 4: return "INTEL Pentium MMX";
            case 7: return "INTEL Mobile Pentium 75-200";
            case 8: return "INTEL Mobile Pentium MMX";
            }
            break;
        case 6:
            switch (model) {
            case 1: return "INTEL  Pentium Pro A-Step";
            case 2: return "INTEL  Pentium Pro";
            case 3: return "INTEL  Pentium II Klamath";
            case 5: return "INTEL  Pentium II Deschutes";
            case 6:
                if (extModel == 0) return "INTEL Celeron Mendocino";
                if (extModel == 1) return "INTEL Celeron (65nm)";
                break;
            case 7:
                if (extModel == 0) return "INTEL  Pentium III Katmai";
                if (extModel == 1) return "INTEL Core2 Extreme (45nm)";
                break;
            case 8: return "INTEL  Pentium III Coppermine";
            case 9: return "INTEL  Mobile Pentium III";
            case 10: return "INTEL  Pentium III (0.18um)";
            case 11: return "INTEL  Pentium III (0.13um)";
            case 13: return "INTEL  Mobile Pentium (0.09um)";
            case 14: return "INTEL  Mobile Pentium DC (65nm)";
            case 15:
                if (extModel == 0) return "INTEL Core2 DC (65nm)";
                if (extModel == 1) return "INTEL Core2 SC (65nm)";
                if (extModel == 2) return "INTEL Core2 DC (45nm)";
                break;
            }
            return "INTEL Itanium";
        case 7:
            return "INTEL Itanium";
        case 15:
            if (extFamily == 0) {
                // Narrow texts are UTF-8 here, so the micro sign takes two bytes.
                if (extModel == 0 || extModel == 1) return "INTEL Pentium IV (0.18 \xC2\xB5m)";
                if (extModel == 2) return "INTEL Pentium IV (0.13 \xC2\xB5m)";
                if (extModel == 3) return "INTEL Pentium IV (0.09 \xC2\xB5m)";
            } else if (extFamily == 1) {
                return "INTEL Itanium 2 (IA-64)";
            }
            break;
        }
        return "unknown";
    }
    if (v == "AuthenticAMD") {
        switch (family) {
        case 4:
            switch (model) {
            case 3: return "AMD 486 DX2";
            case 7: return "AMD 486 DX2-WB";
            case 8: return "AMD 486 DX4";
            case 9: return "AMD 486 DX4-WB";
            case 14: return "AMD Am5x86-WT";
            case 15: return "AMD Am5x86-WB";
            }
            break;
        case 5:
            switch (model) {
            case 0: return "AMD K5 SSA5";
            case 1: case 2: case 3: return "AMD K5";
            case 6: case 7: return "AMD K6";
            case 8: return "AMD K6-2";
            case 9: return "AMD K6-3";
            case 13: return "AMD K6-3+";
            }
            break;
        case 6:
            switch (model) {
            case 0: case 1: return "AMD Athlon (25um)";
            case 2: return "AMD Athlon (18um)";
            case 3: return "AMD Duron";
            case 4: return "AMD Athlon Thunderbird";
            case 6: return "AMD Athlon Palamino";
            case 7: return "AMD Duron Morgan";
            case 8: return "AMD Athlon Thoroughbred";
            case 10: return "AMD Athlon Barton";
            }
            break;
        case 15:
            if (extFamily == 0) {
                if (extModel == 4) return "AMD Athlon 64";
                if (extModel == 5) return "AMD Athlon 64FX Operon";
            }
            break;
        }
        return "unknown";
    }
    if (v == "CyrixInstead")
        return "Cyrix";
    if (v == "CentaurHauls")
        return "Centaur";
    return "unknown";
}

// ---- the fast-processor test -------------------------------------------------------------------------

bool IsFastCpuFor(int family, int model, DWORD clockMHz)
{
    if (family > 6)
        return true;
    if (family == 6 && model > 9)
        return true;
    return family == 6 && model == 9 && clockMHz >= 1800;
}

namespace {

// -1: the processor it runs on; 0 or 1: the answer for the processor a test chose.
std::atomic<int> g_testCpuFast{-1};

} // namespace

void SetCpuForTesting(int family, int model, DWORD clockMHz)
{
    g_testCpuFast.store(IsFastCpuFor(family, model, clockMHz) ? 1 : 0, std::memory_order_release);
}

void ResetCpuForTesting() { g_testCpuFast.store(-1, std::memory_order_release); }

bool IsFastCpu()
{
    if (const int chosen = g_testCpuFast.load(std::memory_order_acquire); chosen >= 0)
        return chosen != 0;
    static std::atomic<int> cached{-1};
    int known = cached.load(std::memory_order_acquire);
    if (known >= 0)
        return known != 0;
    bool fast = false;
    try {
        CPUAssembly cpu;
        if (cpu.Detect())
            fast = IsFastCpuFor(static_cast<int16_t>(cpu.GetFamily()), static_cast<int32_t>(cpu.GetModel()),
                                cpu.GetClockMHz());
        // Without CPUID there is no processor level to go by: the processor counts as slow.
    } catch (...) {
        return false; // not cached: the next call tests again
    }
    cached.store(fast ? 1 : 0, std::memory_order_release);
    return fast;
}
