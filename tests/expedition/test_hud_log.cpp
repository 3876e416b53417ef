// The event log: the table of events, the life of an entry, the lava warnings and the error
// toasts.

#include "hud_fixture.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// Cells travel in events as a two-element array with x first, so at(7, 0) is column 7, row 0.
Json at(int x, int y) {
    return Json::array({x, y});
}

// The key is translated when the helper runs, so the expected line is in the language set at that
// moment. The arguments fill the slots from left to right, which is why fill("exp.ev.tide", {3,
// 6}) must give the step before the total.
QString fill(const char* key, const QVariantList& args) {
    return ExpHudKit::fmt(Locale::translate(key), args);
}

}  // namespace

// Sends one event of each kind through event_received and reads the entry it leaves at the back of
// the log. Player 8 gets a name by hand, while ME must resolve to "Ana". Kinds the log does not
// report, such as "dug" or the unknown "meteor", must add nothing.
TEST_F(HudTest, EveryEventKindHasItsLine) {
    begin();
    exp()->_names[8] = "Bo";
    const QString bo = "Bo", ana = "Ana";
    // The rows also pin the defaults. A hint without heat reads as cold, a find without "what" is
    // the treasure, and a broken item without a name is the shovel. Tide steps count from zero in
    // the event and from one in the text, so step 2 reads as 3 of 6. A null "dropped" gives the
    // plain scorched line.
    struct Case {
        const char* what;
        Json ev;
        QString line;  // "" for no line
        bool tappable;
        QString icon;
    } cases[] = {
        {"a hot hint", Json{{"kind", "hint"}, {"heat", "hot"}, {"cell", at(2, 2)}},
         Locale::translate("exp.heat_hot"), true, "heat_hot"},
        {"a hint without heat", Json{{"kind", "hint"}, {"cell", at(2, 2)}},
         Locale::translate("exp.heat_cold"), true, "heat_cold"},
        {"a small chest",
         Json{{"kind", "found"}, {"what", "small_chest"}, {"by", 8}, {"cell", at(1, 1)}},
         fill("exp.ev.small_chest", {bo}), true, "dig"},
        {"the treasure", Json{{"kind", "found"}, {"by", ME}, {"cell", at(1, 1)}},
         fill("exp.ev.treasure", {ana}), true, "dig"},
        {"a key", Json{{"kind", "key"}, {"by", 8}, {"key", "key_crab"}},
         fill("exp.ev.key", {bo, UiText::name_of("key_crab")}), false, "unseal"},
        {"swept", Json{{"kind", "swept"}, {"player", 8}}, fill("exp.ev.swept", {bo}), false,
         "wave"},
        {"tide step 2 of 6", Json{{"kind", "tide"}, {"step", 2}}, fill("exp.ev.tide", {3, 6}),
         false, "tide"},
        {"unsealed", Json{{"kind", "unsealed"}, {"by", 8}, {"count", 2}},
         fill("exp.ev.unsealed", {bo, 2}), false, "unseal"},
        {"opened, nothing inside", Json{{"kind", "opened"}, {"loot", Json::object()}},
         Locale::translate("exp.ev.opened"), false, "coin"},
        {"opened with loot",
         Json{{"kind", "opened"}, {"loot", Json{{"gold_coin", 3}, {"pearl", 1}}}},
         Locale::translate("exp.ev.opened") + ": " +
             UiText::cost_text(Json{{"gold_coin", 3}, {"pearl", 1}}),
         false, "coin"},
        {"loaded", Json{{"kind", "loaded"}, {"by", 8}}, fill("exp.ev.loaded", {bo}), false,
         "board"},
        {"boarded", Json{{"kind", "boarded"}, {"player", 8}}, fill("exp.ev.boarded", {bo}), false,
         "board"},
        {"broke, no item named", Json{{"kind", "broke"}},
         fill("exp.ev.broke", {UiText::name_of("shovel")}), false, "shovel"},
        {"a huddle", Json{{"kind", "huddle"}, {"by", 8}, {"until", 5000}},
         fill("exp.ev.huddle", {bo}), false, "campfire"},
        {"washed", Json{{"kind", "washed"}}, Locale::translate("exp.ev.washed"), false, "wave"},
        {"a bonk", Json{{"kind", "bonk"}, {"from", 8}, {"to", ME}}, fill("exp.ev.bonk", {bo, ana}),
         false, "coconut"},
        {"a splash", Json{{"kind", "splash"}, {"from", 8}}, fill("exp.ev.splash", {bo}), false,
         "wave"},
        {"a push", Json{{"kind", "push"}, {"from", ME}, {"to", 8}}, fill("exp.ev.push", {ana, bo}),
         false, "push"},
        {"a vote", Json{{"kind", "vote_start"}, {"by", 8}, {"target", ME}},
         fill("exp.vote.ask", {ana}), false, "flare"},
        {"lava", Json{{"kind", "lava"}, {"cells", Json::array({at(7, 0), at(7, 1)})}},
         Locale::translate("exp.ev.lava"), true, "heat_hot"},
        {"lava nowhere", Json{{"kind", "lava"}, {"cells", Json::array()}},
         Locale::translate("exp.ev.lava"), false, "heat_hot"},
        {"scorched with a drop",
         Json{{"kind", "scorched"}, {"player", 8}, {"to", at(5, 5)}, {"dropped", "pearl"}},
         fill("exp.ev.scorched_drop", {bo}), true, "heat_hot"},
        {"scorched",
         Json{{"kind", "scorched"}, {"player", 8}, {"to", at(5, 5)}, {"dropped", nullptr}},
         fill("exp.ev.scorched", {bo}), true, "heat_hot"},
        {"burned", Json{{"kind", "burned"}, {"stacks", 3}}, fill("exp.ev.burned", {3}), false,
         "heat_hot"},
        {"rolled", Json{{"kind", "rolled"}, {"to", at(3, 1)}}, Locale::translate("exp.ev.rolled"),
         true, "heat_hot"},
        {"huddle over", Json{{"kind", "huddle_end"}}, "", false, ""},
        {"dug", Json{{"kind", "dug"}, {"by", Json::array({ME})}, {"cell", at(3, 3)}}, "", false,
         ""},
        {"a vote count", Json{{"kind", "vote"}, {"yes", 1}}, "", false, ""},
        {"something new", Json{{"kind", "meteor"}}, "", false, ""},
    };
    for (const Case& c : cases) {
        const qsizetype before = log_lines().size();
        emit exp()->event_received(c.ev);
        if (c.line.isEmpty()) {
            EXPECT_EQ(log_lines().size(), before) << c.what;
            continue;
        }
        // The newest entry sits at the back. Reading it there works even once the log is full and
        // each new line pushes out an old one.
        PanelContainer* e = hud->log()->entries().back();
        EXPECT_EQ(e->find_child_of<Label>("Text")->text(), c.line) << c.what;
        // A line takes taps when its event names a place: "cell", "to", or a lava list with
        // something in it. The empty lava list therefore has the same text as the full one but
        // lets taps through.
        EXPECT_EQ(e->mouse_filter == MouseFilter::Stop, c.tappable) << c.what;
        auto* icon = e->find_child_of<TextureRect>("Icon");
        ASSERT_TRUE(icon) << c.what;
        EXPECT_EQ(icon->texture(), UiKit::icon_texture(c.icon)) << c.what;
    }
}

