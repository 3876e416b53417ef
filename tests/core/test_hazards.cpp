/*
 * Works storms and floods through on small hand-drawn islands, where damaged buildings, lost crops
 * and flooded cells can be counted by hand. Many tests set the state's rng to a known value, run
 * one step and compare it with the value a counted number of draws later, so an extra or missing
 * draw fails even when the events look right. Storms and floods share that rng, so the order of
 * the steps is part of the result. The last two tests go through Sim::tick, which picks the due
 * hazards by time.
 */
#include <gtest/gtest.h>

#include "core/flood.hpp"
#include "core/rng.hpp"
#include "core/storm.hpp"
#include "fixtures.hpp"

using namespace tavu;
using test::add_building;
using test::defs_with;
using test::grid_island;

namespace {

int64_t steps_from(int64_t rng, int n) {
    for (int k = 0; k < n; ++k)
        rng = Rng::step(rng);
    return rng;
}

}  // namespace

TEST(Storm, ScheduleDrawsIntervalThenLeadAndNothingForEqualBounds) {
    Defs fixed = defs_with([](Json& j) {
        auto& st = j["balance"]["storm"];
        st["interval_hours_max"] = 6;
        st["forecast_seconds_max"] = 600;
    });
    IslandState s;
    s.rng = 77;
    // Set so that the new record must clear it: being prepared holds for one storm only.
    s.storm.prepared = true;
    Storm::schedule_next(s, fixed, 1000);
    EXPECT_EQ(s.rng, 77);
    // The storm falls at 1000 + 21600 = 22600, and the forecast is counted back from it: 22600 -
    // 600 = 22000.
    EXPECT_EQ(s.storm, (StormRecord{false, 1000 + 6 * 3600, 1000 + 6 * 3600 - 600, false}));
    Defs defs = test::small_defs();
    Storm::schedule_next(s, defs, 1000);
    EXPECT_EQ(s.rng, steps_from(77, 2));
}

TEST(Storm, HitSparesSitesDamagedAndDecorAndRollsInUidOrder) {
    // Chance 1: every eligible building is hit; crates: exactly 2.
    Defs defs = defs_with([](Json& j) {
        auto& st = j["balance"]["storm"];
        st["damage_chance"] = 1.0;
        st["crate_count_min"] = 2;
        st["crate_count_max"] = 2;
    });
    IslandState s = grid_island({"~~~~~~~~", "~ggggss~", "~~~~~~~~"});
    int64_t bench = add_building(s, "workbench", 1, 1);   // hit
    // Ready at 99999, so still a site when the storm comes at 2000; it takes neither damage nor a
    // roll.
    int64_t site = add_building(s, "pump", 3, 1, 99999);  // under construction
    int64_t broken = add_building(s, "sea_wall", 4, 1);   // already damaged
    s.buildings[broken].damaged_at = 500;
    int64_t flag = add_building(s, "flag", 0, 0);       // decor
    int64_t plot = add_building(s, "farm_plot", 0, 2);  // crop lost, not damaged
    s.buildings[plot].crop = Crop{"wheat", 0};
    int64_t bare = add_building(s, "farm_plot", 7, 2);  // no crop: no roll
    s.rng = 5;
    Json e = Storm::hit(s, defs, 2000);
    // Two building rolls, then two crate picks (the count draws nothing), the last cell free.
    EXPECT_EQ(s.rng, steps_from(5, 2 + 1));
    EXPECT_EQ(e["damaged"], Json::array({bench}));
    EXPECT_EQ(e["crops_lost"], Json::array({plot}));
    EXPECT_EQ(e["prepared"], false);
    EXPECT_EQ(e["at"], 2000);
    EXPECT_EQ(s.buildings[bench].damaged_at, 2000);
    EXPECT_EQ(s.buildings[plot].damaged_at, 0);
    EXPECT_FALSE(s.buildings[plot].crop.has_value());
    EXPECT_EQ(s.buildings[site].damaged_at, 0);
    EXPECT_EQ(s.buildings[flag].damaged_at, 0);
    EXPECT_EQ(s.buildings[bare].damaged_at, 0);
    ASSERT_EQ(e["crates"].size(), 2u);
    for (const auto& c : e["crates"])
        EXPECT_EQ(s.nodes[c.get<int64_t>()].k, "storm_crate");
}

