// The pooled I/O buffer: one 2,025-byte block of a process-wide pool and its fill length. Relay
// messages keep their payloads in one; the relay sockets serialise every frame and record into one.
#pragma once

#include "runtime/ObjPtr.h"

#include <cstddef>

class CIoBuffer : public CAObject {
public:
    static constexpr DWORD kBlockSize = 2025;

    // Takes a block from the pool; the data pointer stays null when the pool is exhausted.
    CIoBuffer();
    ~CIoBuffer() override;
    CIoBuffer(const CIoBuffer&) = delete;
    CIoBuffer& operator=(const CIoBuffer&) = delete;

    BYTE* GetData() const { return m_pData; }
    DWORD GetLength() const { return m_dwLength; }
    // The fill length; false (nothing changed) past the block or without a block.
    bool SetLength(DWORD length);
    void Clear() { m_dwLength = 0; }

    // Appends `length` bytes; refuses (false, nothing copied) without a block, without data, or when
    // the fill length would pass the block size.
    bool Write(const void* data, DWORD length);
    // Exchanges blocks and fill lengths: hands a filled block to another holder without a copy.
    void Swap(CIoBuffer& other);

    // The pool, shared by every thread without a lock. AllocBlock gives null when the pool is
    // exhausted; FreeBlock ignores null, keeps the block for reuse while at most 256 blocks exist and
    // gives it back to the allocator beyond that.
    static BYTE* AllocBlock();
    static void FreeBlock(BYTE* block);
    // Makes the first 256 blocks (run once before main; later calls do nothing) and registers
    // ReleasePool to run at exit. False when memory or the block limit ran out first.
    static bool InitPool();
    // Gives every kept block back to the allocator.
    static void ReleasePool();

    struct PoolStats {
        LONG blocks = 0; // blocks that exist (in use or kept on the free list)
        LONG inUse = 0;  // blocks handed out
        LONG kept = 0;   // blocks on the free list
    };
    static PoolStats GetPoolStats();
    // The most blocks the pool makes (524,288). Tests lower it to reach exhaustion; returns the old one.
    static LONG SetPoolLimit(LONG maxBlocks);

private:
    BYTE* m_pData = nullptr;
    DWORD m_dwLength = 0;
};
