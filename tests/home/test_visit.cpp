// The visit scene against a scripted server: loading, the deal, taps, the help and work flows,
// the popup's gone check, cancel, and the home island's events kept off the visited island.

#include <QElapsedTimer>

#include "engine/input.hpp"
#include "social_fixture.hpp"
#include "ui/friends_panel.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/stall_panel.hpp"
#include "ui/user_prefs.hpp"
#include "ui/kit/ui_text.hpp"
#include "services/locale.hpp"
#include "visit/visit_popup.hpp"
#include "visit/visit_scene.hpp"
#include "visit/visit_island_view.hpp"

namespace tavu::test {

namespace {

// The id is also written into the paths below and into "/v1/market/2" in the offline test, so a
// change here has to reach those strings too.
constexpr qint64 HOST = 2;
const std::string VISIT = "/v1/visit/2";

// The id is built from both parties, so host 2 and helper 7 give 27 whatever the state is. Two
// deals of one pair share it, and only state and share tell them apart.
Json deal_with(qint64 host, qint64 helper, const char* state, int share) {
    return Json{{"id", host * 10 + helper},
                {"host", Json{{"id", host}, {"name", "Mira"}}},
                {"helper", Json{{"id", helper}, {"name", "Me"}}},
                {"share", share},
                {"state", state}};
}

}  // namespace

// The order of calls matters: edit host first, then call serve(), then start(). serve() turns host
// into Json at once, so a building or crop added after it is not in the scripted answer.
// Assertions on what the player sees read visit->state, which is the scene's own copy parsed from
// that answer.
class VisitTest : public SocialTest {
  protected:
    // Stands for the server's side of the island. The scene does not read it directly; it gets it
    // through reply().
    IslandState host;
    // Null until start() or the test itself builds the scene and adds it to the tree.
    VisitScene* visit = nullptr;

    bool with_hud() const override { return false; }

    void SetUp() override {
        SocialTest::SetUp();
        online_as_peer();
        // VisitScene::target is static and outlives a scene, so the run state is reset before and
        // after each test to keep one visit's target out of the next.
        VisitScene::reset_run();
        // The fixed seed gives the same terrain and nodes in each test. The generated buildings
        // are dropped, so the ones on the island are those a test puts there, and the change is
        // marked because the container was edited directly.
        host = IslandGen::generate(99, defs(), T0);
        host.buildings.clear();
        host.mark_buildings_changed();
    }
    void TearDown() override {
        VisitScene::reset_run();
        SocialTest::TearDown();
    }