TEST(Storm, PreparedStormStillWashesUpCrates) {
    Defs defs = defs_with([](Json& j) { j["balance"]["storm"]["damage_chance"] = 1.0; });
    IslandState s = grid_island({"~~~~~", "~sss~", "~~~~~"});
    int64_t bench = add_building(s, "workbench", 0, 0);
    s.storm = StormRecord{false, 2000, 1500, true};
    s.rng = 9;
    Json e = Storm::hit(s, defs, 2000);
    EXPECT_EQ(e["prepared"], true);
    EXPECT_TRUE(e["damaged"].empty());
    EXPECT_EQ(s.buildings[bench].damaged_at, 0);
    const auto crates = static_cast<int>(e["crates"].size());
    EXPECT_GE(crates, 1);
    // The count, then one pick per crate except when a single free cell is left.
    int picks = crates == 3 ? 2 : crates;
    // Three crates pick among 3, then 2 cells, and the last one lands without a draw: 1 + 2 = 3
    // steps. The workbench adds no roll although its damage chance is 1, because the storm was
    // prepared for.
    EXPECT_EQ(s.rng, steps_from(9, 1 + picks));
}

TEST(Storm, NoFreeSandDrawsTheCountOnly) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~~", "~sg~", "~~~~"}, {}, {"0011", "0011", "0011"});
    s.nodes[s.idx(1, 1)] = ResourceNode{"tree", 0};  // the one unlocked sand cell is taken
    s.rng = 3;
    Json e = Storm::hit(s, defs, 2000);
    EXPECT_TRUE(e["crates"].empty());
    // The count is drawn even though no crate can land, and no pick follows.
    EXPECT_EQ(s.rng, steps_from(3, 1));
}

TEST(Storm, PrepareAndRepair) {
    Defs defs = test::small_defs();  // prepare 3 wood, repair 1 plank
    IslandState s = grid_island({"gg"});
    s.storm = StormRecord{false, 5000, 4000, false};
    s.inventory = Amounts{{"wood", 3}};
    // The window opens at the forecast: second 3999 is too early and 4000 is accepted.
    EXPECT_EQ(Storm::prepare(s, defs, 3999).err, "invalid");
    EXPECT_FALSE(Storm::warning_active(s, 3999));
    EXPECT_TRUE(Storm::warning_active(s, 4000));
    EXPECT_EQ(Storm::seconds_until(s, 4000), 1000);
    ActionResult r = Storm::prepare(s, defs, 4000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "storm_prepared"}])"));
    EXPECT_EQ(Storm::prepare(s, defs, 4001).err, "invalid");

    Defs coin_cost = defs_with(
        [](Json& j) { j["balance"]["storm"]["prepare_cost"] = Json::parse(R"({"coins": 5})"); });
    // Cleared so that the call gets past the check for an earlier preparation and reaches the
    // cost. Missing coins give the same error as missing items.
    s.storm.prepared = false;
    EXPECT_EQ(Storm::prepare(s, coin_cost, 4000).err, "missing_items");

    int64_t wb = add_building(s, "workbench", 0, 0);
    s.buildings[wb].damaged_at = 1000;
    // The damage at 1000 and the repair at 1600 stop the queue for 600 seconds. The plank ready at
    // 900 was done before the damage and keeps its time; 1200 becomes 1800 and 1300 becomes 1900.
    s.buildings[wb].queue = {QueueEntry{"wb_plank", 900}, QueueEntry{"wb_plank", 1200},
                             QueueEntry{"wb_plank", 1300}};
    EXPECT_EQ(Storm::repair(s, defs, wb, 1600).err, "missing_items");
    EXPECT_EQ(Storm::repair(s, defs, 77, 1600).err, "invalid");
    s.inventory.set("plank", 1);
    r = Storm::repair(s, defs, wb, 1600);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "repaired", "uid": 1}, {"t": "xp", "n": 2}])"));
    EXPECT_EQ(s.buildings[wb].queue[0].end, 900);
    EXPECT_EQ(s.buildings[wb].queue[1].end, 1800);
    EXPECT_EQ(s.buildings[wb].queue[2].end, 1900);
    EXPECT_EQ(Storm::repair(s, defs, wb, 1700).err, "invalid");
}

