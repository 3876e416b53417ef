/*
 * Checks the building rules by calling Build directly on tiny islands drawn as text, and in the
 * overflow test through Sim::apply as well. A refused call answers with an error word, and where
 * several conditions fail at once the tests fix which word wins, so reordering the checks in the
 * rules breaks them. Time is a plain number of seconds passed in by the test, while costs and
 * sizes come from the small fixture definitions. Within a test the steps build on each other:
 * coins, level and uids carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/build.hpp"
#include "fixtures.hpp"

using namespace tavu;
using test::add_building;
using test::grid_island;

// An empty string from can_place means the building may stand there. The cases rely on the
// campfire reaching into the next column and row: at (4, 1) it touches column 5, where region 1
// begins, and at (2, 2) it touches the raised cell (3, 2).
TEST(BuildPlace, FootprintConditionsInReportOrder) {
    Defs defs = test::small_defs();
    // Region 1 is the right part; heights vary in the middle rows.
    const IslandState base =
        grid_island({"~~~~~~~~", "~gggggg~", "~gggggg~", "~gggggg~", "~~~~~~~~"},
                    {"00000000", "01111110", "01121110", "01111110", "00000000"},
                    {"00000111", "00000111", "00000111", "00000111", "00000111"});
    struct Case {
        const char* name;
        const char* def;
        int x, y;
        // A plain function pointer, so the lambdas below cannot capture anything and change only
        // the island handed to them.
        void (*setup)(IslandState&);
        const char* err;
    };
    const Case cases[] = {
        {"unknown id", "castle", 1, 1, [](IslandState&) {}, "invalid"},
        {"fits", "campfire", 1, 1, [](IslandState&) {}, ""},
        {"water and locked together", "campfire", 5, 0, [](IslandState&) {}, "invalid"},
        {"locked", "campfire", 4, 1, [](IslandState&) {}, "locked"},
        {"off the grid", "campfire", 7, 3, [](IslandState&) {}, "invalid"},
        {"tree at two heights", "campfire", 2, 1,
         [](IslandState& s) {
             // This footprint also takes in (3, 2) at height 2, so occupied is the answer only
             // because it is checked before uneven.
             s.nodes[s.idx(2, 1)] = ResourceNode{"tree", 0};
         },
         "occupied"},
        {"uneven", "campfire", 2, 2, [](IslandState&) {}, "uneven"},
        {"building", "farm_plot", 1, 3, [](IslandState& s) { add_building(s, "campfire", 1, 2); },
         "occupied"},
        {"flooded and uneven", "campfire", 2, 1,
         [](IslandState& s) { s.flood = FloodRecord{false, 0, 0, true, 9999, 1, {s.idx(2, 1)}}; },
         "flooded"},
        {"dock on the shore", "dock", 1, 2, [](IslandState&) {}, ""},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's tree, campfire or flood out of the next.
        IslandState s = base;
        c.setup(s);
        EXPECT_EQ(Build::can_place(s, defs, c.def, c.x, c.y), c.err) << c.name;
    }
    // At the grid's border a dock touches the outside, which counts as water.
    IslandState inland = grid_island({"gggg", "gggg", "gggg", "gggg"});
    // The dock at (1, 1) has land on all sides, while (0, 0) and (3, 2) lie on the border of the 4
    // by 4 grid.
    EXPECT_EQ(Build::can_place(inland, defs, "dock", 1, 1), "invalid");
    EXPECT_EQ(Build::can_place(inland, defs, "dock", 0, 0), "");
    EXPECT_EQ(Build::can_place(inland, defs, "dock", 3, 2), "");
}

TEST(BuildPlace, CoordinatesFromOutsideNeverOverflow) {
    // The actions endpoint clamps a huge "x" to the largest integer; a footprint from there
    // must be refused before any sum is formed (UBSan holds the rules to that).
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~~~", "~ggg~", "~ggg~", "~~~~~"});
    // Enough coins that a refusal cannot be put down to the price.
    s.coins = 1000;
    const IslandState before = s;
    const int64_t MAX = std::numeric_limits<int64_t>::max();
    const int64_t MIN = std::numeric_limits<int64_t>::min();
    // Extremes of int64_t, numbers it cannot hold, and two near misses: -1 is one step off the
    // grid, and 4 is still on it but in the water column.
    const Json huge[] = {Json(MAX),   Json(MIN),    Json(MAX - 1),
                         Json(1e300), Json(-1e300), Json(uint64_t{1} << 63),
                         Json(-1),    Json(4)};
    for (const char* def : {"campfire", "dock", "flag"}) {
        for (const Json& x : huge) {
            // Once with only x out of range and once with both, so that neither axis hides a
            // missing check on the other.
            for (const Json& y : {Json(1), x}) {
                EXPECT_EQ(Build::can_place(s, defs, def, to_int(x), to_int(y)), "invalid")
                    << def << " at " << x.dump() << ", " << y.dump();
                // The action goes to a copy, so whatever apply does to the island before it
                // answers cannot reach the next round.
                IslandState t = s;
                ActionResult r =
                    Sim::apply(t, defs, {{"t", "build"}, {"def", def}, {"x", x}, {"y", y}}, 1000);
                EXPECT_EQ(r.err, "invalid");
            }
        }
    }
    // s itself went only through can_place, so this shows that asking about a spot changes
    // nothing.
    EXPECT_TRUE(s == before);
}

// Walks one purchase through its refusals, in the order level, then price. One coin short of 20
// reads missing_items for the workbench, which takes wood too, but no_coins for the farm plot.
TEST(BuildAction, PaysPlacesAndReportsInOrder) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~~~", "~ggg~", "~ggg~", "~~~~~"});
    s.coins = 100;
    s.inventory = Amounts{{"wood", 5}};
    EXPECT_EQ(Build::build(s, defs, "workbench", 1, 1, 1000).err, "level_low");
    s.level = 2;
    s.coins = 19;
    EXPECT_EQ(Build::build(s, defs, "workbench", 1, 1, 1000).err, "missing_items");
    s.coins = 9;
    EXPECT_EQ(Build::build(s, defs, "farm_plot", 1, 1, 1000).err, "no_coins");
    // The three refusals above used up no uid.
    EXPECT_EQ(s.next_uid, 1);
    s.coins = 20;
    ActionResult r = Build::build(s, defs, "workbench", 1, 1, 1000);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "built", "uid": 1, "def": "workbench"},
                                        {"t": "xp", "n": 1}])"));
    EXPECT_EQ(s.coins, 0);
    EXPECT_FALSE(s.inventory.contains("wood"));
    EXPECT_EQ(s.next_uid, 2);
    // The workbench takes 60 seconds: started at 1000, ready at 1060.
    EXPECT_EQ(s.buildings[1].ready_at, 1060);
    EXPECT_EQ(s.building_at(2, 1, defs), 1);  // the occupancy map knows it at once
    EXPECT_EQ(Build::build(s, defs, "flag", 2, 1, 1000).err, "occupied");
}

// Uids 1 and 2 are taken when next_uid is set back to 1. The new flag must skip both and get 3,
// leaving next_uid at 4.
TEST(BuildAction, CorruptNextUidNeverOverwritesABuilding) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"ggg"});
    s.coins = 100;
    add_building(s, "flag", 0, 0);
    add_building(s, "flag", 1, 0);
    s.next_uid = 1;
    ASSERT_TRUE(Build::build(s, defs, "flag", 2, 0, 1000).ok);
    // Checked before the lookup below, since indexing a map with a missing key would add an entry.
    EXPECT_EQ(s.buildings.size(), 3u);
    EXPECT_EQ(s.buildings[3].x, 2);
    EXPECT_EQ(s.next_uid, 4);
}

TEST(BuildSites, PauseAndResumeKeepTheRemainingTime) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"gg"});
    int64_t site = add_building(s, "flag", 0, 0, 1300);
    int64_t done = add_building(s, "flag", 1, 0, 500);
    // The flag was ready at 500, so at 1000 there is nothing left to pause; the next line resumes
    // a site that was not paused.
    EXPECT_EQ(Build::site_pause(s, defs, done, 1000).err, "invalid");
    EXPECT_EQ(Build::site_resume(s, defs, site, 1000).err, "invalid");
    EXPECT_EQ(Build::site_pause(s, defs, 99, 1000).err, "invalid");
    ActionResult r = Build::site_pause(s, defs, site, 1000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "site_paused", "uid": 1}])"));
    // What is stored is the time left, 1300 - 1000 = 300, not the moment of the pause. That is why
    // the clock can run on to 99999 below without the site getting any closer to done.
    EXPECT_EQ(*s.buildings[site].pause, 300);
    EXPECT_EQ(Build::build_eta(s.buildings[site], 99999), 300);
    EXPECT_FALSE(Build::is_complete(s.buildings[site], 99999));
    // A second pause is refused and so cannot work out the remaining time anew.
    EXPECT_EQ(Build::site_pause(s, defs, site, 1001).err, "invalid");
    ASSERT_TRUE(Build::site_resume(s, defs, site, 5000).ok);
    // Resuming sets a new end from the stored rest: 5000 + 300. The end counts as complete, so
    // is_complete holds at exactly 5300.
    EXPECT_EQ(s.buildings[site].ready_at, 5300);
    EXPECT_FALSE(s.buildings[site].pause.has_value());
    EXPECT_EQ(Build::build_eta(s.buildings[site], 5100), 200);
    EXPECT_TRUE(Build::is_complete(s.buildings[site], 5300));
}

TEST(BuildRegions, UnlockNeedsANeighbourTheLevelAndTheCost) {
    Defs defs = test::small_defs();
    // Regions 0 | 1 | 2 side by side; region r costs 100 r coins and needs level r + 1.
    IslandState s = grid_island({"gggggg"}, {}, {"001122"});
    EXPECT_TRUE(Build::region_unlockable(s, 1));
    // Region 2 touches only region 1, which is still locked; region 0 is open already, and -1 and
    // 3 do not exist.
    EXPECT_FALSE(Build::region_unlockable(s, 2));
    EXPECT_FALSE(Build::region_unlockable(s, 0));
    EXPECT_FALSE(Build::region_unlockable(s, -1));
    EXPECT_FALSE(Build::region_unlockable(s, 3));
    EXPECT_EQ(Build::unlock_region(s, defs, 3, 0).err, "invalid");
    EXPECT_EQ(Build::unlock_region(s, defs, -1, 0).err, "invalid");
    EXPECT_EQ(Build::unlock_region(s, defs, 0, 0).err, "invalid");
    s.coins = 1000;
    s.level = 5;
    // Coins and level would both do here, so the missing neighbour alone is the reason. The next
    // refusals lower one of them at a time.
    EXPECT_EQ(Build::unlock_region(s, defs, 2, 0).err, "locked");
    s.level = 1;
    EXPECT_EQ(Build::unlock_region(s, defs, 1, 0).err, "level_low");
    s.level = 2;
    s.coins = 99;
    EXPECT_EQ(Build::unlock_region(s, defs, 1, 0).err, "no_coins");
    s.coins = 100;
    ActionResult r = Build::unlock_region(s, defs, 1, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "region_unlocked", "region": 1}])"));
    EXPECT_EQ(s.unlocked, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(s.coins, 0);
    // Opening region 1 has made it the unlocked neighbour that region 2 lacked.
    EXPECT_TRUE(Build::region_unlockable(s, 2));
    EXPECT_TRUE(Build::region_cost(s, 7).empty());
}

TEST(BuildStorage, UpgradesCostOneMoreMultipleEachTime) {
    Defs defs = test::small_defs();  // upgrade_items {"plank": 5}
    IslandState s = grid_island({"gggg", "gggg"});
    s.storage_level = Amounts{{"pantry", 0}, {"barn", 2}};
    s.inventory = Amounts{{"plank", 15}};
    // The multiple is the next level: a barn at level 2 pays (2 + 1) * 5 = 15 planks.
    EXPECT_EQ(Build::storage_upgrade_cost(s, defs, "barn"), (Amounts{{"plank", 15}}));
    EXPECT_EQ(Build::upgrade_storage(s, defs, "attic", 1000).err, "invalid");
    // A stored barn level of 2 is not enough without a finished barn standing on the island.
    EXPECT_EQ(Build::upgrade_storage(s, defs, "barn", 1000).err, "invalid");  // no barn
    int64_t barn = add_building(s, "barn", 0, 0, 2000);
    EXPECT_EQ(Build::upgrade_storage(s, defs, "barn", 1000).err, "invalid");  // a site
    s.buildings[barn].ready_at = 0;
    ActionResult r = Build::upgrade_storage(s, defs, "barn", 1000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "storage_upgraded", "kind": "barn", "level": 3}])"));
    EXPECT_FALSE(s.inventory.contains("plank"));
    // Level 4 would cost 20 planks, and the last upgrade took all 15.
    EXPECT_EQ(Build::upgrade_storage(s, defs, "barn", 1000).err, "missing_items");
}
