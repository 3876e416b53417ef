/*
 * Runs Farming and Production directly on small hand-built islands, with the clock passed in as a
 * plain integer, so a test can jump to the second it needs. Refusals are table-driven: a base
 * state that would succeed is copied for each case, one thing is spoiled in the copy, and the
 * returned err is compared. The success paths compare the events as JSON and then look at the
 * state that was left behind. Uids follow the order of the add_building calls, starting at 1, and
 * the tables name them as literals, so reordering those calls changes what the cases mean.
 */
#include <gtest/gtest.h>

#include "core/farming.hpp"
#include "core/production.hpp"
#include "fixtures.hpp"

using namespace tavu;
using test::add_building;
using test::grid_island;

TEST(Farming, PlantChecksInOrder) {
    Defs defs = test::small_defs();
    IslandState base = grid_island({"ggg"});
    add_building(base, "farm_plot", 0, 0);  // uid 1
    add_building(base, "flag", 1, 0);       // uid 2
    // Wheat is its own seed, so this one unit is what lets the untouched base pass; without it
    // every later case could end in missing_items for the wrong reason.
    base.inventory = Amounts{{"wheat", 1}};
    struct Case {
        const char* name;
        int64_t uid;
        const char* crop;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // case's own copy of the island.
        void (*setup)(IslandState&);
        const char* err;
    };
    const Case cases[] = {
        {"no building", 7, "wheat", [](IslandState&) {}, "invalid"},
        {"not a plot", 2, "wheat", [](IslandState&) {}, "invalid"},
        {"paused after ready", 1, "wheat", [](IslandState& s) { s.buildings[1].pause = 5; },
         "not_ready"},
        {"planted", 1, "wheat",
         [](IslandState& s) {
             // Ready at 0, so ripe long before the planting at 1000: a ripe crop still occupies
             // the plot until it is harvested.
             s.buildings[1].crop = Crop{"wheat", 0};
         },
         "occupied"},
        {"damaged", 1, "wheat", [](IslandState& s) { s.buildings[1].damaged_at = 10; }, "damaged"},
        {"flooded", 1, "wheat",
         [](IslandState& s) { s.flood = FloodRecord{false, 0, 0, true, 9999, 1, {0}}; }, "flooded"},
        {"unknown crop", 1, "rice", [](IslandState&) {}, "invalid"},
        {"night", 1, "wheat",
         [](IslandState& s) {
             // Planting at 1000 with creation at 400 makes the island 600 seconds old. Together
             // with level 3 that brings the demand for a torch, and the base inventory holds none.
             s.level = 3;
             s.created_at = 400;
         },
         "need_torch"},
        {"no seed", 1, "wheat", [](IslandState& s) { s.inventory.clear(); }, "missing_items"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's damage or flood from reaching the next.
        IslandState s = base;
        c.setup(s);
        EXPECT_EQ(Farming::plant(s, defs, c.uid, c.crop, 1000).err, c.err) << c.name;
    }
}

TEST(Farming, PlantGrowHarvest) {
    Defs defs = test::small_defs();  // wheat: yield 3, 2 xp, 60 s
    IslandState s = grid_island({"ggg"});
    int64_t plot = add_building(s, "farm_plot", 0, 0);
    s.inventory = Amounts{{"wheat", 1}};
    ActionResult r = Farming::plant(s, defs, plot, "wheat", 1000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "planted", "uid": 1, "crop": "wheat"}])"));
    // Asks for the key rather than the count: spending the last unit must remove the entry, not
    // leave it at zero.
    EXPECT_FALSE(s.inventory.contains("wheat"));  // the last seed
    const Building& b = s.buildings[plot];
    // 1000 + 60. The ready second itself counts as ripe, so 1059 is refused and 1060 is accepted.
    EXPECT_EQ(b.crop->ready_at, 1060);
    EXPECT_EQ(Farming::harvest(s, defs, plot, 1059).err, "not_ready");
    EXPECT_FALSE(Farming::crop_ready(b, 1059));
    EXPECT_TRUE(Farming::crop_ready(b, 1060));
    EXPECT_EQ(Farming::seconds_left(b, 1060), 0);
    // At 1030, 30 of the 60 seconds have passed.
    EXPECT_DOUBLE_EQ(Farming::progress(b, defs, 1030), 0.5);
    r = Farming::harvest(s, defs, plot, 1060);
    ASSERT_TRUE(r.ok);
    // x and y are the plot's cell. The item event of a workbench collect, further down, carries no
    // position.
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "item", "item": "wheat", "n": 3, "x": 0, "y": 0},
                                        {"t": "xp", "n": 2}])"));
    EXPECT_FALSE(s.buildings[plot].crop.has_value());
    // An empty plot gives the same error as an unripe crop, so callers can't tell the two apart by
    // err.
    EXPECT_EQ(Farming::harvest(s, defs, plot, 1061).err, "not_ready");
}