TEST(FloodCells, WaterClimbsOnlyToTheRiseAndGuardsStopIt) {
    Defs defs = test::small_defs();  // pump radius 2
    const IslandState s =
        grid_island({"~ggggg", "~ggggg", "~ggggg"}, {"011211", "011211", "011211"});
    // Rise 1: the height-2 column stops the water; the far side has no other path.
    std::vector<int64_t> want;
    for (int y = 0; y < 3; ++y) {
        for (int x : {1, 2})
            want.push_back(s.idx(x, y));
    }
    // flood_cells returns ascending cell indexes, so the expected list must be in that order for a
    // direct comparison.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Flood::flood_cells(s, defs, 1, 0), want);

    IslandState walled = s;
    add_building(walled, "sea_wall", 1, 1);
    auto cells = Flood::flood_cells(walled, defs, 1, 0);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), walled.idx(1, 1)), 0);
    EXPECT_EQ(cells.size(), 5u);  // (2, 1) is still reached from above and below
    walled.buildings[1].damaged_at = 5;
    EXPECT_EQ(Flood::flood_cells(walled, defs, 1, 0).size(), 6u);

    // A pump keeps its diamond dry; only the cells on the grid count.
    IslandState pumped =
        grid_island({"~~~~~~~", "~ggggg~", "~ggggg~", "~ggggg~", "~ggggg~", "~ggggg~", "~~~~~~~"});
    add_building(pumped, "pump", 3, 3);
    // In the corner, most of its diamond lies off the grid; of the land it keeps (1, 1) dry.
    add_building(pumped, "pump", 0, 0);
    auto wet = Flood::flood_cells(pumped, defs, 1, 0);
    // All 25 land cells would flood. The middle pump's radius of 2 covers 1 + 3 + 5 + 3 + 1 = 13
    // of them, and the corner pump covers one more, which is 4 steps from the middle and so not
    // counted twice.
    EXPECT_EQ(wet.size(), 25u - 13u - 1u);
    EXPECT_EQ(std::count(wet.begin(), wet.end(), pumped.idx(1, 1)), 0);
    // ready_at 99 is later than the asked time 0. Only the corner pump still works: 25 - 1 = 24.
    pumped.buildings[1].ready_at = 99;  // unfinished: guards nothing
    EXPECT_EQ(Flood::flood_cells(pumped, defs, 1, 0).size(), 24u);
}

