// The map's side of events and messages: floating words, throws, splashes, pings, bubbles,
// flares and the arrows that point at flares off screen.

#include "map_fixture.hpp"

#include "expedition/exp_flare_arrows.hpp"
#include "world/camera_rig.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_fx_nodes.hpp"

namespace tavu::maptest {
namespace {

// Collects n itself and everything below it of type T, parent before child and siblings in tree
// order. Tests lean on that order when they take back() as the newest node.
template <class T>
std::vector<T*> all_of(Node* n) {
    std::vector<T*> out;
    // A std::function because the lambda calls itself for the children.
    std::function<void(Node*)> walk = [&](Node* at) {
        // A node queued for deletion can still hang in the tree, so it is left out here. Its
        // children are still walked and do count unless they are queued themselves.
        if (auto* t = qobject_cast<T*>(at); t && !at->is_queued_for_deletion()) out.push_back(t);
        for (Node* c : at->children())
            walk(c);
    };
    walk(n);
    return out;
}

// A run with three avatars: the own one, 8 at (3, 6) and 9 at (7, 7). Ids such as 555, 666 and 777
// have no avatar, and the tests use them for senders and targets that cannot be placed.
class FxTest : public MapTest {
  protected:
    void SetUp() override {
        MapTest::SetUp();
        Json players = Json::array({entry(ME, START_CELL), entry(8, {3, 6}), entry(9, {7, 7})});
        start_run(start_record(), snap_record(2000, START_CELL, Json{{"players", players}}));
        // A last touch far ahead of the clock keeps the camera from moving by itself, so screen
        // positions hold during a test.
        view->_last_user_ms = 1e12;
        frame();
    }
    std::vector<ExpFx::FloatText*> words() const { return all_of<ExpFx::FloatText>(view->overlay); }
    // The last word in tree order, null when there is none. Older words can still be alive beside
    // it, so a test that cares about a new one also compares counts.
    ExpFx::FloatText* last_word() const {
        auto w = words();
        return w.empty() ? nullptr : w.back();
    }
    std::vector<ExpFx::Lob*> lobs() const { return all_of<ExpFx::Lob>(view->overlay); }
    // A bubble with an icon is an emote and one without is a chat. With emote true the test reads
    // "isEmpty is false", with emote false "isEmpty is true". Returns null when the player has no
    // bubble of that kind.
    ExpFx::Bubble* bubble_of(int64_t id, bool emote) const {
        for (ExpFx::Bubble* b : all_of<ExpFx::Bubble>(view->_players.at(id))) {
            if (b->icon.isEmpty() != emote) return b;
        }
        return nullptr;
    }
};

TEST_F(FxTest, AHintShowsTheFirstWordOfItsHeatInItsColour) {
    // Only the cold heat gets a translation, so the warm case has to take the built-in word. The
    // comma goes too: "Cold, far away" gives "COLD".
    add_translation(Locale::current(), "exp.heat_cold", "Cold, far away");
    const struct {
        Json heat;
        QString text;
        Color color;
    } cases[] = {
        {Json("warm"), "ILIK", Color::rgb(0xFFA030)},          // no translation: the fallback
        {Json("cold"), "COLD", Color::rgb(0x63B3FF)},          // the translation's first word
        {Json(nullptr), "COLD", Color::rgb(0x63B3FF)},         // missing: cold
        {Json("sizzling"), "SIZZLING", Color::white()},        // outside the table
        {Json("Sizzling hot"), "SIZZLING", Color::white()},    // no key is made of it
    };
    for (const auto& c : cases) {
        Json ev{{"kind", "hint"}, {"cell", cell({4, 6})}};
        // For the null case the key is left out altogether, so this covers a missing heat rather
        // than an explicit null.
        if (!c.heat.is_null()) ev["heat"] = c.heat;
        feed("exp.ev", ev);
        ExpFx::FloatText* w = last_word();
        ASSERT_TRUE(w) << dump_json(c.heat);
        EXPECT_EQ(w->text(), c.text) << dump_json(c.heat);
        EXPECT_EQ(w->get_theme_color("font_color"), c.color) << dump_json(c.heat);
    }
    // Each hint leaves a ping on its cell as well, even those with an unknown heat.
    EXPECT_EQ(all_of<ExpFx::Ping>(view->overlay).size(), 5u);
}

TEST_F(FxTest, ABonkWithoutAThrowerLandsAtOnceAndOtherwiseFliesFirst) {
    // Thrower 555 has no avatar, so there is no point for a coconut to start from and the word
    // appears with no flight.
    feed("exp.ev", Json{{"kind", "bonk"}, {"from", 555}, {"to", 8}});
    EXPECT_TRUE(lobs().empty());
    ASSERT_TRUE(last_word());
    EXPECT_EQ(last_word()->text(), "BONK!");

    // The first BONK! is still up and is part of this count. It has to outlive the 0.7 s below as
    // well, or the count would not rise by exactly one.
    const size_t before = words().size();
    feed("exp.ev", Json{{"kind", "bonk"}, {"from", 9}, {"to", 8}});
    ASSERT_EQ(lobs().size(), 1u);
    EXPECT_EQ(lobs()[0]->kind, "coconut");
    EXPECT_EQ(words().size(), before) << "not before it lands";
    run_for(0.7);
    EXPECT_EQ(words().size(), before + 1);
    // This also needs the coconut of the throw before to be gone by now, as the list of lobs must
    // be empty.
    feed("exp.ev", Json{{"kind", "bonk"}, {"from", 9}, {"to", 777}});
    EXPECT_TRUE(lobs().empty()) << "no target on the map: nothing";
}

TEST_F(FxTest, ASplashThrowsADropToEachTargetItCanPlace) {
    // The two lists run in parallel: cells[i] is where to[i] is placed if it has no avatar. A null
    // cell does no harm to 8, whose avatar gives the place.
    feed("exp.ev", Json{{"kind", "splash"}, {"from", ME}, {"to", Json::array({8, 555, 666})},
                        {"cells", Json::array({nullptr, nullptr, cell({2, 2})})}});
    // 8 has an avatar, 555 neither avatar nor cell, 666 a cell.
    EXPECT_EQ(lobs().size(), 2u);
    for (ExpFx::Lob* l : lobs())
        EXPECT_EQ(l->kind, "drop");
    // The word stands while the drops are still in the air, unlike the word of a thrown coconut,
    // which waits for the landing.
    EXPECT_EQ(last_word()->text(), "SPLASH!");
    // Target 8 could be placed, but a missing start is enough to drop the event. The two lobs
    // counted are those of the first splash.
    feed("exp.ev", Json{{"kind", "splash"}, {"from", 555}, {"to", Json::array({8})}});
    EXPECT_EQ(lobs().size(), 2u) << "no splasher and no cell: nothing shown";
}

TEST_F(FxTest, PingsTakeTheColourOfTheirKind) {
    const struct {
        Json ping;
        Color color;
    } cases[] = {{Json("boat"), Color::rgb(0x6EFFC4)},
                 {Json(nullptr), Color::rgb(0xFFD23F)},
                 {Json("danger"), Color::rgb(0xFF4D4D)},
                 {Json("../../x"), Color::rgb(0xFFD23F)}};
    for (const auto& c : cases) {
        Json m{{"kind", "ping"}, {"from", 8}, {"cell", cell({4, 4})}};
        if (!c.ping.is_null()) m["ping"] = c.ping;
        feed("exp.msg", m);
        // Pings of the earlier cases are still in the overlay, so the newest is the last one.
        ExpFx::Ping* p = all_of<ExpFx::Ping>(view->overlay).back();
        EXPECT_EQ(p->color, c.color) << dump_json(c.ping);
        EXPECT_DOUBLE_EQ(p->life, 5);
    }
}

TEST_F(FxTest, ChatAndEmoteBubblesHangOverTheirSenderAndReplaceTheirOwnKind) {
    add_translation(Locale::current(), "qc.found_it", "Found it!");
    feed("exp.msg", Json{{"kind", "chat"}, {"from", 555}, {"phrase", "qc.found_it"}});
    feed("exp.msg", Json{{"kind", "emote"}, {"from", 555}, {"id", "wave"}});
    // There is no avatar 555 to look under, so the search covers the whole objects tree.
    EXPECT_TRUE(all_of<ExpFx::Bubble>(view->objects).empty()) << "no avatar: dropped";

    feed("exp.msg", Json{{"kind", "chat"}, {"from", 8}, {"phrase", "qc.found_it"},
                         {"via_parrot", true}});
    ExpFx::Bubble* first = bubble_of(8, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "Found it!");
    EXPECT_TRUE(first->parrot);
    // The emote goes between two chats to show that each kind replaces its own: the second chat
    // removes the first and leaves the emote.
    feed("exp.msg", Json{{"kind", "emote"}, {"from", 8}, {"id", "wave"}});
    feed("exp.msg", Json{{"kind", "chat"}, {"from", 8}, {"phrase", "qc.yes"}});
    frame();
    EXPECT_EQ(all_of<ExpFx::Bubble>(view->_players.at(8)).size(), 2u) << "a chat and an emote";
    // Without a translation the phrase key itself is the text.
    EXPECT_EQ(bubble_of(8, false)->text, "qc.yes");
    EXPECT_EQ(bubble_of(8, true)->icon, "o/");
    feed("exp.msg", Json{{"kind", "emote"}, {"from", 8}, {"id", "moonwalk"}});
    frame();
    // An emote id outside the known ones still shows a bubble, with a plain mark as its icon.
    EXPECT_EQ(bubble_of(8, true)->icon, "!");
    // What a harness could hand over past the client: no phrase of the quick chat.
    view->_on_message(Json{{"kind", "chat"}, {"from", 8}, {"phrase", "<b>hi</b>"}});
    frame();
    EXPECT_EQ(bubble_of(8, false)->text, "qc.yes") << "no phrase key: no bubble";
}

TEST_F(FxTest, AFlarePlumesForTenSecondsWithAnArrowWhileOffScreen) {
    feed("exp.msg", Json{{"kind", "flare"}, {"from", 8}, {"cell", cell({10, 1})}, {"color", "white"}});
    ASSERT_EQ(all_of<ExpFx::Plume>(view->overlay).size(), 1u);
    EXPECT_EQ(all_of<ExpFx::Plume>(view->overlay)[0]->color, Color::rgb(0xF4EFE4));
    ASSERT_EQ(view->flares.size(), 1u);
    // Far off to the left: an arrow at the edge pointing at it.
    view->camera->set_position(view->cell_local({10, 1}) + QPointF(2400, 0));
    frame();
    EXPECT_GT(view->arrows->draw_list().vertices().size(), 0u);
    // Just past the ten seconds. The camera is still far away, so the arrow can go only because
    // the flare has ended.
    run_for(10.1);
    EXPECT_TRUE(view->flares.empty());
    frame();
    EXPECT_EQ(view->arrows->draw_list().vertices().size(), 0u);
    feed("exp.msg", Json{{"kind", "flare"}, {"from", 8}, {"cell", cell({10, 1})}});
    EXPECT_EQ(view->flares.back().color, Color::rgb(0xFF4438)) << "red when missing";
}

TEST(FlareArrows, ShowOnlyWhileTheFlareAndItsPlumeAreOffScreen) {
    const QSizeF screen(1280, 720);
    using A = ExpFlareArrows;
    // The first point is the flare and the second the top of its plume. An arrow is due only if
    // the whole line between them misses the screen, so testing the two ends is not enough: from
    // (640, 1200) to (640, -20) both are outside.
    EXPECT_FALSE(A::arrow_for({640, 360}, {640, 100}, screen)) << "on screen";
    EXPECT_FALSE(A::arrow_for({640, 900}, {640, 500}, screen)) << "the plume reaches in";
    EXPECT_FALSE(A::arrow_for({640, 1200}, {640, -20}, screen)) << "it crosses the screen";
    const auto right = A::arrow_for({3000, 360}, {3000, 100}, screen);
    ASSERT_TRUE(right);
    // The arrow stays 34 px inside the edge and points from the screen centre at the flare. Aimed
    // at the plume top, at y 100, its direction would not be exactly (1, 0).
    EXPECT_EQ(right->point, QPointF(1280 - 34, 360));
    EXPECT_EQ(right->dir, QPointF(1, 0));
    const auto below = A::arrow_for({2000, 1200}, {2000, 900}, screen);
    ASSERT_TRUE(below);
    // From the centre (640, 360) the flare lies (1360, 840) away. The right limit, 606 px off, is
    // met at 606 / 1360 = 0.45 of the way and the bottom one, 326 px off, at 326 / 840 = 0.39. The
    // bottom comes first, at x of about 1168.
    EXPECT_NEAR(below->point.y(), 720 - 34, 1e-9) << "the nearer crossing, on the bottom edge";
    EXPECT_LT(below->point.x(), 1280 - 34);
}

TEST_F(FxTest, EventsWithoutTheirAvatarOrCellShowNothing) {
    const int before = view->overlay->child_count();
    // Each event lacks one thing it needs: an avatar for 555, a cell on the map, a cell that is a
    // list, any cell at all, or a known kind. One missing end is enough, as the push from 8 to 555
    // shows.
    for (const Json& ev : {Json{{"kind", "key"}, {"by", 555}},
                           Json{{"kind", "swept"}, {"from", Json::array({-1, -1})}},
                           Json{{"kind", "push"}, {"from", 8}, {"to", 555}},
                           Json{{"kind", "rolled"}, {"from", cell({2, 2})}, {"to", "x"}},
                           Json{{"kind", "scorched"}, {"from", nullptr}, {"player", 555}},
                           Json{{"kind", "dug"}}, Json{{"kind", "unknown"}}}) {
        feed("exp.ev", ev);
    }
    EXPECT_EQ(view->overlay->child_count(), before);
    // The same kind of event with both ends on the map does show, so the silence above comes from
    // the missing parts.
    feed("exp.ev", Json{{"kind", "push"}, {"from", 8}, {"to", 9}, {"wobble", true}});
    EXPECT_EQ(all_of<ExpFx::Whoosh>(view->overlay).size(), 1u);
    EXPECT_EQ(last_word()->text(), "HOP!");
    feed("exp.ev", Json{{"kind", "dug"}, {"cell", cell({4, 4})}});
    feed("exp.ev", Json{{"kind", "tide"}, {"step", 1}});
    EXPECT_EQ(all_of<CpuParticles2D>(view->overlay).size(), 2u);
}

}  // namespace
}  // namespace tavu::maptest
