// Video codec types, picture headers, factories and the software H.264 codec against ffmpeg and ffprobe.
#include "VideoTestSupport.h"

#include "avsctrl/CodecsLib/H264Codec.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

using namespace video_tests;

namespace {


TEST(VideoTypes, NamesAndColourFormats)
{
    struct Case {
        int type;
        const char16_t* name;
        int colour;
    };
    const Case cases[] = {
        {0, u"h263", -1}, {1, u"h264", -1}, {2, u"VP6", -1},    {3, u"VP7", -1},   {4, u"YV12", 0},
        {5, u"YUY2", 2},  {6, u"NV12", 1},  {7, u"I420", 5},    {8, u"RGB24", 12}, {9, u"RGB32", 11},
        {10, u"UYVY", 3}, {11, u"VP8", -1}, {12, u"Other: 12", -1}, {-1, u"Other: -1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoTypeToString(c.type), c.name) << c.type;
        EXPECT_EQ(VideoTypeToColorFormat(c.type), c.colour) << c.type;
    }
}

// The output header of a frame format: the bit count by FourCC, the row rounded up to 4 bytes with
// 24 bits standing in for 0, the size over |height|; sizes beyond 32 bits and negative widths give 0.
TEST(VideoHeaders, OutputFormatHeaderBitCountsAndImageSizes)
{
    struct Case {
        DWORD fourcc;
        WORD bitCount;
        LONG width, height;
        WORD bits;
        DWORD image;
    };
    const DWORD mjpg = MakeFourCC('M', 'J', 'P', 'G');
    const Case cases[] = {
        {BI_RGB, 24, 352, 288, 24, 304128},
        {kFourCC_I420, 0, 352, 288, 12, 152064}, // 528-byte rows
        {kFourCC_I420, 0, 352, -288, 12, 152064},
        {BI_RGB, 24, 352, -288, 24, 304128},
        {mjpg, 0, 352, 288, 0, 304128}, // counted as 24 bits, the bit count left 0
        {kFourCC_UYVY, 32, 2, 1, 16, 4},
        {BI_RGB, 32, 0x7FFFFFFF, 2, 32, 0},   // the row alone is beyond 32 bits
        {BI_RGB, 24, 100000, 100000, 24, 0},  // 30 GB
        {BI_RGB, 24, 21844, 65536, 24, 4294967296u - 65536 * 4}, // 65532-byte rows: just fits
        {BI_RGB, 24, -352, 288, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fourcc << " " << c.width << " x " << c.height);
        const BITMAPINFOHEADER h = BuildOutputFormatHeader(c.fourcc, c.bitCount, c.width, c.height);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biWidth, c.width);
        EXPECT_EQ(h.biHeight, c.height);
        EXPECT_EQ(h.biCompression, c.fourcc);
        EXPECT_EQ(h.biBitCount, c.bits);
        EXPECT_EQ(h.biSizeImage, c.image);
        EXPECT_EQ(h.biXPelsPerMeter | h.biYPelsPerMeter, 0);
        EXPECT_EQ(h.biClrUsed | h.biClrImportant, 0u);
    }
}

TEST(VideoHeaders, Rgb24HeaderRowsAndWireBytes)
{
    const BITMAPINFOHEADER h = MakeRGB24Header(320, -240);
    EXPECT_EQ(h.biSizeImage, 230400u);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biHeight, -240);
    EXPECT_EQ(MakeRGB24Header(175, 10).biSizeImage, 5280u); // 525-byte rows padded to 528

