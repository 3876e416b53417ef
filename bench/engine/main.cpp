// The engine benchmarks draw through OpenGL; without a context they would time nothing, so
// they refuse to run.
#include "engine/engine.hpp"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstdio>

namespace {

bool can_draw() {
    QOffscreenSurface surface;
    surface.setFormat(QSurfaceFormat::defaultFormat());
    surface.create();
    QOpenGLContext ctx;
    ctx.setFormat(QSurfaceFormat::defaultFormat());
    return ctx.create() && ctx.makeCurrent(&surface);
}

}  // namespace

int main(int argc, char** argv) {
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    if (!can_draw()) {
        std::fprintf(stderr,
                     "tavu_engine_bench: no OpenGL context on platform \"%s\"; run it with a "
                     "display (e.g. under xvfb-run)\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
