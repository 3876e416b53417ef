// What the expedition map costs: the world build of a 24 × 24 and a 64 × 64 island, one snapshot
// (four players walking, 40 cells newly flooded, a chest), a frame at 1280 × 720 with four
// players, a flare's plume and 32 bursts (and the same frame under the attune fog), and the
// encoding of a sketch captured from 4,000 points. The island is made here, fed to the
// expedition client as the server's messages would be.
#include "bench_support.hpp"
#include "core/base64.hpp"
#include "core/rng.hpp"
#include "engine/engine.hpp"
#include "engine/renderer.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_fog.hpp"
#include "expedition/exp_view.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/user_prefs.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx_nodes.hpp"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>

namespace {

using namespace tavu;

// A round island: a sand ring, grass with a tenth of jungle, a rock heart, some blocked cells,
// the pier at the south end of the middle column.
struct Island {
    // The words lie row by row, cell (x, y) at y * n + x. start() sends them in this order and
    // water() numbers its bits the same way.
    int n = 0;
    std::vector<std::string> words;
    Cell pier;
    // Filled in scan order, top row first. BM_Snapshot floods the first forty of `sand`.
    std::vector<Cell> blocked, sand;

    // Every cell starts as water and the loop writes only the land. The size must be above 1,
    // since at 1 the centre c is 0 and the distance divides by it.
    explicit Island(int size) : n(size), words(size_t(size * size), "water") {
        // For 24 cells c is 11.5, between the two middle ones. Dividing by it makes the distance 1
        // at the middle of an edge and about 1.41 in a corner, whatever the size.
        const double c = (n - 1) / 2.0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // Depends only on the cell and a constant, so each run gets the same island.
                // Scaled by 0.16, it shifts the distance by up to 0.08 either way and makes the
                // coast uneven.
                const double noise = Rng::unit(Rng::hash3(7, x, y)) - 0.5;
                const double r = std::hypot((x - c) / c, (y - c) / c) + noise * 0.16;
                std::string& w = words[size_t(y * n + x)];
                // The bands are tested from the outside in, and whatever is skipped here keeps its
                // water.
                if (r > 0.95) continue;
                if (r > 0.72) {
                    w = "sand";
                    sand.push_back({x, y});
                } else if (r < 0.1) {
                    w = "rock";
                } else {
                    // The different first number, 8 instead of 7, keeps the jungle from following
                    // the noise that shapes the coast.
                    w = Rng::unit(Rng::hash3(8, x, y)) < 0.1 ? "jungle" : "grass";
                    // Only grass and jungle can be blocked, about one cell in 29. Cell (10, 8)
                    // gives 70 + 104 = 174 = 6 * 29 and is blocked on the 24-cell island.
                    if ((x * 7 + y * 13) % 29 == 0) blocked.push_back({x, y});
                }
            }
        }
        // Starts in the bottom row and climbs to the first cell that is not water. The test for y
        // > 0 comes first and keeps the index inside the list should the whole column be water.
        pier = {n / 2, n - 1};
        while (pier.y > 0 && words[size_t(pier.y * n + pier.x)] == "water")
            --pier.y;
    }
    std::string water(const std::vector<Cell>& extra = {}) const {
        // Rounded up to whole bytes: 24 x 24 cells need 72, and a 5 x 5 island would need 4 for
        // its 25 bits.
        std::vector<uint8_t> bytes(size_t((n * n + 7) / 8), 0);
        // The lowest bit of a byte is the first cell. On the 24-cell island (10, 8) is cell 202,
        // so bit 2 of byte 25.
        auto set = [&](int i) { bytes[size_t(i / 8)] |= uint8_t(1u << (i % 8)); };
        for (int i = 0; i < n * n; ++i) {
            if (words[size_t(i)] == "water") set(i);
        }
        // Extra cells must lie on the island, as the index is not checked. One that is already
        // water changes nothing, since the bit is OR-ed in.
        for (Cell c : extra)
            set(c.y * n + c.x);
        return base64_encode(bytes);
    }
    Json start() const {
        Json terrain = Json::array(), block = Json::array(), players = Json::array();
        for (const std::string& w : words)
            terrain.push_back(w);
        for (Cell c : blocked)
            block.push_back(Json::array({c.x, c.y}));
        for (int i = 1; i <= 4; ++i)
            players.push_back(Json{{"id", i}, {"name", "P" + std::to_string(i)}});
        return Json{{"you", 1},           {"size", n},          {"seed", 99},
                    {"t0", 0},            {"duration", 240},    {"tide_steps", 6},
                    {"kind", "tropical"}, {"terrain", terrain}, {"pier", Json::array({pier.x, pier.y})},
                    {"blocked", block},   {"players", players}};
    }
    // Four players around the middle, each one step into a walk; `phase` moves them on.
    Json snap(double t, int phase, const std::vector<Cell>& flooded) const {
        Json players = Json::array();
        const int m = n / 2;
        for (int i = 0; i < 4; ++i) {
            // With n = 24 the players stand at x = 9, 11, 13 and 15, in row 14 for an even phase
            // and row 15 for an odd one, each heading one row down. However far the phase counts,
            // they only swap between these two rows.
            const Cell at{m - 3 + i * 2, m + 2 + (phase % 2)};
            players.push_back(Json{{"id", i + 1},
                                   {"cell", Json::array({at.x, at.y})},
                                   {"next", Json::array({at.x, at.y + 1})},
                                   {"prog", 300},
                                   {"hands", nullptr},
                                   {"worn", nullptr},
                                   {"attuned", false},
                                   {"digging", nullptr},
                                   {"boarded", false},
                                   {"connected", true},
                                   {"marooned", false},
                                   {"dazed", false}});
        }
        const Json chest{{"state", "ground"}, {"cell", Json::array({m + 1, m - 3})}, {"opened", false}};
        return Json{{"t", t},           {"tide_step", 1},     {"water", water(flooded)},
                    {"players", players}, {"me", Json{{"speed", 3}}}, {"ground", Json::array()},
                    {"dug", Json::array()}, {"chest", chest},   {"dyn", Json::object()}};
    }
};

