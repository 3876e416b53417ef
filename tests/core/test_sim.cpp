/*
 * Exercises the simulation core on small hand-built islands: dispatch, the catch-up tick, economy,
 * energy, experience, drops, gathering, clearing and selling. `Sim::apply` first ticks the island
 * up to the given time and then runs the action, so the result lists tick events before action
 * events. Most tests call one `Sim` function directly to leave the tick out. Times are plain
 * seconds passed in by the caller, which makes each outcome repeatable. Several tests depend on
 * the exact number of random draws, or on a refused action leaving the state equal to a copy taken
 * before it.
 */
#include <gtest/gtest.h>

#include "core/build.hpp"
#include "core/rng.hpp"
#include "core/sim.hpp"
#include "core/storm.hpp"
#include "fixtures.hpp"

using namespace tavu;
using test::add_building;
using test::grid_island;

namespace {

// Far-off hazards so that ticks in these tests only do what each test sets up.
void calm(IslandState& s) {
    // 2^40 seconds is more than 30,000 years ahead, so no storm falls due at the times used here.
    s.storm = StormRecord{false, int64_t{1} << 40, int64_t{1} << 40, false};
    // Three waiting slots match the slot count of the small definitions. With fewer, the tick
    // would add slots and emit `order_new` events that the exact event lists below do not expect.
    s.orders.assign(3, OrderSlot{false, {}, 0, 0, int64_t{1} << 40});
}

// Reduces events to their kinds, so that a test can compare order without fixing each payload.
std::vector<std::string> types(const Json& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e["t"].get<std::string>());
    return out;
}

}  // namespace

// The codes are C strings, so they are compared by content and not by pointer. Other tests compare
// `err` with the same literals, so renaming a code means changing it there too.
TEST(SimResults, BuildersAndCodes) {
    EXPECT_EQ(Sim::ok().to_dict(), Json::parse(R"({"ok": true, "err": "", "events": []})"));
    EXPECT_EQ(Sim::fail("locked").to_dict(),
              Json::parse(R"({"ok": false, "err": "locked", "events": []})"));
    const std::pair<const char*, const char*> codes[] = {{Sim::ERR_INVALID, "invalid"},
                                                         {Sim::ERR_NO_ENERGY, "no_energy"},
                                                         {Sim::ERR_STORAGE_FULL, "storage_full"},
                                                         {Sim::ERR_NOT_READY, "not_ready"},
                                                         {Sim::ERR_LOCKED, "locked"},
                                                         {Sim::ERR_LEVEL, "level_low"},
                                                         {Sim::ERR_MISSING, "missing_items"},
                                                         {Sim::ERR_NO_COINS, "no_coins"},
                                                         {Sim::ERR_OCCUPIED, "occupied"},
                                                         {Sim::ERR_QUEUE_FULL, "queue_full"},
                                                         {Sim::ERR_DAMAGED, "damaged"},
                                                         {Sim::ERR_ENERGY_FULL, "energy_full"},
                                                         {Sim::ERR_FLOODED, "flooded"},
                                                         {Sim::ERR_UNEVEN, "uneven"},
                                                         {Sim::ERR_NEED_TORCH, "need_torch"}};
    for (auto [constant, code] : codes)
        EXPECT_STREQ(constant, code);
}

TEST(SimDispatch, UnknownKindsAndMissingFieldsAreInvalidAfterTheTick) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~", "~g~", "~~~"});
    calm(s);
    s.storm.next_at = 1500;  // due during the first action
    // A ready tree stands at (1, 1), so the gather requests fail because of their missing or null
    // fields and not for want of a node.
    s.nodes[s.idx(1, 1)] = ResourceNode{"tree", 0};
    const Json actions[] = {
        Json::parse(R"({"t": "fly"})"), Json::parse(R"({"t": "gather", "x": 1})"),
        Json::parse(R"({"x": 1, "y": 1})"), Json::parse(R"({"t": "gather", "x": 1, "y": null})")};
    bool first = true;
    for (const Json& a : actions) {
        ActionResult r = Sim::apply(s, defs, a, 2000);
        // All four actions use time 2000. The first tick passes the storm due at 1500 and plans
        // the next one hours later, so the remaining three ticks have nothing to report.
        EXPECT_FALSE(r.ok) << a.dump();
        EXPECT_EQ(r.err, "invalid") << a.dump();
        // The tick ran and its events come back in the failure.
        EXPECT_EQ(types(r.events),
                  first ? std::vector<std::string>{"storm_hit"} : std::vector<std::string>{})
            << a.dump();
        first = false;
    }
    // A rejected action still moves the clock, because the tick has already run by the time the
    // action is examined.
    EXPECT_EQ(s.last_tick, 2000);
}

