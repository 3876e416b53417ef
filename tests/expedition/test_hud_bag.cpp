// The bottom-left column: bag button, hands button, talisman row, and the bag sheet.

#include "expedition/exp_hud_ring.hpp"
#include "hud_fixture.hpp"
#include "ui/kit/badge.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// A missing control and a control without a badge both give a null QString, which compares equal
// to "". A test that expects "" therefore has to prove by other means that the control exists.
QString badge_of(Control* c) {
    auto* b = c ? c->find_child_of<Badge>("Badge", false) : nullptr;
    return b ? b->text() : QString();
}

}  // namespace

// The counts are stacks rounded up, summed over the items that take room. In the first case 7
// coconuts at 5 a stack need 2 slots and the shovel 1, while the key and the talisman add nothing,
// which makes 3.
TEST_F(HudTest, SlotsCountStacksAndLeaveKeysAndTalismansOut) {
    begin();
    struct Case {
        const char* what;
        Json bag;
        int used;
    } cases[] = {
        {"7 coconuts of 5 a stack, a shovel, a key, a talisman",
         Json{{"coconut", 7}, {"shovel", 1}, {"key_ghost", 1}, {"sea_shell", 1}}, 3},
        {"a full stack takes one slot", Json{{"coconut", 5}}, 1},
        {"things the game data does not know take a slot each", Json{{"odd_idol", 3}}, 3},
        {"nothing left of an item takes nothing", Json{{"pearl", 0}, {"nail", -4}}, 0},
        {"21 nails of 20 a stack", Json{{"nail", 21}}, 2},
        {"an empty bag", Json::object(), 0},
    };
    // The bags go straight into _bag_slots, so no snapshot is needed here and the bag that begin()
    // set up plays no part.
    for (const Case& c : cases)
        EXPECT_EQ(hud->_bag_slots(c.bag), c.used) << c.what;

    // The first case's bag now takes the long way, through a snapshot, so the badge has to agree
    // with the 3 slots computed directly above.
    feed("exp.snap", snap_record({3, 3}, Json{{"bag", cases[0].bag}, {"weight", 4.0}}));
    frame();
    EXPECT_EQ(badge_of(hud->bag_button()), "3/8");
    // The weight keeps one decimal even when it is whole, and the limit of 20 kg is the same one
    // the weight ring is measured against.
    EXPECT_EQ(hud->bag_button()->tooltip_text, "4.0 / 20 kg");
}

TEST_F(HudTest, TheWeightRingTurnsAccentOnlyAboveTheSlowThreshold) {
    begin();
    struct Case {
        double kg;
        double ring;
        Color colour;
    } cases[] = {{14.0, 0.7, UiKit::PRIMARY},
                 {14.1, 0.705, UiKit::ACCENT},
                 {0, 0, UiKit::PRIMARY},
                 {31, 1.0, UiKit::ACCENT}};
    for (const Case& c : cases) {
        // The ring is read straight after the snapshot, without a frame() in between.
        feed("exp.snap", snap_record({3, 3}, Json{{"weight", c.kg}}));
        EXPECT_NEAR(hud->bag_ring()->value(), c.ring, 1e-9) << c.kg;
        EXPECT_EQ(hud->bag_ring()->color(), c.colour) << c.kg;
    }
}

