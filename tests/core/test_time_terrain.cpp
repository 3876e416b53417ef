/*
 * Checks the rules that depend on time, tides and daylight, and the terrain edits that build on
 * them. Tide windows and game hours are computed from the time passed in plus the island's seed or
 * creation time, so no tick is needed. Gathering a tide pool records the window it was used in,
 * and terraforming applies the night rule among its checks. Refused edits must leave the island
 * unchanged.
 */
#include <gtest/gtest.h>

#include "core/daylight.hpp"
#include "core/rng.hpp"
#include "core/terraform.hpp"
#include "core/tide.hpp"
#include "fixtures.hpp"

using namespace tavu;
using test::add_building;
using test::defs_with;
using test::grid_island;

TEST(Tide, WindowsRepeatEveryPeriodFromTheIslandsOffset) {
    Defs defs = test::small_defs();  // 4 windows a day, 30 minutes each
    IslandState s;
    s.seed = 42;
    EXPECT_EQ(Tide::period(defs), 21600);
    EXPECT_EQ(Tide::offset(s, defs), 9980);  // 641421980 mod 21600: 02:46:20 UTC and so on
    // Shift the scenario so that the offset plays the part of 1,000.
    const int64_t d = 9980 - 1000;
    // The shifted time is 31579, one second before the next window at 31580. It still belongs to
    // window 0, which ran from 9980 to 11780, so the id stays while `active` is already false.
    TideWindow w = Tide::window(s, defs, 22599 + d);
    EXPECT_EQ(w.id, 0);
    EXPECT_EQ(w.start, 1000 + d);
    EXPECT_EQ(w.end, 2800 + d);
    EXPECT_FALSE(w.active);
    EXPECT_EQ(w.next_start, 22600 + d);
    w = Tide::window(s, defs, 22600 + d);
    EXPECT_EQ(w.id, 1);
    EXPECT_TRUE(w.active);
    EXPECT_EQ(w.end, 24400 + d);
    // Before the first window: a negative id, still the right times.
    w = Tide::window(s, defs, 5);
    EXPECT_EQ(w.id, -1);
    EXPECT_EQ(w.start, 9980 - 21600);
    EXPECT_FALSE(w.active);

    // Zero windows a day is treated as one, hence a period of a full day.
    Defs broken = defs_with([](Json& j) { j["balance"]["tide"]["daily_windows"] = 0; });
    EXPECT_EQ(Tide::period(broken), 86400);  // never a division by zero
}

TEST(Tide, APoolOpensOncePerWindow) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~", "~s~", "~~~"});
    s.seed = 42;
    const int64_t pool = s.idx(0, 1);
    s.nodes[pool] = ResourceNode{"tide_pool", 0};
    const int64_t p = 21600;
    // Ten seconds into window 7. Adding 1800 lands ten seconds after its end, since a window lasts
    // 30 minutes.
    const int64_t in7 = 9980 + 7 * p + 10;
    EXPECT_EQ(Sim::gather(s, defs, 0, 1, in7 + 1800).err, "not_ready");  // window closed
    ActionResult r = Sim::gather(s, defs, 0, 1, in7);
    ASSERT_TRUE(r.ok) << r.err;
    // The window id is stored, not a respawn time. The pool is closed while the stored id equals
    // the current one, so it opens again when window 8 begins.
    EXPECT_EQ(s.tide_taken[pool], 7);
    ASSERT_NE(s.node_at(0, 1), nullptr);  // the pool stays
    EXPECT_FALSE(Tide::pool_open(s, defs, pool, in7 + 5));
    EXPECT_EQ(Sim::gather(s, defs, 0, 1, in7 + 5).err, "not_ready");
    EXPECT_TRUE(Tide::pool_open(s, defs, pool, in7 + p));
    EXPECT_TRUE(Sim::gather(s, defs, 0, 1, in7 + p).ok);
    EXPECT_EQ(s.tide_taken[pool], 8);
}

