// The hazard steps through their index give exactly what the plain whole-map scans gave: the
// same events, the same state and so the same draws, on large islands after long absences.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/hazard_index.hpp"
#include "core/sim.hpp"
#include "hazard_reference.hpp"
#include "large_island.hpp"

using namespace tavu;

namespace {

Json shipped_json() {
    std::ifstream in(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

const Defs& shipped() {
    // Built on the first call and kept until the program ends, so the file is read and parsed once
    // and the returned reference stays valid.
    static const Defs d = Defs::from_dict(shipped_json());
    return d;
}

// Rare damage keeps buildings rolling storm after storm; wide pumps, many crates and debris.
const Defs& harsh() {
    static const Defs d = [] {
        Json j = shipped_json();
        auto& st = j["balance"]["storm"];
        st["damage_chance"] = 0.02;
        st["crate_count_min"] = 0;
        st["crate_count_max"] = 40;
        auto& fl = j["balance"]["flood"];
        fl["pump_radius"] = 9;
        fl["debris_count_max"] = 60;
        fl["node_loss_chance"] = 0.6;
        fl["unlock_level"] = 2;
        return Defs::from_dict(j);
    }();
    return d;
}

constexpr int64_t T0 = 1'700'000'000;
constexpr int64_t DAY = 86400;

}  // namespace

TEST(PickList, FindsWhatErasingFromAListWouldFind) {
    uint64_t x = 12345;
    auto next = [&x](uint64_t n) {
        // The shifts make the same sequence in each run, so a failing case can be repeated. The
        // seed must not be 0, since 0 shifted and xored stays 0.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x % n;
    };
    // Size 0 checks the empty list: the loops are skipped, so next never gets 0, which would
    // divide by zero.
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 64u, 1000u}) {
        std::vector<uint8_t> in(n);
        std::vector<size_t> plain;
        for (size_t i = 0; i < n; ++i) {
            in[i] = next(3) != 0;
            if (in[i]) plain.push_back(i);
        }
        PickList list(in);
        while (!plain.empty()) {
            ASSERT_EQ(list.count(), plain.size());
            const size_t j = next(plain.size());
            const size_t pos = list.nth(j);
            ASSERT_EQ(pos, plain[j]) << "n=" << n;
            list.set(pos, false);
            plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(j));
            if (next(4) == 0) {  // and one comes back now and then
                const size_t back = next(n);
                // A position already in the list must be skipped, or plain would hold it twice.
                // lower_bound keeps plain ascending, the order in which nth counts.
                if (!list.contains(back)) {
                    list.set(back, true);
                    plain.insert(std::lower_bound(plain.begin(), plain.end(), back), back);
                }
            }
        }
        EXPECT_EQ(list.count(), 0u);
    }
}

struct CatchUp {
    const char* name;
    // A function, not a Defs object: a case can be listed without loading the game data, which
    // happens at the first call.
    const Defs& (*defs)();
    test::LargeIsland island;
    int64_t away;
};

class HazardCatchUp : public ::testing::TestWithParam<CatchUp> {};

TEST_P(HazardCatchUp, MatchesTheWholeMapScan) {
    const CatchUp& c = GetParam();
    IslandState plain = test::large_island(c.defs(), c.island);
    // Copied before either side runs, because both ticks change the state they are given.
    IslandState indexed = plain;
    const Json want = reference::tick(plain, c.defs(), T0 + c.away);
    const Json got = Sim::tick(indexed, c.defs(), T0 + c.away);
    // Guards against an empty comparison: two short event lists would agree without showing much.
    ASSERT_GT(want.size(), 10u);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    EXPECT_TRUE(indexed == plain);
}

INSTANTIATE_TEST_SUITE_P(
    LargeIslands, HazardCatchUp,
    ::testing::Values(
        CatchUp{"Largest", shipped, {256, 1, 5, T0, 2, 20}, 40 * DAY},
        CatchUp{"StormsUpToTheStepCap", shipped, {32, 2, 1, T0, 2, 40}, 12 * 365 * DAY},
        CatchUp{"FloodsOverHillsUpToTheCap", shipped, {40, 3, 5, T0, 4, 30}, 12 * 365 * DAY},
        CatchUp{"Harsh", harsh, {96, 4, 3, T0, 3, 60}, 365 * DAY},
        CatchUp{"HarshOnOpenSand", harsh, {40, 5, 3, T0, 1, 5}, 2 * 365 * DAY}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HazardIndex, OddRecordsFromOutsideStillMatch) {
    // A save may hold an active flood whose cells are unsorted or repeated, sites that finish
    // during the absence and damage dated at 0 or before.
    IslandState plain = test::large_island(harsh(), {40, 9, 3, T0, 1, 80});
    // The flood is already running at T0 and ends at T0 + 5000, within the 200 days ticked. Its
    // cells are out of order and 45 is there twice.
    plain.flood = FloodRecord{false, T0 + 10, T0, true, T0 + 5000, 1, {900, 45, 45, 1300, 7, 5000}};
    int k = 0;
    for (auto& [uid, b] : plain.buildings) {
        // The third building gets damaged_at -3, the sixth -6; the fifth is ready at T0 + 18000
        // seconds, the tenth at T0 + 36000. The fifteenth gets both.
        if (++k % 3 == 0) b.damaged_at = -k;
        if (k % 5 == 0) b.ready_at = T0 + k * 3600;
    }
    IslandState indexed = plain;
    const Json want = reference::tick(plain, harsh(), T0 + 200 * DAY);
    const Json got = Sim::tick(indexed, harsh(), T0 + 200 * DAY);
    EXPECT_TRUE(got == want);
    EXPECT_TRUE(indexed == plain);
}

TEST(HazardIndex, SingleStepsMatchToo) {
    // The steps called one at a time, as previews and tests do, each with its own index.
    IslandState plain = test::large_island(harsh(), {40, 11, 3, T0, 2, 60});
    IslandState indexed = plain;
    for (int hour = 1; hour < 60; ++hour) {
        const int64_t at = T0 + hour * 3600;
        // Both states carry over from hour to hour, so a difference left by one step spoils the
        // later ones too. ASSERT stops at the first hour that differs.
        ASSERT_TRUE(Storm::hit(indexed, harsh(), at) == reference::storm_hit(plain, harsh(), at));
        for (int64_t rise : {0, 1, 2, 7}) {
            ASSERT_EQ(Flood::flood_cells(indexed, harsh(), rise, at),
                      reference::flood_cells(plain, harsh(), rise, at));
        }
        // At hours 7, 14 and so on up to 56 a flood starts and is finished 600 seconds later, well
        // before the next hour's storm.
        if (hour % 7 == 0) {
            ASSERT_TRUE(Flood::start(indexed, harsh(), at) ==
                        reference::flood_start(plain, harsh(), at));
            ASSERT_TRUE(Flood::finish(indexed, harsh(), at + 600) ==
                        reference::flood_finish(plain, harsh(), at + 600));
        }
    }
    EXPECT_TRUE(indexed == plain);
}
