// A frame render's upload of a 1280 x 720 frame into its locked textures on the Direct3D device (GL):
// I420 (the luma plane copied, U and V interleaved into the chroma texels), YUY2 and UYVY (luma and
// the U V pairs split out of the packed rows), against libyuv doing the same copy and interleave
// (CopyPlane and MergeUVPlane) and the same split (SplitUVPlane) into the same kind of locked
// textures. Both sides lock and unlock alike, so the device's upload at the unlock is on both.
#include "Figures.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "render/C3DFrameRenders.h"
#include "vcall/VCUser.h"

#include <libyuv/planar_functions.h>

#include <vector>

using namespace velmo_bench;
using namespace RenderEngine;

namespace {

constexpr int kW = 1280, kH = 720;

// The Direct3D device of a bare 64 x 64 target; null (the benchmark skipped) when there is none.
ComPtr<I3DDevice> MakeDevice(benchmark::State& state)
{
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    ComPtr<IUnknown> made = Create3DDevice();
    ComPtr<I3DDevice> device;
    if (!d3d || made->QueryInterface(I3DDevice::kIID, device.OutVoid()) < 0) {
        state.SkipWithError("no Direct3D device");
        return {};
    }
    device->SetD3D(d3d);
    if (!device->Create(nullptr, 64, 64)) {
        state.SkipWithError("no Direct3D device");
        return {};
    }
    return device;
}

CObjPtr<CVideoFrame> MovingFrame(int type, size_t bytes)
{
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = type;
    frame->m_nWidth = kW;
    frame->m_nHeight = kH;
    std::vector<BYTE> data(bytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(i * 13 + i / 1279);
    frame->Append(data.data(), static_cast<DWORD>(data.size()));
    return frame;
}

size_t BytesOf(int type) { return type == enVC_I420 ? size_t(kW) * kH * 3 / 2 : size_t(kW) * kH * 2; }

void BM_Ours_FillTextures(benchmark::State& state, int type)
{
    ComPtr<I3DDevice> device = MakeDevice(state);
    if (!device)
        return;
    CObjPtr<CVideoFrame> frame = MovingFrame(type, BytesOf(type));
    CObjPtr<CVCUser> user(new CVCUser(u"peer"));
    user->SetFrame(frame.Get());
    const FrameRenderKind kind = type == enVC_I420 ? FrameRenderKind::Yuv420 : FrameRenderKind::Yuv422;
    ComPtr<I3DVideoObject> made = MakeFrameRender(kind, u"frame_render", user.Get(), 0);
    auto* render = dynamic_cast<CImplYUVVideoRenderBase*>(made.Get());
    if (!render || !render->UpdateTexture(device.Get())) {
        state.SkipWithError("no textures");
        return;
    }
    for (auto _ : state)
        render->FillTextures(*frame, false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BytesOf(type)));
}

void BM_Bare_Libyuv(benchmark::State& state, int type)
{
    ComPtr<I3DDevice> device = MakeDevice(state);
    if (!device)
        return;
    CObjPtr<CVideoFrame> frame = MovingFrame(type, BytesOf(type));
    const bool i420 = type == enVC_I420;
    Texture luma, chroma;
    if (device->CreateTexture(kW, kH, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, luma, nullptr) < 0 ||
        device->CreateTexture(kW / 2, i420 ? kH / 2 : kH, 1, 0, D3DFMT_A8L8, D3DPOOL_MANAGED, chroma, nullptr) < 0) {
        state.SkipWithError("no textures");
        return;
    }
    const uint8_t* src = frame->m_pData;
    for (auto _ : state) {
        Texture::Lock y(luma, nullptr);
        Texture::Lock uv(chroma, nullptr);
        if (i420) {
            const uint8_t* u = src + kW * kH;
            const uint8_t* v = u + (kW / 2) * (kH / 2);
            libyuv::CopyPlane(src, kW, y.m_bits, y.m_pitch, kW, kH);
            libyuv::MergeUVPlane(u, kW / 2, v, kW / 2, uv.m_bits, uv.m_pitch, kW / 2, kH / 2);
        } else if (type == enVC_YUY2) {
            // Even bytes are luma, odd bytes the U V pairs.
            libyuv::SplitUVPlane(src, kW * 2, y.m_bits, y.m_pitch, uv.m_bits, uv.m_pitch, kW, kH);
        } else {
            // UYVY: odd bytes are luma, even bytes the U V pairs.
            libyuv::SplitUVPlane(src, kW * 2, uv.m_bits, uv.m_pitch, y.m_bits, y.m_pitch, kW, kH);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BytesOf(type)));
}

BENCHMARK_CAPTURE(BM_Ours_FillTextures, I420, enVC_I420)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Bare_Libyuv, I420, enVC_I420)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours_FillTextures, YUY2, enVC_YUY2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Bare_Libyuv, YUY2, enVC_YUY2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours_FillTextures, UYVY, enVC_UYVY)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Bare_Libyuv, UYVY, enVC_UYVY)->Unit(benchmark::kMicrosecond);

const Figures kFigures{
    {"FillTextures I420 1280x720 / libyuv CopyPlane+MergeUVPlane", "BM_Ours_FillTextures/I420", "BM_Bare_Libyuv/I420",
     Goal::TimeAtMost, 1.2},
    {"FillTextures YUY2 1280x720 / libyuv SplitUVPlane", "BM_Ours_FillTextures/YUY2", "BM_Bare_Libyuv/YUY2",
     Goal::TimeAtMost, 1.2},
    {"FillTextures UYVY 1280x720 / libyuv SplitUVPlane", "BM_Ours_FillTextures/UYVY", "BM_Bare_Libyuv/UYVY",
     Goal::TimeAtMost, 1.2},
};

} // namespace

BENCHMARK_MAIN();
