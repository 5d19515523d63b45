// VP8 against libvpx's own tools (vpxenc, vpxdec) and ffprobe; the VP6/VP7 decoder's wrapper behaviour.
#include "avsctrl/CodecsLib/On2Codec.h"
#include "avsctrl/CodecsLib/VP8Codec.h"
#include "avsctrl/CodecsLib/tests/VideoTestSupport.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace video_tests;

namespace {

constexpr int kW = 352, kH = 288;
constexpr size_t kI420 = size_t(kW) * kH * 3 / 2;

void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Get32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// An IVF file holding VP8 frames of w x h at 30 frames per second.
Bytes Ivf(const std::vector<Bytes>& frames, int w, int h)
{
    Bytes b = {'D', 'K', 'I', 'F', 0, 0, 32, 0, 'V', 'P', '8', '0', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
    Put32(b, 30);
    Put32(b, 1);
    Put32(b, uint32_t(frames.size()));
    Put32(b, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        Put32(b, uint32_t(frames[i].size()));
        Put32(b, uint32_t(i));
        Put32(b, 0);
        b.insert(b.end(), frames[i].begin(), frames[i].end());
    }
    return b;
}

std::vector<Bytes> IvfFrames(const Bytes& ivf)
{
    std::vector<Bytes> frames;
    size_t at = Get32(ivf, 4) >> 16;
    while (at + 12 <= ivf.size()) {
        const size_t n = Get32(ivf, at);
        at += 12;
        if (at + n > ivf.size())
            break;
        frames.emplace_back(ivf.begin() + at, ivf.begin() + at + n);
        at += n;
    }
    return frames;
}

struct Encoded {
    std::vector<Bytes> frames;
    std::vector<int> keys;
};

Encoded EncodeAll(CVP8Encoder& enc, const Bytes& raw, size_t frameBytes, int askKeyAt = -1)
{
    Encoded e;
    for (size_t i = 0; i * frameBytes < raw.size(); ++i) {
        const BYTE* data = nullptr;
        DWORD size = 0;
        int key = int(i) == askKeyAt ? 1 : 0;
        EXPECT_EQ(enc.Encode(raw.data() + i * frameBytes, DWORD(frameBytes), &data, &size, &key), 1) << i;
        e.frames.emplace_back(data, data + size);
        e.keys.push_back(key);
    }
    return e;
}

} // namespace

TEST(VP8Codec, KeyFramesWhereAskedAndVpxdecAndFfprobeReadTheStream)
{
    const Bytes raw = RawTestsrc(kW, kH, 25, "yuv420p");
    CVP8Encoder enc;
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, kW, kH, 12);
    ASSERT_EQ(enc.Init(&in, 0, 800, 30, 10), 1);
    const Encoded e = EncodeAll(enc, raw, kI420, 7);
    for (size_t i = 0; i < e.keys.size(); ++i)
        EXPECT_EQ(e.keys[i], i % 10 == 0 || i == 7 ? 1 : 0) << i;

    velmo_test::WriteFileBytes(Dir().File("ours.ivf"), Ivf(e.frames, kW, kH));
    const Bytes decoded = Tool("vpxdec --i420 -o - ours.ivf");
    ASSERT_EQ(decoded.size(), raw.size());
    for (size_t f = 0; f < 25; ++f)
        EXPECT_GT(Psnr(decoded.data() + f * kI420, raw.data() + f * kI420, size_t(kW) * kH), 28.0) << f;
    EXPECT_EQ(Text(Tool("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames "
                        "-of csv=p=0 ours.ivf")),
              "vp8,352,288,25\n");
}

