/*
 * Tests IslandGen::generate from several sides: repeatability, frozen hashes, rules that must hold
 * for any seed, the fixed starter layout and the fishing spots near the start. Generation takes a
 * seed, the game data and a creation time; the seed decides the map, while the time may only show
 * up in timestamps. seeded_parts draws that line by turning the seed's share into text, which is
 * compared directly or hashed by fnv1a. The tests share one set of small definitions, and a test
 * that needs other values builds its own from JSON.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/island_gen.hpp"
#include "core/rng.hpp"
#include "fixtures.hpp"

using namespace tavu;

namespace {

// Built on first use and handed out as const, so no test can change the data under another.
const Defs& defs() {
    static Defs d = test::small_defs();
    return d;
}

// Spelled out here because std::hash may differ between standard libraries, while the frozen
// values must match everywhere. The multiplication wraps at 64 bits by design of unsigned
// arithmetic. The cast to unsigned char stops a byte above 127 from being sign-extended on
// platforms where char is signed.
uint64_t fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// Everything the seed decides, as text.
std::string seeded_parts(const IslandState& s) {
    // Seed, inventory, buildings and timestamps are left out and checked separately. Adding or
    // removing a key below changes the text and with it both golden hashes.
    Json d = s.to_dict();
    Json parts = Json::object();
    for (const char* key : {"size", "terrain", "region", "height", "regions", "unlocked",
                            "tide_cells", "nodes", "rng"}) {
        parts[key] = d[key];
    }
    return parts.dump();
}

}  // namespace

TEST(IslandGen, SameSeedSameIslandWhateverTheTime) {
    IslandState a = IslandGen::generate(42, defs(), 1000);
    IslandState b = IslandGen::generate(42, defs(), 987654321);
    EXPECT_EQ(seeded_parts(a), seeded_parts(b));
    EXPECT_EQ(a.inventory, b.inventory);
    ASSERT_EQ(a.buildings.size(), b.buildings.size());
    // Each stamp is checked first and then set to a's creation time, so that the comparison of the
    // whole maps below can fail only on a real difference.
    for (auto& [uid, bld] : b.buildings) {
        EXPECT_EQ(bld.ready_at, 987654321);
        bld.ready_at = 1000;
    }
    EXPECT_EQ(a.buildings, b.buildings);
    EXPECT_EQ(b.created_at, 987654321);
    EXPECT_EQ(b.last_tick, 987654321);
    EXPECT_EQ(b.energy_at, 987654321);
    // Only the low 32 bits of the seed count.
    IslandState c = IslandGen::generate(42 + (int64_t{1} << 32), defs(), 1000);
    EXPECT_EQ(seeded_parts(a), seeded_parts(c));
    EXPECT_EQ(c.seed, 42 + (int64_t{1} << 32));
    EXPECT_NE(seeded_parts(a), seeded_parts(IslandGen::generate(43, defs(), 1000)));
}

// The hashes cover the serialized text, so a change in how to_dict writes these parts breaks them
// even when the island itself is the same.
TEST(IslandGen, GoldenIslands) {
    // Frozen: the server makes the same islands, so any change here is a contract change.
    EXPECT_EQ(fnv1a(seeded_parts(IslandGen::generate(42, defs(), 0))), 13144889502833423178ull);
    EXPECT_EQ(fnv1a(seeded_parts(IslandGen::generate(-7, defs(), 0))), 12127958482085165447ull);
}

TEST(IslandGen, ShapeRegionsHeightsAndStart) {
    for (int64_t seed : {int64_t{0}, int64_t{-1}, int64_t{1}, int64_t{42}, int64_t{123456789},
                         int64_t{-987654321}}) {
        IslandState s = IslandGen::generate(seed, defs(), 500);
        // The stored random state comes straight from the seed, so it doesn't depend on how many
        // draws generation used up.
        EXPECT_EQ(s.rng, Rng::seed_state(seed ^ 0xABCDEF)) << seed;
        EXPECT_EQ(s.size, (GridSize{40, 40}));
        int land = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const int t = s.terrain_at(x, y);
                const int h = s.height_at(x, y);
                EXPECT_GE(s.region_at(x, y), 0);
                EXPECT_LE(s.region_at(x, y), 6);
                // The outer two cells on every side, 0, 1, 38 and 39, must be water.
                if (x < 2 || y < 2 || x >= 38 || y >= 38) {
                    EXPECT_EQ(t, Terrain::WATER);
                }
                EXPECT_NE(t, Terrain::STONE);
                EXPECT_NE(t, Terrain::PATH);
                if (t == Terrain::WATER) {
                    EXPECT_EQ(h, 0);
                } else if (IslandGen::in_starter_zone(x, y)) {
                    // The zone is tested before sand on purpose: inside it the ground is level at
                    // 2 whatever the terrain, so a sand cell there is not held to height 1.
                    EXPECT_EQ(h, 2);
                } else if (t == Terrain::SAND) {
                    EXPECT_EQ(h, 1);
                } else {
                    EXPECT_GE(h, 1);
                    EXPECT_LE(h, 3);
                }
                land += t != Terrain::WATER;
            }
        }
        EXPECT_GT(land, 200) << seed;
        EXPECT_EQ(s.unlocked, (std::vector<int64_t>{0}));
        ASSERT_EQ(s.regions.size(), 7u);
        EXPECT_EQ(s.regions[0].level, 1);
        EXPECT_TRUE(s.regions[0].cost.empty());
        EXPECT_EQ(s.regions[3].cost, (Amounts{{"coins", 900}, {"wood", 30}, {"stone", 15}}));
        EXPECT_EQ(s.regions[6].level, 7);
        EXPECT_EQ(s.regions[6].cost, (Amounts{{"coins", 2700}, {"wood", 60}, {"stone", 30}}));
        // The cell that contains the start centre, whose coordinates of about 25.66 round down to
        // 25.
        EXPECT_EQ(s.regions[0].center, (Cell{25, 25}));

        // Tide pools in ascending order, fishing spots within their caps.
        EXPECT_LE(s.tide_cells.size(), 8u);
        EXPECT_TRUE(std::is_sorted(s.tide_cells.begin(), s.tide_cells.end()));
        for (int64_t i : s.tide_cells)
            EXPECT_EQ(s.nodes[i].k, "tide_pool");
        int fishing = 0;
        for (const auto& [i, n] : s.nodes) {
            // Zero means no regrowth is pending, so every node can be used from the start.
            EXPECT_EQ(n.r, 0);
            fishing += n.k == "fishing_spot";
            Cell c = s.cell_of(i);
            if (n.k == "tree" || n.k == "rock" || n.k == "bush" || n.k == "beach_debris") {
                // Trees, rocks, bushes and debris must stay out of the zone, where the starter
                // buildings need room.
                EXPECT_FALSE(IslandGen::in_starter_zone(c.x, c.y));
            }
        }
        // Up to 14 in general, plus the two that may be added beside the start region.
        EXPECT_LE(fishing, 14 + 2);
    }
}

TEST(IslandGen, StartCentreZoneAndStarterLayout) {
    PointF c = IslandGen::start_center();
    EXPECT_FLOAT_EQ(c.x, 25.656855f);
    EXPECT_FLOAT_EQ(c.y, 25.656855f);
    EXPECT_EQ(std::floor(c.x), 25.0f);
    // The count pins the zone's size and the samples below its slanted outline: x = 23 is outside
    // in row 23, while x = 22 is still inside in row 27.
    int zone = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x)
            zone += IslandGen::in_starter_zone(x, y);
    }
    EXPECT_EQ(zone, 26);
    EXPECT_TRUE(IslandGen::in_starter_zone(24, 23));
    EXPECT_TRUE(IslandGen::in_starter_zone(27, 23));
    EXPECT_FALSE(IslandGen::in_starter_zone(23, 23));
    EXPECT_TRUE(IslandGen::in_starter_zone(22, 27));
    EXPECT_FALSE(IslandGen::in_starter_zone(26, 27));

    IslandState s = IslandGen::generate(42, defs(), 777);
    const std::pair<const char*, Cell> layout[] = {{"campfire", {25, 24}},
                                                   {"farm_plot", {23, 25}},
                                                   {"farm_plot", {24, 25}},
                                                   {"farm_plot", {23, 26}},
                                                   {"farm_plot", {24, 26}}};
    ASSERT_EQ(s.buildings.size(), 5u);
    // Uids are given out from 1 in placement order, so the order of the layout array is part of
    // what is checked; after five buildings the next uid is 6.
    int64_t uid = 1;
    for (auto [def, cell] : layout) {
        const Building& b = s.buildings.at(uid);
        EXPECT_EQ(b.uid, uid);
        EXPECT_EQ(b.def, def);
        EXPECT_EQ((Cell{b.x, b.y}), cell);
        // Starter buildings are ready at the moment of creation, with no construction time.
        EXPECT_EQ(b.ready_at, 777);
        EXPECT_FALSE(b.crop.has_value());
        ++uid;
    }
    EXPECT_EQ(s.next_uid, 6);
    // The campfire stands at (25, 24) and reaches to (26, 25), so this asks for the corner
    // farthest from its origin.
    EXPECT_EQ(s.building_at(26, 25, defs()), 1);  // the campfire's 2 × 2 footprint
    // Starter stock from the data, zero counts kept.
    EXPECT_EQ(s.coins, 100);
    EXPECT_EQ(s.energy, 20);
    EXPECT_EQ(s.inventory, (Amounts{{"wood", 5}, {"wheat", 2}}));
    Json j = test::small_defs_json();
    // With this switched off the island starts at 0 energy instead of the full 20.
    j["balance"]["start"]["energy_full"] = false;
    j["balance"]["start"]["items"]["stone"] = 0;
    IslandState t = IslandGen::generate(42, Defs::from_dict(j), 777);
    EXPECT_EQ(t.energy, 0);
    EXPECT_TRUE(t.inventory.contains("stone"));
    EXPECT_TRUE(t.storm.empty);
    EXPECT_TRUE(t.orders.empty());
}

TEST(IslandGen, StartGuaranteesHoldWhereTheyCan) {
    for (int64_t seed = 1; seed <= 40; ++seed) {
        IslandState s = IslandGen::generate(seed, defs(), 0);
        // Fishing beside the start region: two, unless no free water-edge cell is left there.
        int fishing = 0;
        int free_edge = 0;
        for (int64_t i = 0; i < s.cell_count(); ++i) {
            Cell c = s.cell_of(i);
            // Candidate cells are worked out again from the finished map: water with sand on one
            // side and land of the start region on one side, which may be the same neighbour or
            // two different ones.
            if (s.terrain_at(c.x, c.y) != Terrain::WATER) continue;
            bool sand_beside = false;
            bool start_beside = false;
            // On the outermost cells this asks for coordinates such as -1, so terrain_at and
            // is_land have to accept positions off the grid.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                sand_beside |= s.terrain_at(c.x + dx, c.y + dy) == Terrain::SAND;
                start_beside |=
                    s.is_land(c.x + dx, c.y + dy) && s.region_at(c.x + dx, c.y + dy) == 0;
            }
            if (!sand_beside || !start_beside) continue;
            const ResourceNode* n = s.node_at(c.x, c.y);
            // A cell with any node on it is taken, whatever the kind; only an empty one counts as
            // a missed chance.
            if (!n) ++free_edge;
            if (n && n->k == "fishing_spot") ++fishing;
        }
        // Fewer than two spots is accepted only when no candidate is left: one spot and no free
        // cell passes, one spot and three free cells fails.
        EXPECT_TRUE(fishing >= 2 || free_edge == 0) << seed;
    }
}
