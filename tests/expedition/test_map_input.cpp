// Touches on the map (taps, long presses, players under the finger), draw mode, the sketch
// encoder and the limits of received sketches.

#include "map_fixture.hpp"

#include "world/camera_rig.hpp"

namespace tavu::maptest {
namespace {

using ExpSketch::Line;

// Records the view's touch signals in seen and checks them against the messages sent. Cells are
// turned into screen points through the view, so the tests do not depend on the camera's position
// or zoom.
class InputTest : public MapTest {
  protected:
    // Filled by the connections made in watch(). Assigning an empty Seen between cases clears the
    // records and leaves the connections in place.
    struct Seen {
        std::vector<std::pair<Cell, QPointF>> taps, long_presses;
        std::vector<std::pair<qint64, QPointF>> player_taps;
    } seen;

    // Call it once per view: a second call would connect again and record every touch twice. The
    // view is the context object, so the connections end with it.
    void watch() {
        QObject::connect(view, &ExpeditionView::cell_tapped, view,
                         [this](Cell c, QPointF p) { seen.taps.emplace_back(c, p); });
        QObject::connect(view, &ExpeditionView::cell_long_pressed, view,
                         [this](Cell c, QPointF p) { seen.long_presses.emplace_back(c, p); });
    }
    // The own player is the first entry and the mates follow. Player taps are not watched here,
    // because a listener on that signal changes what a tap does.
    void start_with_mates(const Json& mates = Json::array()) {
        Json players = Json::array({entry(ME, START_CELL)});
        for (const Json& m : mates)
            players.push_back(m);
        start_run(start_record(), snap_record(2000, START_CELL, Json{{"players", players}}));
        view->_last_user_ms = 1e12;  // the camera stays put
        frame();
        watch();
    }
    // A tap where a cell's top is drawn.
    QPointF on_screen(Cell c) const { return view->screen_of_cell(c); }
};

TEST_F(InputTest, ATapWalksToTheCellUnderTheFinger) {
    start_with_mates();
    // Taken before the touch, so the press, the release and the point reported by the signal can
    // be compared exactly.
    const QPointF at = on_screen({3, 6});
    touch(at, true);
    frame();
    touch(at, false);
    frame();
    ASSERT_EQ(seen.taps.size(), 1u);
    EXPECT_EQ(seen.taps[0].first, (Cell{3, 6}));
    EXPECT_EQ(seen.taps[0].second, at);
    ASSERT_TRUE(wait_sent("exp.move", 1));
    EXPECT_EQ(sent("exp.move")[0]["cell"], cell({3, 6}));
    // No snapshot has been fed since the tap, so the avatar sets off by itself and does not wait
    // for an answer.
    EXPECT_TRUE(view->own_player()->motion.is_moving());
}

TEST_F(InputTest, ALongPressFiresAtItsPressPointUnlessItDriftsOrAnotherFingerComes) {
    start_with_mates();
    // Measured once, before any case moves the camera. A firing case added after the drifting ones
    // would have to measure again, since the same point may then lie over another cell.
    const QPointF at = on_screen({3, 6});
    // The limit for drift lies between 13 and 15 px. At 13 px the camera already pans under the
    // finger, yet the cell and point reported must be those of the press.
    const struct {
        const char* name;
        double drift;
        bool second_finger;
        bool fires;
    } cases[] = {
        {"held still", 0, false, true},
        {"drifted 13 px while the camera pans", 13, false, true},
        {"drifted 15 px", 15, false, false},
        {"two fingers", 0, true, false},
    };
    for (const auto& c : cases) {
        seen = {};
        touch(at, true);
        if (c.drift > 0) drag(at + QPointF(c.drift, 0), QPointF(c.drift, 0));
        if (c.second_finger) touch(at + QPointF(100, 0), true, 1);
        // Long enough for a long press to fire while the finger is still down. The release comes
        // after the check.
        run_for(0.5);
        ASSERT_EQ(seen.long_presses.size(), c.fires ? 1u : 0u) << c.name;
        if (c.fires) {
            EXPECT_EQ(seen.long_presses[0].first, (Cell{3, 6})) << c.name;
            EXPECT_EQ(seen.long_presses[0].second, at) << c.name << ": the press point";
        }
        // All fingers are lifted before the next case, or it would start with a touch left over
        // from this one.
        if (c.second_finger) touch(at + QPointF(100, 0), false, 1);
        touch(at + QPointF(c.drift, 0), false);
        frame();
        EXPECT_TRUE(seen.taps.empty()) << c.name << ": no move after a long press or a drag";
    }
    // Moves go out with some delay, as wait_sent shows elsewhere, so the check for none has to let
    // some time pass first.
    run_for(0.3);
    EXPECT_TRUE(sent("exp.move").empty());
}

TEST_F(InputTest, ATapOnAnotherPlayerOpensItsMenuOnlyWhenSomeoneListens) {
    start_with_mates(Json::array({entry(8, {3, 6})}));
    // 30 px above the cell's top, on the body of the avatar standing there. The ground under the
    // finger is still a cell that can take the tap.
    const QPointF at = on_screen({3, 6}) - QPointF(0, 30);
    touch(at, true);
    touch(at, false);
    frame();
    // With nothing connected to player_tapped the tap falls through to the cell and becomes an
    // ordinary move.
    ASSERT_EQ(seen.taps.size(), 1u) << "no HUD: the tap moves the own avatar";
    EXPECT_TRUE(wait_sent("exp.move", 1));

    std::vector<qint64> menus;
    // The connection is the only thing that changes between the two taps. The same touch now goes
    // to the player, and the count of cell taps stays at one.
    QObject::connect(view, &ExpeditionView::player_tapped, view,
                     [&](qint64 id, QPointF) { menus.push_back(id); });
    touch(at, true);
    touch(at, false);
    frame();
    EXPECT_EQ(menus, std::vector<qint64>{8});
    EXPECT_EQ(seen.taps.size(), 1u);
}

TEST_F(InputTest, OfTwoPlayersUnderTheFingerTheNearerUpperBodyWins) {
    // (4, 7) is one step further in both x and y. Sideways the steps cancel out and downwards they
    // add up, so 9 stands straight below 8, 64 px lower at zoom 1.
    start_with_mates(Json::array({entry(8, {3, 6}), entry(9, {4, 7})}));
    const double z = view->camera->zoom_level();
    const QPointF upper = view->objects->to_screen(view->_players[8]->feet());
    const QPointF lower = view->objects->to_screen(view->_players[9]->feet());
    ASSERT_NEAR(lower.y() - upper.y(), 64 * z, 1);
    EXPECT_EQ(view->player_at_screen(upper - QPointF(0, 55 * z)), 8);
    // Only 3 px from the feet of 8, but 9 wins: distance is measured to the upper body, and at
    // zoom 1 this point is 67 px above the feet of 9, where its upper body is closer than that of
    // 8.
    EXPECT_EQ(view->player_at_screen(upper - QPointF(0, 3)), 9);
    EXPECT_EQ(view->player_at_screen(upper + QPointF(200, 0)), -1);
    EXPECT_EQ(view->player_at_screen(view->objects->to_screen(view->own_player()->feet()) -
                                     QPointF(0, 50 * z)),
              -1)
        << "never the own avatar";
}

TEST_F(InputTest, AStrokeInDrawModeIsSentFromTheOwnBlockTop) {
    start_with_mates();
    std::vector<std::pair<Cell, Json>> finished;
    QObject::connect(view, &ExpeditionView::draw_finished, view,
                     [&](Cell c, const Json& s) { finished.emplace_back(c, s); });
    view->begin_draw();
    // While drawing, the camera must not take the drags, or the map would pan under the stroke.
    EXPECT_FALSE(view->camera->input_enabled);
    // This point becomes (0, 0) of the sketch. Every offset below is multiplied by the zoom, so
    // the numbers sent are map pixels and come out the same at any zoom.
    const QPointF top = view->objects->to_screen(view->block_top(START_CELL));
    const double z = view->camera->zoom_level();
    touch(top, true);
    for (int i = 1; i <= 20; ++i)
        drag(top + QPointF(6 * i, 0) * z, QPointF(6, 0) * z);
    // With the 20 short drags to the right this makes one corner. The points along the straight
    // part go, and only the start, the corner and the end are sent.
    drag(top + QPointF(120, 60) * z, QPointF(0, 60) * z);
    EXPECT_TRUE(view->preview());
    touch(top + QPointF(120, 60) * z, false);
    frame();
    // Lifting the finger ends draw mode and gives the camera its input back, with no further call
    // needed.
    EXPECT_FALSE(view->is_drawing());
    EXPECT_TRUE(view->camera->input_enabled);
    ASSERT_TRUE(wait_sent("exp.draw", 1));
    const Json d = sent("exp.draw")[0];
    EXPECT_EQ(d["cell"], cell(START_CELL));
    EXPECT_EQ(d["strokes"], Json::parse("[[[0,0],[120,0],[120,60]]]"));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].second, d["strokes"]);
    // The preview outlives the stroke for a moment and is gone by now.
    run_for(0.6);
    EXPECT_EQ(view->preview(), nullptr);

