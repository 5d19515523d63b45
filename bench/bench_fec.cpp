// Erasure codes and the jitter buffer. The Reed-Solomon code against zfec's own C core (called from a
// small Python timing loop, its mean time per call reported beside ours) and against a memcpy of the
// same data bytes; XOR parity against a byte loop; one audio frame through the jitter buffer.
#include "Figures.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/JitterBuffer.h"
#include "avsctrl/errorcorrection/ZfecAlgorithm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Blocks {
    std::vector<std::vector<BYTE>> data, checks;
    std::vector<const BYTE*> in;
    std::vector<BYTE*> out;
    Blocks(int k, int n, size_t size)
    {
        std::mt19937 rng(1);
        data.assign(k, std::vector<BYTE>(size));
        checks.assign(n - k, std::vector<BYTE>(size));
        for (auto& b : data)
            for (auto& c : b)
                c = BYTE(rng());
        for (auto& b : data)
            in.push_back(b.data());
        for (auto& b : checks)
            out.push_back(b.data());
    }
};

void SetBytes(benchmark::State& state, int k, size_t size)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * k * int64_t(size));
}

void BM_Zfec_Encode(benchmark::State& state)
{
    const int k = int(state.range(0)), n = int(state.range(1));
    const size_t size = size_t(state.range(2));
    Blocks b(k, n, size);
    std::unique_ptr<ErrorCorrectionAlgorithm> code(CreateErrorCorrectionAlgorithm(n, k, DWORD(size)));
    for (auto _ : state) {
        code->encode(b.in, b.out);
        benchmark::ClobberMemory();
    }
    SetBytes(state, k, size);
}

// Restores as many data blocks as there are check blocks (at most k).
void BM_Zfec_Decode(benchmark::State& state)
{
    const int k = int(state.range(0)), n = int(state.range(1));
    const size_t size = size_t(state.range(2));
    Blocks b(k, n, size);
    std::unique_ptr<ErrorCorrectionAlgorithm> code(CreateErrorCorrectionAlgorithm(n, k, DWORD(size)));
    code->encode(b.in, b.out);
    const int m = std::min(n - k, k);
    std::vector<const BYTE*> given;
    std::vector<int> nums;
    for (int i = 0; i < k - m; i++) {
        given.push_back(b.in[i]);
        nums.push_back(i);
    }
    for (int j = 0; j < m; j++) {
        given.push_back(b.out[j]);
        nums.push_back(k + j);
    }
    std::vector<std::vector<BYTE>> outputs(n - k, std::vector<BYTE>(size));
    std::vector<BYTE*> out;
    for (auto& o : outputs)
        out.push_back(o.data());
    std::vector<int> missing;
    for (auto _ : state) {
        code->decode(given, nums, out, missing);
        benchmark::ClobberMemory();
    }
    SetBytes(state, k, size);
}

// zfec's mean time per call from its Python timing loop, as one manually timed iteration.
void ZfecLibrary(benchmark::State& state, const char* what)
{
    const int k = int(state.range(0)), n = int(state.range(1));
    const size_t size = size_t(state.range(2));
    const std::string cmd = std::string("/usr/bin/python3 ") + VELMO_SOURCE_DIR + "/bench/zfec_timing.py " + what +
                            " " + std::to_string(k) + " " + std::to_string(n) + " " + std::to_string(size) +
                            " 20000";
    double seconds = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &seconds) != 1)
            seconds = 0;
        pclose(p);
    }
    if (seconds <= 0) {
        state.SkipWithError("python3-zfec did not run");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
    SetBytes(state, k, size);
}
void BM_ZfecLib_Encode(benchmark::State& state) { ZfecLibrary(state, "encode"); }
void BM_ZfecLib_Decode(benchmark::State& state) { ZfecLibrary(state, "decode"); }

void BM_Memcpy_Data(benchmark::State& state)
{
    const int k = int(state.range(0)), n = int(state.range(1));
    const size_t size = size_t(state.range(2));
    Blocks b(k, n, size);
    std::vector<BYTE> to(size);
    for (auto _ : state) {
        for (int i = 0; i < k; i++)
            std::memcpy(to.data(), b.in[i], size);
        benchmark::ClobberMemory();
    }
    SetBytes(state, k, size);
}

void CodeArgs(benchmark::internal::Benchmark* b)
{
    b->Args({8, 10, 2025})->Args({20, 40, 548});
}

BENCHMARK(BM_Zfec_Encode)->Apply(CodeArgs)->UseRealTime();
BENCHMARK(BM_Zfec_Decode)->Apply(CodeArgs)->UseRealTime();
BENCHMARK(BM_ZfecLib_Encode)->Apply(CodeArgs)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ZfecLib_Decode)->Apply(CodeArgs)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Memcpy_Data)->Apply(CodeArgs)->UseRealTime();

// ---- XOR parity of five buffers ----

