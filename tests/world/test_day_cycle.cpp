// The visual day: the records of moments and phases, the ambience that tints the world (and
// not the interface), and the campfire that burns brighter at night.

#include "view_fixture.hpp"

#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "world/camera_rig.hpp"
#include "world/campfire_fx.hpp"
#include "world/day_cycle.hpp"

namespace tavu::testing {
namespace {

struct Expect {
    std::int64_t day;
    double hour;
    const char* key;
    double daylight;
    Color tint;
    const char* clock;
};

void check(const TimeOfDay& t, const Expect& e) {
    EXPECT_EQ(t.day, e.day);
    EXPECT_NEAR(t.hour, e.hour, 1e-9);
    EXPECT_EQ(t.key, e.key);
    // The expected values are written to four decimals, so half a unit of the last place, 5e-5, is
    // the closest they can be held to.
    EXPECT_NEAR(t.daylight, e.daylight, 5e-5);
    EXPECT_NEAR(t.tint.r, e.tint.r, 1e-5);
    EXPECT_NEAR(t.tint.g, e.tint.g, 1e-5);
    EXPECT_NEAR(t.tint.b, e.tint.b, 1e-5);
    EXPECT_EQ(t.clock, e.clock);
}

constexpr Color NIGHT = Color::rgb(0x596d9b);

TEST(DayCycle, MomentsOfAnIslandsDays) {
    const std::int64_t c = 1000;
    struct Case {
        double now;
        Expect e;
    };
    // The island starts at 08:00 of day 1, and 300 s bring 12 hours, so an hour is 25 s and a day
    // 600 s. After 450 s it is 8 + 18 = 26, which is 02:00 of day 2. A time before the start
    // counts as the start.
    const Case cases[] = {
        {double(c), {1, 8, "cycle.day", 1, Color::white(), "08:00"}},
        {double(c + 300), {1, 20, "cycle.night", 0, NIGHT, "20:00"}},
        {double(c + 450), {2, 2, "cycle.night", 0, NIGHT, "02:00"}},
        {double(c - 5000), {1, 8, "cycle.day", 1, Color::white(), "08:00"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.now);
        check(DayCycle::sample(c, k.now), k.e);
    }
    // The day starts at 08:00 and the phase counts from midnight: 8 / 24.
    EXPECT_NEAR(DayCycle::sample(c, c).phase, 1.0 / 3, 1e-12);
}

TEST(DayCycle, RecordsOfPhases) {
    struct Case {
        double phase;
        Expect e;
    };
    // The hour is phase × 24. Phase 1 wraps to midnight, 00:00, without moving on to day 2.
    const Case cases[] = {
        {0.25, {1, 6, "cycle.dawn", 0.2593, Color::rgb(0xc39d9a), "06:00"}},
        {0.75, {1, 18, "cycle.dusk", 0.7407, Color::rgb(0xe8ac82), "18:00"}},
        {1.0, {1, 0, "cycle.night", 0, NIGHT, "00:00"}},
        {0.0, {1, 0, "cycle.night", 0, NIGHT, "00:00"}},
        {0.5, {1, 12, "cycle.day", 1, Color::white(), "12:00"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.phase);
        check(DayCycle::at_phase(k.phase), k.e);
    }
    const TimeOfDay a = DayCycle::at_phase(-0.25), b = DayCycle::at_phase(0.75);
    EXPECT_DOUBLE_EQ(a.hour, b.hour);
    EXPECT_EQ(a.tint, b.tint);
    EXPECT_EQ(DayCycle::at_phase(0.5, 0).day, 1);
}

TEST(DayCycle, AnHourAHairBelowAWholeMinuteShowsThatMinute) {
    // 24 × 0.3 × 60 is 431.99999999999994 in doubles.
    ASSERT_LT(24 * 0.3 * 60, 432.0);
    // Cutting off the fraction would show 07:11.
    EXPECT_EQ(DayCycle::at_phase(0.3).clock, "07:12");
    EXPECT_EQ(DayCycle::at_phase(0.7).clock, "16:48");
    // 1440 × (1 − 1e-6) = 1439.99856 minutes must stay 23:59: the correction may cover rounding
    // error but not go to the nearest minute, which would be midnight.
    EXPECT_EQ(DayCycle::at_phase(1 - 1e-6).clock, "23:59");
}

TEST(DayCycle, ThePreviewOption) {
    using L = QStringList;
    // No option gives no value at all, as 0 would mean midnight.
    EXPECT_FALSE(DayCycle::preview_phase(L{"--offline"}));
    EXPECT_EQ(DayCycle::preview_phase(L{"--day-phase=0.5"}), 0.5);
    EXPECT_EQ(DayCycle::preview_phase(L{"--day-phase=2"}), 1.0);
    EXPECT_EQ(DayCycle::preview_phase(L{"--day-phase=-3"}), 0.0);
    // Text that is not a number falls back to 0. NaN needs care, since it fails ordered
    // comparisons and a plain clamp may let it through.
    EXPECT_EQ(DayCycle::preview_phase(L{"--day-phase=dusk"}), 0.0);
    EXPECT_EQ(DayCycle::preview_phase(L{"--day-phase=nan"}), 0.0);
    EXPECT_EQ(DayCycle::preview_phase(L{"--day-phase=0.2", "--day-phase=0.9"}), 0.9);
    EXPECT_EQ(DayCycle::at_phase(1.0).key, "cycle.night") << "1 is clamped to midnight";
}

class AmbienceTest : public ViewTest {};

TEST_F(AmbienceTest, WithoutAnIslandTheWorldIsUntintedAndAFireBurnsAtDayStrength) {
    start();
    auto* a = new IslandAmbience();
    tree->root()->add_child(a);
    auto* fire = new CampfireFx();
    fire->ambience = a;
    fire->set_position({640, 360});
    tree->root()->add_child(fire);
    step(2);
    EXPECT_DOUBLE_EQ(a->daylight, 1.0);
    EXPECT_EQ(a->multiply->color(), Color::white());
    EXPECT_FALSE(a->state);
    EXPECT_TRUE(fire->on_screen);
    EXPECT_TRUE(fire->light->enabled);
    // Built from the fire's own clock, so t has to be read after the steps. The two waves add up
    // to at most 0.055, which keeps the energy between 0.236 and 0.264.
    const double breathe = 1 + 0.035 * std::sin(2.3 * fire->t) + 0.02 * std::sin(3.7 * fire->t + 1);
    EXPECT_NEAR(fire->light->energy(), 0.25 * breathe, 1e-9);
}

TEST_F(AmbienceTest, ThePreviewHoldsTheWorldAtItsHourAndTheFireFollowsTheNight) {
    start({"--no-save", "--offline", "--day-phase=0"});
    use_island(fixture());
    add_view();
    step();
    ASSERT_TRUE(view->ambience->state);
    EXPECT_EQ(view->ambience->state->clock, "00:00");
    EXPECT_EQ(view->ambience->multiply->color(), NIGHT);
    test_clock() += 3000;
    step();
    EXPECT_EQ(view->ambience->multiply->color(), NIGHT);
    auto* fire = new CampfireFx();
    fire->ambience = view->ambience;
    fire->set_position(view->camera->position());
    tree->root()->add_child(fire);
    step(2);
    EXPECT_NEAR(fire->night(), 1.0, 1e-12);
    // By day the same light stays below 0.27, so this is close to four times as strong or more.
    EXPECT_GT(fire->light->energy(), 1.0);
}

TEST_F(AmbienceTest, AFireOffScreenDoesNoWork) {
    start();
    auto* fire = new CampfireFx();
    fire->set_position({-4000, -4000});
    tree->root()->add_child(fire);
    step(3);
    EXPECT_FALSE(fire->on_screen);
    EXPECT_FALSE(fire->is_processing());
    EXPECT_FALSE(fire->light->enabled);
    const int drawn = fire->fire->redraw_count();
    step(10);
    EXPECT_EQ(fire->fire->redraw_count(), drawn);
    // A hidden fire does not process, so its return to the screen has to be noticed by other means
    // than its own frame step.
    fire->set_position({640, 360});
    step(3);
    EXPECT_TRUE(fire->on_screen);
    EXPECT_GT(fire->fire->redraw_count(), drawn);
    EXPECT_EQ(CampfireFx::glow_texture(), fire->glow->texture()) << "one glow for every fire";
}

// The night multiplies the world's canvas; an interface layer keeps its colours.
TEST_F(AmbienceTest, TheNightTintDarkensTheWorldAndNotTheInterface) {
    options::override_for_tests({"--no-save", "--offline"});
    Engine engine{Engine::Options{}};
    Game* g = new Game();
    engine.tree().add_service("Game", g);
    g->island = std::make_shared<IslandState>(small_island(*g->defs));
    auto* v = new IslandView();
    engine.tree().root()->add_child(v);
    auto* hud = new CanvasLayer(10, "Hud");
    auto* panel = new ColorRect(Color(1, 1, 1), "Panel");
    panel->set_position({20, 20});
    panel->set_size({80, 40});
    hud->add_child(panel);
    engine.tree().root()->add_child(hud);
    auto shoot = [&](double phase) {
        // The preview takes effect in the next frame, so one has to run before the picture is
        // taken.
        v->ambience->preview = phase;
        engine.tree().frame(DT64);
        return engine.render_screen_to_image(Color(0, 0, 0, 1));
    };
    const QImage day = shoot(0.5), night = shoot(0.0);
    ASSERT_FALSE(day.isNull()) << "no OpenGL context";
    // The first point is the open world; the second lies inside the panel, which spans (20, 20) to
    // (100, 60).
    const QPoint world(640, 360), ui(40, 30);
    auto luma = [](const QColor& c) { return 0.3 * c.red() + 0.59 * c.green() + 0.11 * c.blue(); };
    // The night colour has a luma of about 108 of 255, a factor of 0.42; 0.75 leaves room for
    // things that are not darkened in full.
    EXPECT_LT(luma(night.pixelColor(world)), 0.75 * luma(day.pixelColor(world)));
    EXPECT_EQ(night.pixelColor(ui), QColor(255, 255, 255));
    EXPECT_EQ(day.pixelColor(ui), QColor(255, 255, 255));
}

}  // namespace
}  // namespace tavu::testing
