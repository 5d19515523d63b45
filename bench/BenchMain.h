// The main function of the benchmark programs that use the runtime: after the benchmarks the
// runtime's singletons and the main thread's context go, so that the leak checker of the test
// command's run reports only what a benchmark really left behind.
#pragma once

#include "runtime/SysUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace velmo_bench {

inline int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SysUtilsUninitialize();
    return 0;
}

// The same with an application of Qt's class `App` on the offscreen platform (unless the caller's
// environment chose one) for the whole run, for benchmarks that draw text or make windows.
template <class App>
int RunBenchmarksInApp(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    App app(qtArgc, qtArgv);
    return RunBenchmarks(argc, argv);
}

} // namespace velmo_bench
