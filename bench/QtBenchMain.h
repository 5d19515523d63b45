// The main function of the benchmark programs that run windows: the widget application (offscreen)
// and the GUI loop live for the whole run, made before and gone after the benchmarks (an application
// left to the exit handlers outlives parts of Qt it needs).
#pragma once

#include "platform/ui/QtLoop.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

namespace velmo_bench {

inline int RunWindowBenchmarks(int argc, char** argv, char* name)
{
    benchmark::Initialize(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    win::ui::QtLoop loop;
    win::ui::SetProcessGuiLoop(&loop);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    win::ui::SetProcessGuiLoop(nullptr);
    return 0;
}

} // namespace velmo_bench
