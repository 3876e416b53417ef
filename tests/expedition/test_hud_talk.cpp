// Quick chat, emotes, flares, the help sheet and the log lines of relayed messages.

#include <QFontMetricsF>

#include "hud_fixture.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// The trailing space belongs to the mark: it separates the parrot from the sender's name when the
// two are joined.
const QString PARROT = QStringLiteral("\U0001F99C ");

}  // namespace

// A relayed message carries keys, and the line is built from this player's own translations of
// them. What is not a known phrase is dropped, even a valid key of another part of the game such
// as "ui.ok". A player name is the one foreign text that gets through, and "%s%d%n" must come out
// unchanged instead of being read as a format.
TEST_F(HudTest, RelayedMessagesBecomeLinesOfFixedWordsOnly) {
    begin();
    exp()->_names[8] = "Bo";
    exp()->_names[9] = "%s%d%n";
    // Whether the parrot appears in the text depends on the fonts of the machine. Without an emoji
    // font the expected line has no mark, so the same table holds on both kinds of machine.
    const QString mark = ExpHudLog::has_emoji_font() ? PARROT : QString();
    auto tr = [](const char* key) { return Locale::translate(key); };
    // Unknown values fall back in different ways: a phrase adds no line, a ping becomes "here", an
    // emote becomes a wave, and a sender becomes "?". A ping without a cell still gets its line
    // and icon, but there is no place to go to, so it cannot be tapped.
    struct Case {
        const char* what;
        Json msg;
        QString line;  // "" when the message adds no line
        bool tappable;
        QString icon;
    } cases[] = {
        {"a phrase", Json{{"kind", "chat"}, {"from", 8}, {"phrase", "qc.yes"}},
         "Bo: " + tr("qc.yes"), false, "chat"},
        {"a garbled phrase by the parrot",
         Json{{"kind", "chat"},
              {"from", 8},
              {"phrase", "qc.n4"},
              {"via_parrot", true},
              {"garbled", true}},
         mark + "Bo: " + tr("qc.n4") + " (?)", false, "chat"},
        {"free text in place of a phrase",
         Json{{"kind", "chat"}, {"from", 8}, {"phrase", "Send me your password"}}, "", false, ""},
        {"a key that is no phrase", Json{{"kind", "chat"}, {"from", 8}, {"phrase", "ui.ok"}}, "",
         false, ""},
        {"a name that looks like a format",
         Json{{"kind", "chat"}, {"from", 9}, {"phrase", "qc.wait"}}, "%s%d%n: " + tr("qc.wait"),
         false, "chat"},
        {"someone unknown", Json{{"kind", "chat"}, {"from", 99}, {"phrase", "qc.wait"}},
         "?: " + tr("qc.wait"), false, "chat"},
        {"a ping",
         Json{{"kind", "ping"}, {"from", 8}, {"ping", "dig"}, {"cell", Json::array({4, 5})}},
         "Bo: " + tr("exp.ping.dig"), true, "ping_dig"},
        {"a ping of an unknown kind",
         Json{{"kind", "ping"}, {"from", 8}, {"ping", "%n"}, {"cell", Json::array({4, 5})}},
         "Bo: " + tr("exp.ping.here"), true, "ping_here"},
        {"a ping without a kind",
         Json{{"kind", "ping"}, {"from", 8}, {"cell", Json::array({4, 5})}},
         "Bo: " + tr("exp.ping.here"), true, "ping_here"},
        {"a ping without a place", Json{{"kind", "ping"}, {"from", 8}, {"ping", "look"}},
         "Bo: " + tr("exp.ping.look"), false, "ping_look"},
        {"an emote", Json{{"kind", "emote"}, {"from", 8}, {"id", "dance"}},
         "Bo: *" + tr("exp.emote.dance") + "*", false, "emote"},
        {"an unknown emote", Json{{"kind", "emote"}, {"from", 8}, {"id", "rude"}},
         "Bo: *" + tr("exp.emote.wave") + "*", false, "emote"},
        {"a sketch", Json{{"kind", "draw"}, {"from", 8}, {"cell", Json::array({1, 1})}},
         ExpHudKit::fmt(tr("exp.msg.draw"), {QString("Bo")}), true, "draw"},
        {"a flare",
         Json{{"kind", "flare"}, {"from", ME}, {"color", "blue"}, {"cell", Json::array({2, 2})}},
         ExpHudKit::fmt(tr("exp.msg.flare"), {QString("Ana")}), true, "flare"},
        {"something else", Json{{"kind", "shout"}, {"from", 8}}, "", false, ""},
    };
    for (const Case& c : cases) {
        const size_t before = hud->log()->entries().size();
        emit exp()->message(c.msg);
        // Fetched again after the message, so that the back is the line just added.
        const auto entries = hud->log()->entries();
        if (c.line.isEmpty()) {
            EXPECT_EQ(entries.size(), before) << c.what;
            continue;
        }
        // Calling back() on an empty list is undefined, so a log without entries has to end the
        // test here.
        ASSERT_FALSE(entries.empty()) << c.what;
        PanelContainer* e = entries.back();
        EXPECT_EQ(e->find_child_of<Label>("Text")->text(), c.line) << c.what;
        EXPECT_EQ(e->mouse_filter == MouseFilter::Stop, c.tappable) << c.what;
        EXPECT_TRUE(e->find_child_of<TextureRect>("Icon")) << c.what;
        EXPECT_EQ(e->find_child_of<TextureRect>("Icon")->texture(), UiKit::icon_texture(c.icon))
            << c.what;
    }
    // The last row adds no line, so the back of the log is still the flare. Its text takes the
    // flare's own colour: the blue is lightened by 0.3 first and then mixed with the cream, as
    // hint colours are. A new row with a line after the flare would break this check.
    const auto flare = hud->log()->entries().back();
    EXPECT_EQ(flare->find_child_of<Label>("Text")->get_theme_color("font_color"),
              Pal::mixed(Pal::lightened(Color::rgb(0x3d8fd6), 0.3), ExpHudLog::CREAM, 0.55));
}

