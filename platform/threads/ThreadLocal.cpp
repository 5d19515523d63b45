#include "platform/threads/ThreadLocal.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

constexpr DWORD kSlots = 1088;

// Each slot's generation: odd while allocated. A thread's stored value counts only when it was
// stored under the slot's current generation, so a freed and reused index starts empty everywhere.
std::atomic<uint32_t> g_generation[kSlots];
std::mutex g_allocLock;

struct Entry {
    uint32_t generation = 0;
    void* value = nullptr;
};
thread_local std::vector<Entry> t_values;

bool Allocated(DWORD index, uint32_t& generation)
{
    if (index == 0 || index >= kSlots)
        return false;
    generation = g_generation[index].load(std::memory_order_acquire);
    return (generation & 1u) != 0;
}

} // namespace

DWORD TlsAlloc()
{
    std::lock_guard g(g_allocLock);
    for (DWORD i = 1; i < kSlots; ++i) {
        uint32_t gen = g_generation[i].load(std::memory_order_relaxed);
        if ((gen & 1u) == 0) {
            g_generation[i].store(gen + 1, std::memory_order_release);
            return i;
        }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index)
{
    std::lock_guard g(g_allocLock);
    uint32_t gen = 0;
    if (!Allocated(index, gen)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_generation[index].store(gen + 1, std::memory_order_release);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    uint32_t gen = 0;
    if (!Allocated(index, gen)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    if (index >= t_values.size() || t_values[index].generation != gen)
        return nullptr;
    return t_values[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    uint32_t gen = 0;
    if (!Allocated(index, gen)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (index >= t_values.size())
        t_values.resize(index + 1);
    t_values[index] = Entry{gen, value};
    return TRUE;
}
