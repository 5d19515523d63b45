// Camera formats to bottom-up RGB against ffmpeg's own conversion, the packed and planar routines'
// exact values, the JPEG frame stream and the resizer.
#include "avsctrl/CodecsLib/ImageResizer.h"
#include "avsctrl/CodecsLib/JpgStream.h"
#include "avsctrl/CodecsLib/VFWDecoder.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/tests/VideoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

using namespace video_tests;

namespace {

constexpr int kW = 352, kH = 288;
constexpr DWORD kMJPG = MakeFourCC('M', 'J', 'P', 'G');
using Bgr = std::array<int, 3>;

Bgr PixelAt(const Bytes& out, size_t index) { return {out[3 * index], out[3 * index + 1], out[3 * index + 2]}; }

// One packed row of pairs {Y0, U, Y1, V} in YUY2 or UYVY byte order.
Bytes PackedRow(const std::vector<std::array<int, 4>>& pairs, bool uyvy)
{
    Bytes b;
    for (const auto& p : pairs) {
        if (uyvy)
            b.insert(b.end(), {uint8_t(p[1]), uint8_t(p[0]), uint8_t(p[3]), uint8_t(p[2])});
        else
            b.insert(b.end(), {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])});
    }
    return b;
}

Bytes Decode(DWORD fourcc, const Bytes& frame, int w, int h)
{
    CVFWDecoder dec;
    const BITMAPINFOHEADER in = MakeVideoHeader(fourcc, w, h, 16);
    EXPECT_TRUE(dec.Open(fourcc, &in));
    Bytes out(dec.GetOutputFormat()->biSizeImage, 0xAA);
    EXPECT_TRUE(dec.Decompress(frame.data(), DWORD(frame.size()), out.data()));
    return out;
}

double MeanAbsDiff(const Bytes& a, const Bytes& b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(std::max<size_t>(1, a.size()));
}

} // namespace

TEST(PackedYuv, ExactValuesInBothByteOrders)
{
    struct Case {
        std::vector<std::array<int, 4>> pairs; // one row of w = 8: four pairs
        size_t pixel;
        Bgr bgr;
    } cases[] = {
        {{{16, 128, 16, 128}, {16, 128, 16, 128}, {16, 128, 16, 128}, {16, 128, 16, 128}}, 1, {0, 0, 0}},
        {{{235, 128, 235, 128}, {235, 128, 235, 128}, {235, 128, 235, 128}, {235, 128, 235, 128}}, 0, {255, 255, 255}},
        {{{100, 128, 100, 128}, {100, 128, 100, 128}, {100, 128, 100, 128}, {100, 128, 100, 128}}, 5, {98, 98, 98}},
        // Chroma of the odd pixel: the mean of its pair's and the next pair's.
        {{{100, 200, 100, 128}, {100, 128, 100, 128}, {16, 128, 16, 128}, {16, 128, 16, 128}}, 0, {243, 70, 98}},
        {{{100, 200, 100, 128}, {100, 128, 100, 128}, {16, 128, 16, 128}, {16, 128, 16, 128}}, 1, {170, 84, 98}},
        {{{100, 128, 100, 200}, {100, 128, 100, 128}, {16, 128, 16, 128}, {16, 128, 16, 128}}, 0, {98, 39, 213}},
        {{{100, 128, 100, 200}, {100, 128, 100, 128}, {16, 128, 16, 128}, {16, 128, 16, 128}}, 1, {98, 69, 155}},
        // The last pair of a row has no next pair: its odd pixel takes its own chroma.
        {{{16, 128, 16, 128}, {16, 128, 16, 128}, {16, 128, 16, 128}, {100, 200, 100, 128}}, 7, {243, 70, 98}},
    };
    for (bool uyvy : {false, true}) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Bytes row = PackedRow(cases[i].pairs, uyvy);
            Bytes out(24, 0xAA);
            (uyvy ? UyvyToRgb24 : Yuy2ToRgb24)(row.data(), out.data(), row.data() + row.size(), 16);
            EXPECT_EQ(PixelAt(out, cases[i].pixel), cases[i].bgr) << "case " << i << (uyvy ? " UYVY" : " YUY2");
        }
    }
    // Two rows: the first output row is the last input row, and a row's last pair never reads the next row.
    Bytes two = PackedRow({{16, 128, 16, 128}, {16, 128, 16, 128}, {16, 128, 16, 128}, {100, 128, 100, 128}}, false);
    const Bytes second = PackedRow({{235, 255, 235, 255}, {235, 128, 235, 128}, {235, 128, 235, 128}, {235, 128, 235, 128}}, false);
    two.insert(two.end(), second.begin(), second.end());
    Bytes out(48, 0xAA);
    Yuy2ToRgb24(two.data(), out.data(), two.data() + two.size(), 16);
    EXPECT_EQ(PixelAt(out, 5), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelAt(out, 8 + 7), (Bgr{98, 98, 98}));
}

