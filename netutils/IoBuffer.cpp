#include "netutils/IoBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Every block carries an 8-byte header in front of its data: the free list's link while it is kept.
constexpr size_t kHeader = 8;
constexpr LONG kKeptBlocks = 256;
constexpr LONG kMaxBlocks = 524288;

struct FreeNode {
    FreeNode* next;
};
static_assert(sizeof(FreeNode) <= kHeader);

// The free list is a short critical section, not a lock-free stack: a lock-free pop reads the link of
// a block that another thread may already have taken and freed.
struct Pool {
    std::mutex lock;
    FreeNode* head = nullptr;
    LONG kept = 0;
    std::atomic<LONG> blocks{0};
    std::atomic<LONG> inUse{0};
    std::atomic<LONG> limit{kMaxBlocks};
};

Pool& ThePool()
{
    static Pool* pool = new Pool; // lives as long as the process: blocks may return during exit
    return *pool;
}

BYTE* DataOf(void* raw) { return static_cast<BYTE*>(raw) + kHeader; }
void* RawOf(BYTE* data) { return data - kHeader; }

} // namespace

BYTE* CIoBuffer::AllocBlock()
{
    Pool& pool = ThePool();
    {
        std::lock_guard g(pool.lock);
        if (FreeNode* node = pool.head) {
            pool.head = node->next;
            --pool.kept;
            pool.inUse.fetch_add(1, std::memory_order_relaxed);
            return DataOf(node);
        }
    }
    LONG n = pool.blocks.load(std::memory_order_relaxed);
    do {
        if (n >= pool.limit.load(std::memory_order_relaxed))
            return nullptr;
    } while (!pool.blocks.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
    void* raw = ::operator new(kHeader + kBlockSize, std::align_val_t{8}, std::nothrow);
    if (!raw) {
        pool.blocks.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    pool.inUse.fetch_add(1, std::memory_order_relaxed);
    return DataOf(raw);
}

void CIoBuffer::FreeBlock(BYTE* block)
{
    if (!block)
        return;
    Pool& pool = ThePool();
    pool.inUse.fetch_sub(1, std::memory_order_relaxed);
    if (pool.blocks.load(std::memory_order_relaxed) > kKeptBlocks) {
        pool.blocks.fetch_sub(1, std::memory_order_relaxed);
        ::operator delete(RawOf(block), std::align_val_t{8});
        return;
    }
    auto* node = static_cast<FreeNode*>(RawOf(block));
    std::lock_guard g(pool.lock);
    node->next = pool.head;
    pool.head = node;
    ++pool.kept;
}

CIoBuffer::PoolStats CIoBuffer::GetPoolStats()
{
    Pool& pool = ThePool();
    PoolStats s;
    std::lock_guard g(pool.lock);
    s.blocks = pool.blocks.load();
    s.inUse = pool.inUse.load();
    s.kept = pool.kept;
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
