// The expedition map's world build: terrain, shore, decor, jungle, pier and boat, volcano,
// camera bounds, the queries the avatars use, the scene root and its HUD connections, and
// starts a hostile server could send.

#include "map_fixture.hpp"

#include "expedition/expedition.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_atlas.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/island_relief.hpp"


namespace tavu::maptest {
namespace {

using DT = DioramaTerrain;

// Feeds one start and compares single cells of the built terrain with numbers worked out in
// advance, then asks the same cells through the queries the avatars use, so that drawing and
// walking rest on the same map.
TEST_F(MapTest, TheWorldBuildDrawsTheMapWithItsMarginAsWater) {
    start_run();
    ASSERT_TRUE(view->is_built());
    // The map's 12 cells a side get a margin of 5 all round: 5 + 12 + 5 = 22, so the region runs
    // from -5 to 16 and {16, 16} in the table is its last cell.
    EXPECT_EQ(view->terrain->region, QRect(-5, -5, 22, 22));
    // Margin cells are water with shore shading; land carries its level and tint.
    const struct {
        Cell c;
        int kind, height;
        int depth;  // times 100, for water
    } cells[] = {
        {{-5, -5}, DT::WATER, 0, 300},  {{-1, 5}, DT::WATER, 0, 200}, {{0, 5}, DT::WATER, 0, 100},
        {{1, 5}, DT::SAND, 16, 0},      {{2, 5}, DT::GRASS, 42, 0},   {{3, 3}, DT::GRASS, 82, 0},
        {{7, 4}, DT::STONE, 122, 0},    {{16, 16}, DT::WATER, 0, 300},
    };
    for (const auto& want : cells) {
        const DT::Record* r = view->terrain->record(want.c);
        ASSERT_TRUE(r) << want.c.x << "," << want.c.y;
        EXPECT_EQ(r->kind, want.kind) << want.c.x << "," << want.c.y;
        EXPECT_EQ(r->height, want.height) << want.c.x << "," << want.c.y;
        // The table holds 0 as depth for land cells, which is a filler and not an expectation, so
        // depth is compared for water alone.
        if (want.kind == DT::WATER) {
            EXPECT_EQ(r->depth, want.depth) << want.c.x << "," << want.c.y;
        }
    }
    EXPECT_EQ(view->terrain->record({3, 3})->tint, DT::pack_tint(ExpeditionView::JUNGLE_TINT));
    EXPECT_EQ(view->terrain->record({7, 4})->tint, DT::pack_tint(ExpeditionView::ROCK_TINT));
    // A tint of 0 is what plain grass carries, as opposed to the packed jungle and rock tints
    // above.
    EXPECT_EQ(view->terrain->record({2, 2})->tint, 0);
    EXPECT_FALSE(view->walkable({-1, 3}));
    EXPECT_FALSE(view->walkable({3, 3}));  // jungle
    EXPECT_FALSE(view->walkable({7, 4}));  // rock
    EXPECT_FALSE(view->walkable(BLOCKED_A));
    EXPECT_TRUE(view->walkable({2, 2}));
    EXPECT_EQ(view->level_at({3, 3}), 3);
    // A margin cell lies outside the terrain list; the query has to answer 0 for it and not index
    // with a negative coordinate.
    EXPECT_EQ(view->level_at({-3, 3}), 0);
    // Screen y grows downwards, so a cell 122 high is drawn 122 above its ground point.
    EXPECT_EQ(view->cell_local({7, 4}), DT::ground_local({7, 4}) - QPointF(0, 122));
    EXPECT_EQ(view->cell_local_f(QPointF(1.5, 0.5)), QPointF(128, 96));
}

TEST_F(MapTest, TileVariantsAndDecorUseTheMapsOwnSalts) {
    start_run();
    // The home island's relief has constants of the same names with other values.
    const std::int64_t seed = 4242;
    int decorated = 0;
    for (int y = -5; y < N + 5; ++y) {
        for (int x = -5; x < N + 5; ++x) {
            const DT::Record* r = view->terrain->record({x, y});
            ASSERT_TRUE(r);
            // The remainder keeps the variant within 0 to 999. The salt is written out here as a
            // number on purpose to the comparison: changing it in the view changes how every
            // existing seed looks, and this line then fails.
            EXPECT_EQ(r->variant, int(IslandRelief::hash_cell(seed ^ 8004065, x, y) % 1000u));
            decorated += view->terrain->decor({x, y}) != nullptr;
        }
    }
    EXPECT_GT(decorated, 0);
    // Never on a blocked cell, the pier, rock or water.
    for (Cell c : {BLOCKED_A, BLOCKED_B, PIER, Cell{7, 4}, Cell{8, 5}, Cell{0, 0}, Cell{-3, 2}})
        EXPECT_EQ(view->terrain->decor(c), nullptr) << c.x << "," << c.y;
    // One cell worked through by hand: its hash decides the decor and its offset.
    for (int y = 1; y < N - 1; ++y) {
        for (int x = 1; x < N - 1; ++x) {
            const Cell c{x, y};
            // The decor rule is checked on free grass; the two blocked cells are grass-independent
            // exceptions already covered by the list above.
            if (view->word_at(c) != ExpeditionView::GRASS || c == BLOCKED_A || c == BLOCKED_B)
                continue;
            const std::uint32_t h = IslandRelief::hash_cell(seed ^ 233573906, x, y);
            // Dividing by 2 to the 32nd maps the hash to 0 up to, but not including, 1. A hash of
            // 0x20000080 gives about 0.125: below 0.225, so there is decor, below 0.16, so it is a
            // tuft, and bit 7 is set, so it is flipped.
            const double r = double(h) / 4294967296.0;
            const DecorRecord* d = view->terrain->decor(c);
            EXPECT_EQ(d != nullptr, r < 0.225) << x << "," << y;
            if (!d) continue;
            if (r < 0.16) {
                EXPECT_LE(d->id, int(DioramaAtlas::TUFT_C));
            }
            EXPECT_EQ(d->flip, bool((h >> 7) & 1));
        }
    }
}

// Trees are told from bushes by their modulate colour, the one mark this test can count. With four
// jungle cells, one tree each and at most one bush each, the list holds between 4 and 8 objects.
TEST_F(MapTest, JungleCellsGrowATreeEachAndSomeABush) {
    start_run();
    int on_jungle = 0;
    for (const Ref<ExpMapObj>& o : view->jungle()) {
        ASSERT_TRUE(o);
        EXPECT_EQ(view->word_at(o->cell), ExpeditionView::JUNGLE);
        on_jungle += o->drawing->modulate() == Color(0.8f, 0.9f, 0.78f);
    }
    EXPECT_EQ(on_jungle, 4);  // the 2 × 2 jungle
    EXPECT_GE(view->jungle().size(), 4u);
    EXPECT_LE(view->jungle().size(), 8u);
}

TEST_F(MapTest, ThePierGetsPlanksAndTheBoatTheNearestWaterRunTouchingIt) {
    start_run();
    ExpMapObj* boat = view->boat();
    ASSERT_TRUE(boat);
    // Of the two 2 × 3 runs below the pier, the one straight below scores lower.
    EXPECT_EQ(boat->cell, (Cell{5, 11}));
    // The run is 2 wide and 3 deep from {5, 11}, so it covers x 5 to 6 and y 11 to 13. The boat is
    // placed at the ground point of its front cell {6, 13}, which already lies in the water margin
    // beyond the map.
    EXPECT_EQ(boat->position(), DT::ground_local({6, 13}));
    int planks = 0;
    for (const auto& c : view->fx_rows->cmds)
        planks += c.tag == "pier";
    EXPECT_EQ(planks, 6);
}

// Covers two ways to have no boat: a pier inland at {5, 5} with no water run touching it, and no
// pier at all, where the planks of the previous island must be gone too.
TEST_F(MapTest, APierWithoutWaterRoundItGetsNoBoat) {
    start_run(start_record(Json{{"pier", cell({5, 5})}}));
    EXPECT_EQ(view->boat(), nullptr);
    feed("exp.start", start_record(Json{{"pier", nullptr}, {"seed", 77}}));
    EXPECT_EQ(view->boat(), nullptr);
    EXPECT_TRUE(view->fx_rows->cmds.empty());
}

TEST_F(MapTest, AVolcanoStandsOnTheFrontRockOfAVolcanicIsland) {
    start_run(start_record(Json{{"kind", "volcanic"}}));
    auto* cone = qobject_cast<ExpFx::Cone*>(view->volcano());
    ASSERT_TRUE(cone);
    // The front rock is the one with the largest x + y. Of the 2 × 2 block that is {8, 5} with 13,
    // against 11 for {7, 4} and 12 for the other two.
    EXPECT_EQ(cone->position(), DT::ground_local({8, 5}));
    const QPointF centre = (DT::ground_local({7, 4}) + DT::ground_local({8, 4}) +
                            DT::ground_local({7, 5}) + DT::ground_local({8, 5})) /
                           4;
    // The base is relative to the cone's own position: the middle of the four rocks, lifted by the
    // rock height of 122, minus the front cell's ground point. Moving the position without the
    // base would shift the cone off its rocks.
    EXPECT_EQ(cone->base, centre - QPointF(0, 122) - DT::ground_local({8, 5}));
    EXPECT_DOUBLE_EQ(cone->half_w, 64 * 2 * 0.98);

    // Two rocks share the largest row: the first met row by row is the front.
    auto rows = island_rows();
    // With {8, 5} turned to grass, {8, 4} and {7, 5} tie at 12. Row 4 is read before row 5, so {8,
    // 4} wins.
    rows[5][8] = 'g';
    feed("exp.start", start_record(Json{{"kind", "volcanic"}, {"terrain", terrain_of(rows)},
                                        {"seed", 5}}));
    cone = qobject_cast<ExpFx::Cone*>(view->volcano());
    ASSERT_TRUE(cone);
    EXPECT_EQ(cone->position(), DT::ground_local({8, 4}));

    feed("exp.start", start_record(Json{{"seed", 6}}));
    EXPECT_EQ(view->volcano(), nullptr);
}

// Each cell less takes 128 from the width and 64 from the height. Six cells leave a width of 120,
// so five would leave -8 and the axis collapses to its middle, 64. At two cells the height would
// run from 52 to -4, which collapses to 24. Collapsing keeps left at or below right and top at or
// below bottom, as clamping needs.
TEST_F(MapTest, CameraBoundsShrinkTheMapAndCollapseAnAxisThatShrinksPastNothing) {
    const struct {
        int n;
        QRectF want;
    } cases[] = {
        {12, QRectF(QPointF(-380, 52), QPointF(508, 636))},
        {6, QRectF(QPointF(4, 52), QPointF(124, 252))},
        {5, QRectF(QPointF(64, 52), QPointF(64, 188))},  // 5 cells: no width left
        {2, QRectF(QPointF(64, 24), QPointF(64, 24))},   // nor any height
        {1, QRectF(QPointF(64, -8), QPointF(64, -8))},
    };
    for (const auto& c : cases) {
        const QRectF b = ExpeditionView::bounds_for(c.n);
        EXPECT_EQ(b, c.want) << c.n;
        EXPECT_LE(b.left(), b.right()) << c.n;
        EXPECT_LE(b.top(), b.bottom()) << c.n;
    }
    auto rows = std::vector<std::string>{"....", ".sg.", ".gs.", "...."};
    start_run(start_record(Json{{"size", 4}, {"terrain", terrain_of(rows)}, {"pier", nullptr},
                                {"blocked", Json::array()}}),
              snap_record(2000, {1, 1}, Json{{"water", water_bits(rows)}}));
    // Four cells are also too narrow for any width, so the left and right bounds are both 64 and
    // the camera has no other x to stand on.
    EXPECT_DOUBLE_EQ(view->camera->position().x(), 64);
}

TEST_F(MapTest, TheFirstSnapshotPlacesTheCameraOnTheOwnCellAtOnce) {
    feed("exp.start", start_record());
    make_view();
    view->_last_user_ms = 1e12;  // no follow: the placement alone
    feed("exp.snap", snap_record(2000));
    // The expected place goes through the same clamp as the camera, since a cell near the shore
    // may lie outside the bounds.
    EXPECT_EQ(view->camera->position(), view->camera->clamped(view->cell_local(START_CELL)));
    EXPECT_DOUBLE_EQ(view->camera->zoom_level(), 0.6);
    // A new island of the same room: the next snapshot jumps again, without easing.
    feed("exp.start", start_record(Json{{"seed", 99}, {"t0", 50000}}));
    feed("exp.snap", snap_record(51000, {2, 8}));
    EXPECT_EQ(view->camera->position(), view->camera->clamped(view->cell_local({2, 8})));
}

TEST_F(MapTest, RequestMoveSendsOnlyMapCellsAndWalksOnlyToWalkableOnes) {
    start_run();
    view->request_move({-1, 4});
    view->request_move({N, 2});
    view->request_move({3, 3});  // jungle: sent, without a local walk
    view->request_move({2, 7});
    // The two cells off the map were requested first, so had they been sent they would head this
    // list. Finding exactly {3, 3} and {2, 7}, in that order, shows that they were dropped.
    ASSERT_TRUE(wait_sent("exp.move", 2));
    const std::vector<Json> moves = sent("exp.move");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0]["cell"], cell({3, 3}));
    EXPECT_EQ(moves[1]["cell"], cell({2, 7}));
    ExpPlayer* me = view->own_player();
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->motion.is_moving());
    EXPECT_EQ(me->motion.path.back(), (Cell{2, 7}));
}