    Json reply(int helps = 2, const std::string& name = "Mira") const {
        return Json{{"host", Json{{"name", name}}},
                    {"helps_left", helps},
                    {"state", host.to_dict()},
                    {"listings", Json::array()},
                    {"guestbook", Json::array()}};
    }
    // The visit and the deals are two separate requests. The default deals array is empty, which
    // leaves the visitor without a deal and therefore without work on nodes.
    void serve(int helps = 2, Json deals = Json::array()) {
        peer->on("GET", VISIT, reply(helps));
        peer->on("GET", "/v1/help/deals", Json{{"deals", deals}});
    }
    // With the default empty name the target carries just the id, so a name that appears on screen
    // must have come from the reply.
    void start(const QString& name = {}) {
        VisitScene::target = {HOST, name};
        visit = new VisitScene();
        tree().root()->add_child(visit);
        ASSERT_TRUE(settle([this] { return visit->loaded; }));
    }
    // The definition must exist in defs(), since its row is dereferenced for the footprint. The
    // building goes straight into host and the returned uid is the key the tests use for at() and
    // for help requests.
    int64_t put(const std::string& def, int skip = 0) {
        const BuildingRow* row = defs().building(def);
        return HudDemo::put_building(host, def,
                                     HudDemo::free_spot(host, defs(), row->w, row->h, skip));
    }
    // Looks in host, not in the loaded snapshot, and needs a uid that is still there: a test that
    // erases the building has to take its cell first.
    Cell at(int64_t uid) const { return {host.building(uid)->x, host.building(uid)->y}; }
    // A node of the kind on land, unlocked or not.
    Cell node_cell(const std::string& kind, bool unlocked = true) const {
        for (const auto& [i, n] : host.nodes) {
            const Cell c = host.cell_of(i);
            // The lock state must match exactly: false finds a node on locked land only, not a
            // node on either kind. The first match wins.
            if (n.k == kind && host.is_land(c.x, c.y) && host.is_unlocked(c.x, c.y) == unlocked)
                return c;
        }
        // Not a cell of the island. Callers that would pass silently with it check for x >= 0
        // first.
        return {-1, -1};
    }
    VisitPopup* popup() const { return visit->popup(); }
    // Gives null when the popup has no button of that name, which is how the tests tell a missing
    // offer from a disabled one.
    RoundButton* popup_button(const QString& name) const {
        return popup()->find_child_of<RoundButton>(name);
    }
    QString pill_text(ResourcePill* p) const { return p->_label->text(); }
    std::vector<devtest::ScriptedPeer::HttpCall> posts(const std::string& path) const {
        std::vector<devtest::ScriptedPeer::HttpCall> out;
        // One path can be called with several methods, so the calls are narrowed to POST here.
        // Their order is kept: front() is the first request sent and size() counts them.
        for (const auto& c : peer->calls_to(path)) {
            if (c.method == "POST") out.push_back(c);
        }
        return out;
    }
};

TEST_F(VisitTest, LoadShowsTheRepliedNameHelpsAndTheActiveDealWithThisHost) {
    // Three of the four deals each miss on one point: the first is pending, the second belongs to
    // host 3, the third to helper 9. The match, with share 25, comes last, so taking the first
    // deal in the list, or the first one with this host, would fail.
    serve(2, Json::array({deal_with(HOST, 7, "pending", 75), deal_with(3, 7, "active", 100),
                          deal_with(HOST, 9, "active", 0), deal_with(HOST, 7, "active", 25)}));
    start();
    EXPECT_EQ(visit->host_name, "Mira");
    EXPECT_EQ(pill_text(visit->name_pill()), "Mira's island");
    EXPECT_EQ(pill_text(visit->helps_pill()), "2");
    ASSERT_TRUE(visit->deal_active());
    EXPECT_EQ(home::int_of(visit->deal, "share"), 25);
    EXPECT_TRUE(visit->deal_pill()->is_visible());
    EXPECT_EQ(pill_text(visit->deal_pill()), "Your share: 25%");
    EXPECT_EQ(visit->hint()->text(), UiText::t("visit.work_hint"));
    EXPECT_EQ(visit->view()->visit_state, visit->state);
}

TEST_F(VisitTest, AFailedLoadLeavesTheButtonsAndTapsWithoutEffect) {
    peer->on("GET", VISIT, Json{{"err", "not_found"}}, 404);
    // The scene is built by hand because start() waits for loaded. Here the failure caption in the
    // name pill is the sign that the answer has been handled.
    VisitScene::target = {HOST, "Mira"};
    visit = new VisitScene();
    tree().root()->add_child(visit);
    ASSERT_TRUE(
        settle([this] { return pill_text(visit->name_pill()) == UiText::t("visit.failed"); }));
    visit->open_stall();
    visit->open_guestbook();
    EXPECT_EQ(visit->sheet(), nullptr);
    visit->tap_cell({20, 20}, {});
    EXPECT_FALSE(popup()->is_visible());
}

TEST_F(VisitTest, TapsThatOpenNothing) {
    // An active deal is in place so that a node tap could open the popup. What refuses the cells
    // below is then the cell itself and not a missing deal.
    serve(2, Json::array({deal_with(HOST, 7, "active", 50)}));
    Cell tide{-1, -1};
    for (int64_t i : host.tide_cells) {
        if (host.nodes.contains(i)) tide = host.cell_of(i);
    }
    if (tide.x < 0) {
        tide = node_cell("tree");
        host.nodes[host.idx(tide.x, tide.y)].k = "tide_pool";
    }
    Cell water{-1, -1};
    for (int64_t i = 0; i < host.cell_count() && water.x < 0; ++i) {
        if (!host.is_land(host.cell_of(i).x, host.cell_of(i).y)) water = host.cell_of(i);
    }
    start();
    const struct {
        const char* what;
        Cell cell;
    } cases[] = {
        {"empty land", HudDemo::free_spot(host, defs(), 1, 1)},
        {"tide pool", tide},
        {"node on locked land", node_cell("tree", false)},
        {"water", water},
    };
    for (const auto& c : cases) {
        // A lookup that found nothing yields x = -1, and a tap there would open nothing as well,
        // so the case would pass without having tested its kind of cell.
        ASSERT_GE(c.cell.x, 0) << c.what;
        visit->tap_cell(c.cell, {});
        EXPECT_FALSE(popup()->is_visible()) << c.what;
        EXPECT_EQ(visit->popup_cell, (Cell{-1, -1})) << c.what;
    }
    // The same node opens once a deal holds, and nothing without one.
    const Cell tree_cell = node_cell("tree");
    visit->tap_cell(tree_cell, {});
    EXPECT_TRUE(popup()->is_visible());
    // Emptying the deal in the scene takes it away without a reload; the island and the tapped
    // cell stay the same, so the deal alone makes the difference.
    visit->deal = Json::object();
    visit->tap_cell(tree_cell, {});
    EXPECT_FALSE(popup()->is_visible());
}

TEST_F(VisitTest, AStallWithNothingToHelpOffersOnlyItsStall) {
    const int64_t stall = put("market_stall");
    serve();
    start();
    visit->tap_cell(at(stall), {});
    ASSERT_TRUE(popup()->is_visible());
    frame();
    EXPECT_NE(popup_button("stall"), nullptr);
    // The exact count matters: an undamaged stall has no help to offer, so a help button of any
    // sort, even a disabled one, would make it two.
    EXPECT_EQ(all_of<RoundButton>(popup()->body()).size(), 1u);
    EXPECT_TRUE(shows(popup(), UiText::t("visit.nothing")));
    emit popup_button("stall")->pressed();
    EXPECT_FALSE(popup()->is_visible());
    EXPECT_EQ(visit->sheet_panel(), reinterpret_cast<UiPanel*>(visit->stall_panel()));
}

TEST_F(VisitTest, NoHelpsLeftTintsThePillAndDisablesHelpsButNotTheStall) {
    const int64_t stall = put("market_stall");
    // A nonzero damaged_at marks the building as damaged, which brings up the repair help. It is
    // set before serve(0) so that it is part of the answer.
    host.building(stall)->damaged_at = T0 - 60;
    serve(0);
    start();
    EXPECT_NE(visit->helps_pill()->modulate(), Color::white());
    visit->tap_cell(at(stall), {});
    frame();
    ASSERT_NE(popup_button("help_repair"), nullptr);
    // A help that cannot be given stays listed but disabled, so the player sees what the building
    // needs. Opening the stall costs no help and stays enabled.
    EXPECT_TRUE(popup_button("help_repair")->is_disabled());
    EXPECT_FALSE(popup_button("stall")->is_disabled());
    EXPECT_TRUE(shows(popup(), UiText::t("visit.no_helps")));
}

TEST_F(VisitTest, AHelpReplyWithoutACountKeepsItAndNoHelpsLeftZeroesIt) {
    const int64_t plot = put("farm_plot");
    host.building(plot)->crop = Crop{"wheat", T0 + 400};
    serve(2);
    const std::string help = VISIT + "/help";
    // The last argument limits this answer to one request; the next POST gets the 409 registered
    // after it. The reward comes without helps_left, so the scene has to keep the count it already
    // had.
    peer->on("POST", help, Json{{"reward", Json{{"coins", 5}, {"xp", 3}}}}, 200, 1);
    peer->on("POST", help, Json{{"err", "no_helps_left"}}, 409);
    start();
    visit->tap_cell(at(plot), {});
    frame();
    ASSERT_NE(popup_button("help_water"), nullptr);
    emit popup_button("help_water")->pressed();
    // A help that succeeded reloads the visit, so the path is called a second time. Waiting for
    // busy to clear as well matters because the second help is sent further down.
    ASSERT_TRUE(settle([this] { return peer->calls_to(VISIT).size() >= 2 && !visit->busy; }));
    ASSERT_TRUE(settle([this] { return !toasts().isEmpty(); }));
    EXPECT_TRUE(toasts().contains("Thanks for helping! +5 coins, +3 XP")) << toasts().join("; ");
    EXPECT_EQ(posts(help).front().body, (Json{{"help", "water"}, {"uid", plot}}));
    EXPECT_EQ(visit->helps_left, 2);
    EXPECT_FALSE(popup()->is_visible());
    // The reloaded snapshot still has the old time; this visit's watering shows on it.
    ASSERT_TRUE(settle([this, plot] {
        // The scripted answer still says T0 + 400 after the reload. The scene applies its own
        // watering to it again, which gives T0 + 300.
        return visit->state && visit->state->building(plot)->crop->ready_at == T0 + 300;
    }));

    visit->tap_cell(at(plot), {});
    frame();
    emit popup_button("help_water")->pressed();
    // The crop is still growing at T0 + 300, so watering is offered again and this second request
    // meets the 409. The refusal sets the count from 2 to 0 and, unlike a success, leaves the
    // popup open with its button disabled.
    ASSERT_TRUE(settle([&] { return posts(help).size() == 2 && !visit->busy; }));
    frame();
    EXPECT_EQ(visit->helps_left, 0);
    EXPECT_EQ(pill_text(visit->helps_pill()), "0");
    EXPECT_TRUE(popup()->is_visible());
    ASSERT_NE(popup_button("help_water"), nullptr);
    EXPECT_TRUE(popup_button("help_water")->is_disabled());
    EXPECT_TRUE(toasts().contains(UiText::t("err.no_helps_left")));
}

TEST_F(VisitTest, NoDealDropsTheDealPillAndTheWorkHint) {
    serve(2, Json::array({deal_with(HOST, 7, "active", 50)}));
    // The deal list said active, but the answer to the work request says there is none. The scene
    // has to believe the later answer, drop its deal and go back to the plain hint.
    peer->on("POST", VISIT + "/work", Json{{"err", "no_deal"}}, 409);
    start();
    const Cell node = node_cell("tree");
    visit->tap_cell(node, {});
    frame();
    ASSERT_NE(popup_button("work"), nullptr);
    emit popup_button("work")->pressed();
    ASSERT_TRUE(settle([this] { return !posts(VISIT + "/work").empty() && !visit->busy; }));
    frame();
    EXPECT_FALSE(visit->deal_active());
    EXPECT_FALSE(visit->deal_pill()->is_visible());
    EXPECT_EQ(visit->hint()->text(), UiText::t("visit.hint"));
    EXPECT_EQ(posts(VISIT + "/work").front().body, (Json{{"x", node.x}, {"y", node.y}}));
}

TEST_F(VisitTest, AWorkSumsTheYieldAdoptsTheOwnIslandAndRegrowsTheNode) {
    serve(2, Json::array({deal_with(HOST, 7, "active", 50)}));
    // A copy of the player's own island, so the 777 coins exist only in the scripted answer.
    // Seeing them in game()->island later proves that the answer was adopted.
    IslandState mine = island();
    mine.coins = 777;
    // The toast adds both parties' items: 2 + 1 wood makes 3, and 1 fiber from the helper alone
    // makes 1. "You keep" lists helper_items only.
    peer->on("POST", VISIT + "/work",
             Json{{"host_items", Json{{"wood", 2}}},
                  {"helper_items", Json{{"wood", 1}, {"fiber", 1}}},
                  {"state", mine.to_dict()},
                  {"version", 3}});
    start();
    const Cell node = node_cell("tree");
    visit->tap_cell(node, {});
    frame();
    emit popup_button("work")->pressed();
    ASSERT_TRUE(settle([this] { return game()->island->coins == 777; }));
    ASSERT_TRUE(settle([this] { return !toasts().isEmpty(); }));
    EXPECT_TRUE(toasts().contains("Gathered 3 Wood, 1 Fiber. You keep: 1 Wood, 1 Fiber"))
        << toasts().join("; ");
    ASSERT_TRUE(settle([&] { return peer->calls_to(VISIT).size() >= 2 && !visit->busy; }));
    frame();
    const ResourceNode* n = visit->state->node_at(node.x, node.y);
    ASSERT_NE(n, nullptr);
    // The reloaded snapshot was made before the work and knows nothing of it, so the regrow time
    // can only come from the scene's own prediction: the clock plus the tree's respawn time.
    EXPECT_EQ(n->r, T0 + defs().node("tree")->respawn_seconds);
}

// A session that started offline visits (its social calls log in by themselves), but what
// would change the player's island on the server says "offline": the server's island is never
// adopted over the offline one, which island.json holds.
TEST_F(VisitTest, AnOfflineSessionHelpsWorksAndBuysNothing) {
    game()->online = false;
    game()->online_account = 0;
    island().coins = 123;
    const int64_t plot = put("farm_plot");
    host.building(plot)->crop = Crop{"wheat", T0 + 400};
    serve(2, Json::array({deal_with(HOST, 7, "active", 50)}));
    // Copied after the coins were set to 123 and then changed to 777, so that the two islands can
    // be told apart in the checks below.
    IslandState servers = island();
    servers.coins = 777;
    const Json answer{{"state", servers.to_dict()}, {"version", 3}};
    // The routes would answer with success if they were called. That no request arrives is
    // therefore the scene's own refusal and not a server that failed.
    peer->on("POST", VISIT + "/work", answer);
    peer->on("POST", VISIT + "/help", Json{{"reward", Json{{"coins", 5}, {"xp", 3}}}});
    peer->on("POST", "/v1/market/buy", answer);
    peer->on("GET", "/v1/market/2", Json{{"listings", Json::array({Json{{"id", 4},
                                                                        {"item", "rope"},
                                                                        {"count", 1},
                                                                        {"price", 2},
                                                                        {"at", T0}}})}});
    start();
    // Comparing the pointer catches an island that was swapped for another one, and the coins
    // check catches a change made inside the same island.
    const auto before = game()->island;
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string path;
    };
    // The actions call the scene and the stall panel directly, without popup buttons, so the
    // refusal has to sit in those methods and not in a disabled button.
    const Case cases[] = {
        {"work", [&] { visit->work(node_cell("tree")); }, VISIT + "/work"},
        {"help", [&] { visit->help("water", plot); }, VISIT + "/help"},
        {"buy",
         [&] {
             visit->open_stall();
             // The listing is there once the answer is read, which can be a while after the
             // request reached the server.
             ASSERT_TRUE(settle([&] {
                 return visit->stall_panel() && visit->stall_panel()->_listings.size() == 1;
             }));
             frame();
             visit->stall_panel()->_buy(visit->stall_panel()->_listings.at(0));
         },
         "/v1/market/buy"},
    };
    for (const Case& c : cases) {
        c.act();
        // A request that must not be sent cannot be waited for, so each case gets some time in
        // which a wrong one would reach the server.
        idle(300);
        EXPECT_TRUE(posts(c.path).empty()) << c.what;
        EXPECT_EQ(game()->island, before) << c.what;
        EXPECT_EQ(island().coins, 123) << c.what;
        EXPECT_TRUE(toasts().contains(UiText::err_text("offline"))) << c.what;
    }
}

