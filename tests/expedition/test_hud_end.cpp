// The end of a run as the HUD hosts it: the results card over everything, a second end of the
// same run, the marooned player who keeps watching, the leaderboard sheet, and a HUD made
// after the end.

#include "expedition/exp_hud_end.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/exp_leaderboard.hpp"
#include "hud_fixture.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// Three players make this a party for the leaderboard, while a run with a single player counts as
// solo.
Json party() {
    return Json::array({Json{{"id", ME}, {"name", "Ana"}}, Json{{"id", 8}, {"name", "Bo"}},
                        Json{{"id", 9}, {"name", "Cy"}}});
}

// The defaults describe an ordinary return. The tests vary the marooned flag, which changes the
// card's look, and the coins, which tell a second result from the first.
Json result(bool marooned = false, int64_t coins = 120) {
    return Json{{"items", Json{{"gold_coin", 11}, {"pearl", 2}}},
                {"coins", coins},
                {"xp", 35},
                {"trust_delta", 2},
                {"cursed", 0},
                {"bonus", Json::object()},
                {"marooned", marooned}};
}

}  // namespace

TEST_F(HudTest, TheResultsReplaceTheShareQuestionAndKeepEverythingElseAway) {
    begin({3, 3}, {}, Json{{"players", party()}});
    exp()->role = Json{{"mode", "traitor"}, {"traitor", false}};
    feed("exp.ev", Json{{"kind", "share_ask"}, {"deadline", 25000}});
    ASSERT_EQ(hud->modal_kind(), "share");
    // The end replaces the share question although that card is sticky; its hold works against
    // votes and roles, not against the results.
    feed("exp.end", Json{{"result", result()}});
    ASSERT_EQ(hud->modal_kind(), "end");
    EXPECT_TRUE(hud->card_sticky());
    EXPECT_TRUE(hud->end_shown());
    CenterCard* card = hud->card();
    EXPECT_EQ(card->title(), ExpHudEnd::title_for(result()));
    EXPECT_EQ(card->tone, "gold");
    EXPECT_EQ(card->hero, "trophy");
    EXPECT_TRUE(card->celebrate);
    ASSERT_TRUE(hud->end_body());
    // The pointers are compared, not the numbers: the body shows the HUD's own statistics object
    // and not a copy of it.
    EXPECT_EQ(hud->end_body()->stats(), hud->_stats.data());

    // Nothing else opens over the results: no vote, no role, no share, no sheet.
    feed("exp.ev", Json{{"kind", "vote_start"}, {"by", 8}, {"target", 9}, {"until", 21000}});
    feed("exp.role", Json{{"mode", "traitor"}, {"traitor", true}});
    feed("exp.ev", Json{{"kind", "share_ask"}, {"deadline", 25000}});
    feed("exp.snap", snap_record({3, 3}, Json{{"share_pending", true}}));
    // Direct calls are tried as well as messages, so the refusal cannot sit in the message
    // handling alone.
    hud->_open_chat();
    hud->_confirm("Sure?", "Yes", [] {});
    feed("exp.ev", Json{{"kind", "vote_end"}, {"target", 9}, {"marooned", true}});
    // The same pointer shows that the results card was not closed and built again in between.
    EXPECT_EQ(hud->card(), card);
    EXPECT_EQ(hud->modal_kind(), "end");
}

TEST_F(HudTest, ASecondEndOfTheRunRebuildsOnlyTheBodyAndTitle) {
    begin();
    feed("exp.end", Json{{"result", result()}});
    CenterCard* card = hud->card();
    ExpHudEnd* body = hud->end_body();
    ASSERT_TRUE(card && body);
    // Only the coins differ from the first result, 300 instead of 120, which is enough to tell
    // whether the body took the new one.
    const Json later = result(false, 300);
    feed("exp.end", Json{{"result", later}});
    EXPECT_EQ(hud->card(), card);
    EXPECT_EQ(hud->end_body(), body);
    EXPECT_EQ(body->result(), later);
    EXPECT_EQ(card->title(), ExpHudEnd::title_for(later));
    // Gives a replaced card time to leave the tree, so that the count over the whole tree would
    // still catch a second one standing beside the first.
    run(0.5);
    EXPECT_EQ(all_of<CenterCard>(tree().root()).size(), 1u);
}

TEST_F(HudTest, AMaroonedPlayerKeepsWatchingAndFindsTheWayHome) {
    connect_peer();
    deliver("exp.start", start_record(Json{{"players", party()}}));
    deliver("exp.snap", snap_record({3, 3}));
    make_hud();
    deliver("exp.end", Json{{"result", result(true)}});
    ASSERT_EQ(hud->modal_kind(), "end");
    EXPECT_EQ(hud->card()->tone, "purple");
    EXPECT_EQ(hud->card()->hero, "flare");
    EXPECT_FALSE(hud->card()->celebrate);
    // While the card is open its own button leads home. The HUD's home button appears once the
    // card has been put away to watch.
    EXPECT_FALSE(hud->home_button()->is_visible());
    // The signal is emitted directly, so the test covers how the HUD answers it and not the button
    // behind it.
    emit hud->end_body()->watch_pressed();
    run(0.4);
    EXPECT_EQ(hud->modal_kind(), "");
    EXPECT_TRUE(hud->home_button()->is_visible());

    // A further end after watching opens a fresh card.
    deliver("exp.end", Json{{"result", result(true)}});
    EXPECT_EQ(hud->modal_kind(), "end");
    emit hud->end_body()->home_pressed();
    run(0.2);
    // Going home leaves the room and empties the start record, so nothing of the run remains to
    // build a HUD from.
    EXPECT_FALSE(exp()->in_room);
    EXPECT_TRUE(exp()->start.empty());
}

