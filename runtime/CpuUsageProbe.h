// How busy all processors of the machine are: the share of processor time spent outside the idle
// task since the previous reading, from the aggregate "cpu" line of the kernel's statistics file.
// One owner, one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CpuUsageProbe {
public:
    // Takes the first reading, so that the first GetSystemUsage measures from here. `statPath` is the
    // statistics file ("/proc/stat").
    explicit CpuUsageProbe(std::string statPath = "/proc/stat");

    // Percent (0 to 100) of processor time in use since the previous call (or construction). 0 when
    // there was no earlier reading (an unreadable file reads as all zero) or no time passed.
    float GetSystemUsage();

    struct Times {
        uint64_t idle = 0;   // idle + iowait
        uint64_t kernel = 0; // system + irq + softirq, idle included
        uint64_t user = 0;   // user + nice
    };
    // One reading of the file; all zero when it cannot be read or has no "cpu" line.
    static Times Read(const std::string& statPath);
    // The reading of the file's text: its first "cpu" line with at least seven numbers; all zero when
    // there is none (sums wrap rather than fail on absurd values).
    static Times Parse(std::string_view text);

private:
    std::string m_path;
    Times m_previous;
};
