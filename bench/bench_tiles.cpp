// The participant tiles' hot paths: the tile base's conversion of a 640 x 480 I420 frame into
// bottom-up 24-bit RGB in place, against libyuv's I420ToRGB24 on the same buffers (the frame's bytes
// put back and the result copied into the frame on both sides); and the video-call engine's
// ClientFrame over an engine with six tiles, against a bare lookup of six participants by rid with
// the same flag set.
#include "Figures.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "render/tests/TileEngineSupport.h"

#include <libyuv/convert_argb.h>

#include <atomic>
#include <cstring>
#include <vector>

using namespace velmo_bench;
using namespace RenderEngine;

namespace {

constexpr int kW = 640, kH = 480;

std::vector<BYTE> I420Frame()
{
    std::vector<BYTE> frame(size_t(kW) * kH * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<BYTE>(i * 7 + i / 997);
    return frame;
}

void BM_Ours_ConvertFrameToRgb24(benchmark::State& state)
{
    const std::vector<BYTE> source = I420Frame();
    CObjPtr<CVCUser> user = render_test::Participant(u"a", 1);
    ComPtr<render_test::TestVideoTile> tile(new render_test::TestVideoTile(user.Get()));
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nWidth = kW;
    frame->m_nHeight = kH;
    for (auto _ : state) {
        frame->m_dwSize = 0;
        frame->Append(source.data(), static_cast<DWORD>(source.size()));
        frame->m_nType = enVC_I420;
        tile->ConvertFrameToRgb24(frame.Get());
        benchmark::DoNotOptimize(frame->m_pData);
    }
}

void BM_Bare_I420ToRGB24_libyuv(benchmark::State& state)
{
    const std::vector<BYTE> source = I420Frame();
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    std::vector<BYTE> target(size_t(kW) * kH * 3);
    for (auto _ : state) {
        frame->m_dwSize = 0;
        frame->Append(source.data(), static_cast<DWORD>(source.size()));
        const BYTE* y = frame->m_pData;
        const BYTE* u = y + kW * kH;
        const BYTE* v = u + kW * kH / 4;
        // A negative height writes the rows bottom-up.
        libyuv::I420ToRGB24(y, kW, u, kW / 2, v, kW / 2, target.data(), kW * 3, kW, -kH);
        frame->m_dwSize = 0;
        frame->Append(target.data(), static_cast<DWORD>(target.size()));
        benchmark::DoNotOptimize(frame->m_pData);
    }
}

void BM_Ours_ClientFrameSixTiles(benchmark::State& state)
{
    ComPtr<render_test::TileEngine> engine(new render_test::TileEngine);
    engine->CreateLayers();
    std::vector<CObjPtr<CVCUser>> users;
    for (DWORD rid = 1; rid <= 6; ++rid) {
        users.push_back(render_test::Participant(u"u", rid));
        engine->ClientUp(users.back().Get());
    }
    size_t next = 0;
    for (auto _ : state) {
        engine->ClientFrame(users[next].Get());
        next = (next + 1) % users.size();
    }
    engine->RemoveAllChildren();
}

void BM_Bare_FlagByRidSix(benchmark::State& state)
{
    std::vector<CObjPtr<CVCUser>> users;
    for (DWORD rid = 1; rid <= 6; ++rid)
        users.push_back(render_test::Participant(u"u", rid));
    std::atomic<bool> dirty{false};
    size_t next = 0;
    for (auto _ : state) {
        CVCUser* user = users[next].Get();
        user->SetNewFrameFlag(1);
        for (const CObjPtr<CVCUser>& u : users)
            if (u->GetRemoteId() == user->GetRemoteId()) {
                dirty.store(true);
                break;
            }
        next = (next + 1) % users.size();
    }
    benchmark::DoNotOptimize(dirty.load());
}

BENCHMARK(BM_Ours_ConvertFrameToRgb24);
BENCHMARK(BM_Bare_I420ToRGB24_libyuv);
BENCHMARK(BM_Ours_ClientFrameSixTiles);
BENCHMARK(BM_Bare_FlagByRidSix);

const Figures kFigures{
    Figure{"tile ConvertFrameToRgb24 I420 640x480 / libyuv I420ToRGB24", "BM_Ours_ConvertFrameToRgb24",
           "BM_Bare_I420ToRGB24_libyuv", Goal::TimeAtMost, 2.0},
    Figure{"engine ClientFrame, 6 tiles / bare rid lookup", "BM_Ours_ClientFrameSixTiles", "BM_Bare_FlagByRidSix"},
};

} // namespace

BENCHMARK_MAIN();
