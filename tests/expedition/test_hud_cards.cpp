// The decision cards: the huddle's confirmation, the share question and its guard, the role
// card and chip, the vote with its chip, card and outcome, the endless celebration, and the
// timers of all of them when the HUD goes first.

#include "expedition/exp_hud_ring.hpp"
#include "hud_fixture.hpp"
#include "ui/kit/resource_pill.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// The ids 8 and 9 match the mates crew_snap() places, and the names are the ones the vote cards
// show.
Json party() {
    return Json::array({Json{{"id", ME}, {"name", "Ana"}}, Json{{"id", 8}, {"name", "Bo"}},
                        Json{{"id", 9}, {"name", "Cy"}}});
}

// Builds a snapshot at server time t, in milliseconds, with both mates on the map. Fields of the
// player's own record, such as share_pending, go in through me; left empty, the snapshot carries
// no share question.
Json crew_snap(double t, Json me = Json::object()) {
    Json s = snap_record({3, 3}, me, {}, t);
    s["players"].push_back(player(8, {4, 4}));
    s["players"].push_back(player(9, {5, 5}));
    return s;
}

}  // namespace

TEST_F(HudTest, TheHuddleAsksWithItsLengthAndWhatIsLeft) {
    connect_peer();
    deliver("exp.start", start_record());
    deliver("exp.snap", snap_record({3, 3}, Json{{"huddles_left", 2}}));
    make_hud();
    hud->_open_huddle();
    ASSERT_EQ(hud->modal_kind(), "confirm");
    // The two numbers are the huddle's length, 10, and the 2 huddles left from the snapshot. The
    // length is passed as a qint64.
    EXPECT_TRUE(texts(hud->card())
                    .contains(ExpHudKit::fmt(Locale::translate("exp.huddle.confirm"),
                                             {QVariant::fromValue<qint64>(10), 2})));
    press(named<Button>(hud->card(), "Ok"));
    ASSERT_TRUE(await_sent("exp.huddle"));
    // Gives the confirmed card time to close, so that the empty modal kind checked below belongs
    // to the refused attempts.
    run(0.4);

    struct Case {
        const char* what;
        Json me;
    } cases[] = {{"none left", Json{{"huddles_left", 0}}},
                 {"one running", Json{{"huddles_left", 1}, {"huddle", true}}}};
    // Either reason is enough to refuse: the second case still has a huddle left, but one is
    // already running.
    for (const Case& c : cases) {
        deliver("exp.snap", snap_record({3, 3}, c.me));
        hud->_open_huddle();
        EXPECT_EQ(hud->modal_kind(), "") << c.what;
    }
}

TEST_F(HudTest, TheShareQuestionCountsDownAgainstThirtySeconds) {
    begin({3, 3}, Json{{"share_pending", false}}, Json{{"players", party()}});
    // The clock stands at 1000 ms, so a deadline of 25000 leaves 24 s. Against the full 30 s that
    // is 24 / 30 = 0.8 on the ring.
    feed("exp.ev", Json{{"kind", "share_ask"}, {"deadline", 1000 + 24000}});
    ASSERT_EQ(hud->modal_kind(), "share");
    EXPECT_TRUE(hud->card_sticky());
    frame();
    EXPECT_EQ(named<Label>(hud->card(), "Seconds")->text(), "24");
    EXPECT_NEAR(named<ExpHudRing>(hud->card(), "Ring")->value(), 0.8, 1e-9);
    EXPECT_TRUE(
        texts(hud->card())
            .contains(ExpHudKit::fmt(Locale::translate("exp.share.body"), {25, QString("+2")})));
    EXPECT_TRUE(
        texts(hud->card())
            .contains(ExpHudKit::fmt(Locale::translate("exp.share.keep_body"), {QString("-3")})));

    // A snapshot that does not carry the question yet leaves the card; one 3 s later closes it.
    feed("exp.snap", crew_snap(2000));
    run(0.5);
    EXPECT_EQ(hud->modal_kind(), "share");
    // The seconds follow the server's clock: 25000 - 11000 leaves 14 s. The card is still open
    // although the server's time has jumped by ten seconds, because the grace period counts the
    // time the HUD has run.
    feed("exp.snap", crew_snap(11000));
    frame();
    EXPECT_EQ(named<Label>(hud->card(), "Seconds")->text(), "14");
    // Together with the 0.5 s above this brings the card past 3 s, so the next snapshot without
    // the question is believed and closes it.
    run(2.5);
    feed("exp.snap", crew_snap(12000));
    run(0.3);
    EXPECT_EQ(hud->modal_kind(), "");
}

