// The call recorder's audio path against what a user would write instead: AddAudio and PumpAudio for
// four participants of 10 ms buffers (mix, LAME, records into the buffered file) against a plain loop
// that sums the same samples into 576-sample blocks and calls LAME on the same blocks, flushed the same
// way (without ending the stream).
#include "Figures.h"

#include "platform/threads/Tick.h"
#include "runtime/SysUtils.h"
#include "vcall/REC.h"

#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kParticipants = 4;
constexpr size_t kSecond = 22050;

// Four tones of one second each, fed as 10 ms buffers round and round.
std::vector<std::vector<int16_t>> Tones()
{
    std::vector<std::vector<int16_t>> parts(kParticipants, std::vector<int16_t>(kSecond));
    for (int p = 0; p < kParticipants; ++p)
        for (size_t i = 0; i < kSecond; ++i)
            parts[size_t(p)][i] = int16_t(8000 * std::sin(2 * M_PI * (300 + 150 * p) * double(i) / kSecond));
    return parts;
}

// The bytes of the i-th 10 ms buffer within the second: 220 or 221 samples.
size_t BufferStart(size_t i) { return (i % 100) * kSecond / 100; }
size_t BufferEnd(size_t i) { return (i % 100 + 1) * kSecond / 100; }

void BM_Recorder_AddPump4x10ms(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / ("velmo-bench-rec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    SysUtilsInitialize();
    const auto parts = Tones();
    {
        CObjPtr<REC> rec(new REC(nullptr));
        SetRecordingAccess(rec.Get());
        rec->Start();
        DWORD time = GetTickCount();
        size_t i = 0;
        for (auto _ : state) {
            const size_t from = BufferStart(i), to = BufferEnd(i);
            for (int p = 0; p < kParticipants; ++p)
                rec->AddAudio(parts[size_t(p)].data() + from, DWORD(to - from), time, DWORD(p + 1));
            rec->PumpAudio();
            time += 10;
            ++i;
        }
        SetRecordingAccess(nullptr);
        rec->Stop(nullptr);
    }
    SysUtilsUninitialize();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Recorder_AddPump4x10ms);

void BM_Bare_SumAndLame4x10ms(benchmark::State& state)
{
    const auto parts = Tones();
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, 22050);
    lame_set_mode(gf, MONO);
    lame_set_num_channels(gf, 1);
    lame_init_params(gf);
    std::vector<int32_t> sum(576);
    std::vector<short> block(576);
    std::vector<unsigned char> out(8192);
    std::vector<std::vector<int16_t>> pending(kParticipants);
    size_t i = 0;
    for (auto _ : state) {
        const size_t from = BufferStart(i), to = BufferEnd(i);
        for (int p = 0; p < kParticipants; ++p)
            pending[size_t(p)].insert(pending[size_t(p)].end(), parts[size_t(p)].begin() + ptrdiff_t(from),
                                      parts[size_t(p)].begin() + ptrdiff_t(to));
        while (pending[0].size() >= 576) {
            std::fill(sum.begin(), sum.end(), 0);
            for (auto& q : pending) {
                for (size_t k = 0; k < 576; ++k)
                    sum[k] += q[k];
                q.erase(q.begin(), q.begin() + 576);
            }
            for (size_t k = 0; k < 576; ++k)
                block[k] = short(std::clamp(sum[k], -32768, 32767));
            const int n = lame_encode_buffer(gf, block.data(), block.data(), 576, out.data(), int(out.size()));
            benchmark::DoNotOptimize(lame_encode_flush_nogap(gf, out.data() + n, int(out.size()) - n));
        }
        ++i;
    }
    lame_close(gf);
}
BENCHMARK(BM_Bare_SumAndLame4x10ms);

using velmo_bench::Figure;
using velmo_bench::Goal;
const velmo_bench::Figures kFigures{
    Figure{"recorder audio 4 x 10 ms / sum + LAME", "BM_Recorder_AddPump4x10ms", "BM_Bare_SumAndLame4x10ms",
           Goal::TimeAtMost, 1.2},
};

} // namespace
BENCHMARK_MAIN();
