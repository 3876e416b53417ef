// The home screen in its real window (under a display; Xvfb will do): how long the harness takes
// to build and to show its first frame, then how many frames a second it draws and what CPU it
// costs once nothing was touched for longer than the window waits before slowing down: on the
// island (Arg 0) and with the inventory sheet open over it (Arg 1). Run alone: a second program
// drawing at the same time skews every figure. For ratios, measure a 60 Hz clear-and-swap
// window beside it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <ctime>
#include <memory>

#include <benchmark/benchmark.h>

#include "engine/bench_support.hpp"
#include "engine/viewport.hpp"
#include "engine/window.hpp"
#include "support/session.hpp"
#include "ui/hud.hpp"
#include "ui/hud_demo.hpp"
#include "ui/island_link.hpp"
#include "ui/kit/ui_kit.hpp"

namespace {

using namespace tavu;

void wait(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double peak_rss_kib() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

void BM_HomeAtRest(benchmark::State& state) {
    QStringList opts{"--no-save", "--offline", "--no-update-check"};
    // The light and its cost follow the island's clock: TAVU_BENCH_DAY_PHASE holds it still.
    if (qEnvironmentVariableIsSet("TAVU_BENCH_DAY_PHASE"))
        opts << "--day-phase=" + qEnvironmentVariable("TAVU_BENCH_DAY_PHASE");
    bench::Session session(opts);
    QElapsedTimer clock;
    clock.start();
    session.start(true);
    Engine* engine = session.engine.get();
    SceneTree& t = session.tree();
    UiKit::theme();
    IslandLink::plug_in();
    const double services_ms = double(clock.nsecsElapsed()) / 1e6;
    QStringList args{"--no-save", "--no-storage-warn"};
    if (state.range(0) == 1) args << "--open=inventory";
    t.root()->add_child(new HudDemo(args));
    const double scene_ms = double(clock.nsecsElapsed()) / 1e6;
    engine->start();
    if (!engine->window()) {
        state.SkipWithError("no window (needs a display)");
        return;
    }
    while (engine->frames_drawn() == 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Figures of a window that never showed would read as a screen at rest.
    if (engine->frames_drawn() == 0) {
        state.SkipWithError("no frame drawn within 30 s");
        return;
    }
    const double first_frame_ms = double(clock.nsecsElapsed()) / 1e6;
    const double peak_mib = peak_rss_kib() / 1024.0;
    // Past the window's hold, and the sheet's opening.
    wait(GameWindow::HOLD_SECONDS + 1.5);
    for (auto _ : state) {
        const std::uint64_t frames = engine->frames_drawn();
        const double main0 = bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        const double proc0 = bench::cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer span;
        span.start();
        wait(5.0);
        const double s = double(span.nsecsElapsed()) / 1e9;
        state.counters["frames_per_second"] = double(engine->frames_drawn() - frames) / s;
        state.counters["main_cpu_percent"] =
            (bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main0) / s * 100;
        state.counters["process_cpu_percent"] =
            (bench::cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) / s * 100;
    }
    state.counters["services_ms"] = services_ms;
    state.counters["scene_ms"] = scene_ms - services_ms;
    state.counters["first_frame_ms"] = first_frame_ms - scene_ms;
    // At the first frame: what start-up left resident at its highest.
    state.counters["peak_mib_at_first_frame"] = peak_mib;
    state.SetLabel(state.range(0) == 1 ? "inventory open" : "island");
}
BENCHMARK(BM_HomeAtRest)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return tavu::bench::run_benchmarks(argc, argv);
}
