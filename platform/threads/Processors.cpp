#include "platform/threads/Processors.h"

#include <fstream>
#include <string>

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace win {

std::vector<int> ParseProcessorList(std::string_view text)
{
    std::vector<int> out;
    size_t at = 0;
    const auto number = [&](long& value) {
        const size_t start = at;
        value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (value <= kMaxProcessors)
                value = value * 10 + (text[at] - '0');
            ++at;
        }
        return at > start;
    };
    for (;;) {
        long from = 0;
        if (!number(from))
            break;
        long to = from;
        if (at < text.size() && text[at] == '-') {
            ++at;
            if (!number(to))
                break;
        }
        for (long c = from; c <= to && c < kMaxProcessors; ++c)
            out.push_back(static_cast<int>(c));
        if (at >= text.size() || text[at] != ',')
            break;
        ++at;
    }
    return out;
}

int OnlineProcessorCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : n > kMaxProcessors ? kMaxProcessors : static_cast<int>(n);
}

std::vector<int> OnlineProcessors()
{
    std::ifstream file("/sys/devices/system/cpu/online");
    std::string line;
    if (std::getline(file, line)) {
        std::vector<int> listed = ParseProcessorList(line);
        if (!listed.empty())
            return listed;
    }
    std::vector<int> first;
    for (int c = 0, n = OnlineProcessorCount(); c < n; ++c)
        first.push_back(c);
    return first;
}

std::vector<int> AllowedProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return {};
    std::vector<int> out;
    for (int c = 0; c < CPU_SETSIZE && c < kMaxProcessors; ++c)
        if (CPU_ISSET(c, &allowed))
            out.push_back(c);
    return out;
}

bool SetCurrentThreadProcessors(const std::vector<int>& processors)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : processors)
        if (c >= 0 && c < CPU_SETSIZE)
            CPU_SET(c, &set);
    return CPU_COUNT(&set) > 0 && ::sched_setaffinity(0, sizeof set, &set) == 0;
}

void YieldCurrentThread() { ::sched_yield(); }

uint64_t MonotonicRawNanoseconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

} // namespace win
