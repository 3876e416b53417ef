// The terrain's meshing, read back from the chunks' recorded draw lists.
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "mesh_probe.hpp"
#include "world/diorama_terrain.hpp"
#include "world/terrain_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavu;
using namespace tavu::probe;
using DT = DioramaTerrain;
using A = DioramaAtlas;
using M = TerrainMesh;

namespace {

// Compares the four channels one by one, alpha included, so a colour with the right hue but the
// wrong transparency still fails.
bool near(const Color& a, const Color& b, float tol = 1e-4f) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

// Ground y of a cell in its land row's frame.
double gy(Cell c) {
    // Row d's own origin lies at y = 31 + 32 * d, so for (1, 1) in row 2 the amount taken off is
    // 95. The cells of a row share x + y, which is why one offset serves the whole row.
    return DT::ground_local(c).y() - (32.0 + 32.0 * (c.x + c.y) - 1);
}

// The tests set cells through t, then call land() or water() with a row number d = x + y and check
// the quads that come back. A 3 by 3 region puts (1, 1) in the middle of row 2: its four side
// neighbours lie in rows 1 and 3, while the diagonals (0, 2) and (2, 0) share its row and so its
// draw list.
class Mesh : public ::testing::Test {
  protected:
    SceneTree tree;
    DT* t = new DT();

    void SetUp() override { tree.root()->add_child(t); }

    // A region of open water, deep everywhere.
    void sea(const QRect& r) {
        // The region gets its extent first, then its cells. Calling sea() again at the top of a
        // loop turns the region's cells back to water, so land set for one case does not reach the
        // next.
        t->setup(r);
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            for (int x = r.x(); x < r.x() + r.width(); ++x)
                t->set_cell({x, y}, DT::WATER, 0, false, 3);
        }
    }
    // Rebuilds and runs a frame before reading, so a test may change cells between two calls and
    // get quads that match the new cells.
    std::vector<Quad> land(int d) {
        t->rebuild();
        tree.frame(0.016);
        return quads(t->land_row(d)->draw_list());
    }
    std::vector<Quad> water(int d) {
        t->rebuild();
        tree.frame(0.016);
        return quads(t->water_row(d)->draw_list());
    }
};

// r0 and r1 are the picture rows at the face's upper and lower edge, counted from the strip's own
// top; hi and lo are the same two edges in pixels above the cell's ground. The rock face of grass
// 42 over water reads 80, 122, 42, 0.
struct Face {
    QString area;
    double r0, r1, hi, lo;
};

// The faces on the lower-left side of cell (1, 1), in drawing order.
std::vector<Face> sw_faces(const std::vector<Quad>& qs) {
    std::vector<Face> out;
    // The left corner of a cell's diamond is level with its centre, so g minus a corner's y is
    // directly a height. Cell (0, 2) has to stay water: its lower-left faces would start at x =
    // -64 and pass the x test below.
    const double g = gy({1, 1});
    for (const Quad& q : qs) {
        if (q.area != "ROCK" && q.area != "DIRT" && q.area != "SANDF" && q.area != "LIP") continue;
        // Lower-left faces run from the left corner (x 0) to the bottom corner (x 64).
        if (q.p[0].x() > 1) continue;
        const QRect strip = q.area == "ROCK"    ? A::ROCK
                            : q.area == "DIRT"  ? A::DIRT
                            : q.area == "SANDF" ? A::SANDF
                                                : A::LIP;
        // Corners 0 and 3 are the upper and lower end of the face's left edge. Taking off the
        // strip's top makes the rows independent of where the strip sits in the atlas.
        out.push_back({q.area, q.px[0].y() - strip.y(), q.px[3].y() - strip.y(), g - q.p[0].y(),
                       g - q.p[3].y()});
    }
    return out;
}

}  // namespace