TEST_F(HudTest, APendingShareWithoutADeadlineOpensAtThirtySeconds) {
    begin({3, 3}, {}, Json{{"players", party()}});
    // The snapshot's flag opens the card without any share_ask event. With no deadline to count
    // from, the full 30 s are taken and the ring starts full.
    feed("exp.snap", crew_snap(5000, Json{{"share_pending", true}}));
    ASSERT_EQ(hud->modal_kind(), "share");
    frame();
    EXPECT_EQ(named<Label>(hud->card(), "Seconds")->text(), "30");
    EXPECT_NEAR(named<ExpHudRing>(hud->card(), "Ring")->value(), 1.0, 1e-9);
}

// The server's snapshots already on their way still carry the question after the answer: they
// must not ask it again and let the player answer twice.
TEST_F(HudTest, AnAnsweredShareStaysClosedUntilTheServerMovesOn) {
    // This test needs a connected peer, because it checks what the answers send.
    connect_peer();
    deliver("exp.start", start_record(Json{{"players", party()}}));
    deliver("exp.snap", crew_snap(1000));
    make_hud();
    deliver("exp.ev", Json{{"kind", "share_ask"}, {"deadline", 25000}});
    ASSERT_EQ(hud->modal_kind(), "share");
    press(named<Button>(hud->card(), "Share"));
    run(0.3);
    EXPECT_EQ(hud->modal_kind(), "");

    deliver("exp.snap", crew_snap(1100, Json{{"share_pending", true}}));
    run(1.0);
    deliver("exp.snap", crew_snap(1200, Json{{"share_pending", true}}));
    run(0.3);
    EXPECT_EQ(hud->modal_kind(), "") << "asked again by a snapshot in flight";
    ASSERT_TRUE(await_sent("exp.share"));
    run(0.2);
    // Comparing the whole list shows that one answer went out and that the two late snapshots did
    // not add another.
    EXPECT_EQ(sent("exp.share"), (std::vector<Json>{Json{{"share", true}}}));

    // 2.5 s on, a server that still waits asks again.
    run(1.2);
    deliver("exp.snap", crew_snap(4000, Json{{"share_pending", true}}));
    EXPECT_EQ(hud->modal_kind(), "share");
    // The second answer starts the guard again. The next question comes only 0.3 s later, so it
    // can open only if something has ended the guard early.
    press(named<Button>(hud->card(), "Keep"));
    run(0.3);

    // A snapshot that no longer asks, or the "shared" event, ends the guard at once.
    deliver("exp.snap", crew_snap(4100));
    deliver("exp.snap", crew_snap(4200, Json{{"share_pending", true}}));
    EXPECT_EQ(hud->modal_kind(), "share");
    press(named<Button>(hud->card(), "Keep"));
    run(0.3);
    deliver("exp.ev", Json{{"kind", "shared"}, {"share", false}});
    deliver("exp.snap", crew_snap(4300, Json{{"share_pending", true}}));
    EXPECT_EQ(hud->modal_kind(), "share");
    // The event also closes a question that is still open. No button was pressed for it, so no
    // answer is sent, and the count below stays at three: Share, Keep and Keep.
    deliver("exp.ev", Json{{"kind", "shared"}, {"share", true}});
    run(0.3);
    EXPECT_EQ(hud->modal_kind(), "");
    ASSERT_TRUE(await_sent("exp.share", 3));
    EXPECT_EQ(sent("exp.share").size(), 3u);
}

TEST_F(HudTest, TheShareCardHoldsAgainstVotesAndRoles) {
    begin({3, 3}, {}, Json{{"players", party()}});
    // The role is written straight into the run's state, so no role message arrives and no role
    // card gets in the way.
    exp()->role = Json{{"mode", "traitor"}, {"traitor", false}};
    feed("exp.ev", Json{{"kind", "share_ask"}, {"deadline", 31000}});
    ASSERT_EQ(hud->modal_kind(), "share");
    // The vote does not replace the share card; it shows only as a chip, which stays as the way to
    // reach it later.
    feed("exp.ev", Json{{"kind", "vote_start"}, {"by", 8}, {"target", 9}, {"until", 21000}});
    EXPECT_EQ(hud->modal_kind(), "share");
    EXPECT_TRUE(hud->vote_chip()->is_visible());
    // The chip for the role appears although its card is held back, so the player still learns the
    // role.
    feed("exp.role", Json{{"mode", "traitor"}, {"traitor", true}});
    EXPECT_EQ(hud->modal_kind(), "share");
    EXPECT_TRUE(hud->role_chip());
    // Eight seconds outlast both the role card's 7 s and the vote outcome's 6 s, so a timer
    // started by either message would have closed the card by now.
    run(8);
    EXPECT_EQ(hud->modal_kind(), "share") << "it waits for its answer";
    // The vote chip opens the vote later.
    hud->close_card();
    run(0.3);
    press(hud->vote_chip());
    EXPECT_EQ(hud->modal_kind(), "vote");
}