// The routines' arithmetic written out pixel by pixel, for random pictures of every width class: a
// whole number of eight-pixel steps or not, the last pair of each row on its own chroma.
TEST(PackedYuv, AgreeWithThePixelFormulaOnRandomPictures)
{
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    for (bool uyvy : {false, true}) {
        for (int w : {8, 12, 16, 20, 28, 352}) {
            const int h = 3;
            const Bytes src = velmo_test::Pattern(size_t(2) * w * h, uint32_t(w));
            Bytes out(size_t(3) * w * h, 0xAA);
            (uyvy ? UyvyToRgb24 : Yuy2ToRgb24)(src.data(), out.data(), src.data() + src.size(), 2 * w);
            for (int r = 0; r < h; ++r) {
                const uint8_t* row = src.data() + size_t(2) * w * (h - 1 - r);
                for (int x = 0; x < w; ++x) {
                    const uint8_t* pair = row + 4 * (x / 2);
                    const int y = uyvy ? pair[1 + 2 * (x & 1)] : pair[2 * (x & 1)];
                    const int u = uyvy ? pair[0] : pair[1], v = uyvy ? pair[2] : pair[3];
                    const uint8_t* next = x / 2 + 1 < w / 2 ? pair + 4 : pair;
                    const int un = uyvy ? next[0] : next[1], vn = uyvy ? next[2] : next[3];
                    const int dU = (x & 1) ? u + un - 256 : 2 * (u - 128);
                    const int dV = (x & 1) ? v + vn - 256 : 2 * (v - 128);
                    const int t = 19077 * (y - 16) + 8192;
                    const Bgr want = {clamp((t + 16525 * dU) >> 14), clamp((t - 3209 * dU - 6660 * dV) >> 14),
                                      clamp((t + 13075 * dV) >> 14)};
                    ASSERT_EQ(PixelAt(out, size_t(r) * w + x), want) << (uyvy ? "UYVY" : "YUY2") << " w " << w
                                                                     << " row " << r << " x " << x;
                }
            }
        }
    }
}

TEST(CameraDecoder, PlanarValuesStrideAndOddHeight)
{
    // 8 x 3 I420: rows of luma 16, 235 and 255 with neutral chroma; the odd last row is not written.
    const int w = 8, h = 3;
    Bytes frame(size_t(w) * h + 2 * (w * h / 4), 128);
    for (int x = 0; x < w; ++x) {
        frame[x] = 16;
        frame[w + x] = 235;
        frame[2 * w + x] = 255;
    }
    for (DWORD fourcc : {kFourCC_I420, kFourCC_YV12}) {
        const Bytes out = Decode(fourcc, frame, w, h);
        ASSERT_EQ(out.size(), 3u * 24);
        EXPECT_EQ(PixelAt(out, 2 * w), (Bgr{0, 0, 0}));      // image row 0, the last in memory
        EXPECT_EQ(PixelAt(out, w + 3), (Bgr{254, 254, 254})); // image row 1
        EXPECT_EQ(PixelAt(out, 0), (Bgr{0xAA, 0xAA, 0xAA}));  // image row 2: left as it was
    }
    // Luma 255 in a full block.
    Bytes white(size_t(w) * 2 + 2 * (w * 2 / 4), 128);
    std::fill(white.begin(), white.begin() + 2 * w, 255);
    EXPECT_EQ(PixelAt(Decode(kFourCC_I420, white, w, 2), 0), (Bgr{255, 255, 255}));
    // 352 x 288: stride 1056, 304128 bytes.
    CVFWDecoder dec;
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, kW, kH, 12);
    ASSERT_TRUE(dec.Open(kFourCC_I420, &in));
    EXPECT_EQ(dec.GetStride(), 1056);
    EXPECT_EQ(dec.GetOutputFormat()->biSizeImage, 304128u);
    EXPECT_EQ(dec.GetOutputFormat()->biBitCount, 24);
    EXPECT_EQ(dec.GetOutputFormat()->biCompression, DWORD(BI_RGB));
}

