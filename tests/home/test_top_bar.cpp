// The top bar's numbers, pills, banners and information toast, and the day clock at given
// times.

#include "core/storm.hpp"
#include "home_fixture.hpp"
#include "ui/day_clock.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/top_bar.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// Fixture for the top bar tests. bar() reads hud->_top on every call, so it holds no pointer to a
// bar of an earlier HUD. Tests edit the island or the clock directly and then call changed(),
// after which the bar's widgets are expected to agree with the new state.
class Bar : public HomeTest {
  protected:
    TopBar* bar() { return hud->_top; }
    void SetUp() override {
        HomeTest::SetUp();
        // Starts with empty stores: the storage pill's fill then comes only from what a test puts
        // in, and the storm's preparation cost is not covered until a test stocks it.
        island().inventory.clear();
        changed();
    }
};

}  // namespace

TEST_F(Bar, TheLevelBadgeAtTheLastLevelsAndItsBump) {
    IslandState& s = island();
    const int64_t top = defs().max_level();
    s.level = top;
    // Five points past the last threshold: the ratio must stop at exactly 1.0 and the text must
    // give up its numbers.
    s.xp = defs().levels.back().xp_required + 5;
    changed();
    EXPECT_EQ(bar()->level_badge->xp_ratio, 1.0);
    EXPECT_EQ(bar()->level_badge->xp_text, UiText::t("hud.level_max"));

    // Rows start at level 1, so levels[top - 2] belongs to level top - 1. lo and hi are the
    // thresholds on either side of that level.
    const int64_t lo = defs().levels[size_t(top - 2)].xp_required;
    const int64_t hi = defs().levels[size_t(top - 1)].xp_required;
    s.level = top - 1;
    // A quarter of the way, rounded down by integer division, so the expectations repeat the same
    // division. With a span of 10, 10 / 4 gives 2: ratio 0.2 and text "2/10".
    s.xp = lo + (hi - lo) / 4;
    changed();
    EXPECT_NEAR(bar()->level_badge->xp_ratio, double((hi - lo) / 4) / double(hi - lo), 1e-9);
    EXPECT_EQ(bar()->level_badge->xp_text,
              QString("%1/%2 %3").arg((hi - lo) / 4).arg(hi - lo).arg(UiText::t("ui.xp")));
    // Lets the bump of the earlier level changes run out, so the scale above 1 seen below can only
    // come from the next change.
    run(0.5);
    EXPECT_EQ(bar()->level_badge->scale(), QPointF(1, 1));
    s.level = top;
    changed();
    frame();
    EXPECT_GT(bar()->level_badge->scale().x(), 1.0) << "a level seen to change bumps";

    // Levels the table does not know read as the last: nothing indexes past its end.
    for (int64_t level : {int64_t{0}, top + 3}) {
        s.level = level;
        changed();
        EXPECT_EQ(bar()->level_badge->xp_text, UiText::t("hud.level_max")) << level;
    }
}

// Small windows raise the smallest text size the HUD draws: the badge widens with its
// progress text instead of cutting it.
TEST_F(Bar, TheLevelBadgeShowsItsWholeProgressInEveryWindow) {
    const QSize windows[] = {{1280, 720}, {480, 720}, {640, 400}, {360, 780}};
    island().level = 1;
    island().xp = 0;
    for (const QSize& w : windows) {
        SCOPED_TRACE(std::to_string(w.width()) + " x " + std::to_string(w.height()));
        tree().root()->set_window_size(w);
        changed();
        run(0.2);
        LevelBadge* badge = bar()->level_badge;
        Label* progress = badge->progress_label();
        // The drawn lines joined together must give the whole text back; a shortened label would
        // differ here.
        EXPECT_EQ(progress->lines().join(""), badge->xp_text);
        const FontRef f = progress->get_theme_font("font");
        // Measured at the size really drawn, not the theme's, because small windows raise it. The
        // half unit allows for rounding.
        EXPECT_LE(f->string_width(badge->xp_text, progress->drawn_font_size()),
                  progress->size().width() + 0.5);
        EXPECT_LE(progress->global_rect().right(), badge->global_rect().right() + 0.5);
    }
    tree().root()->set_window_size(QSize(1280, 720));
}

TEST_F(Bar, TheFirstRefreshDoesNotBump) {
    island().level = 5;
    changed();
    // The island is already at level 5 when the new HUD is made, so its badge meets that level in
    // its first refresh. Going from no level to 5 must not count as a change.
    hud->queue_free();
    make_hud();
    EXPECT_EQ(hud->_top->level_badge->level(), 5);
    EXPECT_EQ(hud->_top->level_badge->scale(), QPointF(1, 1));
}

