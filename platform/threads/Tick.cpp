#include "platform/threads/Tick.h"

#include <atomic>
#include <chrono>

namespace win {
namespace {
std::atomic<int64_t> g_offset{0};

int64_t RawMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

int64_t TickCount64() { return RawMilliseconds() + g_offset.load(std::memory_order_relaxed); }

void SetTickOffset(int64_t offset) { g_offset.store(offset, std::memory_order_relaxed); }

int64_t GetTickOffset() { return g_offset.load(std::memory_order_relaxed); }

int64_t TickOffsetFor(DWORD value)
{
    // The smallest non-negative offset whose low 32 bits land on `value`.
    const uint32_t raw = static_cast<uint32_t>(RawMilliseconds());
    return static_cast<int64_t>(static_cast<uint32_t>(value - raw));
}

} // namespace win

DWORD timeGetTime() { return static_cast<DWORD>(win::TickCount64()); }
DWORD GetTickCount() { return static_cast<DWORD>(win::TickCount64()); }
ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(win::TickCount64()); }