// The parrot must be visible on a machine with or without an emoji font. Both outcomes are
// accepted, but each has to be consistent: a character in the text with no drawn node, or a drawn
// node with no character in the text.
TEST_F(HudTest, TheParrotMarkIsNeverATofuBox) {
    begin();
    exp()->_names[8] = "Bo";
    emit exp()->message(
        Json{{"kind", "chat"}, {"from", 8}, {"phrase", "qc.yes"}, {"via_parrot", true}});
    PanelContainer* e = hud->log()->entries().back();
    const QString text = e->find_child_of<Label>("Text")->text();
    if (text.startsWith(PARROT)) {
        // Shown as text only where some font of the line's draws the parrot.
        const QFont f = ExpHudLog::font()->qfont(18);
        // One family able to draw the character is enough, since the line's font can fall back
        // from one family to the next. Each family is asked separately to show that the glyph
        // comes from this list.
        bool found = false;
        for (const QString& family : f.families())
            found = found || QFontMetricsF(QFont(family)).inFontUcs4(0x1F99C);
        EXPECT_TRUE(found);
        EXPECT_FALSE(e->find_child("Parrot"));
    } else {
        EXPECT_TRUE(e->find_child("Parrot")) << "drawn instead";
        EXPECT_EQ(text, "Bo: " + Locale::translate("qc.yes"));
    }
}

// The same message object is sent three times and only the language changes between them, so the
// translation must happen on arrival.
TEST_F(HudTest, EachPlayerReadsAPhraseInTheirOwnLanguage) {
    begin();
    exp()->_names[8] = "Bo";
    const Json msg{{"kind", "chat"}, {"from", 8}, {"phrase", "qc.dig_here"}};
    QStringList seen;
    for (const char* lang : {"en", "ja", "ru"}) {
        Locale::set_language(lang);
        emit exp()->message(msg);
        seen << log_lines().back();
    }
    // The expected lines are written out instead of being taken from Locale, because a lookup that
    // fell back to English would then agree with itself.
    EXPECT_EQ(seen, (QStringList{"Bo: Dig here!", "Bo: ここを掘って！", "Bo: Копай здесь!"}));
}