TEST(VP8Codec, BottomUpRgbAndPackedInputsComeOutUpright)
{
    const Bytes yuv = RawTestsrc(kW, kH, 2, "yuv420p");
    struct Case {
        const char* pixfmt;
        BITMAPINFOHEADER header;
        size_t bytes;
        bool flip;
    } cases[] = {
        {"bgr24", MakeRGB24Header(kW, kH), size_t(kW) * kH * 3, true},
        {"yuyv422", MakeVideoHeader(kFourCC_YUY2, kW, kH, 16), size_t(kW) * kH * 2, false},
        {"uyvy422", MakeVideoHeader(kFourCC_UYVY, kW, kH, 16), size_t(kW) * kH * 2, false},
    };
    for (const Case& c : cases) {
        Bytes raw = RawTestsrc(kW, kH, 2, c.pixfmt);
        if (c.flip) {
            Bytes flipped;
            for (int f = 0; f < 2; ++f) {
                Bytes one = FlipRows(raw.data() + f * c.bytes, kW * 3, kH);
                flipped.insert(flipped.end(), one.begin(), one.end());
            }
            raw = flipped;
        }
        CVP8Encoder enc;
        ASSERT_EQ(enc.Init(&c.header, 0, 1500, 30, 30), 1) << c.pixfmt;
        const Encoded e = EncodeAll(enc, raw, c.bytes);
        // A frame too short for the picture is refused.
        const BYTE* data = nullptr;
        DWORD size = 0;
        int key = 0;
        EXPECT_EQ(enc.Encode(raw.data(), DWORD(c.bytes - 1), &data, &size, &key), 0);

        CVP8Decoder dec;
        const BITMAPINFOHEADER out = MakeVideoHeader(kFourCC_I420, 0, 0, 12);
        ASSERT_TRUE(dec.Init(&out));
        ASSERT_TRUE(dec.Decode(e.frames[1].data(), DWORD(e.frames[1].size())) ||
                    (dec.Decode(e.frames[0].data(), DWORD(e.frames[0].size())) &&
                     dec.Decode(e.frames[1].data(), DWORD(e.frames[1].size()))));
        ASSERT_EQ(dec.GetOutputSize(), int(kI420));
        EXPECT_GT(Psnr(dec.GetOutputBuffer(), yuv.data() + kI420, size_t(kW) * kH), 26.0) << c.pixfmt;
    }
}

TEST(VP8Codec, VpxencStreamDecodesToI420AndBottomUpRgb)
{
    const Bytes raw = RawTestsrc(kW, kH, 10, "yuv420p");
    velmo_test::WriteFileBytes(Dir().File("src.yuv"), raw);
    Tool("vpxenc --codec=vp8 --i420 -w 352 -h 288 --fps=30/1 --ivf --good --target-bitrate=2000 -q -o theirs.ivf "
         "src.yuv");
    const std::vector<Bytes> frames = IvfFrames(velmo_test::ReadFileBytes(Dir().File("theirs.ivf")));
    ASSERT_EQ(frames.size(), 10u);
    const Bytes bgr = RawTestsrc(kW, kH, 10, "bgr24");

    CVP8Decoder i420, rgb;
    const BITMAPINFOHEADER outI420 = MakeVideoHeader(kFourCC_I420, 0, 0, 12);
    ASSERT_TRUE(i420.Init(&outI420));
    ASSERT_TRUE(rgb.InitRGB24(kW, kH));
    for (size_t f = 0; f < frames.size(); ++f) {
        ASSERT_TRUE(i420.Decode(frames[f].data(), DWORD(frames[f].size()))) << f;
        ASSERT_TRUE(rgb.Decode(frames[f].data(), DWORD(frames[f].size()))) << f;
        ASSERT_EQ(i420.GetOutputSize(), int(kI420));
        EXPECT_GT(Psnr(i420.GetOutputBuffer(), raw.data() + f * kI420, size_t(kW) * kH), 28.0) << f;
        // RGB: 304128 bytes, the first row holding the bottom picture row.
        ASSERT_EQ(rgb.GetOutputSize(), 304128);
        EXPECT_EQ(rgb.GetOutputFormat()->biWidth, kW);
        EXPECT_EQ(rgb.GetOutputFormat()->biHeight, kH);
        const Bytes up = FlipRows(bgr.data() + f * 304128, kW * 3, kH);
        EXPECT_GT(Psnr(rgb.GetOutputBuffer(), up.data(), up.size()), 24.0) << f;
    }
}