TEST_F(Bar, TheEnergyTip) {
    IslandState& s = island();
    const int64_t max = Sim::energy_max(defs());
    s.energy = max;
    changed();
    EXPECT_EQ(bar()->energy_pill->tooltip_text,
              UiText::t("ui.energy") + QStringLiteral(" · ") + UiText::t("hud.energy_full"));
    // 3 points missing, 120 s to the next: the wait plus two more periods.
    const int64_t regen = defs().balance.energy.regen_seconds;
    s.energy = max - 3;
    // Puts the last gain far enough back that 120 s of the period remain. With a period of 300 s,
    // energy_at is 180 s ago, the next point comes in 120 s and the store is full in 120 + 2 * 300
    // = 720 s.
    s.energy_at = clock - (regen - 120);
    changed();
    EXPECT_EQ(
        bar()->toast_text("energy"),
        Locale::format(UiText::t("hud.energy_next"), {UiText::fmt_clock(120)}) + "\n" +
            Locale::format(UiText::t("hud.energy_full_in"), {UiText::fmt_time(120 + 2 * regen)}));
    run(0.6);  // the count runs from the old value
    EXPECT_EQ(bar()->energy_pill->_label->text(), QString("%1/%2").arg(max - 3).arg(max));
}

TEST_F(Bar, TheStoragePillShowsTheFullerStoreAndThePantryOnATie) {
    IslandState& s = island();
    const int64_t pcap = Sim::storage_cap(s, defs(), "pantry", clock);
    const int64_t bcap = Sim::storage_cap(s, defs(), "barn", clock);
    // The tie cases use the same fraction of each store, so they are real ties only while both
    // capacities are equal.
    ASSERT_EQ(pcap, bcap);
    struct Case {
        int64_t pantry, barn;
        QString shows;
    };
    // At 70 % in both stores the pill stays hidden. At 85 % against 90 % the barn wins, a full
    // pantry beats a barn at 90 %, and 90 % in both goes to the pantry.
    const Case cases[] = {
        {pcap * 7 / 10, bcap * 7 / 10, ""},
        {pcap * 85 / 100, bcap * 9 / 10, "barn"},
        {pcap, bcap * 9 / 10, "pantry"},
        {pcap * 9 / 10, bcap * 9 / 10, "pantry"},
    };
    for (const Case& c : cases) {
        // Berries fill the pantry and stone fills the barn, so each store is set on its own.
        s.inventory.set("berry", c.pantry);
        s.inventory.set("stone", c.barn);
        changed();
        EXPECT_EQ(bar()->storage_kind(), c.shows) << c.pantry << " " << c.barn;
        EXPECT_EQ(bar()->storage_pill->is_visible(), !c.shows.isEmpty());
    }
    // The loop's last case is still in place, 90 % in both stores: the tint for nearly full, which
    // differs from the one for full below.
    EXPECT_EQ(bar()->storage_pill->modulate(), Color(1.0f, 0.9f, 0.72f));
    s.inventory.set("berry", pcap);
    s.inventory.set("stone", 0);
    changed();
    EXPECT_EQ(bar()->storage_pill->modulate(), Color(1.0f, 0.72f, 0.68f)) << "full";
}

TEST_F(Bar, StormAndFloodBanners) {
    IslandState& s = island();
    s.storm = StormRecord{};
    s.storm.empty = false;
    s.storm.next_at = clock + 3000;
    // A forecast time already past and a strike time still ahead make the storm announced but not
    // yet arrived. The flood below is set up the same way.
    s.storm.forecast_at = clock - 10;
    s.storm.prepared = true;
    changed();
    EXPECT_FALSE(bar()->_storm_shown) << "prepared: no banner";
    EXPECT_TRUE(bar()->storm_pill->is_visible());
    EXPECT_EQ(bar()->storm_pill->modulate(), Color(0.8f, 1.0f, 0.85f));
    EXPECT_EQ(bar()->toast_text("storm"),
              UiText::t("storm.prepared") + "  " + UiText::fmt_clock(3000));

    s.storm.prepared = false;
    s.flood = FloodRecord{};
    s.flood.empty = false;
    s.flood.next_at = clock + 2000;
    s.flood.forecast_at = clock - 10;
    changed();
    // The banners slide, so their rectangles are read only after they have come to rest.
    run(0.5);
    ASSERT_TRUE(bar()->_storm_shown && bar()->_flood_shown);
    // A copy, not a reference: the place is needed again at the end, when the storm banner has
    // gone.
    const QRectF storm = bar()->storm_banner()->rect();
    EXPECT_NEAR(bar()->flood_banner()->rect().top(), storm.bottom() + 8, 0.5);
    EXPECT_NEAR(bar()->banners_bottom(), bar()->flood_banner()->rect().bottom(), 0.5);
    // banners_bottom() is measured inside the safe box, so the box's own top is added to compare
    // it with the HUD's reserved height; 10 units of space follow.
    EXPECT_NEAR(hud->top_reserved(),
                hud->safe_box()->global_rect().top() + bar()->banners_bottom() + 10, 0.5);

    // Prepared for: the storm banner slides out and the flood banner moves up after it.
    s.storm.prepared = true;
    changed();
    // The flag drops at the refresh itself, while the banner stays visible until its slide has
    // ended. That is why visibility is checked only after the run.
    EXPECT_FALSE(bar()->_storm_shown);
    run(0.5);
    EXPECT_FALSE(bar()->storm_banner()->is_visible());
    changed();
    EXPECT_NEAR(bar()->flood_banner()->rect().top(), storm.top(), 0.5);
}