// The text is the heat's colour mixed with the log's cream at 0.55, not the pure colour.
// "lukewarm" is no known heat and gets the fallback 0xffd76a. It has to stay the last case,
// because the icon check after the loop reads the entry it left behind.
TEST_F(HudTest, HintColoursFollowTheHeat) {
    begin();
    struct Case {
        const char* heat;
        Color colour;
    } cases[] = {{"hot", Color::rgb(0xff9a7a)},
                 {"warm", Color::rgb(0xffd08a)},
                 {"cold", Color::rgb(0xa8d8ff)},
                 {"lukewarm", Color::rgb(0xffd76a)}};
    for (const Case& c : cases) {
        emit exp()->event_received(Json{{"kind", "hint"}, {"heat", c.heat}, {"cell", at(1, 1)}});
        EXPECT_EQ(hud->log()->entries().back()->find_child_of<Label>("Text")->get_theme_color(
                      "font_color"),
                  Pal::mixed(c.colour, ExpHudLog::CREAM, 0.55))
            << c.heat;
    }
    // A heat word the icon set lacks leaves the icon out.
    EXPECT_FALSE(hud->log()->entries().back()->find_child_of<TextureRect>("Icon"));
}

// Five tides go in half a second apart, so they are 2.5, 2.0, 1.5, 1.0 and 0.5 s old when the
// sixth line arrives. That line pushes out step 1, which leaves step 2, shown as 3 of 6, at the
// front.
TEST_F(HudTest, TheLogKeepsFiveAndEachEntryLivesTenSecondsAndAThird) {
    begin();
    for (int i = 1; i <= 5; ++i) {
        emit exp()->event_received(Json{{"kind", "tide"}, {"step", i}});
        run(0.5);
    }
    ASSERT_EQ(log_lines().size(), 5);
    emit exp()->event_received(Json{{"kind", "washed"}});
    EXPECT_EQ(log_lines().size(), 5) << "the oldest goes at once";
    EXPECT_EQ(log_lines().front(), fill("exp.ev.tide", {3, 6}));
    EXPECT_EQ(log_lines().back(), Locale::translate("exp.ev.washed"));

    // The last one added lives 0.15 + 9 + 1.2 s.
    run(10.3);
    EXPECT_EQ(log_lines(), QStringList{Locale::translate("exp.ev.washed")});
    run(0.1);
    EXPECT_TRUE(log_lines().isEmpty());
}

