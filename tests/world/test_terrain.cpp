// The terrain's records, geometry, rows and picking.
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "world/diorama_terrain.hpp"

#include <gtest/gtest.h>

using namespace tavu;
using DT = DioramaTerrain;

// Exercises the terrain without drawing a picture: conversion between cells and ground points, the
// stored cell records, the row nodes built from them, and picking. Cells go in through setup() and
// set_cell(), and rebuild() turns the region into one land row per diagonal x + y. Those rows hang
// under the sort parent, outside the renderer's own subtree, so much of the file is about who
// frees them and when. Tests of rows run a frame before they look at redraws or at nodes queued
// for freeing.
TEST(TerrainGeometry, GroundPointsAndCellsInvertEachOther) {
    // Negative cells are included because rounding toward zero, where rounding down is needed,
    // would go wrong there first.
    for (const Cell c : {Cell{0, 0}, Cell{-4, 7}, Cell{39, -4}, Cell{-5, -5}, Cell{43, 43}}) {
        const Cell back = DT::ground_cell(DT::ground_local(c));
        EXPECT_EQ(back.x, c.x);
        EXPECT_EQ(back.y, c.y);
    }
    // The second point is the left corner of cell (0, 0) and also the top corner of (0, 1), so it
    // shows which of the two gets it.
    const Cell top = DT::ground_cell({64, 0}), left = DT::ground_cell({0, 32});
    EXPECT_EQ(top, (Cell{0, 0})) << "top corner";
    EXPECT_EQ(left, (Cell{0, 1})) << "a shared edge goes to the larger coordinate";
    // Levels below 0 count as 0. From level 3 on, each level adds 40 px: 82, 122, 162, and 82 + 4
    // × 40 = 242 for level 7.
    const int levels[][2] = {{-1, 0}, {0, 0}, {1, 16}, {3, 82}, {4, 122}, {5, 162}, {7, 242}};
    for (const auto& [level, px] : levels)
        EXPECT_EQ(DT::px_of(level), px) << level;
}

TEST(TerrainGeometry, DerivedHeightsFollowFloodAndSeaLevel) {
    DT t;
    t.setup({0, 0, 4, 4});
    // The last argument can lift the surface but never lower it: 50 wins over the height of 42,
    // while 30 and -1 leave 42. The cell's own height stays 42 throughout.
    t.set_cell({1, 1}, DT::GRASS, 42, false, 0, 0, true, 50);
    EXPECT_EQ(t.surface_at({1, 1}), 50);
    EXPECT_EQ(t.height_at({1, 1}), 42);
    t.set_cell({1, 1}, DT::GRASS, 42, false, 0, 0, true, -1);
    EXPECT_EQ(t.surface_at({1, 1}), 42);
    t.set_cell({1, 1}, DT::GRASS, 42, false, 0, 0, true, 30);
    EXPECT_EQ(t.surface_at({1, 1}), 42);
    EXPECT_EQ(t.top_local({1, 1}), DT::ground_local({1, 1}) - QPointF(0, 42));

    t.set_water_px(24);
    t.set_cell({2, 2}, DT::WATER, 0);
    t.set_cell({3, 3}, DT::SAND, 16);
    // One cell set as water, one inside the region that was never set, and one far outside: all
    // three read as sea at the current level.
    for (const Cell c : {Cell{2, 2}, Cell{0, 3}, Cell{-9, 9}}) {
        EXPECT_EQ(t.height_at(c), 24);
        EXPECT_EQ(t.surface_at(c), 24);
    }
    // The sand is 16 px high and lies below the sea, so its surface is the water's.
    EXPECT_EQ(t.surface_at({3, 3}), 24);
    // The shader must get the same level as the geometry, or drawn water and computed heights
    // would part.
    EXPECT_EQ(t.material_shared->uniforms.value("water_px").toDouble(), 24.0);
}

TEST(TerrainGeometry, RecordsPackTintAndDepthAndSetupClearsThem) {
    DT t;
    t.setup({0, 0, 4, 4});
    t.set_cell({1, 1}, DT::GRASS, 42);
    EXPECT_EQ(t.record({1, 1})->tint, 0) << "white is stored as 0";
    t.set_cell({1, 1}, DT::GRASS, 42, false, 0, 0, false, -1, Color(1, 0, 0, 1));
    // Red fills the highest byte, so the value does not fit a positive 32-bit integer and comes
    // out negative.
    EXPECT_EQ(t.record({1, 1})->tint, std::int32_t(0xFF0000FFu)) << "by bit cast, red highest";
    EXPECT_EQ(DT::unpack_tint(t.record({1, 1})->tint), Color(1, 0, 0, 1));
    // 0.5 × 255 rounds to 128; the signed field holds the same 32 bits.
    EXPECT_EQ(DT::pack_tint(Color(0.5f, 0, 0, 1)), std::int32_t(0x800000FFu));
    // 2.999 × 100 is 299.9; rounding would have stored 300.
    t.set_cell({2, 2}, DT::WATER, 0, false, 2.999);
    EXPECT_EQ(t.record({2, 2})->depth, 299) << "depth × 100, cut toward zero";
    // Cells outside the region are kept too.
    t.set_cell({9, -3}, DT::STONE, 82);
    EXPECT_EQ(t.kind_at({9, -3}), DT::STONE);

    t.set_decor({3, 3}, std::nullopt);
    EXPECT_EQ(t.decor({3, 3}), nullptr);
    t.set_decor({1, 1}, DecorRecord{2, {}, false});
    // The same region again still drops everything, including the cell outside it and the
    // decoration. A cell without a record then answers as water.
    t.setup({0, 0, 4, 4});
    for (const Cell c : {Cell{1, 1}, Cell{2, 2}, Cell{9, -3}}) {
        EXPECT_FALSE(t.has_cell(c));
        EXPECT_EQ(t.kind_at(c), DT::WATER);
    }
    EXPECT_EQ(t.decor({1, 1}), nullptr);
}