TEST(CameraDecoder, FfmpegFixturesAgreeWithFfmpegsRgb)
{
    const Bytes bgr = RawTestsrc(kW, kH, 1, "bgr24");
    const Bytes want = FlipRows(bgr.data(), kW * 3, kH);
    Tool("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=30 -frames:v 1 -c:v mjpeg -huffman default "
         "-pix_fmt yuvj420p -f mjpeg frame.jpg");
    const Bytes jpeg = velmo_test::ReadFileBytes(Dir().File("frame.jpg"));
    struct Case {
        DWORD fourcc;
        Bytes frame;
        double tolerance;
    } cases[] = {
        {kFourCC_YUY2, RawTestsrc(kW, kH, 1, "yuyv422"), 2.5},
        {kFourCC_UYVY, RawTestsrc(kW, kH, 1, "uyvy422"), 2.5},
        {kFourCC_I420, RawTestsrc(kW, kH, 1, "yuv420p"), 4.0},
        {MakeFourCC('N', 'V', '1', '2'), RawTestsrc(kW, kH, 1, "nv12"), 4.0},
        {kMJPG, jpeg, 6.0},
    };
    for (const Case& c : cases) {
        const Bytes out = Decode(c.fourcc, c.frame, kW, kH);
        EXPECT_LT(MeanAbsDiff(out, want), c.tolerance) << std::string(reinterpret_cast<const char*>(&c.fourcc), 4);
    }
    // Camera JPEG frames leave the Huffman tables out: the standard ones are used.
    Bytes stripped;
    for (size_t i = 0; i < jpeg.size();) {
        if (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
            i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
            continue;
        }
        stripped.push_back(jpeg[i++]);
    }
    ASSERT_LT(stripped.size(), jpeg.size());
    EXPECT_EQ(Decode(kMJPG, stripped, kW, kH), Decode(kMJPG, jpeg, kW, kH));
    // A frame of another size is scaled to the header's.
    const Bytes half = Decode(kMJPG, jpeg, kW / 2, kH / 2);
    EXPECT_EQ(half.size(), size_t(kW / 2) * 3 * (kH / 2));
}

TEST(CameraDecoder, RefusesWhatItCannotRead)
{
    CVFWDecoder dec;
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_YUY2, 64, 48, 16);
    EXPECT_FALSE(dec.Open(kFourCC_YUY2, nullptr));
    EXPECT_FALSE(dec.Open(MakeFourCC('A', 'B', 'C', 'D'), &in));
    const BITMAPINFOHEADER odd = MakeVideoHeader(kFourCC_YUY2, 63, 48, 16);
    EXPECT_FALSE(dec.Open(kFourCC_YUY2, &odd));
    const BITMAPINFOHEADER huge = MakeVideoHeader(kFourCC_I420, 8192, 48, 12);
    EXPECT_FALSE(dec.Open(kFourCC_I420, &huge));
    Bytes out(64 * 48 * 3);
    const Bytes shortFrame(64 * 48 * 2 - 1, 128);
    EXPECT_FALSE(dec.Decompress(shortFrame.data(), DWORD(shortFrame.size()), out.data()));
    ASSERT_TRUE(dec.Open(kFourCC_YUY2, &in));
    EXPECT_FALSE(dec.Decompress(shortFrame.data(), DWORD(shortFrame.size()), out.data()));
    // Widths outside the packed routines' reach (not a multiple of 4) still convert.
    const BITMAPINFOHEADER six = MakeVideoHeader(kFourCC_UYVY, 6, 2, 16);
    ASSERT_TRUE(dec.Open(kFourCC_UYVY, &six));
    EXPECT_EQ(dec.GetStride(), 20);
    const Bytes grey = PackedRow({{100, 128, 100, 128}, {100, 128, 100, 128}, {100, 128, 100, 128}, {100, 128, 100, 128},
                                  {100, 128, 100, 128}, {100, 128, 100, 128}},
                                 true);
    Bytes small(40, 0);
    ASSERT_TRUE(dec.Decompress(grey.data(), DWORD(grey.size()), small.data()));
    EXPECT_NEAR(small[20 + 15], 98, 1);
    ASSERT_TRUE(dec.Open(kMJPG, &in));
    const Bytes garbage = velmo_test::Pattern(500, 9);
    EXPECT_FALSE(dec.Decompress(garbage.data(), DWORD(garbage.size()), out.data()));
}

