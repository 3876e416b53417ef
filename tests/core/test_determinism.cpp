// A long scripted session, run straight through and again with the island written to JSON text
// and read back before every step: both must agree in every result and in the final state, as
// the client and the server must.

#include <gtest/gtest.h>

#include <set>

#include "core/dock.hpp"
#include "core/island_gen.hpp"
#include "core/sim.hpp"

using namespace tavu;

namespace {

// Loaded once and shared by all the runs, so a difference between them cannot come from the data.
const Defs& shipped() {
    static auto d = Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return *d;
}

// The script's own chance, apart from the island's.
struct Script {
    // Must not be 0: shifts and xors turn 0 into 0 again, and each draw would then be the same.
    uint64_t x;
    uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    // Gives 0 to n - 1. For n of 0 or less it answers 0 without drawing, so the sequence does not
    // move on.
    int64_t pick(int64_t n) {
        return n <= 0 ? 0 : static_cast<int64_t>(next() % static_cast<uint64_t>(n));
    }
    template <class C>
    auto& from(const C& c) {
        // The container must not be empty, as there would be no element to return. The choice goes
        // by position, so two runs agree only while their containers keep the same order, also
        // after a trip through JSON.
        auto it = c.begin();
        std::advance(it, pick(static_cast<int64_t>(c.size())));
        return *it;
    }
};

// Draws one action from the current island. How many numbers it draws depends on the kind and on
// the state, so once two runs differ in what is read here, the rest of their scripts drifts apart
// too. Many actions are meant to be refused, because refusals have to agree as well.
Json make_action(Script& r, const IslandState& s, const Defs& defs) {
    // Repeated names weigh the draw: gather has 3 chances in 28, paint has 1. There are 20
    // different kinds.
    static const char* const KINDS[] = {
        "gather",        "gather",      "gather",        "clear",         "eat",
        "sell",          "build",       "build",         "unlock_region", "upgrade_storage",
        "site_pause",    "site_resume", "plant",         "plant",         "harvest",
        "harvest",       "enqueue",     "enqueue",       "collect",       "collect",
        "storm_prepare", "repair",      "order_deliver", "order_deliver", "order_discard",
        "dock_collect",  "terraform",   "paint"};
    const std::string kind = KINDS[r.pick(std::size(KINDS))];
    Json a = Json::object();
    a["t"] = kind;
    // With no buildings it falls back to uid 1 and draws nothing.
    auto any_uid = [&]() -> int64_t { return s.buildings.empty() ? 1 : r.from(s.buildings).first; };
    // Both coordinates fall in 18 to 31. Separate statements keep x drawn before y.
    auto near_start = [&](const char* kx, const char* ky) {
        a[kx] = 18 + r.pick(14);
        a[ky] = 18 + r.pick(14);
    };
    if (kind == "gather" || kind == "clear") {
        Cell c = s.nodes.empty() ? Cell{0, 0} : s.cell_of(r.from(s.nodes).first);
        a["x"] = c.x;
        a["y"] = c.y;
    } else if (kind == "eat") {
        static const char* const FOOD[] = {"berry", "fish", "cooked_fish", "bread", "wood"};
        a["item"] = FOOD[r.pick(std::size(FOOD))];
    } else if (kind == "sell") {
        a["item"] = s.inventory.empty() ? "wood" : r.from(s.inventory).first;
        a["n"] = 1 + r.pick(3);
    } else if (kind == "build") {
        static const char* const FAVOURITES[] = {"pantry", "barn", "workbench", "farm_plot"};
        // Half the time one of four common buildings, otherwise a row from the whole table.
        a["def"] = r.pick(2) ? std::string(FAVOURITES[r.pick(4)]) : r.from(defs.buildings).id;
        // Somewhere on unlocked land.
        for (int tries = 0; tries < 50; ++tries) {
            Cell c = s.cell_of(r.pick(s.cell_count()));
            // Only land and unlocking are looked at, so the build can still be refused for other
            // reasons.
            if (s.is_land(c.x, c.y) && s.is_unlocked(c.x, c.y)) {
                a["x"] = c.x;
                a["y"] = c.y;
                break;
            }
        }
        // After 50 misses the action still gets coordinates.
        if (!a.contains("x")) near_start("x", "y");
    } else if (kind == "unlock_region") {
        a["region"] = r.pick(8);
    } else if (kind == "upgrade_storage") {
        a["kind"] = r.pick(2) ? "pantry" : "barn";
    } else if (kind == "site_pause" || kind == "site_resume") {
        // Sites are few; the newest building is the likeliest one.
        a["uid"] = r.pick(2) && !s.buildings.empty() ? s.buildings.rbegin()->first : any_uid();
    } else if (kind == "harvest" || kind == "collect" || kind == "repair") {
        a["uid"] = any_uid();
    } else if (kind == "plant") {
        a["uid"] = any_uid();
        a["crop"] = r.from(defs.crops).id;
    } else if (kind == "enqueue") {
        int64_t uid = any_uid();
        a["uid"] = uid;
        // The fallback uid 1 may name no building, and at() would throw for it, hence the count
        // first.
        auto recipes = defs.recipes_for(s.buildings.count(uid) ? s.buildings.at(uid).def : "");
        a["recipe"] = recipes.empty() ? "wb_plank" : r.from(recipes)->id;
    } else if (kind == "order_deliver" || kind == "order_discard") {
        // Slots -1 to 3, so a negative one turns up now and then.
        a["slot"] = r.pick(5) - 1;
    } else if (kind == "dock_collect") {
        // Reaches one below and one past the valid range: with 3 entries, -1 to 3.
        a["index"] = r.pick(static_cast<int64_t>(s.dock.size()) + 2) - 1;
    } else if (kind == "terraform") {
        near_start("x", "y");
        a["op"] = r.pick(5) == 0 ? "flip" : (r.pick(2) ? "raise" : "lower");
    } else if (kind == "paint") {
        near_start("x", "y");
        static const char* const MATERIALS[] = {"grass", "sand", "stone", "path", "lava"};
        a["material"] = MATERIALS[r.pick(std::size(MATERIALS))];
    }
    return a;
}

// What one run leaves to compare: a record for each step and the final island as text. The other
// two fields show whether the script reached enough of the rules.
struct Session {
    std::vector<Json> results;
    std::string final_state;
    std::set<std::string> succeeded;
    int hazards = 0;
};

// Plays the fixed script once. Seed, start time and script state are constants, so through_text is
// the only thing that may differ between runs.
Session play(bool through_text) {
    const Defs& defs = shipped();
    int64_t now = 1'700'000'000;
    IslandState s = IslandGen::generate(20260101, defs, now);
    s.coins = 50'000;
    s.level = 6;
    // Rows count from 0, so index 5 is level 6 and the experience fits the level set above.
    s.xp = defs.levels[5].xp_required;
    for (const char* id : {"wood", "stone", "plank", "rope", "nail", "fiber", "berry", "fish",
                           "wheat", "carrot", "corn", "cotton", "torch"}) {
        s.inventory.set(id, 20);
    }
    Sim::tick(s, defs, now);

    Session run;
    Script script{0x9E3779B97F4A7C15ull};
    for (int step = 0; step < 800; ++step) {
        // Steps 149, 299, 449, 599 and 749 jump ahead 2 to 4 days, which gives storms and floods
        // time to come; the others move 1 to 40 seconds.
        if (step % 150 == 149) {
            now += 86400 * (2 + script.pick(3));  // days away
        } else {
            now += 1 + script.pick(40);
        }
        if (through_text) {
            // Done before anything else in the step touches the island. Whatever the JSON does not
            // carry is lost here, so a rule that leans on it gives a different result in this run.
            auto back = IslandState::from_json_text(s.to_json_text(), &defs);
            if (!back) {
                ADD_FAILURE() << "the island did not read back at step " << step;
                return run;
            }
            s = std::move(*back);
        }
        // Treasure and supplies are handed out outside the action, at the same steps in both runs,
        // and before it is chosen so that it can already use them.
        if (step % 97 == 0) Dock::add(s, defs, Amounts{{"pearl", 1}, {"gold_coin", 3}}, now);
        if (step % 50 == 0) {
            // Supplies, as a busy player would gather them.
            for (const char* id : {"wood", "stone", "plank", "nail"}) {
                if (Sim::count(s, id) < 8) Sim::give(s, id, 8);
            }
            Sim::give(s, "coins", 2000);
        }
        Json action = make_action(script, s, defs);
        ActionResult r = Sim::apply(s, defs, action, now);
        for (const auto& e : r.events) {
            if (e["t"] == "storm_hit" || e["t"] == "flood_start") ++run.hazards;
        }
        if (r.ok) run.succeeded.insert(action["t"].get<std::string>());
        Json record = r.to_dict();
        // With the action in the record, a comparison also shows when the runs chose differently,
        // not only when they ended differently.
        record["action"] = action;
        run.results.push_back(std::move(record));
    }
    run.final_state = s.to_json_text();
    return run;
}

}  // namespace

TEST(Determinism, StraightAndThroughTextAgree) {
    ASSERT_TRUE(shipped().sound());
    Session straight = play(false);
    Session through = play(true);
    ASSERT_EQ(straight.results.size(), through.results.size());
    for (size_t i = 0; i < straight.results.size(); ++i) {
        // Stops at the first step that differs, since later ones mostly follow from it.
        ASSERT_EQ(straight.results[i], through.results[i]) << "step " << i;
    }
    // Catches a difference in the island that no result has shown.
    EXPECT_EQ(straight.final_state, through.final_state);
    // The script reaches most of the rules, hazards included.
    EXPECT_GE(straight.succeeded.size(), 18u);
    EXPECT_GE(straight.hazards, 10);
    // A second straight run shows that nothing outside the island and the script, such as state
    // left over in the process, affects the outcome.
    Session again = play(false);
    EXPECT_EQ(again.final_state, straight.final_state);
}