namespace {

class Rows : public ::testing::Test {
  protected:
    SceneTree tree;
    Node2D* owner = new Node2D("Owner");
    DT* t = new DT();
    Node2D* objects = new Node2D("Objects");

    // The sort parent is set before the renderer enters the tree, so the rows go under the objects
    // layer from the first rebuild.
    void SetUp() override {
        objects->y_sort_enabled = true;
        t->sort_parent = objects;
        owner->add_child(t);
        owner->add_child(objects);
        tree.root()->add_child(owner);
    }
    void fill(const QRect& r) {
        t->setup(r);
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            for (int x = r.x(); x < r.x() + r.width(); ++x) {
                // With the region starting at -4 and 48 cells wide, land covers 0 to 39 and leaves
                // four cells of sea on each side. With a region starting at 0, the eight spare
                // cells all lie at the far edges.
                const bool land = x >= 0 && y >= 0 && x < r.width() - 8 && y < r.height() - 8;
                t->set_cell({x, y}, land ? DT::GRASS : DT::WATER, land ? 16 : 0);
            }
        }
    }
    // Looks only at direct children, so a row that ended up under another parent is not counted.
    int terrain_rows_under(Node* n) const {
        int k = 0;
        for (Node* c : n->children()) {
            if (c->name().startsWith("TerrainRow")) ++k;
        }
        return k;
    }
};

}  // namespace

TEST_F(Rows, RebuildMakesOneRowPerDiagonalAndKeepsThoseThatStay) {
    fill({-4, -4, 48, 48});
    t->rebuild();
    // The diagonals run from -4 - 4 = -8 to 43 + 43 = 86, which makes 48 + 48 - 1 = 95.
    EXPECT_EQ(t->row_count(), 95);
    EXPECT_EQ(terrain_rows_under(objects), 95);
    EXPECT_EQ(t->land_row(-9), nullptr);
    ASSERT_NE(t->land_row(-8), nullptr);
    ASSERT_NE(t->land_row(86), nullptr);
    // 32 + 32 × 86 - 1 = 2783. Under y sorting, the pixel taken off draws the row before an object
    // placed at 2784.
    EXPECT_EQ(t->land_row(86)->position(), QPointF(0, 32 + 32 * 86 - 1));
    EXPECT_EQ(t->land_row(10)->material, t->material_shared);
    Node* water = t->find_child("Water", false);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->index(), 0) << "open water lies under everything the renderer holds";
    EXPECT_EQ(water->child(0)->name(), "Ocean");
    EXPECT_EQ(water->child(1)->name(), "WaterRow-8");

    DT::Chunk* kept = t->land_row(5);
    // Diagonals 0 to 18 remain. No cell is set after this, so the rows follow from the region
    // alone.
    t->setup({0, 0, 10, 10});
    t->rebuild();
    tree.frame(0.016);
    EXPECT_EQ(t->row_count(), 19);
    EXPECT_EQ(t->land_row(5), kept) << "a row that stays is reused";
    EXPECT_EQ(t->land_row(-1), nullptr);
    EXPECT_EQ(terrain_rows_under(objects), 19);

    // Width + height - 1 would give -1 here, so an empty region has to be a case of its own.
    t->setup({0, 0, 0, 0});
    t->rebuild();
    tree.frame(0.016);
    EXPECT_EQ(t->row_count(), 0);
    EXPECT_EQ(terrain_rows_under(objects), 0);
}

TEST_F(Rows, ARefreshRedrawsThreeRowsOnceAFrame) {
    fill({0, 0, 12, 12});
    t->rebuild();
    // Lets the first drawing happen, so that the counts taken next hold only what came before the
    // refreshes.
    tree.frame(0.016);
    std::map<int, int> before;
    for (int d = 0; d <= 22; ++d)
        before[d] = t->land_row(d)->redraw_count();
    const Cell c{2, 3};
    // A cell redraws its own diagonal and the one on either side. (2, 3) lies on 5 and asks for 4
    // to 6; (3, 3) lies on 6 and adds 7. Rows asked for several times are still drawn once.
    t->refresh(std::span(&c, 1));
    t->refresh(std::span(&c, 1));
    const Cell near[] = {{3, 3}, {1, 4}};
    t->refresh(near);
    tree.frame(0.016);
    for (int d = 0; d <= 22; ++d) {
        const int redrawn = t->land_row(d)->redraw_count() - before[d];
        EXPECT_EQ(redrawn, d >= 4 && d <= 7 ? 1 : 0) << "row " << d;
    }
    // A cell of a row that has no chunks is ignored.
    const Cell far{40, 40};
    t->refresh(std::span(&far, 1));
    tree.frame(0.016);
}