// Starts a server should never send, and the view stays empty or sane.
TEST_F(MapTest, HostileStartsLeaveAnEmptyViewAndNoCrash) {
    feed("exp.start", start_record(Json{{"size", 1e300}}));
    make_view();
    EXPECT_FALSE(view->is_built());
    EXPECT_EQ(view->terrain->row_count(), 0);
    // A snapshot can follow a start that was refused; it must find no island and still do no harm.
    feed("exp.snap", snap_record(2000));
    feed("exp.start", start_record(Json{{"size", 100000}, {"terrain", Json::array()}}));
    EXPECT_FALSE(view->is_built());
    EXPECT_EQ(view->size(), 0);
    EXPECT_TRUE(view->_players.empty());
    feed("exp.start", start_record(Json{{"size", -3}}));
    EXPECT_FALSE(view->is_built());

    // A short terrain list with words of the wrong kind: what is missing is water.
    Json words = Json::array({"sand", "grass", 5, nullptr, Json::array(), "sand"});
    feed("exp.start", start_record(Json{{"terrain", words}, {"seed", "x"}, {"pier", "here"}}));
    ASSERT_TRUE(view->is_built());
    EXPECT_EQ(view->word_at({0, 0}), ExpeditionView::SAND);
    EXPECT_EQ(view->word_at({2, 0}), ExpeditionView::WATER);
    // Entries count row by row, and a bad entry keeps its slot: index 5 is still cell {5, 0} after
    // four unusable words, so the later terrain does not slide along the row.
    EXPECT_EQ(view->word_at({5, 0}), ExpeditionView::SAND);
    EXPECT_EQ(view->word_at({6, 6}), ExpeditionView::WATER);
    // The seed "x" falls back to 1, and the pier "here" counts as no pier, hence no boat.
    EXPECT_EQ(view->seed(), 1);
    EXPECT_EQ(view->boat(), nullptr);
    feed("exp.snap", snap_record(3000));
}