TEST_F(HudTest, AVoteOpensForEveryoneAndTheTargetOnlyWatches) {
    begin({3, 3}, {}, Json{{"players", party()}});
    exp()->role = Json{{"mode", "traitor"}, {"traitor", false}};
    feed("exp.snap", crew_snap(1000));
    // The time left is the vote's end minus the snapshot's time: 21000 - 1000 gives the 20 s shown
    // on both the card and the chip.
    feed("exp.ev", Json{{"kind", "vote_start"}, {"by", 8}, {"target", 9}, {"until", 21000}});
    ASSERT_EQ(hud->modal_kind(), "vote");
    EXPECT_EQ(named<Label>(hud->card(), "Question")->text(),
              ExpHudKit::fmt(Locale::translate("exp.vote.ask"), {QString("Cy")}));
    EXPECT_TRUE(named<Button>(hud->card(), "Yes"));
    frame();
    EXPECT_EQ(named<Label>(hud->card(), "Seconds")->text(), "20");
    // The tally stands at 1 to 0 before any count has arrived: the player who calls the vote is
    // counted as a yes.
    EXPECT_EQ(hud->vote_chip()->text(),
              "  " + ExpHudKit::fmt(Locale::translate("exp.vote.tally"), {1, 0}) + "  20s  ");

    // The count goes up: the open card follows, and a later count opens no closed card.
    feed("exp.ev", Json{{"kind", "vote"}, {"yes", 1}, {"no", 1}, {"voters", 3}});
    EXPECT_EQ(named<Label>(hud->card(), "TallyText")->text(),
              ExpHudKit::fmt(Locale::translate("exp.vote.tally"), {1, 1}));
    // The bar's full length is the number of voters, 3, not the 2 votes cast so far.
    EXPECT_EQ(named<ProgressBar>(hud->card(), "Tally")->max_value, 3);
    hud->close_card();
    run(0.3);
    feed("exp.ev", Json{{"kind", "vote"}, {"yes", 2}, {"no", 1}, {"voters", 3}});
    EXPECT_EQ(hud->modal_kind(), "");

    // Against the player: the card asks nothing of them.
    feed("exp.ev", Json{{"kind", "vote_end"}, {"target", 9}, {"marooned", false}});
    hud->close_card();
    run(0.3);
    feed("exp.ev", Json{{"kind", "vote_start"}, {"by", 8}, {"target", ME}, {"until", 21000}});
    ASSERT_EQ(hud->modal_kind(), "vote");
    EXPECT_EQ(named<Label>(hud->card(), "Question")->text(),
              Locale::translate("exp.vote.target_you"));
    EXPECT_FALSE(named<Button>(hud->card(), "Yes"));
    EXPECT_EQ(named<Label>(hud->card(), "Note")->text(), Locale::translate("exp.vote.watch"));
}

TEST_F(HudTest, TheVoteStarterSeesItsOwnVoteCounted) {
    connect_peer();
    deliver("exp.start", start_record(Json{{"players", party()}}));
    exp()->role = Json{{"mode", "traitor"}, {"traitor", false}};
    deliver("exp.snap", crew_snap(1000));
    make_hud();
    deliver("exp.ev", Json{{"kind", "vote_start"}, {"by", ME}, {"target", 9}, {"until", 21000}});
    ASSERT_EQ(hud->modal_kind(), "vote");
    // No yes was pressed: calling the vote already counts as voting.
    EXPECT_EQ(named<Label>(hud->card(), "Note")->text(), Locale::translate("exp.vote.voted"));
    press(named<Button>(hud->card(), "Ok"));
    run(0.3);

    // Another player's vote: voting yes, then the chip shows the same note.
    deliver("exp.ev", Json{{"kind", "vote_end"}, {"target", 9}, {"marooned", false}});
    hud->close_card();
    run(0.3);
    deliver("exp.ev", Json{{"kind", "vote_start"}, {"by", 8}, {"target", 9}, {"until", 21000}});
    press(named<Button>(hud->card(), "Yes"));
    ASSERT_TRUE(await_sent("exp.vote"));
    EXPECT_EQ(sent("exp.vote").back(), (Json{{"yes", true}}));
    run(0.3);
    // No count has come back from the server, so the note on the reopened card rests on the HUD
    // remembering the press after the card that took it was closed.
    press(hud->vote_chip());
    ASSERT_EQ(hud->modal_kind(), "vote");
    EXPECT_EQ(named<Label>(hud->card(), "Note")->text(), Locale::translate("exp.vote.voted"));
}