    BITMAPINFOHEADER i420;
    i420.biWidth = 0x01020304;
    i420.biHeight = -2;
    i420.biBitCount = 12;
    i420.biCompression = kFourCC_I420;
    i420.biSizeImage = 0xA0B0C0D0;
    BYTE wire[40];
    WriteBitmapInfoHeader(i420, wire);
    const BYTE expected[40] = {40, 0, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 12, 0,
                               'I', '4', '2', '0', 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(0, std::memcmp(wire, expected, 40));
    const BITMAPINFOHEADER back = ReadBitmapInfoHeader(wire);
    EXPECT_EQ(back.biWidth, i420.biWidth);
    EXPECT_EQ(back.biHeight, -2);
    EXPECT_EQ(back.biCompression, kFourCC_I420);
    EXPECT_EQ(back.biSizeImage, i420.biSizeImage);
}

using VideoFactoryLogTest = log_tests::LogTest;

// The hardware choice itself is tested with the Media SDK stand-in beside the hardware codec.
TEST_F(VideoFactoryLogTest, IdsSoftwareChoiceAndRefusals)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());

    EXPECT_EQ(CreateVideoEncoder(0, true), nullptr);
    EXPECT_EQ(CreateVideoDecoder(12, false), nullptr);
    std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(1, true));
    EXPECT_NE(dynamic_cast<CH264Encoder*>(enc.get()), nullptr);
    std::unique_ptr<CVideoDecoder> dec(CreateVideoDecoder(1, true));
    EXPECT_NE(dynamic_cast<CH264Decoder*>(dec.get()), nullptr);
    EXPECT_EQ(dec->GetCodecType(), enVC_H264);
    LogShutdown();

    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    std::vector<std::u16string> texts;
    for (const log_tests::LogRecord& r : log.records) {
        if (r.tag == LogTag("codc"))
            texts.push_back(r.text);
    }
    const std::vector<std::u16string> expected = {u"Unsupported codec requested - h263",
                                                  u"Unsupported codec requested - Other: 12"};
    EXPECT_EQ(texts, expected);
}

TEST(H264Encoder, InputLayouts)
{
    struct Case {
        DWORD fourcc;
        LONG stride;
        DWORD offset;
        DWORD bytes;
    };
    const Case cases[] = {
        {kFourCC_I420, 176, 0, 38016},
        {kFourCC_YV12, 176, 0, 38016},
        {MakeFourCC('Y', 'U', 'Y', '2'), 352, 0, 50688},
        {MakeFourCC('U', 'Y', 'V', 'Y'), 352, 0, 50688},
        {MakeFourCC('B', 'G', 'R', '3'), -528, 75504, 76032},
        {MakeFourCC('B', 'G', 'R', 'A'), -704, 100672, 101376},
        {MakeFourCC('v', '2', '1', '0'), 512, 0, 73728},
        {MakeFourCC('N', 'V', '1', '2'), 176, 0, 0},
    };
    for (const Case& c : cases) {
        const FrameLayout l = GetFrameLayout(c.fourcc, 176, 144);
        EXPECT_EQ(l.stride, c.stride) << std::hex << c.fourcc;
        EXPECT_EQ(l.startOffset, c.offset) << std::hex << c.fourcc;
        EXPECT_EQ(l.frameBytes, c.bytes) << std::hex << c.fourcc;
    }
    CH264Encoder enc;
    ASSERT_EQ(enc.InitRGB24(176, 144, 10000, 256, 30, 0), 1);
    EXPECT_EQ(enc.GetInputLayout().stride, -528);
    EXPECT_EQ(enc.GetInputLayout().startOffset, 75504u);
}

TEST(H264Encoder, BitRateSettings)
{
    BITMAPINFOHEADER h = MakeVideoHeader(kFourCC_I420, 176, 144, 12);
    CH264Encoder enc;
    ASSERT_EQ(enc.Init(&h, 10000, 256, 15, 300), 1);
    H264EncoderSettings s = enc.GetSettings();
    EXPECT_EQ(s.bit_rate, 256000);
    EXPECT_EQ(s.max_bit_rate, 512000);
    EXPECT_EQ(s.bit_rate_buffer_size, 1024000);
    EXPECT_EQ(s.vbv_buffer_fullness_trg, 1024000);
    EXPECT_EQ(s.frame_rate, 15.0);
    EXPECT_EQ(s.num_units_in_tick, 0);
    EXPECT_EQ(s.idr_interval, 300);
    EXPECT_EQ(s.def_horizontal_size, 176);

    CH264Encoder plain;
    ASSERT_EQ(plain.Init(&h, 10000, -1, 0, 0), 1);
    const H264EncoderSettings d = plain.GetSettings();
    enc.SetRate(10000, -1, 0, 0);
    EXPECT_EQ(enc.GetSettings().bit_rate, d.bit_rate); // the library's default in both
    EXPECT_EQ(enc.GetSettings().frame_rate, 15.0);      // a frame rate of 0 keeps the last

    // Formats without a converter and odd sizes are refused.
    h.biCompression = MakeFourCC('v', '2', '1', '0');
    EXPECT_EQ(plain.Init(&h, 10000, 256, 30, 0), 0);
    h.biCompression = kFourCC_I420;
    h.biWidth = 175;
    EXPECT_EQ(plain.Init(&h, 10000, 256, 30, 0), 0);
    const BYTE* out = nullptr;
    DWORD size = 0;
    int key = 0;
    std::vector<BYTE> pic(38016);
    EXPECT_EQ(plain.Encode(pic.data(), DWORD(pic.size()), &out, &size, &key), 0);
}

