// What a world view costs per frame when little or nothing changes: a terrain-sized static
// canvas, the same with one label counting, and a countdown's worth of distinct texts.
#include "bench_support.hpp"
#include "engine/canvas_item.hpp"
#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "engine/renderer.hpp"
#include "engine/texture.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/theme_builder.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tavu;

constexpr int kRows = 100, kQuadsPerRow = 730;  // 73,000 quads, about a 40 × 40 island's

// One strip of tiles from a shared picture, recorded once and never again.
class Strip : public Node2D {
  public:
    Strip(TextureRef tex, int row) : _tex(std::move(tex)), _row(row) {}
    void _draw() override {
        for (int i = 0; i < kQuadsPerRow; ++i) {
            const int tile = (i * 7 + _row * 3) % 16;
            draw_texture_rect_region(_tex, QRectF(i * 1.75, 0, 8, 4),
                                     QRectF((tile % 8) * 32.0, (tile / 8) * 32.0, 32, 16),
                                     Color(1, 1, 1, 1), (i + _row) % 5 == 0);
        }
    }

  private:
    TextureRef _tex;
    int _row;
};

TextureRef tile_sheet() {
    QImage sheet(256, 64, QImage::Format_RGBA8888);
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 64; ++y)
            sheet.setPixelColor(x, y, QColor::fromHsv((x / 32 + y / 32 * 8) * 20, 160, 200));
    }
    return Texture::from_image(sheet);
}

// The canvas under test, with an optional label above it.
struct World {
    Engine engine{Engine::Options{}};
    Node2D& root = *new Node2D("Bench");
    Label* label = nullptr;

    explicit World(bool with_label) {
        const TextureRef tex = tile_sheet();
        for (int r = 0; r < kRows; ++r) {
            auto* s = new Strip(tex, r);
            s->set_position(QPointF(0, 8 + r * 7));
            root.add_child(s);
        }
        if (with_label) {
            label = new Label("00:00");
            label->set_theme(ThemeBuilder::build());
            label->set_position(QPointF(600, 20));
            root.add_child(label);
        }
        engine.tree().root()->add_child(&root);
    }

    // Milliseconds of the engine's own work: the tree's step and the renderer's preparation
    // (uploads, item table, draws cut), without the GL driver's drawing.
    double engine_ms = 0;

    bool frame() {
        const double t0 = bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        engine.tree().frame(1.0 / 60);
        engine_ms += (bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1e3;
        const QImage none =
            engine.render_to_image(&root, QSize(1280, 720), Color(0, 0, 0, 1), false);
        engine_ms += engine.offscreen_renderer()->prepare_ms();
        return engine.offscreen_draw_calls() > 0;
    }
    void report(benchmark::State& state) const {
        state.counters["engine_ms"] =
            engine_ms / double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["draw_calls"] = engine.offscreen_draw_calls();
    }
};

QString clock_text(int seconds) {
    return QString::asprintf("%02d:%02d", seconds / 60 % 60, seconds % 60);
}

std::int64_t text_atlas_bytes() {
    return Atlas::shared().bytes();
}

void BM_StaticCanvas73k(benchmark::State& state) {
    World w(false);
    w.frame();
    w.engine_ms = 0;
    const bench::CpuMeter cpu;
    for (auto _ : state) {
        if (!w.frame()) state.SkipWithError("nothing was drawn");
    }
    cpu.report(state);
    w.report(state);
}
BENCHMARK(BM_StaticCanvas73k)->Unit(benchmark::kMillisecond);

void BM_ChangingLabel(benchmark::State& state) {
    World w(true);
    w.frame();
    w.engine_ms = 0;
    int n = 0;
    const bench::CpuMeter cpu;
    for (auto _ : state) {
        w.label->set_text(QString::number(++n));
        if (!w.frame()) state.SkipWithError("nothing was drawn");
    }
    cpu.report(state);
    w.report(state);
}
BENCHMARK(BM_ChangingLabel)->Unit(benchmark::kMillisecond);

// An hour of a countdown, one new text a frame: the atlas must stay within its cap.
void BM_DistinctTexts(benchmark::State& state) {
    World w(true);
    int n = 0;
    const bench::CpuMeter cpu;
    for (auto _ : state) {
        w.label->set_text(clock_text(n++));
        if (!w.frame()) state.SkipWithError("nothing was drawn");
    }
    cpu.report(state);
    w.report(state);
    state.counters["atlas_bytes"] = double(text_atlas_bytes());
}
BENCHMARK(BM_DistinctTexts)->Unit(benchmark::kMillisecond)->Iterations(3600);

}  // namespace
