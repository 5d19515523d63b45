#include "netutils/IoBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Takes every kept block off the free list, so that the next request makes a new block.
std::vector<BYTE*> DrainKept()
{
    std::vector<BYTE*> taken;
    while (CIoBuffer::GetPoolStats().kept > 0)
        taken.push_back(CIoBuffer::AllocBlock());
    return taken;
}

void FreeAll(std::vector<BYTE*>& blocks)
{
    for (BYTE* b : blocks)
        CIoBuffer::FreeBlock(b);
    blocks.clear();
}

TEST(IoBufferPool, ProcessStartsWithTheKeptBlocksReady)
{
    EXPECT_TRUE(CIoBuffer::InitPool()); // again: nothing more is made
    const CIoBuffer::PoolStats s = CIoBuffer::GetPoolStats();
    EXPECT_GE(s.blocks, 256);
    EXPECT_EQ(s.blocks, s.inUse + s.kept);
}

TEST(IoBufferPool, ReturnsBeyondTheKeepLimitAreFreedThenKept)
{
    std::vector<BYTE*> held = DrainKept();
    while (CIoBuffer::GetPoolStats().blocks < 300) {
        held.push_back(CIoBuffer::AllocBlock());
        ASSERT_NE(held.back(), nullptr);
    }
    ASSERT_EQ(CIoBuffer::GetPoolStats().blocks, 300);
    ASSERT_EQ(CIoBuffer::GetPoolStats().kept, 0);

    // Each return frees its block until 256 exist; from then on returns are kept.
    for (LONG returned = 1; !held.empty(); ++returned, held.pop_back()) {
        CIoBuffer::FreeBlock(held.back());
        const CIoBuffer::PoolStats s = CIoBuffer::GetPoolStats();
        ASSERT_EQ(s.blocks, std::max<LONG>(300 - returned, 256)) << returned;
        ASSERT_EQ(s.kept, std::max<LONG>(returned - 44, 0)) << returned;
    }
    CIoBuffer::FreeBlock(nullptr); // ignored
    const CIoBuffer::PoolStats s = CIoBuffer::GetPoolStats();
    EXPECT_EQ(s.blocks, 256);
    EXPECT_EQ(s.blocks, s.inUse + s.kept);
}

TEST(IoBufferPool, ExhaustedLimitGivesNullAndKeepsTheCount)
{
    std::vector<BYTE*> held = DrainKept();
    const CIoBuffer::PoolStats before = CIoBuffer::GetPoolStats();
    const LONG oldLimit = CIoBuffer::SetPoolLimit(before.blocks);
    EXPECT_EQ(oldLimit, 0x80000);

    EXPECT_EQ(CIoBuffer::AllocBlock(), nullptr);
    CIoBuffer none;
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_FALSE(none.Write("x", 1));
    EXPECT_EQ(none.GetLength(), 0u);
    const CIoBuffer::PoolStats after = CIoBuffer::GetPoolStats();
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.inUse, before.inUse);

    // A returned block is served again under the limit.
    CIoBuffer::FreeBlock(held.back());
    held.back() = CIoBuffer::AllocBlock();
    EXPECT_NE(held.back(), nullptr);

    CIoBuffer::SetPoolLimit(oldLimit);
    FreeAll(held);
}

TEST(IoBufferPool, ReleaseGivesBackEveryKeptBlock)
{
    BYTE* held = CIoBuffer::AllocBlock();
    ASSERT_NE(held, nullptr);
    CIoBuffer::ReleasePool();
    CIoBuffer::PoolStats s = CIoBuffer::GetPoolStats();
    EXPECT_EQ(s.kept, 0);
    EXPECT_EQ(s.blocks, s.inUse);
    // A block still held comes back later and the pool goes on serving.
    CIoBuffer::FreeBlock(held);
    BYTE* again = CIoBuffer::AllocBlock();
    EXPECT_EQ(again, held);
    CIoBuffer::FreeBlock(again);

    // Make the start-up blocks again for whatever runs next in this process.
    std::vector<BYTE*> refill;
    while (CIoBuffer::GetPoolStats().blocks < 256)
        refill.push_back(CIoBuffer::AllocBlock());
    FreeAll(refill);
}

// Many threads take and return blocks at once, holding more than the keep limit between them so that
// blocks are made, kept and freed while others pop. Each block carries its holder's mark: a block
// handed to two holders at once shows as a changed mark.
TEST(IoBufferPool, ManyThreadStormKeepsTheCountsExact)
{
    const CIoBuffer::PoolStats before = CIoBuffer::GetPoolStats();
    constexpr int kThreads = 16;
    constexpr int kRounds = 20000;
    constexpr size_t kHold = 18; // together a little above the keep limit: the count keeps crossing it
    std::latch start(kThreads);
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::pair<BYTE*, uint64_t>> mine;
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                const bool take = mine.size() < kHold && ((r * 7 + t) % 5 != 0 || mine.empty());
                if (take) {
                    BYTE* b = CIoBuffer::AllocBlock();
                    if (!b) {
                        ++faults[t];
                        continue;
                    }
                    const uint64_t mark = (uint64_t(t) << 32) | uint64_t(r);
                    std::memcpy(b, &mark, sizeof mark);
                    std::memcpy(b + CIoBuffer::kBlockSize - sizeof mark, &mark, sizeof mark);
                    mine.emplace_back(b, mark);
                } else {
                    const auto [b, mark] = mine[size_t(r) % mine.size()];
                    mine.erase(mine.begin() + std::ptrdiff_t(size_t(r) % mine.size()));
                    uint64_t head = 0, tail = 0;
                    std::memcpy(&head, b, sizeof head);
                    std::memcpy(&tail, b + CIoBuffer::kBlockSize - sizeof tail, sizeof tail);
                    if (head != mark || tail != mark)
                        ++faults[t];
                    CIoBuffer::FreeBlock(b);
                }
            }
            for (const auto& [b, mark] : mine)
                CIoBuffer::FreeBlock(b);
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    const CIoBuffer::PoolStats after = CIoBuffer::GetPoolStats();
    EXPECT_EQ(after.inUse, before.inUse);
    EXPECT_EQ(after.blocks, after.inUse + after.kept);
}

} // namespace
