#pragma once
// The session services in a headless tree of their own, on a fixed clock, with a small island:
// for the island view and its avatar, stepped frame by frame at 1/64 s.

#include "core/island_gen.hpp"
#include "engine/controls.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/user_prefs.hpp"
#include "world/day_cycle.hpp"
#include "world/island_view.hpp"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tavu::testing {

inline constexpr double DT64 = 1.0 / 64;
inline constexpr std::int64_t T0 = 1700000000;

// The clock every session of these tests reads.
inline std::int64_t& test_clock() {
    static std::int64_t t = T0;
    return t;
}

// Land from (18, 18) to (32, 32) at level 1 on a sea of 40 × 40; region 1 (x ≥ 29) locked,
// every other region on the grid's region bytes set to 0. No nodes or buildings, no storm
// or flood soon; the avatar starts at (25, 25).
inline IslandState small_island(const Defs& defs, std::int64_t now = T0) {
    IslandState s = IslandGen::generate(7, defs, now);
    s.nodes.clear();
    s.buildings.clear();
    s.tide_cells.clear();
    s.tide_taken.clear();
    for (int y = 0; y < s.size.h; ++y) {
        for (int x = 0; x < s.size.w; ++x) {
            const auto i = size_t(s.idx(x, y));
            const bool land = x >= 18 && x <= 32 && y >= 18 && y <= 32;
            s.terrain[i] = land ? Terrain::GRASS : Terrain::WATER;
            s.height[i] = land ? 1 : 0;
            s.region[i] = x >= 29 ? 1 : 0;
        }
    }
    s.regions.resize(2);
    s.regions[0].id = 0;
    s.regions[0].center = {23, 25};
    s.regions[1].id = 1;
    s.regions[1].center = {30, 25};
    s.unlocked = {0};
    s.storm = StormRecord{};
    s.storm.empty = false;
    s.storm.next_at = now + 30 * 86400;
    s.storm.forecast_at = now + 29 * 86400;
    s.flood = FloodRecord{};
    s.flood.empty = false;
    s.flood.next_at = now + 30 * 86400;
    s.flood.forecast_at = now + 29 * 86400;
    s.energy = 50;
    s.inventory = {};
    s.coins = 500;
    s.mark_buildings_changed();
    return s;
}

class ViewTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    std::unique_ptr<SceneTree> tree;
    Game* game = nullptr;
    IslandView* view = nullptr;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        UserPrefs::reset();
        test_clock() = T0;
        Game::system_clock = [] { return test_clock(); };
        IslandAmbience::clock = [] { return double(test_clock()); };
    }

    void TearDown() override {
        tree.reset();
        options::clear_override();
        Game::system_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
        IslandAmbience::clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000; };
    }

    // The services, started as the game starts them with these options.
    void start(const QStringList& args = {"--no-save", "--offline"}) {
        options::override_for_tests(args);
        tree = std::make_unique<SceneTree>();
        tree->add_service("Locale", new Locale());
        tree->add_service("Net", new Net());
        game = new Game();
        tree->add_service("Game", game);
    }

    // The small island as the session's, announced.
    void use_island(IslandState s) {
        game->island = std::make_shared<IslandState>(std::move(s));
        emit game->state_changed();
    }
    IslandState fixture() const { return small_island(*game->defs, test_clock()); }

    IslandView* add_view(IslandView* v = nullptr) {
        view = v ? v : new IslandView();
        tree->root()->add_child(view);
        return view;
    }

    // The session's island and a view of it, one frame in.
    void open(IslandState s) {
        use_island(std::move(s));
        add_view();
        step();
    }

    // The reward chips the view shows.
    std::vector<Control*> chips() const {
        std::vector<Control*> out;
        for (Node* n : view->overlay->children()) {
            if (auto* c = qobject_cast<Control*>(n); c && !c->is_queued_for_deletion()) {
                out.push_back(c);
            }
        }
        return out;
    }

    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            tree->frame(DT64);
    }
    // Frames until `done` holds; false after `limit` frames.
    bool step_until(const std::function<bool()>& done, int limit = 64 * 20) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }
    IslandState& island() const { return *game->island; }
};

}  // namespace tavu::testing