TEST_F(Bar, TheStormCostChipsAreRebuiltOnlyWhenTheirCountsChange) {
    IslandState& s = island();
    s.storm = StormRecord{};
    s.storm.empty = false;
    s.storm.next_at = clock + 3000;
    s.storm.forecast_at = clock - 10;
    changed();
    ASSERT_FALSE(bar()->storm_chips()->children().empty());
    // Kept only to compare identity: the same pointer after a refresh means the chips were left
    // alone, a different one means they were rebuilt.
    Node* first = bar()->storm_chips()->children().front();
    EXPECT_TRUE(bar()->storm_prepare_button()->is_disabled());
    changed();
    EXPECT_EQ(bar()->storm_chips()->children().front(), first);
    // Stocks exactly the cost, which changes the chips' counts and is just enough to enable the
    // button.
    for (const auto& [id, n] : defs().balance.storm.prepare_cost)
        s.inventory.set(id, n);
    changed();
    EXPECT_NE(bar()->storm_chips()->children().front(), first);
    EXPECT_FALSE(bar()->storm_prepare_button()->is_disabled());
}

TEST_F(Bar, TheInformationToastTogglesAndReplaces) {
    IslandState& s = island();
    // Set before the search, because the tide and night rules both take the island's state.
    s.level = defs().balance.night.torch_from_level;
    // Night by the rules in an open tide window.
    for (int64_t t = clock; t < clock + 86400; t += 10) {
        if (Tide::is_active(s, defs(), t) && Daylight::is_night(s, defs(), t)) {
            clock = t;
            break;
        }
    }
    changed();
    ASSERT_TRUE(bar()->tide_pill->is_visible());
    ASSERT_TRUE(bar()->night_pill->is_visible());
    tap(bar()->tide_pill);
    frame();
    EXPECT_EQ(bar()->toast_kind(), "tide");
    EXPECT_TRUE(bar()->info_toast()->is_visible());
    tap(bar()->night_pill);
    frame();
    EXPECT_EQ(bar()->toast_kind(), "night");
    // The toast is still up after a second: had it faded already, this tap would open it again
    // instead of hiding it.
    run(1.0);
    tap(bar()->night_pill);
    frame();
    EXPECT_FALSE(bar()->info_toast()->is_visible()) << "the same control hides it";
    tap(bar()->level_badge);
    run(3.7);
    EXPECT_FALSE(bar()->info_toast()->is_visible()) << "faded out on its own";
    EXPECT_EQ(bar()->toast_kind(), "");
}

TEST_F(Bar, TheNetworkDotFollowsTheSession) {
    EXPECT_FALSE(bar()->net_btn->online());
    EXPECT_EQ(bar()->net_btn->tooltip_text, UiText::t("net.offline"));
    // The flag and the signal's argument are set alike, and the flag first, so a handler that
    // reads either sees the session online.
    game()->online = true;
    emit game()->mode_changed(true);
    EXPECT_TRUE(bar()->net_btn->online());
    game()->online = false;
}