TEST_F(VisitTest, AWorkWaitsForTheAvatarsWalkUnlessNoWalkCanStart) {
    // Rocks on every land neighbour of one tree: no walk can end beside it.
    Cell fenced{-1, -1};
    for (const auto& [i, n] : host.nodes) {
        const Cell c = host.cell_of(i);
        if (n.k == "tree" && host.is_unlocked(c.x, c.y)) fenced = c;
    }
    ASSERT_GE(fenced.x, 0);
    // Only land needs a rock, since a walk cannot end on water anyway. This happens before
    // serve(), so the visited island is loaded with the fence in place.
    for (const Cell& d : HomePlayer::DIRS4) {
        const Cell n{fenced.x + d.x, fenced.y + d.y};
        if (host.is_land(n.x, n.y)) host.nodes[host.idx(n.x, n.y)] = ResourceNode{"rock", 0};
    }
    serve(2, Json::array({deal_with(HOST, 7, "active", 50)}));
    const std::string path = VISIT + "/work";
    // Each work is refused with an error that leaves the deal standing, which the second work
    // below depends on, and no island comes back to be adopted.
    peer->on("POST", path, Json{{"err", "not_ready"}}, 409);
    start();
    // The events alone, no frame: a work waiting for a walk cannot be sent.
    const auto sent_without_frames = [&](size_t n) {
        // Real time, not the game's clock, which is not advanced here. The loop ends as soon as
        // the nth request is in, and a request that never comes costs the full 1.5 seconds.
        QElapsedTimer wall;
        wall.start();
        while (posts(path).size() < n && wall.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return posts(path).size() >= n;
    };
    visit->tap_cell(fenced, {});
    emit popup_button("work")->pressed();
    EXPECT_TRUE(sent_without_frames(1));
    ASSERT_TRUE(settle([this] { return !visit->busy; }));

    // A node away from the avatar: the request waits for the walk to end.
    const Cell me = visit->view()->player->cell();
    Cell far{-1, -1};
    int best = 0;
    // Picks the farthest reachable tree by steps along x and y: from {10, 10} a tree at {13, 14}
    // is 3 + 4 = 7 away. go_near() stands last in the condition because it really starts a walk,
    // so it is tried only for a tree that would beat the best so far.
    for (const auto& [i, n] : visit->state->nodes) {
        const Cell c = visit->state->cell_of(i);
        const int d = std::abs(c.x - me.x) + std::abs(c.y - me.y);
        if (n.k == "tree" && visit->state->is_unlocked(c.x, c.y) && c != fenced && d > best &&
            visit->view()->player->go_near(c)) {
            best = d;
            far = c;
        }
        // Puts the avatar back after each try, so every distance and every walk is measured from
        // the same starting cell and no trial walk is left over.
        visit->view()->player->place(me);
    }
    ASSERT_GT(best, 3);
    visit->tap_cell(far, {});
    emit popup_button("work")->pressed();
    // Same helper, opposite result: with events alone the avatar does not move and the request
    // stays back. settle() then lets the walk finish and the second request goes out.
    EXPECT_FALSE(sent_without_frames(2));
    EXPECT_TRUE(settle([&] { return posts(path).size() == 2; }));
}

TEST_F(VisitTest, APopupWhoseBuildingIsGoneAfterAReloadCloses) {
    const int64_t plot = put("farm_plot");
    const Cell cell = at(plot);
    // serve() is not used because the two loads need different islands. This answer holds the plot
    // and is good for one request; the one registered after the erase serves the reload.
    peer->on("GET", VISIT, reply(), 200, 1);
    host.buildings.erase(plot);
    host.mark_buildings_changed();
    peer->on("GET", VISIT, reply());
    start();
    visit->tap_cell(cell, {});
    ASSERT_TRUE(popup()->is_visible());
    visit->load();
    ASSERT_TRUE(settle([this] { return !popup()->is_visible(); }));
    EXPECT_EQ(visit->popup_cell, (Cell{-1, -1}));
}

TEST_F(VisitTest, CancelClosesTheSheetThenThePopupThenGoesHome) {
    const int64_t plot = put("farm_plot");
    serve();
    start();
    visit->open_guestbook();
    ASSERT_NE(visit->sheet(), nullptr);
    // Each cancel takes away one layer only: the sheet first, then the popup, and going home
    // starts when neither is open. The going_home() checks in between make sure that no press does
    // two steps at once.
    escape();
    frame();
    EXPECT_EQ(visit->sheet(), nullptr);
    EXPECT_FALSE(visit->going_home());
    run(0.5);
    visit->tap_cell(at(plot), {});
    ASSERT_TRUE(popup()->is_visible());
    escape();
    EXPECT_FALSE(popup()->is_visible());
    EXPECT_FALSE(visit->going_home());
    escape();
    EXPECT_TRUE(visit->going_home());
}

TEST_F(VisitTest, TheHomeIslandsEventsFlyNothingOverTheVisit) {
    serve();
    start();
    const Cell c = node_cell("tree");
    // The events name a tree cell that exists on the visited island too, so a view that listened
    // to them would have a place to fly its chips from.
    emit game()->events_emitted(
        Json::array({Json{{"t", "item"}, {"item", "wood"}, {"n", 3}, {"x", c.x}, {"y", c.y}},
                     Json{{"t", "xp"}, {"n", 2}}}));
    frame();
    EXPECT_EQ(visit->view()->chip_count(), 0);
}

// A visit opened from the command line is the first scene, built while the default language
// stands: the saved language and every later choice relabel its buttons, pills and hint.
TEST_F(VisitTest, TheCaptionsFollowTheSavedLanguageAndEveryLaterChoice) {
    // Each key is both the name of a button and the key of its caption, so one list serves
    // captions() and texts(). The hint is appended last in both, which keeps the lists comparable.
    const QStringList keys{"visit.home", "visit.stall", "visit.book"};
    auto captions = [&] {
        QStringList out;
        for (const QString& k : keys)
            out << visit->button(k)->caption_label()->text();
        return out + QStringList{visit->hint()->text()};
    };
    auto texts = [&](const QString& lang) {
        Locale::set_language(lang);
        QStringList out;
        for (const QString& k : keys + QStringList{"visit.hint"})
            out << UiText::t(k);
        return out;
    };
    // texts() switches the global language as it goes, so Turkish is in force after this line. The
    // English captions seen after start() must then come from the saved setting and not from a
    // leftover.
    const QStringList en = texts("en"), es = texts("es"), tr = texts("tr");
    ASSERT_NE(en, tr);
    {
        // The inner scope closes the file before the preferences are reset and read again, so the
        // text is on disk by then.
        QFile f(dir.path() + "/settings.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"lang": "en"})");
    }
    UserPrefs::reset();
    serve();
    start();
    EXPECT_EQ(Locale::current(), "en");
    EXPECT_EQ(captions(), en);
    UserPrefs::set_lang("es");
    frame();
    EXPECT_EQ(captions(), es);
}

}  // namespace tavu::test