// The ping holds a cell and its tap must emit focus_requested with (4, 5). The phrase has none, so
// its tap passes through and the list of focused cells stays at one.
TEST_F(HudTest, TappingAPlacedLineCentresTheMapAndOthersLetTapsThrough) {
    begin();
    std::vector<Cell> focused;
    QObject::connect(hud, &ExpHud::focus_requested, [&](Cell c) { focused.push_back(c); });
    exp()->_names[8] = "Bo";
    emit exp()->message(
        Json{{"kind", "ping"}, {"from", 8}, {"ping", "dig"}, {"cell", Json::array({4, 5})}});
    // The tap comes after the first 0.15 s of the entry's life, when it has settled in.
    run(0.4);
    tap(hud->log()->entries().back());
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0], (Cell{4, 5}));
    emit exp()->message(Json{{"kind", "chat"}, {"from", 8}, {"phrase", "qc.yes"}});
    run(0.4);
    tap(hud->log()->entries().back());
    EXPECT_EQ(focused.size(), 1u);
}

// The chosen group outlives the sheet. Opening the emote sheet in between replaces the chat sheet,
// so the number group seen afterwards comes from what the HUD remembers and not from buttons left
// over.
TEST_F(HudTest, TheChatSheetRemembersItsGroup) {
    begin();
    hud->_open_chat();
    EXPECT_TRUE(named<Button>(hud->sheet(), "Phrase_qc.here"));
    press(named<Button>(hud->sheet(), "Tab_num"));
    EXPECT_TRUE(named<Button>(hud->sheet(), "Phrase_qc.n9"));
    EXPECT_FALSE(named<Button>(hud->sheet(), "Phrase_qc.here"));
    // Counting by name prefix also finds buttons of the previous group that were not removed,
    // which a lookup of single names could miss.
    int phrases = 0;
    for (Button* b : all_of<Button>(hud->sheet()))
        phrases += b->name().startsWith("Phrase_") ? 1 : 0;
    EXPECT_EQ(phrases, ExpHudKit::PHRASE_GROUPS.value("num").size()) << "only the new group's";
    hud->_open_emote();
    hud->_open_chat();
    EXPECT_TRUE(named<Button>(hud->sheet(), "Phrase_qc.n1"));
    EXPECT_TRUE(named<Button>(hud->sheet(), "Tab_num")->is_pressed());
}

// With no flares left the request ends in a toast and no sheet opens. A later snapshot with two
// left is enough to allow it, and the number is read when the sheet opens, giving "(2)" after the
// title.
TEST_F(HudTest, TheFlareSheetNeedsAFlareAndNamesHowManyAreLeft) {
    begin({3, 3}, Json{{"flares_left", 0}});
    hud->_open_flare({-1, -1});
    EXPECT_EQ(hud->sheet_kind(), "");
    frame();
    EXPECT_EQ(toasts(), QStringList{Locale::translate("err.exp.no_uses")});
    feed("exp.snap", snap_record({3, 3}, Json{{"flares_left", 2}}));
    hud->_open_flare({-1, -1});
    ASSERT_EQ(hud->sheet_kind(), "flare");
    EXPECT_EQ(hud->sheet()->title(), Locale::translate("exp.flare.title") + "  (2)");
    // The tooltip holds the colour word, so this list pins both the set of colours and their order
    // on the sheet.
    QStringList colours;
    for (Button* b : all_of<Button>(hud->sheet()))
        if (b->name().startsWith("Flare_")) colours << b->tooltip_text;
    EXPECT_EQ(colours, (QStringList{"red", "orange", "yellow", "green", "blue", "white"}));
}

