// VP8 through the codec wrappers against bare libvpx calls with the same settings (the same encoder
// configuration and controls, the same decoder post-processing and thread count) at 640 x 480 and
// 1280 x 720; the camera decoder's packed YUV to RGB24 routines against libyuv's YUY2ToARGB; its motion
// JPEG decoding against a bare tjDecompress2 into the same bottom-up BGR rows.
#include "Figures.h"
#include "VideoPictures.h"

#include "avsctrl/CodecsLib/VFWDecoder.h"
#include "avsctrl/CodecsLib/VP8Codec.h"
#include "avsctrl/CodecsLib/YuvToRgb.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <turbojpeg.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>

#include <cstring>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr int kBitRate = 1000;

// The wrapper's encoder configuration and controls, set on a bare libvpx encoder.
bool OpenBareEncoder(vpx_codec_ctx_t& ctx, int w, int h)
{
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0))
        return false;
    cfg.g_threads = unsigned(GetVp8ThreadCount());
    cfg.g_w = unsigned(w);
    cfg.g_h = unsigned(h);
    cfg.g_timebase = {1, 30};
    cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT | VPX_ERROR_RESILIENT_PARTITIONS;
    cfg.g_pass = VPX_RC_ONE_PASS;
    cfg.g_lag_in_frames = 0;
    cfg.rc_end_usage = VPX_CBR;
    cfg.rc_target_bitrate = kBitRate;
    cfg.rc_min_quantizer = 4;
    cfg.rc_max_quantizer = 48;
    cfg.rc_undershoot_pct = 100;
    cfg.rc_overshoot_pct = 15;
    cfg.rc_buf_sz = 1000;
    cfg.rc_buf_initial_sz = 500;
    cfg.rc_buf_optimal_sz = 600;
    cfg.kf_mode = VPX_KF_DISABLED;
    cfg.kf_min_dist = cfg.kf_max_dist = kFrames;
    if (vpx_codec_enc_init(&ctx, vpx_codec_vp8_cx(), &cfg, 0))
        return false;
    vpx_codec_control(&ctx, VP8E_SET_MAX_INTRA_BITRATE_PCT, 300u);
    vpx_codec_control(&ctx, VP8E_SET_ENABLEAUTOALTREF, 1u);
    vpx_codec_control(&ctx, VP8E_SET_CPUUSED, -6);
    vpx_codec_control(&ctx, VP8E_SET_STATIC_THRESHOLD, 800u);
    vpx_codec_control(&ctx, VP8E_SET_TUNING, int(VP8_TUNE_PSNR));
    vpx_codec_control(&ctx, VP8E_SET_ARNR_STRENGTH, 5u);
    vpx_codec_control(&ctx, VP8E_SET_ARNR_MAXFRAMES, 7u);
    vpx_codec_control(&ctx, VP8E_SET_SHARPNESS, 0u);
    vpx_codec_control(&ctx, VP8E_SET_TOKEN_PARTITIONS, int(VP8_EIGHT_TOKENPARTITION));
    return true;
}

// One encoded pass over the pictures by the bare encoder, the first frame a key frame.
std::vector<std::vector<BYTE>> BareStream(int w, int h)
{
    const auto pics = I420Pictures(w, h);
    const size_t pic = size_t(w) * h * 3 / 2;
    vpx_codec_ctx_t ctx;
    std::vector<std::vector<BYTE>> frames;
    if (!OpenBareEncoder(ctx, w, h))
        return frames;
    vpx_image_t img;
    for (int f = 0; f < kFrames; ++f) {
        vpx_img_wrap(&img, VPX_IMG_FMT_I420, unsigned(w), unsigned(h), 1, const_cast<BYTE*>(pics.data() + f * pic));
        vpx_codec_encode(&ctx, &img, f, 1, f == 0 ? VPX_EFLAG_FORCE_KF : 0, 1000000 / 30 / 2);
        vpx_codec_iter_t it = nullptr;
        while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&ctx, &it))
            if (p->kind == VPX_CODEC_CX_FRAME_PKT)
                frames.emplace_back(static_cast<const BYTE*>(p->data.frame.buf),
                                    static_cast<const BYTE*>(p->data.frame.buf) + p->data.frame.sz);
    }
    vpx_codec_destroy(&ctx);
    return frames;
}

