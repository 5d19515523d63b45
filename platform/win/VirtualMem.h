// Address space reserved without access, with parts of it then made readable and writable: buffers
// that a stray read or write just past either end stops at once.
#pragma once

#include <cstddef>

namespace win {

// The size of one memory page.
size_t PageSize();
// Reserves `bytes` (rounded up to pages) of inaccessible address space; null on failure.
void* ReserveMemory(size_t bytes);
// Makes `bytes` from `at` (a page boundary inside a reservation; rounded up to pages) readable and
// writable, zero-filled. False on failure.
bool CommitMemory(void* at, size_t bytes);
// Gives back a whole reservation made by ReserveMemory with the same size.
void ReleaseMemory(void* base, size_t bytes);

} // namespace win
