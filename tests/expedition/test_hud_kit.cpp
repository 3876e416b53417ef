// The expedition vocabulary, the safe line formatter and the three drawn widgets.

#include <memory>

#include "core/defs.hpp"
#include "expedition/exp_hud_glyph.hpp"
#include "expedition/exp_hud_kit.hpp"
#include "expedition/exp_hud_pips.hpp"
#include "expedition/exp_hud_ring.hpp"
#include "kit_fixture.hpp"

using namespace tavu;
using tavu::test::KitTest;
using tavu::test::near;
using tavu::test::q;

namespace {

// Fixture for the tests that need translations, game data or a scene; the pure functions and the
// pips are tested without it.
class HudKitTest : public KitTest {
  protected:
    // The running game data with its expedition section replaced.
    void with_expedition(const Json& section) {
        // The data is copied and the pointer replaced, so anyone still holding the old Defs sees
        // no change. The current defs must not be null, because the copy dereferences it.
        auto d = std::make_shared<Defs>(*game()->defs);
        d->expedition = section;
        game()->defs = d;
    }
};

}  // namespace

// Reach means at most one step along one axis: (4, 4) is one step on both axes and (5, 3) is two
// on one, so both are out. Map bounds play no part, as (-1, 0) is in reach of (0, 0).
TEST(HudKit, ReachIsTheCellAndItsFourSidesOnly) {
    struct Case {
        Cell a, b;
        bool reach;
    } cases[] = {
        {{3, 3}, {3, 3}, true},  {{3, 3}, {3, 4}, true},  {{3, 3}, {2, 3}, true},
        {{3, 3}, {4, 4}, false}, {{3, 3}, {5, 3}, false}, {{0, 0}, {-1, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpHudKit::in_reach(c.a, c.b), c.reach)
            << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y;
}

// A key belongs to no layer even when its name mentions one, and "keyring" shows that starting
// with "key" is not enough to be a key. An unknown modifier falls back to the storm icon.
TEST(HudKit, KeysTalismansAndModifierIcons) {
    EXPECT_EQ(ExpHudKit::layer_of_item("key_ghost"), "");
    EXPECT_TRUE(ExpHudKit::is_key("key_ghost"));
    EXPECT_EQ(ExpHudKit::layer_of_item("ghost_lantern"), "past");
    EXPECT_EQ(ExpHudKit::layer_of_item("sea_shell"), "sea");
    EXPECT_FALSE(ExpHudKit::is_key("keyring"));
    EXPECT_EQ(ExpHudKit::mod_icon("parrot_strike"), "chat");
    EXPECT_EQ(ExpHudKit::mod_icon("calm_seas"), "wave");
    EXPECT_EQ(ExpHudKit::mod_icon("no_such_week"), "storm");
    EXPECT_EQ(ExpHudKit::PHRASE_GROUPS.value("num").size(), 9);
    EXPECT_EQ(ExpHudKit::PHRASE_GROUPS.value("num").last(), "qc.n9");
}

// Seconds are rounded up before they are split, so a carry can reach the hours: 3599.5 becomes
// 3600 and shows as 1:00:00. The hour part appears only from 3600 s on, without a leading zero,
// and 00:00 is shown only when no time is left.
TEST(HudKit, CountdownsRoundUpAndNeverGoNegative) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},    {3600, "1:00:00"}, {59.2, "01:00"},     {0.4, "00:01"},    {-12, "00:00"},
        {59.0, "00:59"}, {61.5, "01:02"},   {3599.5, "1:00:00"}, {7322, "2:02:02"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpHudKit::clock(c.seconds), c.text) << c.seconds;
}

