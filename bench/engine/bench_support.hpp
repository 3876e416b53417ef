// What every engine benchmark shares: main-thread and whole-process CPU clocks, the
// counters that report both per frame, and the program's start.
#pragma once

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

#include "engine/engine.hpp"

namespace tavu::bench {

inline double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Started before a benchmark's loop; at its end, reports milliseconds of CPU per iteration
// on the calling (main) thread and on every thread of the process (the GL driver's too).
class CpuMeter {
  public:
    CpuMeter()
        : _thread(cpu_seconds(CLOCK_THREAD_CPUTIME_ID)),
          _process(cpu_seconds(CLOCK_PROCESS_CPUTIME_ID)) {}
    void report(benchmark::State& state) const {
        const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["main_cpu_ms"] = (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - _thread) * 1e3 / n;
        state.counters["process_cpu_ms"] =
            (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - _process) * 1e3 / n;
    }

  private:
    double _thread, _process;
};

// The body of a benchmark program's main: the GL format set before the application exists,
// then the benchmarks. With `program`, a machine without an OpenGL context refuses to run,
// since the benchmarks would time nothing.
inline int run_benchmarks(int argc, char** argv, const char* program = nullptr) {
    Engine::configure_gl();
    QGuiApplication app(argc, argv);
    if (program) {
        QOffscreenSurface surface;
        surface.setFormat(QSurfaceFormat::defaultFormat());
        surface.create();
        QOpenGLContext ctx;
        ctx.setFormat(QSurfaceFormat::defaultFormat());
        if (!ctx.create() || !ctx.makeCurrent(&surface)) {
            std::fprintf(stderr,
                         "%s: no OpenGL context on platform \"%s\"; run it with a display (e.g. "
                         "under xvfb-run)\n",
                         program, qPrintable(QGuiApplication::platformName()));
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tavu::bench