TEST(Flood, StartLosesNodesDamagesBuildingsAndEndLeavesDebris) {
    Defs defs = defs_with([](Json& j) {
        j["balance"]["flood"]["node_loss_chance"] = 1.0;
        j["balance"]["flood"]["debris_count_min"] = 2;
        j["balance"]["flood"]["debris_count_max"] = 2;
    });
    IslandState s = grid_island({"~ggggg", "~ggggg"});
    s.nodes[s.idx(1, 0)] = ResourceNode{"tree", 0};
    int64_t bench = add_building(s, "workbench", 2, 0);   // partly flooded is still hit
    int64_t site = add_building(s, "barn", 4, 0, 99999);  // under construction: spared
    int64_t plot = add_building(s, "farm_plot", 1, 1);
    s.buildings[plot].crop = Crop{"wheat", 0};
    // The fields are empty, next_at, forecast_at, active, end_at, level and cells, so this flood
    // is due at 2000 and not yet running.
    s.flood = FloodRecord{false, 2000, 1000, false, 0, 1, {}};
    s.rng = 11;
    Json e = Flood::start(s, defs, 2000);
    // Buildings and crops in the water are hit without a roll, unlike in a storm.
    EXPECT_EQ(s.rng, steps_from(11, 1));  // one roll: the one node
    EXPECT_EQ(e, Json::parse(R"({"t": "flood_start", "at": 2000, "level": 1, "cells": 10,
        "damaged": [1], "crops_lost": [3], "nodes_lost": 1})"));
    EXPECT_EQ(s.buildings[bench].damaged_at, 2000);
    EXPECT_EQ(s.buildings[site].damaged_at, 0);
    EXPECT_TRUE(s.flood.active);
    EXPECT_EQ(s.flood.end_at, 2000 + 1800);
    EXPECT_TRUE(s.is_flooded(1, 0));
    EXPECT_EQ(Flood::due_at(s, defs), 3800);  // level 1: locked, but the active one ends

    // Free cells: flooded, no node, no building: (1,0) and (2..5,1) minus the plot.
    s.rng = 4;
    Json end = Flood::finish(s, defs, 3800);
    // Count draws nothing (equal bounds); each debris: a pick, then its kind.
    EXPECT_EQ(s.rng, steps_from(4, 4));
    EXPECT_EQ(end["debris"].size(), 2u);
    EXPECT_FALSE(s.flood.active);
    EXPECT_TRUE(s.flood.cells.empty());
    EXPECT_FALSE(s.is_flooded(1, 0));
}

TEST(Flood, ScheduleAndTickInterleaveWithStorms) {
    Defs defs = test::small_defs();  // floods from level 4
    IslandState s = grid_island({"~~~", "~g~", "~~~"});
    // The order slots wait until 2^40 seconds, far past the times ticked here, so that orders add
    // no events to the counts.
    s.orders.assign(3, OrderSlot{false, {}, 0, 0, int64_t{1} << 40});
    EXPECT_EQ(Flood::due_at(s, defs), -1);
    Flood::ensure(s, defs, 1000);
    EXPECT_TRUE(s.flood.empty);
    s.level = 5;  // rise 1 + 1 from level 5
    Flood::ensure(s, defs, 1000);
    EXPECT_FALSE(s.flood.empty);
    EXPECT_EQ(s.flood.level, 2);
    // The warning runs from forecast_at up to, but not including, next_at.
    EXPECT_TRUE(Flood::warning_active(s, s.flood.forecast_at));
    EXPECT_FALSE(Flood::warning_active(s, s.flood.next_at));

    // A storm and a flood at the same second: the storm first.
    s.storm = StormRecord{false, s.flood.next_at, s.flood.next_at - 10, false};
    // One tick to the shared second runs both; the order matters because a storm's draws change
    // what the flood draws after it.
    Json events = Sim::tick(s, defs, s.flood.next_at);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["t"], "storm_hit");
    EXPECT_EQ(events[1]["t"], "flood_start");
}

TEST(Flood, LongAbsenceReplaysEachFloodAtItsOwnTimes) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~~", "~ss~", "~~~~"});
    s.level = 4;
    s.orders.assign(3, OrderSlot{false, {}, 0, 0, int64_t{1} << 40});
    Sim::tick(s, defs, 1000);
    Json events = Sim::tick(s, defs, 1000 + 10 * 86400);
    int64_t last_end = 0;
    int floods = 0;
    for (const auto& e : events) {
        if (e["t"] == "flood_start") {
            // A flood may start at the earliest 86400 seconds after the previous one ended. With
            // last_end still 0, the first start only has to be at 86400 or later.
            EXPECT_GE(e["at"].get<int64_t>(), last_end + 24 * 3600);
            ++floods;
        } else if (e["t"] == "flood_end") {
            last_end = e["at"].get<int64_t>();
        }
    }
    EXPECT_GE(floods, 4);
    // A flood may still be running at the end, but not one whose end has already passed.
    EXPECT_FALSE(s.flood.active && s.flood.end_at <= 1000 + 10 * 86400);
}
