// The first-run tour: its files against the save switch and bad contents, the starting-step
// option, the card's placement, the steps and their triggers (one step a batch), steps without
// a target passed over, hiding under the HUD's sheets, the level rule, and its start from the
// home scene and the settings' replay.

#include <QFile>

#include "home_fixture.hpp"
#include "main_scene.hpp"
#include "tutorial/speech_bubble.hpp"
#include "tutorial/tutorial_arrow.hpp"
#include "ui/inventory_panel.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/settings_panel.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

Json ev(const char* t, Json extra = Json::object()) {
    extra["t"] = t;
    return extra;
}

class TutorialTest : public HomeTest {
  protected:
    QPointer<Tutorial> tut;

    Tutorial* start(bool forced = false, bool with_hud = true) {
        tut = new Tutorial();
        tut->setup(world, with_hud ? hud : nullptr, forced);
        scene->add_child(tut);
        frame();
        return tut;
    }
    void events(const Json& batch) {
        emit game()->events_emitted(batch);
        frame();
    }
    QString counter() { return tut ? tut->counter()->text() : QString(); }
    // Every farm plot gets a crop, so no plot is free.
    void fill_plots() {
        for (auto& [uid, b] : island().buildings) {
            if (b.def == "farm_plot") b.crop = Crop{"wheat", clock + 500};
        }
    }
};

}  // namespace

