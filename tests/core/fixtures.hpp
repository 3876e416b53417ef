/*
 * Supplies the two inputs a rules test needs: game data parsed from one JSON text, and an island
 * built from rows of characters. The data can be changed as JSON before it is read into Defs, and
 * buildings are added to the island afterwards. Each call builds its result anew, so tests share
 * no state. The numbers of the two halves belong together: the island's energy of 20 is the
 * maximum in the data, and its clock starts at 1000.
 */
#pragma once
// Small game data and islands for the rules' tests: numbers chosen to be easy to reason about.

#include <string>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/json.hpp"

namespace tavu::test {

// A sound game data object holding every id the rules name.
inline Json small_defs_json() {
    // Drop chances of 1.0 and 0.0 make a result certain or impossible whatever is rolled: a tree
    // always gives wood and never fiber. The pearl, at 0.5, is the one drop left to chance.
    // Amounts may still vary, as with 1 to 3 wood, while a rock gives exactly 2 stone. Tests may
    // count on these values, so changing one here can shift results far from this file; use
    // `defs_with` for a single test's needs.
    return Json::parse(R"({
      "data_hash": "test",
      "items": [
        {"id": "wood", "storage": "barn", "sell_price": 1},
        {"id": "stone", "storage": "barn", "sell_price": 2},
        {"id": "fiber", "storage": "barn", "sell_price": 1},
        {"id": "plank", "storage": "barn", "sell_price": 4},
        {"id": "berry", "storage": "pantry", "sell_price": 1, "food_energy": 5},
        {"id": "fish", "storage": "pantry", "sell_price": 3, "food_energy": 8},
        {"id": "wheat", "storage": "pantry", "sell_price": 2},
        {"id": "torch", "storage": "barn", "sell_price": 5, "class": "tool"},
        {"id": "pearl", "storage": "barn", "sell_price": 50},
        {"id": "map_piece", "storage": "barn", "sell_price": 0, "class": "map_piece"},
        {"id": "message_bottle", "storage": "barn", "sell_price": 10},
        {"id": "cursed_gold", "storage": "barn", "sell_price": 0}
      ],
      "crops": [
        {"id": "wheat", "item": "wheat", "yield": 3, "xp": 2, "grow_seconds": 60, "unlock_level": 1}
      ],
      "nodes": [
        {"id": "tree", "energy_cost": 2, "respawn_seconds": 100,
         "drops": [{"item": "wood", "chance": 1.0, "min": 1, "max": 3},
                   {"item": "fiber", "chance": 0.0, "min": 1, "max": 1}]},
        {"id": "rock", "energy_cost": 3, "respawn_seconds": 200,
         "drops": [{"item": "stone", "chance": 1.0, "min": 2, "max": 2}]},
        {"id": "bush", "energy_cost": 1, "respawn_seconds": 50,
         "drops": [{"item": "berry", "chance": 1.0, "min": 1, "max": 2}]},
        {"id": "fishing_spot", "energy_cost": 2, "respawn_seconds": 100,
         "drops": [{"item": "fish", "chance": 1.0, "min": 1, "max": 1}]},
        {"id": "tide_pool", "energy_cost": 1, "respawn_seconds": 0,
         "drops": [{"item": "pearl", "chance": 0.5, "min": 1, "max": 1}]},
        {"id": "beach_debris", "energy_cost": 1, "respawn_seconds": 0,
         "drops": [{"item": "wood", "chance": 1.0, "min": 1, "max": 1}]},
        {"id": "storm_crate", "energy_cost": 1, "respawn_seconds": 0,
         "drops": [{"item": "plank", "chance": 1.0, "min": 1, "max": 2}]}
      ],
      "buildings": [
        {"id": "campfire", "size": [2, 2], "category": "production", "queue_slots": 2},
        {"id": "farm_plot", "size": [1, 1], "category": "production", "cost": {"coins": 10},
         "build_seconds": 10},
        {"id": "workbench", "size": [2, 1], "category": "production", "queue_slots": 3,
         "cost": {"coins": 20, "wood": 5}, "build_seconds": 60, "unlock_level": 2},
        {"id": "pantry", "size": [2, 2], "category": "storage", "cost": {"coins": 100}},
        {"id": "barn", "size": [2, 2], "category": "storage", "cost": {"coins": 100}},
        {"id": "dock", "size": [1, 2], "category": "other", "cost": {"wood": 5}},
        {"id": "sea_wall", "size": [1, 1], "category": "other", "cost": {"stone": 2}},
        {"id": "pump", "size": [1, 1], "category": "other", "cost": {"plank": 2}},
        {"id": "flag", "size": [1, 1], "category": "decor", "cost": {"coins": 5}}
      ],
      "recipes": [
        {"id": "wb_plank", "building": "workbench", "inputs": {"wood": 2},
         "outputs": {"plank": 1}, "seconds": 60, "xp": 1},
        {"id": "cf_fish", "building": "campfire", "inputs": {"fish": 1},
         "outputs": {"berry": 2}, "seconds": 30}
      ],
      "levels": [
        {"level": 1, "xp_required": 0, "rewards": {}},
        {"level": 2, "xp_required": 10, "rewards": {"coins": 50}},
        {"level": 3, "xp_required": 30, "rewards": {"coins": 100, "wood": 5}},
        {"level": 4, "xp_required": 60, "rewards": {"torch": 1}},
        {"level": 5, "xp_required": 100, "rewards": {"coins": 200}}
      ],
      "balance": {
        "storage": {"pantry_base": 100, "barn_base": 100, "pantry_start": 40, "barn_start": 40,
                    "upgrade_step": 20, "upgrade_items": {"plank": 5}, "warn_ratio": 0.8},
        "energy": {"max": 20, "regen_seconds": 60},
        "gather": {"xp": 1, "clear_energy_multiplier": 2, "clear_drop_multiplier": 2},
        "start": {"coins": 100, "energy_full": true, "items": {"wood": 5, "wheat": 2}},
        "curse": {"crop_time_multiplier": 1.5},
        "storm": {"interval_hours_min": 6, "interval_hours_max": 12,
                  "forecast_seconds_min": 600, "forecast_seconds_max": 1200,
                  "damage_chance": 0.3, "crate_count_min": 1, "crate_count_max": 3,
                  "prepare_cost": {"wood": 3}, "repair_cost": {"plank": 1}},
        "flood": {"unlock_level": 4, "interval_hours_min": 24, "interval_hours_max": 48,
                  "forecast_seconds_min": 3600, "forecast_seconds_max": 7200,
                  "rise_base": 1, "rise_extra_level": 5, "pump_radius": 2,
                  "node_loss_chance": 0.25, "duration_seconds": 1800,
                  "debris_count_min": 1, "debris_count_max": 3},
        "orders": {"slots": 3, "min_items": 2, "max_items": 6, "coin_multiplier": 1.5,
                   "xp_per_item": 1.0, "discard_cooldown_seconds": 300},
        "dock": {"hold_hours": 48},
        "tide": {"daily_windows": 4, "window_minutes": 30},
        "night": {"day_seconds": 1200, "start_hour": 8, "from_hour": 20, "to_hour": 6,
                  "torch_from_level": 3, "torch_item": "torch"},
        "terraform": {"unlock_level": 2, "max_height": 4, "energy": 2, "xp": 1,
                      "fill_cost": {"stone": 2}, "raise_cost": {"stone": 1},
                      "lower_refund": {"stone": 1}, "paint_path_cost": {"stone": 1}}
      },
      "expedition": {"bag": {"slots": 8}}
    })");
}

