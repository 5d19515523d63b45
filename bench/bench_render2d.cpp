// The 2D device's copy of a bottom-up RGB24 camera frame into a premultiplied video surface (alpha
// made opaque) against libyuv's RGB24ToARGB doing the same into a bottom-up destination, 640 x 480.
// The 2D grid tile's redraw of a new 1280 x 720 frame into its 356 x 292 surface, cut to cover,
// turned by 90 degrees and mirrored, against libyuv's ARGBScale of the covering part and ARGBRotate;
// and the tile's tick without a new frame, one copy of its cached surface.
#include "Figures.h"
#include "QtBenchMain.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/FrameSlot.h"
#include "render/DDevice.h"
#include "render/FlatVideoObject.h"
#include "runtime/SysUtils.h"
#include "vcall/VCUser.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>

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

constexpr int kFrameW = 1280, kFrameH = 720, kTileW = 356, kTileH = 292;

// The tile on a 2D device of its own size; `newFrames` raises the participant's new-frame flag before
// every tick.
void TileTicks(benchmark::State& state, bool newFrames)
{
    SysUtilsInitialize();
    const HWND window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    {
        ComPtr<IUnknown> made = RenderEngine::Create2DDevice();
        ComPtr<RenderEngine::IDDevice> device = RenderEngine::QueryRenderInterface<RenderEngine::IDDevice>(made.Get());
        device->Create(window, kTileW, kTileH);
        CObjPtr<CVCUser> user(new CVCUser(u"b"));
        CObjPtr<CVideoFrame> frame(new CVideoFrame);
        frame->m_nType = enVC_RGB32;
        frame->m_nWidth = kFrameW;
        frame->m_nHeight = kFrameH;
        frame->m_bFlags = 0x10 | 2 | 0x08; // turned by 90 degrees, mirrored
        frame->m_dwSize = 0;
        std::vector<uint8_t> pixels(static_cast<size_t>(kFrameW) * kFrameH * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + i / 997);
        frame->Append(pixels.data(), static_cast<DWORD>(pixels.size()));
        user->SetFrame(frame.Get());
        ComPtr<RenderEngine::CImplFlatVideoObject> tile(new RenderEngine::CImplFlatVideoObject(u"", user.Get(), 0));
        tile->Place(RenderEngine::ObjPlacement::FromRect(0, 0, kTileW, kTileH));
        user->SetNewFrameFlag(1);
        tile->Render(device.Get());
        for (auto _ : state) {
            if (newFrames)
                user->SetNewFrameFlag(1);
            tile->Render(device.Get());
            benchmark::DoNotOptimize(device->GetBackBuffer()->m_bitmap->Image().constBits());
        }
        if (newFrames ? tile->GetPaints() < 2 : tile->GetPaints() != 1)
            state.SkipWithError("the tile did not paint as expected");
    }
    win::ui::ForgetFrameSlot(window);
    win::DestroyWindowId(window);
}

void BM_Ours_FlatTileRedraw(benchmark::State& state) { TileTicks(state, true); }
void BM_Ours_FlatTileCached(benchmark::State& state) { TileTicks(state, false); }

// The same picture work with libyuv: the part of the frame that covers the turned tile (the full
// width, the middle rows), scaled to 292 x 356 and turned by 90 degrees into 356 x 292, then mirrored.
void BM_Bare_ARGBScaleRotate_libyuv(benchmark::State& state)
{
    std::vector<uint8_t> frame(static_cast<size_t>(kFrameW) * kFrameH * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + i / 997);
    // The turned tile is 292 wide and 356 high in frame terms: 1280 columns cover 292, so 1280 * 356 /
    // 292 rows would be needed; the frame has fewer, so all rows and the middle columns are used.
    const int cropW = kFrameH * kTileH / kTileW, left = (kFrameW - cropW) / 2;
    std::vector<uint8_t> scaled(static_cast<size_t>(kTileH) * kTileW * 4), turned(scaled.size()), out(scaled.size());
    for (auto _ : state) {
        libyuv::ARGBScale(frame.data() + left * 4, kFrameW * 4, cropW, kFrameH, scaled.data(), kTileH * 4, kTileH,
                          kTileW, libyuv::kFilterBilinear);
        libyuv::ARGBRotate(scaled.data(), kTileH * 4, turned.data(), kTileW * 4, kTileH, kTileW, libyuv::kRotate90);
        libyuv::ARGBMirror(turned.data(), kTileW * 4, out.data(), kTileW * 4, kTileW, kTileH);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_Ours_CopyFrameRgb24)->Args({640, 480});
BENCHMARK(BM_Bare_RGB24ToARGB_libyuv)->Args({640, 480});
BENCHMARK(BM_Ours_FlatTileRedraw);
BENCHMARK(BM_Ours_FlatTileCached);
BENCHMARK(BM_Bare_ARGBScaleRotate_libyuv);

const Figures kFigures{
    Figure{"2D CopyFrame RGB24 640x480 / libyuv RGB24ToARGB", "BM_Ours_CopyFrameRgb24/640/480",
           "BM_Bare_RGB24ToARGB_libyuv/640/480", Goal::TimeAtMost, 1.2},
    Figure{"2D grid tile redraw 1280x720 -> 356x292 turned and mirrored / libyuv ARGBScale + ARGBRotate",
           "BM_Ours_FlatTileRedraw", "BM_Bare_ARGBScaleRotate_libyuv", Goal::TimeAtMost, 1.5},
};

} // namespace

int main(int argc, char** argv)
{
    char name[] = "bench_render2d";
    return velmo_bench::RunWindowBenchmarks(argc, argv, name);
}
