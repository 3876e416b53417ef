/*
 * Shows the end-of-run body on a screen that records its toasts, built from a JSON result, and
 * reads back its texts, buttons, status line and saved picture. A run is started before the
 * statistics and the body are made, and the body takes both the result and the statistics in
 * setup(), then further results through update(). A save goes on over several frames: a test
 * presses the button, runs frames until is_saving() turns false and then looks at the label, the
 * toasts and the logbook folder. The last tests replace, free or detach the body between the press
 * and that wait.
 */
#include <QFile>
#include <QImage>

#include "end_fixture.hpp"
#include "engine/render_target.hpp"
#include "expedition/exp_hud_end.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "ui/kit/badge.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// The scene tree owns the screen and the bodies, and the fixture holds plain pointers to them. A
// test that deletes one must null its pointer too, because saved() reads body on each check.
class EndBodyTest : public EndTest {
  protected:
    ToastScreen* screen = nullptr;
    ExpHudStats* stats = nullptr;
    ExpHudEnd* body = nullptr;

    void SetUp() override {
        EndTest::SetUp();
        start_run(2, Json::array({{{"id", 2}, {"name", "Ann"}}, {{"id", 5}, {"name", "Bo"}}}));
        screen = new ToastScreen();
        scene->add_child(screen);
        stats = new ExpHudStats(client(), screen);
    }
    // Makes a new body on each call and leaves the former one alone, so a test that shows twice
    // has to free the first itself. The body joins the tree before setup(), and one frame runs
    // before the caller reads it. Without statistics setup() gets a null pointer.
    ExpHudEnd* show(const Json& result, bool with_stats = true) {
        body = new ExpHudEnd();
        body->set_custom_minimum_size(QSizeF(620, 0));
        screen->add_child(body);
        body->setup(result, with_stats ? stats : nullptr);
        frame();
        return body;
    }
    QStringList shown() const { return texts(body); }
    // Buttons are named by their text key, so the lookup does not depend on the language shown. A
    // body without that button gives null, which some tests check for.
    Button* button(const QString& key) const { return body->find_child_of<Button>(key); }
    // Runs frames until the save under way has finished.
    bool saved() {
        // A body already dropped counts as finished, so the wait never touches a null pointer. The
        // result is settle()'s own and has to be asserted, or a save that hangs would go
        // unnoticed.
        return settle([&] { return !body || !body->is_saving(); });
    }
};

}  // namespace