// Rock rows are tied to the ground: row = 122 - height, so a face from 42 down to 0 takes rows 80
// to 122. Dirt, the sand band and the lip count from the cliff's top instead, so dirt under a 16
// px band goes on at row 16.
TEST_F(Mesh, CliffColumnsPickTheirStripsAndRowsByKindAndDrop) {
    struct Case {
        const char* what;
        int kind, height, below;
        std::vector<Face> faces;
    };
    // The strip follows the whole drop, not what is left under the band: sand 42 over water drops
    // 42 and gets rock for its last 26 px, while sand 42 over 16 drops 26 and gets dirt. Where
    // rock repeats, the highest piece comes first and is the cut one: 300 - 2 * 122 leaves 56 px,
    // which are rows 66 to 122.
    const Case cases[] = {
        {"grass 42 over water: rock tied to height, and the lip",
         DT::GRASS,
         42,
         0,
         {{"ROCK", 80, 122, 42, 0}, {"LIP", 0, 16, 42, 26}}},
        {"sand 16: only its band", DT::SAND, 16, 0, {{"SANDF", 0, 16, 16, 0}}},
        {"sand 42: band, then rock",
         DT::SAND,
         42,
         0,
         {{"SANDF", 0, 16, 42, 26}, {"ROCK", 96, 122, 26, 0}}},
        {"sand 42 over 16: band, then dirt under it",
         DT::SAND,
         42,
         16,
         {{"SANDF", 0, 16, 42, 26}, {"DIRT", 16, 26, 26, 16}}},
        {"path 42 over 16: a drop of 26 is dirt", DT::PATH, 42, 16, {{"DIRT", 0, 26, 42, 16}}},
        {"path 42 over water: rock", DT::PATH, 42, 0, {{"ROCK", 80, 122, 42, 0}}},
        {"stone is rock at any height", DT::STONE, 16, 0, {{"ROCK", 106, 122, 16, 0}}},
        {"wet sand 6", DT::WET, 6, 0, {{"SANDF", 0, 6, 6, 0}}},
        {"grass 10: the lip stops at the drop",
         DT::GRASS,
         10,
         0,
         {{"DIRT", 0, 10, 10, 0}, {"LIP", 0, 10, 10, 0}}},
        {"stone 202: the rock strip's top rows repeat above 122",
         DT::STONE,
         202,
         0,
         {{"ROCK", 42, 122, 202, 122}, {"ROCK", 0, 122, 122, 0}}},
        {"stone 300: twice",
         DT::STONE,
         300,
         0,
         {{"ROCK", 66, 122, 300, 244}, {"ROCK", 0, 122, 244, 122}, {"ROCK", 0, 122, 122, 0}}},
    };
    for (const Case& c : cases) {
        sea({0, 0, 3, 3});
        t->set_cell({1, 1}, c.kind, c.height);
        // These neighbours lie in row 3, so their own quads stay out of the row 2 list; they only
        // shorten the drop. With below at 0 they stay water and the cliff runs down to 0.
        if (c.below > 0) {
            t->set_cell({1, 2}, DT::SAND, c.below);
            t->set_cell({2, 1}, DT::SAND, c.below);
        }
        const auto faces = sw_faces(land(2));
        // Asserted, not just expected, because the loop below indexes both lists with the same i.
        ASSERT_EQ(faces.size(), c.faces.size()) << c.what;
        for (size_t i = 0; i < faces.size(); ++i) {
            const Face &got = faces[i], &want = c.faces[i];
            EXPECT_EQ(got.area, want.area) << c.what << " face " << i;
            EXPECT_NEAR(got.r0, want.r0, 1e-3) << c.what << " face " << i;
            EXPECT_NEAR(got.r1, want.r1, 1e-3) << c.what << " face " << i;
            EXPECT_NEAR(got.hi, want.hi, 1e-3) << c.what << " face " << i;
            EXPECT_NEAR(got.lo, want.lo, 1e-3) << c.what << " face " << i;
        }
    }
}