// Near means at most two cells away on both axes. From (3, 3), the first event's cells are each
// three away on at least one axis, and (5, 5) in the second is exactly two away on both. The phone
// and haptics switches are on from the start, so the missing vibration for far lava means
// something.
TEST_F(HudTest, LavaNearThePlayerWarnsOnceAndFarLavaOnlyLogs) {
    device.phone = true;
    Haptics::enabled = true;
    begin({3, 3});
    emit exp()->event_received(
        Json{{"kind", "lava"}, {"cells", Json::array({at(6, 3), at(3, 0), at(0, 6)})}});
    frame();
    EXPECT_TRUE(toasts().isEmpty()) << "three cells away along one axis";
    EXPECT_TRUE(device.vibrations.empty());
    emit exp()->event_received(
        Json{{"kind", "lava"}, {"cells", Json::array({at(5, 5), at(4, 4), at(1, 1), at(3, 3)})}});
    frame();
    // Four cells of the second event are near, one of them under the player, yet they give one
    // toast and one vibration of 60 between them.
    EXPECT_EQ(toasts(), QStringList{Locale::translate("exp.ev.lava_near")});
    EXPECT_EQ(device.vibrations, std::vector<int>{60});
    EXPECT_EQ(log_lines().size(), 2);
}

// The toast depends on who was scorched: player 8 gives a log line alone, ME gives the line and
// the same warning text as near lava. Vibration is possible here, so its absence is a rule of this
// event and not of the device.
TEST_F(HudTest, ScorchingThePlayerWarnsWithoutAVibration) {
    device.phone = true;
    Haptics::enabled = true;
    begin();
    emit exp()->event_received(Json{{"kind", "scorched"}, {"player", 8}, {"to", at(5, 5)}});
    frame();
    EXPECT_TRUE(toasts().isEmpty());
    emit exp()->event_received(Json{{"kind", "scorched"}, {"player", ME}, {"to", at(5, 5)}});
    frame();
    EXPECT_EQ(toasts(), QStringList{Locale::translate("exp.ev.lava_near")});
    EXPECT_TRUE(device.vibrations.empty());
    EXPECT_EQ(log_lines().size(), 2);
}

// A refusal's code is looked up as a key under "err.exp.", and a code without a translation falls
// back to the general text. The second code holds format characters, which must reach neither a
// formatter nor the screen. Both refusals toast in the order they came, and each vibrates for 60.
TEST_F(HudTest, ServerRefusalsToastTheirTextOrTheUnknownOne) {
    device.phone = true;
    Haptics::enabled = true;
    connect_peer();
    deliver("exp.start", start_record());
    make_hud();
    deliver("err", Json{{"code", "no_shovel"}, {"re", "exp.dig"}});
    deliver("err", Json{{"code", "%n%s"}, {"re", "exp.dig"}});
    frame();
    EXPECT_EQ(toasts(), (QStringList{Locale::translate("err.exp.no_shovel"),
                                     Locale::translate("err.unknown")}));
    EXPECT_EQ(device.vibrations, (std::vector<int>{60, 60}));
}