TEST(VP8Codec, SetRateReconfiguresOnlyPastFifteenPercent)
{
    const Bytes raw = RawTestsrc(kW, kH, 4, "yuv420p");
    CVP8Encoder enc;
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, kW, kH, 12);
    ASSERT_EQ(enc.Init(&in, 0, 500, 30, 100), 1);
    const BYTE* data = nullptr;
    DWORD size = 0;
    int key = 0;
    ASSERT_EQ(enc.Encode(raw.data(), DWORD(kI420), &data, &size, &key), 1);
    EXPECT_EQ(key, 1);
    struct Step {
        int bitRate;
        unsigned target; // the running encoder's target afterwards
        int key;         // the next frame is a key frame
    } steps[] = {{560, 500, 0}, {650, 650, 1}, {700, 650, 0}, {500, 500, 1}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        enc.SetRate(0, steps[i].bitRate, 30, 100);
        EXPECT_EQ(enc.GetBitRate(), steps[i].bitRate) << i;
        EXPECT_EQ(enc.GetConfig().rc_target_bitrate, steps[i].target) << i;
        key = 0;
        ASSERT_EQ(enc.Encode(raw.data() + (i % 4) * kI420, DWORD(kI420), &data, &size, &key), 1);
        EXPECT_EQ(key, steps[i].key) << i;
    }
    // Frame rate and interval reach the configuration.
    enc.SetRate(0, 500, 15, 45);
    EXPECT_EQ(enc.GetConfig().g_timebase.den, 15);
    EXPECT_EQ(enc.GetConfig().kf_max_dist, 45u);
    EXPECT_EQ(enc.InitRGB24(kW, kH, 0, 500, 30, 30), 0);
}

TEST(VP8Codec, DecoderDropsGarbageAndOversizedKeyFrames)
{
    const Bytes raw = RawTestsrc(64, 48, 1, "yuv420p");
    CVP8Encoder enc;
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, 64, 48, 12);
    ASSERT_EQ(enc.Init(&in, 0, 300, 30, 30), 1);
    const Encoded e = EncodeAll(enc, raw, 64 * 48 * 3 / 2);
    CVP8Decoder dec;
    ASSERT_TRUE(dec.InitRGB24(64, 48));
    const Bytes garbage = velmo_test::Pattern(3000, 7);
    EXPECT_FALSE(dec.Decode(garbage.data(), DWORD(garbage.size())));
    EXPECT_FALSE(dec.Decode(e.frames[0].data(), 5));
    // The key frame's size fields (bytes 6-9, 14 bits each) set to 16383 x 16383.
    Bytes huge = e.frames[0];
    huge[6] = 0xFF, huge[7] = 0x3F, huge[8] = 0xFF, huge[9] = 0x3F;
    EXPECT_FALSE(dec.Decode(huge.data(), DWORD(huge.size())));
    EXPECT_TRUE(dec.Decode(e.frames[0].data(), DWORD(e.frames[0].size())));
    EXPECT_EQ(dec.GetOutputSize(), 64 * 48 * 3);
    const BITMAPINFOHEADER yuy2 = MakeVideoHeader(kFourCC_YUY2, 0, 0, 16);
    EXPECT_FALSE(dec.Init(&yuy2));
}

