// The context action arc, the dig bar, the cell and player menus and their bubble, and the
// confirmation card.

#include <cmath>

#include "expedition/exp_hud_bubble.hpp"
#include "expedition/exp_hud_ring.hpp"
#include "hud_fixture.hpp"
#include "ui/kit/badge.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// Cells travel in the records as two-element arrays, x first, so at(4, 3) gives [4,3]. The same
// form serves for "cell", for "digging" and for the entries of "dug".
Json at(int x, int y) {
    return Json::array({x, y});
}

Json ground(const char* item, int x, int y) {
    return Json{{"item", item}, {"cell", at(x, y)}};
}

// Tests look at the arc in two ways. actions() asks the HUD for the full ordered list without
// drawing anything, while a test that reads arc_actions() or arc_buttons() feeds a snapshot and
// lets time pass first, and then sees at most five entries.
class ArcTest : public HudTest {
  protected:
    // The actions for the player standing at `here` with this private record, these other
    // players and these snapshot fields.
    std::vector<ExpHud::Action> actions(Cell here, Json me, Json others = Json::array(),
                                        Json extra = Json::object(), Json entry = Json::object()) {
        // The player's own public entry is players[0], and the fields of `entry` are laid over it
        // afterwards, so {"hands": "pearl"} replaces whatever snap_record put there. The private
        // record goes in as "me".
        Json s = snap_record(here, me, extra);
        for (auto it = entry.begin(); it != entry.end(); ++it)
            s["players"][0][it.key()] = it.value();
        // Several callers pass {} here, which is a null Json rather than an empty array; looping
        // over null runs zero times, so both mean that nobody else is there.
        for (const Json& o : others)
            s["players"].push_back(o);
        // The feed has to come before the computation: exp()->me() is read from the state that the
        // snapshot has just updated, and it must belong to the same moment as s["me"].
        feed("exp.snap", s);
        return hud->_compute_actions(s["me"], exp()->me());
    }
    // The result points into the caller's vector, so keep that vector in a named variable for as
    // long as the pointer is used. Null means the action is not offered.
    const ExpHud::Action* find(const std::vector<ExpHud::Action>& acts, const QString& id) {
        for (const auto& a : acts)
            if (a.id == id) return &a;
        return nullptr;
    }
};

}  // namespace

