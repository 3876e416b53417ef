// The expedition HUD's frame: what it shows from the client's records, its two clocks, the
// modal host's rules and the automatic help sheet.

#include <numbers>

#include "expedition/exp_hud_pips.hpp"
#include "expedition/exp_hud_ring.hpp"
#include "hud_fixture.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/resource_pill.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// An empty string comes back for a null control, for one without a Badge child and for a badge
// whose text is empty. A check against "" therefore holds in all three cases and does not prove
// that a badge exists.
QString badge_of(Control* c) {
    auto* b = c ? c->find_child_of<Badge>("Badge", false) : nullptr;
    return b ? b->text() : QString();
}

// Three lines over two layers, with the first repeated as the third and no params. They fit the
// card without scrolling at the usual text size, which AShortRiddleShowsWholeWithoutScrolling
// relies on, so longer or further lines here can break that test.
Json riddle_lines() {
    return Json::array({Json{{"layer", "past"}, {"key", "exp.riddle.past"}},
                        Json{{"layer", "sea"}, {"key", "exp.riddle.sea"}},
                        Json{{"layer", "past"}, {"key", "exp.riddle.past"}}});
}

}  // namespace

// Record times are in milliseconds and the duration is in seconds. At t = 59200 of a 600 s run
// 540.8 s are left, which the clock rounds up to 541 and shows as 09:01. The arguments of begin
// are the player's cell, that player's fields and the start record's fields, in this order.
TEST_F(HudTest, ASnapshotFillsTheClockTidePipsAndTalkBadges) {
    begin({3, 3}, Json{{"flares_left", 2}, {"huddles_left", 0}},
          Json{{"tide_steps", 4}, {"duration", 600}});
    feed("exp.snap", snap_record({3, 3}, Json{{"flares_left", 2}, {"huddles_left", 0}},
                                 Json{{"tide_step", 2}}, 59200));
    frame();
    EXPECT_EQ(hud->clock_pill()->_label->text(), "09:01");
    EXPECT_EQ(hud->pips()->steps(), 4);
    EXPECT_EQ(hud->pips()->current(), 2);
    RoundButton* flare = hud->comm_button("flare");
    EXPECT_EQ(badge_of(flare), "2");
    EXPECT_FALSE(flare->is_disabled());
    // A count of zero disables the button and shows as no badge text at all, not as "0".
    EXPECT_TRUE(hud->comm_button("campfire")->is_disabled());
    EXPECT_EQ(badge_of(hud->comm_button("campfire")), "");
    EXPECT_FALSE(hud->island_pill()->is_visible());
    EXPECT_FALSE(hud->score_pill()->is_visible());

    // The two counts trade places. The flare pointer was fetched before this snapshot, so the HUD
    // has to update its buttons in place; rebuilding them would leave the pointer stale.
    feed("exp.snap", snap_record({3, 3}, Json{{"flares_left", 0}, {"huddles_left", 2}}));
    frame();
    EXPECT_TRUE(flare->is_disabled());
    EXPECT_EQ(badge_of(flare), "");
    EXPECT_EQ(badge_of(hud->comm_button("campfire")), "2");
    EXPECT_FALSE(hud->comm_button("campfire")->is_disabled());
}

TEST_F(HudTest, AMaroonedPlayerCannotTalkButKeepsFlaresAndTheMap) {
    begin();
    Json s = snap_record({3, 3});
    // Entry 0 of players describes the HUD's own player in these records, so a flag set there must
    // reach the talk buttons by the next frame.
    s["players"][0]["marooned"] = true;
    feed("exp.snap", s);
    frame();
    for (const char* icon : {"chat", "emote", "draw"})
        EXPECT_TRUE(hud->comm_button(icon)->is_disabled()) << icon;
    EXPECT_FALSE(hud->comm_button("flare")->is_disabled());
}