TEST_F(HudTest, TheBagSheetListsTilesAndForgetsASelectionThatIsGone) {
    begin({3, 3}, Json{{"bag", Json{{"pearl", 1}, {"coconut", 3}}}, {"weight", 3.6}});
    hud->_open_bag();
    ASSERT_EQ(hud->sheet_kind(), "bag");
    // The lambda walks the sheet anew on every call because a rebuild replaces the buttons. Other
    // buttons, such as Drop, are left out by their name.
    auto tiles = [&] {
        QStringList out;
        for (Button* b : all_of<Button>(hud->sheet()))
            if (b->name().startsWith("Tile_")) out << b->name();
        return out;
    };
    // Coconut comes first although the bag above was written with the pearl first, so the
    // comparison fixes the order of the tiles too.
    EXPECT_EQ(tiles(), (QStringList{"Tile_coconut", "Tile_pearl"}));
    EXPECT_EQ(badge_of(named<Button>(hud->sheet(), "Tile_coconut")), "x3");
    // A single item shows no count. badge_of gives "" for a missing tile as well, and it is the
    // list check above that proves the tile is there.
    EXPECT_EQ(badge_of(named<Button>(hud->sheet(), "Tile_pearl")), "");

    // The pearl is selected here and the loop below starts with the coconut on purpose: pressing
    // the selected tile again would clear the selection and take the row away.
    press(named<Button>(hud->sheet(), "Tile_pearl"));
    ASSERT_TRUE(named<Label>(hud->sheet(), "Selected"));
    // Each rebuild replaces the whole sheet body, however many rows it held.
    for (const char* tile : {"Tile_coconut", "Tile_pearl"}) {
        // The button is looked up by name for each press, since the rebuild after the previous
        // press has replaced it.
        press(named<Button>(hud->sheet(), tile));
        EXPECT_EQ(tiles(), (QStringList{"Tile_coconut", "Tile_pearl"})) << tile;
        // A body left behind by an earlier rebuild would show up as a second flow container.
        EXPECT_EQ(all_of<FlowContainer>(hud->sheet()).size(), 1u) << tile;
        // tile + 5 skips the "Tile_" prefix, so "Tile_pearl" gives the item id "pearl". Its name
        // is expected twice: once on the tile and once in the row of the selection.
        EXPECT_EQ(texts(hud->sheet()).count(UiText::name_of(tile + 5)), 2) << "tile and row";
    }
    // The loop ended on the pearl, so a selection is still held and its actions are on the sheet.
    EXPECT_TRUE(named<Button>(hud->sheet(), "Drop"));
    EXPECT_FALSE(named<Label>(hud->sheet(), "Near")) << "no one stands next to the player";

    // The last pearl given away: the next snapshot takes the selection and its row.
    feed("exp.snap", snap_record({3, 3}, Json{{"bag", Json{{"coconut", 3}}}, {"weight", 3.6}}));
    frame();
    EXPECT_FALSE(named<Label>(hud->sheet(), "Selected"));
    EXPECT_FALSE(named<Button>(hud->sheet(), "Drop"));

    feed("exp.snap", snap_record({3, 3}, Json{{"bag", Json::object()}}));
    frame();
    EXPECT_TRUE(named<Label>(hud->sheet(), "Empty"));
}

TEST_F(HudTest, ASelectionSurvivesSnapshotsThatChangeNothingForIt) {
    begin({3, 3}, Json{{"bag", Json{{"pearl", 2}}}});
    hud->_open_bag();
    press(named<Button>(hud->sheet(), "Tile_pearl"));
    // The pointer is kept so that the check after the next snapshot can tell the same label from
    // an equal one built again.
    Label* selected = named<Label>(hud->sheet(), "Selected");
    ASSERT_TRUE(selected);
    // Only the time moves on, to 2000; the bag is the same, so there is nothing for the sheet to
    // redraw.
    feed("exp.snap", snap_record({3, 3}, Json{{"bag", Json{{"pearl", 2}}}}, {}, 2000));
    frame();
    EXPECT_EQ(named<Label>(hud->sheet(), "Selected"), selected) << "nothing rebuilt";
    press(named<Button>(hud->sheet(), "Tile_pearl"));
    EXPECT_FALSE(named<Label>(hud->sheet(), "Selected")) << "a second press lets go";
}

