// The capture graph's filters against the library calls a user would make instead: the colour
// converter's YUY2 to I420 and I420 to bottom-up RGB24 (one frame pushed through the filter to a
// sink) against bare libyuv, its MJPEG decoding against a bare tjDecompress2 into the same bottom-up
// BGR rows, and one frame through the splitter to both branches against one direct delivery.
#include "Figures.h"
#include "VideoPictures.h"

#include "devices/ColorConverter.h"
#include "devices/Tee.h"
#include "devices/tests/GraphTestSupport.h"

#include <libyuv/convert.h>

using namespace velmo_bench;
using namespace graph_tests;

namespace {

// push source -> middle filter(s) -> counting sink(s), running.
struct Pipeline {
    TestGraph g;
    ComPtr<CPushSource> src;
    std::vector<ComPtr<CCountingSink>> sinks;
    explicit Pipeline(const CMediaType& in) { src.Attach(new CPushSource(in)); g.Add(src.Get(), u"Push"); }
    IBaseFilter* AddSink()
    {
        ComPtr<CCountingSink> s;
        s.Attach(new CCountingSink());
        g.Add(s.Get(), nullptr);
        sinks.push_back(s);
        return s.Get();
    }
};

std::vector<BYTE> Yuy2Frame(int w, int h)
{
    const auto pics = I420Pictures(w, h);
    std::vector<BYTE> out(size_t(2) * w * h);
    libyuv::I420ToYUY2(pics.data(), w, pics.data() + w * h, w / 2, pics.data() + w * h + w * h / 4, w / 2, out.data(),
                       2 * w, w, h);
    return out;
}

void PushThroughConverter(benchmark::State& state, const GUID& from, const GUID& to, std::vector<BYTE> frame)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Pipeline p(MakeVideoType(from, w, h, 333333));
    ComPtr<CColorConverter> cc;
    cc.Attach(CColorConverter::Create());
    const CMediaType out = MakeVideoType(to, w, h, 333333);
    cc->SetOutputType(&out);
    p.g.Add(cc.Get(), u"Resize");
    IBaseFilter* sink = p.AddSink();
    if (FAILED(p.g.Connect(p.src.Get(), cc.Get())) || FAILED(p.g.Connect(cc.Get(), sink)) || FAILED(p.g.mc->Run())) {
        state.SkipWithError("graph");
        return;
    }
    for (auto _ : state)
        p.src->Push(frame);
    if (p.sinks[0]->received != int(state.iterations()))
        state.SkipWithError("frames lost");
}

void BM_Ours_Yuy2ToI420(benchmark::State& state)
{
    PushThroughConverter(state, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420, Yuy2Frame(int(state.range(0)), int(state.range(1))));
}

void BM_Bare_YUY2ToI420_libyuv(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto in = Yuy2Frame(w, h);
    std::vector<BYTE> out(size_t(w) * h * 3 / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(libyuv::YUY2ToI420(in.data(), 2 * w, out.data(), w, out.data() + w * h, w / 2,
                                                    out.data() + w * h + w * h / 4, w / 2, w, h));
}

void BM_Ours_I420ToRgb24(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto pics = I420Pictures(w, h);
    pics.resize(size_t(w) * h * 3 / 2);
    PushThroughConverter(state, MEDIASUBTYPE_I420, MEDIASUBTYPE_RGB24, pics);
}

void BM_Bare_I420ToRGB24_libyuv(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto in = I420Pictures(w, h);
    std::vector<BYTE> out(size_t(3) * w * h);
    for (auto _ : state) // a negative height writes the rows bottom-up, as the converter delivers them
        benchmark::DoNotOptimize(libyuv::I420ToRGB24(in.data(), w, in.data() + w * h, w / 2,
                                                     in.data() + w * h + w * h / 4, w / 2, out.data(), 3 * w, w, -h));
}

void BM_Ours_MjpgToRgb24(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    PushThroughConverter(state, MEDIASUBTYPE_MJPG, MEDIASUBTYPE_RGB24, JpegPicture(w, h));
}

void BM_Ours_TeeDelivery(benchmark::State& state)
{
    Pipeline p(MakeVideoType(MEDIASUBTYPE_YUY2, 640, 480, 333333));
    ComPtr<CTee> tee;
    tee.Attach(CTee::Create());
    p.g.Add(tee.Get(), u"Splitter");
    IBaseFilter* a = p.AddSink();
    IBaseFilter* b = p.AddSink();
    if (FAILED(p.g.Connect(p.src.Get(), tee.Get())) || FAILED(p.g.Connect(tee.Get(), a, 0)) ||
        FAILED(p.g.Connect(tee.Get(), b, 1)) || FAILED(p.g.mc->Run())) {
        state.SkipWithError("graph");
        return;
    }
    const std::vector<BYTE> frame(16, 1);
    for (auto _ : state)
        p.src->Push(frame);
}

void BM_Bare_DirectDelivery(benchmark::State& state)
{
    Pipeline p(MakeVideoType(MEDIASUBTYPE_YUY2, 640, 480, 333333));
    IBaseFilter* a = p.AddSink();
    if (FAILED(p.g.Connect(p.src.Get(), a)) || FAILED(p.g.mc->Run())) {
        state.SkipWithError("graph");
        return;
    }
    const std::vector<BYTE> frame(16, 1);
    for (auto _ : state)
        p.src->Push(frame);
}

#define SIZES Args({640, 480})->Args({1280, 720})
BENCHMARK(BM_Ours_Yuy2ToI420)->SIZES;
BENCHMARK(BM_Bare_YUY2ToI420_libyuv)->SIZES;
BENCHMARK(BM_Ours_I420ToRgb24)->SIZES;
BENCHMARK(BM_Bare_I420ToRGB24_libyuv)->SIZES;
BENCHMARK(BM_Ours_MjpgToRgb24)->Args({640, 480});
BENCHMARK(BM_Bare_MjpgDecode_tjDecompress2)->Args({640, 480});
BENCHMARK(BM_Ours_TeeDelivery);
BENCHMARK(BM_Bare_DirectDelivery);

const Figures kFigures{
    Figure{"Colour converter YUY2 to I420 640x480 / libyuv", "BM_Ours_Yuy2ToI420/640/480",
           "BM_Bare_YUY2ToI420_libyuv/640/480"},
    Figure{"Colour converter YUY2 to I420 1280x720 / libyuv", "BM_Ours_Yuy2ToI420/1280/720",
           "BM_Bare_YUY2ToI420_libyuv/1280/720"},
    Figure{"Colour converter I420 to RGB24 640x480 / libyuv", "BM_Ours_I420ToRgb24/640/480",
           "BM_Bare_I420ToRGB24_libyuv/640/480"},
    Figure{"Colour converter I420 to RGB24 1280x720 / libyuv", "BM_Ours_I420ToRgb24/1280/720",
           "BM_Bare_I420ToRGB24_libyuv/1280/720"},
    Figure{"Colour converter MJPEG 640x480 / tjDecompress2", "BM_Ours_MjpgToRgb24/640/480",
           "BM_Bare_MjpgDecode_tjDecompress2/640/480", Goal::TimeAtMost, 1.2},
    Figure{"Splitter delivery to two branches / one direct delivery", "BM_Ours_TeeDelivery", "BM_Bare_DirectDelivery"},
};

} // namespace

BENCHMARK_MAIN();