namespace {

// Replaces DayClock's two shared time sources with the fixture's own fields, so time moves only
// when a test assigns to them. unix_time drives the island's age and mono times the phase text
// after a tap.
class Clock : public HomeTest {
  protected:
    double mono = 100, unix_time = double(T0);
    std::function<double()> real_mono, real_unix;
    void SetUp() override {
        HomeTest::SetUp();
        real_mono = DayClock::mono_clock;
        real_unix = DayClock::unix_clock;
        DayClock::mono_clock = [this] { return mono; };
        DayClock::unix_clock = [this] { return unix_time; };
    }
    void TearDown() override {
        // The replacements capture this fixture, so the real sources must be back before it is
        // destroyed; a later call would otherwise read a dead object.
        DayClock::mono_clock = real_mono;
        DayClock::unix_clock = real_unix;
        HomeTest::TearDown();
    }
    // A clock of its own, as the top bar makes it, reading the options.
    DayClock* make(const QStringList& args) {
        // The options are replaced before the clock is made, and a frame runs after it joins the
        // scene, so the caller gets a clock whose text is already filled in.
        options::override_for_tests(QStringList{"--no-save", "--offline"} + args);
        auto* c = new DayClock();
        c->set_position(QPointF(600, 400));  // clear of the HUD's controls
        scene->add_child(c);
        frame();
        return c;
    }
};

}  // namespace

TEST_F(Clock, APreviewPhaseFreezesTheClock) {
    struct Case {
        QString arg;
        QString text;
        bool night;
    };
    // The phase is a fraction of 24 hours from midnight: 0.3 * 24 = 7.2 hours, or 07:12. Values
    // outside 0 to 1 are clamped, not wrapped: 1.7 becomes 1 and reads 00:00, where wrapping to
    // 0.7 would read 16:48. Text that is no number counts as 0.
    const Case cases[] = {
        {"--day-phase=0.5", "12:00", false}, {"--day-phase=0", "00:00", true},
        {"--day-phase=1.7", "00:00", true},  {"--day-phase=-3", "00:00", true},
        {"--day-phase=0.3", "07:12", false}, {"--day-phase=nope", "00:00", true},
        // The glyph follows the tint the island shows, not the name of the hour: the dark of
        // late dusk is night, and so is the dawn not yet lit.
        {"--day-phase=0.8271", "19:51", true}, {"--day-phase=0.7292", "17:30", false},
        {"--day-phase=0.25", "06:00", true},
    };
    for (const Case& c : cases) {
        DayClock* clk = make({c.arg});
        EXPECT_EQ(clk->text_label()->text(), c.text) << c.arg;
        EXPECT_EQ(clk->glyph()->night, c.night) << c.arg;
        clk->queue_free();
    }
}

TEST_F(Clock, ATapShowsThePhaseAndTheDayForTwoAndAHalfToThreeSeconds) {
    DayClock* clk = make({"--day-phase=0.5"});
    tap(clk);
    EXPECT_EQ(clk->text_label()->text(),
              UiText::t("cycle.day") + QStringLiteral(" · ") +
                  Locale::format(UiText::t("cycle.clock"), {"1", "12:00"}));
    // Half-second updates: still shown at 2.5 s until the next update.
    mono += 2.4;
    // run() lets the half-second update happen, but the text's age comes from mono: 2.4 s here, so
    // it stays, and 2.6 s at the next update, so it goes.
    run(0.5);
    EXPECT_NE(clk->text_label()->text(), "12:00");
    mono += 0.2;
    run(0.5);
    EXPECT_EQ(clk->text_label()->text(), "12:00");
    EXPECT_EQ(clk->tooltip_text, UiText::t("cycle.duration"));
}

// The time of day comes from the seconds since created_at. At 400 s, 400 / 25 = 16 hours after
// 08:00 is midnight, where day 2 begins. At 399.99 s the minutes are cut off, not rounded, so it
// still reads 23:59.
TEST_F(Clock, TheRunningClockFollowsTheIslandsAge) {
    island().created_at = T0;
    struct Case {
        double age;
        QString text;
        int64_t day;
    };
    // Days of 600 s from 08:00; 25 s are an hour.
    const Case cases[] = {
        {0, "08:00", 1},      {25, "09:00", 1},  {400, "00:00", 2},
        {399.99, "23:59", 1}, {800, "16:00", 2},
    };
    DayClock* clk = make({});
    for (const Case& c : cases) {
        unix_time = double(T0) + c.age;
        // Updates at once, without waiting for the half-second update.
        clk->update_now();
        EXPECT_EQ(clk->text_label()->text(), c.text) << c.age;
        mono += 10;  // no phase text
    }
    unix_time = double(T0) + 800;
    tap(clk);
    // Only the end is compared, since the phase's name stands before it. 800 s are 32 hours after
    // 08:00 on day 1, so day 2 at 16:00.
    EXPECT_TRUE(clk->text_label()->text().endsWith(
        Locale::format(UiText::t("cycle.clock"), {"2", "16:00"})));

    // Without an island the clock shows nothing.
    game()->island.reset();
    DayClock* bare = make({});
    EXPECT_EQ(bare->text_label()->text(), "");
}