TEST_F(HudTest, TheHuddleRingRunsWhileTheHuddleLasts) {
    begin({3, 3}, Json{{"huddles_left", 0}});
    // The event gives the huddle's end time and the snapshot gives the huddle flag. With 6000 ms
    // to go at t = 1000 the ring reads 0.6, so a full ring stands for 10 s.
    feed("exp.ev", Json{{"kind", "huddle"}, {"by", ME}, {"until", 1000 + 6000}});
    feed("exp.snap", snap_record({3, 3}, Json{{"huddle", true}, {"huddles_left", 0}}));
    frame();
    EXPECT_NEAR(hud->huddle_ring()->value(), 0.6, 1e-9);
    // No huddles are left here, which by itself disables the button. The running huddle takes
    // precedence, and once it has ended the same count of 0 disables the button again.
    EXPECT_FALSE(hud->comm_button("campfire")->is_disabled()) << "a running huddle stays pressable";
    feed("exp.ev", Json{{"kind", "huddle_end"}});
    feed("exp.snap", snap_record({3, 3}, Json{{"huddle", false}, {"huddles_left", 0}}, {}, 7000));
    frame();
    // A negative value hides the ring altogether, while 0 would still draw its bare track.
    EXPECT_LT(hud->huddle_ring()->value(), 0);
    EXPECT_TRUE(hud->comm_button("campfire")->is_disabled());
}

TEST_F(HudTest, EndlessRunsShowTheIslandAndTheScore) {
    // The endless object in the start record brings up both pills. The island label is compared
    // with English words, so this test depends on English being the current language.
    begin({3, 3}, {}, Json{{"endless", Json{{"island", 3}, {"score", 120}}}});
    EXPECT_TRUE(hud->island_pill()->is_visible());
    EXPECT_TRUE(hud->score_pill()->is_visible());
    EXPECT_EQ(hud->island_pill()->_label->text(), "Island 3");
    EXPECT_EQ(hud->score_pill()->value, 120);
}