class Session {
  public:
    // Declared before the engine and so destroyed after it: the user folder outlives everything
    // that might still use it.
    QTemporaryDir dir;
    std::unique_ptr<Engine> engine;
    // Plain pointers that are not deleted here: the client is handed to the tree as a service, the
    // view to the root as a child.
    ExpClient* exp = nullptr;
    ExpeditionView* view = nullptr;

    // The order matters. The folder and the options are set before the engine and services exist,
    // so these find them when they are made. The client gets its start message before the view is
    // made, and the first snapshot arrives when the view is already in the tree.
    explicit Session(const Island& island) {
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        options::override_for_tests({"--no-save", "--offline", "--no-update-check"});
        UserPrefs::persist = false;
        engine = std::make_unique<Engine>(Engine::Options{});
        SceneTree& t = engine->tree();
        t.add_service("Locale", new Locale());
        t.add_service("Net", new Net());
        exp = new ExpClient();
        t.add_service("ExpClient", exp);
        exp->_switch_scenes = false;
        exp->_on_message("exp.start", island.start());
        view = new ExpeditionView();
        t.root()->add_child(view);
        exp->_on_message("exp.snap", island.snap(1000, 0, {}));
        t.frame(1.0 / 60);
    }
    // The options are shared by the whole process, so each session takes its own back for the next
    // one.
    ~Session() { options::clear_override(); }
};

// The argument is the island's side. All passes call the build on the same view, which has already
// had a snapshot and a frame, so the time is that of building again in a live view.
void BM_BuildWorld(benchmark::State& state) {
    const Island island(int(state.range(0)));
    Session s(island);
    for (auto _ : state) {
        s.view->_build_world();
        benchmark::DoNotOptimize(s.view->terrain->row_count());
    }
    state.counters["cells"] = double(island.n * island.n);
    state.counters["objects"] = s.view->objects->child_count();
}
BENCHMARK(BM_BuildWorld)->Arg(24)->Arg(64)->Unit(benchmark::kMillisecond);

// The build and the frame that follows it, which meshes every row it marked for drawing.
void BM_BuildWorldAndMesh(benchmark::State& state) {
    const Island island(int(state.range(0)));
    Session s(island);
    for (auto _ : state) {
        s.view->_build_world();
        s.engine->tree().frame(1.0 / 60);
    }
    state.counters["rows"] = s.view->terrain->row_count();
}
BENCHMARK(BM_BuildWorldAndMesh)->Arg(24)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
    const Island island(24);
    Session s(island);
    // Fewer than forty if the island has less sand; the "flooded" counter gives the real number.
    std::vector<Cell> forty(island.sand.begin(),
                            island.sand.begin() + std::min<std::ptrdiff_t>(40, std::ptrdiff_t(island.sand.size())));
    double t = 2000;
    int phase = 0;
    for (auto _ : state) {
        // Dry again, untimed: every timed snapshot floods the forty anew.
        state.PauseTiming();
        // The time always rises: 2000 dry, 2100 wet, then 2200 dry. The dry phase is even and the
        // wet one odd, so the players change rows in every timed snapshot as well.
        s.exp->_on_message("exp.snap", island.snap(t, phase, {}));
        // Made while the clock is stopped, so that packing the water bits and building the record
        // are not counted.
        const Json wet = island.snap(t + 100, phase + 1, forty);
        t += 200;
        phase += 2;
        state.ResumeTiming();
        s.exp->_on_message("exp.snap", wet);
    }
    state.counters["flooded"] = double(forty.size());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