TEST_F(HudTest, VoteOutcomesShowTheirToneAndCloseAfterSixSeconds) {
    begin({3, 3}, {}, Json{{"players", party()}});
    exp()->role = Json{{"mode", "traitor"}, {"traitor", false}};
    struct Case {
        const char* what;
        bool marooned, traitor;
        const char* title_key;
        const char* tone;
        const char* hero;
        // A null key means the outcome has no body text. A vote that maroons nobody reveals
        // nothing about the target's role.
        const char* body_key;
    } cases[] = {
        {"the traitor marooned", true, true, "exp.vote.marooned", "gold", "trophy",
         "exp.vote.was_traitor"},
        {"an innocent marooned", true, false, "exp.vote.marooned", "purple", "",
         "exp.vote.not_traitor"},
        {"kept", false, false, "exp.vote.kept", "neutral", "", nullptr},
    };
    for (const Case& c : cases) {
        // The outcome arrives while the vote card is still open and has to take its place.
        feed("exp.ev", Json{{"kind", "vote_start"}, {"by", 8}, {"target", 9}, {"until", 21000}});
        feed("exp.ev", Json{{"kind", "vote_end"},
                            {"target", 9},
                            {"marooned", c.marooned},
                            {"was_traitor", c.traitor}});
        ASSERT_EQ(hud->modal_kind(), "vote_end") << c.what;
        CenterCard* card = hud->card();
        EXPECT_EQ(card->title(), ExpHudKit::fmt(Locale::translate(c.title_key), {QString("Cy")}))
            << c.what;
        EXPECT_EQ(card->tone, c.tone) << c.what;
        EXPECT_EQ(card->hero, c.hero) << c.what;
        Label* body = named<Label>(card, "Text");
        // When the card has no Text label the null QString stands in for it, and it compares equal
        // to the "" expected for a null key.
        EXPECT_EQ(body ? body->text() : QString(), c.body_key ? Locale::translate(c.body_key) : "")
            << c.what;
        EXPECT_EQ(log_lines().back(), card->title()) << c.what;
        EXPECT_FALSE(hud->vote_chip()->is_visible());
        // 5.8 s is just short of the 6 s after which the card closes, and the 0.4 s that follow
        // take it to 6.2 s.
        run(5.8);
        EXPECT_EQ(hud->modal_kind(), "vote_end") << c.what;
        run(0.4);
        EXPECT_EQ(hud->modal_kind(), "") << c.what;
        run(0.3);
    }
}

TEST_F(HudTest, TheRoleCardClosesItselfOnlyWhileItIsStillShown) {
    begin({3, 3}, {}, Json{{"players", party()}});
    feed("exp.role", Json{{"mode", "traitor"}, {"traitor", true}});
    ASSERT_EQ(hud->modal_kind(), "role");
    EXPECT_EQ(hud->card()->title(), Locale::translate("exp.role.traitor_title"));
    EXPECT_EQ(hud->card()->tone, "accent");
    ASSERT_TRUE(hud->role_chip());
    EXPECT_TRUE(texts(hud->role_chip()).contains(Locale::translate("exp.role.chip_traitor")));
    // The two runs straddle the 7 s limit: 6.9 s leaves the card open and 7.1 s has closed it.
    run(6.9);
    EXPECT_EQ(hud->modal_kind(), "role");
    run(0.2);
    EXPECT_EQ(hud->modal_kind(), "");

    // Replaced by another card: the old timer leaves the new card alone.
    feed("exp.role", Json{{"mode", "traitor"}, {"traitor", false}});
    EXPECT_TRUE(texts(hud->role_chip()).contains(Locale::translate("exp.role.chip_crew")));
    // The role card has used 3 s of its 7 when the confirmation replaces it. The 5 s after that
    // carry the clock to 8 s, past the moment the old timer would have fired.
    run(3);
    hud->_confirm("Sure?", "Yes", [] {});
    run(5);
    EXPECT_EQ(hud->modal_kind(), "confirm");

    feed("exp.role", Json{{"mode", "classic"}});
    run(0.3);
    EXPECT_FALSE(hud->role_chip()) << "no chip outside traitor mode";
}

