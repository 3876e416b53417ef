/*
 * Builds a fixed small island and shows it in an island view. When the node is ready it first
 * checks its options, then gives the session's game the plateau, and only then creates the view
 * and aims its camera. Without a Game service or its data the island stays as it was.
 */
#include "world/vegetation_demo.hpp"

#include "core/island_gen.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "services/game.hpp"
#include "services/options.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/user_prefs.hpp"
#include "world/camera_rig.hpp"
#include "world/island_view.hpp"
#include "world/island_view_demo.hpp"

#include <algorithm>
#include <array>

namespace tavu {

// An empty list stands for the program's own options.
VegetationDemo::VegetationDemo(const QStringList& args)
    : Node2D(NAME), _args(args.isEmpty() ? options::user_args() : args) {}

IslandState VegetationDemo::plateau(const Defs& defs, std::int64_t now) {
    IslandState s = IslandGen::generate(SEED, defs, now);
    s.nodes.clear();
    s.buildings.clear();
    std::fill(s.terrain.begin(), s.terrain.end(), Terrain::WATER);
    std::fill(s.height.begin(), s.height.end(), std::uint8_t{0});
    s.tide_cells.clear();
    s.storm = StormRecord{};
    // The record counts as filled, with the hit 86400 after `now`, so no storm falls due while the
    // plants are looked at.
    s.storm.empty = false;
    s.storm.next_at = now + 86400;
    s.storm.forecast_at = now + 80000;
    s.unlocked.clear();
    for (std::int64_t r = 0; r < std::int64_t(s.regions.size()); ++r)
        s.unlocked.push_back(r);
    for (int y = 12; y <= 23; ++y) {
        for (int x = 12; x <= 23; ++x) {
            if (!s.in_bounds(x, y)) continue;
            // The square spans 12 to 23 both ways: (12, 15) is sand at height 1, (13, 15) grass at
            // height 2.
            const bool rim = x == 12 || x == 23 || y == 12 || y == 23;
            const auto i = size_t(s.idx(x, y));
            s.terrain[i] = rim ? Terrain::SAND : Terrain::GRASS;
            s.height[i] = rim ? 1 : 2;
        }
    }
    for (const Cell c : {Cell{14, 14}, Cell{17, 14}, Cell{20, 14}, Cell{22, 16}})
        s.nodes[s.idx(c.x, c.y)] = ResourceNode{"tree", 0};
    const std::array<const char*, 4> crops{"wheat", "carrot", "corn", "cotton"};
    for (int i = 0; i < 4; ++i) {
        for (int r = 0; r < 2; ++r) {
            Building b;
            b.uid = s.next_uid++;
            b.def = "farm_plot";
            b.x = 14 + 2 * i;
            b.y = 18 + 2 * r;
            // The upper row ripens 90 after `now`, the lower one ripened just before it: i = 3, r
            // = 1 is ripe cotton at (20, 20).
            b.crop = Crop{crops[size_t(i)], r == 0 ? now + 90 : now - 1};
            s.buildings[b.uid] = b;
        }
    }
    // The plots went straight into the map, so the change has to be announced here.
    s.mark_buildings_changed();
    return s;
}

void VegetationDemo::_ready() {
    // Refusing comes before the session's island is touched.
    if (IslandViewDemo::refuses(NAME, _args)) {
        if (Engine* e = Engine::instance()) e->quit(1);
        return;
    }
    Game* game = tree() ? tree()->service_as<Game>("Game") : nullptr;
    UserPrefs::persist = false;  // a preview leaves the player's settings alone
    if (game && game->defs) {
        game->island = std::make_shared<IslandState>(plateau(*game->defs, game->now()));
    }
    _view = new IslandView();
    add_child(_view);
    _view->camera->set_zoom_level(1.0);
    _view->camera->set_position(_view->cell_local({18, 18}) - QPointF(0, 90));
    // Clamping follows zoom and position, as it works on both.
    _view->camera->clamp_now();
    DebugShot::install(this);
}

}  // namespace tavu
