// The H.264 codec wrappers against bare openh264 and libavcodec calls on the same pictures and streams,
// at 640 x 480 and 1280 x 720 (30 frames per second, 1000 kbit/s, two slices, one thread on both
// sides); the RGB24 input's conversion apart; and the video FEC stream encoder's work for one group of
// eight 1100-byte packets against bare zfec (Debian's python3-zfec ships its C source) making the
// same two check blocks.
#include "Figures.h"
#include "VideoPictures.h"

#include "avsctrl/CodecsLib/H264Codec.h"
#include "avsctrl/errorcorrection/VideoStreamEncoder.h"

#include <wels/codec_api.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}
// zfec's header is C99: its `restrict` is the compiler's own spelling in C++.
#define restrict __restrict
extern "C" {
#include <zfec/fec.h>
}
#undef restrict

#include <cstring>
#include <memory>
#include <vector>

using namespace velmo_bench;

namespace {

std::vector<BYTE> Rgb24Pictures(int w, int h)
{
    std::vector<BYTE> out(size_t(w) * h * 3 * kFrames);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = BYTE((i * 13) ^ (i >> 11));
    return out;
}

BITMAPINFOHEADER I420Header(int w, int h) { return MakeVideoHeader(kFourCC_I420, w, h, 12); }

void BM_Ours_Encode_I420(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto pics = I420Pictures(w, h);
    const size_t pic = size_t(w) * h * 3 / 2;
    CH264Encoder enc;
    const BITMAPINFOHEADER in = I420Header(w, h);
    if (!enc.Init(&in, 10000, 1000, 30, 300))
        state.SkipWithError("init");
    EncodeLoop(state, enc, pics, pic);
}

void BM_Ours_Encode_RGB24(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto pics = Rgb24Pictures(w, h);
    const size_t pic = size_t(w) * h * 3;
    CH264Encoder enc;
    if (!enc.InitRGB24(w, h, 10000, 1000, 30, 300))
        state.SkipWithError("init");
    EncodeLoop(state, enc, pics, pic);
}

// The same settings straight on openh264.
ISVCEncoder* BareEncoder(int w, int h)
{
    ISVCEncoder* e = nullptr;
    WelsCreateSVCEncoder(&e);
    int quiet = WELS_LOG_QUIET;
    e->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt p;
    e->GetDefaultParams(&p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = w;
    p.iPicHeight = h;
    p.fMaxFrameRate = 30;
    p.uiIntraPeriod = 300;
    p.bEnableFrameSkip = false;
    p.iMultipleThreadIdc = 1;
    p.iRCMode = RC_BITRATE_MODE;
    p.iTargetBitrate = 1000000;
    p.iMaxBitrate = 2000000;
    SSpatialLayerConfig& l = p.sSpatialLayers[0];
    l.iVideoWidth = w;
    l.iVideoHeight = h;
    l.fFrameRate = 30;
    l.iSpatialBitrate = p.iTargetBitrate;
    l.iMaxSpatialBitrate = p.iMaxBitrate;
    l.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    l.sSliceArgument.uiSliceNum = 2;
    e->InitializeExt(&p);
    return e;
}

void BM_Bare_Encode_I420_openh264(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto pics = I420Pictures(w, h);
    const size_t pic = size_t(w) * h * 3 / 2;
    ISVCEncoder* e = BareEncoder(w, h);
    int n = 0;
    for (auto _ : state) {
        SSourcePicture src;
        std::memset(&src, 0, sizeof src);
        src.iColorFormat = videoFormatI420;
        src.iPicWidth = w;
        src.iPicHeight = h;
        BYTE* y = const_cast<BYTE*>(pics.data() + (n % kFrames) * pic);
        src.pData[0] = y;
        src.pData[1] = y + w * h;
        src.pData[2] = y + w * h * 5 / 4;
        src.iStride[0] = w;
        src.iStride[1] = src.iStride[2] = w / 2;
        src.uiTimeStamp = n * 33;
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        benchmark::DoNotOptimize(e->EncodeFrame(&src, &info));
        ++n;
    }
    e->Uninitialize();
    WelsDestroySVCEncoder(e);
}

// The conversion an RGB24 picture costs before the encoder sees it.
void BM_Bare_Swscale_RGB24ToI420(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto pics = Rgb24Pictures(w, h);
    std::vector<BYTE> i420(size_t(w) * h * 3 / 2);
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
    int n = 0;
    for (auto _ : state) {
        const BYTE* src[4] = {pics.data() + (n++ % kFrames) * size_t(w) * h * 3 + size_t(w) * 3 * (h - 1)};
        const int srcStride[4] = {-w * 3};
        BYTE* dst[4] = {i420.data(), i420.data() + w * h, i420.data() + w * h * 5 / 4};
        const int dstStride[4] = {w, w / 2, w / 2};
        benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, h, dst, dstStride));
    }
    sws_freeContext(sws);
}

// One coded picture per entry, made by our encoder.
std::vector<std::vector<BYTE>> CodedStream(int w, int h)
{
    const auto pics = I420Pictures(w, h);
    const size_t pic = size_t(w) * h * 3 / 2;
    CH264Encoder enc;
    const BITMAPINFOHEADER in = I420Header(w, h);
    enc.Init(&in, 10000, 1000, 30, 300);
    std::vector<std::vector<BYTE>> units;
    for (int f = 0; f < kFrames; ++f) {
        const BYTE* out = nullptr;
        DWORD size = 0;
        int key = f == 0;
        if (enc.Encode(pics.data() + f * pic, DWORD(pic), &out, &size, &key))
            units.emplace_back(out, out + size);
    }
    return units;
}