TEST(SimDispatch, RealFieldsActAsIntegersAndTickEventsComeFirst) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~~~", "~ggg~", "~~~~~"});
    calm(s);
    s.storm.next_at = 1500;
    s.nodes[s.idx(3, 1)] = ResourceNode{"bush", 0};
    ActionResult r =
        Sim::apply(s, defs, Json::parse(R"({"t": "gather", "x": 3.0, "y": 1.9})"), 2000);
    ASSERT_TRUE(r.ok) << r.err;
    auto t = types(r.events);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], "storm_hit");
    EXPECT_EQ(t[1], "energy");
    EXPECT_EQ(t[2], "item");
    EXPECT_EQ(r.events[2]["x"], 3);
    EXPECT_EQ(Sim::apply(s, defs, Json::parse(R"({"t": "storm_prepare"})"), 2001).err, "invalid");
}

TEST(SimTick, ReplaysMissedStormsInOrderAndNeverRunsBackwards) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~", "~s~", "~~~"});
    calm(s);
    // The first storm is due at 2000. With at most 12 hours between storms, a second must fall
    // inside the 18 hours that this single tick covers.
    s.storm = StormRecord{false, 2000, 1500, false};
    // Intervals of 6 to 12 hours: three due within 30 hours of the first.
    Json events = Sim::tick(s, defs, 2000 + 3600 * 18);
    ASSERT_GE(events.size(), 2u);
    int64_t last = 0;
    int storms = 0;
    for (const auto& e : events) {
        if (e["t"] != "storm_hit") continue;
        ++storms;
        // Each storm carries the time it was due, not the time of the tick. The strict comparison
        // also rules out the same storm being replayed twice.
        EXPECT_GT(e["at"].get<int64_t>(), last);
        last = e["at"].get<int64_t>();
    }
    EXPECT_GE(storms, 2);
    EXPECT_EQ(events[0]["at"], 2000);
    EXPECT_GT(s.storm.next_at, 2000 + 3600 * 18);

    // The copy is taken after the catch-up. A clock that jumps back to 100 must neither emit
    // events nor lower `last_tick`, or the hours already simulated would be replayed on the next
    // tick.
    IslandState before = s;
    Json again = Sim::tick(s, defs, 100);  // earlier than the last tick
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(s.last_tick, before.last_tick);
    EXPECT_TRUE(s == before);
}

TEST(SimTick, FirstTickOfANewIslandPlansTheStormFromCreationAndFillsOrders) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~", "~s~", "~~~"});
    s.created_at = 1000;
    s.rng = 1;
    // `calm` is left out on purpose: the storm record starts empty and there are no order slots,
    // so this tick has to set up both. The first storm lies 6 to 12 hours after `created_at`.
    Json events = Sim::tick(s, defs, 1000);
    EXPECT_FALSE(s.storm.empty);
    EXPECT_GE(s.storm.next_at, 1000 + 6 * 3600);
    EXPECT_LE(s.storm.next_at, 1000 + 12 * 3600);
    EXPECT_EQ(types(events), (std::vector<std::string>{"order_new", "order_new", "order_new"}));
    EXPECT_TRUE(s.flood.empty);  // level 1: floods locked
}

TEST(SimTick, CorruptHazardTimesArePlannedAfreshNotReplayedFromTheEpoch) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~", "~s~", "~~~"});
    calm(s);
    s.level = 4;  // floods unlocked
    // With realistic epoch seconds the cost of a wrong replay shows: stepping from 0 to 1.7
    // billion at 6 to 12 hours a storm would mean roughly 39,000 to 79,000 storms.
    s.created_at = 1'700'000'000;
    s.last_tick = 1'700'000'000;
    s.storm = StormRecord{false, 0, 0, false};           // "next_at" missing
    s.flood = FloodRecord{false, 5, 0, true, 0, 1, {}};  // active since 1970
    const int64_t now = 1'700'000'100;
    Json events = Sim::tick(s, defs, now);
    // The stale flood is dropped silently, without an event for its end, and both hazards get a
    // next time after now.
    EXPECT_TRUE(events.empty()) << events.dump();
    EXPECT_GT(s.storm.next_at, now);
    EXPECT_FALSE(s.flood.active);
    EXPECT_GT(s.flood.next_at, now);
}

