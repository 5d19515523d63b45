// The processors of this machine as the scheduler numbers them, and the calling thread's place among
// them (the processor-affinity calls), for code that reads facts of each processor in turn; and the
// clock such code measures rates against.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace win {

// A processor list in the kernel's text form ("0-3,5,7-8"), ascending as written; the list ends at the
// first thing that is not a number or a range. Numbers from kMaxProcessors on are left out.
constexpr int kMaxProcessors = 1024;
std::vector<int> ParseProcessorList(std::string_view text);

// The processors on line (/sys/devices/system/cpu/online); when that cannot be read, the first ones up
// to the count the system reports.
std::vector<int> OnlineProcessors();
// How many processors are on line, as the system reports it; at least 1.
int OnlineProcessorCount();

// The processors this process may run on, ascending; empty when the system does not say.
std::vector<int> AllowedProcessors();
// Lets the calling thread run on `processors` only; false when the system refuses.
bool SetCurrentThreadProcessors(const std::vector<int>& processors);
// Gives the rest of the calling thread's time slice to another thread (after a move, the thread then
// runs on its new processor).
void YieldCurrentThread();

// Nanoseconds of the monotonic clock that time adjustment does not slew.
uint64_t MonotonicRawNanoseconds();

} // namespace win