TEST(Daylight, NightWindowAndTorchRule) {
    Defs defs = test::small_defs();  // 1,200 s days from hour 8; night 20 to 6; torch from 3
    IslandState s;
    s.created_at = 10000;
    // A day of 1,200 seconds makes an hour 50 seconds long. An island starts at hour 8, second
    // 400; night runs from second 1000 to second 300 of the next day.
    EXPECT_EQ(Daylight::second_of_day(s, defs, 10000), 400);
    EXPECT_EQ(Daylight::seconds_until_night(s, defs, 10000), 600);
    EXPECT_EQ(Daylight::second_of_day(s, defs, 5000), 400);  // a future creation counts as now
    struct Case {
        int64_t second;  // game second of the day
        bool night;
        int64_t until_day;
    };
    // The limits are half-open: 1000 is already night and 300 is already day. At 1199 one second
    // is left in the day plus 300 until morning, which makes 301.
    const Case cases[] = {{999, false, 0}, {1000, true, 500}, {1199, true, 301},
                          {0, true, 300},  {299, true, 1},    {300, false, 0}};
    for (const Case& c : cases) {
        // Finds the first time at or after creation that shows the wanted second. For 300 the
        // difference is -100; since % keeps the sign in C++, 1200 is added, giving 10000 + 1100.
        const int64_t now = 10000 + ((c.second - 400) % 1200 + 1200) % 1200;
        EXPECT_EQ(Daylight::is_night(s, defs, now), c.night) << c.second;
        EXPECT_EQ(Daylight::seconds_until_day(s, defs, now), c.until_day) << c.second;
    }
    const int64_t night = 10000 + 600;
    s.level = 2;
    EXPECT_FALSE(Daylight::needs_torch(s, defs, night));
    s.level = 3;
    EXPECT_TRUE(Daylight::needs_torch(s, defs, night));
    s.inventory = Amounts{{"torch", 1}};
    EXPECT_FALSE(Daylight::needs_torch(s, defs, night));
    // Asking about the torch does not use it up.
    EXPECT_EQ(s.inventory.get("torch"), 1);

    // A day length of 0 turns night off instead of dividing by it.
    Defs broken = defs_with([](Json& j) { j["balance"]["night"]["day_seconds"] = 0; });
    EXPECT_FALSE(Daylight::is_night(s, broken, night));
    EXPECT_EQ(Daylight::seconds_until_day(s, broken, night), 0);
}

TEST(Terraform, CellChecksComeFirstInTheirOrder) {
    Defs defs = test::small_defs();  // from level 2
    IslandState base = grid_island({"~~~~", "~gg~", "~~~~"}, {}, {"0001", "0001", "0001"});
    base.level = 2;
    base.inventory = Amounts{{"stone", 10}};
    struct Case {
        const char* name;
        int x, y;
        const char* op;
        void (*setup)(IslandState&);
        const char* err;
    };
    // Some cases break two rules at once, and the expected code shows which check runs first:
    // level before grid, and lock before an unknown op. The sea cell (0, 0) meets land only
    // diagonally, which does not count as beside it.
    const Case cases[] = {
        {"level, even off the grid", -5, 0, "raise", [](IslandState& s) { s.level = 1; },
         "level_low"},
        {"off the grid", -5, 0, "raise", [](IslandState&) {}, "invalid"},
        {"locked water, unknown op", 3, 1, "spin", [](IslandState&) {}, "locked"},
        {"flooded", 1, 1, "raise",
         [](IslandState& s) { s.flood = FloodRecord{false, 0, 0, true, 9999, 1, {s.idx(1, 1)}}; },
         "flooded"},
        {"tree", 1, 1, "lower",
         [](IslandState& s) {
             s.nodes[s.idx(1, 1)] = ResourceNode{"tree", 0};
         },
         "occupied"},
        {"building", 1, 1, "raise", [](IslandState& s) { add_building(s, "flag", 1, 1); },
         "occupied"},
        {"unknown op", 1, 1, "spin", [](IslandState&) {}, "invalid"},
        {"sea without land beside", 0, 0, "raise", [](IslandState&) {}, "invalid"},
        {"lower the sea", 0, 1, "lower", [](IslandState&) {}, "invalid"},
        {"at the top", 1, 1, "raise",
         [](IslandState& s) { s.height[static_cast<size_t>(s.idx(1, 1))] = 4; }, "invalid"},
        {"night", 1, 1, "raise",
         [](IslandState& s) {
             s.level = 3;
             // 600 seconds have passed at time 1000, so the game second is 400 + 600 = 1000, the
             // first of the night.
             s.created_at = 400;
         },
         "need_torch"},
        {"energy", 1, 1, "raise", [](IslandState& s) { s.energy = 1; }, "no_energy"},
        {"cost", 1, 1, "raise", [](IslandState& s) { s.inventory.clear(); }, "missing_items"},
        {"refund won't fit", 1, 1, "lower", [](IslandState& s) { s.inventory.set("wood", 40); },
         "storage_full"},
    };
    for (const Case& c : cases) {
        IslandState s = base;
        c.setup(s);
        IslandState before = s;
        EXPECT_EQ(Terraform::terraform(s, defs, c.x, c.y, c.op, 1000).err, c.err) << c.name;
        EXPECT_TRUE(s == before) << c.name;
    }
}