TEST_F(HudTest, MatesBesideThePlayerCanBeGivenToAndAreNamedWithoutASelection) {
    connect_peer();
    // The start record supplies the names and the snapshot the positions. The Near line needs
    // both, so both arrive before the HUD is made.
    deliver("exp.start", start_record(Json{{"players", Json::array({
                                                           Json{{"id", ME}, {"name", "Ana"}},
                                                           Json{{"id", 8}, {"name", "Bo"}},
                                                           Json{{"id", 9}, {"name", "Cy"}},
                                                           Json{{"id", 10}, {"name", "Di"}},
                                                       })}}));
    Json s = snap_record({3, 3}, Json{{"bag", Json{{"pearl", 1}}}});
    // The player stands on (3, 3). Mates 8 and 9 differ from that by one step on one axis, while
    // mate 10 differs on both.
    s["players"].push_back(player(8, {3, 4}));
    s["players"].push_back(player(9, {2, 3}));
    s["players"].push_back(player(10, {4, 4}));  // diagonal: not in reach
    deliver("exp.snap", s);
    make_hud();
    hud->_open_bag();
    Label* near = named<Label>(hud->sheet(), "Near");
    ASSERT_TRUE(near);
    EXPECT_EQ(near->text(), Locale::translate("exp.near") + ": Bo, Cy");

    press(named<Button>(hud->sheet(), "Tile_pearl"));
    // With an item selected, the mates are offered as Give buttons, named after the player's id,
    // and the plain line of names goes away.
    EXPECT_FALSE(named<Label>(hud->sheet(), "Near"));
    press(named<Button>(hud->sheet(), "Give_9"));
    press(named<Button>(hud->sheet(), "Drop"));
    // Both messages have to arrive before either is read: sent() only looks at what has already
    // been received, and front() on an empty list is undefined.
    ASSERT_TRUE(await_sent("exp.give"));
    ASSERT_TRUE(await_sent("exp.drop"));
    EXPECT_EQ(sent("exp.give").front(), (Json{{"to", 9}, {"item", "pearl"}, {"n", 1}}));
    EXPECT_EQ(sent("exp.drop").front(), (Json{{"item", "pearl"}, {"from", "bag"}}));
    EXPECT_EQ(hud->sheet_kind(), "bag") << "the next snapshot tells what happened";
}

TEST_F(HudTest, TheHandsButtonDropsWhatIsCarried) {
    connect_peer();
    deliver("exp.start", start_record());
    Json s = snap_record({3, 3});
    // The first entry of the snapshot's players is the player's own, so the state of the hands is
    // set there.
    s["players"][0]["hands"] = "treasure_chest";
    deliver("exp.snap", s);
    make_hud();
    ASSERT_TRUE(hud->hands_button()->is_visible());
    EXPECT_EQ(hud->hands_button()->tooltip_text,
              Locale::translate("exp.hands") + ": " + UiText::name_of("treasure_chest"));
    press(hud->hands_button());
    ASSERT_TRUE(await_sent("exp.drop"));
    EXPECT_EQ(sent("exp.drop").back(), (Json{{"item", "treasure_chest"}, {"from", "hands"}}));

    s["players"][0]["hands"] = nullptr;
    deliver("exp.snap", s);
    EXPECT_FALSE(hud->hands_button()->is_visible());
    // The hands are filled again before the marooned flag is set. With empty hands the button
    // would be hidden anyway and the flag would prove nothing.
    s["players"][0]["hands"] = "pearl";
    s["players"][0]["marooned"] = true;
    deliver("exp.snap", s);
    EXPECT_FALSE(hud->hands_button()->is_visible()) << "the marooned carry nothing off";
}

TEST_F(HudTest, TalismansComeFromTheStartUntilTheFirstSnapshotThenFromTheBag) {
    start_services();
    // Each talisman names its holder. The one for "past" belongs to player 8, so it must not
    // unlock a button for this player.
    feed("exp.start", start_record(Json{{"talismans", Json::array({
                                                          Json{{"player", ME}, {"layer", "sea"}},
                                                          Json{{"player", 8}, {"layer", "past"}},
                                                          Json{{"player", ME}, {"layer", "under"}},
                                                      })}}));
    make_hud();
    auto owned = [&] {
        QStringList out;
        for (RoundButton* b : hud->talisman_buttons())
            if (!b->is_disabled()) out << b->name();
        return out;
    };
    ASSERT_EQ(hud->talisman_buttons().size(), 4u);
    // The start lists sea before under, but the buttons come out in the row's own order.
    EXPECT_EQ(owned(), (QStringList{"Talisman_under", "Talisman_sea"}));
    // The bag holds only the compass, which stands for "present". Sea and under drop out, which
    // shows that the bag replaces the start's list and does not add to it.
    feed("exp.snap", snap_record({3, 3}, Json{{"bag", Json{{"bone_compass", 1}}}}));
    frame();
    EXPECT_EQ(owned(), QStringList{"Talisman_present"});
    for (RoundButton* b : hud->talisman_buttons())
        EXPECT_NEAR(b->alpha(), b->is_disabled() ? 0.45 : 1.0, 1e-6) << b->name();
}