TEST(SimEconomy, CountsCostsAndShortageCodes) {
    IslandState s = grid_island({"~"});
    s.coins = 40;
    s.inventory = Amounts{{"wood", 3}};
    // The name "coins" is routed to `s.coins`, while other names are looked up in the inventory
    // and count 0 when absent. Costs and rewards can therefore mix coins and items in one list.
    EXPECT_EQ(Sim::count(s, "coins"), 40);
    EXPECT_EQ(Sim::count(s, "wood"), 3);
    EXPECT_EQ(Sim::count(s, "stone"), 0);
    EXPECT_TRUE(Sim::has_all(s, {}));
    EXPECT_TRUE(Sim::has_all(s, {{"coins", 40}, {"wood", 3}}));
    EXPECT_FALSE(Sim::has_all(s, {{"coins", 41}}));
    // `missing_code` sees only the cost, not the island, so it cannot tell what is actually short.
    // A cost of coins alone gives `no_coins`; one with any item, or an empty one, gives
    // `missing_items`. Call it once `has_all` has failed.
    EXPECT_STREQ(Sim::missing_code({{"coins", 50}}), "no_coins");
    EXPECT_STREQ(Sim::missing_code({{"coins", 50}, {"wood", 2}}), "missing_items");
    EXPECT_STREQ(Sim::missing_code({}), "missing_items");
    Sim::take_all(s, {{"wood", 3}, {"coins", 15}});
    // An amount that reaches zero leaves the inventory altogether instead of staying as a zero
    // entry.
    EXPECT_FALSE(s.inventory.contains("wood"));
    EXPECT_EQ(s.coins, 25);
    // Zero and negative amounts are ignored, so `give` can neither create an empty entry nor take
    // items away.
    Sim::give(s, "wood", 0);
    Sim::give(s, "wood", -2);
    EXPECT_FALSE(s.inventory.contains("wood"));
    Sim::give(s, "coins", 5);
    EXPECT_EQ(s.coins, 30);
}

TEST(SimEconomy, StorageCapacityFollowsCompleteStorageBuildings) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"gggggg", "gggggg"});
    s.storage_level = Amounts{{"pantry", 1}, {"barn", 0}};
    // The base is 40 and one pantry storage level adds 20. A finished pantry building raises the
    // 40 to 100, giving 120 in total. The barn has its own count and stays at 40.
    EXPECT_EQ(Sim::storage_cap(s, defs, "pantry", 1000), 40 + 20);
    int64_t uid = add_building(s, "pantry", 0, 0, 2000);  // under construction
    EXPECT_EQ(Sim::storage_cap(s, defs, "pantry", 1000), 60);
    s.buildings[uid].ready_at = 0;
    // A pause keeps the building incomplete even though `ready_at` is 0, so completeness cannot be
    // judged from `ready_at` alone.
    s.buildings[uid].pause = 30;  // paused
    EXPECT_EQ(Sim::storage_cap(s, defs, "pantry", 1000), 60);
    s.buildings[uid].pause.reset();
    s.buildings[uid].damaged_at = 900;  // damaged but complete
    EXPECT_EQ(Sim::storage_cap(s, defs, "pantry", 1000), 100 + 20);
    EXPECT_EQ(Sim::storage_cap(s, defs, "barn", 1000), 40);

    // Items without a definition belong to no storage, so the 500 unknown ones fill neither pantry
    // nor barn.
    s.inventory = Amounts{{"berry", 50}, {"wood", 39}, {"unknown", 500}};
    EXPECT_EQ(Sim::storage_used(s, defs, "pantry"), 50);
    EXPECT_EQ(Sim::storage_used(s, defs, "barn"), 39);
    EXPECT_TRUE(Sim::can_fit(s, defs, {{"coins", 100000}}, 1000));
    // Each storage is checked separately and may be filled exactly: the barn reaches 39 + 1 = 40
    // and the pantry 50 + 70 = 120. Two wood would make 41 and fail. Coins and undefined items
    // need no room.
    EXPECT_TRUE(Sim::can_fit(s, defs, {{"wood", 1}, {"berry", 70}}, 1000));
    EXPECT_FALSE(Sim::can_fit(s, defs, {{"wood", 2}}, 1000));
    EXPECT_TRUE(Sim::can_fit(s, defs, {{"wood", 0}, {"ghost", 9}}, 1000));
}