TEST(Terraform, RaiseFillsAndLowerDrainsWithRefunds) {
    Defs defs = test::small_defs();  // fill 2 stone, raise 1 stone, refund 1 stone, max 4
    IslandState s = grid_island({"~~~~", "~pg~", "~~~~"});
    s.level = 2;
    s.inventory = Amounts{{"stone", 3}};
    // Filling the sea costs 2 of the 3 stone and makes sand at height 1. The next raise spends the
    // last stone and keeps the grass, changing only its height.
    ActionResult r = Terraform::terraform(s, defs, 0, 1, "raise", 1000);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(s.terrain_at(0, 1), Terrain::SAND);
    EXPECT_EQ(s.height_at(0, 1), 1);
    EXPECT_EQ(s.inventory.get("stone"), 1);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "energy", "n": -2},
        {"t": "terraformed", "x": 0, "y": 1, "h": 1}, {"t": "xp", "n": 1}])"));
    ASSERT_TRUE(Terraform::terraform(s, defs, 2, 1, "raise", 1000).ok);
    EXPECT_EQ(s.terrain_at(2, 1), Terrain::GRASS);
    EXPECT_EQ(s.height_at(2, 1), 2);

    // Lowering land from height 1 to 0 turns it into water whatever its material was, and gives 1
    // stone back.
    r = Terraform::terraform(s, defs, 1, 1, "lower", 1000);  // a path at height 1
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(s.terrain_at(1, 1), Terrain::WATER);
    EXPECT_EQ(s.height_at(1, 1), 0);
    EXPECT_EQ(r.events[1],
              Json::parse(R"({"t": "item", "item": "stone", "n": 1, "x": 1, "y": 1})"));
    EXPECT_EQ(r.events[2], Json::parse(R"({"t": "terraformed", "x": 1, "y": 1, "h": 0})"));

    // Whatever the data says, a height byte stops at 255.
    Defs tall = defs_with([](Json& j) { j["balance"]["terraform"]["max_height"] = 1000; });
    // One more step would wrap an unsigned byte from 255 to 0, although a maximum of 1,000 would
    // allow it. Enough stone is provided so that the cost is not what refuses.
    s.height[static_cast<size_t>(s.idx(2, 1))] = 255;
    s.inventory.set("stone", 5);
    EXPECT_EQ(Terraform::terraform(s, tall, 2, 1, "raise", 1000).err, "invalid");
    EXPECT_EQ(s.height_at(2, 1), 255);
}

TEST(Terraform, Paint) {
    Defs defs = test::small_defs();  // only path costs (1 stone)
    IslandState s = grid_island({"~~~~", "~gg~", "~~~~"});
    s.level = 2;
    // The refusals run before the successful paint because they need the cell to be grass still:
    // the same material, a water cell, an unknown name, and a path without the stone to pay for
    // it.
    EXPECT_EQ(Terraform::paint(s, defs, 1, 1, "grass", 1000).err, "invalid");
    EXPECT_EQ(Terraform::paint(s, defs, 0, 1, "sand", 1000).err, "invalid");
    EXPECT_EQ(Terraform::paint(s, defs, 1, 1, "lava", 1000).err, "invalid");
    EXPECT_EQ(Terraform::paint(s, defs, 1, 1, "path", 1000).err, "missing_items");
    ActionResult r = Terraform::paint(s, defs, 1, 1, "stone", 1000);  // free: energy only
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "energy", "n": -2},
        {"t": "painted", "x": 1, "y": 1, "material": "stone"}, {"t": "xp", "n": 1}])"));
    EXPECT_EQ(s.terrain_at(1, 1), Terrain::STONE);
    // Painting changes the material only, never the height.
    EXPECT_EQ(s.height_at(1, 1), 1);
    EXPECT_TRUE(Terraform::_touches_land(s, 0, 1));
    EXPECT_FALSE(Terraform::_touches_land(s, 0, 0));
    EXPECT_EQ(Terraform::MATERIALS().get("path"), Terrain::PATH);
}
