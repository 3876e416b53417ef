// The expedition benchmarks: the frame benchmarks draw through OpenGL and report an error
// without a context; the rest need none.
#include "engine/engine.hpp"

#include <benchmark/benchmark.h>
#include <QGuiApplication>

int main(int argc, char** argv) {
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