TEST(SimEnergy, RegenerationCarriesPartialPeriods) {
    Defs defs = test::small_defs();  // max 20, 60 s per point
    struct Case {
        int64_t energy, energy_at, now, want_energy, want_at;
    };
    // In the first case 119 seconds pay for one point, and `energy_at` moves on by 60 only,
    // keeping the other 59 seconds. Those let the second case gain two points at 1180. Reaching
    // the maximum discards the remainder: the third case has eight periods but room for one point.
    const Case cases[] = {
        {5, 1000, 1119, 6, 1060},   {6, 1060, 1180, 8, 1180},
        {19, 1000, 1500, 20, 1500}, {20, 1000, 5000, 20, 5000},  // full: the clock follows now
        {5, 1000, 1059, 5, 1000},                                // not a whole period yet
    };
    for (const Case& c : cases) {
        IslandState s;
        s.energy = c.energy;
        s.energy_at = c.energy_at;
        Sim::regen_energy(s, defs, c.now);
        EXPECT_EQ(s.energy, c.want_energy) << c.energy << "@" << c.now;
        EXPECT_EQ(s.energy_at, c.want_at) << c.energy << "@" << c.now;
    }
    IslandState s;
    s.energy = 20;
    s.energy_at = 10;
    EXPECT_FALSE(Sim::spend_energy(s, defs, 21, 2000));
    // A refused spend leaves the regeneration clock alone.
    EXPECT_EQ(s.energy_at, 10);
    EXPECT_TRUE(Sim::spend_energy(s, defs, 3, 2000));
    EXPECT_EQ(s.energy, 17);
    // Spending from full starts the clock at now. If it stayed at 10, the time spent at full
    // energy would count as regeneration and refund the cost at once.
    EXPECT_EQ(s.energy_at, 2000);
    // 30 of the 60 seconds have passed since 2000, so the next point is 30 seconds away.
    EXPECT_EQ(Sim::energy_eta(s, defs, 2030), 30);
    s.energy = 20;
    EXPECT_EQ(Sim::energy_eta(s, defs, 2030), 0);
}

TEST(SimEnergy, EatingFoodUpToTheMaximum) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~"});
    s.inventory = Amounts{{"berry", 2}, {"wood", 1}};  // berry gives 5
    s.energy = 18;
    ActionResult r = Sim::eat(s, defs, "berry", 3000);
    ASSERT_TRUE(r.ok);
    // The event reports what was gained, not what the food is worth: 18 + 5 is cut to 20, so n is
    // 2. The berry is used up all the same.
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "energy", "n": 2}])"));
    EXPECT_EQ(s.energy, 20);
    EXPECT_EQ(s.energy_at, 3000);
    EXPECT_EQ(Sim::eat(s, defs, "berry", 3001).err, "energy_full");
    EXPECT_EQ(s.inventory.get("berry"), 1);
    // Energy is lowered first so that `energy_full` cannot hide the codes checked next. Wood is
    // held but is not food, fish is food but not held, and ghost has no definition.
    s.energy = 1;
    EXPECT_EQ(Sim::eat(s, defs, "wood", 3002).err, "invalid");
    EXPECT_EQ(Sim::eat(s, defs, "fish", 3002).err, "missing_items");
    EXPECT_EQ(Sim::eat(s, defs, "ghost", 3002).err, "invalid");
}

TEST(SimExperience, SeveralLevelsAtOnceGiveEveryReward) {
    Defs defs = test::small_defs();  // levels at 10 (50 coins) and 30 (100 coins, 5 wood)
    IslandState s = grid_island({"~"});
    Json events = Json::array();
    Sim::add_xp(s, defs, 0, events);
    EXPECT_TRUE(events.empty());
    // The thresholds are totals, not steps: 35 passes both 10 and 30. If they were added up, level
    // 3 would need 40. Both rewards are paid, so coins end at 50 + 100.
    Sim::add_xp(s, defs, 35, events);
    EXPECT_EQ(events, Json::parse(R"([{"t": "xp", "n": 35},
        {"t": "level_up", "level": 2, "rewards": {"coins": 50}},
        {"t": "level_up", "level": 3, "rewards": {"coins": 100, "wood": 5}}])"));
    EXPECT_EQ(s.level, 3);
    EXPECT_EQ(s.coins, 150);
    EXPECT_EQ(s.inventory.get("wood"), 5);
}