TEST(JpgStream, ReadSeekAndTheRest)
{
    const Bytes data = velmo_test::Pattern(100, 3);
    IJpgStream* s = IJpgStream::Create(data.data(), DWORD(data.size()));
    ASSERT_NE(s, nullptr);
    struct SeekCase {
        LONGLONG move;
        DWORD origin;
        HRESULT hr;
        ULONGLONG at;
    } seeks[] = {
        {100, STREAM_SEEK_SET, S_OK, 100}, {101, STREAM_SEEK_SET, E_INVALIDARG, 100}, {0, STREAM_SEEK_END, S_OK, 100},
        {1, STREAM_SEEK_END, E_INVALIDARG, 100}, {-100, STREAM_SEEK_END, S_OK, 0}, {-1, STREAM_SEEK_CUR, E_INVALIDARG, 0},
        {40, STREAM_SEEK_CUR, S_OK, 40}, {10, 3, E_INVALIDARG, 40}, {INT64_MIN, STREAM_SEEK_END, E_INVALIDARG, 40},
        {INT64_MAX, STREAM_SEEK_CUR, E_INVALIDARG, 40},
    };
    for (const SeekCase& c : seeks) {
        ULONGLONG at = 999;
        EXPECT_EQ(s->Seek(c.move, c.origin, &at), c.hr) << c.move;
        ULONGLONG now = 0;
        ASSERT_EQ(s->Seek(0, STREAM_SEEK_CUR, &now), S_OK);
        EXPECT_EQ(now, c.at) << c.move;
    }
    BYTE buf[100];
    ULONG read = 0;
    EXPECT_EQ(s->Read(buf, 100, &read), S_OK);
    EXPECT_EQ(read, 60u);
    EXPECT_TRUE(std::equal(buf, buf + 60, data.begin() + 40));
    EXPECT_EQ(s->Read(buf, 10, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(s->Write(buf, 1, nullptr), E_NOTIMPL);
    EXPECT_EQ(s->SetSize(10), E_NOTIMPL);
    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.type, 3u);
    EXPECT_EQ(st.cbSize, 100u);
    void* same = nullptr;
    EXPECT_EQ(s->QueryInterface(ISequentialStream::kIID, &same), S_OK);
    EXPECT_EQ(same, static_cast<IStream*>(s));
    EXPECT_EQ(s->QueryInterface(IClassFactory::kIID, &same), E_NOINTERFACE);
    IStream* clone = nullptr;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    ULONGLONG got = 0, put = 0;
    EXPECT_EQ(clone->CopyTo(s, 30, &got, &put), E_NOTIMPL);
    EXPECT_EQ(got, 30u);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
}

TEST(ImageResizer, ScalesRectanglesOfBottomUpPictures)
{
    // 64 x 32 bottom-up BGR: the image's top half red, bottom half blue.
    const BITMAPINFOHEADER src = MakeRGB24Header(64, 32);
    Bytes bits(src.biSizeImage);
    for (int row = 0; row < 32; ++row) // memory row 0 is the image's bottom row
        for (int x = 0; x < 64; ++x) {
            BYTE* p = bits.data() + size_t(row) * 192 + 3 * x;
            p[0] = row < 16 ? 255 : 0;
            p[2] = row < 16 ? 0 : 255;
        }
    CImageResizer r;
    const BITMAPINFOHEADER dst = MakeRGB24Header(32, 16);
    ASSERT_TRUE(r.Init(&src, &dst));
    const BYTE* out = r.Draw(bits.data());
    ASSERT_NE(out, nullptr);
    EXPECT_GT(out[15 * 96 + 2], 240); // top image row: red
    EXPECT_LT(out[15 * 96], 15);
    EXPECT_GT(out[0], 240); // bottom image row: blue
    EXPECT_LT(out[2], 15);
    // Only the image's top half, into the left half of the destination.
    r.SetSourceRect({0, 0, 64, 16});
    r.SetDestinationRect({0, 0, 16, 16});
    out = r.Draw(bits.data());
    ASSERT_NE(out, nullptr);
    EXPECT_GT(out[2], 240);      // bottom row, left: now red
    EXPECT_GT(out[3 * 20], 240); // bottom row, right half: still the earlier blue
    EXPECT_LT(out[3 * 20 + 2], 15);
    r.SetSourceRect({1, 0, 64, 16});
    EXPECT_EQ(r.Draw(bits.data()), nullptr);
    BITMAPINFOHEADER other = dst;
    other.biBitCount = 32;
    EXPECT_FALSE(r.Init(&src, &other));
}
