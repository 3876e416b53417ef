// The effects kit: its helpers, ground drawings and rows, placeholder figures, and the timed
// effect nodes on a driven clock, checked on their recorded draw lists.

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_fx_nodes.hpp"

#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>

namespace tavu {
namespace {

using namespace ExpFx;

// A power of two, so frame times add up without rounding error: 160 frames are exactly 2.5 s, and
// a test can check the very frame on which a time is reached.
constexpr double DT = 1.0 / 64;

// Every vertex a finite number: nothing divided by zero.
bool finite(const DrawList& dl) {
    // An infinite or NaN coordinate fails the check, but an empty draw list passes it. A caller
    // that also needs something drawn has to check the triangle count as well.
    for (const Vertex& v : dl.vertices()) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    }
    return true;
}

// A scene of one layer under the root, driven by hand: nothing moves until a test calls run() or
// tree.frame().
struct Stage {
    SceneTree tree;
    Node2D* layer = new Node2D("Layer");
    Stage() { tree.root()->add_child(layer); }
    // Returns the node with its own type, so a test can set its fields after adding it and before
    // the first frame.
    template <class T>
    T* add(T* n) {
        layer->add_child(n);
        return n;
    }
    void run(double seconds) {
        // Time is rounded to whole frames: 0.1 s is 6.4 frames and runs 6, 0.9 s is 57.6 and runs
        // 58. Expected times must leave room for half a frame.
        for (int i = 0; i < int(std::lround(seconds / DT)); ++i)
            tree.frame(DT);
    }
};

TEST(ExpFxHelpers, DiamondsFlagsWordsAndTranslations) {
    // The corners come in the order top, right, bottom, left. At scale 0.5 they lie 32 across and
    // 16 up or down from the centre, half of the full cell's 64 and 32.
    const auto d = iso_diamond({0, 0}, 0.5);
    EXPECT_EQ(d[0], QPointF(0, -16));
    EXPECT_EQ(d[1], QPointF(32, 0));
    EXPECT_EQ(d[2], QPointF(0, 16));
    EXPECT_EQ(d[3], QPointF(-32, 0));
    // At the default scale the right corner lies 64 from the centre: 64 + 64 = 128.
    EXPECT_EQ(iso_diamond({64, 32})[1], QPointF(128, 32));

    // Any number but zero counts, negative ones too. Strings, arrays, objects and null are false
    // even when they hold something, unlike in many script languages.
    for (const Json& yes : {Json(1.0), Json(true), Json(-3)})
        EXPECT_TRUE(truthy(yes)) << yes.dump();
    for (const Json& no : {Json(0), Json(0.0), Json("yes"), Json::array({3, 4}), Json(nullptr),
                           Json(false), Json::object()})
        EXPECT_FALSE(truthy(no)) << no.dump();

    // The word ends at the first punctuation mark or space, so a dotted key gives its first part;
    // leading spaces are skipped.
    EXPECT_EQ(first_word("HOP!"), "HOP");
    EXPECT_EQ(first_word("exp.fx.bonk"), "exp");
    EXPECT_EQ(first_word("cold"), "cold");
    EXPECT_EQ(first_word("  big wave "), "big");
    // Without spaces between words, a full-width mark ends the first one.
    EXPECT_EQ(first_word(QString::fromUtf8("熱い！お宝はすぐ近く。")), QString::fromUtf8("熱い"));
    EXPECT_EQ(first_word(QString::fromUtf8("温暖，宝藏不远。")), QString::fromUtf8("温暖"));
    // A key without a translation in any catalogue (the map's own words have some).
    EXPECT_EQ(pretty("exp.fx.no_such_word", "BONK!"), "BONK!");
}

TEST(ExpFxHelpers, PeerTextLosesControlsAndBidiOverridesAndIsCapped) {
    // U+202E reverses the direction of the text after it; it goes along with the line break and
    // the bell character, and the letters around it close up.
    EXPECT_EQ(plain_text(QString("Al\u202Eice\n\x07"), 20), "Alice");
    // The isolates U+2066 and U+2069 and the invisible mark U+200F are dropped too, not just the
    // overrides.
    EXPECT_EQ(plain_text(QString("\u2066x\u2069y\u200F"), 20), "xy");
    EXPECT_EQ(plain_text("abcdefgh", 3), "abc");
    // A surrogate pair is one character, never cut in half.
    const QString crab = QString::fromUtf8("\xF0\x9F\xA6\x80");
    // Each crab takes two UTF-16 units, so a cap of 2 keeps four units. Counting units instead
    // would leave one crab.
    EXPECT_EQ(plain_text(crab + crab + crab, 2), crab + crab);
    EXPECT_EQ(plain_text(QString(QChar(0xD83E)) + "a", 5), "a") << "a lone half is dropped";
}

TEST(ExpFxGround, DotsCarryTheirSpacingAcrossCorners) {
    // The line is 10 long to the corner and 20 after it. Dots lie 14 and 28 along it: 10 + 4 gives
    // (10, 4), 10 + 18 gives (10, 18). The next would be at 42, past the end at 30, and the start
    // gets no dot.
    const QPointF line[3] = {{0, 0}, {10, 0}, {10, 20}};
    const auto dots = Prim::dot_points(line, 14);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_NEAR(dots[0].x(), 10, 1e-9);
    EXPECT_NEAR(dots[0].y(), 4, 1e-9);
    EXPECT_NEAR(dots[1].y(), 18, 1e-9);
    // A line without length has no direction to step in, and a spacing of 0 would never get on;
    // both must give no dots.
    const QPointF stuck[2] = {{5, 5}, {5, 5}};
    EXPECT_TRUE(Prim::dot_points(stuck, 14).empty());
    EXPECT_TRUE(Prim::dot_points(line, 0).empty());
}

TEST(ExpFxGround, CommandsDrawPlainPrimitivesAndNothingForTooFewPoints) {
    Stage s;
    auto* g = s.add(new GroundFx());
    // Sets just the type and colour, so each command below differs in the points or radius that
    // matter to it.
    auto cmd = [](std::string t) {
        GroundCmd c;
        c.t = std::move(t);
        c.col = Color(1, 0, 0);
        return c;
    };
    GroundCmd poly = cmd("poly");
    poly.pts = {{0, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}};
    GroundCmd disc = cmd("disc");
    disc.r = 4;
    // Two points span no area, so this one adds no triangles.
    GroundCmd thin = cmd("poly");
    thin.pts = {{0, 0}, {1, 1}};
    // An unknown type is passed over even though it has enough points for a triangle.
    GroundCmd odd = cmd("spiral");
    odd.pts = {{0, 0}, {10, 10}, {20, 0}};
    g->cmds = {poly, disc, thin, odd};
    s.tree.frame(DT);
    // A five-point fan is three triangles; an octagon is three quads.
    EXPECT_EQ(g->draw_list().triangle_count(), 3u + 6u);
    // With absolute set, the commands are in the parent's coordinates although the draw list stays
    // in the node's own. A disc at 0 therefore lies at -100 in the list once the node stands at x
    // = 100.
    g->absolute = true;
    g->set_position({100, 50});
    g->cmds = {disc};
    // The earlier frame has already recorded a list, so a redraw is asked for after the fields
    // change.
    g->queue_redraw();
    s.tree.frame(DT);
    EXPECT_NEAR(g->draw_list().bounds().center().x(), -100, 1e-3);
}

TEST(ExpFxRows, RowsFollowTheirCommandsAndAFreedRowIsReplaced) {
    Stage s;
    auto* host = s.add(new Node2D("Host"));
    auto* rows = s.add(new Rows("Lava"));
    // The row nodes become children of this host, not of the Rows node, so their lifetime, their
    // tint and their removal have to be managed by Rows itself.
    rows->host = host;
    auto at_row = [](int row) {
        GroundCmd c;
        c.t = "disc";
        c.r = 3;
        c.row = row;
        return c;
    };
    rows->cmds = {at_row(3), at_row(4)};
    rows->sync();
    // QPointers turn null when their node is deleted, which lets the test see whether a row was
    // freed or kept.
    QPointer<GroundFx> r3 = rows->row_node(3), r4 = rows->row_node(4);
    ASSERT_TRUE(r3 && r4);
    EXPECT_EQ(r4->name(), "LavaRow4");
    // Row 4 stands at 32 + 128 - 0.5 = 159.5, half a pixel short of the full row line.
    EXPECT_EQ(r4->position(), QPointF(0, 32 + 32 * 4 - 0.5));
    EXPECT_TRUE(r4->absolute);

    // Row 3 loses its last command, row 4 stays, and row 5 appears with two commands that must
    // share one node.
    rows->cmds = {at_row(4), at_row(5), at_row(5)};
    rows->sync();
    s.tree.frame(DT);
    EXPECT_FALSE(r3) << "freed";
    EXPECT_EQ(rows->row_node(4), r4.data()) << "kept";
    ASSERT_TRUE(rows->row_node(5));
    EXPECT_EQ(rows->row_node(5)->cmds.size(), 2u);
    EXPECT_EQ(rows->row_count(), 2);

    // Freed behind the back of Rows: the next sync() has to notice that its node is gone rather
    // than use the old pointer.
    rows->row_node(5)->queue_free();
    s.tree.frame(DT);
    rows->sync();
    ASSERT_TRUE(rows->row_node(5)) << "a row freed elsewhere is made again";

    // The rows are not below this node in the tree, so its tint reaches them by being copied
    // during the frame.
    rows->set_modulate(Color(1, 1, 1, 0.5f));
    s.tree.frame(DT);
    EXPECT_FLOAT_EQ(rows->row_node(4)->modulate().a, 0.5f);

    s.layer->remove_child(rows);
    EXPECT_TRUE(host->children().empty()) << "leaving the scene frees every row";

    Rows lonely;
    GroundFx* none = nullptr;
    lonely.cmds = {at_row(9)};
    lonely.sync();
    EXPECT_EQ(lonely.row_node(9), none) << "no host, no rows";
    // Taking the node out of the layer hands it back to the test, which must delete it.
    delete rows;
}

// Both shapes are compared by vertex count; the last check makes sure they are not equal merely
// because neither drew anything.
TEST(ExpFxShape, AnUnknownKindDrawsTheBall) {
    Stage s;
    auto* tree_shape = s.add(new Shape());
    tree_shape->kind = "tree";
    auto* ball = s.add(new Shape());
    s.tree.frame(DT);
    EXPECT_EQ(tree_shape->draw_list().vertices().size(), ball->draw_list().vertices().size());
    EXPECT_GT(ball->draw_list().triangle_count(), 0u);
}

TEST(ExpFxNodes, TimedEffectsEndWhenTheirLifeIsOver) {
    Stage s;
    int frame = 0;
    // Takes a frame number counted from the start, not a number of frames to add, so the calls
    // must go upwards.
    auto to_frame = [&](int n) {  // frames of 1/64 s since the start
        for (; frame < n; ++frame)
            s.tree.frame(DT);
    };
    QPointer<Bubble> bubble = s.add(new Bubble());
    bubble->text = "hello";
    bubble->life = 2.5;
    // Called once the text and life are set, since it prepares the bubble from its fields.
    bubble->setup();
    QPointer<Ping> ping = s.add(new Ping());
    ping->life = 2.5;
    QPointer<Plume> plume = s.add(new Plume());
    plume->life = 10;
    to_frame(12);  // 0.1875 s
    EXPECT_DOUBLE_EQ(bubble->scale().x(), 1.0) << "full size by 0.18 s";
    to_frame(134);  // 2.094 s
    EXPECT_DOUBLE_EQ(bubble->alpha(), 1.0);
    to_frame(144);  // 2.25 s
    EXPECT_LT(bubble->alpha(), 1.0);
    EXPECT_GT(ping->alpha(), 0.0);
    to_frame(160);  // 2.5 s
    EXPECT_FALSE(bubble);
    EXPECT_FALSE(ping);
    // With a life of 10, the plume stops emitting 1.5 s early and is freed 3.5 s late, so its last
    // particles can fade. Both moments are tested one frame to each side: 543 and 545 around 8.5
    // s, 863 and 865 around 13.5 s.
    to_frame(543);
    EXPECT_TRUE(plume->parts->is_emitting());
    to_frame(545);  // past 8.5 s
    EXPECT_FALSE(plume->parts->is_emitting());
    to_frame(863);
    EXPECT_TRUE(plume);
    to_frame(865);  // past 13.5 s
    EXPECT_FALSE(plume);
}

TEST(ExpFxNodes, FloatTextFadesAndIsFreedOnTime) {
    // A life of 0.4 s is still freed at 0.6 s, while 1.4 s is freed on time; both texts fade over
    // their last 0.5 s.
    struct Case {
        double life, fade_from, freed_at;
    };
    for (const Case& c : {Case{0.4, 0.1, 0.6}, Case{1.4, 0.9, 1.4}}) {
        Stage s;
        QPointer<FloatText> t = s.add(new FloatText());
        t->start("SPLASH!", Color(1, 1, 1), 28, 40, c.life);
        // Stops just short of the fade, and the next two frames cross it: for 0.1 s these are
        // frames 5 and 7, at 0.078 s and 0.109 s. The freeing is bracketed in the same way.
        s.run(c.fade_from - DT);
        EXPECT_DOUBLE_EQ(t->alpha(), 1.0) << c.life;
        s.run(2 * DT);
        EXPECT_LT(t->alpha(), 1.0) << c.life;
        s.run(c.freed_at - c.fade_from - 2 * DT);
        EXPECT_TRUE(t) << c.life;
        s.run(2 * DT);
        EXPECT_FALSE(t) << c.life;
    }
}

TEST(ExpFxNodes, ALobArcsOverItsLineAndLandsOnce) {
    Stage s;
    int landed = 0;
    QPointer<Lob> lob = s.add(new Lob());
    lob->from = {0, 0};
    lob->to = {100, 0};
    lob->dur = 0.5;
    lob->height = 40;
    lob->on_land = [&] { ++landed; };
    // Half of the 0.5 s: half way along the line and at the full height of the arc. Up is negative
    // y.
    s.run(0.25);
    EXPECT_NEAR(lob->position().x(), 50, 1e-6);
    EXPECT_NEAR(lob->position().y(), -40, 1e-6);
    s.run(0.5);
    EXPECT_EQ(landed, 1);
    EXPECT_FALSE(lob);

    QPointer<Lob> early = s.add(new Lob());
    early->on_land = [&] { ++landed; };
    s.run(0.1);
    // Removal must not count as landing, so the callback stays silent through the second that
    // follows.
    early->queue_free();
    s.run(1);
    EXPECT_EQ(landed, 1) << "one removed early never lands";
}

TEST(ExpFxNodes, ZeroLivesDurationsAndDirectionsDrawNoNonsense) {
    Stage s;
    QPointer<Lob> lob = s.add(new Lob());
    lob->dur = 0;
    lob->to = {10, 10};
    auto* ripple = s.add(new Ripple());
    ripple->life = 0;
    ripple->queue_redraw();
    auto* whoosh = s.add(new Whoosh());
    whoosh->dir = {0, 0};
    auto* bubble = s.add(new Bubble());
    bubble->setup();
    // Records the draw lists without letting time pass. A frame would land the lob of duration 0
    // and free it before its list could be read.
    s.tree.root()->prepare_draw();
    EXPECT_TRUE(finite(ripple->draw_list()));
    EXPECT_TRUE(finite(whoosh->draw_list()));
    EXPECT_TRUE(finite(lob->draw_list()));
    // A finite but empty list would pass the checks above, so the zero direction must also still
    // draw something.
    EXPECT_GT(whoosh->draw_list().triangle_count(), 0u);
    s.tree.frame(DT);
    EXPECT_FALSE(lob) << "lands at once";
    // Even without text the box keeps a least width of 44.
    EXPECT_GE(bubble->box.width(), 44);
}

TEST(ExpFxNodes, MoversJumpFarStepNearAndEaseTheirLift) {
    Stage s;
    auto* m = s.add(new Mover());
    m->set_position({0, 0});
    m->target = {401, 0};
    double want = 100;
    // Reads the wanted height by reference, so the test can change it between frames.
    m->lift_fn = [&](const QPointF&) { return want; };
    s.tree.frame(DT);
    EXPECT_EQ(m->position(), QPointF(401, 0));
    EXPECT_DOUBLE_EQ(m->lift, 100) << "the first lift is taken at once";
    // A target 0.4 away is close enough to stay put, which keeps the mover from trembling around
    // it.
    m->target = {401.4, 0};
    s.tree.frame(DT);
    EXPECT_EQ(m->position(), QPointF(401, 0));
    want = 0;
    s.tree.frame(DT);
    // The lift changes by at most 260 a second: one frame takes 100 to 95.9375.
    EXPECT_NEAR(m->lift, 100 - 260 * DT, 1e-9);
    // 100 away is walked at 72 a second, 1.125 in this frame, while the 401 at the start was
    // jumped.
    m->target = {301, 0};
    s.tree.frame(DT);
    EXPECT_NEAR(m->position().x(), 401 - 72 * DT, 1e-9);
}

TEST(ExpFxNodes, ABurstWithNegativeGravityRises) {
    Stage s;
    CpuParticles2D* b = burst(s.layer, {0, 0}, Color(1, 1, 1), 12, 10, -40, 0.9);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->gravity, QPointF(0, -40));
    EXPECT_EQ(b->z_index(), 70);
    QPointer<CpuParticles2D> alive = b;
    s.run(0.5);
    ASSERT_TRUE(alive);
    // Screen y grows downwards, so rising particles have a negative centre.
    EXPECT_LT(b->draw_list().bounds().center().y(), 0);
    s.run(1.0);
    EXPECT_FALSE(alive) << "freed 0.4 s after its life";
    // Without a parent there is nothing to hold the node, and none is made.
    EXPECT_EQ(burst(nullptr, {}, Color(), 3, 1, 1), nullptr);
}

}  // namespace
}  // namespace tavu
