/*
 * Shows the island view as this node's child and turns taps, or one delayed demo request, into
 * gather actions for the Game service. Both _on_tap and demo_gather look the service up again at
 * each call and do nothing without a tree, a service or an island, so neither depends on when the
 * session appears.
 */
#include "stand_in_main.hpp"

#include "core/island_gen.hpp"
#include "engine/scene_tree.hpp"
#include "services/game.hpp"
#include "services/options.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/user_prefs.hpp"
#include "world/island_view.hpp"

#include <limits>

namespace tavu {

StandInMain::StandInMain() : Node2D("Main") {
    _view = new IslandView("IslandView");
    connect(_view, &IslandView::cell_tapped, this, [this](Cell c, QPointF) { _on_tap(c); });
    add_child(_view);
}

void StandInMain::_ready() {
    // A session that saves nothing keeps the settings file as it was too.
    auto* game = tree() ? tree()->service_as<Game>("Game") : nullptr;
    if (game && !game->persist) UserPrefs::persist = false;
    DebugShot::install(this);
    if (options::user_args().contains("--demo-gather") && tree()) {
        connect(tree()->create_timer(1.0), &SceneTreeTimer::timeout, this,
                [this] { demo_gather(); });
    }
}

void StandInMain::_on_tap(Cell c) {
    auto* game = tree() ? tree()->service_as<Game>("Game") : nullptr;
    if (!game || !game->island || !game->island->node_at(c.x, c.y)) return;
    // The cell goes in twice: once as the place to act at, once inside the action itself.
    game->act_at(c, Json{{"t", "gather"}, {"x", c.x}, {"y", c.y}});
}

void StandInMain::demo_gather() {
    auto* game = tree() ? tree()->service_as<Game>("Game") : nullptr;
    if (!game || !game->island) return;
    const IslandState& s = *game->island;
    const PointF centre = IslandGen::start_center();
    const int64_t now = game->now();
    // Squared distance is enough to rank cells: offsets (3, 4) give 25 and beat (0, 6) with 36. If
    // no node qualifies, pick.x stays -1 and nothing is sent.
    double best = std::numeric_limits<double>::infinity();
    Cell pick{-1, -1};
    for (const auto& [cell, node] : s.nodes) {
        const Cell c = s.cell_of(cell);
        if (!s.is_land(c.x, c.y) || !s.is_unlocked(c.x, c.y) || !Sim::node_ready(&node, now)) {
            continue;
        }
        const double dx = c.x - double{centre.x};
        const double dy = c.y - double{centre.y};
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            pick = c;
        }
    }
    if (pick.x < 0) return;
    game->act_at(pick, Json{{"t", "gather"}, {"x", pick.x}, {"y", pick.y}});
}

}  // namespace tavu