namespace tavu::test {

// Keeps the HUD, unlike the other fixtures here, because the request starts at its friends panel.
// No server is scripted: the test ends when the scene has changed.
class VisitFromHome : public HomeTest {
  protected:
    void TearDown() override {
        VisitScene::reset_run();
        HomeTest::TearDown();
    }
};

TEST_F(VisitFromHome, AFriendsVisitRequestReplacesTheHomeSceneByTheVisit) {
    VisitScene::register_scene();
    VisitScene::reset_run();
    // The target is set while the signal is being handled, so it can be checked at once. The new
    // scene is looked up only after a frame.
    emit hud->_friends->visit_requested(5, "Ana");
    EXPECT_EQ(VisitScene::target.id, 5);
    EXPECT_EQ(VisitScene::target.name, "Ana");
    frame();
    EXPECT_NE(qobject_cast<VisitScene*>(tree().current_scene()), nullptr);
}

}  // namespace tavu::test

namespace tavu::test {

class VisitFake : public HomeTest {
  protected:
    bool with_hud() const override { return false; }
    QStringList extra_args() const override { return {"--visit=9", "--vfake", "--vdeal"}; }
    void SetUp() override {
        HomeTest::SetUp();
        VisitScene::reset_run();
    }
    void TearDown() override {
        VisitScene::reset_run();
        HomeTest::TearDown();
    }
    // Waits for at most ten frames and does not fail by itself, so the caller has to check loaded
    // where it matters.
    VisitScene* make() {
        auto* v = new VisitScene();
        tree().root()->add_child(v);
        for (int i = 0; i < 10 && !v->loaded; ++i)
            frame();
        return v;
    }
};

TEST_F(VisitFake, TheSampleStandsInForTheServerAndTheCommandLineServesTheFirstVisitOnly) {
    VisitScene* first = make();
    ASSERT_TRUE(first->loaded);
    // No target was set, so the id 9 comes from the "--visit=9" argument. The values checked after
    // it belong to the built-in sample.
    EXPECT_EQ(first->host_id, 9);
    EXPECT_EQ(first->host_name, "Mira");
    EXPECT_EQ(first->helps_left, 2);
    EXPECT_EQ(home::int_of(first->deal, "share"), 50);
    ASSERT_EQ(first->listings.size(), 1u);
    ASSERT_EQ(first->guestbook.size(), 1u);
    EXPECT_EQ(first->guestbook[0]["at"], T0 - 600);
    const auto plots = std::as_const(*first->state).buildings_of("farm_plot");
    ASSERT_FALSE(plots.empty());
    ASSERT_TRUE(plots.front()->crop.has_value());
    EXPECT_EQ(plots.front()->crop->ready_at, T0 + 300);
    first->queue_free();
    frame();

    // A later visit is the player's own choice, not the command line's.
    VisitScene::target = {4, "Ana"};
    VisitScene* second = make();
    // The arguments still say 9; the target wins because the command line was used up by the first
    // scene.
    EXPECT_EQ(second->host_id, 4);
}

}  // namespace tavu::test
