// The 2D device's copy of a bottom-up RGB24 camera frame into a premultiplied video surface (alpha
// made opaque) against libyuv's RGB24ToARGB doing the same into a bottom-up destination, 640 x 480.
#include "Figures.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "render/DDevice.h"

#include <libyuv/convert_argb.h>

#include <cstdint>
#include <vector>

using namespace velmo_bench;

namespace {

std::vector<uint8_t> Frame(int w, int h)
{
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + i / 997);
    return frame;
}

void BM_Ours_CopyFrameRgb24(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t> frame = Frame(w, h);
    RenderEngine::IDDevice::Surface surface(w, h);
    for (auto _ : state) {
        surface.CopyFrame(enVC_RGB24, w, h, frame.data(), frame.size());
        benchmark::DoNotOptimize(surface.m_bitmap->Image().constBits());
    }
}

void BM_Bare_RGB24ToARGB_libyuv(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t> frame = Frame(w, h);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (auto _ : state) {
        // A negative height turns the bottom-up source over, as the surface copy does.
        libyuv::RGB24ToARGB(frame.data(), w * 3, out.data(), w * 4, w, -h);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_Ours_CopyFrameRgb24)->Args({640, 480});
BENCHMARK(BM_Bare_RGB24ToARGB_libyuv)->Args({640, 480});

const Figures kFigures{
    Figure{"2D CopyFrame RGB24 640x480 / libyuv RGB24ToARGB", "BM_Ours_CopyFrameRgb24/640/480",
           "BM_Bare_RGB24ToARGB_libyuv/640/480", Goal::TimeAtMost, 1.2},
};

} // namespace

BENCHMARK_MAIN();