TEST(SimDrops, DrawOrderAndZeroAmounts) {
    Defs defs = test::small_defs();
    IslandState s;
    s.rng = 1;
    // tree: wood chance 1 (1..3) draws twice, fiber chance 0 draws once.
    Amounts drops = Sim::roll_drops(s, defs, "tree");
    // Replays the three expected steps by hand. An extra or missing draw in `roll_drops` would
    // change later random results on the island, even if the drops looked right.
    int64_t r = 1;
    for (int k = 0; k < 3; ++k)
        r = Rng::step(r);
    EXPECT_EQ(s.rng, r);
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_TRUE(drops.contains("wood"));
    // rock: equal min and max draws only for the chance.
    s.rng = 1;
    drops = Sim::roll_drops(s, defs, "rock", 2.0);
    EXPECT_EQ(s.rng, Rng::step(1));
    // The multiplier applies to the amount: 2 stone times 2.0 is 4.
    EXPECT_EQ(drops.get("stone"), 4);
    // The maximum ignores chance, so fiber counts although its chance is 0. Storage checks rely on
    // this upper limit, which is known before anything is rolled.
    EXPECT_EQ(Sim::max_drops(defs, "tree", 2.0), (Amounts{{"wood", 6}, {"fiber", 2}}));

    Json j = test::small_defs_json();
    j["nodes"][1]["drops"][0]["min"] = 0;
    j["nodes"][1]["drops"][0]["max"] = 0;
    Defs zero = Defs::from_dict(j);
    IslandState g = grid_island({"~~~", "~g~", "~~~"});
    g.nodes[g.idx(1, 1)] = ResourceNode{"rock", 0};
    ActionResult res = Sim::gather(g, zero, 1, 1, 2000);
    ASSERT_TRUE(res.ok);
    // A drop that succeeds with amount 0 is still reported, but nothing is stored. Event 0 is the
    // energy spent.
    EXPECT_EQ(res.events[1],
              Json::parse(R"({"t": "item", "item": "stone", "n": 0, "x": 1, "y": 1})"));
    EXPECT_FALSE(g.inventory.contains("stone"));
}

TEST(SimGather, ChecksInOrder) {
    Defs defs = test::small_defs();
    // Region 1 (right half) is locked.
    IslandState base =
        grid_island({"~~~~~~", "~ggsg~", "~~~~~~"}, {}, {"000111", "000111", "000111"});
    struct Case {
        const char* name;
        int x, y;
        void (*setup)(IslandState&);
        const char* err;
    };
    // Each setup breaks one condition on an otherwise usable cell. Columns 3 to 5 are locked, and
    // a water cell takes its lock from its own region too. The flood lists the cell index and
    // lasts beyond time 1000.
    const Case cases[] = {
        {"no node", 1, 1, [](IslandState&) {}, "invalid"},
        {"locked land", 4, 1,
         [](IslandState& s) {
             s.nodes[s.idx(4, 1)] = ResourceNode{"tree", 0};
         },
         "locked"},
        {"water beside locked land", 5, 1,
         [](IslandState& s) {
             s.nodes[s.idx(5, 1)] = ResourceNode{"fishing_spot", 0};
         },
         "locked"},
        {"flooded", 1, 1,
         [](IslandState& s) {
             s.nodes[s.idx(1, 1)] = ResourceNode{"tree", 0};
             s.flood = FloodRecord{false, 0, 0, true, 99999, 1, {s.idx(1, 1)}};
         },
         "flooded"},
        {"regrowing", 1, 1,
         [](IslandState& s) {
             s.nodes[s.idx(1, 1)] = ResourceNode{"tree", 5000};
         },
         "not_ready"},
        {"no energy", 1, 1,
         [](IslandState& s) {
             s.nodes[s.idx(1, 1)] = ResourceNode{"rock", 0};
             // Gathering rock costs 3 energy, so 2 is one short.
             s.energy = 2;
         },
         "no_energy"},
        {"storage full", 1, 1,
         [](IslandState& s) {
             s.nodes[s.idx(1, 1)] = ResourceNode{"tree", 0};
             // The check uses the largest possible drops, 3 wood and 1 fiber, although fiber has
             // chance 0 here. It may thus refuse a harvest whose actual drops would have fitted.
             s.inventory = Amounts{{"wood", 37}};  // 37 + 3 + 1 > 40
         },
         "storage_full"},
        {"night without torch", 1, 1,
         [](IslandState& s) {
             s.nodes[s.idx(1, 1)] = ResourceNode{"tree", 0};
             // The torch rule starts at level 3, so at the starting level the same night would not
             // block the harvest.
             s.level = 3;
             s.created_at = 1000 - 600;  // game second 1000 of 1200: night
         },
         "need_torch"},
    };
    for (const Case& c : cases) {
        IslandState s = base;
        c.setup(s);
        IslandState before = s;
        ActionResult r = Sim::gather(s, defs, c.x, c.y, 1000);
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_TRUE(s == before) << c.name;  // a failure changes nothing
    }
}

