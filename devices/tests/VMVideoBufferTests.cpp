// The video-message frame buffer over the real H.264 and VP8 codecs: camera-like pictures made by
// ffmpeg are stored compressed and come back decoded with their rows flipped, on the playback clock.
#include "devices/VMVideoBuffer.h"
#include "avsctrl/CodecsLib/tests/VideoTestSupport.h"
#include "devices/tests/DevicesTestSupport.h"

#include <gtest/gtest.h>

using devices_tests::DevicesLogTest;
using velmo_test::Bytes;
using namespace video_tests;

namespace {

constexpr int kW = 96, kH = 64, kFrames = 10;
constexpr size_t kRow = size_t(kW) * 3, kPicture = kRow * kH;
constexpr uint32_t kStepMs = 66;

// Smooth moving colour gradients, as bottom-up 24-bit RGB rows (which way up does not matter to the
// codecs): a camera's picture, where testsrc's one-pixel colour edges would measure only the
// codecs' chroma subsampling.
Bytes Camera(int frames)
{
    return Tool("ffmpeg -v error -f lavfi -i gradients=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                ":rate=15:seed=3 -frames:v " + std::to_string(frames) + " -f rawvideo -pix_fmt bgr24 -");
}

// A buffer holding kFrames testsrc pictures (bottom-up 24-bit RGB, as a camera gives them), frame i
// stamped i x 66 ms.
struct Recorded {
    CVMVideoBuffer buffer;
    Bytes raw = Camera(kFrames);

    explicit Recorded(int codec)
    {
        buffer.SetCodec(codec);
        const BITMAPINFOHEADER header = MakeRGB24Header(kW, kH);
        buffer.initCodecs(&header, 15);
        for (int i = 0; i < kFrames; ++i)
            buffer.addFrame(uint32_t(i) * kStepMs, raw.data() + size_t(i) * kPicture, int32_t(kPicture));
    }
    Bytes Flipped(int i) const { return FlipRows(raw.data() + size_t(i) * kPicture, kRow, kH); }
};

} // namespace

class VMVideoBufferTest : public DevicesLogTest {};

TEST_F(VMVideoBufferTest, StoredFramesDecodeToTheSourceWithRowsFlipped)
{
    for (int codec : {int(enVC_H264), int(enVC_VP8)}) {
        SCOPED_TRACE(codec);
        Recorded r(codec);
        ASSERT_EQ(r.buffer.GetFrameCount(), size_t(kFrames));
        EXPECT_NE(r.buffer.GetStoredFrame(0)->m_nKeyFrame, 0);
        EXPECT_LT(size_t(r.buffer.GetStoredFrame(1)->m_nSize), kPicture / 4);
        for (int i = 0; i < kFrames; ++i) {
            CObjPtr<CVMVideoFrameItem> p = r.buffer.getFrame(i, uint32_t(i) * kStepMs);
            ASSERT_TRUE(p) << i;
            EXPECT_EQ(r.buffer.m_nPosition, i);
            EXPECT_EQ(p->m_dwTime, uint32_t(i) * kStepMs);
            ASSERT_EQ(size_t(p->m_nSize), kPicture);
            EXPECT_GT(Psnr(p->m_pData.get(), r.Flipped(i).data(), kPicture), 30.0) << i;
        }
        EXPECT_FALSE(r.buffer.getFrame(kFrames, 0xFFFFFFFFu));
        EXPECT_FALSE(r.buffer.getFrame(-1, 0xFFFFFFFFu));
    }
}

TEST_F(VMVideoBufferTest, FramesComeOnlyWhenTheirTimeHasCome)
{
    Recorded r(enVC_H264);
    struct Case {
        int32_t position;
        uint32_t time;
        bool decoded;
        int32_t positionAfter;
    } cases[] = {
        {0, 0xFFFFFFFFu, true, 0},        // every time stamp accepted
        {1, kStepMs - 1, false, 0},       // one ms early: empty, position kept
        {1, kStepMs, true, 1},            // equal time decoded
        {2, 10 * kStepMs, true, 2},       // late
        {kFrames, 0xFFFFFFFFu, false, 2}, // past the last frame
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(r.buffer.getFrame(c.position, c.time)), c.decoded) << c.position << " at " << c.time;
        EXPECT_EQ(r.buffer.m_nPosition, c.positionAfter) << c.position << " at " << c.time;
    }
}