TEST(On2Decoder, WrapperBehaviourWithoutAnyFixture)
{
    // No VP6 or VP7 encoder exists to make a stream: the wrapper's own behaviour and robustness.
    for (int type : {int(enVC_ON2VP6), int(enVC_ON2VP7)}) {
        COn2VP7Decoder dec(type);
        BITMAPINFOHEADER rgb32 = MakeRGB24Header(64, 48);
        rgb32.biBitCount = 32;
        rgb32.biSizeImage = 64 * 48 * 4;
        ASSERT_TRUE(dec.Init(&rgb32)) << type;
        ASSERT_EQ(dec.GetOutputSize(), 64 * 48 * 4);
        const BYTE* out = dec.GetOutputBuffer();
        EXPECT_TRUE(std::all_of(out, out + 64 * 48 * 4, [](BYTE b) { return b == 0xFF; }));
        const Bytes garbage = velmo_test::Pattern(1000, uint32_t(type));
        EXPECT_FALSE(dec.Decode(garbage.data(), DWORD(garbage.size())));
        EXPECT_EQ(dec.GetPaddingSize(), 64u * 48 * 3 / 2);
        EXPECT_EQ(dec.GetPaddedFrames(), 1u);
        const Bytes big = velmo_test::Pattern(64 * 48 * 2, 3);
        EXPECT_FALSE(dec.Decode(big.data(), DWORD(big.size())));
        EXPECT_EQ(dec.GetPaddedFrames(), 1u);
        EXPECT_FALSE(dec.Decode(nullptr, 10));
        dec.Reset();
        const BITMAPINFOHEADER rgb24 = MakeRGB24Header(64, 48);
        ASSERT_TRUE(dec.Init(&rgb24));
        EXPECT_TRUE(std::all_of(dec.GetOutputBuffer(), dec.GetOutputBuffer() + dec.GetOutputSize(),
                                [](BYTE b) { return b == 0; }));
    }
    COn2VP7Decoder other(enVC_VP8);
    const BITMAPINFOHEADER rgb24 = MakeRGB24Header(64, 48);
    EXPECT_FALSE(other.Init(&rgb24));
    COn2VP7Decoder huge(enVC_ON2VP6);
    const BITMAPINFOHEADER big = MakeRGB24Header(8192, 48);
    EXPECT_FALSE(huge.Init(&big));
}

class VP8LogTest : public log_tests::LogTest {};

TEST_F(VP8LogTest, FactoriesAndTheSmallPictureWarning)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    EXPECT_EQ(CreateVideoEncoder(enVC_ON2VP6, true), nullptr);
    EXPECT_EQ(CreateVideoEncoder(enVC_ON2VP7, false), nullptr);
    for (int id : {int(enVC_ON2VP6), int(enVC_ON2VP7)}) {
        std::unique_ptr<CVideoDecoder> d(CreateVideoDecoder(id, true));
        ASSERT_NE(dynamic_cast<COn2VP7Decoder*>(d.get()), nullptr);
        EXPECT_EQ(d->GetCodecType(), id);
    }
    std::unique_ptr<CVideoEncoder> e(CreateVideoEncoder(enVC_VP8, true));
    ASSERT_NE(dynamic_cast<CVP8Encoder*>(e.get()), nullptr);
    std::unique_ptr<CVideoDecoder> d(CreateVideoDecoder(enVC_VP8, true));
    ASSERT_NE(dynamic_cast<CVP8Decoder*>(d.get()), nullptr);
    // 14 x 14: a warning, and the encoder still opens.
    const BITMAPINFOHEADER small = MakeVideoHeader(kFourCC_I420, 14, 14, 12);
    EXPECT_EQ(e->Init(&small, 0, 100, 30, 30), 1);
    LogShutdown();

    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    std::vector<std::u16string> texts;
    for (const log_tests::LogRecord& r : log.records) {
        if (r.tag == LogTag("codc") && r.text.rfind(u"VP8 Decoder: error concealment", 0) != 0)
            texts.push_back(r.text);
    }
    const std::vector<std::u16string> expected = {u"Unsupported codec requested - VP6",
                                                  u"Unsupported codec requested - VP7", u"Invalid resolution: 14x14"};
    EXPECT_EQ(texts, expected);
}
