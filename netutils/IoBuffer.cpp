#include "netutils/IoBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Every chunk carries an 8-byte header in front of its data: the free list's link while it is kept.
// Chunks are aligned to 64 bytes so that the free list's head has room for a change counter beside
// the chunk address.
constexpr size_t kHeader = 8;
constexpr size_t kChunkAlign = 64;
constexpr LONG kKeptBlocks = 256;
constexpr LONG kMaxBlocks = 0x80000;

struct Chunk {
    std::atomic<uint64_t> next; // the head word of the list below this chunk while it is kept
};
static_assert(sizeof(Chunk) <= kHeader);

// The free list is a lock-free LIFO stack. Its head is one 64-bit word: the chunk address divided by
// the chunk alignment in the low 42 bits and a counter, raised by every change, in the high 22 bits,
// so that a pop whose head was popped and pushed again meanwhile fails its exchange (the ABA case).
// A pop reads the link of the chunk at the head before it exchanges; another thread may have taken
// that chunk already. Reading its link is harmless while the chunk's memory exists, so a chunk is
// only given back to the allocator while no pop is under way; otherwise it is kept.
constexpr unsigned kAddrBits = 42;
constexpr uint64_t kAddrMask = (uint64_t(1) << kAddrBits) - 1;
constexpr unsigned kAlignShift = 6;
static_assert((size_t(1) << kAlignShift) == kChunkAlign);

Chunk* ChunkOf(uint64_t word) { return reinterpret_cast<Chunk*>(uintptr_t((word & kAddrMask) << kAlignShift)); }
uint64_t Retagged(uint64_t old, Chunk* c)
{
    return ((old >> kAddrBits) + 1) << kAddrBits | (uint64_t(reinterpret_cast<uintptr_t>(c)) >> kAlignShift);
}
bool Encodable(const void* raw) { return (reinterpret_cast<uintptr_t>(raw) >> (kAddrBits + kAlignShift)) == 0; }

struct Pool {
    std::atomic<uint64_t> head{0};
    std::atomic<LONG> poppers{0}; // pops under way
    std::atomic<LONG> blocks{0};  // chunks in existence
    std::atomic<LONG> inUse{0};   // chunks handed out
    std::atomic<LONG> kept{0};    // chunks on the free list
    std::atomic<LONG> limit{kMaxBlocks};
};

Pool& ThePool()
{
    static Pool* pool = new Pool; // lives as long as the process: blocks may return during exit
    return *pool;
}

BYTE* DataOf(Chunk* c) { return reinterpret_cast<BYTE*>(c) + kHeader; }
Chunk* ChunkOfData(BYTE* data) { return reinterpret_cast<Chunk*>(data - kHeader); }

void Push(Pool& pool, Chunk* c)
{
    uint64_t old = pool.head.load(std::memory_order_relaxed);
    do {
        c->next.store(old, std::memory_order_relaxed);
    } while (!pool.head.compare_exchange_weak(old, Retagged(old, c), std::memory_order_seq_cst,
                                              std::memory_order_relaxed));
    pool.kept.fetch_add(1, std::memory_order_relaxed);
}

Chunk* Pop(Pool& pool)
{
    pool.poppers.fetch_add(1, std::memory_order_seq_cst);
    uint64_t old = pool.head.load(std::memory_order_seq_cst);
    Chunk* c = nullptr;
    while ((c = ChunkOf(old)) != nullptr) {
        const uint64_t next = c->next.load(std::memory_order_relaxed);
        if (pool.head.compare_exchange_weak(old, (((old >> kAddrBits) + 1) << kAddrBits) | (next & kAddrMask),
                                            std::memory_order_seq_cst, std::memory_order_seq_cst))
            break;
    }
    pool.poppers.fetch_sub(1, std::memory_order_seq_cst);
    if (c)
        pool.kept.fetch_sub(1, std::memory_order_relaxed);
    return c;
}

Chunk* NewChunk()
{
    void* raw = ::operator new(kHeader + CIoBuffer::kBlockSize, std::align_val_t{kChunkAlign}, std::nothrow);
    if (raw && !Encodable(raw)) { // an address the list head cannot hold: treated as out of memory
        ::operator delete(raw, std::align_val_t{kChunkAlign});
        return nullptr;
    }
    return raw ? new (raw) Chunk{{0}} : nullptr;
}