TEST(Farming, CursedGoldSlowsNewCropsAndFullStoresKeepTheCrop) {
    Json j = test::small_defs_json();
    // An odd base time makes the multiplier give a fraction: 61 × 1.5 = 91.5, which must come out
    // as 92 whole seconds.
    j["crops"][0]["grow_seconds"] = 61;
    Defs defs = Defs::from_dict(j);  // multiplier 1.5
    IslandState s = grid_island({"ggg"});
    int64_t plot = add_building(s, "farm_plot", 0, 0);
    s.inventory = Amounts{{"wheat", 1}, {"cursed_gold", 1}};
    EXPECT_EQ(Farming::grow_time(s, defs, *defs.crop("wheat")), 92);
    ASSERT_TRUE(Farming::plant(s, defs, plot, "wheat", 1000).ok);
    // The slowdown is fixed into ready_at at planting: 1000 + 92. At 1020 there are 72 seconds
    // left against a base of 61, which would make progress negative, so it is held at 0.
    EXPECT_EQ(s.buildings[plot].crop->ready_at, 1092);
    // Progress measures against the base time: still 0 with more than 61 s left.
    EXPECT_DOUBLE_EQ(Farming::progress(s.buildings[plot], defs, 1020), 0.0);
    s.inventory.set("wheat", 38);  // 38 + 3 > 40 in the pantry
    // At 2000 the crop is long ripe, so storage is the only obstacle. There is room for two of the
    // three units, yet nothing is handed out in part.
    EXPECT_EQ(Farming::harvest(s, defs, plot, 2000).err, "storage_full");
    EXPECT_TRUE(s.buildings[plot].crop.has_value());
}

// Queue entries hold absolute end times in ascending order, and these functions read nothing else,
// so the recipe "r" needs no definition.
TEST(Production, QueueTimesDamageAndRepairShift) {
    Building b;
    b.queue = {QueueEntry{"r", 100}, QueueEntry{"r", 160}, QueueEntry{"r", 220}};
    EXPECT_EQ(Production::finished_count(b, 130), 1);
    EXPECT_EQ(Production::time_left(b, 130), 30);
    auto v = Production::queue_view(b, 130);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].state, "done");
    EXPECT_EQ(v[0].seconds_left, 0);
    EXPECT_EQ(v[1].state, "running");
    EXPECT_EQ(v[1].seconds_left, 30);
    EXPECT_EQ(v[2].state, "waiting");
    // Counted from now to the entry's own end, 220 - 130, so it includes the wait for the entry
    // before it.
    EXPECT_EQ(v[2].seconds_left, 90);

    // Damage stops the queue's clock at 150. Asked at 200, the functions still measure from 150:
    // 160 - 150 = 10 and 220 - 150 = 70.
    b.damaged_at = 150;
    EXPECT_EQ(Production::finished_count(b, 200), 1);  // the entry ending at 160 waits
    EXPECT_EQ(Production::time_left(b, 200), 10);
    EXPECT_EQ(Production::queue_view(b, 200)[2].seconds_left, 70);
    // A repair at 300 gives back the 150 seconds lost. Only ends after the moment of damage move:
    // 160 becomes 310 and 220 becomes 370, while 100 was already done and stays.
    Production::shift_queue(b, b.damaged_at, 300 - b.damaged_at);
    EXPECT_EQ(b.queue[0].end, 100);
    EXPECT_EQ(b.queue[1].end, 310);
    EXPECT_EQ(b.queue[2].end, 370);
    // A negative shift changes nothing; otherwise the entry ending at 100 would move to 95.
    Production::shift_queue(b, 0, -5);
    EXPECT_EQ(b.queue[0].end, 100);
}