void BM_Ours_VP8Encode(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto pics = I420Pictures(w, h);
    const size_t pic = size_t(w) * h * 3 / 2;
    CVP8Encoder enc;
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, w, h, 12);
    if (!enc.Init(&in, 0, kBitRate, 30, kFrames)) {
        state.SkipWithError("Init");
        return;
    }
    EncodeLoop(state, enc, pics, pic);
}

void BM_Bare_VP8Encode_libvpx(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto pics = I420Pictures(w, h);
    const size_t pic = size_t(w) * h * 3 / 2;
    vpx_codec_ctx_t ctx;
    if (!OpenBareEncoder(ctx, w, h)) {
        state.SkipWithError("init");
        return;
    }
    vpx_image_t* img = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, unsigned(w), unsigned(h), 1);
    int n = 0;
    for (auto _ : state) {
        const int f = n % kFrames;
        // The same copy into libvpx's picture that a caller's frame needs.
        const BYTE* src = pics.data() + f * pic;
        libyuv::I420Copy(src, w, src + w * h, w / 2, src + w * h + w * h / 4, w / 2, img->planes[0], img->stride[0],
                         img->planes[1], img->stride[1], img->planes[2], img->stride[2], w, h);
        vpx_codec_encode(&ctx, img, n, 1, f == 0 ? VPX_EFLAG_FORCE_KF : 0, 1000000 / 30 / 2);
        ++n;
        vpx_codec_iter_t it = nullptr;
        while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&ctx, &it))
            benchmark::DoNotOptimize(p->data.frame.sz);
    }
    vpx_img_free(img);
    vpx_codec_destroy(&ctx);
}

void BM_Ours_VP8Decode(benchmark::State& state)
{
    const auto frames = BareStream(int(state.range(0)), int(state.range(1)));
    CVP8Decoder dec;
    const BITMAPINFOHEADER out = MakeVideoHeader(kFourCC_I420, 0, 0, 12);
    if (frames.size() != size_t(kFrames) || !dec.Init(&out)) {
        state.SkipWithError("stream");
        return;
    }
    size_t n = 0;
    for (auto _ : state) {
        const auto& f = frames[n++ % frames.size()];
        benchmark::DoNotOptimize(dec.Decode(f.data(), DWORD(f.size())));
    }
}

void BM_Bare_VP8Decode_libvpx(benchmark::State& state)
{
    const auto frames = BareStream(int(state.range(0)), int(state.range(1)));
    vpx_codec_ctx_t ctx;
    vpx_codec_dec_cfg_t cfg{};
    cfg.threads = unsigned(GetVp8ThreadCount());
    if (frames.size() != size_t(kFrames) || vpx_codec_dec_init(&ctx, vpx_codec_vp8_dx(), &cfg, VPX_CODEC_USE_POSTPROC)) {
        state.SkipWithError("stream");
        return;
    }
    vp8_postproc_cfg_t pp{VP8_DEBLOCK | VP8_DEMACROBLOCK | VP8_MFQE, 4, 1};
    vpx_codec_control(&ctx, VP8_SET_POSTPROC, &pp);
    size_t n = 0;
    for (auto _ : state) {
        const auto& f = frames[n++ % frames.size()];
        vpx_codec_decode(&ctx, f.data(), unsigned(f.size()), nullptr, 15000);
        vpx_codec_iter_t it = nullptr;
        while (vpx_image_t* img = vpx_codec_get_frame(&ctx, &it))
            benchmark::DoNotOptimize(img->planes[0][0]);
    }
    vpx_codec_destroy(&ctx);
}

std::vector<BYTE> PackedPicture(int w, int h)
{
    std::vector<BYTE> p(size_t(2) * w * h);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = BYTE((i * 7) ^ (i >> 9));
    return p;
}

