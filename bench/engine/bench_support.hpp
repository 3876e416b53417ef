// What every engine benchmark shares: main-thread and whole-process CPU clocks, and the
// counters that report both per frame.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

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

}  // namespace tavu::bench