TEST_F(EndBodyTest, WhatTheBodyShowsFollowsTheResult) {
    // The strings in shows and hides are looked for anywhere in the body's texts, while buttons is
    // the exact list in its order.
    struct Case {
        const char* what;
        Json result;
        std::vector<const char*> shows, hides;
        std::vector<const char*> buttons;
    };
    // Being marooned outweighs the rest of the result: 40 coins and a trust of -3 are given, yet
    // neither may show, and watching takes the place of saving. A cursed count above zero wins
    // over the items, so 2 is shown although 3 came home; with a count of 0 the 3 among the items
    // are told instead.
    const std::vector<Case> cases = {
        {"marooned",
         {{"marooned", true}, {"coins", 40}, {"items", {{"pearl", 2}}}, {"trust_delta", -3}},
         {"The boat left without you", "Digs"},
         {"+40", "Trust", "Nothing came home"},
         {"exp.end.watch", "exp.end.home"}},
        {"marooned in an endless run",
         {{"marooned", true}, {"endless", {{"islands", 3}, {"score", 410}}}},
         {"The boat left without you", "410"},
         {"Trust"},
         {"exp.end.watch", "exp.end.leaderboard", "exp.end.home"}},
        {"no loot and no coins", {{"coins", 0}}, {"Nothing came home this time.", "+0"}, {}, {}},
        {"coins only",
         {{"coins", 5}, {"items", Json::object()}},
         {"+5"},
         {"Nothing came home this time."},
         {"exp.log.save", "exp.end.home"}},
        {"cursed gold counted from the items",
         {{"cursed", 0}, {"items", {{"cursed_gold", 3}}}},
         {"Careful: 3 pieces of cursed gold came home with you."},
         {},
         {}},
        {"cursed gold as the result says",
         {{"cursed", 2}, {"items", {{"cursed_gold", 3}}}},
         {"Careful: 2 pieces of cursed gold came home with you."},
         {},
         {}},
        {"a bonus", {{"coins", 9}, {"bonus", {{"pearl", 1}}}}, {"Bonus", "+1"}, {}, {}},
        {"an endless run",
         {{"coins", 9}, {"endless", {{"islands", 4}, {"score", 342}}}},
         {"4", "Islands", "342", "Score"},
         {},
         {"exp.log.save", "exp.end.leaderboard", "exp.end.home"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.result);
        // Joined by line breaks, so that a match cannot run from the end of one label into the
        // next.
        const QString all = shown().join("\n");
        for (const char* s : c.shows)
            EXPECT_TRUE(all.contains(QString::fromUtf8(s))) << s << " in\n" << all;
        for (const char* s : c.hides)
            EXPECT_FALSE(all.contains(QString::fromUtf8(s))) << s << " in\n" << all;
        // An empty list means that the case makes no claim about the buttons, not that there are
        // none.
        if (!c.buttons.empty()) {
            QStringList names;
            for (Button* b : all_of<Button>(body->find_child("Buttons")))
                names << b->name();
            QStringList want;
            for (const char* b : c.buttons)
                want << b;
            EXPECT_EQ(names, want);
        }
        // The free is only queued, so a frame has to pass before the next case puts its own body
        // on the screen.
        body->queue_free();
        frame();
    }
}

TEST_F(EndBodyTest, LootTilesGoByIdWithTheirCountAndTheTrustChipTakesItsSign) {
    show({{"items", {{"pearl", 2}, {"coral", 5}, {"amber", 1}}}, {"trust_delta", -3}});
    QStringList tiles, badges;
    for (Node* t : body->find_child("Loot")->children()) {
        tiles << t->name();
        badges << all_of<Badge>(t).front()->text();
    }
    // The result names pearl, coral and amber with 2, 5 and 1; sorted by id the tiles start with
    // amber, so the badges read 1, 5, 2.
    EXPECT_EQ(tiles, (QStringList{"Tile_amber", "Tile_coral", "Tile_pearl"}));
    EXPECT_EQ(badges, (QStringList{"x1", "x5", "x2"}));
    auto* trust = body->find_child_of<PanelContainer>("Trust");
    EXPECT_EQ(trust->find_child_of<Label>("Text")->text(), "Trust -3");
    EXPECT_EQ(trust->theme_type_variation(), "ChipBadPanel");

    body->update({{"trust_delta", 0}});
    frame();
    // Looked up again because update() rebuilds the content, and the earlier pointer belongs to
    // the chip of the first result. A change of 0 still gets a plus sign and counts as good.
    trust = body->find_child_of<PanelContainer>("Trust");
    EXPECT_EQ(trust->find_child_of<Label>("Text")->text(), "Trust +0");
    EXPECT_EQ(trust->theme_type_variation(), "ChipOkPanel");
}

TEST_F(EndBodyTest, StatisticsShowTwoToALineAndNotAtAllWithoutAStatisticsObject) {
    stats->digs = 6;
    show({{"coins", 1}});
    auto* grid = body->find_child("Stats")->find_child_of<GridContainer>("Grid");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->columns, 2);
    // One child for each row of the statistics, holding its label and its value. Seven rows in two
    // columns make four lines, the last of them half filled.
    ASSERT_EQ(grid->child_count(), 7);
    EXPECT_EQ(texts(grid->child(0)), (QStringList{"Digs", "6"}));
    // Only the label is compared, since the value of this row also carries the counts by heat.
    EXPECT_EQ(texts(grid->child(1)).first(), "Empty digs");
    // The frame that carries out this free is the one inside show(), so the search below looks at
    // the new body.
    body->queue_free();
    show({{"coins", 1}}, false);
    EXPECT_FALSE(body->find_child("Stats"));
}

TEST_F(EndBodyTest, TheTitleAndTheNavigationButtons) {
    EXPECT_EQ(ExpHudEnd::title_for({{"marooned", true}}), "Marooned!");
    // The flag is read by its truth and not by its mere presence: a number 0 is the same as no
    // flag at all.
    EXPECT_EQ(ExpHudEnd::title_for({{"marooned", 0}}), "Expedition over!");
    EXPECT_EQ(ExpHudEnd::title_for(Json::object()), "Expedition over!");

    show({{"coins", 1}, {"endless", {{"islands", 1}, {"score", 5}}}});
    QStringList heard;
    // The signals are the body's own and not those of its buttons, so these connections outlast
    // the update() below, which swaps the buttons for those of a marooned player.
    QObject::connect(body, &ExpHudEnd::home_pressed, [&] { heard << "home"; });
    QObject::connect(body, &ExpHudEnd::leaderboard_pressed, [&] { heard << "board"; });
    QObject::connect(body, &ExpHudEnd::watch_pressed, [&] { heard << "watch"; });
    emit button("exp.end.leaderboard")->pressed();
    emit button("exp.end.home")->pressed();
    body->update({{"marooned", true}});
    frame();
    emit button("exp.end.watch")->pressed();
    EXPECT_EQ(heard, (QStringList{"board", "home", "watch"}));
    EXPECT_FALSE(button("exp.log.save")) << "a marooned player has nothing to save";
}

TEST_F(EndBodyTest, ASecondResultRebuildsOnlyTheBody) {
    show({{"coins", 10}});
    ExpHudEnd* first = body;
    body->update({{"coins", 77}});
    frame();
    EXPECT_EQ(body, first);
    EXPECT_TRUE(shown().join("\n").contains("+77"));
    EXPECT_FALSE(shown().join("\n").contains("+10"));
    EXPECT_EQ(body->result().value("coins", 0), 77);
    // update() takes a result alone, so the statistics given to setup() must carry over into the
    // rebuilt body.
    EXPECT_EQ(body->stats(), stats);
}