void DeleteChunk(Chunk* c)
{
    c->~Chunk();
    ::operator delete(c, std::align_val_t{kChunkAlign});
}

// Lowers the count of chunks by one while more than `floor` exist; false when it would not.
bool LowerCount(Pool& pool, LONG floor)
{
    LONG n = pool.blocks.load(std::memory_order_relaxed);
    do {
        if (n <= floor)
            return false;
    } while (!pool.blocks.compare_exchange_weak(n, n - 1, std::memory_order_relaxed));
    return true;
}

// Raises the count of chunks by one unless the limit is reached.
bool RaiseCount(Pool& pool)
{
    LONG n = pool.blocks.load(std::memory_order_relaxed);
    do {
        if (n >= pool.limit.load(std::memory_order_relaxed))
            return false;
    } while (!pool.blocks.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
    return true;
}

// Gives a chunk that is off the list back to the allocator when more than `floor` chunks exist and no
// pop can be reading its link; otherwise keeps it. A pop that starts after this check cannot find the
// chunk (it left the list before), and one under way holds the count above 0.
void Release(Pool& pool, Chunk* c, LONG floor)
{
    if (pool.poppers.load(std::memory_order_seq_cst) == 0 && LowerCount(pool, floor)) {
        DeleteChunk(c);
        return;
    }
    Push(pool, c);
}

// The pool is ready with its first blocks before the program's main code runs.
[[maybe_unused]] const bool g_poolReady = CIoBuffer::InitPool();

} // namespace

bool CIoBuffer::InitPool()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return true;
    std::atexit(&CIoBuffer::ReleasePool);
    Pool& pool = ThePool();
    while (pool.blocks.load(std::memory_order_relaxed) < kKeptBlocks) {
        if (!RaiseCount(pool))
            return false;
        Chunk* c = NewChunk();
        if (!c) {
            pool.blocks.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        Push(pool, c);
    }
    return true;
}

void CIoBuffer::ReleasePool()
{
    Pool& pool = ThePool();
    for (LONG n = pool.kept.load(std::memory_order_relaxed); n > 0; --n) {
        Chunk* c = Pop(pool);
        if (!c)
            break;
        if (pool.poppers.load(std::memory_order_seq_cst) != 0) { // a late user still pops: leave it the rest
            Push(pool, c);
            break;
        }
        pool.blocks.fetch_sub(1, std::memory_order_relaxed);
        DeleteChunk(c);
    }
}

BYTE* CIoBuffer::AllocBlock()
{
    Pool& pool = ThePool();
    Chunk* c = Pop(pool);
    if (!c) {
        if (!RaiseCount(pool))
            return nullptr;
        c = NewChunk();
        if (!c) {
            pool.blocks.fetch_sub(1, std::memory_order_relaxed);
            return nullptr;
        }
    }
    pool.inUse.fetch_add(1, std::memory_order_relaxed);
    return DataOf(c);
}

void CIoBuffer::FreeBlock(BYTE* block)
{
    if (!block)
        return;
    Pool& pool = ThePool();
    pool.inUse.fetch_sub(1, std::memory_order_relaxed);
    Release(pool, ChunkOfData(block), kKeptBlocks);
}

CIoBuffer::PoolStats CIoBuffer::GetPoolStats()
{
    Pool& pool = ThePool();
    PoolStats s;
    s.blocks = pool.blocks.load();
    s.inUse = pool.inUse.load();
    s.kept = pool.kept.load();
    return s;
}

LONG CIoBuffer::SetPoolLimit(LONG maxBlocks)
{
    return ThePool().limit.exchange(maxBlocks);
}

CIoBuffer::CIoBuffer() : m_pData(AllocBlock()) {}

CIoBuffer::~CIoBuffer() { FreeBlock(m_pData); }

bool CIoBuffer::SetLength(DWORD length)
{
    if (!m_pData || length > kBlockSize)
        return false;
    m_dwLength = length;
    return true;
}

bool CIoBuffer::Write(const void* data, DWORD length)
{
    if (!m_pData || !data || length > kBlockSize - m_dwLength)
        return false;
    std::memcpy(m_pData + m_dwLength, data, length);
    m_dwLength += length;
    return true;
}

void CIoBuffer::Swap(CIoBuffer& other)
{
    std::swap(m_pData, other.m_pData);
    std::swap(m_dwLength, other.m_dwLength);
}