TEST_F(Mesh, FacesAreLitBySideShadedDownwardAndTinted) {
    sea({0, 0, 3, 3});
    const Color red(1, 0, 0, 1);
    // After the height come the veil, the water depth, the variant, the flooded flag, the flood's
    // surface in pixels (-1 for sea level) and the tint.
    t->set_cell({1, 1}, DT::GRASS, 42, false, 0, 0, false, -1, red);
    const auto qs = land(2);
    const auto rock = of_area(qs, "ROCK");
    const auto lip = of_area(qs, "LIP");
    ASSERT_EQ(rock.size(), 2u);
    ASSERT_EQ(lip.size(), 2u);
    // Cliff faces take only 35 percent of the tint: red's zero channels come out as 1 - 0.35 =
    // 0.65.
    const Color side(1, 0.65f, 0.65f);
    // The lower edge darkens with the drop: 42 px gives a factor of about 0.935. Alpha is left as
    // it is.
    const float k = float(1 - 0.14 * 42.0 / 90.0);
    auto dark = [&](const Color& c) { return Color(c.r * k, c.g * k, c.b * k, c.a); };
    EXPECT_TRUE(near(rock[0].c[0], M::LIT_SW * side));
    EXPECT_TRUE(near(rock[0].c[2], dark(M::LIT_SW * side)));
    EXPECT_TRUE(near(rock[1].c[0], M::LIT_SE * side));
    EXPECT_TRUE(near(lip[0].c[0], M::LIT_SW * red)) << "lips take the full tint";
    EXPECT_TRUE(near(lip[1].c[0], M::LIT_SE * red));
    const auto top = of_area(qs, QString("top:%1").arg(A::GRASS_A));
    ASSERT_EQ(top.size(), 1u);
    for (const Color& c : top[0].c)
        EXPECT_TRUE(near(c, red));
}

TEST_F(Mesh, TopSlotsFollowKindAndVariant) {
    struct Case {
        int kind, variant, slot;
    };
    // NONE still draws a top, using the first sand picture. Variants do not map to slots in order:
    // for grass, 4 gives B, 2 gives C and 5 gives D.
    const Case cases[] = {
        {DT::GRASS, 0, A::GRASS_A}, {DT::GRASS, 4, A::GRASS_B}, {DT::GRASS, 5, A::GRASS_D},
        {DT::GRASS, 2, A::GRASS_C}, {DT::SAND, 3, A::SAND_C},   {DT::SAND, 1, A::SAND_B},
        {DT::NONE, 0, A::SAND_A},   {DT::WET, 7, A::WET},       {DT::STONE, 9, A::STONE_B},
        {DT::STONE, 8, A::STONE_A}, {DT::PATH, 6, A::PATH_B},   {DT::PATH, 7, A::PATH_A},
    };
    for (const Case& c : cases) {
        sea({0, 0, 3, 3});
        t->set_cell({1, 1}, c.kind, 16, false, 0, c.variant);
        const auto tops = of_area(land(2), QString("top:%1").arg(c.slot));
        EXPECT_EQ(tops.size(), 1u) << "kind " << c.kind << " variant " << c.variant;
    }
}

TEST_F(Mesh, OutlinesHighlightsAndCreasesFollowTheDrops) {
    sea({0, 0, 3, 3});
    t->set_cell({1, 1}, DT::GRASS, 42);
    auto lines = of_area(land(2), "LINE");
    // Drops on all four sides over open water: no creases (water is not dry).
    const Color hi = M::HILITE_GRASS, out = M::GRASS_OUT;
    // The order of the list is checked too, so drawing the same lines in another sequence fails
    // here.
    const Color want[] = {out, hi, out, hi, hi, hi, out, out, out.with_alpha(out.a * 0.55f)};
    const double width[] = {2.4, 1.8, 2.4, 1.8, 2.0, 2.0, 2.0, 2.0, 1.6};
    ASSERT_EQ(lines.size(), std::size(want));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(near(lines[i].c[0], want[i])) << "line " << i;
        // A line's quad is 1.5 px wider than its nominal width, so the 2.4 outline measures 3.9
        // from corner 0 to corner 3.
        EXPECT_NEAR(length(lines[i].p[0] - lines[i].p[3]), width[i] + 1.5, 1e-3) << "line " << i;
    }
    // The north outline runs from the top corner to the right corner of the lifted top.
    const QPointF top(64, gy({1, 1}) - 42);
    // Corners 0 and 3 straddle the line's start, and 1 and 2 its end, so their midpoints give the
    // points the line was drawn between.
    EXPECT_NEAR(length((lines[0].p[0] + lines[0].p[3]) / 2 - (top + QPointF(0, -32))), 0, 1e-3);
    EXPECT_NEAR(length((lines[0].p[1] + lines[0].p[2]) / 2 - (top + QPointF(64, 0))), 0, 1e-3);

    // A dry, lower south neighbour adds the crease where the cliff meets it.
    t->set_cell({1, 2}, DT::SAND, 16);
    // The drop to the south-west shrinks from 42 to 26, yet the nine earlier lines remain; the
    // crease is added after them, at the neighbour's height of 16.
    lines = of_area(land(2), "LINE");
    ASSERT_EQ(lines.size(), std::size(want) + 1);
    EXPECT_TRUE(near(lines.back().c[0], M::CREASE));
    EXPECT_NEAR(lines.back().p[0].y() + lines.back().p[3].y(), 2 * (gy({1, 1}) - 16), 1e-3);
}