TEST_F(VMVideoBufferTest, WithoutCodecsNothingIsStoredOrDecodedAndClearingKeepsThem)
{
    Bytes raw = Camera(1);
    CVMVideoBuffer buffer;
    buffer.m_nPosition = 3;
    buffer.addFrame(0, raw.data(), int32_t(raw.size()));
    EXPECT_EQ(buffer.GetFrameCount(), 0u);
    EXPECT_EQ(buffer.m_nPosition, -1);
    buffer.m_nPosition = 3;
    EXPECT_FALSE(buffer.getFrame(0, 0));
    EXPECT_EQ(buffer.m_nPosition, -1);

    // A VP6 buffer: no encoder exists here, so nothing is recorded.
    buffer.SetCodec(enVC_ON2VP6);
    const BITMAPINFOHEADER header = MakeRGB24Header(kW, kH);
    buffer.initCodecs(&header, 15);
    buffer.addFrame(0, raw.data(), int32_t(raw.size()));
    EXPECT_EQ(buffer.GetFrameCount(), 0u);

    Recorded r(enVC_H264);
    ASSERT_TRUE(r.buffer.getFrame(0, 0));
    r.buffer.clearFrames();
    EXPECT_EQ(r.buffer.GetFrameCount(), 0u);
    EXPECT_EQ(r.buffer.m_nPosition, -1);
    EXPECT_FALSE(r.buffer.getFrame(0, 0xFFFFFFFFu));
    r.buffer.addFrame(5, r.raw.data(), int32_t(kPicture));
    ASSERT_EQ(r.buffer.GetFrameCount(), 1u);
    CObjPtr<CVMVideoFrameItem> p = r.buffer.getFrame(0, 5);
    ASSERT_TRUE(p);
    EXPECT_GT(Psnr(p->m_pData.get(), r.Flipped(0).data(), kPicture), 30.0);
}

TEST_F(VMVideoBufferTest, TwoByTwoPictureHasPaddedRowsAndItsFirstDecodedRowComesBackLast)
{
    // White top row, black bottom row, coded by ffmpeg's libvpx.
    const Bytes raw = {255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
    velmo_test::WriteFileBytes(Dir().File("2x2.bgr"), raw);
    const Bytes ivf = Tool("ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 2x2 -i 2x2.bgr -c:v libvpx -crf 4 -b:v 1M "
                           "-f ivf -");
    ASSERT_GT(ivf.size(), 32u + 12u);
    CVMVideoBuffer buffer;
    buffer.SetCodec(enVC_VP8);
    const BITMAPINFOHEADER header = MakeRGB24Header(2, 2);
    buffer.initCodecs(&header, 15);
    buffer.appendFrame(40, 1, ivf.data() + 44, int32_t(ivf.size() - 44));
    CObjPtr<CVMVideoFrameItem> p = buffer.getFrame(0, 40);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->m_nSize, 16); // two rows of 6 bytes, each rounded up to 8
    // The decoder writes bottom-up, so its first row is the black one; flipped, it is last.
    for (int i = 0; i < 6; ++i) {
        EXPECT_GT(p->m_pData[size_t(i)], 200) << i;
        EXPECT_LT(p->m_pData[size_t(8 + i)], 50) << i;
    }
}

TEST_F(VMVideoBufferTest, FrameWithoutDataAndFailedDecodeAreLogged)
{
    CVMVideoBuffer buffer;
    buffer.SetCodec(enVC_VP8);
    const BITMAPINFOHEADER header = MakeRGB24Header(kW, kH);
    buffer.initCodecs(&header, 15);
    buffer.appendFrame(0, 1, nullptr, 0);
    const Bytes junk(200, 0x5A);
    buffer.appendFrame(0, 1, junk.data(), int32_t(junk.size()));
    EXPECT_FALSE(buffer.getFrame(0, 0));
    EXPECT_EQ(buffer.m_nPosition, -1);
    EXPECT_FALSE(buffer.getFrame(1, 0));
    EXPECT_EQ(buffer.m_nPosition, 1);
    const auto texts = Logged(u"VMVideoBuffer");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], u"---------------------------- init new encoder & decoder ------------------------------ ");
    EXPECT_EQ(texts[1], u"getFrame failed pos:-1  ptr:0x0 size:0");
    EXPECT_EQ(texts[2], u"getFrame Decode failed pos:1");
}