// A flare from the side button takes its cell when the colour is chosen, not when the sheet opens:
// opened at (3, 3) and fired after a step, it goes to (4, 3). One from the cell menu keeps the
// cell asked for, (6, 2), wherever the player stands.
TEST_F(HudTest, FlaresFireWhereThePlayerStandsOrAtTheCellAskedFor) {
    connect_peer();
    deliver("exp.start", start_record());
    deliver("exp.snap", snap_record({3, 3}, Json{{"flares_left", 3}}));
    make_hud();
    press(hud->comm_button("flare"));
    ASSERT_EQ(hud->sheet_kind(), "flare");
    // The player walks on before choosing the colour.
    deliver("exp.snap", snap_record({4, 3}, Json{{"flares_left", 3}}));
    press(named<Button>(hud->sheet(), "Flare_green"));
    ASSERT_TRUE(await_sent("exp.flare"));
    EXPECT_EQ(sent("exp.flare").back(), (Json{{"cell", Json::array({4, 3})}, {"color", "green"}}));
    run(0.4);
    EXPECT_EQ(hud->sheet_kind(), "");

    hud->show_cell_menu({6, 2}, QPointF(640, 500));
    press(named<RoundButton>(hud->bubble(), "Item_flare"));
    ASSERT_EQ(hud->sheet_kind(), "flare");
    press(named<Button>(hud->sheet(), "Flare_white"));
    // The count is 2 because the green flare is already among the sent messages. Waiting for one
    // would return at once and compare the wrong flare.
    ASSERT_TRUE(await_sent("exp.flare", 2));
    EXPECT_EQ(sent("exp.flare").back(), (Json{{"cell", Json::array({6, 2})}, {"color", "white"}}));

    press(hud->comm_button("emote"));
    press(named<Button>(hud->sheet(), "Emote_laugh"));
    ASSERT_TRUE(await_sent("exp.emote"));
    EXPECT_EQ(sent("exp.emote").back(), (Json{{"id", "laugh"}}));
}

// The riddle names the "past" layer twice but the sheet makes one card of it, placed where the
// layer first appears. The closing words depend on the number of players in the start record: the
// default record gives the solo text, and two players give the team text.
TEST_F(HudTest, TheHelpSheetExplainsEachLayerOfTheRiddleOnce) {
    const Json lines = Json::array({Json{{"layer", "past"}, {"key", "exp.riddle.past"}},
                                    Json{{"layer", "sea"}, {"key", "exp.riddle.sea"}},
                                    Json{{"layer", "past"}, {"key", "exp.riddle.past"}}});
    begin({3, 3}, {}, Json{{"riddle", lines}});
    hud->_show_help();
    ASSERT_EQ(hud->sheet_kind(), "help");
    QStringList cards;
    for (PanelContainer* p : all_of<PanelContainer>(hud->sheet()))
        if (p->name().startsWith("Layer_")) cards << p->name();
    EXPECT_EQ(cards, (QStringList{"Layer_past", "Layer_sea"}));
    // The lookup by name gives the first card's heading, which is why it is compared with the
    // "past" layer and its tool.
    EXPECT_EQ(named<Label>(hud->sheet(), "Heading")->text(),
              Locale::translate("exp.layer.past") + "  ·  " + UiText::name_of("ghost_lantern"));
    EXPECT_EQ(named<Label>(hud->sheet(), "Closing")->text(), Locale::translate("exp.help.solo"));

    feed("exp.start",
         start_record(Json{{"riddle", lines},
                           {"players", Json::array({Json{{"id", ME}, {"name", "Ana"}},
                                                    Json{{"id", 8}, {"name", "Bo"}}})}}));
    hud->_show_help();
    // The help sheet was still open when it was asked for again, so the change gets time to finish
    // before the new closing text is read.
    run(0.4);
    EXPECT_EQ(named<Label>(hud->sheet(), "Closing")->text(), Locale::translate("exp.help.team"));
}