struct ProbeResult {
    std::string stream;         // "width,height,frames"
    std::vector<int> keyFrames; // picture numbers of the key frames
};

ProbeResult Probe(const Bytes& stream)
{
    velmo_test::WriteFileBytes(Dir().File("ours.h264"), stream);
    ProbeResult r;
    r.stream = Text(Tool("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=width,height,nb_read_frames -of csv=p=0 ours.h264"));
    while (!r.stream.empty() && (r.stream.back() == '\n' || r.stream.back() == ','))
        r.stream.pop_back();
    std::istringstream keys(Text(Tool("ffprobe -v error -show_entries frame=key_frame -of csv=p=0 ours.h264")));
    std::string line;
    for (int n = 0; std::getline(keys, line); ++n) {
        if (line.rfind("1", 0) == 0)
            r.keyFrames.push_back(n);
    }
    return r;
}

// Mean absolute difference of two equal-size byte runs.
double MeanDiff(const BYTE* a, const BYTE* b, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<uint64_t>(std::abs(int(a[i]) - int(b[i])));
    return n ? double(sum) / double(n) : 0;
}

TEST(H264Encoder, StreamsThatFfprobeReadsWithKeyFramesWhereAsked)
{
    const int w = 176, h = 144, frames = 40;
    const size_t pic = size_t(w) * h * 3 / 2;
    const Bytes raw = RawTestsrc(w, h, frames, "yuv420p");
    ASSERT_EQ(raw.size(), pic * frames);
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, w, h, 12);
    CH264Encoder enc;
    ASSERT_EQ(enc.Init(&in, 10000, 256, 30, 0), 1);
    Bytes stream;
    std::vector<int> reportedKeys;
    for (int i = 0; i < frames; ++i) {
        const BYTE* out = nullptr;
        DWORD size = 0;
        int key = i == 37 ? 1 : 0;
        ASSERT_EQ(enc.Encode(raw.data() + i * pic, DWORD(pic), &out, &size, &key), 1) << i;
        ASSERT_GT(size, 0u);
        stream.insert(stream.end(), out, out + size);
        if (key)
            reportedKeys.push_back(i);
        if (i == 37) {
            EXPECT_EQ(enc.GetKeyFrameNumber(), 37u);
        }
    }
    EXPECT_EQ(enc.GetFrameCounter(), DWORD(frames));
    EXPECT_EQ(reportedKeys, (std::vector<int>{0, 37}));
    const ProbeResult r = Probe(stream);
    EXPECT_EQ(r.stream, "176,144,40");
    EXPECT_EQ(r.keyFrames, (std::vector<int>{0, 37}));
    // A picture too short for the input format is refused.
    const BYTE* out = nullptr;
    DWORD size = 0;
    int key = 0;
    EXPECT_EQ(enc.Encode(raw.data(), DWORD(pic - 1), &out, &size, &key), 0);
}