TEST_F(MapTest, SeedsThatAreNoNumbersFallBackToOne) {
    // Values a harness can hand over in memory that no JSON text carries.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        // The record goes straight to the message handler, so the values arrive as they are.
        exp()->_on_message("exp.start", start_record(Json{{"seed", bad}, {"t0", bad}}));
        if (!view) make_view();
        frame();
        ASSERT_TRUE(view->is_built());
        EXPECT_EQ(view->seed(), 1);
        EXPECT_EQ(exp()->t0_ms(), 0.0);
    }
    const struct {
        Json v;
        int64_t want;
    } cases[] = {{Json(12.9), 12},          {Json(-12.9), -12},       {Json(1e300), 600},
                 {Json(-1e300), -600},      {Json("12"), 5},          {Json(true), 5},
                 {Json(nullptr), 5},        {Json(std::nan("")), 5},  {Json(INT64_MAX), 600}};
    // Fractions are cut towards zero, so -12.9 gives -12. Finite numbers beyond the range stop at
    // its ends, while text, booleans, null and NaN give the fallback 5. Nothing is parsed from
    // text, not even "12".
    for (const auto& c : cases)
        EXPECT_EQ(ExpRoom::read_int(&c.v, 5, -600, 600), c.want) << dump_json(c.v);
    EXPECT_EQ(ExpRoom::read_int(nullptr, 5), 5);
}