    // A finger that never lifts: the capture stops growing, the sketch is the same.
    view->begin_draw();
    touch(top, true);
    // Sweeps across 240 px over and over with a 3 px jitter, so neighbouring points differ and the
    // capture really fills up.
    for (int i = 1; i <= 6000; ++i) {
        const QPointF p = top + QPointF(std::fmod(6.0 * i, 240.0), 3 * (i % 2)) * z;
        drag(p, QPointF(6, 0) * z);
    }
    // Exactly the limit: points past it are dropped while the finger goes on, and the release
    // still sends a sketch.
    EXPECT_EQ(view->stroke().size(), ExpeditionView::CAPTURE_MAX);
    touch(top, false);
    frame();
    ASSERT_TRUE(wait_sent("exp.draw", 2));
    EXPECT_LE(sent("exp.draw")[1]["strokes"][0].size(), 40u);

    // A tap in draw mode is a stroke of one point: nothing is sent, draw mode ends.
    view->begin_draw();
    touch(top, true);
    touch(top, false);
    frame();
    EXPECT_FALSE(view->is_drawing());
    // Time for a sketch to go out if there were one. The count stays at the two sent before.
    run_for(0.3);
    EXPECT_EQ(sent("exp.draw").size(), 2u);
    EXPECT_TRUE(seen.taps.empty()) << "draw mode takes no taps";
}