// The server may write the flag as a number: the card's look, its title and its body agree
// on every spelling.
TEST_F(HudTest, EverySpellingOfMaroonedGivesTheMaroonedCard) {
    struct Case {
        const char* what;
        Json marooned;
        bool want;
    } cases[] = {
        {"true", true, true},    {"1", 1, true},  {"1.0", 1.0, true},
        {"false", false, false}, {"0", 0, false}, {"null", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        Json r = result();
        r["marooned"] = c.marooned;
        feed("exp.end", Json{{"result", r}});
        ASSERT_EQ(hud->modal_kind(), "end");
        CenterCard* card = hud->card();
        EXPECT_EQ(card->tone, QString(c.want ? "purple" : "gold"));
        EXPECT_EQ(card->hero, QString(c.want ? "flare" : "trophy"));
        EXPECT_EQ(card->celebrate, !c.want);
        EXPECT_EQ(card->title(), UiText::t(c.want ? "exp.marooned.title" : "exp.end.title"));
        // The button to keep watching exists only for a marooned player, so its presence shows
        // which reading of the flag the body took.
        EXPECT_EQ(named<Button>(hud->end_body(), "exp.end.watch") != nullptr, c.want);
        hud->queue_free();
        hud = nullptr;
        // Leaving the room clears the run, so the next case's end is the first of its own run and
        // not a second end that updates an existing card.
        exp()->leave_room();
        frame();
    }
}

TEST_F(HudTest, TheLeaderboardOpensOnTheBoardOfTheRunsSize) {
    struct Case {
        const char* what;
        Json players;
        const char* size;
    } cases[] = {
        {"alone", Json::array({Json{{"id", ME}, {"name", "Ana"}}}), "solo"},
        {"three", party(), "party"},
    };
    start_services();
    for (const Case& c : cases) {
        // The size doubles as the seed, which gives the two runs different seeds and keeps the
        // second start from repeating the first.
        begin({3, 3}, {}, Json{{"players", c.players}, {"seed", c.size}});
        feed("exp.end", Json{{"result", result()}});
        emit hud->end_body()->leaderboard_pressed();
        // The leaderboard takes the place of the results, which no longer count as the open card.
        // That is why the home button is expected to be visible below.
        ASSERT_EQ(hud->modal_kind(), "leaderboard") << c.what;
        EXPECT_EQ(hud->sheet()->title(), Locale::translate("exp.lb.title")) << c.what;
        EXPECT_EQ(hud->sheet()->tone, "gold") << c.what;
        auto boards = all_of<ExpLeaderboard>(hud->sheet());
        ASSERT_EQ(boards.size(), 1u) << c.what;
        // The board follows from the number of players in the start record: one player gives
        // "solo" and three give "party".
        EXPECT_EQ(boards[0]->size_kind, c.size) << c.what;
        EXPECT_TRUE(hud->home_button()->is_visible()) << c.what;
        hud->queue_free();
        hud = nullptr;
        run(0.3);
    }
}

TEST_F(HudTest, AHudMadeAfterTheEndShowsTheResultsAndNoHelp) {
    // The flag is static and outlives a HUD, so an earlier test may have set it. Cleared, the help
    // is due again and its absence below means something.
    ExpHud::_help_seen = false;
    start_services();
    feed("exp.start",
         start_record(
             Json{{"riddle", Json::array({Json{{"layer", "sea"}, {"key", "exp.riddle.sea"}}})}}));
    feed("exp.snap", snap_record({3, 3}));
    feed("exp.end", Json{{"result", result()}});
    // The HUD is made last, so it has to find the end in the stored state; no end message reaches
    // it.
    make_hud();
    EXPECT_EQ(hud->modal_kind(), "end");
    // Leaves time for a help card that opens with a delay. The flag checked afterwards stays
    // false, so the help was not counted as seen either.
    run(1.5);
    EXPECT_EQ(hud->modal_kind(), "end");
    EXPECT_FALSE(ExpHud::_help_seen);
}

// Russian at large text makes the ribbon, the buttons and the statistics taller than the
// card's fixed allowance: the middle scrolls instead and the card, trophy and all, stays on
// the screen.
TEST_F(HudTest, TheResultsCardFitsTheScreenInRussianAtLargeText) {
    start_services();
    Locale::set_language("ru");
    UserPrefs::persist = false;
    UserPrefs::set_text_large(true, UiKit::theme().get());
    begin();
    // Eight kinds of items, a bonus and cursed finds fill the middle of the card, so that it has
    // more to show than the plain result.
    Json rich = result();
    rich["items"] = Json{{"gold_coin", 11}, {"pearl", 2},     {"ruby", 1},    {"shell", 4},
                         {"coconut", 3},    {"map_scrap", 1}, {"compass", 1}, {"rope", 2}};
    rich["bonus"] = Json{{"coins", 50}, {"xp", 10}};
    rich["cursed"] = 3;
    feed("exp.end", Json{{"result", rich}});
    run(1.0);
    CenterCard* card = hud->card();
    ASSERT_TRUE(card && card->hero_picture());
    const QRectF screen(QPointF(0, 0), tree().root()->visible_size());
    const QRectF panel = card->card()->global_rect();
    // The trophy is measured apart from the panel, because a panel that fits does not prove that
    // its picture does.
    const QRectF hero = card->hero_picture()->global_rect();
    EXPECT_LE(panel.height(), screen.height());
    EXPECT_TRUE(screen.contains(panel)) << panel.top() << " " << panel.bottom();
    EXPECT_TRUE(screen.contains(hero)) << hero.top();
    UserPrefs::set_text_large(false, UiKit::theme().get());
    UserPrefs::persist = true;
}

// The empty digs' value is the longest of the statistics: on one line where it fits, even a
// little smaller, and wrapped rather than cut where it does not, so the cold count stays.
TEST_F(HudTest, TheEmptyDigsValueKeepsEveryCountOnOneLineWhereItFits) {
    struct Case {
        const char* lang;
        bool large;
        bool one_line;  // else it may wrap
    } cases[] = {{"en", false, true}, {"en", true, false}, {"ru", true, false}};
    start_services();
    UserPrefs::persist = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + (c.large ? ", large" : ""));
        Locale::set_language(c.lang);
        UserPrefs::set_text_large(c.large, UiKit::theme().get());
        begin();
        // The numbers are written into the HUD's statistics before the end arrives, as the body
        // reads that same object when it is built.
        hud->_stats->digs = 7;
        hud->_stats->wrong = {1, 2, 3};
        feed("exp.end", Json{{"result", result()}});
        run(1.0);
        auto* grid = hud->end_body()->find_child("Stats")->find_child_of<GridContainer>("Grid");
        ASSERT_TRUE(grid);
        auto* value = grid->child(1)->find_child_of<Label>("Value");
        ASSERT_TRUE(value);
        const QStringList lines = value->lines();
        // The lines joined again must give the whole text, with runs of spaces folded on both
        // sides. A value that was cut short would fail here even if every line fitted.
        EXPECT_EQ(lines.join(" ").simplified(), value->text().simplified());
        if (c.one_line) {
            EXPECT_EQ(lines.size(), 1) << lines.join("|").toStdString();
        }
        const FontRef f = value->get_theme_font("font");
        // The width is measured at the size really drawn, which may be smaller than the theme's,
        // with half a point allowed for rounding.
        for (const QString& l : lines)
            EXPECT_LE(f->string_width(l, value->drawn_font_size()), value->size().width() + 0.5);
        hud->queue_free();
        hud = nullptr;
        exp()->leave_room();
        frame();
    }
    UserPrefs::set_text_large(false, UiKit::theme().get());
    UserPrefs::persist = true;
    // The language outlives the HUD and the loop ends on Russian, so it is set back for the tests
    // that follow.
    Locale::set_language("en");
}