// A HUD stand-in offering some of the capabilities.
class FakeHud : public Node {
    Q_OBJECT
  public:
    FakeHud() : Node("FakeHud") {}
    std::vector<std::pair<QString, Cell>> calls;
    // Q_INVOKABLE enters the method in Qt's meta-object, where it can be found by name at run
    // time. The parameter type is spelled with its namespace because moc records it as written.
    // Classes with Q_OBJECT in a .cpp need the .moc include at the end.
    Q_INVOKABLE void show_cell_menu(tavu::Cell c, QPointF) { calls.emplace_back("cell", c); }
    // The id travels in the x of a cell so that both kinds of call fit one list and their order
    // shows; it is narrowed to int, which holds for the small id used here.
    Q_INVOKABLE void show_player_menu(qint64 id, QPointF) {
        calls.emplace_back("player", Cell{int(id), 0});
    }

  signals:
    void draw_requested();
    void focus_requested(tavu::Cell c);
    void move_requested(tavu::Cell c);
};

class DrawOnlyHud : public Node {
    Q_OBJECT
  signals:
    void draw_requested();
};

// Checks both directions of the wiring: signals of the HUD act on the view, and signals of the
// view reach the HUD's methods.
TEST_F(MapTest, TheSceneRootJoinsAHudByWhatItOffers) {
    feed("exp.start", start_record());
    auto* root = new Expedition();
    ASSERT_TRUE(root->view);
    // Holds whether or not a HUD scene is registered: the root has a HUD exactly when there is
    // one.
    EXPECT_EQ(bool(root->hud), SceneTree::has_scene(Expedition::HUD_SCENE));
    tree->root()->add_child(root);
    // The fixture's own pointer is set to the root's view, so that the checks below look at the
    // view which receives the messages.
    view = root->view;
    frame();
    feed("exp.snap", snap_record(2000));

    auto* hud = new FakeHud();
    tree->root()->add_child(hud);
    EXPECT_EQ(Expedition::connect_hud(hud, view), 6);
    emit hud->draw_requested();
    EXPECT_TRUE(view->is_drawing());
    // Drawing is ended again before the focus and move requests, so they are tried outside that
    // mode.
    view->cancel_draw();
    emit hud->focus_requested(Cell{2, 3});
    EXPECT_TRUE(view->camera->is_focusing());
    emit hud->move_requested(Cell{2, 2});
    ASSERT_TRUE(wait_sent("exp.move", 1));
    emit view->cell_long_pressed(Cell{4, 4}, QPointF());
    emit view->player_tapped(901, QPointF());
    ASSERT_EQ(hud->calls.size(), 2u);
    EXPECT_EQ(hud->calls[0].first, "cell");
    EXPECT_EQ(hud->calls[0].second, (Cell{4, 4}));
    EXPECT_EQ(hud->calls[1].first, "player");

    // A HUD with the draw button only: the rest stays unconnected, taps stay moves.
    auto* partial = new DrawOnlyHud();
    tree->root()->add_child(partial);
    // A second view outside the tree takes this connection, which leaves the first view's wiring
    // alone. As a local it is destroyed at the end of the test, and Qt drops its connections with
    // it.
    ExpeditionView lone;
    EXPECT_EQ(Expedition::connect_hud(partial, &lone), 1);
}

}  // namespace
}  // namespace tavu::maptest

#include "test_map_world.moc"