TEST(SimGather, HarvestSpendsDropsRespawnsAndGivesXp) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~~", "~gg~", "~~~~"});
    s.nodes[s.idx(1, 1)] = ResourceNode{"tree", 0};
    s.nodes[s.idx(0, 1)] = ResourceNode{"fishing_spot", 0};  // on water beside unlocked land
    s.nodes[s.idx(2, 1)] = ResourceNode{"storm_crate", 0};   // one-shot
    ActionResult r = Sim::gather(s, defs, 1, 1, 2000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(s.energy, 18);
    EXPECT_EQ(s.energy_at, 2000);
    // The tree is ready again 100 seconds after the harvest. At 2099, one second early, it is
    // still refused.
    EXPECT_EQ(s.node_at(1, 1)->r, 2100);
    EXPECT_EQ(r.events.back(), Json::parse(R"({"t": "xp", "n": 1})"));
    EXPECT_TRUE(Sim::gather(s, defs, 0, 1, 2000).ok);
    EXPECT_TRUE(Sim::gather(s, defs, 2, 1, 2000).ok);
    // A one-shot node is erased instead of getting a respawn time.
    EXPECT_EQ(s.node_at(2, 1), nullptr);
    EXPECT_EQ(Sim::gather(s, defs, 1, 1, 2099).err, "not_ready");
}

TEST(SimClear, MultipliesEnergyAndReadyDropsThenRemovesTheNode) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~~~~", "~gg~", "~~~~"});
    s.nodes[s.idx(1, 1)] = ResourceNode{"rock", 0};     // ready: drops doubled
    s.nodes[s.idx(2, 1)] = ResourceNode{"rock", 9999};  // regrowing: drops once, unmultiplied
    ActionResult r = Sim::clear(s, defs, 1, 1, 2000);
    ASSERT_TRUE(r.ok);
    // Clearing costs twice the 3 energy of gathering.
    EXPECT_EQ(r.events[0], Json::parse(R"({"t": "energy", "n": -6})"));
    EXPECT_EQ(s.inventory.get("stone"), 4);
    EXPECT_EQ(r.events.back(), Json::parse(R"({"t": "cleared", "x": 1, "y": 1})"));
    EXPECT_EQ(s.node_at(1, 1), nullptr);
    r = Sim::clear(s, defs, 2, 1, 2000);
    ASSERT_TRUE(r.ok);
    // The regrowing rock adds its plain 2 stone to the 4 already held, yet costs the full 6 energy
    // again. Unlike gathering, clearing does not require a ready node.
    EXPECT_EQ(s.inventory.get("stone"), 6);
    EXPECT_EQ(s.energy, 20 - 12);
    s.nodes[s.idx(0, 1)] = ResourceNode{"fishing_spot", 0};
    EXPECT_EQ(Sim::clear(s, defs, 0, 1, 2000).err, "invalid");  // not land
}

TEST(SimSell, PricesAndRefusals) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"~"});
    s.inventory = Amounts{{"stone", 5}, {"map_piece", 2}};
    // Selling exactly what is held is allowed: 5 stone at 2 coins each give 10.
    ActionResult r = Sim::sell(s, defs, "stone", 5);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events,
              Json::parse(R"([{"t": "coins", "n": 10}, {"t": "sold", "item": "stone", "n": 5}])"));
    EXPECT_FALSE(s.inventory.contains("stone"));
    // Two map pieces are held, so it is the zero price that refuses the sale and not a shortage.
    // Wood has a price but none is left to sell, which gives the other code.
    EXPECT_EQ(Sim::sell(s, defs, "map_piece", 1).err, "invalid");  // price 0
    EXPECT_EQ(Sim::sell(s, defs, "stone", 0).err, "invalid");
    EXPECT_EQ(Sim::sell(s, defs, "ghost", 1).err, "invalid");
    EXPECT_EQ(Sim::sell(s, defs, "wood", 1).err, "missing_items");
}