Line line_of(std::initializer_list<std::pair<double, double>> pts) {
    Line l;
    for (auto [x, y] : pts)
        l.emplace_back(x, y);
    return l;
}

// Each point has the origin taken off, is rounded to whole pixels and clamped to 256 either way.
// Only then is the line simplified, and resampled if more than 40 points are left.
TEST(SketchEncoder, RoundsClampsThenSimplifiesAndResamples) {
    Line straight, zigzag;
    for (int i = 0; i < 100; ++i)
        straight.emplace_back(100 + 2 * i, 50 + i);
    // Each peak is 60 px from the next, so simplifying cannot thin the line down and the
    // resampling has to do it. It starts at (-200, -30) and ends with i = 119 at (157, 30).
    for (int i = 0; i < 120; ++i)
        zigzag.emplace_back(-200 + 3 * i, i % 2 ? 30 : -30);
    const QPointF o(100, 50);
    // In the clamp case 300, 400 and 300 all become 256, so the middle point lies on the line and
    // goes. Simplified first, the 100 px bump would have kept its point. In the rounding case,
    // half to even would give 0 and 10 in place of 1 and 11.
    const struct {
        const char* name;
        std::vector<Line> lines;
        QPointF origin;
        Json want;
    } cases[] = {
        {"a straight stroke keeps its ends", {straight}, o, Json::parse("[[[0,0],[198,99]]]")},
        {"clamped to the square before simplifying: the bump flattens",
         {line_of({{0, 300}, {100, 400}, {200, 300}})},
         {},
         Json::parse("[[[0,256],[200,256]]]")},
        {"halves round away from zero",
         {line_of({{0.5, -0.5}, {10.5, -10.5}})},
         {},
         Json::parse("[[[1,-1],[11,-11]]]")},
        {"a stroke of one point is dropped", {line_of({{3, 3}})}, {}, Json::array()},
        {"at most three strokes",
         {line_of({{0, 0}, {9, 0}}), line_of({{0, 1}, {9, 1}}), line_of({{0, 2}, {9, 2}}),
          line_of({{0, 3}, {9, 3}})},
         {},
         Json::parse("[[[0,0],[9,0]],[[0,1],[9,1]],[[0,2],[9,2]]]")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpeditionView::build_strokes(c.lines, c.origin), c.want) << c.name;

    const Json z = ExpeditionView::build_strokes({zigzag}, {});
    ASSERT_EQ(z.size(), 1u);
    // The resampled line keeps both ends of the stroke, so the last point is exactly that of the
    // input.
    ASSERT_EQ(z[0].size(), 40u) << "resampled to exactly 40";
    EXPECT_EQ(z[0][0], Json::parse("[-200,-30]"));
    EXPECT_EQ(z[0][39], Json::parse("[157,30]"));
}

TEST(SketchEncoder, SimplificationKeepsTheFirstOfEquallyFarPoints) {
    EXPECT_EQ(ExpeditionView::_rdp(line_of({{0, 0}, {5, 9}}), 5), line_of({{0, 0}, {5, 9}}));
    // Two interior points equally far: the first splits (the other would keep (6, 10)).
    const Line peaks = line_of({{0, 0}, {2, 10}, {4, 0}, {6, 10}, {8, 0}});
    // Both peaks are 10 from the chord. After the split at (2, 10), the points (4, 0) and (6, 10)
    // are each about 3.4 from the line to (8, 0), under the tolerance of 5, so both go.
    EXPECT_EQ(ExpeditionView::_rdp(peaks, 5), line_of({{0, 0}, {2, 10}, {8, 0}}));
    // The bump is 4 high, less than the tolerance, so only the ends stay.
    EXPECT_EQ(ExpeditionView::_rdp(line_of({{0, 0}, {2, 4}, {4, 0}}), 5), line_of({{0, 0}, {4, 0}}));
    // A segment shorter than 0.01 px measures from its first point.
    EXPECT_EQ(ExpeditionView::_rdp(line_of({{0, 0}, {0, 8}, {0, 0}}), 5),
              line_of({{0, 0}, {0, 8}, {0, 0}}));
    // A long capture, as a finger gives it, without recursion.
    Line spiral;
    for (int i = 0; i < 50000; ++i)
        spiral.emplace_back(i * std::cos(i * 0.01), i * std::sin(i * 0.01));
    EXPECT_GT(ExpeditionView::_rdp(spiral, 5).size(), 2u);
}

TEST(SketchReader, AReceivedSketchIsHeldToTheWireLimits) {
    // The two entries that are no points are skipped and take up none of the 40 places: the first
    // point read is (0, -900), clamped to -256.
    Json first = Json::array();
    first.push_back("no point");
    first.push_back(Json::array({1}));
    for (int i = 0; i < 1000; ++i)
        first.push_back(Json::array({i, -900}));
    const Json strokes = Json::array(
        {first, Json::array({Json::array({0, 0})}), Json::array({Json::array({1, 1}), Json::array({2, 2})}),
         Json::array({Json::array({5, 5}), Json::array({6, 6})}), "x"});
    const std::vector<Line> lines = ExpSketch::read_strokes(strokes);
    // The limit of three counts strokes as they come, before short ones are dropped. The stroke of
    // one point uses up a place, so the fourth stroke is not read although only two are kept.
    ASSERT_EQ(lines.size(), 2u) << "the first three strokes, one of them too short";
    ASSERT_EQ(lines[0].size(), 40u);
    EXPECT_EQ(lines[0][0], QPointF(0, -256));
    // The reader cuts a long stroke after 40 points. It does not resample as the encoder does, or
    // the last point would be far to the right of 39.
    EXPECT_EQ(lines[0][39], QPointF(39, -256));
    EXPECT_EQ(lines[1], line_of({{1, 1}, {2, 2}}));
    EXPECT_TRUE(ExpSketch::read_strokes(Json("strokes")).empty());
}

TEST_F(InputTest, AReceivedSketchShowsAtTheSendersBlockTopForTwentySeconds) {
    start_with_mates();
    Json big = Json::array();
    for (int s = 0; s < 5; ++s) {
        Json stroke = Json::array();
        for (int i = 0; i < 500; ++i)
            stroke.push_back(Json::array({i, s * 10}));
        big.push_back(stroke);
    }
    // Sender 8 is not on the map here, so the cell in the message alone decides where the sketch
    // stands.
    feed("exp.msg", Json{{"kind", "draw"}, {"from", 8}, {"cell", cell({2, 2})}, {"strokes", big}});
    Node2D* sketch = nullptr;
    for (Node* n : view->objects->children()) {
        if (n->property("sketch").toBool()) sketch = qobject_cast<Node2D*>(n);
    }
    ASSERT_TRUE(sketch);
    // The node itself sits at 32 + 128 - 0.6 = 159.4, not at the block top. Its first child makes
    // up the difference, so the two offsets have to change together.
    EXPECT_DOUBLE_EQ(sketch->position().y(), 32 + 32 * 4 - 0.6);
    auto* origin = qobject_cast<Node2D*>(sketch->child(0));
    EXPECT_EQ(sketch->position() + origin->position(), view->block_top({2, 2}));
    EXPECT_EQ(origin->child_count(), 6) << "three strokes, shadow and ink each";
    // A QPointer turns null when the node is deleted, so it can be tested after the sketch has
    // gone.
    QPointer<Node2D> alive(sketch);
    // Still at full strength after 15.9 s. At 20.2 s in all the node must be deleted and not
    // merely faded out.
    run_for(15.9);
    ASSERT_TRUE(alive);
    EXPECT_DOUBLE_EQ(alive->alpha(), 1.0);
    run_for(4.3);
    EXPECT_FALSE(alive);
}

}  // namespace
}  // namespace tavu::maptest