void map_frame(benchmark::State& state, bool fogged) {
    const Island island(24);
    Session s(island);
    ExpeditionView* v = s.view;
    s.exp->_on_message("exp.msg", Json{{"kind", "flare"}, {"from", 2}, {"cell", Json::array({10, 8})}});
    // Eight bursts in each of four rows, over the cells (6, 8) to (13, 11).
    for (int i = 0; i < 32; ++i) {
        // Long-lived, so that every frame draws them.
        ExpFx::burst(v->overlay, v->cell_local({6 + i % 8, 8 + i / 8}), Color(0.86f, 0.78f, 0.6f),
                     9, 70, 220, 3600);
    }
    if (fogged) {
        v->fog->show();
        v->fog->set_amount(1);
    }
    SceneTree& t = s.engine->tree();
    // One untimed frame and drawing take the first-use costs out of the loop. They also show
    // whether there is anything to draw with: no draw calls means no context, and the benchmark
    // ends with an error instead of reporting times for nothing.
    t.frame(1.0 / 60);
    s.engine->render_screen_to_image(Color(0, 0, 0, 1), false);
    if (s.engine->offscreen_draw_calls() == 0) {
        state.SkipWithError("no OpenGL context: run under a display (xvfb-run)");
        return;
    }
    // In the loop engine_ms gathers the tree's frame alone; the renderer's preparation is added
    // only for the counter of that name. These come from an elapsed-time clock, apart from the CPU
    // time that the meter reports.
    double engine_ms = 0, prepare_ms = 0;
    const bench::CpuMeter cpu;
    for (auto _ : state) {
        QElapsedTimer e;
        e.start();
        t.frame(1.0 / 60);
        engine_ms += double(e.nsecsElapsed()) / 1e6;
        s.engine->render_screen_to_image(Color(0, 0, 0, 1), false);
        // Read after each drawing, because it belongs to the one just made.
        prepare_ms += s.engine->offscreen_renderer()->prepare_ms();
    }
    cpu.report(state);
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    // The tree's step, layout and recording, and the renderer's own preparation.
    state.counters["engine_ms"] = (engine_ms + prepare_ms) / n;
    // Without the preparation, so "engine_ms" minus this is what the renderer spent preparing.
    state.counters["tree_ms"] = engine_ms / n;
    state.counters["draw_calls"] = s.engine->offscreen_draw_calls();
    state.counters["items"] = s.engine->offscreen_items();
    state.counters["objects"] = v->objects->child_count();
}

void BM_MapFrame(benchmark::State& state) {
    map_frame(state, false);
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond);

// The scene is the same as in BM_MapFrame, so the difference between the two is the price of the
// fog.
void BM_MapFrameFog(benchmark::State& state) {
    map_frame(state, true);
}
BENCHMARK(BM_MapFrameFog)->Unit(benchmark::kMillisecond);

void BM_SketchEncode(benchmark::State& state) {
    // A wobbly loop as a finger draws it, 4,000 points.
    ExpSketch::Line line;
    // The angle runs to 4000 * 0.004 = 16 radians, about two and a half rounds. With sin(2a) for y
    // the path is a figure of eight that crosses itself in the middle, and the small fast waves
    // keep neighbouring points off a smooth line.
    for (int i = 0; i < 4000; ++i) {
        const double a = i * 0.004;
        line.emplace_back(200 * std::cos(a) + 3 * std::sin(i * 0.7), 120 * std::sin(2 * a) + 2 * std::cos(i * 1.3));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ExpeditionView::build_strokes({line}, {}));
    state.counters["points"] = double(line.size());
}
BENCHMARK(BM_SketchEncode)->Unit(benchmark::kMicrosecond);

}  // namespace
