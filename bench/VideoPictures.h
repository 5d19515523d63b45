// Moving test pictures shared by the video benchmarks.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <turbojpeg.h>

#include <vector>

namespace velmo_bench {

constexpr int kFrames = 30;

// Moving I420 pictures: gradients that shift from frame to frame, so the encoder has motion to code.
inline std::vector<BYTE> I420Pictures(int w, int h)
{
    const size_t pic = size_t(w) * h * 3 / 2;
    std::vector<BYTE> out(pic * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        BYTE* y = out.data() + f * pic;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y[r * w + c] = BYTE((r * 3 + c * 2 + f * 5) ^ ((r / 16 + c / 16 + f) & 1 ? 0x40 : 0));
        BYTE* uv = y + size_t(w) * h;
        for (size_t i = 0; i < size_t(w) * h / 2; ++i)
            uv[i] = BYTE(128 + ((i + f * 7) % 64) - 32);
    }
    return out;
}

// Encodes the pictures of `pics` (`pic` bytes each) in turn, one per iteration.
inline void EncodeLoop(benchmark::State& state, CVideoEncoder& enc, const std::vector<BYTE>& pics, size_t pic)
{
    int n = 0;
    for (auto _ : state) {
        const BYTE* out = nullptr;
        DWORD size = 0;
        int key = 0;
        benchmark::DoNotOptimize(enc.Encode(pics.data() + (n++ % kFrames) * pic, DWORD(pic), &out, &size, &key));
    }
}

// The first of the I420 pictures as a JPEG (4:2:2, quality 85), as a camera sends MJPG.
inline std::vector<BYTE> JpegPicture(int w, int h)
{
    const auto pics = I420Pictures(w, h);
    std::vector<BYTE> bgr(size_t(3) * w * h);
    libyuv::I420ToRGB24(pics.data(), w, pics.data() + w * h, w / 2, pics.data() + w * h + w * h / 4, w / 2, bgr.data(),
                        3 * w, w, h);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, bgr.data(), w, 3 * w, h, TJPF_BGR, &jpeg, &size, TJSAMP_422, 85, 0);
    std::vector<BYTE> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// The baseline of MJPEG decoding: a bare tjDecompress2 into bottom-up BGR rows.
inline void BM_Bare_MjpgDecode_tjDecompress2(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto jpeg = JpegPicture(w, h);
    std::vector<BYTE> out(size_t(3) * w * h);
    tjhandle tj = tjInitDecompress();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), w, 3 * w, h, TJPF_BGR, TJFLAG_BOTTOMUP));
    tjDestroy(tj);
}

} // namespace velmo_bench
