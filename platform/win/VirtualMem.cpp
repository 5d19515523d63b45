#include "platform/win/VirtualMem.h"

#include <sys/mman.h>
#include <unistd.h>

namespace win {

size_t PageSize()
{
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t(4096);
    }();
    return page;
}

namespace {
size_t RoundUp(size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }
} // namespace

void* ReserveMemory(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void* p = mmap(nullptr, RoundUp(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool CommitMemory(void* at, size_t bytes)
{
    return at && bytes && mprotect(at, RoundUp(bytes), PROT_READ | PROT_WRITE) == 0;
}

void ReleaseMemory(void* base, size_t bytes)
{
    if (base && bytes)
        munmap(base, RoundUp(bytes));
}

} // namespace win