// Names and riddle values come from other players and the server: they fill a line, they
// never drive it.
TEST(HudKit, TheFormatterKnowsOnlyThreeSequencesAndNeverReadsValuesAsFormats) {
    // Values are used from left to right: a missing one becomes empty text and a surplus one is
    // ignored. %d cuts 2.7 down to 2 and passes non-numeric text through, and %% gives one percent
    // sign. Other sequences stay as written, and an inserted value is not scanned again, so
    // "%s%d%n" survives whole.
    struct Case {
        const char* text;
        QVariantList args;
        const char* want;
    } cases[] = {
        {"%s waves", {QString("%s%d%n")}, "%s%d%n waves"},
        {"%n%n", {QString("x"), 3}, "%n%n"},
        {"+%d%%", {25}, "+25%"},
        {"%s and %s", {QString("Ana")}, "Ana and "},
        {"%s", {QString("a"), QString("b")}, "a"},
        {"%d s", {2.7}, "2 s"},
        {"%d", {QString("lots")}, "lots"},
        {"%s", {3.0}, "3"},
        {"%s", {2.5}, "2.5"},
        {"100%", {1}, "100%"},
        {"%1 %x %", {QString("a")}, "%1 %x %"},
        {"%s: %d/%d", {QString("Bo"), 3, 8}, "Bo: 3/8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpHudKit::fmt(c.text, c.args), c.want) << c.text;
}

TEST_F(HudKitTest, AKeyWithoutATranslationIsShownAsItIsNeverFilled) {
    // With no translation the key itself is the text, and filling it would let whoever sent the
    // key supply a format.
    EXPECT_EQ(ExpHudKit::tr("%n%n", {QString("x")}), "%n%n");
    EXPECT_EQ(ExpHudKit::tr("exp.no_such_key %s", {QString("x")}), "exp.no_such_key %s");
    // A translated key is filled; the name stays as typed.
    EXPECT_EQ(ExpHudKit::tr("exp.vote.confirm", {QString("%s%d%n")}),
              ExpHudKit::fmt(Locale::translate("exp.vote.confirm"), {QString("%s%d%n")}));
    // The comparison above would hold even if both calls garbled the name in the same way, so the
    // name is also looked for as typed.
    EXPECT_TRUE(ExpHudKit::tr("exp.vote.confirm", {QString("%s%d%n")}).contains("%s%d%n"));
}

// A missing section, a missing entry or a value of the wrong type gives the caller's fallback
// without an error. The text "12" is not converted to a number, so it gives 8 as well.
TEST_F(HudKitTest, TuningFallsBackForEveryMissingPiece) {
    struct Case {
        const char* what;
        Json section;
        double want;
    } cases[] = {
        {"no expedition section", Json::object(), 8},
        {"no bag", Json{{"talisman", Json{{"attune_seconds", 5}}}}, 8},
        {"bag not an object", Json{{"bag", Json::array({1})}}, 8},
        {"no slots", Json{{"bag", Json{{"max_kg", 20}}}}, 8},
        {"slots not a number", Json{{"bag", Json{{"slots", "12"}}}}, 8},
        {"slots given", Json{{"bag", Json{{"slots", 12}}}}, 12},
    };
    for (const Case& c : cases) {
        with_expedition(c.section);
        EXPECT_EQ(ExpHudKit::cfg("bag", "slots", 8), c.want) << c.what;
    }
    // This case has to come last, because with_expedition copies from the current defs.
    game()->defs.reset();
    EXPECT_EQ(ExpHudKit::cfg("bag", "slots", 8), 8) << "no game data";
}

namespace {

// What a 100 x 100 ring draws at its four quarter points and its middle.
struct RingPixels {
    QColor top, right, bottom, left, middle;
};

}  // namespace

TEST_F(HudKitTest, ARingDrawsItsTrackAndClampedProgressFromTwelveOClock) {
    auto* host = new Control("Host");
    host->set_size(QSizeF(100, 100));
    scene->add_child(host);
    ExpHudRing* ring = ExpHudRing::attach(host, 100, Color::rgb(0xFF0000), 10);
    ring->track = Color(0, 0, 1, 1);
    frame();
    // With a ring size of 100 and a stroke of 10 the radius is 50 - 5 - 1 = 44, so the samples lie
    // in the middle of the stroke, for instance at y = 6 for the top.
    const double r = ring->radius();
    auto pixels = [&](double value) {
        ring->set_value(value);
        frame();
        const QImage img = render(host, QSize(100, 100));
        auto at = [&](double dx, double dy) {
            return img.pixelColor(int(50 + dx * r), int(50 + dy * r));
        };
        return RingPixels{at(0, -1), at(1, 0), at(0, 1), at(-1, 0), img.pixelColor(50, 50)};
    };
    const QColor red(255, 0, 0), blue(0, 0, 255);
    // A value of 1.5 is clamped to a full circle, so all four points are red.
    const RingPixels full = pixels(1.5);
    for (const QColor& c : {full.top, full.right, full.bottom, full.left})
        EXPECT_TRUE(near(c, red, 40)) << c;
    // A share of 0.3 covers 108 degrees clockwise from the top. The top point is left unchecked
    // because the progress starts exactly there.
    const RingPixels quarter = pixels(0.3);  // past three o'clock, short of six
    EXPECT_TRUE(near(quarter.right, red, 40)) << quarter.right;
    EXPECT_TRUE(near(quarter.bottom, blue, 40)) << quarter.bottom;
    EXPECT_TRUE(near(quarter.left, blue, 40)) << quarter.left;
    const RingPixels none = pixels(0);
    for (const QColor& c : {none.top, none.right, none.bottom, none.left})
        EXPECT_TRUE(near(c, blue, 40)) << c;
    // Below zero not even the track is drawn, which sets hidden apart from a progress of 0.
    const RingPixels hidden = pixels(-1);
    for (const QColor& c : {hidden.top, hidden.right, hidden.bottom, hidden.middle})
        EXPECT_EQ(c.alpha(), 0) << c;
}

TEST_F(HudKitTest, OnATallButtonTheRingCirclesTheDiscAboveTheCaption) {
    auto* button = new Control("Button");
    button->set_size(QSizeF(88, 120));
    scene->add_child(button);
    ExpHudRing* ring = ExpHudRing::attach(button, 88, Color::rgb(0xFF0000), 6);
    frame();
    // The ring is centred on the 88 wide square at the top of the button; the middle of the whole
    // button would be at y = 60.
    EXPECT_EQ(ring->centre(), QPointF(44, 44));
    EXPECT_DOUBLE_EQ(ring->radius(), 88.0 / 2 - 3 - 1);
}

// A step count of 0 is raised to 1, so there is at least one pip. A current step equal to the
// count, here 6 of 6, means that every wave is done.
TEST(HudPips, StepsAreKeptAboveZeroAndTheCurrentWaveWarms) {
    ExpHudPips pips;
    pips.set_size(QSizeF(210, 26));
    pips.set_steps(0);
    EXPECT_EQ(pips.steps(), 1);
    pips.set_steps(6);
    pips.set_current(6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pips.pip_color(i), ExpHudPips::DONE) << i;

    pips.set_current(2);
    pips.set_warn(1.7);
    EXPECT_EQ(pips.warn(), 1.0);
    EXPECT_EQ(pips.pip_color(1), ExpHudPips::DONE);
    EXPECT_EQ(pips.pip_color(3), ExpHudPips::LATER);
    // The urgent colour is mixed in at 0.7 of the warning, so even a full warning keeps some of
    // the NOW colour.
    EXPECT_EQ(pips.pip_color(2), Pal::mixed(ExpHudPips::NOW, ExpHudPips::URGENT, 0.7));
    // The warned wave swells by an eighth and rises before it falls.
    const auto now = pips.wave(2), later = pips.wave(3);
    // Thirteen points make twelve segments, so index 3 is a quarter of the way along and index 9
    // three quarters. The y axis points down and 13 is half the height of 26, so a smaller y is
    // the crest.
    ASSERT_EQ(now.size(), 13u);
    EXPECT_NEAR(now.back().x() - now.front().x(), 1.12 * (later.back().x() - later.front().x()),
                1e-9);
    EXPECT_LT(now[3].y(), 13.0);
    EXPECT_GT(now[9].y(), 13.0);
    pips.set_warn(-3);
    EXPECT_EQ(pips.warn(), 0.0);
}

TEST_F(HudKitTest, EveryGlyphDrawsItsEmblemAndDimmedOnesFadeTowardSand) {
    // An unknown layer is included, since it must draw a glyph as well instead of leaving a blank.
    for (const char* layer : {"present", "past", "under", "sea", "nowhere"}) {
        ExpHudGlyph* g = ExpHudGlyph::make(layer, 64);
        g->set_size(QSizeF(64, 64));
        scene->add_child(g);
        g->set_ring(0.5);
        frame();
        const QImage img = render(g, QSize(64, 64));
        // Some emblem in the layer's colour family inside the disc, not only the cream.
        const QColor mid = img.pixelColor(32, 28);
        EXPECT_GT(mid.alpha(), 200) << layer;
        EXPECT_FALSE(g->draw_list().empty()) << layer;
        g->queue_free();
    }
    // Dimming stays on when the layer changes, and the base colour follows from both: the layer's
    // own colour, or OTHER for an unknown layer, mixed 0.6 of the way toward sand.
    ExpHudGlyph dim;
    dim.set_layer("sea");
    dim.set_dim(true);
    EXPECT_EQ(dim.base(), Pal::mixed(ExpHudKit::LAYER_COLOR.value("sea"), ExpHudGlyph::SAND, 0.6));
    dim.set_layer("nowhere");
    EXPECT_EQ(dim.base(), Pal::mixed(ExpHudGlyph::OTHER, ExpHudGlyph::SAND, 0.6));
}
