/*
 * Checks how the game data is read, queried and refused. Defs::from_dict builds tables even from
 * data the rules cannot run on and leaves the verdict to sound() and problems(), whereas
 * Defs::load_file returns null for such data and logs a line naming the key at fault. The tests
 * therefore write altered copies of the small fixture to a temporary file, load them, and search
 * the lines LogCapture collected. The log sink and the default instance are shared by the whole
 * process, so captures must not overlap.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/log.hpp"
#include "fixtures.hpp"

using tavu::Defs;
using tavu::Json;

namespace {

// Collects what the rules log during one test.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        // The sink holds a pointer to this object, so a capture has to stay where it was made,
        // without being copied or moved, until its destructor has run.
        tavu::set_log_sink([this](const std::string& l) { lines.push_back(l); });
    }
    // Sets an empty sink rather than the one in place before, so a capture nested inside another
    // would end the outer one too.
    ~LogCapture() { tavu::set_log_sink({}); }
    bool any_contains(const std::string& text) const {
        for (const auto& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// The stream is a temporary that is flushed and closed at the end of its statement, so the file is
// complete when the path is returned. A repeated name overwrites the earlier file.
std::string temp_file(const std::string& name, const std::string& text) {
    std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

// Levels start at 1 for a player even when the table is empty, although max_level() is then 0.
TEST(Defs, EmptyObjectGivesEmptyTablesButIsNotSound) {
    Defs d = Defs::from_dict(Json::object());
    EXPECT_TRUE(d.items.empty());
    EXPECT_TRUE(d.levels.empty());
    EXPECT_EQ(d.max_level(), 0);
    EXPECT_EQ(d.level_for_xp(0), 1);
    EXPECT_EQ(d.level_for_xp(1000000), 1);
    EXPECT_FALSE(d.sound());
}

TEST(Defs, SmallFixtureIsSound) {
    Defs d = tavu::test::small_defs();
    // Reports each problem by its text, which says more than a failed sound() would.
    for (const auto& p : d.problems())
        ADD_FAILURE() << p;
    EXPECT_EQ(d.max_level(), 5);
}

TEST(Defs, LevelForXp) {
    Json j = Json::parse(R"({"levels": [
        {"level": 1, "xp_required": 0, "rewards": {}},
        {"level": 2, "xp_required": 10, "rewards": {}},
        {"level": 3, "xp_required": 30, "rewards": {}}]})");
    Defs d = Defs::from_dict(j);
    // The threshold itself counts: 9 is still level 1, 10 is level 2. Beyond the last row the
    // level stays at 3, and negative experience gives 1.
    EXPECT_EQ(d.level_for_xp(9), 1);
    EXPECT_EQ(d.level_for_xp(10), 2);
    EXPECT_EQ(d.level_for_xp(500), 3);
    EXPECT_EQ(d.level_for_xp(-5), 1);
}

TEST(Defs, RowQueries) {
    // The item "a" appears twice with different fields, and the mill's recipes are listed out of
    // id order, so that merging or sorting would show.
    Json j = Json::parse(R"({
      "items": [{"id": "a", "storage": "barn", "food_energy": 0, "weight": 1.5},
                {"id": "b", "storage": "barn", "sell_price": 1},
                {"id": "a", "storage": "pantry", "food_energy": 0, "stack": 0}],
      "recipes": [{"id": "r2", "building": "mill", "inputs": {}, "outputs": {}, "seconds": 1},
                  {"id": "r1", "building": "bench", "inputs": {}, "outputs": {}, "seconds": 1},
                  {"id": "r0", "building": "mill", "inputs": {}, "outputs": {}, "seconds": 1}]})");
    Defs d = Defs::from_dict(j);
    EXPECT_TRUE(d.is_food("a"));  // "food_energy" 0 still makes it food
    EXPECT_FALSE(d.is_food("b"));
    EXPECT_FALSE(d.is_food("nope"));
    // A repeated id replaces the contents and keeps the first position.
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items.begin()->id, "a");
    EXPECT_EQ(d.item("a").storage, "pantry");
    EXPECT_EQ(d.item("a").stack, 1);  // never below 1
    // Only the first "a" row had a weight. Its absence shows that the later row replaced the whole
    // entry and was not merged into it.
    EXPECT_FALSE(d.item("a").weight.has_value());
    // An unknown id gives a row with an empty id, so callers can test for that.
    EXPECT_EQ(d.item("nope").id, "");
    auto mill = d.recipes_for("mill");
    ASSERT_EQ(mill.size(), 2u);
    // Recipes come in table order, r2 before r0, and not by id.
    EXPECT_EQ(mill[0]->id, "r2");
    EXPECT_EQ(mill[1]->id, "r0");
    EXPECT_TRUE(d.recipes_for("pump").empty());
}

TEST(Defs, NumbersTruncateTowardZeroAtReading) {
    Json j = tavu::test::small_defs_json();
    j["balance"]["energy"]["regen_seconds"] = 60.9;
    // A negative fraction tells truncation from rounding down: -2.7 becomes -2, where a floor
    // would give -3.
    j["items"][0]["sell_price"] = -2.7;
    Defs d = Defs::from_dict(j);
    EXPECT_EQ(d.balance.energy.regen_seconds, 60);
    EXPECT_EQ(d.item("wood").sell_price, -2);
}

TEST(Defs, LimitsThatKeepTheRulesSound) {
    struct Case {
        const char* name;
        void (*mutate)(Json&);
        const char* key;  // the logged problem names it
    };
    // Each case spoils one thing in an otherwise sound fixture. Rows are reached by position, so
    // items[1] has to be stone, nodes[6] storm_crate and buildings[7] pump; moving rows in the
    // fixture breaks these cases. Not every fraction is truncated: 2.5 tide windows are refused,
    // while the 60.9 regeneration seconds above were read as 60.
    const Case cases[] = {
        {"regen zero", [](Json& j) { j["balance"]["energy"]["regen_seconds"] = 0; },
         "balance.energy.regen_seconds"},
        {"storm interval", [](Json& j) { j["balance"]["storm"]["interval_hours_min"] = 0; },
         "balance.storm.interval_hours_min"},
        {"flood interval", [](Json& j) { j["balance"]["flood"]["interval_hours_min"] = 0.5; },
         "balance.flood.interval_hours_min"},
        {"flood duration", [](Json& j) { j["balance"]["flood"]["duration_seconds"] = -1; },
         "balance.flood.duration_seconds"},
        {"day length", [](Json& j) { j["balance"]["night"]["day_seconds"] = 0; },
         "balance.night.day_seconds"},
        {"tide windows", [](Json& j) { j["balance"]["tide"]["daily_windows"] = 86401; },
         "balance.tide.daily_windows"},
        {"tide fraction", [](Json& j) { j["balance"]["tide"]["daily_windows"] = 2.5; },
         "balance.tide.daily_windows"},
        {"max height", [](Json& j) { j["balance"]["terraform"]["max_height"] = 300; },
         "balance.terraform.max_height"},
        // Each unit of an order is a draw: a huge bound once stalled the first tick.
        {"order units", [](Json& j) { j["balance"]["orders"]["max_items"] = 5.5e56; },
         "balance.orders.max_items"},
        {"negative order units", [](Json& j) { j["balance"]["orders"]["min_items"] = -1; },
         "balance.orders.min_items"},
        {"order slots", [](Json& j) { j["balance"]["orders"]["slots"] = 1e9; },
         "balance.orders.slots"},
        // A lead of ages put the warning past what a save keeps: it changed with a load.
        {"storm lead", [](Json& j) { j["balance"]["storm"]["forecast_seconds_max"] = 9e18; },
         "balance.storm.forecast_seconds_max"},
        {"flood interval", [](Json& j) { j["balance"]["flood"]["interval_hours_max"] = 1e12; },
         "balance.flood.interval_hours_max"},
        {"storm interval of ages",
         [](Json& j) { j["balance"]["storm"]["interval_hours_min"] = 1e30; },
         "balance.storm.interval_hours_min"},
        {"level order", [](Json& j) { j["levels"][2]["level"] = 7; }, "levels[2].level"},
        {"level xp", [](Json& j) { j["levels"][3]["xp_required"] = 30; }, "levels[3].xp_required"},
        {"storage kind", [](Json& j) { j["items"][1]["storage"] = "attic"; },
         "items.stone.storage"},
        {"drop without row", [](Json& j) { j["nodes"][0]["drops"][0]["item"] = "ghost"; },
         "nodes.tree.drops"},
        {"missing node kind", [](Json& j) { j["nodes"].erase(6); }, "nodes.storm_crate"},
        {"missing building", [](Json& j) { j["buildings"].erase(7); }, "buildings.pump"},
        {"missing item", [](Json& j) { j["items"].erase(11); }, "items.cursed_gold"},
        {"missing section", [](Json& j) { j["balance"].erase("tide"); }, "balance.tide"},
        {"missing key", [](Json& j) { j["balance"]["orders"].erase("slots"); },
         "balance.orders.slots"},
        {"wrong type", [](Json& j) { j["balance"]["dock"]["hold_hours"] = "48"; },
         "balance.dock.hold_hours"},
        {"bad size",
         [](Json& j) {
             // A side of 0 leaves a footprint without cells, and a loop over its cells would then
             // find nothing to object to.
             j["buildings"][0]["size"] = Json::array({0, 2});
         },
         "buildings.campfire.size"},
        {"recipe building", [](Json& j) { j["recipes"][0]["building"] = "forge"; },
         "recipes.wb_plank.building"},
        {"torch item", [](Json& j) { j["balance"]["night"]["torch_item"] = "lamp"; },
         "balance.night.torch_item"},
        {"table type", [](Json& j) { j["items"] = Json::object(); }, "items"},
    };
    for (const Case& c : cases) {
        // Starts from an unspoiled fixture each time, so just one change can be behind the
        // refusal.
        Json j = tavu::test::small_defs_json();
        c.mutate(j);
        std::string path = temp_file("defs_limit.json", j.dump());
        // Made anew for each case, so a key logged for an earlier one cannot satisfy the search
        // below.
        LogCapture log;
        EXPECT_EQ(Defs::load_file(path), nullptr) << c.name;
        EXPECT_TRUE(log.any_contains(c.key)) << c.name;
    }
}

TEST(Defs, LoadFileFailures) {
    {
        LogCapture log;
        EXPECT_EQ(Defs::load_file("/nonexistent/gamedata.json"), nullptr);
        EXPECT_TRUE(log.any_contains("Defs: cannot read /nonexistent/gamedata.json"));
    }
    // An array, a text cut off in the middle and a bare string: two are valid JSON, yet all three
    // must give the same message, because only an object will do.
    for (const char* text : {"[1, 2]", "{\"items\": ", "\"text\""}) {
        std::string path = temp_file("defs_bad.json", text);
        LogCapture log;
        EXPECT_EQ(Defs::load_file(path), nullptr);
        EXPECT_TRUE(log.any_contains("Defs: " + path + " is not a JSON object")) << text;
    }
    // The counterpart to the failures: the fixture loads when nothing is changed, so the refusals
    // above are not due to the way the file is written.
    std::string path = temp_file("defs_good.json", tavu::test::small_defs_json().dump());
    EXPECT_NE(Defs::load_file(path), nullptr);
}

TEST(Defs, DefaultInstanceRetriesAfterAFailedLoad) {
    // Nothing searches these lines; the capture just receives what the expected failures log.
    LogCapture log;
    Defs::set_default_path("/nonexistent/gamedata.json");
    EXPECT_EQ(Defs::get_default(), nullptr);
    std::string path = temp_file("defs_default.json", tavu::test::small_defs_json().dump());
    // The finished file is moved aside so that the path is set while nothing is there.
    std::rename(path.c_str(), (path + ".later").c_str());
    Defs::set_default_path(path);
    EXPECT_EQ(Defs::get_default(), nullptr);
    std::rename((path + ".later").c_str(), path.c_str());
    // The path is not set again here. The load succeeds only if the null answer before was not
    // remembered.
    auto first = Defs::get_default();
    ASSERT_NE(first, nullptr);
    // The same pointer, not merely equal contents, so the second call did not read the file again.
    EXPECT_EQ(Defs::get_default(), first);  // kept once loaded
}
