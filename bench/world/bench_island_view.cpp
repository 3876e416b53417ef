// What the home island view costs: one frame of the generated home island with every object,
// the avatar, the clouds and a few bursts, drawn off-screen at 1280 × 720; and the view's
// sync after one gather.
#include "bench_support.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/game.hpp"
#include "services/options.hpp"
#include "ui/user_prefs.hpp"
#include "world/exp_fx_nodes.hpp"
#include "world/island_view.hpp"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

using namespace tavu;

// The session with its own island (seed 42), saving nothing.
void use_session_options(QTemporaryDir& dir) {
    qputenv("TAVU_USER_DIR", dir.path().toUtf8());
    options::override_for_tests({"--no-save", "--offline"});
    UserPrefs::persist = false;
}

void BM_IslandFrame(benchmark::State& state) {
    QTemporaryDir dir;
    use_session_options(dir);
    Engine engine{Engine::Options{}};
    auto* game = new Game();
    engine.tree().add_service("Game", game);
    auto* view = new IslandView();
    engine.tree().root()->add_child(view);
    for (int i = 0; i < 3; ++i) {
        // Long-lived, so that every frame draws them.
        ExpFx::burst(view->overlay, view->cell_local({24 + i, 24}), Color(0.86f, 0.78f, 0.6f), 9,
                     70, 220, 3600);
    }
    engine.tree().frame(1.0 / 60);
    engine.render_screen_to_image(Color(0, 0, 0, 1), false);
    if (engine.offscreen_draw_calls() == 0) {
        state.SkipWithError("no OpenGL context: run under a display (xvfb-run)");
        return;
    }
    const bench::CpuMeter cpu;
    for (auto _ : state) {
        engine.tree().frame(1.0 / 60);
        engine.render_screen_to_image(Color(0, 0, 0, 1), false);
    }
    cpu.report(state);
    state.counters["draw_calls"] = engine.offscreen_draw_calls();
    state.counters["items"] = engine.offscreen_items();
    state.counters["objects"] = view->objects->child_count();
    options::clear_override();
}
BENCHMARK(BM_IslandFrame)->Unit(benchmark::kMillisecond);

// Argument 1: every region unlocked, so that every node of the island has an entry.
void BM_SyncAfterAction(benchmark::State& state) {
    QTemporaryDir dir;
    use_session_options(dir);
    SceneTree tree;
    auto* game = new Game();
    tree.add_service("Game", game);
    if (state.range(0) == 1) {
        IslandState& s = *game->island;
        for (std::int64_t r = 0; r < std::int64_t(s.regions.size()); ++r) {
            if (!s.is_region_unlocked(r)) s.unlocked.push_back(r);
        }
    }
    auto* view = new IslandView();
    tree.root()->add_child(view);
    tree.frame(1.0 / 60);
    // A gather changes one node's regrowth time (and counters the view does not draw).
    ResourceNode* node = nullptr;
    for (auto& [idx, n] : game->island->nodes) {
        if (n.k == "tree" &&
            game->island->is_unlocked(game->island->cell_of(idx).x, game->island->cell_of(idx).y)) {
            node = &n;
            break;
        }
    }
    if (!node) {
        state.SkipWithError("the island has no open tree");
        return;
    }
    const std::int64_t later = game->now() + 240;
    for (auto _ : state) {
        node->r = node->r ? 0 : later;
        game->island->energy += node->r ? -2 : 2;
        emit game->state_changed();
    }
    state.counters["entries"] = view->entry_count();
    options::clear_override();
}
BENCHMARK(BM_SyncAfterAction)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