TEST_F(EndBodyTest, SavingWritesThePictureAndTellsTheFileInsideTheUserFolder) {
    show({{"coins", 120}, {"xp", 35}});
    emit button("exp.log.save")->pressed();
    // No frame has run since the press, so the button has to be locked within the press itself;
    // otherwise a second press could start another save.
    EXPECT_TRUE(button("exp.log.save")->is_disabled()) << "while the picture is made";
    ASSERT_TRUE(saved());
    const QStringList files = logbook_files();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.front().startsWith("logbook_"));
    const QString message = "Logbook saved: logbook/" + files.front();
    EXPECT_EQ(body->status_label()->text(), message);
    EXPECT_TRUE(body->status_label()->is_visible());
    EXPECT_FALSE(message.contains(dir.path())) << "no full path with the account's folder";
    // The label and the toast carry the same text, and the list holds it once, so no other toast
    // came before or after it.
    EXPECT_EQ(screen->toasts, QStringList{message});
    EXPECT_FALSE(button("exp.log.save")->is_disabled()) << "it may be saved again";
    EXPECT_TRUE(all_of<RenderTarget>(tree().root()).empty()) << "the target is taken away";
    frame();
    EXPECT_TRUE(all_of<RenderTarget>(tree().root()).empty());

    const QImage img(dir.path() + "/logbook/" + files.front());
    // The picture has a size of its own and does not follow the body, which is laid out from a
    // width of 620 here.
    EXPECT_EQ(img.size(), QSize(1200, 800));
}

TEST_F(EndBodyTest, AFolderThatCannotBeMadeReportsTheFailureNeverASave) {
    // A file where the folder should be: even an all-powerful user cannot make it there.
    QFile block(dir.path() + "/logbook");
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    // Closing leaves an empty file behind under the folder's name, and that is all the block
    // needs.
    block.close();
    show({{"coins", 1}});
    emit button("exp.log.save")->pressed();
    ASSERT_TRUE(saved());
    EXPECT_EQ(body->status_label()->text(), "The logbook picture couldn't be saved.");
    EXPECT_EQ(screen->toasts, QStringList{"The logbook picture couldn't be saved."});
}

TEST_F(EndBodyTest, ABodyNotOnScreenMakesNoPicture) {
    show({{"coins", 1}});
    // Hidden before the press, so the save has nothing on screen to draw from. It must still
    // finish and report, or saved() would wait in vain.
    body->hide();
    emit button("exp.log.save")->pressed();
    ASSERT_TRUE(saved());
    EXPECT_EQ(body->status_label()->text(), "The logbook picture couldn't be saved.");
    EXPECT_TRUE(logbook_files().isEmpty());
    EXPECT_TRUE(all_of<RenderTarget>(tree().root()).empty()) << "no target was made";
}

TEST_F(EndBodyTest, ASecondResultDuringASaveFinishesThatSaveOnce) {
    show({{"coins", 1}});
    emit button("exp.log.save")->pressed();
    // The rebuild replaces the locked button while the save is still running, so the new button
    // has to start out locked as well.
    body->update({{"coins", 2}});
    EXPECT_TRUE(button("exp.log.save")->is_disabled()) << "the new body knows a save is running";
    ASSERT_TRUE(saved());
    // One file and one toast: the new result neither starts the save again nor makes it report
    // twice. The message has to land in the label of the rebuilt body.
    EXPECT_EQ(logbook_files().size(), 1);
    EXPECT_TRUE(body->status_label()->text().startsWith("Logbook saved: logbook/"));
    EXPECT_FALSE(button("exp.log.save")->is_disabled());
    EXPECT_EQ(screen->toasts.size(), 1);
}

TEST_F(EndBodyTest, TheScreenFreedDuringASaveEndsItQuietly) {
    show({{"coins", 1}});
    emit button("exp.log.save")->pressed();
    int finished = 0;
    QObject::connect(body, &ExpHudEnd::save_finished, [&] { ++finished; });
    delete screen;  // the HUD with the card and its body, as a scene change frees them
    screen = nullptr;
    body = nullptr;
    // saved() would return at once with a null body, so time is simply let pass for anything left
    // of the save to run.
    idle(100);
    EXPECT_EQ(finished, 0);
    // The picture may or may not have been written before the screen went, and both are accepted.
    EXPECT_LE(logbook_files().size(), 1);
    EXPECT_TRUE(all_of<RenderTarget>(tree().root()).empty());
}

TEST_F(EndBodyTest, TheBodyTakenOffScreenDuringASaveReportsTheFailure) {
    show({{"coins", 1}});
    emit button("exp.log.save")->pressed();
    // As the centre card gives its content back, detached, when it closes.
    screen->remove_child(body);
    // The body is detached but alive, so its saving state can still be asked for.
    ASSERT_TRUE(saved());
    EXPECT_EQ(body->status_label()->text(), "The logbook picture couldn't be saved.");
    EXPECT_TRUE(logbook_files().isEmpty());
    // Out of the tree it has no parent left to free it, so the test does.
    delete body;
    body = nullptr;
}