TEST_F(Rows, ARebuildBeforeEnteringTheTreeWaitsForIt) {
    auto* late = new DT();
    auto* layer = new Node2D();
    late->sort_parent = layer;
    late->setup({0, 0, 3, 3});
    late->set_cell({1, 1}, DT::GRASS, 16);
    late->rebuild();
    EXPECT_EQ(late->row_count(), 0);
    owner->add_child(late);
    owner->add_child(layer);
    // Entering the tree carries out the waiting rebuild: 3 + 3 - 1 = 5 rows, with no second call.
    EXPECT_EQ(late->row_count(), 5);
    tree.frame(0.016);
    EXPECT_FALSE(late->land_row(2)->draw_list().empty());

    // Without a sort parent the renderer holds its land rows itself.
    auto* alone = new DT();
    alone->setup({0, 0, 2, 2});
    owner->add_child(alone);
    alone->rebuild();
    EXPECT_EQ(alone->land_row(1)->parent(), alone);
}

TEST_F(Rows, LeavingTheTreeFreesTheRowsUnderTheLayer) {
    fill({0, 0, 10, 10});
    t->rebuild();
    tree.frame(0.016);
    // The layer stays in the tree, so the renderer must take its rows away itself. Once removed, t
    // no longer belongs to the tree and the test has to delete it.
    owner->remove_child(t);
    EXPECT_EQ(t->row_count(), 0);
    tree.frame(0.016);
    EXPECT_EQ(terrain_rows_under(objects), 0);
    delete t;
}

TEST_F(Rows, FreeingTheLayerOrTheRendererFirstNeitherCrashesNorFreesTwice) {
    fill({0, 0, 10, 10});
    t->rebuild();
    tree.frame(0.016);
    // A weak handle, which turns null when the row dies with the layer and so can be asked about
    // it without touching freed memory.
    Ref<DT::Chunk> row = t->land_row(3);
    objects->queue_free();
    tree.frame(0.016);
    EXPECT_TRUE(row.isNull());
    EXPECT_EQ(t->land_row(3), nullptr) << "held by a weak handle";
    t->rebuild();  // the layer is gone: the rows come back under the renderer
    tree.frame(0.016);
    ASSERT_NE(t->land_row(3), nullptr);
    t->queue_free();
    tree.frame(0.016);

    // The other way round.
    auto* t2 = new DT();
    auto* layer = new Node2D();
    t2->sort_parent = layer;
    owner->add_child(t2);
    owner->add_child(layer);
    t2->setup({0, 0, 6, 6});
    t2->rebuild();
    tree.frame(0.016);
    EXPECT_EQ(terrain_rows_under(layer), 11);
    // Deleted directly, not queued: its 6 + 6 - 1 = 11 rows must be gone from the layer at once,
    // before another frame runs.
    delete t2;
    EXPECT_EQ(terrain_rows_under(layer), 0);
    tree.frame(0.016);
    // Frees the layer after its renderer; a row still held there would be freed a second time.
    owner->queue_free();
    tree.frame(0.016);
}

TEST(TerrainPick, FindsTopsFacesAndTheSeaBeyond) {
    DT t;
    t.setup({0, 0, 12, 12});
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x)
            t.set_cell({x, y}, DT::GRASS, 16);
    }
    // A single column of 122 px in a field of 16 px, so its faces hide part of the cells behind
    // it.
    t.set_cell({5, 5}, DT::STONE, 122);
    const QPointF g = DT::ground_local({5, 5});
    EXPECT_EQ(t.pick(g - QPointF(0, 122)), (Cell{5, 5})) << "its top";
    // A point on its lower-left cliff face, over the ground diamond of a cell behind it.
    const QPointF face = g + QPointF(-20, -40);
    EXPECT_NE(DT::ground_cell(face), (Cell{5, 5}));
    EXPECT_EQ(t.pick(face), (Cell{5, 5}));
    // Just above its top: the cell behind shows there.
    EXPECT_NE(t.pick(g - QPointF(0, 122 + 40)), (Cell{5, 5}));
    EXPECT_EQ(t.pick(DT::ground_local({3, 8}) - QPointF(0, 16)), (Cell{3, 8}));

    t.set_water_px(24);
    // The point is lifted by the new sea level, so pick() has to take off those 24 px before it
    // looks for the cell.
    EXPECT_EQ(t.pick(DT::ground_local({-30, 50}) - QPointF(0, 24)), (Cell{-30, 50}))
        << "far outside: the cell under the point at sea level";
}
