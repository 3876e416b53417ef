// Frame time of a busy screen drawn off-screen: a canvas of 2,000 textured quads in 60 items
// and a panel of 50 controls, with the number of draw calls it took.
#include "bench_support.hpp"
#include "engine/canvas_item.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "engine/renderer.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/theme_builder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace tavu;

// One item of the canvas: a cluster of sprite quads from one shared texture.
class Cluster : public Node2D {
  public:
    Cluster(TextureRef tex, int quads, int seed)
        : _tex(std::move(tex)), _quads(quads), _seed(seed) {}
    void _draw() override {
        for (int i = 0; i < _quads; ++i) {
            const double a = (i * 37 + _seed * 11) % 360 * M_PI / 180;
            const QPointF at(std::cos(a) * (20 + i), std::sin(a) * (20 + i));
            draw_texture_rect_region(_tex, QRectF(at, QSizeF(24, 24)),
                                     QRectF((i % 4) * 16, 0, 16, 16), Color(1, 1, 1, 0.9f),
                                     i % 2 == 0);
        }
    }

  private:
    TextureRef _tex;
    int _quads, _seed;
};

struct Scene {
    Node2D& root = *new Node2D("Bench");
    std::vector<Cluster*> clusters;

    Scene() {
        QImage sheet(64, 16, QImage::Format_RGBA8888);
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 16; ++y)
                sheet.setPixelColor(x, y, QColor::fromHsv(x * 5, 200, 220));
        }
        const TextureRef tex = Texture::from_image(sheet);
        auto* canvas = new Node2D("Canvas");
        root.add_child(canvas);
        int left = 2000;
        for (int i = 0; i < 60; ++i) {
            const int n = left / (60 - i);
            left -= n;
            auto* c = new Cluster(tex, n, i);
            c->set_position(QPointF(80 + (i % 10) * 120, 80 + (i / 10) * 110));
            canvas->add_child(c);
            clusters.push_back(c);
        }

        auto* panel = new PanelContainer("Panel");
        panel->set_theme(ThemeBuilder::build());
        root.add_child(panel);
        panel->set_position(QPointF(700, 40));
        panel->set_size(QSizeF(540, 640));
        auto* grid = new GridContainer(5);
        panel->add_child(grid);
        for (int i = 0; i < 50; ++i) {
            Control* c = nullptr;
            switch (i % 5) {
                case 0:
                    c = new Label(QString("Item %1").arg(i));
                    break;
                case 1: {
                    auto* b = new Button("Go");
                    b->set_theme_type_variation(i % 2 ? "PrimaryButton" : "GoldButton");
                    c = b;
                    break;
                }
                case 2: {
                    auto* bar = new ProgressBar();
                    bar->show_percentage = false;
                    bar->set_value(i * 2);
                    bar->set_custom_minimum_size(QSizeF(80, 22));
                    c = bar;
                    break;
                }
                case 3: {
                    auto* chip = new PanelContainer();
                    chip->set_theme_type_variation("ChipPanel");
                    chip->add_child(new Label(QString::number(i * 7)));
                    c = chip;
                    break;
                }
                default:
                    c = new ColorRect(Color(0.2f, 0.6f, 0.5f, 1));
                    break;
            }
            c->set_custom_minimum_size(c->custom_minimum_size().expandedTo(QSizeF(40, 40)));
            grid->add_child(c);
        }
    }
};

void BM_FrameOffscreen(benchmark::State& state) {
    Engine engine{Engine::Options{}};
    Scene scene;
    engine.tree().root()->add_child(&scene.root);
    const QSize size(1280, 720);
    // A whole frame: the tree's step (layout and recording only where something changed),
    // then drawing. The items move, so their recordings are replayed under new transforms.
    double t = 0;
    const bench::CpuMeter cpu;
    double engine_ms = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        const double t0 = bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        for (size_t i = 0; i < scene.clusters.size(); ++i) {
            scene.clusters[i]->set_rotation(t + double(i));
        }
        engine.tree().frame(1.0 / 60);
        engine_ms += (bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1e3;
        engine.render_to_image(&scene.root, size, Color(0, 0, 0, 1), false);
        engine_ms += engine.offscreen_renderer()->prepare_ms();
    }
    cpu.report(state);
    state.counters["engine_ms"] =
        engine_ms / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["draw_calls"] = engine.offscreen_draw_calls();
    state.counters["items"] = engine.offscreen_items();
}
BENCHMARK(BM_FrameOffscreen)->Unit(benchmark::kMillisecond);

}  // namespace