struct Five {
    std::vector<std::vector<BYTE>> in;
    std::vector<BYTE> out;
    explicit Five(size_t length) : in(5, std::vector<BYTE>(length)), out(length)
    {
        for (int i = 0; i < 5; i++)
            for (size_t j = 0; j < length; j++)
                in[i][j] = BYTE(i * 31 + j);
    }
};

void BM_XorParity(benchmark::State& state)
{
    const size_t length = size_t(state.range(0));
    Five f(length);
    XorParity x{5, {f.in[0].data(), f.in[1].data(), f.in[2].data(), f.in[3].data(), f.in[4].data()},
                DWORD(length), f.out.data()};
    for (auto _ : state) {
        x.Compute();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 5 * int64_t(length));
}

void BM_XorBytes(benchmark::State& state)
{
    const size_t length = size_t(state.range(0));
    Five f(length);
    for (auto _ : state) {
        for (size_t j = 0; j < length; j++) {
            BYTE v = f.in[0][j];
            for (int i = 1; i < 5; i++)
                v ^= f.in[i][j];
            f.out[j] = v;
        }
        // The plain loop as a user would write it (the compiler may widen it); only the result is kept.
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 5 * int64_t(length));
}

BENCHMARK(BM_XorParity)->Arg(80)->Arg(548);
BENCHMARK(BM_XorBytes)->Arg(80)->Arg(548);

// ---- One 20 ms AMR frame through the jitter buffer ----

class SizeOnlyDecoder : public CAudioDecoder {
public:
    SizeOnlyDecoder() : CAudioDecoder(5, 8000, 20, 32) {}
    bool Decode(const BYTE*, int*, float*) override { return false; }
};

void BM_JitterBuffer_Frame(benchmark::State& state)
{
    SizeOnlyDecoder decoder;
    JitterBuffer jb;
    jb.Init(&decoder, 0, 2000);
    CObjPtr<CAvsMsg_AUDIO_STREAM> msg(new CAvsMsg_AUDIO_STREAM);
    msg->m_wStreamId = 1;
    msg->m_bCodecId = 5;
    msg->m_bFrameFlags = 1;
    BYTE frame[32] = {};
    msg->m_payload.Write(frame, sizeof frame);
    DWORD ts = 1000;
    for (auto _ : state) {
        msg->m_dwTimestamp = ts;
        ts += 20;
        jb.Receive(*msg);
        JitterFrame* f = jb.Get();
        benchmark::DoNotOptimize(f);
        jb.Free(f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// A plain queue of frame copies, for scale.
void BM_Deque_Frame(benchmark::State& state)
{
    std::deque<std::vector<BYTE>> q;
    const std::vector<BYTE> frame(32);
    for (auto _ : state) {
        q.push_back(frame);
        benchmark::DoNotOptimize(q.front().data());
        q.pop_front();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_JitterBuffer_Frame);
BENCHMARK(BM_Deque_Frame);

using velmo_bench::Clock;
using velmo_bench::Goal;
const velmo_bench::Figures kFigures{
    {"zfec encode 8/10 x2025 vs zfec C core (Python loop)", "BM_Zfec_Encode/8/10/2025/real_time",
     "BM_ZfecLib_Encode/8/10/2025/iterations:1/manual_time", Goal::RateAtLeast, 1.0, Clock::Real},
    {"zfec encode 20/40 x548 vs zfec C core (Python loop)", "BM_Zfec_Encode/20/40/548/real_time",
     "BM_ZfecLib_Encode/20/40/548/iterations:1/manual_time", Goal::RateAtLeast, 1.0, Clock::Real},
    {"zfec decode 8/10 x2025 vs zfec C core (Python loop)", "BM_Zfec_Decode/8/10/2025/real_time",
     "BM_ZfecLib_Decode/8/10/2025/iterations:1/manual_time", Goal::RateAtLeast, 1.0, Clock::Real},
    {"zfec decode 20/40 x548 vs zfec C core (Python loop)", "BM_Zfec_Decode/20/40/548/real_time",
     "BM_ZfecLib_Decode/20/40/548/iterations:1/manual_time", Goal::RateAtLeast, 1.0, Clock::Real},
    {"zfec encode 8/10 x2025 vs memcpy of the data", "BM_Zfec_Encode/8/10/2025/real_time",
     "BM_Memcpy_Data/8/10/2025/real_time", Goal::None, 0, Clock::Real},
    {"zfec encode 20/40 x548 vs memcpy of the data", "BM_Zfec_Encode/20/40/548/real_time",
     "BM_Memcpy_Data/20/40/548/real_time", Goal::None, 0, Clock::Real},
    {"XOR parity 5 x 80 vs byte loop", "BM_XorParity/80", "BM_XorBytes/80", Goal::RateAtLeast, 1.0},
    {"XOR parity 5 x 548 vs byte loop", "BM_XorParity/548", "BM_XorBytes/548", Goal::RateAtLeast, 1.0},
    {"jitter buffer Receive+Get+Free vs deque of frame copies", "BM_JitterBuffer_Frame", "BM_Deque_Frame"},
};

} // namespace

BENCHMARK_MAIN();