TEST(TutorialRecord, TheStartingStepOption) {
    struct Case {
        QStringList args;
        int step;
    };
    const Case cases[] = {
        {{}, 0},
        {{"--tutorial-step=3"}, 3},
        {{"--tutorial-step=9"}, 5},
        {{"--tutorial-step=-2"}, 0},
        {{"--tutorial-step=abc"}, 0},
        {{"--tutorial-step="}, 0},
        {{"--tutorial-step=2.5"}, 0},
        {{"--tutorial-step=99999999999999999999"}, 0},
        {{"--tutorial-step=2", "--tutorial", "--tutorial-step=4"}, 4},
        {{"--tutorial-step=4", "--tutorial-step=x"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tutorial::start_step(c.args), c.step) << c.args.join(' ');
}

TEST(TutorialRecord, TheCardStandsAboveOrBelowItsAnchor) {
    const SafeArea::Margins m;  // 16 on every side
    const QSizeF screen(1280, 720), card(600, 300);
    // The top card spans 96..396, the bottom one 280..580; each keeps 60 more clear around.
    const double top = 96, bottom = 720 - 16 - 124 - 300;
    struct Case {
        const char* what;
        QPointF anchor;
        QSizeF screen;
        QPointF at;
        double height = 300;
    };
    const Case cases[] = {
        {"a low anchor away from the card: top", {100, 600}, screen, {340, top}},
        {"a high anchor away from the card: bottom", {100, 200}, screen, {340, bottom}},
        {"a high anchor clear of the bottom card", {640, 200}, screen, {340, bottom}},
        {"the fallback anchor falls under the bottom card", {640, 300}, screen, {340, top}},
        {"a low anchor under the top card", {640, 455}, screen, {340, bottom}},
        {"a low anchor just below the widened top card", {640, 457}, screen, {340, top}},
        {"just inside the card's width", {939, 400}, screen, {340, bottom}},
        {"just beside the card", {941, 400}, screen, {340, top}},
        {"a narrow screen keeps the left margin", {100, 600}, QSizeF(500, 720), {16, top}},
        // 520 tall: the top card spans 96..616, the bottom one 60..580; the flip is blind.
        {"too tall to clear it either way: flips", {640, 265}, screen, {340, top}, 520},
    };
    for (const Case& c : cases) {
        const QSizeF size(card.width(), c.height);
        const QPointF p = Tutorial::card_position(c.anchor, size, c.screen, m, top);
        EXPECT_DOUBLE_EQ(p.x(), c.at.x()) << c.what;
        EXPECT_DOUBLE_EQ(p.y(), c.at.y()) << c.what;
    }
}

TEST_F(TutorialTest, TheFilesAreWrittenOnlyWhileSaving) {
    Tutorial::persist = false;
    Tutorial::mark_done();
    Tutorial::mark_flood_tip_seen();
    EXPECT_FALSE(QFile::exists(Tutorial::save_path()));
    EXPECT_FALSE(QFile::exists(Tutorial::tips_path()));
    EXPECT_FALSE(Tutorial::is_done());
    EXPECT_TRUE(Tutorial::should_run());

    Tutorial::persist = true;
    Tutorial::mark_done();
    EXPECT_TRUE(Tutorial::is_done());
    EXPECT_FALSE(Tutorial::should_run());
    EXPECT_FALSE(QFile::exists(Tutorial::save_path() + ".tmp")) << "written through a rename";
    // A finished tour stays finished in a run that saves nothing.
    Tutorial::persist = false;
    EXPECT_TRUE(Tutorial::is_done());
    options::override_for_tests({"--no-save", "--offline", "--tutorial"});
    EXPECT_TRUE(Tutorial::should_run()) << "--tutorial runs it anyway";
}

TEST_F(TutorialTest, BadFilesCountAsAbsentAndAreReplacedWhole) {
    Tutorial::persist = true;
    const QByteArray bad[] = {
        "",         "{\"done\":",         "[true]", "{\"done\":false}", "{\"done\":1}",
        "\xff\xfe", "{\"done\":\"yes\"}", "null"};
    for (const QByteArray& text : bad) {
        write(Tutorial::save_path(), text);
        EXPECT_FALSE(Tutorial::is_done()) << text.toStdString();
        Tutorial::mark_done();
        EXPECT_EQ(read(Tutorial::save_path()), QByteArray("{\"done\":true}")) << text.toStdString();

        Tutorial::reset_run();
        write(Tutorial::tips_path(), QByteArray(text).replace("done", "flood"));
        EXPECT_FALSE(Tutorial::flood_tip_seen()) << text.toStdString();
        Tutorial::mark_flood_tip_seen();
        EXPECT_EQ(read(Tutorial::tips_path()), QByteArray("{\"flood\":true}"));
    }
}

TEST_F(TutorialTest, ANewIslandPointsAtTheNearestTreeAndTheCameraGoesThere) {
    ASSERT_EQ(island().level, 1);
    start();
    ASSERT_TRUE(tut);
    EXPECT_EQ(tut->step(), 0);
    EXPECT_EQ(counter(), "1/6");
    EXPECT_EQ(tut->text_label()->text(), UiText::t("tut.a"));
    EXPECT_EQ(tut->next_button()->text(), UiText::t("tut.next"));
    EXPECT_TRUE(tut->shown());
    const Cell tree = Tutorial::find_tree(island(), clock);
    ASSERT_GE(tree.x, 0);
    EXPECT_EQ(tut->target_cell(), tree);
    ASSERT_FALSE(world->focused.empty());
    EXPECT_EQ(world->focused.back(), tree);
    const QPointF p = world->screen_of_cell(tree);
    EXPECT_TRUE(tut->arrow()->is_visible());
    EXPECT_EQ(tut->arrow()->ring_center, p);
    EXPECT_EQ(tut->arrow()->tip, p - QPointF(0, 84));

    // The tree is gathered: the arrow moves to the next nearest one at the next frame.
    island().node_at(tree.x, tree.y)->r = clock + 200;
    frame();
    EXPECT_NE(tut->target_cell(), tree);
    EXPECT_EQ(tut->target_cell(), Tutorial::find_tree(island(), clock));
}

TEST_F(TutorialTest, TheTreeSearchTiesAndRules) {
    IslandState& s = island();
    s.nodes.clear();
    s.buildings.clear();
    s.mark_buildings_changed();
    const Cell mid{s.size.w / 2, s.size.h / 2};
    ASSERT_EQ(s.region_at(mid.x, mid.y), 0);
    auto put = [&](Cell c, const char* kind, int64_t r = 0) {
        s.nodes[int64_t(c.y) * s.size.w + c.x] = ResourceNode{kind, r};
    };
    EXPECT_EQ(Tutorial::find_tree(s, clock), Cell(-1, -1));
    put({mid.x + 2, mid.y}, "tree");
    put({mid.x, mid.y - 2}, "tree");  // as near, and first in the node map
    put({mid.x + 1, mid.y}, "tree", clock + 1);
    put({mid.x, mid.y + 1}, "rock");
    EXPECT_EQ(Tutorial::find_tree(s, clock), Cell(mid.x, mid.y - 2));
    EXPECT_EQ(Tutorial::find_tree(s, clock + 1), Cell(mid.x + 1, mid.y)) << "ready again";
    // With a farm plot the plot is the anchor.
    add("farm_plot", {mid.x + 3, mid.y});
    EXPECT_EQ(Tutorial::find_tree(s, clock), Cell(mid.x + 2, mid.y));
}

TEST_F(TutorialTest, EachTriggerAdvancesOneStepABatch) {
    start();
    ASSERT_EQ(tut->step(), 0);
    const Cell c = tut->target_cell();
    // Planting does not finish the tree step; an item without a cell (a sale) does not either.
    events(Json::array({ev("planted"), ev("item", {{"item", "wood"}, {"n", 1}})}));
    EXPECT_EQ(tut->step(), 0);
    // Two gains with a cell and a planting in one batch: one step only.
    events(Json::array({ev("energy", {{"n", -1}}), ev("item", {{"x", c.x}, {"y", c.y}}),
                        ev("item", {{"x", c.x}, {"y", c.y}}), ev("planted")}));
    EXPECT_EQ(tut->step(), 1);
    EXPECT_EQ(counter(), "2/6");
    EXPECT_EQ(tut->target_cell(), Tutorial::find_free_plot(island(), clock));
    EXPECT_EQ(tut->arrow()->tip, world->screen_of_cell(tut->target_cell()) - QPointF(0, 34));
    events(Json::array({ev("planted"), ev("planted")}));
    EXPECT_EQ(counter(), "3/6");

    // The panel steps, by the HUD's own openings.
    hud->open_orders();
    frame();
    EXPECT_EQ(tut->step(), 2) << "the orders on the inventory step do nothing";
    EXPECT_FALSE(tut->shown()) << "hidden behind the sheet";
    hud->open_inventory("pantry");
    frame();
    EXPECT_EQ(tut->step(), 3) << "the energy pill's opening counts too";
    hud->open_expedition();
    frame();
    EXPECT_EQ(tut->step(), 3);
    hud->open_orders();
    frame();
    EXPECT_EQ(tut->step(), 4);
    hud->close_modal();
    run(0.5);
    EXPECT_TRUE(tut->shown()) << "back once the sheet has gone";

    events(Json::array({ev("built", {{"def", "farm_plot"}})}));
    EXPECT_EQ(tut->step(), 4);
    events(Json::array({ev("built", {{"def", "workbench"}}), ev("built", {{"def", "workbench"}})}));
    EXPECT_EQ(tut->step(), 5);
    EXPECT_EQ(tut->next_button()->text(), UiText::t("tut.done"));
    EXPECT_FALSE(tut->ended());
    hud->open_expedition();
    frame();
    EXPECT_FALSE(tut) << "the lobby ends the tour and the overlay goes";
}

TEST_F(TutorialTest, StepsWithoutATargetArePassedOver) {
    fill_plots();
    start();
    EXPECT_EQ(counter(), "1/6");
    const Cell c = tut->target_cell();
    events(Json::array({ev("item", {{"x", c.x}, {"y", c.y}})}));
    EXPECT_EQ(counter(), "3/6") << "no free plot: on to the inventory";
    tut->finish();
    frame();

    // Without trees the tour opens on the plot step, or past it; Next passes over as well.
    island().nodes.clear();
    Building* plot = nullptr;
    for (auto& [uid, b] : island().buildings) {
        if (!plot && b.def == "farm_plot") plot = &b;
    }
    ASSERT_TRUE(plot);
    plot->crop.reset();
    start(true);
    EXPECT_EQ(counter(), "2/6");
    plot->crop = Crop{"wheat", clock + 500};
    frame();
    EXPECT_FALSE(tut->arrow()->is_visible()) << "the plot got a crop: nothing to point at";
    EXPECT_EQ(tut->step(), 1) << "the step waits for its trigger or Next";
    tut->finish();
    frame();
    start(true);
    EXPECT_EQ(counter(), "3/6");
}

TEST_F(TutorialTest, ButtonStepsPointAtTheirButtonUnlessItIsHidden) {
    options::override_for_tests({"--no-save", "--offline", "--tutorial-step=3"});
    start();
    EXPECT_EQ(counter(), "4/6");
    const QRectF r = hud->bottom_button("ui.orders")->circle_global_rect().adjusted(-6, -6, 6, 6);
    EXPECT_TRUE(tut->arrow()->is_visible());
    EXPECT_EQ(tut->arrow()->ring_center, r.center());
    EXPECT_EQ(tut->arrow()->ring_size, r.size());
    // It points at the ring from 8 units outside it: from above, or from a side when a
    // neighbour's caption stands above.
    EXPECT_NEAR(QLineF(tut->arrow()->tip, r.center()).length(), r.height() / 2 + 8, 1e-6);
    // The card stays clear of the arrow's tip, which sits low: at the top.
    EXPECT_DOUBLE_EQ(tut->card()->position().y(), hud->top_reserved());
    EXPECT_TRUE(tut->bubble()->mouse_filter == MouseFilter::Stop);

    island().level = 30;  // terrain tools unlocked
    hud->enter_terrain();
    frame();
    ASSERT_TRUE(hud->terrain_on());
    EXPECT_TRUE(tut->shown()) << "terrain mode does not block";
    EXPECT_FALSE(tut->arrow()->is_visible());
    const QPointF at = Tutorial::card_position(
        {Tutorial::FALLBACK_X, Tutorial::FALLBACK_Y}, tut->card()->get_combined_minimum_size(),
        tree().root()->visible_size(), SafeArea::margins(), hud->top_reserved());
    EXPECT_EQ(tut->card()->position(), at);
}

// The count on the Orders button sits on the circle the ring goes round: the ring breaks
// there at every size of its pulse, and the arrow keeps off it too.
TEST_F(TutorialTest, TheRingLeavesTheButtonsCountReadable) {
    options::override_for_tests({"--no-save", "--offline", "--tutorial-step=3"});
    start();
    RoundButton* orders = hud->bottom_button("ui.orders");
    Badge* badge = UiKit::badge(orders, "3");
    frame();
    frame();
    ASSERT_TRUE(badge->is_visible_in_tree());
    const QRectF count = badge->global_rect();
    TutorialArrow* arrow = tut->arrow();
    ASSERT_TRUE(arrow->ring_rect().intersects(count)) << "the fixture puts the count on the ring";
    for (int i = 0; i < 13; ++i) {
        arrow->t = i / 10.0;
        const auto runs = arrow->ring_runs();
        EXPECT_FALSE(runs.empty());
        for (const auto& run : runs) {
            for (size_t k = 1; k < run.size(); ++k) {
                const QRectF seg = QRectF(run[k - 1], run[k]).normalized().adjusted(-3, -3, 3, 3);
                EXPECT_FALSE(seg.intersects(count)) << "pulse " << arrow->pulse();
            }
        }
        EXPECT_FALSE(arrow->arrow_rect().intersects(count));
    }
}

TEST_F(TutorialTest, ALongTextWidensTheCardRatherThanHidingTheArrow) {
    // The tree where the camera centres it in the game, its arrow's tip 84 above it.
    const Cell tree = Tutorial::find_tree(island(), clock);
    ASSERT_GE(tree.x, 0);
    world->origin = QPointF(640, 349) - QPointF(10.0 * tree.x, 5.0 * tree.y);
    for (const bool large : {false, true}) {
        UserPrefs::persist = false;
        UserPrefs::set_text_large(large, UiKit::theme().get());
        for (const char* lang : {"en", "ru", "pt_BR", "es", "tr"}) {
            Locale::set_language(lang);
            start(true);
            ASSERT_TRUE(tut && tut->arrow()->is_visible());
            frame();
            const QRectF card = tut->card()->global_rect();
            EXPECT_GE(tut->bubble()->size().width(), Tutorial::CARD_W);
            EXPECT_FALSE(card.contains(tut->arrow()->tip)) << lang << (large ? " large" : "");
            EXPECT_LE(card.height(), 240) << lang << (large ? " large" : "");
            tut->finish();
            frame();
        }
    }
    UserPrefs::set_text_large(false, UiKit::theme().get());
    Locale::set_language("en");
}

TEST_F(TutorialTest, TheButtonUnderTheArrowTakesTheTapThroughTheOverlay) {
    options::override_for_tests({"--no-save", "--offline", "--tutorial-step=2"});
    start();
    ASSERT_EQ(counter(), "3/6");
    // The button the arrow points at takes the tap, and its sheet ends the step.
    RoundButton* inventory = hud->bottom_button("ui.inventory");
    ASSERT_FALSE(tut->card()->global_rect().intersects(inventory->global_rect()));
    tap(inventory);
    frame();
    EXPECT_EQ(hud->modal(), static_cast<UiPanel*>(hud->inventory_panel()));
    EXPECT_EQ(tut->step(), 3);
}

TEST_F(TutorialTest, SkipAndNextEndTheTourAndWriteTheFileWhenSaving) {
    Tutorial::persist = true;
    start();
    tap(tut->next_button());
    frame();
    EXPECT_EQ(tut->step(), 1);
    tap(tut->skip_button());
    frame();
    EXPECT_FALSE(tut);
    EXPECT_TRUE(Tutorial::is_done());

    QFile::remove(Tutorial::save_path());
    Tutorial::persist = false;
    options::override_for_tests({"--no-save", "--offline", "--tutorial-step=5"});
    start();
    EXPECT_EQ(counter(), "6/6");
    tap(tut->next_button());
    frame();
    EXPECT_FALSE(tut);
    EXPECT_FALSE(QFile::exists(Tutorial::save_path())) << "nothing written under --no-save";
}

TEST_F(TutorialTest, AboveLevelOneAnUnforcedTourEndsUnseen) {
    Tutorial::persist = true;
    island().level = 2;
    start();
    EXPECT_FALSE(tut);
    EXPECT_TRUE(Tutorial::is_done());

    // Forced, at any level; without a HUD the button steps show the card with no arrow.
    island().level = 20;
    start(true, false);
    ASSERT_TRUE(tut);
    EXPECT_EQ(counter(), "1/6");
    tut->next_step();
    tut->next_step();
    frame();
    EXPECT_EQ(counter(), "3/6");
    EXPECT_TRUE(tut->shown());
    EXPECT_FALSE(tut->arrow()->is_visible());
}

TEST_F(TutorialTest, ItWaitsHiddenWhileNoIslandIsLoaded) {
    const auto kept = game()->island;
    game()->island.reset();
    start();
    run(0.2);
    ASSERT_TRUE(tut);
    EXPECT_EQ(tut->step(), -1);
    EXPECT_FALSE(tut->shown());
    events(Json::array({ev("item", {{"x", 1}, {"y", 1}})}));
    EXPECT_EQ(tut->step(), -1);
    game()->island = kept;
    frame();
    EXPECT_EQ(tut->step(), 0);
    EXPECT_TRUE(tut->shown());
}

using TutorialScene = HomeSceneTest;

TEST_F(TutorialScene, TheHomeSceneStartsTheTourAndTheSettingsReplayIt) {
    Main* m = enter();
    ASSERT_TRUE(m && m->tutorial());
    EXPECT_FALSE(m->tutorial()->forced());
    EXPECT_EQ(m->tutorial()->layer(), Tutorial::LAYER);
    EXPECT_EQ(m->tutorial(), m->find_child_of<Tutorial>("Tutorial"));
    m->tutorial()->finish();
    frame();
    EXPECT_FALSE(m->tutorial());

    // The saving run's record says done: no tour at the next entry, unless asked for.
    QFile f(Tutorial::save_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"done\": true}");
    f.close();
    m = enter();
    EXPECT_FALSE(m->tutorial());

    // A replay on a high island, started on the option's step.
    options::override_for_tests({"--no-save", "--offline", "--seed=7", "--tutorial-step=2"});
    island().level = 20;
    m->hud()->open_settings();
    frame();
    emit m->hud()->_settings->tutorial_requested();
    frame();
    EXPECT_FALSE(m->hud()->modal()) << "the settings sheet closes first";
    QPointer<Tutorial> first = m->tutorial();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->forced());
    EXPECT_EQ(first->counter()->text(), "3/6");
    emit m->hud()->tutorial_requested();
    frame();
    EXPECT_FALSE(first) << "the running tour is removed first";
    ASSERT_TRUE(m->tutorial());
    EXPECT_EQ(all_of<Tutorial>(m).size(), 1u);

    options::override_for_tests({"--no-save", "--offline", "--seed=7", "--tutorial"});
    m = enter();
    ASSERT_TRUE(m->tutorial());
    EXPECT_TRUE(m->tutorial()->forced());
    frame();
    EXPECT_EQ(m->tutorial()->counter()->text(), "1/6");
}