TEST_F(ArcTest, EachRuleOffersItsActionInTableOrder) {
    begin();
    const Json key_and_shovel{{"bag", Json{{"key_ghost", 1}, {"shovel", 1}}}};
    // The chest lies at (4, 4), one step from the player at (4, 3) in the rows that use it. Being
    // on the ground, sealed and held by nobody is what lets both unseal and lift appear; full
    // hands take away lift but leave unseal.
    const Json chest_here{
        {"chest",
         Json{{"state", "ground"}, {"cell", at(4, 4)}, {"held_by", nullptr}, {"opened", false}}}};
    // `want` is the complete list in order, so each row also proves what is not offered. Dig
    // belongs in it even without a shovel, because the arc then shows it disabled instead of
    // leaving it out.
    struct Case {
        const char* what;
        Cell here;
        Json me, others, extra, entry;
        QStringList want;
    } cases[] = {
        {"on the pier, sand, with a shovel: boarding but never digging the pier",
         {1, 4},
         Json{{"bag", Json{{"shovel", 1}}}},
         {},
         {},
         {},
         {"stash", "board", "splash"}},
        {"beside the pier with keys and talismans only: no stash",
         {2, 4},
         Json{{"bag", Json{{"key_ghost", 1}, {"bone_compass", 1}}}},
         {},
         {},
         {},
         {"dig", "board"}},
        {"beside the pier with a find: stash before board",
         {2, 4},
         Json{{"bag", Json{{"pearl", 2}, {"shovel", 1}}}},
         {},
         {},
         {},
         {"dig", "stash", "board"}},
        {"a key and the sealed chest in reach, hands empty",
         {4, 3},
         key_and_shovel,
         {},
         chest_here,
         {},
         {"unseal", "lift", "dig"}},
        {"the chest in reach but the hands full",
         {4, 3},
         key_and_shovel,
         {},
         chest_here,
         Json{{"hands", "pearl"}},
         {"unseal", "dig"}},
        {"the opened chest held by the player beside the pier",
         {2, 4},
         Json::object(),
         {},
         Json{{"chest",
               Json{{"state", "held"}, {"cell", at(2, 4)}, {"held_by", ME}, {"opened", true}}}},
         Json{{"hands", "treasure_chest"}},
         {"load", "dig", "board"}},
        {"the chest held by another player is not the player's to load",
         {2, 4},
         Json::object(),
         {},
         Json{{"chest",
               Json{{"state", "held"}, {"cell", at(2, 5)}, {"held_by", 8}, {"opened", true}}}},
         {},
         {"dig", "board"}},
        {"digging already: no dig, no splash",
         {1, 2},
         Json{{"bag", Json{{"shovel", 1}}}},
         {},
         {},
         Json{{"digging", at(1, 2)}},
         {}},
        {"a dug cell is not offered again",
         {4, 3},
         Json{{"bag", Json{{"shovel", 1}}}},
         {},
         Json{{"dug", Json::array({at(4, 3)})}},
         {},
         {}},
        {"rock is no digging ground", {4, 7}, Json{{"bag", Json{{"shovel", 1}}}}, {}, {}, {}, {}},
        {"sand beside the water: a splash", {1, 2}, Json::object(), {}, {}, {}, {"dig", "splash"}},
        {"boarded: nothing", {2, 4}, Json::object(), {}, {}, Json{{"boarded", true}}, {}},
        {"marooned: nothing", {2, 4}, Json::object(), {}, {}, Json{{"marooned", true}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(actions(c.here, c.me, c.others, c.extra, c.entry)), c.want) << c.what;
}

TEST_F(ArcTest, LayerActionsFollowTheAttunedTalismanOnly) {
    begin();
    // Around the player at (4, 3), the crab is one step away at (4, 4) and the ghost one step away
    // at (4, 2), each with a key. The cave has a key and is open but carries no cell here; its
    // place comes from the layer data.
    const Json dyn{{"dyn", Json{{"crab", Json{{"cell", at(4, 4)}, {"key", true}}},
                                {"ghost", Json{{"cell", at(4, 2)}, {"key", true}}},
                                {"cave", Json{{"key", true}, {"open", true}}}}}};
    // Each row changes what is worn, whether it is attuned, or whether the sea layer is known.
    // With "sea" attuned but no layer data the cave has no known cell, so pickcave is missing;
    // with "under" the cell is known but the wrong layer is worn.
    struct Case {
        const char* worn;
        bool attuned;
        bool sea_data;
        QStringList want;
    } cases[] = {
        {"present", true, false, {"grab"}},
        {"present", false, false, {}},
        {"past", true, false, {"pickghost"}},
        {"sea", true, true, {"pickcave"}},
        {"sea", true, false, {}},
        {"under", true, true, {}},
    };
    for (const Case& c : cases) {
        // The layers are set directly on the client state, apart from the snapshot, and must be in
        // place before actions() runs the computation. The empty object also clears what the row
        // before left behind.
        exp()->layers =
            c.sea_data ? Json{{"sea", Json{{"cave", Json{{"cell", at(4, 3)}}}}}} : Json::object();
        const auto acts = actions({4, 3}, Json::object(), {}, dyn,
                                  Json{{"worn", c.worn}, {"attuned", c.attuned}});
        QStringList got = ids(acts);
        // Dig depends on the ground underfoot and not on the talisman, so it is taken out before
        // the lists are compared.
        got.removeAll("dig");
        EXPECT_EQ(got, c.want) << c.worn << " attuned " << c.attuned << " sea " << c.sea_data;
    }
    // The sea layer is known again but the past is worn, so the ghost's key is still the one
    // offered, and its button is named after the item gained and not after the ghost.
    exp()->layers = Json{{"sea", Json{{"cave", Json{{"cell", at(4, 3)}}}}}};
    const auto acts =
        actions({4, 3}, Json::object(), {}, dyn, Json{{"worn", "past"}, {"attuned", true}});
    ASSERT_TRUE(find(acts, "pickghost"));
    EXPECT_EQ(find(acts, "pickghost")->text, UiText::name_of("key_ghost"));
}

TEST_F(ArcTest, OnlyTheTwoNearestFindsAreOfferedAndNeverTheChest) {
    begin();
    // From (4, 4) the pearl is 0 steps away, the chest, nail and coconut 1, and the rope 2. The
    // pearl comes first, then the nail, which is listed before the coconut. The chest is listed
    // first of all, so it would take the nail's place if it counted as a find.
    const Json finds{{"ground", Json::array({ground("treasure_chest", 4, 3), ground("nail", 5, 4),
                                             ground("coconut", 4, 5), ground("pearl", 4, 4),
                                             ground("rope", 6, 4)})}};
    const auto acts = actions({4, 4}, Json::object(), {}, finds);
    EXPECT_EQ(ids(acts), (QStringList{"pick(4, 4)pearl", "pick(5, 4)nail", "dig"}))
        << "equal distances keep the snapshot's order";
    EXPECT_EQ(find(acts, "pick(4, 4)pearl")->item, "pearl");
}

TEST_F(ArcTest, TheArcKeepsTheFirstFiveTheFirstOneLarge) {
    begin();
    const Json chest{
        {"chest",
         Json{{"state", "ground"}, {"cell", at(1, 3)}, {"held_by", nullptr}, {"opened", false}}},
        {"ground", Json::array({ground("pearl", 1, 2), ground("nail", 2, 3)})}};
    // The snapshot is kept in a variable because the same "me" record is handed to
    // _compute_actions, which lets the full list be compared with the cut one drawn from the same
    // state.
    Json s = snap_record({1, 3}, Json{{"bag", Json{{"key_ghost", 1}, {"shovel", 1}, {"rope", 1}}}},
                         chest);
    feed("exp.snap", s);
    const auto all = hud->_compute_actions(s["me"], exp()->me());
    // Eight actions apply at once on this cell. The arc keeps the front of this list, so stash,
    // board and splash drop out, and the table order decides what a crowded arc loses.
    EXPECT_EQ(ids(all), (QStringList{"unseal", "lift", "pick(1, 2)pearl", "pick(2, 3)nail", "dig",
                                     "stash", "board", "splash"}));
    frame();
    EXPECT_EQ(ids(hud->arc_actions()),
              (QStringList{"unseal", "lift", "pick(1, 2)pearl", "pick(2, 3)nail", "dig"}));
    // Buttons come in the order of the actions: index 0 is the large primary one and the rest are
    // the secondaries.
    const auto buttons = hud->arc_buttons();
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(buttons[0]->px, ExpHud::ARC_PRIMARY);
    for (size_t i = 1; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->px, ExpHud::ARC_BTN);
}

TEST_F(ArcTest, SecondaryButtonsSitOnTheirAnglesAroundThePrimary) {
    begin();
    // `degrees` lists the secondaries alone, so a row with three angles expects four buttons.
    // Angles follow the screen, where y grows downwards: 180 is straight left of the primary and
    // 270 straight above it.
    struct Case {
        Json me;
        Cell here;
        std::vector<double> degrees;
        double radius;
    } cases[] = {
        // dig (without a shovel), board
        {Json::object(), {2, 4}, {205}, 160},
        // dig, stash (the shovel is a find too), board
        {Json{{"bag", Json{{"shovel", 1}}}}, {2, 4}, {185, 255}, 160},
        // dig, stash, board, splash on the sand beside the water
        {Json{{"bag", Json{{"shovel", 1}}}}, {1, 3}, {180, 225, 270}, 160},
    };
    for (const Case& c : cases) {
        feed("exp.snap", snap_record(c.here, c.me));
        run(0.4);
        const auto b = hud->arc_buttons();
        // This must stop the test on a mismatch, since the loop below indexes c.degrees by button
        // number.
        ASSERT_EQ(b.size(), c.degrees.size() + 1);
        const QPointF p = b[0]->circle_global_rect().center();
        for (size_t i = 1; i < b.size(); ++i) {
            // For example, 225 degrees on radius 160 puts the centre about 113 left of the
            // primary's centre and 113 above it.
            const double rad = c.degrees[i - 1] * std::numbers::pi / 180;
            const QPointF want = p + QPointF(std::cos(rad), std::sin(rad)) * c.radius;
            const QPointF got = b[i]->circle_global_rect().center();
            EXPECT_NEAR(got.x(), want.x(), 0.5) << c.degrees[i - 1];
            EXPECT_NEAR(got.y(), want.y(), 0.5) << c.degrees[i - 1];
        }
    }
    // Four secondaries: 180, 208, 240 and 270 degrees on radius 222.
    feed("exp.snap", snap_record({1, 3}, Json{{"bag", Json{{"shovel", 1}}}},
                                 Json{{"ground", Json::array({ground("nail", 1, 3)})}}));
    run(0.4);
    const auto b = hud->arc_buttons();
    // The nail underfoot adds a pick to dig, stash, board and splash, which makes exactly five, so
    // nothing is cut and all four outer places are filled.
    ASSERT_EQ(b.size(), 5u);
    const QPointF p = b[0]->circle_global_rect().center();
    const double degrees[] = {180, 208, 240, 270};
    for (size_t i = 1; i < 5; ++i) {
        const double rad = degrees[i - 1] * std::numbers::pi / 180;
        // Measured from the primary's centre: 180 degrees gives (-222, 0), 208 gives about (-196,
        // -104) and 270 gives (0, -222).
        const QPointF got = b[i]->circle_global_rect().center() - p;
        EXPECT_NEAR(got.x(), std::cos(rad) * 222, 0.5) << degrees[i - 1];
        EXPECT_NEAR(got.y(), std::sin(rad) * 222, 0.5) << degrees[i - 1];
    }
}

// A find's long name on the primary button by the screen's right edge: every caption shows
// whole, on the screen, under its own circle, clear of the other captions and buttons.
TEST_F(ArcTest, LongCaptionsSlideAsideRatherThanBeingCut) {
    begin();
    // The bottle lies under the player in every row, so its pick leads the list and its long name
    // lands on the primary button. `buttons` counts that pick too: (2, 4) with a shovel gives
    // pick, dig, stash and board.
    struct Case {
        const char* what;
        Cell here;
        Json me;
        size_t buttons;
    } cases[] = {
        {"the find alone with the dig", {4, 3}, Json::object(), 2},
        {"by the pier with a shovel", {2, 4}, Json{{"bag", Json{{"shovel", 1}}}}, 4},
        {"on the sand by the water: four around it", {1, 3}, Json{{"bag", Json{{"shovel", 1}}}}, 5},
    };
    const QRectF screen(QPointF(0, 0), tree().root()->visible_size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed("exp.snap",
             snap_record(
                 c.here, c.me,
                 Json{{"ground", Json::array({ground("message_bottle", c.here.x, c.here.y)})}}));
        run(0.4);
        const auto b = hud->arc_buttons();
        const auto acts = hud->arc_actions();
        ASSERT_EQ(b.size(), c.buttons);
        EXPECT_EQ(b[0]->caption, UiText::name_of("message_bottle"));
        std::vector<QRectF> plates;
        for (size_t i = 0; i < b.size(); ++i) {
            // A shortened caption would differ from the action's text, so equality here means that
            // nothing was cut.
            EXPECT_EQ(b[i]->caption, acts[i].text) << "cut: " << b[i]->caption.toStdString();
            // The plate is in the button's own coordinates. Both corners are taken to the screen
            // so that plates of different buttons can be compared with each other and with the
            // screen's edges.
            const QRectF local = b[i]->caption_plate_rect();
            const QRectF plate(b[i]->to_screen(local.topLeft()),
                               b[i]->to_screen(local.bottomRight()));
            EXPECT_TRUE(screen.contains(plate))
                << i << ": " << plate.left() << ".." << plate.right();
            // A caption may slide sideways, but the middle of its circle must stay strictly
            // between the plate's left and right ends, or it would no longer read as that button's
            // name.
            const QPointF centre = b[i]->circle_global_rect().center();
            EXPECT_TRUE(plate.left() < centre.x() && centre.x() < plate.right()) << i;
            plates.push_back(plate);
        }
        for (size_t i = 0; i < b.size(); ++i) {
            for (size_t j = 0; j < b.size(); ++j) {
                if (i == j) continue;
                // Overlap of two plates is symmetric, so each pair is tested once. The check
                // against the circles is not symmetric, which is why the inner loop still visits
                // every other button.
                if (j > i) {
                    EXPECT_FALSE(plates[i].intersects(plates[j])) << i << " " << j;
                }
                // The face inside the white rim.
                const QRectF ring = b[j]->circle_global_rect();
                const double r = ring.width() / 2 - RoundButton::RIM;
                const QPointF o = ring.center();
                const QRectF& p = plates[i];
                // The distance from the circle's centre to the nearest point of the plate, one
                // axis at a time, with 0 when the centre lies within the plate's span. A plate
                // from 100 to 200 and a centre at x 230 give dx 30; with dy 40 the distance is 50,
                // which must not be less than the face's radius, give or take half a pixel.
                const double dx = std::max({0.0, p.left() - o.x(), o.x() - p.right()});
                const double dy = std::max({0.0, p.top() - o.y(), o.y() - p.bottom()});
                EXPECT_GE(std::hypot(dx, dy), r - 0.5) << "caption " << i << " on button " << j;
            }
        }
    }
}

TEST_F(ArcTest, DigIsShownDisabledWithTheReasonAsItsTip) {
    begin();
    // Returns a copy, since the list that `a` points into ends with the call. Each call also feeds
    // its snapshot, so the HUD is left in the state of the last one.
    auto dig = [&](Json me, bool dazed) {
        Json entry = dazed ? Json{{"dazed", true}} : Json::object();
        const auto acts = actions({4, 3}, me, {}, {}, entry);
        const ExpHud::Action* a = find(acts, "dig");
        return a ? *a : ExpHud::Action{};
    };
    const ExpHud::Action none = dig(Json::object(), false);
    EXPECT_TRUE(none.off);
    EXPECT_EQ(none.tip, Locale::translate("err.exp.no_shovel"));
    const ExpHud::Action dazed = dig(Json{{"bag", Json{{"shovel", 1}}}}, true);
    EXPECT_TRUE(dazed.off);
    EXPECT_EQ(dazed.tip, Locale::translate("exp.ev.dazed"));
    const ExpHud::Action ready = dig(Json{{"bag", Json{{"shovel", 1}}}}, false);
    EXPECT_FALSE(ready.off);
    // The last call above fed a snapshot with a shovel and no daze, so this frame draws dig
    // enabled. Dig is the sole action on this cell, which makes it the front button.
    frame();
    RoundButton* b = hud->arc_buttons().front();
    EXPECT_FALSE(b->is_disabled());
    // The same cell without a shovel: the button stays in the arc, greyed, and the reason moves
    // from the action's tip to the button's tooltip.
    feed("exp.snap", snap_record({4, 3}));
    frame();
    b = hud->arc_buttons().front();
    EXPECT_TRUE(b->is_disabled());
    EXPECT_EQ(b->tooltip_text, Locale::translate("err.exp.no_shovel"));
}

TEST_F(ArcTest, TheThrowRangeCountsSquaresAndPushesNeedEmptyHands) {
    begin();
    const Json coconut{{"bag", Json{{"coconut", 1}}}};
    // Puts one other player at `target`, seen from (1, 1) with a coconut in the bag, and tells
    // whether a throw is offered. The range is compared in squares, so the limit is a circle and
    // not a number of steps.
    auto in = [&](Cell target, Json extra = Json::object()) {
        return ids(actions({1, 1}, coconut, Json::array({player(8, target, extra)})))
            .contains("throw");
    };
    EXPECT_TRUE(in({4, 5})) << "3, 4 away: 25 is within 5 squared";
    EXPECT_FALSE(in({5, 5})) << "4, 4 away: 32 is not";
    EXPECT_FALSE(in({2, 1}, Json{{"boarded", true}})) << "no one left to hit";

    // The nearest at one step with empty hands is pushed; one carrying something is not.
    const Json two = Json::array({player(8, {2, 1}, Json{{"hands", "pearl"}}), player(9, {1, 2})});
    // Both neighbours are one step away, but player 8 carries a pearl, so the list holds a single
    // push.
    const auto acts = actions({1, 1}, Json::object(), two);
    ASSERT_TRUE(find(acts, "push"));
    EXPECT_EQ(ids(acts).count("push"), 1);
}

TEST_F(ArcTest, AnOwnHitStartsTheThrowCooldownRing) {
    begin();
    Json s = snap_record({1, 1}, Json{{"bag", Json{{"coconut", 2}}}}, {}, 10000);
    // A target within range is needed for the throw button to exist at all.
    s["players"].push_back(player(8, {2, 1}));
    feed("exp.snap", s);
    frame();
    // The pointer is used again after later snapshots, so the test relies on the HUD keeping the
    // same button while throw stays offered.
    RoundButton* throw_btn = named<RoundButton>(hud->root(), "Act_throw");
    ASSERT_TRUE(throw_btn);
    ExpHudRing* ring = throw_btn->find_child_of<ExpHudRing>("Ring", false);
    ASSERT_TRUE(ring);
    // A value below zero means that no cooldown is shown; from 0 to 1 it is the share still left.
    EXPECT_LT(ring->value(), 0);
    EXPECT_FALSE(throw_btn->is_disabled());

    // The hit is the player's own because "from" is ME. The cooldown runs 8000 from the snapshot
    // time 10000, so it ends at 18000; the event's "until" of 11000 does not shorten it.
    feed("exp.ev", Json{{"kind", "bonk"}, {"from", ME}, {"to", 8}, {"until", 11000}});
    frame();
    EXPECT_NEAR(ring->value(), 1.0, 1e-9);
    EXPECT_TRUE(ring->shade);
    EXPECT_TRUE(throw_btn->is_disabled());
    // The clock moves with the snapshot's "t". At 14000, 4000 of 8000 are left, hence 0.5, and at
    // 18000 nothing is left and the button works again.
    s["t"] = 14000;
    feed("exp.snap", s);
    frame();
    EXPECT_NEAR(ring->value(), 0.5, 1e-9);
    EXPECT_TRUE(throw_btn->is_disabled());
    s["t"] = 18000;
    feed("exp.snap", s);
    frame();
    EXPECT_LT(ring->value(), 0);
    EXPECT_FALSE(throw_btn->is_disabled());
}

TEST_F(ArcTest, TheDigBarFillsByTheNumberOfDiggersAndRestartsOnANewCell) {
    begin();
    Json s = snap_record({4, 3});
    s["players"][0]["digging"] = at(4, 4);
    // What counts is the cell being dug and not where the digger stands: player 8 is at (4, 5) but
    // digs (4, 4), so two are digging there.
    s["players"].push_back(player(8, {4, 5}, Json{{"digging", at(4, 4)}}));
    feed("exp.snap", s);
    ASSERT_TRUE(hud->dig_plate()->is_visible());
    run(1.0);
    // One digger needs 3 seconds and two need 1.5, so one second of two diggers fills two thirds.
    EXPECT_NEAR(hud->dig_bar()->value(), 2.0 / 3.0, 0.03);
    run(0.55);
    // After 1.55 seconds the sum would be about 1.03; the bar stops at full.
    EXPECT_NEAR(hud->dig_bar()->value(), 1.0, 1e-9);
    // Player 8 stays on (4, 4), so the new cell has one digger. The bar is already back at zero
    // after the feed, without a frame in between, and 1.5 of 3 seconds then give one half.
    s["players"][0]["digging"] = at(3, 3);
    feed("exp.snap", s);
    EXPECT_NEAR(hud->dig_bar()->value(), 0.0, 1e-9);
    run(1.5);
    EXPECT_NEAR(hud->dig_bar()->value(), 0.5, 0.03) << "alone on the new cell";
    s["players"][0]["digging"] = nullptr;
    feed("exp.snap", s);
    EXPECT_FALSE(hud->dig_plate()->is_visible());
}

TEST(HudBubble, ABubbleStaysOnScreenAndTurnsBelowNearTheTop) {
    // Insets left over from another test would shift the margins that the numbers below count on.
    SafeArea::reset();
    const QSizeF view(1280, 720), size(360, 200);
    // The bubble is centred on the point, 38 above it and 16 from the edges: (640, 500) gives x
    // 640 - 180 = 460 and y 500 - 38 - 200 = 262. At y 150 the top would be -88, so it turns
    // below, to 150 + 38 = 188. The tail is the point's x counted from the bubble's left edge: 30
    // - 16 = 14, and 1270 - 904 = 366.
    struct Case {
        QPointF at;
        QPointF pos;
        bool below;
        double tail;
    } cases[] = {
        {{640, 500}, {460, 262}, false, 180}, {{640, 150}, {460, 188}, true, 180},
        {{30, 500}, {16, 262}, false, 14},    {{1270, 500}, {904, 262}, false, 366},
        {{640, 700}, {460, 462}, false, 180}, {{640, 600}, {460, 362}, false, 180},
    };
    for (const Case& c : cases) {
        const ExpHud::BubblePlace p = ExpHud::bubble_place(c.at, size, view);
        EXPECT_EQ(p.pos, c.pos) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(p.below, c.below) << c.at.x() << "," << c.at.y();
        EXPECT_DOUBLE_EQ(p.tail_x, c.tail) << c.at.x() << "," << c.at.y();
    }
    // Below the point but taller than the room left: kept inside the bottom margin.
    const ExpHud::BubblePlace tall = ExpHud::bubble_place({640, 100}, QSizeF(360, 640), view);
    EXPECT_TRUE(tall.below);
    EXPECT_EQ(tall.pos.y(), 720 - 16 - 640);
}

TEST_F(ArcTest, TheCellMenuOffersPingsThenFlareAndDig) {
    begin({3, 3}, Json{{"bag", Json{{"shovel", 1}}}, {"flares_left", 2}});
    hud->show_cell_menu({3, 4}, QPointF(640, 500));
    frame();
    ExpHudBubble* bubble = hud->bubble();
    ASSERT_TRUE(bubble);
    std::vector<HBoxContainer*> rows;
    // The row's name picks out the two rows of buttons from any other horizontal box in the
    // bubble.
    for (auto* r : all_of<HBoxContainer>(bubble))
        if (r->name() == "Actions") rows.push_back(r);
    ASSERT_EQ(rows.size(), 2u);
    QStringList first, second;
    for (RoundButton* b : all_of<RoundButton>(rows[0]))
        first << b->icon_name;
    for (RoundButton* b : all_of<RoundButton>(rows[1]))
        second << b->icon_name;
    EXPECT_EQ(first, (QStringList{"ping_here", "ping_danger", "ping_dig", "ping_look"}));
    EXPECT_EQ(second, (QStringList{"flare", "dig"}));
    EXPECT_FALSE(bubble->below);

    // Each row breaks one condition for digging. Unlike the arc, which shows dig disabled without
    // a shovel, the cell menu leaves the item out.
    struct Case {
        const char* what;
        Cell cell;
        Json me, extra;
        bool dig;
    } cases[] = {
        {"two steps away", {3, 5}, Json{{"bag", Json{{"shovel", 1}}}}, {}, false},
        {"already dug",
         {3, 4},
         Json{{"bag", Json{{"shovel", 1}}}},
         Json{{"dug", Json::array({at(3, 4)})}},
         false},
        {"no shovel", {3, 4}, Json::object(), {}, false},
        {"rock", {3, 7}, Json{{"bag", Json{{"shovel", 1}}}}, {}, false},
    };
    for (const Case& c : cases) {
        // The rock is at (3, 7), so the player is moved to (3, 6) next to it; from (3, 3) the
        // distance alone would already rule out digging.
        feed("exp.snap", snap_record(c.cell.y == 7 ? Cell{3, 6} : Cell{3, 3}, c.me, c.extra));
        hud->show_cell_menu(c.cell, QPointF(640, 500));
        EXPECT_EQ(named<RoundButton>(hud->bubble(), "Item_dig") != nullptr, c.dig) << c.what;
    }
}

TEST_F(ArcTest, WithoutFlaresTheMenuShowsZeroAndAMaroonedPlayerGetsNoMenu) {
    begin({3, 3}, Json{{"flares_left", 0}});
    hud->show_cell_menu({3, 4}, QPointF(640, 500));
    RoundButton* flare = named<RoundButton>(hud->bubble(), "Item_flare");
    ASSERT_TRUE(flare);
    // Running out of flares does not remove the item: it stays, disabled, with its count at 0.
    EXPECT_TRUE(flare->is_disabled());
    EXPECT_EQ(flare->find_child_of<Badge>("Badge", false)->text(), "0");

    Json s = snap_record({3, 3});
    s["players"][0]["marooned"] = true;
    // Player 8 is there so that the player menu has somebody to open on; it stays shut because of
    // the player's own state and not for lack of a target.
    s["players"].push_back(player(8, {3, 4}));
    feed("exp.snap", s);
    hud->show_cell_menu({3, 4}, QPointF(640, 500));
    // The menu from the first half was never closed by the test, so this also requires that the
    // old one is gone and not left standing.
    EXPECT_FALSE(hud->popup_layer()->is_visible());
    hud->show_player_menu(8, QPointF(640, 500));
    EXPECT_FALSE(hud->popup_layer()->is_visible()) << "a marooned player's menu is empty";
}

TEST_F(ArcTest, ThePlayerMenuOffersThrowPushVoteAndWalk) {
    begin();
    exp()->_names[8] = "Bo";
    exp()->_names[9] = "Cy";
    // Seen from (1, 1), player 8 is one step away, and player 9 is 4 and 4 away, 32 in squares
    // against a limit of 25.
    Json s = snap_record({1, 1}, Json{{"bag", Json{{"coconut", 1}}}});
    s["players"].push_back(player(8, {2, 1}));
    s["players"].push_back(player(9, {5, 5}));
    feed("exp.snap", s);
    // The vote belongs to the traitor mode, so the role is set before the menu is opened.
    exp()->role = Json{{"mode", "traitor"}, {"traitor", false}};

    hud->show_player_menu(8, QPointF(640, 500));
    QStringList icons;
    for (RoundButton* b : all_of<RoundButton>(hud->bubble()))
        icons << b->icon_name;
    // The icons stand for throw, push, vote and walk, and the items are named after them:
    // "Item_flare" is the vote here, while in the cell menu it is a real flare.
    EXPECT_EQ(icons, (QStringList{"coconut", "push", "flare", "back"}));
    EXPECT_TRUE(texts(hud->bubble()).contains("Bo"));

    hud->show_player_menu(9, QPointF(640, 500));
    RoundButton* far = named<RoundButton>(hud->bubble(), "Item_coconut");
    ASSERT_TRUE(far);
    // Out of range the menu keeps the throw and gives the reason in its tooltip, but drops the
    // push altogether.
    EXPECT_TRUE(far->is_disabled());
    EXPECT_EQ(far->tooltip_text, Locale::translate("err.exp.too_far"));
    EXPECT_FALSE(named<RoundButton>(hud->bubble(), "Item_push"));

    // The vote asks first, with the target's name as typed.
    exp()->_names[9] = "%s%d%n";
    hud->show_player_menu(9, QPointF(640, 500));
    press(named<RoundButton>(hud->bubble(), "Item_flare"));
    EXPECT_EQ(hud->modal_kind(), "confirm");
    EXPECT_TRUE(
        texts(hud->card())
            .contains(ExpHudKit::fmt(Locale::translate("exp.vote.confirm"), {QString("%s%d%n")})));
    hud->close_card();

    // Walking goes through the map view when one listens.
    std::vector<Cell> asked;
    // The listener is attached before the press, because its presence is what sends the walk
    // through the signal.
    QObject::connect(hud, &ExpHud::move_requested, [&](Cell c) { asked.push_back(c); });
    run(0.3);
    hud->show_player_menu(9, QPointF(640, 500));
    press(named<RoundButton>(hud->bubble(), "Item_back"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (Cell{5, 5}));
    EXPECT_FALSE(hud->popup_layer()->is_visible());
}

// Without a map view the HUD sends the walk itself; boarding asks first and sends on OK.
TEST_F(ArcTest, WalkingAndBoardingSendTheirCommands) {
    // This test sets itself up without begin(): the peer is connected and the start and snapshot
    // are delivered before the HUD is made, so commands leave over the connection, where
    // await_sent can see them.
    connect_peer();
    deliver("exp.start", start_record());
    Json s = snap_record({2, 4});
    s["players"].push_back(player(8, {5, 5}));
    deliver("exp.snap", s);
    make_hud();
    hud->show_player_menu(8, QPointF(640, 500));
    press(named<RoundButton>(hud->bubble(), "Item_back"));
    ASSERT_TRUE(await_sent("exp.move"));
    EXPECT_EQ(sent("exp.move").front(), (Json{{"cell", at(5, 5)}}));

    RoundButton* board = named<RoundButton>(hud->root(), "Act_board");
    ASSERT_TRUE(board);
    press(board);
    ASSERT_EQ(hud->modal_kind(), "confirm");
    EXPECT_TRUE(texts(hud->card()).contains(Locale::translate("exp.board.confirm")));
    // Refusing closes the card and leaves the board button usable, so the same pointer is pressed
    // again below. The card gets 0.4 seconds to go before its kind is read.
    press(named<Button>(hud->card(), "Close"));
    run(0.4);
    EXPECT_EQ(hud->modal_kind(), "");
    press(board);
    press(named<Button>(hud->card(), "Ok"));
    // The command is awaited after OK, since it has to pass over the connection before the peer
    // can report it.
    ASSERT_TRUE(await_sent("exp.board"));
    EXPECT_EQ(hud->modal_kind(), "");
}