// The data is parsed again on every call, so a test that needs one lasting object should keep the
// result.
inline Defs small_defs() {
    return Defs::from_dict(small_defs_json());
}

// The small game data with one change.
template <class Fn>
Defs defs_with(Fn&& mutate) {
    // The change is made to the JSON before Defs is built, so whatever from_dict works out from
    // the data takes it into account. Setting `j["balance"]["energy"]["max"] = 5`, for example,
    // gives a complete Defs that differs in that one value.
    Json j = small_defs_json();
    mutate(j);
    return Defs::from_dict(j);
}

// An island drawn as text, one string per row: '~' water, 's' sand, 'g' grass, 'r' stone,
// 'p' path. Heights are digits per cell (water 0 and land 1 when not given); regions are
// digits per cell (all 0 when not given). Region 0 is unlocked; the player is level 1 with
// full energy and the clock starts at 1000.
inline IslandState grid_island(const std::vector<std::string>& terrain,
                               const std::vector<std::string>& heights = {},
                               const std::vector<std::string>& regions = {}) {
    IslandState s;
    // The first row sets the width and the number of rows the height. An empty list or a later row
    // that is too short throws through `at`; extra characters in a longer row are ignored.
    s.size = GridSize{static_cast<int>(terrain.at(0).size()), static_cast<int>(terrain.size())};
    auto n = static_cast<size_t>(s.cell_count());
    // All three layers get one entry per cell before the loop, which writes them by index.
    s.terrain.assign(n, Terrain::WATER);
    s.height.assign(n, 0);
    s.region.assign(n, 0);
    int max_region = 0;
    for (int y = 0; y < s.size.h; ++y) {
        for (int x = 0; x < s.size.w; ++x) {
            auto i = static_cast<size_t>(s.idx(x, y));
            char c = terrain[static_cast<size_t>(y)].at(static_cast<size_t>(x));
            // Any character not listed counts as water, so a mistyped letter makes sea and raises
            // no error.
            uint8_t t = c == 's'   ? Terrain::SAND
                        : c == 'g' ? Terrain::GRASS
                        : c == 'r' ? Terrain::STONE
                        : c == 'p' ? Terrain::PATH
                                   : Terrain::WATER;
            s.terrain[i] = t;
            s.height[i] = t == Terrain::WATER ? 0 : 1;
            if (!heights.empty()) {
                // A given height replaces the default for water cells too: '3' - '0' stores 3. The
                // rows must cover the whole terrain, since missing characters throw, and must hold
                // digits, as nothing here checks them.
                s.height[i] = static_cast<uint8_t>(
                    heights[static_cast<size_t>(y)].at(static_cast<size_t>(x)) - '0');
            }
            if (!regions.empty()) {
                int r = regions[static_cast<size_t>(y)].at(static_cast<size_t>(x)) - '0';
                s.region[i] = static_cast<uint8_t>(r);
                // The highest number seen decides how many regions are made below; without region
                // rows it stays 0 and there is one region.
                max_region = std::max(max_region, r);
            }
        }
    }
    // Every number up to the highest gets a region, even one no cell uses, so that a region's
    // place in the list equals its number. Region 2 is made with 3 as its third value and 200
    // coins; region 0 with 1 and 0 coins.
    for (int r = 0; r <= max_region; ++r) {
        s.regions.push_back(Region{r, Cell{0, 0}, r + 1, Amounts{{"coins", 100 * r}}});
    }
    s.unlocked = {0};
    // Full by the small data's maximum of 20. With data whose maximum was changed, a test has to
    // set this itself.
    s.energy = 20;
    // All the clocks agree, so a first tick at 1060 covers exactly 60 seconds.
    s.energy_at = 1000;
    s.created_at = 1000;
    s.last_tick = 1000;
    return s;
}

// Adds a complete building at (x, y) and returns its uid.
inline int64_t add_building(IslandState& s, const std::string& def, int x, int y,
                            int64_t ready_at = 0) {
    // The building goes in unchecked: bounds, overlap, cost and whether the data knows `def` are
    // all left to the test. That also allows arrangements the rules would refuse.
    Building b;
    // Uids come from the island's own counter, so they rise in the order of adding and never clash
    // with those of buildings placed later.
    b.uid = s.next_uid++;
    b.def = def;
    b.x = x;
    b.y = y;
    b.ready_at = ready_at;
    s.buildings[b.uid] = b;
    // Needed because the map was written directly; whatever the island keeps about its buildings
    // would otherwise go unrenewed.
    s.mark_buildings_changed();
    return b.uid;
}

}  // namespace tavu::test
