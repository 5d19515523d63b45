// A process's peak resident memory and its threads, read from /proc, for the benchmarks that report
// them beside their figures (counters "vmhwm_mb" and "threads", which bench/report.py prints).
#pragma once

#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace velmo_bench {

struct ProcessMemory {
    double peakMb = 0; // VmHWM
    int threads = 0;
};

// False when the process is gone or its status could not be read.
inline bool ReadProcessMemory(pid_t pid, ProcessMemory& out)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool peak = false, counted = false;
    for (std::string line; std::getline(status, line);) {
        long long kb = 0;
        if (std::sscanf(line.c_str(), "VmHWM: %lld kB", &kb) == 1) {
            out.peakMb = static_cast<double>(kb) / 1024.0;
            peak = true;
        } else if (std::sscanf(line.c_str(), "Threads: %d", &out.threads) == 1) {
            counted = true;
        }
    }
    return peak && counted;
}

inline void SetMemoryCounters(benchmark::State& state, const ProcessMemory& m)
{
    state.counters["vmhwm_mb"] = m.peakMb;
    state.counters["threads"] = m.threads;
}

} // namespace velmo_bench