TEST(H264Encoder, BottomUpRgbInputComesOutUprightAtTheRightSize)
{
    const int w = 176, h = 144, frames = 5;
    const Bytes bgr = RawTestsrc(w, h, frames, "bgr24");
    const Bytes yuv = RawTestsrc(w, h, frames, "yuv420p");
    const size_t rgbPic = size_t(w) * h * 3, yuvPic = size_t(w) * h * 3 / 2;
    CH264Encoder enc;
    ASSERT_EQ(enc.InitRGB24(w, h, 10000, 1000, 30, 0), 1);
    Bytes stream;
    for (int i = 0; i < frames; ++i) {
        const Bytes bottomUp = FlipRows(bgr.data() + i * rgbPic, size_t(w) * 3, h);
        const BYTE* out = nullptr;
        DWORD size = 0;
        int key = 0;
        ASSERT_EQ(enc.Encode(bottomUp.data(), DWORD(bottomUp.size()), &out, &size, &key), 1);
        stream.insert(stream.end(), out, out + size);
    }
    EXPECT_EQ(Probe(stream).stream, "176,144,5");
    const Bytes back = FfmpegDecode(stream, "yuv420p");
    ASSERT_EQ(back.size(), yuv.size());
    // Luma of the last picture close to ffmpeg's own conversion (an upside-down picture is far off).
    EXPECT_LT(MeanDiff(back.data() + 4 * yuvPic, yuv.data() + 4 * yuvPic, size_t(w) * h), 6.0);
}

// ---- Decoder ----

struct Picture {
    Bytes data;
    int width = 0;
    int height = 0;
};

// Feeds `stream` in cuts of 1..maxCut bytes (a fixed seed) and keeps each picture the decoder reports.
std::vector<Picture> DecodeInCuts(CH264Decoder& dec, const Bytes& stream, size_t maxCut, unsigned seed)
{
    dec.SetStreamInPieces(true);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> cut(1, maxCut);
    std::vector<Picture> out;
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = std::min(cut(rng), stream.size() - at);
        if (dec.Decode(stream.data() + at, DWORD(n))) {
            const BYTE* p = dec.GetOutputBuffer();
            out.push_back({Bytes(p, p + dec.GetOutputSize()), dec.GetWidth(), dec.GetHeight()});
        }
        at += n;
    }
    return out;
}

// An access unit delimiter: shows the parser that the last picture has ended.
const Bytes kDelimiter = {0, 0, 0, 1, 9, 0x10};

Bytes WithDelimiter(Bytes s)
{
    s.insert(s.end(), kDelimiter.begin(), kDelimiter.end());
    return s;
}

// Every picture equals one of `refs` (frame size `pic`), in increasing order, ending with the last.
void ExpectPicturesInOrder(const std::vector<Picture>& got, const Bytes& refs, size_t pic)
{
    ASSERT_FALSE(got.empty());
    const size_t count = refs.size() / pic;
    size_t next = 0;
    for (const Picture& p : got) {
        ASSERT_EQ(p.data.size(), pic);
        while (next < count && std::memcmp(p.data.data(), refs.data() + next * pic, pic) != 0)
            ++next;
        ASSERT_LT(next, count) << "a picture matches no reference picture in order";
        ++next;
    }
    EXPECT_EQ(next, count);
    EXPECT_GE(got.size(), count / 2);
}

BITMAPINFOHEADER Yuv(DWORD fourcc) { return MakeVideoHeader(fourcc, 0, 0, 12); }

TEST(H264Decoder, RandomCutsGiveFfmpegsPictures)
{
    const Bytes x264 = WithDelimiter(X264Testsrc(176, 144, 24));
    const Bytes ref = FfmpegDecode(x264, "yuv420p");
    const size_t pic = 176 * 144 * 3 / 2;
    ASSERT_EQ(ref.size(), pic * 24);
    for (unsigned seed : {1u, 2u, 3u}) {
        CH264Decoder dec;
        const BITMAPINFOHEADER h = Yuv(kFourCC_I420);
        ASSERT_TRUE(dec.Init(&h));
        ExpectPicturesInOrder(DecodeInCuts(dec, x264, 40 * seed, seed), ref, pic);
        EXPECT_EQ(dec.GetOutputFormat()->biWidth, 176);
        EXPECT_EQ(dec.GetOutputFormat()->biHeight, 144);
    }
}

