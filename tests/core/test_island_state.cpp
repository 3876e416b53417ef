/*
 * Checks that an island state survives being written and read as JSON, that faulty forms are
 * refused, and that lookups by cell answer for points on and off the grid. full_state is the
 * common starting point: tests write it out, change the dictionary or text, and read it back.
 * Reading gives an empty optional on refusal, with the reason in an optional string, and checks
 * building footprints when game data is passed in. Lookups of buildings go through a cache that
 * must be marked after a direct change to the buildings.
 */
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/island_gen.hpp"
#include "fixtures.hpp"

using namespace tavu;
using tavu::test::add_building;
using tavu::test::grid_island;

namespace {

// A state with every field holding something, to catch fields that don't round-trip.
IslandState full_state() {
    IslandState s = grid_island({"~~~~~~", "~ssgg~", "~sggr~", "~~pp~~"}, {},
                                {"000111", "000111", "001111", "001111"});
    s.seed = -77;
    s.unlocked = {1, 0};
    s.tide_cells = {0, 5};
    s.tide_taken = {{0, -3}, {5, 12}};
    s.coins = 1234;
    s.xp = 55;
    s.level = 3;
    s.energy = 7;
    s.energy_at = 5000;
    s.inventory = Amounts{{"wood", 4}, {"berry", 1}, {"apple", 0}};
    s.storage_level = Amounts{{"pantry", 2}, {"barn", 0}};
    // Keys are cell indexes, y * 6 + x on this grid: 8 is (2, 1) and 16 is (4, 2).
    s.nodes[8] = ResourceNode{"tree", 0};
    s.nodes[16] = ResourceNode{"rock", 9000};
    int64_t uid = add_building(s, "workbench", 3, 1, 6000);
    s.buildings[uid].queue = {QueueEntry{"wb_plank", 7000}, QueueEntry{"wb_plank", 7060}};
    s.buildings[uid].damaged_at = 6500;
    int64_t plot = add_building(s, "farm_plot", 2, 2, 100);
    s.buildings[plot].crop = Crop{"wheat", 8000};
    int64_t site = add_building(s, "pump", 4, 2, 9000);
    s.buildings[site].pause = 300;
    OrderSlot active;
    active.active = true;
    active.items = Amounts{{"berry", 2}, {"wood", 3}};
    active.coins = 12;
    active.xp = 5;
    OrderSlot waiting;
    waiting.wait_until = 4321;
    s.orders = {active, waiting};
    s.storm = StormRecord{false, 9999, 9000, true};
    s.flood = FloodRecord{false, 20000, 19000, true, 21000, 2, {8, 13, 14}};
    s.dock = {DockEntry{"pearl", 2, 99999}};
    // Above 2147483647, so a reader that squeezed it into a signed 32-bit number would change it.
    s.rng = 3648046016;
    s.created_at = 1000;
    s.last_tick = 5000;
    return s;
}

}  // namespace

TEST(IslandState, RoundTripThroughJsonTextKeepsEveryFieldAndIntegers) {
    IslandState s = full_state();
    std::string text = s.to_json_text();
    auto back = IslandState::from_json_text(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == s);
    EXPECT_EQ(back->to_json_text(), text);
    // Key order of the form.
    Json d = s.to_dict();
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> want = {
        "version",   "seed",       "size",          "terrain", "region",     "height",   "regions",
        "unlocked",  "tide_cells", "tide_taken",    "coins",   "xp",         "level",    "energy",
        "energy_at", "inventory",  "storage_level", "nodes",   "buildings",  "next_uid", "orders",
        "storm",     "flood",      "dock",          "rng",     "created_at", "last_tick"};
    EXPECT_EQ(keys, want);
    // The workbench got uid 1, written as the decimal key and again inside. It has no crop, and
    // that key is left out rather than written as null.
    EXPECT_EQ(d["buildings"]["1"]["uid"], 1);
    EXPECT_FALSE(d["buildings"]["1"].contains("crop"));
    EXPECT_EQ(d["buildings"]["3"]["pause"], 300);
}

TEST(IslandState, TextWriterMatchesTheDictionaryForm) {
    IslandState s = full_state();
    // The same state is turned to text in two ways; a field or an escape handled in only one of
    // them makes the texts differ.
    EXPECT_EQ(s.to_json_text(), dump_json(s.to_dict()));
    // Strings from peers: quotes, control characters, other scripts, broken UTF-8.
    s.inventory.set("say \"hi\"\n\\", 1);
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // the letter a would join the escape before it.
    s.inventory.set(
        "\xC3\xA7"
        "ay",
        2);
    // Neither byte can occur in UTF-8, so both ways must deal with the broken text alike and
    // neither may throw.
    s.nodes[3] = ResourceNode{"\xff\xfe", 0};
    s.dock.push_back(DockEntry{"\x01", 1, 2});
    EXPECT_EQ(s.to_json_text(), dump_json(s.to_dict()));
    IslandState empty_records = grid_island({"~s~"});
    EXPECT_EQ(empty_records.to_json_text(), dump_json(empty_records.to_dict()));
}

