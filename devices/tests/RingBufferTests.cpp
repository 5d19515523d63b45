// The locked ring buffers: overrun drops the oldest bytes, short reads, wrap-around and the timed read.
#include "devices/CircularBuffer.h"
#include "devices/tests/DevicesTestSupport.h"

#include <numeric>

using devices_tests::DevicesLogTest;

namespace {

std::vector<BYTE> Block(BYTE first, size_t n)
{
    std::vector<BYTE> b(n);
    std::iota(b.begin(), b.end(), first);
    return b;
}

} // namespace

class RingBufferTest : public DevicesLogTest {};

TEST_F(RingBufferTest, WithoutStorageWritesFailAndReadsLogTheMissingBuffer)
{
    CWMMCircularBuffer ring;
    EXPECT_EQ(ring.Create(0, 0), nullptr);
    BYTE b[16] = {};
    EXPECT_FALSE(ring.Write(b, 16));
    EXPECT_EQ(ring.Read(b, 16, false), 0u);
    const auto texts = Logged(u"WMMCircularBuffer");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"Create buffer with zero size!");
    EXPECT_EQ(texts[1], u"buffer not initialized!");
}

TEST_F(RingBufferTest, PrefillIsSilenceAvailableAtOnce)
{
    CWMMCircularBuffer ring;
    ASSERT_NE(ring.Create(1000, 200), nullptr);
    std::vector<BYTE> out(200, 0xAA);
    EXPECT_EQ(ring.Read(out.data(), 200, true), 200u);
    EXPECT_EQ(out, std::vector<BYTE>(200, 0));
    EXPECT_EQ(ring.Available(), 0u);
}

// Capacity 6400, blocks of 640 never read: five fit (half the ring); the sixth drops the first block.
TEST_F(RingBufferTest, OverrunPastHalfDropsTheOldestBlock)
{
    CWMMCircularBuffer ring;
    ASSERT_NE(ring.Create(6400, 0), nullptr);
    for (BYTE i = 0; i < 5; ++i)
        EXPECT_TRUE(ring.Write(std::vector<BYTE>(640, BYTE(i + 1)).data(), 640)) << int(i);
    EXPECT_FALSE(ring.Write(std::vector<BYTE>(640, 6).data(), 640));
    EXPECT_EQ(ring.Available(), 3200u);
    std::vector<BYTE> out(640);
    for (BYTE i = 2; i <= 6; ++i) {
        ASSERT_EQ(ring.Read(out.data(), 640, false), 640u);
        EXPECT_EQ(out, std::vector<BYTE>(640, i));
    }
    const auto texts = Logged(u"WMMCircularBuffer");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"reset buffer read position! cur. size: 3200 half buf size: 3200 w_p: 3200 r_p: 0");
}

TEST_F(RingBufferTest, ShortReadsWrapAroundAndReset)
{
    CWMMCircularBuffer ring;
    ASSERT_NE(ring.Create(100, 0), nullptr);
    // Walk the positions near the end, then write across it.
    std::vector<BYTE> out(100, 0xAA);
    ASSERT_TRUE(ring.Write(Block(0, 40).data(), 40));
    ASSERT_EQ(ring.Read(out.data(), 40, false), 40u);
    ASSERT_TRUE(ring.Write(Block(0, 40).data(), 40));
    ASSERT_EQ(ring.Read(out.data(), 40, false), 40u);
    ASSERT_TRUE(ring.Write(Block(100, 45).data(), 45)); // positions 80..99, then 0..24
    EXPECT_TRUE(ring.Write(Block(145, 5).data(), 5));

    // Too few bytes with silence-if-short: zeros, nothing taken.
    std::fill(out.begin(), out.end(), 0xAA);
    EXPECT_EQ(ring.Read(out.data(), 60, true), 0u);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 60), std::vector<BYTE>(60, 0));
    EXPECT_EQ(ring.Available(), 50u);
    // Without it: what is held, in order across the end.
    EXPECT_EQ(ring.Read(out.data(), 60, false), 50u);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 50), Block(100, 50));

    ASSERT_TRUE(ring.Write(Block(1, 10).data(), 10));
    ring.Reset();
    EXPECT_EQ(ring.Available(), 0u);
    EXPECT_EQ(ring.Read(out.data(), 10, false), 0u);
}

TEST_F(RingBufferTest, TimedReadReturnsAtOnceOrFailsWithItsReason)
{
    CWMMCircularBufferEx ring;
    BYTE out[640] = {};
    EXPECT_EQ(ring.Read(out, 640), 0u); // never created: no semaphore, no log
    ASSERT_NE(ring.Create(6400, 0), nullptr);
    ASSERT_TRUE(ring.Write(std::vector<BYTE>(640, 7).data(), 640));
    EXPECT_EQ(ring.Read(out, 640), 640u);
    EXPECT_EQ(out[639], 7);

    ASSERT_TRUE(ring.Write(std::vector<BYTE>(100, 9).data(), 100));
    std::fill(std::begin(out), std::end(out), 0xAA);
    EXPECT_EQ(ring.Read(out, 640), 0u); // too little and no writer
    EXPECT_EQ(out[0], 0xAA);
    ring.Destroy();
    EXPECT_EQ(ring.Read(out, 640), 0u);
    EXPECT_FALSE(ring.Write(out, 10));

    const auto texts = Logged(u"MMUtils");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"bufferEx read failed(0)! (timeout) size:100 request size:640");
}
