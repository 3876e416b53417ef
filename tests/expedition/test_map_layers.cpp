// What the map draws for the visible layers, the tide water of each snapshot, the flood and lava
// schedules, lava, the x-ray tint and the attune fog.

#include "map_fixture.hpp"

#include "expedition/exp_fog.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_fx_nodes.hpp"

namespace tavu::maptest {
namespace {

using DT = DioramaTerrain;

// The row-set command drawn as a diamond on the cell, or none.
const ExpFx::GroundCmd* diamond_on(const ExpFx::Rows* rows, const ExpeditionView* v, Cell c,
                                   double scale) {
    // The diamond is recognised by its top corner, which depends on the scale. A wrong scale finds
    // nothing, so a check that a cell has no diamond proves something only with the scale the row
    // set really draws at, as used in a check that finds one.
    const QPointF top = ExpFx::iso_diamond(v->cell_local(c), scale)[0];
    for (const ExpFx::GroundCmd& g : rows->cmds) {
        if (g.t == "poly" && !g.pts.empty() && std::abs(g.pts[0].x() - top.x()) < 1e-6 &&
            std::abs(g.pts[0].y() - top.y()) < 1e-6) {
            return &g;
        }
    }
    return nullptr;
}

// Looks at direct children only. Nodes already queued for deletion count as well.
template <class T>
int count_of(Node* n) {
    int k = 0;
    for (Node* c : n->children())
        k += qobject_cast<T*>(c) != nullptr;
    return k;
}

// Both rows are included. The ten cells from x 1 to 10 are the land of a row, so rows 5 to 8 give
// 40.
std::vector<Cell> rows_of_land(int y0, int y1) {
    std::vector<Cell> out;
    for (int y = y0; y <= y1; ++y) {
        for (int x = 1; x <= 10; ++x)
            out.push_back({x, y});
    }
    return out;
}

// Sends layers and snapshots to the view and then reads its drawing commands, nodes and terrain
// records in place of pixels.
class LayerTest : public MapTest {
  protected:
    void layer(const std::string& name, const Json& data) {
        feed("exp.layer", Json{{"layer", name}, {"data", data}});
    }
    // A snapshot in which the own player wears and has attuned a layer.
    Json wearing(double t, const std::string& worn, Json extra = Json::object()) {
        // The own player has to be the first entry, so an extra that replaces the players must
        // keep it there. Being worn is not enough for a layer to show: without attuned the
        // talisman is still attuning.
        Json s = snap_record(t, START_CELL, extra);
        s["players"][0]["worn"] = worn;
        s["players"][0]["attuned"] = true;
        return s;
    }
};

TEST_F(LayerTest, TheFirstSnapshotFloodsQuietlyAndALaterOneStartsAtMost32Effects) {
    const std::vector<Cell> early = {{2, 2}, {3, 2}};
    start_run(start_record(),
              snap_record(2000, START_CELL, Json{{"water", water_bits(island_rows(), early)}}));
    EXPECT_EQ(view->flood_fx_started(), 0);
    EXPECT_TRUE(view->is_flooded({2, 2}));
    EXPECT_EQ(count_of<ExpFx::Ripple>(view->overlay), 0);
    // Kept from before the flood, to compare with after it.
    const int shallow = view->terrain->record({0, 5})->depth;

    std::vector<Cell> risen = early;
    for (Cell c : rows_of_land(5, 8))
        risen.push_back(c);  // 40 more, the blocked cells among them
    // The bits hold the whole water, so the two early cells are sent again. Only the 40 new ones
    // count as a change, and the own player stands at (5, 2), off the rows that flood.
    feed("exp.snap", snap_record(3000, {5, 2}, Json{{"water", water_bits(island_rows(), risen)}}));
    EXPECT_EQ(view->flood_fx_started(), 32);
    EXPECT_EQ(count_of<ExpFx::Ripple>(view->overlay), 32);
    // The limit of 32 holds for the effects alone. All 40 cells must be flooded in the records,
    // also the eight without a ripple.
    for (Cell c : rows_of_land(5, 8)) {
        EXPECT_TRUE(view->is_flooded(c)) << c.x << "," << c.y;
        const DT::Record* r = view->terrain->record(c);
        EXPECT_EQ(r->flooded, 1);
        EXPECT_EQ(r->flood_px, r->height + DT::FLOOD_EXTRA);
    }
    // Obstacles on flooded cells are hidden, not removed: the nodes can still be asked for.
    EXPECT_FALSE(view->obstacle_at(BLOCKED_A)->is_visible());
    EXPECT_FALSE(view->obstacle_at(BLOCKED_B)->is_visible());
    // The sea next to the shore keeps its shading.
    EXPECT_EQ(view->terrain->record({0, 5})->depth, shallow);
    EXPECT_FALSE(view->walkable({2, 6}));
}

TEST_F(LayerTest, AWaterChangeRedrawsOnlyTheRowsAroundTheChangedCells) {
    start_run();
    frame();
    // As the harness does: the bitset replaced in place, the water applied at once.
    const std::string bits = water_bits(island_rows(), {{4, 2}, {5, 2}});
    // Written straight into the client's state, past the snapshot path, so nothing is redrawn
    // until the call below.
    exp()->_water = *base64_decode(bits);
    view->_apply_water();
    // A row here is x + y, so (4, 2) and (5, 2) lie on 6 and 7. A diagonal neighbour changes both
    // x and y, which is why the neighbours reach two rows out, to 4 and 9, and the redraw with one
    // more ends at 3 and 10.
    for (int d = 0; d <= 24; ++d) {
        DT::Chunk* row = view->terrain->land_row(d);
        ASSERT_TRUE(row) << d;
        // Cells on rows 6 and 7, set again with their neighbours (rows 4 to 9), whose rows
        // are redrawn with the next one out on either side.
        EXPECT_EQ(row->needs_redraw(), d >= 3 && d <= 10) << d;
    }
    frame();
    // Dry again: drawn dry, no effect.
    exp()->_water = *base64_decode(water_bits(island_rows()));
    view->_apply_water();
    EXPECT_FALSE(view->is_flooded({4, 2}));
    EXPECT_EQ(view->terrain->record({4, 2})->flooded, 0);
    EXPECT_EQ(view->flood_fx_started(), 0);
}

TEST_F(LayerTest, TheFloodScheduleMarksTheCellsTheTideTakesNext) {
    start_run();
    Json steps = Json::array();
    // The list needs one entry for each cell of the map, row after row. Cells left at 255 draw no
    // mark, as (5, 2) shows.
    for (int i = 0; i < N * N; ++i)
        steps.push_back(255);
    // Returns a reference into the list, so the lines below write the steps in place.
    auto at = [&](Cell c) -> Json& { return steps[size_t(c.y * N + c.x)]; };
    at({2, 2}) = 1;
    at({3, 2}) = 2;
    at({4, 2}) = 3;
    at({6, 2}) = 0;
    at({0, 0}) = 1;  // water
    at({1, 5}) = 1;  // already flooded
    layer("sea", Json{{"flood_step", steps}});
    feed("exp.snap", snap_record(2500, START_CELL,
                                 Json{{"water", water_bits(island_rows(), {{1, 5}})}}));
    EXPECT_TRUE(view->flood_rows->cmds.empty()) << "the sea layer is not worn";

    // The layer arrived earlier and was kept. Wearing it is enough to show the marks, with no
    // second layer message.
    feed("exp.snap", wearing(3000, "sea", Json{{"water", water_bits(island_rows(), {{1, 5}})}}));
    // One step ahead gives the strong mark with an edge, two steps 0.36, and each step beyond that
    // takes another factor of 0.72, so three steps give 0.2592. Step 0 is not ahead any more, and
    // cells under water get no mark whatever their step.
    const struct {
        Cell c;
        std::optional<double> alpha;
        bool edge;
    } want[] = {
        {{2, 2}, 0.62, true},         {{3, 2}, 0.36, false},   {{4, 2}, 0.36 * 0.72, false},
        {{5, 2}, std::nullopt, false}, {{6, 2}, std::nullopt, false},
        {{0, 0}, std::nullopt, false}, {{1, 5}, std::nullopt, false},
    };
    for (const auto& w : want) {
        const ExpFx::GroundCmd* g = diamond_on(view->flood_rows, view, w.c, 0.98);
        EXPECT_EQ(g != nullptr, w.alpha.has_value()) << w.c.x << "," << w.c.y;
        if (!g || !w.alpha) continue;
        EXPECT_NEAR(g->col.a, *w.alpha, 1e-5) << w.c.x << "," << w.c.y;
        EXPECT_EQ(g->edge.has_value(), w.edge) << w.c.x << "," << w.c.y;
    }
    // The lookups above cover a few cells only. The total shows that nothing else is drawn on the
    // rest of the map.
    EXPECT_EQ(view->flood_rows->cmds.size(), 3u);

    // One tide step later the next cells stand out.
    Json later = wearing(4000, "sea", Json{{"water", water_bits(island_rows(), {{1, 5}})}});
    later["tide_step"] = 1;
    feed("exp.snap", later);
    // The mark goes by the step and not by the water: (2, 2) is still dry in this snapshot but its
    // step has come.
    EXPECT_EQ(diamond_on(view->flood_rows, view, {2, 2}, 0.98), nullptr);
    const ExpFx::GroundCmd* next = diamond_on(view->flood_rows, view, {3, 2}, 0.98);
    ASSERT_TRUE(next);
    // Step 2 is now one ahead, so the cell moves up from 0.36 to the strong mark.
    EXPECT_NEAR(next->col.a, 0.62, 1e-5);

    // A list shorter than the map draws nothing.
    layer("sea", Json{{"flood_step", Json::array({1, 1, 1})}});
    feed("exp.snap", later);
    EXPECT_TRUE(view->flood_rows->cmds.empty());
}

TEST_F(LayerTest, OnlyTheUnderLayerAloneTintsTheMapAsAnXray) {
    start_run();
    layer("under", Json{{"glows", Json::array({cell({2, 2})})},
                        {"bones", Json::array({Json{{"cell", cell({3, 2})}, {"dir", "e"}}})}});
    // Received but not worn. It must not show until the huddle below.
    layer("present", Json{{"grove", Json::array({cell({4, 4})})}});
    feed("exp.snap", wearing(3000, "under"));
    ASSERT_TRUE(view->is_xray());
    const Color obj = ExpeditionView::XRAY_OBJECTS, ground = ExpeditionView::XRAY_GROUND;
    EXPECT_EQ(view->objects->modulate(), obj);
    EXPECT_EQ(view->terrain->modulate(), ground);
    // A land row is drawn under the tint of the objects. Its own tint is therefore the ground tint
    // divided by the objects' tint, so that the two multiplied match the rest of the terrain.
    const Color row = view->terrain->land_row(4)->modulate();
    EXPECT_NEAR(row.r * obj.r, ground.r, 1e-5);
    EXPECT_NEAR(row.b * obj.b, ground.b, 1e-5);
    // The glow and the bones keep their own colours: the inverse of the objects' tint.
    int untinted = 0;
    for (const Ref<Node>& n : view->static_objects()) {
        auto* item = qobject_cast<CanvasItem*>(n.data());
        // An inverse of a tint darker than white is above 1, which tells these nodes from all the
        // others.
        if (!item || item->modulate().r <= 1.0f) continue;
        ++untinted;
        EXPECT_NEAR(item->modulate().r * obj.r, 1.0, 1e-5);
    }
    EXPECT_EQ(untinted, 2);
    // Row 5 is that of the bones at (3, 2).
    EXPECT_TRUE(view->fx_rows->row_node(5)) << "the bone arrow without art";

    // Huddling shows every received layer at once, without the x-ray.
    Json huddle = wearing(4000, "under");
    // The own player still wears the under layer, so it is the huddle that ends the x-ray.
    huddle["me"]["huddle"] = 1;
    feed("exp.snap", huddle);
    // Not the order of arrival: under was received first.
    std::vector<QString> want = {"present", "under"};
    EXPECT_EQ(view->visible_layers(), want);
    EXPECT_FALSE(view->is_xray());
    EXPECT_EQ(view->objects->modulate(), Color::white());
    EXPECT_TRUE(diamond_on(view->fx_rows, view, {4, 4}, 0.96)) << "the grove shows";
}

TEST_F(LayerTest, PresentShowsTheRealObstaclesAndANewLayerMessageRebuilds) {
    start_run();
    // Looks through the obstacle without a check, so use it only on cells where one stands.
    auto shape_of = [&](Cell c) { return qobject_cast<ExpFx::Shape*>(view->obstacle_at(c)->drawing); };
    ASSERT_TRUE(shape_of(BLOCKED_A));
    EXPECT_EQ(shape_of(BLOCKED_A)->color, Color::rgb(0x4C7A3A)) << "a bush without the talisman";
    // One obstacle replaces what stands on a blocked cell and one stands where the plain map has
    // none. BLOCKED_B is not in the list and stays a bush.
    layer("present", Json{{"obstacles", Json::array({Json{{"cell", cell(BLOCKED_A)}, {"kind", "palm"}},
                                                    Json{{"cell", cell({9, 9})}, {"kind", "boulder"}}})},
                          {"grove", Json::array({cell({2, 3})})}});
    feed("exp.snap", wearing(3000, "present"));
    EXPECT_EQ(shape_of(BLOCKED_A)->kind, "box");
    EXPECT_EQ(shape_of(BLOCKED_A)->color, Color::rgb(0x3F9A4A));
    EXPECT_EQ(shape_of({9, 9})->color, Color::rgb(0x8A8A92));
    EXPECT_EQ(shape_of(BLOCKED_B)->color, Color::rgb(0x4C7A3A));
    EXPECT_TRUE(diamond_on(view->fx_rows, view, {2, 3}, 0.96));
    EXPECT_FALSE(diamond_on(view->fx_rows, view, {5, 5}, 0.96));

    // The same layer again with other data: the overlays are built anew from it.
    layer("present", Json{{"grove", Json::array({cell({5, 5})})}});
    // No snapshot was fed after the message, so the message itself has to cause the rebuild.
    EXPECT_FALSE(diamond_on(view->fx_rows, view, {2, 3}, 0.96));
    EXPECT_TRUE(diamond_on(view->fx_rows, view, {5, 5}, 0.96));
    // The new data replaces the old as a whole. It names no obstacles, so the palm turns back into
    // a bush and the boulder at (9, 9) is gone.
    EXPECT_EQ(shape_of(BLOCKED_A)->color, Color::rgb(0x4C7A3A));
    EXPECT_EQ(view->obstacle_at({9, 9}), nullptr);
    int planks = 0;
    for (const auto& c : view->fx_rows->cmds)
        planks += c.tag == "pier";
    EXPECT_EQ(planks, 6) << "the pier stays through static rebuilds";
}

TEST_F(LayerTest, LavaNeverOnWaterHidesObstaclesAndBurstsOnTheFirstEightCells) {
    const std::vector<std::string> rows = island_rows();
    // One bit for each cell, row after row, lowest bit first, with the byte count rounded up. Cell
    // (2, 0) has index 2, which is byte 0 and bit 2, so the value 4.
    auto lava_bits = [&](const std::vector<Cell>& cells) {
        std::vector<uint8_t> bytes(size_t((N * N + 7) / 8), 0);
        for (Cell c : cells)
            bytes[size_t((c.y * N + c.x) / 8)] |= uint8_t(1u << ((c.y * N + c.x) % 8));
        return base64_encode(bytes);
    };
    start_run(start_record(Json{{"kind", "volcanic"}}),
              snap_record(2000, START_CELL, Json{{"lava", lava_bits({{2, 2}, {0, 0}, BLOCKED_A})}}));
    EXPECT_TRUE(diamond_on(view->lava_rows, view, {2, 2}, 0.99));
    EXPECT_FALSE(diamond_on(view->lava_rows, view, {0, 0}, 0.99)) << "water";
    // The six commands and the two glows belong to (2, 2) and BLOCKED_A. The cell on water adds to
    // neither.
    EXPECT_EQ(view->lava_rows->cmds.size(), 6u);
    EXPECT_EQ(view->glow_rows->cmds.size(), 2u);
    // Row 4 is that of (2, 2). The glow is added to what lies below it.
    ASSERT_TRUE(view->glow_rows->row_node(4));
    EXPECT_EQ(view->glow_rows->row_node(4)->material->blend, BlendMode::Add);
    EXPECT_FALSE(view->obstacle_at(BLOCKED_A)->is_visible());
    EXPECT_FALSE(view->walkable({2, 2}));

    // Twelve cells, the third of them off the map. It must not use up one of the eight places: the
    // 16 emitters are two for each of eight cells that can be placed.
    Json cells = Json::array();
    for (int i = 0; i < 12; ++i)
        cells.push_back(i == 2 ? Json::array({-1, 3}) : cell({1 + i % 10, 2 + i / 10}));
    // Only the difference counts, as the overlay may hold emitters from before the event.
    const int before = count_of<CpuParticles2D>(view->overlay);
    feed("exp.ev", Json{{"kind", "lava"}, {"cells", cells}});
    EXPECT_EQ(count_of<CpuParticles2D>(view->overlay) - before, 16);

    // A tropical island never draws lava, whatever the bits say.
    feed("exp.start", start_record(Json{{"seed", 3}}));
    // The same bit for (2, 2) that gave lava above, so only the kind of island differs.
    feed("exp.snap", snap_record(3000, START_CELL, Json{{"lava", lava_bits({{2, 2}})}}));
    EXPECT_TRUE(view->lava_rows->cmds.empty());
}

TEST_F(LayerTest, TheLavaScheduleWarnsOfTheNextStepsWhileUnderIsWorn) {
    start_run(start_record(Json{{"kind", "volcanic"}}));
    // The last four entries lack a step or a cell or are no objects at all. They are passed over
    // without spoiling the three good ones.
    layer("under", Json{{"lava_step", Json::array({Json{{"cell", cell({2, 2})}, {"step", 1}},
                                                   Json{{"cell", cell({3, 2})}, {"step", 2}},
                                                   Json{{"cell", cell({4, 2})}, {"step", 4}},
                                                   Json{{"cell", cell({5, 2})}},
                                                   Json{{"step", 1}}, 7, "x"})}});
    feed("exp.snap", wearing(3000, "under"));
    // Scaled like the flood marks with other base values: the cell four steps ahead is two beyond
    // the second, so 0.34 is multiplied by 0.72 twice, to about 0.176.
    const struct {
        Cell c;
        double alpha;
        bool edge;
    } want[] = {{{2, 2}, 0.6, true}, {{3, 2}, 0.34, false}, {{4, 2}, 0.34 * 0.72 * 0.72, false}};
    for (const auto& w : want) {
        const ExpFx::GroundCmd* g = diamond_on(view->sched_rows, view, w.c, 0.9);
        ASSERT_TRUE(g) << w.c.x;
        EXPECT_NEAR(g->col.a, w.alpha, 1e-5);
        EXPECT_EQ(g->edge.has_value(), w.edge);
    }
    int dots = 0;
    for (const auto& g : view->sched_rows->cmds)
        dots += g.t == "disc";
    EXPECT_EQ(dots, 2);  // one and two steps ahead
    // Three diamonds and two dots, so the bad entries drew nothing.
    EXPECT_EQ(view->sched_rows->cmds.size(), 5u);
}

TEST_F(LayerTest, TheScreenFogsWhileTheTalismanAttunesAndClearsOnceAttuned) {
    start_run();
    EXPECT_FALSE(view->fog->is_visible());
    // Worn but not attuned: this difference from wearing() is what brings the fog.
    Json attuning = snap_record(3000);
    attuning["players"][0]["worn"] = "past";
    feed("exp.snap", attuning);
    EXPECT_TRUE(view->fog->is_visible());
    run_for(0.3);
    attuning["t"] = 3300;
    feed("exp.snap", attuning);  // a snapshot mid-way does not hold it back
    // In all 0.65 s since the fog began. Had the snapshot in between started it anew, only 0.35 s
    // would have passed.
    run_for(0.35);
    EXPECT_DOUBLE_EQ(view->fog_amount(), 1.0);
    EXPECT_DOUBLE_EQ(view->fog->alpha(), 1.0);

    feed("exp.snap", wearing(4000, "past"));
    run_for(0.65);
    EXPECT_DOUBLE_EQ(view->fog_amount(), 0.0);
    // Hidden once clear, not just drawn with an alpha of zero.
    EXPECT_FALSE(view->fog->is_visible());

    // The private attune time alone fogs too.
    feed("exp.snap", snap_record(5000, START_CELL, Json{{"me", Json{{"attune_ms", 900}}}}));
    EXPECT_TRUE(view->is_attuning());
}

}  // namespace
}  // namespace tavu::maptest