TEST_F(Mesh, OnePixelStepsDrawFacesButNoLinesAndNoShadow) {
    sea({0, 0, 3, 3});
    // Only the sides: the diagonals (0, 2) and (2, 0) share the row and stay water.
    for (const Cell& c : {Cell{1, 0}, Cell{2, 1}, Cell{1, 2}, Cell{0, 1}})
        t->set_cell(c, DT::SAND, 16);
    // One pixel above its four sides: enough for the two south faces, too little for outlines,
    // highlights or creases.
    t->set_cell({1, 1}, DT::GRASS, 17);
    auto qs = land(2);
    EXPECT_TRUE(of_area(qs, "LINE").empty());
    EXPECT_EQ(of_area(qs, "DIRT").size(), 2u);

    // Now the neighbours are the higher ones, and the shading on this top again needs a step of
    // two pixels: 17 against 16 gives none, 18 against 16 gives one.
    t->set_cell({1, 1}, DT::GRASS, 16);
    t->set_cell({1, 0}, DT::SAND, 17);
    t->set_cell({0, 1}, DT::SAND, 18);
    qs = land(2);
    EXPECT_TRUE(of_area(qs, QString("top:%1").arg(A::AO_NE)).empty()) << "one pixel higher";
    EXPECT_EQ(of_area(qs, QString("top:%1").arg(A::AO_NW)).size(), 1u) << "two pixels higher";
}

TEST_F(Mesh, FoamEdgesComeFirstAndCornersOnlyWithoutEdges) {
    struct Case {
        const char* what;
        std::vector<Cell> dry;
        std::vector<int> foam;
    };
    // A dry diagonal gives corner foam only if neither side touching that corner has foam. In the
    // second case (1, 0) foams the north-east side, which touches both the top and the right
    // corner, so (0, 0) and (2, 0) add nothing.
    const Case cases[] = {
        {"top diagonal only", {{0, 0}}, {A::FOAMC_N}},
        {"north side swallows its corners", {{1, 0}, {0, 0}, {2, 0}}, {A::FOAM_NE}},
        {"all sides in order",
         {{1, 0}, {2, 1}, {1, 2}, {0, 1}},
         {A::FOAM_NE, A::FOAM_SE, A::FOAM_SW, A::FOAM_NW}},
        {"four corners in order",
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}},
         {A::FOAMC_N, A::FOAMC_E, A::FOAMC_S, A::FOAMC_W}},
    };
    for (const Case& c : cases) {
        sea({0, 0, 3, 3});
        for (const Cell& d : c.dry)
            t->set_cell(d, DT::SAND, 16);
        std::vector<int> got;
        for (const Quad& q : water(2)) {
            // Only the foam around (1, 1), whose surface centre is (64, 96); foam covers only
            // the part of the diamond its picture shows.
            const QPointF m = (q.p[0] + q.p[2]) / 2 - QPointF(64, 96);
            // Keeps quads whose middle falls strictly inside the diamond, 64 px to either side and
            // 32 up or down. The other two water cells of row 2 have their centres 128 px away,
            // which scores 2.
            if (std::abs(m.x()) / 64 + std::abs(m.y()) / 32 >= 1) continue;
            if (q.mode == M::FOAM) {
                got.push_back(q.slot);
                EXPECT_TRUE(near(q.c[0], Color::white())) << c.what;
            }
        }
        EXPECT_EQ(got, c.foam) << c.what;
    }
    // Land under the sea level or flooded is not dry.
    sea({0, 0, 3, 3});
    // With the sea at 20 the sand at 16 is submerged, and the sand at 42 is ruled out by its
    // flooded flag alone.
    t->set_water_px(20);
    t->set_cell({1, 0}, DT::SAND, 16);
    t->set_cell({0, 1}, DT::SAND, 42, false, 0, 0, true);
    for (const Quad& q : water(2))
        EXPECT_NE(q.mode, M::FOAM);
}