TEST(Production, EnqueueChecksAndStartTimes) {
    Defs defs = test::small_defs();  // workbench: 3 slots; wb_plank: 2 wood → 1 plank, 60 s
    IslandState base = grid_island({"gggg"});
    add_building(base, "workbench", 0, 0);  // uid 1
    add_building(base, "flag", 2, 0);       // uid 2, no slots
    base.inventory = Amounts{{"wood", 10}};
    struct Case {
        const char* name;
        int64_t uid;
        const char* recipe;
        void (*setup)(IslandState&);
        const char* err;
    };
    const Case cases[] = {
        {"no building", 9, "wb_plank", [](IslandState&) {}, "invalid"},
        {"site", 1, "wb_plank", [](IslandState& s) { s.buildings[1].ready_at = 5000; },
         "not_ready"},
        {"damaged", 1, "wb_plank", [](IslandState& s) { s.buildings[1].damaged_at = 5; },
         "damaged"},
        {"unknown recipe", 1, "wb_boat", [](IslandState&) {}, "invalid"},
        {"other building's recipe", 1, "cf_fish", [](IslandState&) {}, "invalid"},
        {"level", 1, "wb_plank", [](IslandState& s) { s.level = 0; }, "level_low"},
        {"full", 1, "wb_plank",
         [](IslandState& s) {
             // All three ended at 1, long before 1000: finished entries keep their slots until
             // they are collected.
             s.buildings[1].queue.assign(3, QueueEntry{"wb_plank", 1});
         },
         "queue_full"},
        {"no inputs", 1, "wb_plank", [](IslandState& s) { s.inventory.clear(); }, "missing_items"},
    };
    for (const Case& c : cases) {
        IslandState s = base;
        c.setup(s);
        EXPECT_EQ(Production::enqueue(s, defs, c.uid, c.recipe, 1000).err, c.err) << c.name;
    }
    // A building without "queue_slots" takes nothing.
    Json j = test::small_defs_json();
    // The recipe belongs to the flag and costs nothing, so neither a wrong building nor missing
    // inputs can refuse it before the slot check does.
    j["recipes"].push_back(Json::parse(
        R"({"id": "flag_x", "building": "flag", "inputs": {}, "outputs": {}, "seconds": 1})"));
    Defs more = Defs::from_dict(j);
    IslandState s = base;
    EXPECT_EQ(Production::enqueue(s, more, 2, "flag_x", 1000).err, "queue_full");

    // Because this entry is over, the next one starts at the time of the call, 1000, and not at
    // 500, which gives an end of 1060.
    s.buildings[1].queue = {QueueEntry{"wb_plank", 500}};  // ended long ago
    ActionResult r = Production::enqueue(s, defs, 1, "wb_plank", 1000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "queued", "uid": 1, "recipe": "wb_plank"}])"));
    EXPECT_EQ(s.buildings[1].queue.back().end, 1060);
    ASSERT_TRUE(Production::enqueue(s, defs, 1, "wb_plank", 1010).ok);
    // Queued at 1010 but started when the running entry ends: 1060 + 60, not 1010 + 60.
    EXPECT_EQ(s.buildings[1].queue.back().end, 1120);
    // Inputs are paid when queued, not when finished: 10 - 2 × 2.
    EXPECT_EQ(s.inventory.get("wood"), 6);
}

TEST(Production, CollectTakesFromTheFrontWhileItFits) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"gg"});
    int64_t wb = add_building(s, "workbench", 0, 0);
    // At 200 the first two are done and the third is still to come, so a collect may take two at
    // most.
    s.buildings[wb].queue = {QueueEntry{"wb_plank", 100}, QueueEntry{"wb_plank", 160},
                             QueueEntry{"wb_plank", 9000}};
    EXPECT_EQ(Production::collect(s, defs, 5, 200).err, "invalid");
    EXPECT_EQ(Production::collect(s, defs, wb, 99).err, "not_ready");
    // Wood and planks share one store, so 39 wood leaves a single place under the limit of 40.
    s.inventory = Amounts{{"wood", 39}};  // room for one plank only
    IslandState before = s;
    ActionResult r = Production::collect(s, defs, wb, 200);
    // A collect that takes at least one entry succeeds, even though the second finished plank no
    // longer fits and stays at the front.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events,
              Json::parse(R"([{"t": "item", "item": "plank", "n": 1}, {"t": "xp", "n": 1}])"));
    EXPECT_EQ(s.buildings[wb].queue.size(), 2u);
    EXPECT_EQ(s.buildings[wb].queue.front().end, 160);
    before = s;
    EXPECT_EQ(Production::collect(s, defs, wb, 200).err, "storage_full");
    // Now not even the front entry fits. The refusal must leave the whole state as it was, with no
    // output, xp or queue change.
    EXPECT_TRUE(s == before);
}

// An entry whose recipe is unknown can't be paid out, so it is kept rather than dropped. At the
// front it also holds back the finished plank behind it, since collecting never skips an entry.
TEST(Production, EntryOfARecipeGoneFromTheDataStaysQueued) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"gg"});
    int64_t wb = add_building(s, "workbench", 0, 0);
    s.buildings[wb].queue = {QueueEntry{"wb_retired", 100}, QueueEntry{"wb_plank", 160}};
    EXPECT_EQ(Production::collect(s, defs, wb, 200).err, "invalid");
    EXPECT_EQ(s.buildings[wb].queue.size(), 2u);
    // Behind a good entry the loop stops at it and keeps it.
    s.buildings[wb].queue = {QueueEntry{"wb_plank", 100}, QueueEntry{"wb_retired", 160}};
    ASSERT_TRUE(Production::collect(s, defs, wb, 200).ok);
    ASSERT_EQ(s.buildings[wb].queue.size(), 1u);
    EXPECT_EQ(s.buildings[wb].queue[0].recipe, "wb_retired");
}
