// The audio engine's building blocks against what a user would pick instead: the locked ring buffer
// against plain memcpy of the same 640-byte blocks, and the engine's resampler and format converter
// against libsamplerate's src_process on the same block at the same quality: the resampler's box
// average and quadratic interpolation against the linear converter, the format converter (which runs
// libsamplerate's fastest sinc) against that sinc.
#include "Figures.h"

#include "devices/AudioSink.h"
#include "devices/CircularBuffer.h"
#include "netutils/AudioResampler.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<float> Tone(size_t n, int rate, double scale)
{
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(scale * std::sin(2 * M_PI * 440 * double(i) / rate));
    return s;
}

void BM_Ring_WriteRead640(benchmark::State& state)
{
    CWMMCircularBuffer ring;
    ring.Create(32000, 0);
    std::vector<BYTE> in(640, 3), out(640);
    for (auto _ : state) {
        ring.Write(in.data(), 640);
        benchmark::DoNotOptimize(ring.Read(out.data(), 640, true));
    }
}
BENCHMARK(BM_Ring_WriteRead640);

void BM_Bare_Memcpy640(benchmark::State& state)
{
    std::vector<BYTE> store(32000), in(640, 3), out(640);
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(store.data() + at, in.data(), 640);
        std::memcpy(out.data(), store.data() + at, 640);
        benchmark::DoNotOptimize(out.data());
        at = (at + 640) % 32000;
    }
}
BENCHMARK(BM_Bare_Memcpy640);

void BM_Resampler_441To320(benchmark::State& state)
{
    CAudioResampler r;
    const auto in = Tone(441, 44100, 10000);
    std::vector<float> out(320);
    for (auto _ : state) {
        r.Resample(in.data(), 441, out.data(), 320);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Resampler_441To320);

// libsamplerate on the same block with the given converter.
void BareSrc(benchmark::State& state, int converter, int inFrames, int outFrames)
{
    int error = 0;
    SRC_STATE* src = src_new(converter, 1, &error);
    const auto in = Tone(size_t(inFrames), inFrames * 100, 0.3);
    std::vector<float> out(size_t(outFrames) + 64);
    for (auto _ : state) {
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = inFrames;
        d.data_out = out.data();
        d.output_frames = outFrames;
        d.src_ratio = double(outFrames) / inFrames;
        src_process(src, &d);
        benchmark::DoNotOptimize(out.data());
    }
    src_delete(src);
}
void BM_Bare_SrcLinear_441To320(benchmark::State& state) { BareSrc(state, SRC_LINEAR, 441, 320); }
BENCHMARK(BM_Bare_SrcLinear_441To320);
void BM_Bare_SrcProcess_320To480(benchmark::State& state) { BareSrc(state, SRC_SINC_FASTEST, 320, 480); }
BENCHMARK(BM_Bare_SrcProcess_320To480);

void BM_AudioSink_320To480(benchmark::State& state)
{
    WAVEFORMATEX in{1, 1, 32000, 128000, 4, 32, 0};
    WAVEFORMATEX out{3, 2, 48000, 384000, 8, 32, 0};
    CAudioSink sink;
    sink.SetFormats(in, out);
    const auto block = Tone(320, 32000, 10000);
    std::vector<float> frames(480 * 2);
    DWORD flags = 0;
    for (auto _ : state) {
        sink.PutData(block.data(), 320);
        benchmark::DoNotOptimize(sink.GetData(frames.data(), 480, &flags));
    }
}
BENCHMARK(BM_AudioSink_320To480);

} // namespace

using velmo_bench::Figure;
const velmo_bench::Figures kFigures{
    Figure{"ring buffer 640 B write+read / memcpy", "BM_Ring_WriteRead640", "BM_Bare_Memcpy640"},
    Figure{"resampler 441 -> 320 / src_process linear", "BM_Resampler_441To320", "BM_Bare_SrcLinear_441To320"},
    Figure{"format converter 320 -> 480 stereo / src_process", "BM_AudioSink_320To480",
           "BM_Bare_SrcProcess_320To480"},
};

BENCHMARK_MAIN();