TEST_F(Mesh, WaterCornersShadeByDepthRecordsAndLand) {
    sea({0, 0, 3, 3});
    t->set_cell({0, 0}, DT::SAND, 16);
    t->set_cell({1, 1}, DT::WATER, 0, false, 1.0);
    const auto tops = of_area(water(2), QString("top:%1").arg(A::WATER));
    // Row 2 holds (0, 2), (1, 1), (2, 0): the middle one is second.
    ASSERT_EQ(tops.size(), 3u);
    const Quad& q = tops[1];
    // A corner averages the four cells that meet there, with land counted as depth 0.5. A mean of
    // 0.5 is fully SHALLOW and 2.5 or more fully DEEP: the top corner has 7.5 / 4 = 1.875 and
    // lands at 0.6875, the bottom corner has 10 / 4 = 2.5 and reaches 1.
    auto shade = [](double sum) {
        return M::SHALLOW.lerp(M::DEEP, float(std::clamp((sum / 4 - 0.5) / 2, 0.0, 1.0)));
    };
    EXPECT_TRUE(near(q.c[0], shade(0.5 + 3 + 3 + 1))) << "top corner: land, deep, deep, itself";
    EXPECT_TRUE(near(q.c[2], shade(1 + 3 + 3 + 3))) << "bottom corner";
    EXPECT_EQ(q.mode, M::WATER);
    // A corner at the region's edge counts the missing records as deepest water.
    const Quad& edge = tops[2];  // (2, 0)
    // Corner 1 is the right one, where three of the four cells lie outside the region. Counted as
    // land they would pull the mean down to 1.125 and the colour well away from DEEP.
    EXPECT_TRUE(near(edge.c[1], M::DEEP));
}

// The integer part of a coordinate carries flags and the fraction the place in the atlas: u gains
// 2 under the veil, v gains 2 for land, 4 for water and 6 for foam. A picture coordinate beyond 0
// to 1 would therefore read as another flag.
TEST_F(Mesh, TextureCoordinatesCarryVeilAndMode) {
    sea({0, 0, 3, 3});
    t->set_cell({1, 1}, DT::GRASS, 16, true);
    t->set_cell({0, 2}, DT::WATER, 0, true, 1);
    t->rebuild();
    tree.frame(0.016);
    for (const Vertex& v : t->land_row(2)->draw_list().vertices()) {
        EXPECT_GE(v.u, 2.0f) << "veiled: 2 across";
        EXPECT_LE(v.u, 3.0f);
        EXPECT_GE(v.v, 2.0f) << "land is mode 1, above the pictures' 0 to 1";
        EXPECT_LE(v.v, 3.0f);
    }
    // Water row 2: veiled water at (0, 2), open water at (2, 0), foam beside the land.
    const auto& v = t->water_row(2)->draw_list().vertices();
    // Vertices come four to a quad, so the loop steps by four and sorts a quad by its first
    // vertex. Cell (1, 1) is land, which leaves one veiled and one open water surface in this row.
    int veiled = 0, open = 0, foam = 0;
    for (size_t i = 0; i < v.size(); i += 4) {
        const bool fog = v[i].u >= 2;
        for (size_t k = i; k < i + 4; ++k) {
            EXPECT_EQ(v[k].u >= 2, fog) << "one quad, one veil";
            EXPECT_TRUE((v[k].v >= 4 && v[k].v <= 5) || (v[k].v >= 6 && v[k].v <= 7));
        }
        if (v[i].v >= 6) {
            ++foam;
        } else {
            ++(fog ? veiled : open);
        }
    }
    EXPECT_EQ(veiled, 1);
    EXPECT_EQ(open, 1);
    EXPECT_GE(foam, 1);
}

