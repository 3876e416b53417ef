// The home scene's root: three entries leave one HUD and one set of connections, placements
// become build actions, taps under a card are dropped, expedition errors become toasts, and
// the demo gather's pick.

#include "core/island_gen.hpp"
#include "home_fixture.hpp"
#include "main_scene.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// QObject::receivers() is protected, so counting a signal's connections takes a subclass. SIGNAL()
// matches by signature text, so the parameter type has to be spelled as the signal declares it.
class CountingNet : public Net {
  public:
    int login_listeners() { return receivers(SIGNAL(logged_in(tavu::Json))); }
};

class CountingGame : public Game {
  public:
    int event_listeners() { return receivers(SIGNAL(events_emitted(tavu::Json))); }
};

class MainScene : public HomeSceneTest {
  protected:
    Net* make_net() override { return new CountingNet(); }
    Game* make_game() override { return new CountingGame(); }
    // The cast is unchecked and holds only while make_net() supplies the service registered as
    // "Net".
    CountingNet* net() { return static_cast<CountingNet*>(tree().service_as<Net>("Net")); }
    CountingGame* counting_game() { return static_cast<CountingGame*>(game()); }
};

}  // namespace

TEST_F(MainScene, ThreeEntriesLeaveOneHudAndOneSetOfConnections) {
    // Baselines taken before the first entry, so connections that exist without the scene drop out
    // of the differences below.
    const int logins = net()->login_listeners();
    const int events = counting_game()->event_listeners();
    Main* first = enter();
    ASSERT_TRUE(first && first->hud() && first->world());
    const int logins_one = net()->login_listeners() - logins;
    const int events_one = counting_game()->event_listeners() - events;
    // Without these two checks the later comparisons could pass as 0 == 0, with the scene
    // connected to nothing.
    EXPECT_GE(logins_one, 1);
    EXPECT_GE(events_one, 1);
    enter();
    Main* third = enter();
    EXPECT_EQ(all_of<Hud>(tree().root()).size(), 1u);
    EXPECT_EQ(net()->login_listeners() - logins, logins_one);
    EXPECT_EQ(counting_game()->event_listeners() - events, events_one);

    // Equal counts don't tell which scene is connected; a card on the third HUD shows that the
    // live one receives the event.
    emit game()->events_emitted(Json::array({Json{{"t", "level_up"}, {"level", 2}}}));
    frame();
    EXPECT_TRUE(third->hud()->card());
    EXPECT_EQ(third->hud()->world.data(), third->world());
}

TEST_F(MainScene, TheSaveSwitchReachesThePreferencesAndTheTutorial) {
    // Both flags are static and outlive a scene, so they are set to true first: false afterwards
    // can then only come from entering.
    UserPrefs::persist = true;
    Tutorial::persist = true;
    enter();
    EXPECT_FALSE(UserPrefs::persist);
    EXPECT_FALSE(Tutorial::persist);
}

TEST_F(MainScene, APlacementBecomesABuildAndTapsUnderACardAreDropped) {
    Main* m = enter();
    auto* w = static_cast<FakeWorld*>(m->world());
    Hud* h = m->hud();
    emit h->placement_requested("workbench");
    EXPECT_EQ(w->placing, "workbench");

    const Cell at = place_for("workbench");
    ASSERT_GE(at.x, 0);
    const size_t before = island().buildings.size();
    // Stocks the exact cost, so the first confirmation can't be refused for want of materials.
    for (const auto& [id, n] : defs().building("workbench")->cost)
        island().inventory.set(id, n);
    island().coins = 1000;
    emit w->placement_confirmed("workbench", at);
    frame();
    EXPECT_EQ(island().buildings.size(), before + 1);
    EXPECT_EQ(w->cancels, 1) << "placement ends without announcing a cancel";
    EXPECT_TRUE(toasts().contains(UiText::t("build.placed")));

    // A build the rules refuse: no placed toast, the error toast instead, placement stays.
    emit w->placement_confirmed("workbench", at);
    frame();
    // Still 1 after the refusal: the counter moves when a placement ends, and this one goes on.
    EXPECT_EQ(w->cancels, 1);
    emit w->placement_cancelled();
    frame();
    const QStringList t = toasts();
    EXPECT_EQ(t.back(), UiText::t("build.cancelled"));

    // Under a card the island takes no taps.
    h->_show_net_info();
    emit w->cell_tapped(node_cell("tree"), QPointF(300, 300));
    EXPECT_FALSE(h->bubble()->is_visible());
    h->_close_card();
    run(0.4);
    // The same tap at the same cell now opens the bubble, so it was the card that blocked the
    // first one and not the cell.
    emit w->cell_tapped(node_cell("tree"), QPointF(300, 300));
    EXPECT_TRUE(h->bubble()->is_visible());
}

TEST_F(MainScene, ExpeditionErrorsBecomeErrorToasts) {
    enter();
    // The three codes walk the text lookup: err.exp.<code> first, then err.<code>, then
    // err.unknown.
    emit exp->error("in_room", "party.create");
    emit exp->error("no_energy", "exp.move");
    emit exp->error("brand_new_code", "exp.move");
    frame();
    const QStringList t = toasts();
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0], UiText::t("err.exp.in_room"));
    EXPECT_EQ(t[1], UiText::t("err.no_energy")) << "no expedition text: the general one";
    EXPECT_EQ(t[2], UiText::t("err.unknown"));
}

TEST_F(MainScene, TheDemoGatherTakesTheReadyNodeNearestTheStart) {
    IslandState& s = island();
    const PointF c = IslandGen::start_center();
    const Cell pick = Main::demo_gather_cell(s, clock);
    ASSERT_GE(pick.x, 0);
    const double d = std::hypot(pick.x - double(c.x), pick.y - double(c.y));
    for (const auto& [i, node] : s.nodes) {
        const Cell n = s.cell_of(i);
        // Nodes on water or locked land can't be picked, so a nearer one there proves nothing
        // against the pick.
        if (!s.is_land(n.x, n.y) || !s.is_unlocked(n.x, n.y)) continue;
        // Equal distances pass, and 1e-9 absorbs rounding.
        EXPECT_GE(std::hypot(n.x - double(c.x), n.y - double(c.y)), d - 1e-9);
    }
    // Ready 100 seconds from now, so the same call with the same clock has to choose another cell.
    s.node_at(pick.x, pick.y)->r = clock + 100;
    EXPECT_NE(Main::demo_gather_cell(s, clock), pick) << "a regrowing node is passed over";
}
