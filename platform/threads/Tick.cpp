#include "platform/threads/Tick.h"

#include <atomic>
#include <chrono>

namespace win {
namespace {
std::atomic<int64_t> g_offset{0};
std::atomic<bool> g_frozen{false};
std::atomic<int64_t> g_frozenAt{0};

int64_t RawMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

int64_t TickCount64()
{
    const int64_t base = g_frozen.load(std::memory_order_acquire) ? g_frozenAt.load(std::memory_order_relaxed)
                                                                  : RawMilliseconds();
    return base + g_offset.load(std::memory_order_relaxed);
}

void FreezeTickClock(bool frozen)
{
    if (frozen == g_frozen.load(std::memory_order_relaxed))
        return;
    if (frozen) {
        g_frozenAt.store(RawMilliseconds(), std::memory_order_relaxed);
        g_frozen.store(true, std::memory_order_release);
    } else {
        // Go on from the frozen reading: the clock never goes back.
        g_offset.fetch_add(g_frozenAt.load(std::memory_order_relaxed) - RawMilliseconds(), std::memory_order_relaxed);
        g_frozen.store(false, std::memory_order_release);
    }
}

int64_t RealTickCount64() { return RawMilliseconds(); }

void SetTickOffset(int64_t offset) { g_offset.store(offset, std::memory_order_relaxed); }

int64_t GetTickOffset() { return g_offset.load(std::memory_order_relaxed); }

int64_t TickOffsetFor(DWORD value)
{
    // The smallest non-negative offset whose low 32 bits land on `value`.
    const uint32_t raw = static_cast<uint32_t>(TickCount64() - g_offset.load(std::memory_order_relaxed));
    return static_cast<int64_t>(static_cast<uint32_t>(value - raw));
}

} // namespace win

DWORD timeGetTime() { return static_cast<DWORD>(win::TickCount64()); }
DWORD GetTickCount() { return static_cast<DWORD>(win::TickCount64()); }
ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(win::TickCount64()); }