TEST(IslandState, ReadsRealsAsIntegers) {
    Json d = full_state().to_dict();
    // Every number as a real, as a peer's JSON may carry them.
    std::function<void(Json&)> to_reals = [&](Json& j) {
        // Unsigned numbers count as integers here too. A double holds whole numbers exactly up to
        // 2^53, and the largest value in the state, 3648046016, is far below that, so nothing but
        // the kind changes.
        if (j.is_number_integer()) {
            j = static_cast<double>(j.get<int64_t>());
        } else if (j.is_structured()) {
            for (auto& e : j)
                to_reals(e);
        }
    };
    to_reals(d);
    d["coins"] = 12.9;  // truncated toward zero
    auto s = IslandState::from_dict(d);
    ASSERT_TRUE(s.has_value());
    IslandState want = full_state();
    want.coins = 12;
    EXPECT_TRUE(*s == want);
}

TEST(IslandState, DefaultsOfOptionalKeys) {
    IslandState src = grid_island({"~~~~", "~sg~", "~~~~"});
    Json d = src.to_dict();
    for (const char* key : {"height", "unlocked", "storage_level", "level", "regions", "nodes",
                            "buildings", "next_uid", "rng", "orders", "storm"}) {
        d.erase(key);
    }
    auto s = IslandState::from_dict(d);
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->unlocked.empty());
    EXPECT_FALSE(s->is_unlocked(1, 1));  // not even region 0
    EXPECT_EQ(s->storage_level, (Amounts{{"pantry", 0}, {"barn", 0}}));
    EXPECT_EQ(s->level, 1);
    EXPECT_EQ(s->next_uid, 1);
    EXPECT_EQ(s->rng, 1);
    EXPECT_TRUE(s->storm.empty);
    // Heights come from the generator's rule.
    IslandState expect = *s;
    // The expected heights come from the same rule, so the equality shows that the reader applies
    // it. The fixed values below check the rule itself: 0 for water, 1 for the sand cell, 1 to 3
    // for the cell beside it.
    IslandGen::default_heights(expect);
    EXPECT_EQ(s->height, expect.height);
    EXPECT_EQ(s->height_at(0, 0), 0);
    EXPECT_EQ(s->height_at(1, 1), 1);
    EXPECT_GE(s->height_at(2, 1), 1);
    EXPECT_LE(s->height_at(2, 1), 3);
}

TEST(IslandState, CellQueries) {
    IslandState s;
    s.size = GridSize{40, 40};
    EXPECT_EQ(s.idx(3, 2), 83);
    EXPECT_EQ(s.cell_of(83), (Cell{3, 2}));

    IslandState g = grid_island({"~~~", "~g~", "~~~"});
    g.nodes[g.idx(1, 1)] = ResourceNode{"tree", 0};
    g.flood = FloodRecord{false, 0, 0, false, 0, 1, {g.idx(1, 1)}};
    Defs defs = test::small_defs();
    // Each coordinate has to be checked on its own. On this 3 by 3 grid (3, 1) would give index 1
    // * 3 + 3 = 6, which is the real cell (0, 2), so a check of the index alone would let it
    // through.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 1}, {1, 3}, {100000, 5}}) {
        EXPECT_EQ(g.terrain_at(x, y), Terrain::WATER);
        EXPECT_FALSE(g.is_land(x, y));
        EXPECT_EQ(g.height_at(x, y), 0);
        EXPECT_EQ(g.region_at(x, y), -1);
        EXPECT_EQ(g.node_at(x, y), nullptr);
        EXPECT_EQ(g.building_at(x, y, defs), 0);
        EXPECT_FALSE(g.is_unlocked(x, y));
        EXPECT_FALSE(g.is_flooded(x, y));
    }
    EXPECT_TRUE(g.is_land(1, 1));
    ASSERT_NE(g.node_at(1, 1), nullptr);
    EXPECT_EQ(g.node_at(1, 1)->k, "tree");
    // Listed but the flood is not active.
    EXPECT_FALSE(g.is_flooded(1, 1));
    g.flood.active = true;
    EXPECT_TRUE(g.is_flooded(1, 1));
}

TEST(IslandState, OccupancyFollowsFootprintsAfterMarking) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"gggg", "gggg", "gggg"});
    int64_t fire = add_building(s, "campfire", 1, 1);  // 2 × 2
    for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
        EXPECT_EQ(s.building_at(x, y, defs), fire);
    }
    EXPECT_EQ(s.building_at(0, 1, defs), 0);
    EXPECT_EQ(s.building_at(3, 2, defs), 0);
    // Without the mark the cache still answers the old layout.
    Building plot;
    plot.uid = 9;
    plot.def = "farm_plot";
    // Written straight into the map after the queries above have filled the cache, so the cache
    // can't know of it until it is marked.
    s.buildings[9] = plot;
    EXPECT_EQ(s.building_at(0, 0, defs), 0);
    s.mark_buildings_changed();
    EXPECT_EQ(s.building_at(0, 0, defs), 9);
    // An id the game data lacks occupies its own cell.
    s.buildings[fire].def = "ghost";
    s.mark_buildings_changed();
    EXPECT_EQ(s.building_at(1, 1, defs), fire);
    // Without a definition there is no footprint, so the 2 × 2 campfire shrinks to its anchor and
    // (2, 2) becomes free.
    EXPECT_EQ(s.building_at(2, 2, defs), 0);
    EXPECT_EQ(s.buildings_of("ghost").size(), 1u);
}