TEST_F(HudTest, TheFirstTapOnHomeCountsWhileTheResultsCardIsStillOpening) {
    // A resting finger still trembles: a few one-point drags while the card grows under it.
    for (double after : {1.0 / 60, 0.1, 0.25, 1.0}) {
        begin();
        feed("exp.end", Json{{"result", result()}});
        ASSERT_TRUE(hud->end_body());
        int homes = 0;
        QObject::connect(hud->end_body(), &ExpHudEnd::home_pressed, [&] { ++homes; });
        run(after);
        Button* home = named<Button>(hud->end_body(), "exp.end.home");
        ASSERT_TRUE(home);
        // The point is taken once, before the touch, and stays fixed while the card may still grow
        // and move the button beneath it.
        const QPointF at = home->global_rect().center();
        push(InputEvent::touch(at, true));
        for (int i = 0; i < 8; ++i) {
            frame(1.0 / 60);
            // Even steps sit on the starting point and odd steps one point to the right, each with
            // the matching relative move of -1 or 1. The finger is thus never more than one point
            // away from where it went down.
            push(InputEvent::drag(at + QPointF(i % 2, 0), QPointF(i % 2 ? 1 : -1, 0)));
        }
        push(InputEvent::touch(at, false));
        // Exactly one is expected: 0 would mean the trembling was taken for a drag, and 2 that one
        // tap counted twice.
        EXPECT_EQ(homes, 1) << after;
        hud->queue_free();
        hud = nullptr;
        exp()->leave_room();
        frame();
    }
}