// Whole coded pictures, one per call, as received and stored frames are handed on: each call gives its
// own picture, the first and the last included. A delimiter some callers append changes nothing.
TEST(H264Decoder, EachWholeFrameComesOutInItsOwnCall)
{
    const int w = 176, h = 144, frames = 8;
    const size_t pic = size_t(w) * h * 3 / 2;
    const Bytes raw = RawTestsrc(w, h, frames, "yuv420p");
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, w, h, 12);
    CH264Encoder enc;
    ASSERT_EQ(enc.Init(&in, 10000, 256, 30, 0), 1);
    std::vector<Bytes> units;
    Bytes stream;
    for (int i = 0; i < frames; ++i) {
        const BYTE* out = nullptr;
        DWORD size = 0;
        int key = i == 0 || i == 5;
        ASSERT_EQ(enc.Encode(raw.data() + i * pic, DWORD(pic), &out, &size, &key), 1) << i;
        units.emplace_back(out, out + size);
        stream.insert(stream.end(), out, out + size);
    }
    const Bytes ref = FfmpegDecode(stream, "yuv420p");
    ASSERT_EQ(ref.size(), pic * frames);
    for (const bool delimited : {false, true}) {
        SCOPED_TRACE(delimited ? "with delimiter" : "bare");
        CH264Decoder dec;
        const BITMAPINFOHEADER out = Yuv(kFourCC_I420);
        ASSERT_TRUE(dec.Init(&out));
        for (int k = 0; k < frames; ++k) {
            const Bytes unit = delimited ? WithDelimiter(units[size_t(k)]) : units[size_t(k)];
            ASSERT_TRUE(dec.Decode(unit.data(), DWORD(unit.size()))) << "no picture from call " << k;
            ASSERT_EQ(dec.GetOutputSize(), int(pic));
            EXPECT_EQ(0, std::memcmp(dec.GetOutputBuffer(), ref.data() + size_t(k) * pic, pic)) << "picture " << k;
        }
    }
}