void BM_Ours_Decode_I420(benchmark::State& state)
{
    const auto units = CodedStream(int(state.range(0)), int(state.range(1)));
    CH264Decoder dec;
    const BITMAPINFOHEADER out = I420Header(0, 0);
    dec.Init(&out);
    size_t n = 0;
    for (auto _ : state) {
        const auto& u = units[n++ % units.size()];
        benchmark::DoNotOptimize(dec.Decode(u.data(), DWORD(u.size())));
    }
}

void BM_Bare_Decode_libavcodec(benchmark::State& state)
{
    const auto units = CodedStream(int(state.range(0)), int(state.range(1)));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::vector<BYTE>> padded;
    for (const auto& u : units) {
        padded.emplace_back(u);
        padded.back().resize(u.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    size_t n = 0;
    for (auto _ : state) {
        const size_t i = n++ % units.size();
        pkt->data = padded[i].data();
        pkt->size = int(units[i].size());
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) == 0)
            av_frame_unref(frame);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

// ---- FEC ----

constexpr int kK = 8, kN = 10, kPacket = 1100;

void BM_Ours_FecEncode_8x1100(benchmark::State& state)
{
    std::vector<VideoPacketPtr> packets;
    for (int i = 0; i < kK; ++i) {
        VideoPacketPtr p = new CAvsMsg_VIDEO_STREAM2;
        std::vector<BYTE> bytes(kPacket, BYTE(i * 31 + 7));
        p->m_payload.Write(bytes.data(), kPacket);
        p->m_bLastFragment = i == kK - 1;
        packets.push_back(p);
    }
    VideoStreamFecEncoder enc(nullptr, kPacket, 1);
    WORD seq = 0;
    for (auto _ : state) {
        for (const VideoPacketPtr& p : packets) {
            p->m_wPacketNum = seq++;
            enc.AddPacket(p);
        }
        benchmark::DoNotOptimize(enc.Encode().size());
    }
}

void BM_Bare_FecEncode_8x1100_zfec(benchmark::State& state)
{
    std::vector<std::vector<BYTE>> data(kK, std::vector<BYTE>(kPacket));
    std::vector<std::vector<BYTE>> checks(kN - kK, std::vector<BYTE>(kPacket));
    const BYTE* src[kK];
    BYTE* out[kN - kK];
    for (int i = 0; i < kK; ++i) {
        std::memset(data[i].data(), i * 31 + 7, kPacket);
        src[i] = data[i].data();
    }
    for (int j = 0; j < kN - kK; ++j)
        out[j] = checks[j].data();
    const unsigned nums[kN - kK] = {8, 9};
    for (auto _ : state) {
        // A code for every group, as the encoder builds one per group.
        fec_t* code = fec_new(kK, kN);
        fec_encode(code, src, out, nums, kN - kK, kPacket);
        fec_free(code);
        benchmark::DoNotOptimize(out[0][0]);
    }
}

#define SIZES Args({640, 480})->Args({1280, 720})
BENCHMARK(BM_Ours_Encode_I420)->SIZES;
BENCHMARK(BM_Bare_Encode_I420_openh264)->SIZES;
BENCHMARK(BM_Ours_Encode_RGB24)->SIZES;
BENCHMARK(BM_Bare_Swscale_RGB24ToI420)->SIZES;
BENCHMARK(BM_Ours_Decode_I420)->SIZES;
BENCHMARK(BM_Bare_Decode_libavcodec)->SIZES;
BENCHMARK(BM_Ours_FecEncode_8x1100);
BENCHMARK(BM_Bare_FecEncode_8x1100_zfec);

const Figures kFigures{
    Figure{"H.264 encode 640x480 / openh264", "BM_Ours_Encode_I420/640/480", "BM_Bare_Encode_I420_openh264/640/480",
           Goal::TimeAtMost, 1.2},
    Figure{"H.264 encode 1280x720 / openh264", "BM_Ours_Encode_I420/1280/720",
           "BM_Bare_Encode_I420_openh264/1280/720", Goal::TimeAtMost, 1.2},
    Figure{"H.264 encode RGB24 640x480 / openh264 I420", "BM_Ours_Encode_RGB24/640/480",
           "BM_Bare_Encode_I420_openh264/640/480"},
    Figure{"RGB24 conversion 640x480 / openh264 I420 encode", "BM_Bare_Swscale_RGB24ToI420/640/480",
           "BM_Bare_Encode_I420_openh264/640/480"},
    Figure{"H.264 decode 640x480 / libavcodec", "BM_Ours_Decode_I420/640/480", "BM_Bare_Decode_libavcodec/640/480",
           Goal::TimeAtMost, 1.2},
    Figure{"H.264 decode 1280x720 / libavcodec", "BM_Ours_Decode_I420/1280/720",
           "BM_Bare_Decode_libavcodec/1280/720", Goal::TimeAtMost, 1.2},
    Figure{"video FEC group 8 x 1100 / zfec", "BM_Ours_FecEncode_8x1100", "BM_Bare_FecEncode_8x1100_zfec",
           Goal::TimeAtMost, 1.2},
};

} // namespace

BENCHMARK_MAIN();
