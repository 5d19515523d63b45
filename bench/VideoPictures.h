// Moving test pictures shared by the video benchmarks.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"

#include <benchmark/benchmark.h>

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

} // namespace velmo_bench