TEST(H264Decoder, OutputFormats)
{
    const int w = 176, h = 144;
    const Bytes x264 = WithDelimiter(X264Testsrc(w, h, 3));
    const Bytes i420 = FfmpegDecode(x264, "yuv420p");
    const size_t luma = size_t(w) * h, chroma = luma / 4, pic = luma * 3 / 2;
    const Bytes lastI420(i420.end() - long(pic), i420.end());
    struct Case {
        const char* name;
        BITMAPINFOHEADER header;
        const char* ffmpegFormat; // null: compare with the I420 picture
        int bytesPerPixel;
    };
    BITMAPINFOHEADER rgb32 = MakeRGB24Header(w, h);
    rgb32.biBitCount = 32;
    const Case cases[] = {
        {"I420", Yuv(kFourCC_I420), nullptr, 0},
        {"YV12", Yuv(kFourCC_YV12), nullptr, 0},
        {"RGB24", MakeRGB24Header(w, -h), "bgr24", 3},
        {"RGB32", rgb32, "bgra", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CH264Decoder dec;
        ASSERT_TRUE(dec.Init(&c.header));
        EXPECT_TRUE(dec.Decode(x264.data(), DWORD(x264.size())));
        const BYTE* out = dec.GetOutputBuffer();
        ASSERT_NE(out, nullptr);
        if (!c.ffmpegFormat) {
            ASSERT_EQ(dec.GetOutputSize(), int(pic));
            const bool yv12 = c.header.biCompression == kFourCC_YV12;
            EXPECT_EQ(0, std::memcmp(out, lastI420.data(), luma));
            EXPECT_EQ(0, std::memcmp(out + luma, lastI420.data() + luma + (yv12 ? chroma : 0), chroma));
            EXPECT_EQ(0, std::memcmp(out + luma + chroma, lastI420.data() + luma + (yv12 ? 0 : chroma), chroma));
            continue;
        }
        const size_t row = size_t(w) * c.bytesPerPixel, rgbPic = row * h;
        ASSERT_EQ(dec.GetOutputSize(), int(rgbPic));
        EXPECT_EQ(dec.GetOutputFormat()->biHeight, h); // bottom-up, whatever was asked
        const Bytes rgb = FfmpegDecode(x264, c.ffmpegFormat, "rgb.h264");
        const Bytes bottomUp = FlipRows(rgb.data() + rgb.size() - rgbPic, row, h);
        int worst = 0;
        for (size_t i = 0; i < rgbPic; ++i)
            worst = std::max(worst, std::abs(int(out[i]) - int(bottomUp[i])));
        EXPECT_LE(worst, 24);
        EXPECT_LT(MeanDiff(out, bottomUp.data(), rgbPic), 2.0);
    }
    CH264Decoder dec;
    BITMAPINFOHEADER nv12 = Yuv(MakeFourCC('N', 'V', '1', '2'));
    EXPECT_FALSE(dec.Init(&nv12));
    BITMAPINFOHEADER rgb16 = MakeRGB24Header(w, h);
    rgb16.biBitCount = 16;
    EXPECT_FALSE(dec.Init(&rgb16));
    EXPECT_FALSE(dec.Decode(x264.data(), DWORD(x264.size())));
}

TEST(H264Decoder, SizeChangeGivesANewBufferAndSize)
{
    const Bytes small = X264Testsrc(176, 144, 3);
    const Bytes large = WithDelimiter(X264Testsrc(320, 240, 3));
    Bytes both = small;
    both.insert(both.end(), large.begin(), large.end());
    const Bytes ref = FfmpegDecode(large, "yuv420p");
    const size_t pic = 320 * 240 * 3 / 2;
    CH264Decoder dec;
    const BITMAPINFOHEADER h = Yuv(kFourCC_I420);
    ASSERT_TRUE(dec.Init(&h));
    const std::vector<Picture> got = DecodeInCuts(dec, both, 200, 7);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().width, 176);
    EXPECT_EQ(got.back().width, 320);
    EXPECT_EQ(got.back().height, 240);
    EXPECT_EQ(dec.GetOutputSize(), int(pic));
    EXPECT_EQ(dec.GetOutputFormat()->biSizeImage, DWORD(pic));
    EXPECT_EQ(0, std::memcmp(got.back().data.data(), ref.data() + 2 * pic, pic));
}

TEST(H264Decoder, PartOfTheSequenceHeaderGivesNothingYet)
{
    const Bytes x264 = WithDelimiter(X264Testsrc(176, 144, 2));
    CH264Decoder dec;
    dec.SetStreamInPieces(true);
    const BITMAPINFOHEADER h = Yuv(kFourCC_I420);
    ASSERT_TRUE(dec.Init(&h));
    EXPECT_FALSE(dec.Decode(x264.data(), 6));
    EXPECT_EQ(dec.GetOutputBuffer(), nullptr);
    EXPECT_EQ(dec.GetWidth(), 0);
    EXPECT_TRUE(dec.Decode(x264.data() + 6, DWORD(x264.size() - 6)));
    EXPECT_EQ(dec.GetWidth(), 176);
}

TEST(H264Decoder, PicturesAboveTheCapAreRefused)
{
    struct Case {
        int w, h;
    };
    // Wider than 4096 though few macroblocks; within both sides but past 36,864 macroblocks.
    const Case cases[] = {{4112, 32}, {4096, 2320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const Bytes big = WithDelimiter(X264Testsrc(c.w, c.h, 1, "color"));
        CH264Decoder dec;
        const BITMAPINFOHEADER h = Yuv(kFourCC_I420);
        ASSERT_TRUE(dec.Init(&h));
        EXPECT_FALSE(dec.Decode(big.data(), DWORD(big.size())));
        EXPECT_EQ(dec.GetOutputBuffer(), nullptr);
        EXPECT_EQ(dec.GetOutputSize(), 0);
        // The decoder still takes a stream of an allowed size afterwards.
        const Bytes ok = WithDelimiter(X264Testsrc(176, 144, 1));
        EXPECT_TRUE(dec.Decode(ok.data(), DWORD(ok.size())));
        EXPECT_EQ(dec.GetWidth(), 176);
    }
}

} // namespace