TEST(IslandState, RefusesUnsoundForms) {
    const Defs defs = test::small_defs();
    struct Case {
        const char* name;
        void (*mutate)(Json&);
    };
    const Case cases[] = {
        {"missing seed", [](Json& d) { d.erase("seed"); }},
        {"missing size", [](Json& d) { d.erase("size"); }},
        {"missing terrain", [](Json& d) { d.erase("terrain"); }},
        {"missing region", [](Json& d) { d.erase("region"); }},
        {"missing coins", [](Json& d) { d.erase("coins"); }},
        {"missing xp", [](Json& d) { d.erase("xp"); }},
        {"missing energy", [](Json& d) { d.erase("energy"); }},
        {"missing energy_at", [](Json& d) { d.erase("energy_at"); }},
        {"null coins", [](Json& d) { d["coins"] = nullptr; }},
        {"zero size",
         [](Json& d) {
             d["size"] = Json::array({0, 4});
         }},
        {"huge size",
         [](Json& d) {
             // Each side fits in 32 bits but the product, 10^18 cells, does not, so the size has
             // to be bounded before it is used.
             d["size"] = Json::array({1e9, 1e9});
         }},
        {"size not a pair", [](Json& d) { d["size"] = 40; }},
        {"bad base64", [](Json& d) { d["terrain"] = "!!!!"; }},
        {"short layer",
         [](Json& d) {
             // Three bytes where the 6 by 4 grid needs 24, one for each cell.
             d["height"] = base64_encode({1, 2, 3});
         }},
        {"layer not text",
         [](Json& d) {
             d["region"] = Json::array({0, 0});
         }},
        {"coins as text", [](Json& d) { d["coins"] = "5"; }},
        {"inventory count text", [](Json& d) { d["inventory"]["wood"] = "4"; }},
        {"nodes not a map", [](Json& d) { d["nodes"] = Json::array(); }},
        {"node key", [](Json& d) { d["nodes"]["x8"] = d["nodes"]["8"]; }},
        {"node kind missing", [](Json& d) { d["nodes"]["8"].erase("k"); }},
        {"building key", [](Json& d) { d["buildings"]["1.5"] = d["buildings"]["1"]; }},
        {"building def number", [](Json& d) { d["buildings"]["1"]["def"] = 3; }},
        {"anchor off grid", [](Json& d) { d["buildings"]["2"]["x"] = -1; }},
        {"footprint off grid", [](Json& d) { d["buildings"]["1"]["x"] = 5; }},
        {"queue not a list", [](Json& d) { d["buildings"]["1"]["queue"] = 3; }},
        {"tide key", [](Json& d) { d["tide_taken"]["a"] = 1; }},
        {"orders not a list", [](Json& d) { d["orders"] = Json::object(); }},
        {"storm not a map", [](Json& d) { d["storm"] = 5; }},
        {"flood cells", [](Json& d) { d["flood"]["cells"] = Json::array({"8"}); }},
        {"dock entry", [](Json& d) { d["dock"][0] = 3; }},
        {"not an object", [](Json& d) { d = Json::array(); }},
    };
    for (const Case& c : cases) {
        Json d = full_state().to_dict();
        c.mutate(d);
        std::string why;
        // The game data must be passed: the workbench moved to x 5 still has its anchor on the
        // 6-wide grid, and only its footprint reaches past the edge.
        EXPECT_FALSE(IslandState::from_dict(d, &defs, &why).has_value()) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // The untouched form reads, with and without footprint checks.
    EXPECT_TRUE(IslandState::from_dict(full_state().to_dict(), &defs).has_value());
    // The object is never closed and its string holds bytes that aren't UTF-8; the answer is an
    // empty optional, not an exception.
    EXPECT_TRUE(IslandState::from_json_text("{\"seed\": \"\xff\xfe\"").has_value() == false);
}

TEST(IslandState, DuplicateIsDeepAndEqual) {
    IslandState s = full_state();
    IslandState copy = s.duplicate_state();
    EXPECT_TRUE(copy == s);
    // Changes inside a nested list and an amount must stay in the copy; the original keeps its 2
    // queue entries and 4 wood.
    copy.buildings[1].queue.clear();
    copy.inventory.set("wood", 99);
    EXPECT_EQ(s.buildings[1].queue.size(), 2u);
    EXPECT_EQ(s.inventory.get("wood"), 4);
}