TEST_F(HudTest, ARunWithoutATraitorTellsNoRole) {
    // What the server sends at the start of every run that is not a traitor game.
    begin({3, 3});
    // The mode decides, not the flag: in traitor mode the same "traitor": false does bring a card
    // and the crew chip.
    feed("exp.role", Json{{"mode", "crew"}, {"traitor", false}});
    run(0.3);
    EXPECT_EQ(hud->modal_kind(), "");
    EXPECT_FALSE(hud->role_chip());
}

TEST_F(HudTest, AClearedIslandCelebratesTheGainAndTheTimeLeft) {
    begin({3, 3}, {}, Json{{"endless", Json{{"island", 1}, {"score", 120}}}, {"duration", 540}});
    feed("exp.snap", snap_record({3, 3}, {}, {}, 340000));  // 200 s left
    feed("exp.ev", Json{{"kind", "cleared"}, {"score", 342}, {"next", 2}, {"duration", 540}});
    ASSERT_TRUE(hud->curtain()->is_visible());
    // The gain is the new score less the old one, 342 - 120 = 222. The second number is the time
    // used: 540 s less the 200 s left gives 340.
    EXPECT_TRUE(
        texts(hud->curtain())
            .contains(ExpHudKit::fmt(Locale::translate("exp.endless.cleared_body"), {222, 340})));
    EXPECT_TRUE(
        texts(hud->curtain()).contains(ExpHudKit::fmt(Locale::translate("exp.endless.next"), {2})));
    run(0.5);
    EXPECT_NEAR(hud->curtain()->alpha(), 1.0, 1e-6);
    // The pill takes the new score from the event itself, before the next island's start repeats
    // it.
    EXPECT_EQ(hud->score_pill()->value, 342);
    // With the 0.5 s before it this makes 3 s, after which the curtain has gone by itself.
    run(2.5);
    EXPECT_FALSE(hud->curtain()->is_visible());
    // The next island's start refreshes the pills.
    feed("exp.start",
         start_record(
             Json{{"endless", Json{{"island", 2}, {"score", 342}}}, {"t0", 350000}, {"seed", 9}}));
    EXPECT_EQ(hud->island_pill()->_label->text(),
              ExpHudKit::fmt(Locale::translate("exp.endless.island"), {2}));
    // The score falls from 342 to 300, and the gain stops at 0 instead of showing -42. The new
    // island starts at 350000, after the last snapshot's 340000, so none of its 540 s is used and
    // the second number is 0 as well.
    feed("exp.ev", Json{{"kind", "cleared"}, {"score", 300}, {"next", 3}, {"duration", 540}});
    EXPECT_TRUE(texts(hud->curtain())
                    .contains(ExpHudKit::fmt(Locale::translate("exp.endless.cleared_body"),
                                             {0, QVariant::fromValue<qint64>(540 - 540)})))
        << "a lower score gains nothing";
}

// Each waits on the HUD's own timer or tween: gone with it, nothing fires on freed cards.
TEST_F(HudTest, FreeingTheHudWhileEachTimerWaitsIsQuiet) {
    struct Case {
        const char* what;
        // The messages are fed in order; the outcome needs its vote started first.
        std::vector<std::pair<std::string, Json>> messages;
    } cases[] = {
        {"the role card", {{"exp.role", Json{{"mode", "traitor"}, {"traitor", true}}}}},
        {"the vote outcome",
         {{"exp.ev", Json{{"kind", "vote_start"}, {"by", 8}, {"target", 9}, {"until", 9000}}},
          {"exp.ev", Json{{"kind", "vote_end"}, {"target", 9}, {"marooned", true}}}}},
        {"the celebration",
         {{"exp.ev", Json{{"kind", "cleared"}, {"score", 5}, {"duration", 540}}}}},
    };
    start_services();
    for (const Case& c : cases) {
        begin({3, 3}, {}, Json{{"players", party()}});
        for (const auto& [type, d] : c.messages)
            feed(type, d);
        // Proves that something is waiting before the HUD is freed. The celebration uses the
        // curtain and opens no card, hence the two alternatives.
        ASSERT_TRUE(hud->card() || hud->curtain()->is_visible()) << c.what;
        hud->queue_free();
        hud = nullptr;
        // Eight seconds pass the longest of the waits, the role card's 7 s, so every timer would
        // have had its chance to fire.
        run(8);
        EXPECT_TRUE(all_of<CenterCard>(tree().root()).empty()) << c.what;
    }
}
