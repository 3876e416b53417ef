// An island's terrain records: kinds and heights, depth rings, the veil over locked regions and
// their sea, tide flats and decorations.
#include "world/diorama_terrain.hpp"
#include "world/island_terrain.hpp"

#include <gtest/gtest.h>

using namespace tavu;
using DT = DioramaTerrain;

namespace {

// A 12 × 12 island of water with land at (2..3, 5) in region 0 and (9, 5) in region 1;
// region 1 (the right half) is locked.
IslandState small_island() {
    IslandState s;
    s.seed = 42;
    s.size = {12, 12};
    s.terrain.assign(144, Terrain::WATER);
    s.height.assign(144, 0);
    s.region.assign(144, 0);
    for (int y = 0; y < 12; ++y) {
        for (int x = 6; x < 12; ++x)
            s.region[size_t(s.idx(x, y))] = 1;
    }
    s.unlocked = {0};
    s.terrain[size_t(s.idx(2, 5))] = Terrain::GRASS;
    s.height[size_t(s.idx(2, 5))] = 3;
    s.terrain[size_t(s.idx(3, 5))] = Terrain::SAND;
    s.height[size_t(s.idx(3, 5))] = 0;
    s.terrain[size_t(s.idx(9, 5))] = Terrain::STONE;
    s.height[size_t(s.idx(9, 5))] = 2;
    s.tide_cells = {s.idx(4, 5)};
    return s;
}

}  // namespace

TEST(IslandTerrain, RecordsEveryCellOfTheRegionWithItsMargin) {
    const IslandState s = small_island();
    DT t;
    IslandTerrain::Sets sets;
    sets.tide.insert(s.idx(4, 5));
    IslandTerrain::write_all(t, s, sets);
    EXPECT_EQ(t.region, QRect(-4, -4, 20, 20));
    EXPECT_TRUE(t.has_cell({-4, -4}));
    EXPECT_TRUE(t.has_cell({15, 15}));

    const auto* grass = t.record({2, 5});
    ASSERT_TRUE(grass);
    EXPECT_EQ(grass->kind, DT::GRASS);
    EXPECT_EQ(grass->height, 82);
    EXPECT_EQ(grass->variant, IslandRelief::variant(s, 2, 5));
    EXPECT_EQ(t.record({3, 5})->height, 16) << "land stands at least one level high";
    EXPECT_EQ(t.record({9, 5})->kind, DT::STONE);
    EXPECT_EQ(t.record({9, 5})->fog, 1) << "locked land is veiled";
    EXPECT_EQ(t.record({2, 5})->fog, 0);

    // Depth rings: the ring distance to the nearest land, capped at 3.
    EXPECT_EQ(t.record({4, 5})->depth, 100);
    EXPECT_EQ(t.record({5, 7})->depth, 200);
    EXPECT_EQ(t.record({2, 0})->depth, 300);
    EXPECT_EQ(t.record({-4, -4})->depth, 300);
    // Locked water is veiled within two rings of land only; margin cells take the region of the
    // nearest edge cell.
    EXPECT_EQ(t.record({8, 5})->fog, 1);
    EXPECT_EQ(t.record({11, 7})->fog, 1);
    EXPECT_EQ(t.record({11, 9})->fog, 0) << "three rings out";
    EXPECT_EQ(t.record({14, 5})->fog, 0);
    EXPECT_EQ(t.record({-1, 5})->fog, 0) << "beside an unlocked edge";

    // The single-cell search agrees with the table.
    for (const Cell c : {Cell{4, 5}, Cell{5, 7}, Cell{2, 0}, Cell{11, 9}})
        EXPECT_EQ(IslandTerrain::ring_distance(s, c) * 100, t.record(c)->depth);

    // A tide window shows the flat as wet sand; water lies there otherwise.
    EXPECT_EQ(t.kind_at({4, 5}), DT::WATER);
    sets.tide_active = true;
    IslandTerrain::write_cell(t, s, {4, 5}, sets, 1);
    EXPECT_EQ(t.kind_at({4, 5}), DT::WET);
    EXPECT_EQ(t.height_at({4, 5}), DT::H_WET);
    t.set_water_px(70);  // a flood covers it
    IslandTerrain::write_cell(t, s, {4, 5}, sets, 1);
    EXPECT_EQ(t.kind_at({4, 5}), DT::WATER);
}

TEST(IslandTerrain, DecorationsSkipBlockedCellsAndWater) {
    IslandState s = small_island();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x)
            s.terrain[size_t(s.idx(x, y))] = Terrain::GRASS;
    }
    DT t;
    IslandTerrain::Sets sets;
    IslandTerrain::write_all(t, s, sets);
    std::vector<Cell> decorated;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            if (t.decor({x, y})) decorated.push_back({x, y});
        }
    }
    ASSERT_FALSE(decorated.empty());
    const Cell c = decorated.front();
    EXPECT_EQ(*t.decor(c), *IslandRelief::decor_at(s, c.x, c.y, {}));
    sets.blocked.insert(s.idx(c.x, c.y));
    IslandTerrain::write_cell(t, s, c, sets, 0);
    EXPECT_EQ(t.decor(c), nullptr);
    s.terrain[size_t(s.idx(c.x, c.y))] = Terrain::WATER;
    sets.blocked.clear();
    IslandTerrain::write_cell(t, s, c, sets, 1);
    EXPECT_EQ(t.decor(c), nullptr) << "water clears it";
}