template <void (*Convert)(const BYTE*, BYTE*, const BYTE*, int)>
void BM_Ours_PackedToRgb24(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto src = PackedPicture(w, h);
    std::vector<BYTE> out(size_t(3) * w * h);
    for (auto _ : state) {
        Convert(src.data(), out.data(), src.data() + src.size(), 2 * w);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Bare_YUY2ToARGB_libyuv(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto src = PackedPicture(w, h);
    std::vector<BYTE> out(size_t(4) * w * h);
    for (auto _ : state) {
        libyuv::YUY2ToARGB(src.data(), 2 * w, out.data(), 4 * w, w, -h);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Ours_MjpgDecode(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto jpeg = JpegPicture(w, h);
    CVFWDecoder dec;
    const DWORD mjpg = MakeFourCC('M', 'J', 'P', 'G');
    const BITMAPINFOHEADER in = MakeVideoHeader(mjpg, w, h, 24);
    if (!dec.Open(mjpg, &in)) {
        state.SkipWithError("Open");
        return;
    }
    std::vector<BYTE> out(dec.GetOutputFormat()->biSizeImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(dec.Decompress(jpeg.data(), DWORD(jpeg.size()), out.data()));
}

#define SIZES Args({640, 480})->Args({1280, 720})
BENCHMARK(BM_Ours_VP8Encode)->SIZES->UseRealTime();
BENCHMARK(BM_Bare_VP8Encode_libvpx)->SIZES->UseRealTime();
BENCHMARK(BM_Ours_VP8Decode)->SIZES->UseRealTime();
BENCHMARK(BM_Bare_VP8Decode_libvpx)->SIZES->UseRealTime();
BENCHMARK_TEMPLATE(BM_Ours_PackedToRgb24, Yuy2ToRgb24)->SIZES;
BENCHMARK_TEMPLATE(BM_Ours_PackedToRgb24, UyvyToRgb24)->SIZES;
BENCHMARK(BM_Bare_YUY2ToARGB_libyuv)->SIZES;
BENCHMARK(BM_Ours_MjpgDecode)->Args({640, 480});
BENCHMARK(BM_Bare_MjpgDecode_tjDecompress2)->Args({640, 480});

const Figures kFigures{
    Figure{"VP8 encode 640x480 / libvpx", "BM_Ours_VP8Encode/640/480/real_time",
           "BM_Bare_VP8Encode_libvpx/640/480/real_time", Goal::TimeAtMost, 1.2, Clock::Real},
    Figure{"VP8 encode 1280x720 / libvpx", "BM_Ours_VP8Encode/1280/720/real_time",
           "BM_Bare_VP8Encode_libvpx/1280/720/real_time", Goal::TimeAtMost, 1.2, Clock::Real},
    Figure{"VP8 decode 640x480 / libvpx", "BM_Ours_VP8Decode/640/480/real_time",
           "BM_Bare_VP8Decode_libvpx/640/480/real_time", Goal::TimeAtMost, 1.2, Clock::Real},
    Figure{"VP8 decode 1280x720 / libvpx", "BM_Ours_VP8Decode/1280/720/real_time",
           "BM_Bare_VP8Decode_libvpx/1280/720/real_time", Goal::TimeAtMost, 1.2, Clock::Real},
    Figure{"YUY2 to RGB24 640x480 / libyuv YUY2ToARGB", "BM_Ours_PackedToRgb24<Yuy2ToRgb24>/640/480",
           "BM_Bare_YUY2ToARGB_libyuv/640/480"},
    Figure{"YUY2 to RGB24 1280x720 / libyuv YUY2ToARGB", "BM_Ours_PackedToRgb24<Yuy2ToRgb24>/1280/720",
           "BM_Bare_YUY2ToARGB_libyuv/1280/720"},
    Figure{"UYVY to RGB24 640x480 / libyuv YUY2ToARGB", "BM_Ours_PackedToRgb24<UyvyToRgb24>/640/480",
           "BM_Bare_YUY2ToARGB_libyuv/640/480"},
    Figure{"UYVY to RGB24 1280x720 / libyuv YUY2ToARGB", "BM_Ours_PackedToRgb24<UyvyToRgb24>/1280/720",
           "BM_Bare_YUY2ToARGB_libyuv/1280/720"},
    Figure{"MJPEG decode 640x480 / tjDecompress2", "BM_Ours_MjpgDecode/640/480",
           "BM_Bare_MjpgDecode_tjDecompress2/640/480", Goal::TimeAtMost, 1.2},
};

} // namespace

BENCHMARK_MAIN();