// The warning pulses at 0.8 a second; at T = 0.3125 s the pulse is at its top.
TEST(HudWarn, TheTideWarningDeepensAsTheStepRunsOutAndNeverPassesOne) {
    // A quarter of the 1.25 s period, where a sine is at its highest. Three quarters, 0.9375 s, is
    // its lowest point, used at the end.
    const double top = 1 / (4 * 0.8);
    struct Case {
        // At the pulse's top the wanted level follows 0.6 + 0.4 * (1 - left / 20) between 20 s and
        // 0 s, so 10 s left gives 0.6 + 0.2 = 0.8. Above 20 s it is 0, which makes it jump to 0.6
        // at the threshold, and an overdue step (left below zero) stays at 1.
        double left, want;
    } cases[] = {{25, 0}, {20.001, 0}, {20, 0.6}, {10, 0.8}, {0, 1.0}, {-10, 1.0}, {-300, 1.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(ExpHud::warn_level(c.left, top), c.want, 1e-9) << c.left;
    // At the pulse's bottom there is no warning, however late.
    EXPECT_NEAR(ExpHud::warn_level(-10, 3 * top), 0, 1e-9);
}

TEST_F(HudTest, ALateSnapshotKeepsThePipsWarningWithinItsRange) {
    // Six steps in 60 s last 10 s each, so at 25 s with step 0 still current the time left is 10 -
    // 25 = -15 s.
    begin({3, 3}, {}, Json{{"duration", 60}, {"tide_steps", 6}});
    // Step 0 ended at 10 s; the snapshot of 25 s still says step 0.
    feed("exp.snap", snap_record({3, 3}, {}, Json{{"tide_step", 0}}, 25000));
    // The warning pulses, so a single frame could catch it near zero. The highest value over 90
    // frames shows both that the peak was reached and that no frame went above one.
    double most = 0;
    for (int i = 0; i < 90; ++i) {
        frame();
        most = std::max(most, hud->pips()->warn());
    }
    EXPECT_GT(most, 0.9);
    EXPECT_LE(most, 1.0);
}

TEST_F(HudTest, TheModifierChipToastsEveryDescriptionAndHidesWithoutOne) {
    begin({3, 3}, {},
          Json{{"kind", "volcanic"}, {"modifiers", Json::array({"fog_week", "no_such_mod"})}});
    ASSERT_TRUE(hud->mod_button()->is_visible());
    press(hud->mod_button());
    frame();
    // The season's description comes first, then the modifiers in the record's order, joined by
    // two spaces into a single toast. An unknown modifier has no translation, so its key appears
    // in place of a description.
    const QStringList want{Locale::translate("exp.season.volcanic.desc"),
                           Locale::translate("exp.mod.fog_week.desc"), "exp.mod.no_such_mod.desc"};
    EXPECT_EQ(toasts(), QStringList{want.join("  ")});

    // A later start record without a season kind or modifiers leaves the chip nothing to describe,
    // and the living HUD has to hide it.
    feed("exp.start", start_record(Json{{"seed", 6}, {"t0", 5}}));
    frame();
    EXPECT_FALSE(hud->mod_button()->is_visible());
}

TEST_F(HudTest, RiddleLinesAreFilledSafelyAndRebuiltOnlyWhenTheyChange) {
    // Each line strains one rule: a value that looks like a format, an untranslated key that looks
    // like a format, and a layer the HUD does not know. All three must still give a row with
    // readable text.
    Json lines = Json::array({
        Json{{"layer", "past"}, {"key", "exp.vote.confirm"}, {"params", Json{{"who", "%s%d%n"}}}},
        Json{{"layer", "sea"}, {"key", "%n%n"}, {"params", Json{{"a", 1}}}},
        Json{{"layer", "nowhere"}, {"key", "exp.riddle.under"}},
    });
    begin({3, 3}, {}, Json{{"riddle", lines}});
    ASSERT_TRUE(hud->riddle_card()->is_visible());
    std::vector<Label*> texts;
    for (Label* l : all_of<Label>(hud->riddle_card()))
        if (l->name() == "Text") texts.push_back(l);
    // The rows are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->text(),
              ExpHudKit::fmt(Locale::translate("exp.vote.confirm"), {QString("%s%d%n")}));
    EXPECT_EQ(texts[1]->text(), "%n%n");
    EXPECT_EQ(texts[2]->text(), Locale::translate("exp.riddle.under"));

    // Neither a moved player nor a start record with equal lines may replace the rows. The label
    // pointers collected above show whether the rows were kept.
    feed("exp.snap", snap_record({3, 4}));
    feed("exp.start", start_record(Json{{"riddle", lines}}));
    frame();
    EXPECT_FALSE(texts[0]->is_queued_for_deletion()) << "same lines, same rows";
}

TEST_F(HudTest, AFoldedRiddleStaysFoldedForTheNextHud) {
    begin({3, 3}, {}, Json{{"riddle", riddle_lines()}});
    Button* fold = named<Button>(hud->riddle_card(), "Fold");
    press(fold);
    frame();
    // The fold state is static, so it outlives the HUD that set it. That is how the second HUD,
    // built from the records the client already holds, starts folded at the same width of 240.
    EXPECT_FALSE(ExpHud::_riddle_open);
    EXPECT_EQ(hud->riddle_card()->custom_minimum_size().width(), 240);
    // queue_free only marks the HUD; the frame that follows removes it. The pointer is cleared
    // before make_hud so that nothing uses the old HUD.
    hud->queue_free();
    frame();
    hud = nullptr;
    make_hud();
    EXPECT_EQ(hud->riddle_card()->custom_minimum_size().width(), 240);
    EXPECT_FALSE(named<VBoxContainer>(hud->riddle_card(), "Lines")->is_visible_in_tree());
}

// Four long lines at the large text size in a long language would run down over the bag: the
// card stops above the left column and its lines scroll inside it.
TEST_F(HudTest, ALongRiddleStopsAboveTheBagAndScrolls) {
    start_services();
    Locale::set_language("es");
    // Text size and persistence are static settings that would carry over into later tests.
    // Persistence is off before the size changes, and at the end the size is put back first, while
    // persistence is still off.
    UserPrefs::persist = false;
    UserPrefs::set_text_large(true, UiKit::theme().get());
    const Json lines = Json::array({
        Json{{"layer", "present"}, {"key", "exp.riddle.grove_w"}, {"params", Json{{"n", 6}}}},
        Json{{"layer", "past"}, {"key", "exp.riddle.ghost"}},
        Json{{"layer", "under"}, {"key", "exp.riddle.bones"}, {"params", Json{{"n", 2}}}},
        Json{{"layer", "sea"}, {"key", "exp.riddle.cave"}, {"params", Json{{"n", 6}}}},
    });
    begin({3, 3}, Json{{"bag", Json{{"bone_compass", 1}}}}, Json{{"riddle", lines}});
    // Layout needs some frames to settle after the start, so the rectangles are read only after
    // this run.
    run(0.3);
    const QRectF card = hud->riddle_card()->global_rect();
    const QRectF bag = hud->bag_button()->global_rect();
    EXPECT_LT(card.bottom(), bag.top());
    auto* scroll = named<ScrollContainer>(hud->riddle_card(), "LinesScroll");
    EXPECT_GT(scroll->max_scroll().y(), 0) << "the last line is reached by scrolling";
    // The lines keep clear of the scroll bar at the card's right edge.
    for (Label* l : all_of<Label>(scroll))
        EXPECT_LE(l->global_rect().right(), scroll->global_rect().right() - 10)
            << l->text().toStdString();
    for (RoundButton* b : hud->talisman_buttons())
        EXPECT_FALSE(card.intersects(b->global_rect())) << b->name();
    UserPrefs::set_text_large(false, UiKit::theme().get());
    UserPrefs::persist = true;
}

TEST_F(HudTest, AShortRiddleShowsWholeWithoutScrolling) {
    begin({3, 3}, {}, Json{{"riddle", riddle_lines()}});
    run(0.3);
    auto* scroll = named<ScrollContainer>(hud->riddle_card(), "LinesScroll");
    EXPECT_EQ(scroll->max_scroll().y(), 0);
    // Zero scroll alone would also hold for an empty card; the height shows that there are lines
    // in it.
    EXPECT_GT(scroll->size().height(), 20);
}

// The toast belongs to the change into the dazed state, not to the state itself. Three dazed
// snapshots at 2000, 2100 and 2200 therefore give one toast.
TEST_F(HudTest, BecomingDazedToastsOnceHoweverLongItLasts) {
    begin();
    Json dazed = snap_record({3, 3});
    dazed["players"][0]["dazed"] = true;
    for (int i = 0; i < 3; ++i) {
        dazed["t"] = 2000 + i * 100;
        feed("exp.snap", dazed);
        frame();
    }
    EXPECT_EQ(toasts().count(Locale::translate("exp.ev.dazed")), 1);
    // A clear snapshot and a dazed one arrive with no frame between them, and the second toast
    // still appears. The change is thus noticed per record; comparing states once a frame would
    // miss it.
    feed("exp.snap", snap_record({3, 3}, {}, {}, 3000));
    feed("exp.snap", dazed);
    frame();
    EXPECT_EQ(toasts().count(Locale::translate("exp.ev.dazed")), 2);
}

TEST_F(HudTest, TheModalHostKeepsOneOfEachAndStickyCardsRefuseTheRest) {
    // modal_kind names whatever sheet or card is open, while sheet_kind and card_kind each look at
    // one sort. After every switch the other sort must read empty, or two modals would be open at
    // once.
    begin({3, 3}, Json{{"flares_left", 1}});
    // A sheet closes the popup; a card closes the sheet; a sheet closes the card.
    hud->show_cell_menu({3, 4}, QPointF(640, 400));
    ASSERT_TRUE(hud->popup_layer()->is_visible());
    EXPECT_TRUE(hud->blocks_world_input());
    hud->_open_chat();
    EXPECT_FALSE(hud->popup_layer()->is_visible());
    EXPECT_EQ(hud->modal_kind(), "chat");
    hud->_confirm("Sure?", "Yes", [] {});
    EXPECT_EQ(hud->modal_kind(), "confirm");
    EXPECT_EQ(hud->sheet_kind(), "");
    hud->_open_bag();
    EXPECT_EQ(hud->modal_kind(), "bag");
    EXPECT_EQ(hud->card_kind(), "");
    run(0.5);

    // The share question is sticky: nothing else opens over it.
    feed("exp.ev", Json{{"kind", "share_ask"}, {"deadline", 20000}});
    ASSERT_EQ(hud->modal_kind(), "share");
    EXPECT_TRUE(hud->card_sticky());
    // A sheet, a card, the help and the popup are each tried against the sticky card, since each
    // could open by its own path.
    hud->_open_emote();
    hud->_confirm("Sure?", "Yes", [] {});
    hud->_show_help();
    hud->show_cell_menu({3, 4}, QPointF(640, 400));
    EXPECT_EQ(hud->modal_kind(), "share");
    EXPECT_FALSE(hud->popup_layer()->is_visible());
    // A tap on the backdrop closes no sticky card.
    tap(QPointF(20, 700));
    run(0.3);
    EXPECT_EQ(hud->modal_kind(), "share");
    // Sticky refuses other modals and backdrop taps, but a direct call still closes the card.
    // After that the world takes input again.
    hud->close_card();
    run(0.3);
    EXPECT_EQ(hud->modal_kind(), "");
    EXPECT_FALSE(hud->blocks_world_input());
}

TEST_F(HudTest, TheBackKeyClosesTheBubbleAndLeavesCards) {
    begin({3, 3}, Json{{"flares_left", 1}});
    hud->show_cell_menu({3, 4}, QPointF(640, 400));
    ASSERT_TRUE(hud->popup_layer()->is_visible());
    push(InputEvent::key_event(Qt::Key_Escape, true));
    frame();
    EXPECT_FALSE(hud->popup_layer()->is_visible());
    // The confirm card is not sticky, as a sheet may replace it, yet Escape leaves it open. Being
    // replaceable and being closed by the back key are separate rules.
    hud->_confirm("Sure?", "Yes", [] {});
    push(InputEvent::key_event(Qt::Key_Escape, true));
    run(0.3);
    EXPECT_EQ(hud->modal_kind(), "confirm");
}

TEST_F(HudTest, TheHelpSheetOpensByItselfOnceAFewMomentsAfterTheStart) {
    // The flag is static, so an earlier HUD may have set it; without clearing it the sheet would
    // not open here.
    ExpHud::_help_seen = false;
    begin({3, 3}, {}, Json{{"riddle", riddle_lines()}});
    // The flag is set when the opening is scheduled, not when the sheet appears. The two runs
    // below place the opening between 0.6 s and 0.9 s after the start.
    EXPECT_TRUE(ExpHud::_help_seen);
    run(0.6);
    EXPECT_EQ(hud->sheet_kind(), "");
    run(0.3);
    EXPECT_EQ(hud->sheet_kind(), "help");

    // A second HUD of the same program run does not.
    hud->queue_free();
    frame();
    hud = nullptr;
    make_hud();
    run(1.5);
    EXPECT_EQ(hud->sheet_kind(), "");
}

TEST_F(HudTest, TheHelpSheetWaitsForNoOneAndSkipsARunWithoutRiddle) {
    ExpHud::_help_seen = false;
    begin();
    run(1.5);
    // A run without a riddle leaves the flag unset, so the one automatic opening is still
    // available to a later run that has one.
    EXPECT_FALSE(ExpHud::_help_seen);
    EXPECT_EQ(hud->sheet_kind(), "");

    feed("exp.start", start_record(Json{{"riddle", riddle_lines()}}));
    hud->queue_free();
    frame();
    hud = nullptr;
    make_hud();
    // The card goes up before the delay of 0.6 to 0.9 s can end, and 1.5 s later it must still be
    // the open modal: the help neither replaces it nor queues behind it.
    hud->_confirm("Sure?", "Yes", [] {});
    run(1.5);
    EXPECT_EQ(hud->modal_kind(), "confirm") << "the help waits for nothing showing, else skips";
}

TEST_F(HudTest, AHudFreedWhileTheHelpWaitsOpensNothing) {
    ExpHud::_help_seen = false;
    begin({3, 3}, {}, Json{{"riddle", riddle_lines()}});
    // The HUD goes away inside the delay, and the run lasts well past it. The whole tree is
    // searched because no HUD is left to ask, and a delayed call that outlived its HUD would touch
    // freed memory.
    hud->queue_free();
    hud = nullptr;
    run(1.5);
    EXPECT_TRUE(all_of<BottomSheet>(tree().root()).empty());
}

// Through the real WebSocket: a snapshot that repeats the last one moves no countdown and
// builds nothing anew; a phrase chosen in the chat sheet goes out as its key and comes back as
// a log line in the player's language.
TEST_F(HudTest, TheRefreshCycleOverTheSocket) {
    // Both records arrive before the HUD exists, so it has to fill itself from what the client
    // stored. The default run lasts 540 s, and with 30 s gone 510 s are left, shown as 08:30.
    connect_peer();
    deliver("exp.start", start_record());
    const Json s = snap_record({2, 3}, Json{{"bag", Json{{"shovel", 1}}}}, {}, 30000);
    deliver("exp.snap", s);
    make_hud();
    const QString clock = hud->clock_pill()->_label->text();
    EXPECT_EQ(clock, "08:30");
    const int builds = hud->rebuilds_of_arc();
    // An empty arc would make the equal rebuild count below meaningless.
    ASSERT_FALSE(hud->arc_actions().empty());
    run(2.0);
    deliver("exp.snap", s);
    EXPECT_EQ(hud->clock_pill()->_label->text(), clock);
    EXPECT_EQ(hud->rebuilds_of_arc(), builds);

    hud->_open_chat();
    press(named<Button>(hud->sheet(), "Tab_say"));
    press(named<Button>(hud->sheet(), "Phrase_qc.thanks"));
    ASSERT_TRUE(await_sent("exp.chat"));
    EXPECT_EQ(sent("exp.chat").front(), (Json{{"phrase", "qc.thanks"}}));
    run(0.3);
    EXPECT_EQ(hud->sheet_kind(), "");
    // The language changes between sending and receiving. The message carries only the phrase's
    // key, so the log line has to be translated on arrival, in Spanish.
    Locale::set_language("es");
    deliver("exp.msg", Json{{"kind", "chat"}, {"from", ME}, {"phrase", "qc.thanks"}});
    EXPECT_EQ(log_lines(), QStringList{"Ana: " + Locale::translate("qc.thanks")});
    // A missing translation would come back as the key on both sides of the comparison above and
    // still match; the Spanish word rules that out.
    EXPECT_TRUE(log_lines().front().contains("Gracias"));
}

// Long layer names at the large text size reach far to the right: the log moves aside rather
// than lie under the talismans or the arc.
TEST_F(HudTest, TheLogKeepsClearOfTheTalismansAndTheArc) {
    start_services();
    Locale::set_language("ru");
    UserPrefs::persist = false;
    UserPrefs::set_text_large(true, UiKit::theme().get());
    // Four talismans and a shovel give the log neighbours on both sides: the talisman buttons and
    // the arc.
    const Json bag{{"bag", Json{{"bone_compass", 1},
                                {"ghost_lantern", 1},
                                {"earth_eye", 1},
                                {"sea_shell", 1},
                                {"shovel", 1}}}};
    begin({1, 3}, bag);
    for (int i = 0; i < 5; ++i)
        feed("exp.ev", Json{{"kind", "tide"}, {"step", i}});
    run(0.5);
    const QRectF log = hud->log()->global_rect();
    std::vector<Control*> others;
    for (RoundButton* b : hud->talisman_buttons())
        others.push_back(b);
    for (RoundButton* b : hud->arc_buttons())
        others.push_back(b);
    ASSERT_FALSE(hud->arc_buttons().empty());
    for (Control* c : others) {
        for (PanelContainer* e : hud->log()->entries())
            EXPECT_FALSE(e->global_rect().intersects(c->global_rect())) << c->name();
    }
    // Shrinking to almost nothing would also avoid every overlap, so the log must keep a usable
    // width.
    EXPECT_GE(log.width(), 200);
    UserPrefs::set_text_large(false, UiKit::theme().get());
    UserPrefs::persist = true;
}

TEST_F(HudTest, AtTheUsualTextSizeTheLogStaysInTheMiddle) {
    begin({4, 3});
    feed("exp.ev", Json{{"kind", "washed"}});
    run(0.3);
    EXPECT_NEAR(hud->log()->global_rect().center().x(), 640, 1);
    EXPECT_EQ(hud->log()->global_rect().width(), ExpHudLog::WIDTH);
}

TEST_F(HudTest, TheClockColumnKeepsClearOfLongTalkCaptions) {
    start_services();
    UserPrefs::persist = false;
    begin();
    // The starting point is the middle of a 1280 wide screen. Language and text size change only
    // after this, so a HUD that is already laid out has to move its column.
    EXPECT_NEAR(named<Control>(hud->root(), "Top")->global_rect().center().x(), 640, 1);
    Locale::set_language("pt_BR");
    UserPrefs::set_text_large(true, UiKit::theme().get());
    run(0.3);
    const QRectF top = named<Control>(hud->root(), "Top")->global_rect();
    for (const char* icon : {"chat", "emote", "draw", "flare", "campfire"})
        EXPECT_FALSE(top.intersects(hud->comm_button(icon)->global_rect())) << icon;
    EXPECT_FALSE(top.intersects(hud->riddle_card()->global_rect()));
    UserPrefs::set_text_large(false, UiKit::theme().get());
    UserPrefs::persist = true;
}

// An endless run in Turkish at the large text size, with a riddle: the three pills are wider
// than the room between the riddle card and the talk buttons, so the column goes below the
// talk buttons rather than under either of them.
TEST_F(HudTest, WithoutRoomBesideTheRiddleTheClockColumnGoesBelowTheTalkButtons) {
    start_services();
    UserPrefs::persist = false;
    Locale::set_language("tr");
    UserPrefs::set_text_large(true, UiKit::theme().get());
    begin({3, 3}, {},
          Json{{"riddle", riddle_lines()}, {"endless", Json{{"island", 1}, {"score", 0}}}});
    // The role chip is one more neighbour for the column to avoid, and it appears even for a
    // player who is not the traitor.
    feed("exp.role", Json{{"mode", "traitor"}, {"traitor", false}});
    run(0.3);
    const QRectF top = named<Control>(hud->root(), "Top")->global_rect();
    EXPECT_FALSE(top.intersects(hud->riddle_card()->global_rect()));
    for (const char* icon : {"chat", "emote", "draw", "flare", "campfire"})
        EXPECT_FALSE(top.intersects(hud->comm_button(icon)->global_rect())) << icon;
    ASSERT_TRUE(hud->role_chip());
    EXPECT_FALSE(top.intersects(hud->role_chip()->global_rect()));
    // Avoiding its neighbours must not push the column off the 1280 wide screen.
    EXPECT_GE(top.left(), 0);
    EXPECT_LE(top.right(), 1280);
    UserPrefs::set_text_large(false, UiKit::theme().get());
    UserPrefs::persist = true;
}

TEST_F(HudTest, ALanguageChangeRenamesTheFixedButtonsToo) {
    begin();
    Locale::set_language("es");
    frame();
    EXPECT_EQ(hud->comm_button("chat")->caption, Locale::translate("exp.btn.chat"));
    EXPECT_EQ(hud->comm_button("campfire")->caption, Locale::translate("exp.btn.huddle"));
    EXPECT_EQ(hud->bag_button()->caption, Locale::translate("exp.bag"));
    EXPECT_EQ(hud->home_button()->text(), Locale::translate("exp.end.home"));
    EXPECT_EQ(hud->talisman_buttons().front()->caption, Locale::translate("exp.layer.present"));
    // The literal Spanish captions show that real translations were loaded, since comparing with
    // translate alone would also pass if both sides fell back to the key.
    EXPECT_EQ(hud->comm_button("chat")->caption, "Chat");
    EXPECT_EQ(hud->bag_button()->caption, "Bolsa");
}