TEST_F(Mesh, DecorationsStandOnTheirPointMirroredOnRequest) {
    sea({0, 0, 3, 3});
    t->set_cell({1, 1}, DT::GRASS, 42);
    t->set_decor({1, 1}, DecorRecord{A::SHELL, QPointF(5, -3), true});
    auto decor = of_area(land(2), QString("decor:%1").arg(A::SHELL));
    ASSERT_EQ(decor.size(), 1u);
    const QRect src = A::decor_rect(A::SHELL);
    // Mirroring swaps the picture's left and right edge on the quad; the quad itself keeps its
    // place.
    EXPECT_NEAR(decor[0].px[0].x(), src.x() + 64, 1e-3) << "mirrored";
    EXPECT_NEAR(decor[0].px[1].x(), src.x(), 1e-3);
    // The upper left corner is the centre of the lifted top, plus the record's offset, minus the
    // anchor inside the picture.
    const QPointF corner = QPointF(64, gy({1, 1}) - 42) + QPointF(5, -3) - A::DECOR_ANCHOR;
    EXPECT_NEAR(length(decor[0].p[0] - corner), 0, 1e-3);

    // Not on flooded land, nor once the cell is water.
    t->set_cell({1, 1}, DT::GRASS, 42, false, 0, 0, true);
    EXPECT_TRUE(of_area(land(2), QString("decor:%1").arg(A::SHELL)).empty());
    t->set_cell({1, 1}, DT::WATER, 0);
    // With the last land cell gone the row's list has to be empty, so no quads from the earlier
    // build linger.
    EXPECT_TRUE(land(2).empty());
}

TEST_F(Mesh, FloodWaterStandsOnlyAboveTheLand) {
    sea({0, 0, 3, 3});
    t->set_cell({1, 1}, DT::GRASS, 42, false, 0, 0, true, -1);
    for (const Quad& q : land(2))
        EXPECT_NE(q.mode, M::WATER) << "sea-level flood under the land's top";

    // The flood stands at 50, 8 px above the top at 42. The neighbour at 60 hides its south-west
    // side, so only the side towards the open water at (2, 1) is drawn, before the surface.
    t->set_cell({1, 1}, DT::GRASS, 42, false, 0, 0, true, 50);
    t->set_cell({1, 2}, DT::SAND, 60);  // the south side is walled
    std::vector<Quad> water_quads;
    for (const Quad& q : land(2)) {
        if (q.mode == M::WATER) water_quads.push_back(q);
    }
    // One side face (east, lower) and the surface.
    ASSERT_EQ(water_quads.size(), 2u);
    EXPECT_TRUE(near(water_quads[0].c[0], M::FLOOD_SIDE_RIGHT));
    EXPECT_EQ(water_quads[1].slot, A::WATER);
    EXPECT_NEAR(water_quads[1].c[0].a, M::FLOOD_ALPHA, 1e-6);
    // Corner 2 is the diamond's bottom corner, 32 px below its centre, hence the 32 taken off.
    EXPECT_NEAR(water_quads[1].p[2].y() - 32, gy({1, 1}) - 50, 1e-3) << "at the flood's surface";
}

TEST_F(Mesh, OceanFramesTheRegionAtSeaLevel) {
    sea({0, 0, 2, 2});
    t->set_water_px(10);
    t->rebuild();
    tree.frame(0.016);
    const DrawList& dl = t->ocean()->draw_list();
    ASSERT_EQ(dl.vertices().size(), 24u);
    ASSERT_EQ(dl.indices().size(), 24u);
    for (const Vertex& v : dl.vertices()) {
        EXPECT_TRUE(near(v.c, M::DEEP));
        // The vertices share one texture point, so the ocean samples a single spot of the atlas
        // and its colour comes out even.
        EXPECT_NEAR(v.u, 908.0 / 1024, 1e-6);
        EXPECT_NEAR(v.v, 36.0 / 1024 + 2 * (M::WATER + 1), 1e-6) << "water is mode 2";
    }
    // Inner corners: the region's diamond, lifted by the sea level; the box 8000 px beyond.
    const QRectF b = dl.bounds();
    // The 2 by 2 diamond spans x from -64 to 192 and y from 0 to 128. The sea level of 10 lifts
    // only the y values, so the top edge is 0 - 10 - 8000.
    EXPECT_NEAR(b.top(), -10 - 8000, 1e-3);
    EXPECT_NEAR(b.bottom(), 128 - 10 + 8000, 1e-3);
    EXPECT_NEAR(b.left(), -64 - 8000, 1e-3);
    EXPECT_NEAR(b.right(), 192 + 8000, 1e-3);
    // An empty region has no diamond to frame, so the ocean drawn before must disappear as well.
    t->setup({0, 0, 0, 0});
    t->rebuild();
    tree.frame(0.016);
    EXPECT_TRUE(t->ocean()->draw_list().empty());
}
