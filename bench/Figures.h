// The figures of a benchmark program: each pairs one of our benchmarks with a baseline benchmark of
// the same program, run in the same process and the same run (interleaved by `./build.sh bench`).
// The pairs travel in the program's JSON output as context entries "figure <name>", which
// bench/report.py reads to print the table of ratios (ours / baseline) and their goals.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace velmo_bench {

enum class Goal {
    None,         // shown for information
    TimeAtMost,   // our time per iteration / the baseline's <= goal
    RateAtLeast,  // our rate / the baseline's (the baseline's time / ours) >= goal
    SecondsAtMost, // our time per iteration itself <= goal seconds; the ratio is shown beside
};

// Which clock compares the two sides: the process's CPU time of the benchmark thread suits work done
// on that thread alone; wall time suits work spread over threads or waiting on the kernel.
enum class Clock { Cpu, Real };

struct Figure {
    const char* name;
    const char* ours;      // the full benchmark name (with arguments, "BM_X/64")
    const char* baseline;  // likewise
    Goal goal = Goal::None;
    double ratio = 0;
    Clock clock = Clock::Cpu;
    // A counter both benchmarks report in microseconds (a delay, say), compared in place of their times.
    const char* counter = nullptr;
};

// Records one figure (before the benchmarks run; the texts are copied).
inline void AddFigure(const Figure& f)
{
    std::string goal = f.goal == Goal::TimeAtMost      ? "time<="
                       : f.goal == Goal::RateAtLeast   ? "rate>="
                       : f.goal == Goal::SecondsAtMost ? "secs<="
                                                       : "";
    if (f.goal != Goal::None)
        goal += std::to_string(f.ratio);
    const std::string clock = f.counter ? std::string("counter:") + f.counter : f.clock == Clock::Real ? "real" : "cpu";
    benchmark::AddCustomContext(std::string("figure ") + f.name,
                                std::string(f.ours) + "|" + f.baseline + "|" + goal + "|" + clock);
}

// Records the figures; used at namespace scope: `const velmo_bench::Figures kFigures{{...}, ...};`
struct Figures {
    Figures(std::initializer_list<Figure> figures)
    {
        for (const Figure& f : figures)
            AddFigure(f);
    }
};

// The test command runs every benchmark once and briefly, only to show that it runs
// ("VELMO_BENCH_SMOKE" set): repetitions a benchmark fixes in code shrink to one.
inline bool SmokeRun()
{
    static const bool smoke = std::getenv("VELMO_BENCH_SMOKE") != nullptr;
    return smoke;
}
inline int Repeats(int n) { return SmokeRun() ? 1 : n; }

} // namespace velmo_bench