TEST_F(HudTest, WearingTakingOffAndAttuning) {
    connect_peer();
    deliver("exp.start", start_record());
    const Json bag{{"bag", Json{{"ghost_lantern", 1}, {"sea_shell", 1}}}};
    deliver("exp.snap", snap_record({3, 3}, bag));
    make_hud();
    // Pressing an owned talisman that is not worn asks for its layer; the lantern in the bag is
    // what unlocks "past".
    press(named<RoundButton>(hud->root(), "Talisman_past"));
    ASSERT_TRUE(await_sent("exp.wear"));
    EXPECT_EQ(sent("exp.wear").back(), (Json{{"layer", "past"}}));

    Json me = bag;
    me["attune_ms"] = 2000;
    Json s = snap_record({3, 3}, me);
    s["players"][0]["worn"] = "past";
    deliver("exp.snap", s);
    RoundButton* past = named<RoundButton>(hud->root(), "Talisman_past");
    EXPECT_EQ(past->tone, "gold");
    // The ring shows the part of the attuning already done. With 2000 ms left, 0.6 fits a full
    // wait of 5000 ms: 1 - 2000 / 5000.
    EXPECT_NEAR(hud->talisman_ring("past")->value(), 0.6, 1e-9);
    // A talisman that is not worn has a negative ring value, which keeps it apart from one that is
    // worn and has just begun at 0.
    EXPECT_LT(hud->talisman_ring("sea")->value(), 0);
    s["players"][0]["attuned"] = true;
    s["me"]["attune_ms"] = 0;
    deliver("exp.snap", s);
    EXPECT_NEAR(hud->talisman_ring("past")->value(), 1.0, 1e-9);

    // Taking it off is asked; the button changes only when the server says so.
    press(named<RoundButton>(hud->root(), "Talisman_past"));
    // The first wear message is still on record, so the wait is for two; otherwise back() could
    // return the old one.
    ASSERT_TRUE(await_sent("exp.wear", 2));
    EXPECT_EQ(sent("exp.wear").back(), (Json{{"layer", nullptr}}));
    EXPECT_EQ(named<RoundButton>(hud->root(), "Talisman_past")->tone, "gold");
    // This snapshot carries no worn layer, and that alone returns the button to neutral and the
    // ring to its negative value.
    deliver("exp.snap", snap_record({3, 3}, bag));
    EXPECT_EQ(named<RoundButton>(hud->root(), "Talisman_past")->tone, "neutral");
    EXPECT_LT(hud->talisman_ring("past")->value(), 0);
}

TEST_F(HudTest, AMaroonedPlayerSeesEveryTalismanLocked) {
    begin();
    // The compass would unlock "present" for a player who is not marooned, so the locked row can
    // only come from the flag.
    Json s = snap_record({3, 3}, Json{{"bag", Json{{"bone_compass", 1}, {"earth_eye", 1}}}});
    s["players"][0]["marooned"] = true;
    feed("exp.snap", s);
    frame();
    for (RoundButton* b : hud->talisman_buttons())
        EXPECT_TRUE(b->is_disabled()) << b->name();
}

// A name whose word is wider than the tile would break inside the word ("Призрачн / ый"): the
// name takes a smaller size instead, and a name that fits keeps its size.
TEST_F(HudTest, TileNamesBreakOnlyBetweenWords) {
    start_services();
    Locale::set_language("ru");
    // The flag goes off before the text size changes and comes back on only after the size is
    // restored, so it covers both calls.
    UserPrefs::persist = false;
    UserPrefs::set_text_large(true, UiKit::theme().get());
    // The HUD is made after the language and the text size are set, so its labels are built with
    // them from the start.
    begin({3, 3}, Json{{"bag", Json{{"ghost_lantern", 1}, {"shovel", 1}}}});
    hud->_open_bag();
    run(0.2);
    int sizes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        Button* tile = named<Button>(hud->sheet(), i == 0 ? "Tile_ghost_lantern" : "Tile_shovel");
        ASSERT_TRUE(tile);
        Label* name = named<Label>(tile, "Name");
        const FontRef font = name->get_theme_font();
        sizes[i] = name->get_theme_font_size();
        // Each word is measured in the size the label chose and has to fit its width, with half a
        // point of slack for rounding. A name of several words may still wrap between them.
        for (const QString& word : name->text().split(' '))
            EXPECT_LE(font->string_width(word, sizes[i]), name->size().width() + 0.5)
                << word.toStdString();
    }
    EXPECT_LT(sizes[0], sizes[1]) << "only the long name steps down";
    UserPrefs::set_text_large(false, UiKit::theme().get());
    UserPrefs::persist = true;
}
