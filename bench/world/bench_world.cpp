// What the terrain costs: meshing a whole island, re-recording after one changed cell,
// picking, and one frame of the terrain preview at zoom 1.
#include "bench_support.hpp"
#include "core/defs.hpp"
#include "core/island_gen.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/island_terrain.hpp"
#include "world/terrain_demo.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace tavu;
using DT = DioramaTerrain;

// A generated 40 × 40 island on a terrain in a tree of its own, rows built and recorded.
struct Island {
    // The tree and the state live inside the struct, so each benchmark that makes an `Island`
    // starts from the same fresh ground and leaves nothing to the next.
    SceneTree tree;
    Node2D* objects = new Node2D("Objects");
    DT* terrain = new DT();
    IslandState state;

    Island() {
        const auto defs = Defs::load_file(Engine::res_path("data/gamedata.json").toStdString());
        state = IslandGen::generate(TerrainDemo::DEFAULT_SEED, *defs, TerrainDemo::NOW);
        objects->y_sort_enabled = true;
        terrain->sort_parent = objects;
        tree.root()->add_child(terrain);
        tree.root()->add_child(objects);
        IslandTerrain::Sets sets;
        sets.blocked = IslandTerrain::blocked_cells(state, *defs);
        IslandTerrain::write_all(*terrain, state, sets);
        // The cells must be written before the rebuild. The `prepare_draw` below then records the
        // rows once, which keeps the first recording out of the timed loops.
        terrain->rebuild();
        tree.root()->prepare_draw();
    }
};

void BM_MeshIsland(benchmark::State& state) {
    Island island;
    const QRect r = island.terrain->region;
    // Rows are the diagonals x + y. The region's last cell is (x + width - 1, y + height - 1),
    // hence the - 2: a 40 × 40 region at (0, 0) gives 0 to 78, which is 79 diagonals.
    const int d0 = r.x() + r.y(), d1 = r.x() + r.width() + r.y() + r.height() - 2;
    for (auto _ : state) {
        for (int d = d0; d <= d1; ++d) {
            // Marks the rows again in each pass, so that the `prepare_draw` after the loop over
            // them has the whole island to record and not just the first time.
            island.terrain->land_row(d)->queue_redraw();
            island.terrain->water_row(d)->queue_redraw();
        }
        island.tree.root()->prepare_draw();
    }
    state.counters["rows"] = double(island.terrain->row_count());
    std::size_t quads = 0;
    // Counted after the timed loop, from the lists the last pass left. A quad has four vertices,
    // so 400 vertices count as 100 quads.
    for (int d = d0; d <= d1; ++d) {
        quads += island.terrain->land_row(d)->draw_list().vertices().size() / 4;
        quads += island.terrain->water_row(d)->draw_list().vertices().size() / 4;
    }
    state.counters["quads"] = double(quads);
}
BENCHMARK(BM_MeshIsland)->Unit(benchmark::kMillisecond);

void BM_RefreshCell(benchmark::State& state) {
    Island island;
    const Cell c{20, 20};
    // A copy, because `set_cell` overwrites this cell: heights taken from the live record would
    // climb by 40 again and again. The cell must have a record, since the pointer is not checked.
    const DT::Record base = *island.terrain->record(c);
    bool raised = false;
    for (auto _ : state) {
        // Flips first, so every pass changes the height: base + 40, then base, then base + 40
        // again.
        raised = !raised;
        island.terrain->set_cell(c, base.kind, base.height + (raised ? 40 : 0), false, 0,
                                 base.variant);
        island.terrain->refresh(std::span(&c, 1));
        island.tree.root()->prepare_draw();
    }
    // Three land rows and their three water rows are re-recorded each time.
    state.counters["rows"] = 3;
    // The rate is 3 × iterations over the time, and the inversion turns it into time per row: a
    // pass of 30 µs shows as 10 µs.
    state.counters["per_row"] = benchmark::Counter(
        3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RefreshCell)->Unit(benchmark::kMicrosecond);

void BM_Pick(benchmark::State& state) {
    Island island;
    // The fixed seed gives the same points on every run, and drawing them up front keeps the
    // generator out of the timing.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(-2600, 2700), y(-200, 2800);
    std::vector<QPointF> points(4096);
    for (QPointF& p : points)
        p = QPointF(x(rng), y(rng));
    size_t i = 0;
    for (auto _ : state) {
        // The result is not used otherwise, so without this the compiler could drop the work being
        // timed.
        benchmark::DoNotOptimize(island.terrain->pick(points[i]));
        i = (i + 1) % points.size();
    }
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond);

void BM_FrameZoom1(benchmark::State& state) {
    Engine engine{Engine::Options{}};
    // The preview as the window shows it: the camera's view moved to the image's origin.
    auto* holder = new Node2D("View");
    auto* demo = new TerrainDemo();
    holder->add_child(demo);
    engine.tree().root()->add_child(holder);
    const QSizeF screen(1280, 720);
    engine.tree().frame(1.0 / 60);
    // A first frame outside the timing. It also shows whether drawing works at all: with no draw
    // calls the benchmark reports an error and returns before its loop.
    engine.render_to_image(holder, QSize(1280, 720), Color(0, 0, 0, 1), false);
    if (engine.offscreen_draw_calls() == 0) {
        state.SkipWithError("no OpenGL context: run under a display (xvfb-run)");
        return;
    }
    tavu::bench::CpuMeter cpu;
    for (auto _ : state) {
        engine.tree().frame(1.0 / 60);
        // Read after the frame, which may have moved the camera. A centre of (100, 50) puts the
        // demo at (540, 310), so that point lands in the middle of the image, at (640, 360).
        const QPointF centre = demo->camera()->position();
        demo->set_position(QPointF(screen.width() / 2, screen.height() / 2) - centre);
        engine.render_to_image(holder, QSize(1280, 720), Color(0, 0, 0, 1), false);
    }
    cpu.report(state);
    state.counters["draw_calls"] = engine.offscreen_draw_calls();
    state.counters["items"] = engine.offscreen_items();
}
BENCHMARK(BM_FrameZoom1)->Unit(benchmark::kMillisecond);

}  // namespace
