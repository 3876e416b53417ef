// The expedition client against the real development server, with a second player on a plain
// WebSocket: a party run from the invitation to the loot on the dock of the saved island.

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include "services/exp_client.hpp"
#include "session_fixture.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;
using tavu::devtest::Login;
using tavu::devtest::WsClient;

namespace {

QCoro::Task<void> connect_into(ExpClient* exp, std::optional<bool>* out) {
    *out = co_await exp->ensure_connected();
}

// The next frame of a type the plain client receives; other frames pass by.
Json next_of(WsClient& ws, const std::string& t) {
    // The limit of 5000 applies to each single frame, not to the whole search, so a stream of
    // other frames can make it last longer. A null Json means that no frame came in time.
    for (;;) {
        std::optional<Json> f = ws.next(5000);
        if (!f) return Json();
        if ((*f)["t"] == t) return (*f)["d"];
    }
}

class ExpOnlineTest : public tavu::test::SessionTest {
  protected:
    std::unique_ptr<DevServer> server;

    void SetUp() override {
        SessionTest::SetUp();
        DevServer::Config config;
        // The test later expects the size given here, 12, from the client.
        config.args = {"--exp-size=12", "--exp-seconds=120"};
        server = std::make_unique<DevServer>(config);
        ASSERT_TRUE(server->ok());
    }
    // The tree is destroyed before the server, so the client never outlives the server it is
    // connected to.
    void TearDown() override {
        SessionTest::TearDown();
        server.reset();
    }
    ExpClient* exp() const { return tree->service_as<ExpClient>("ExpClient"); }

    bool live_until(const std::function<bool()>& done, double seconds = 20.0) {
        return devtest::live_until([this] { tree->frame(0.016); }, done, seconds);
    }

    // Returns a copy, or an empty object before the first snapshot. Indexing a missing key such as
    // "bag" therefore changes the temporary and not the client's snapshot.
    Json me() const { return exp()->snap.value("me", Json::object()); }
};

}  // namespace

TEST_F(ExpOnlineTest, APartyRunFromTheInvitationToTheLootOnTheDock) {
    // With --offline the island stays a local one, so the loot is later looked for in island.json
    // in the user folder, although the expedition itself runs on the server.
    start({QString::fromStdString("--server=" + server->base_url()), "--offline",
           "--no-update-check"});
    tree->add_service("ExpClient", new ExpClient());
    ASSERT_TRUE(game()->island);
    const size_t dock = game()->island->dock.size();

    std::optional<bool> connected;
    connect_into(exp(), &connected);
    ASSERT_TRUE(live_until([&] { return connected.has_value(); }));
    ASSERT_EQ(connected, std::optional<bool>(true));
    EXPECT_EQ(exp()->my_id, to_int(net()->account.value("id", Json(0))));

    Login two = server->login("e2e0000000000000000000000000002", "Bo");
    ASSERT_TRUE(two.ok);
    // The second player has no client logic behind it: the test writes its frames by hand and
    // reads the replies in order with next_of.
    WsClient ws;
    ASSERT_TRUE(ws.open(server->ws_url()));
    ws.send(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", two.token}}}});
    ASSERT_EQ(next_of(ws, "welcome")["player_id"], two.account_id);

    ASSERT_TRUE(server->befriend(exp()->my_id, two.account_id));  // invitations go to friends
    exp()->party_create();
    ASSERT_TRUE(live_until([&] { return !exp()->party.empty(); }));
    exp()->party_invite(two.account_id);
    const Json invited = next_of(ws, "party.invited");
    ASSERT_EQ(invited["from"]["id"], exp()->my_id);
    ws.send(Json{{"t", "party.join"}, {"id", 1}, {"d", {{"party", invited["party"]}}}});
    // Until the party lists its members, value() gives a null Json, whose size is 0, so the
    // condition is simply not met yet.
    ASSERT_TRUE(live_until([&] { return exp()->party.value("members", Json()).size() == 2; }));

    // The spies and the event list are connected before party_start, because the layers and the
    // first events may arrive in the same frames as the start.
    QSignalSpy snaps(exp(), &ExpClient::snapped);
    QSignalSpy layers(exp(), &ExpClient::layer_received);
    std::vector<std::string> events;
    QObject::connect(exp(), &ExpClient::event_received,
                     [&](const Json& ev) { events.push_back(ev.value("kind", "")); });
    QSignalSpy ended(exp(), &ExpClient::ended);
    exp()->party_start();
    ASSERT_TRUE(live_until([&] { return exp()->in_room && snaps.count() >= 3; }));
    EXPECT_EQ(layers.count(), 4);
    EXPECT_TRUE(exp()->party.empty());
    EXPECT_EQ(exp()->size(), 12);
    EXPECT_EQ(exp()->start["players"].size(), 2u);
    EXPECT_EQ(exp()->player_name(two.account_id), "Bo");
    ASSERT_TRUE(next_of(ws, "exp.start").is_object());
    // The second player boards at once. The "boarded" event checked after the dig comes from this,
    // since the first player has not boarded by then.
    ws.send(Json{{"t", "exp.board"}, {"id", 2}, {"d", Json::object()}});

    // The tide left a bottle next to the pier: walk there, dig, pick it up, stash it, board.
    Cell bottle{-1, -1};
    for (const Json& g : exp()->snap["ground"])
        if (g["item"] == "message_bottle") bottle = ExpRoom::cell_of(g["cell"]);
    // The cell keeps its -1 when no bottle lies on the ground, and the test stops here instead of
    // walking to an invalid cell.
    ASSERT_GE(bottle.x, 0);
    exp()->move(bottle);
    // The server decides the outcome of each action, so every step waits for its snapshot or event
    // before the next: digging starts once the player's cell is the bottle's.
    ASSERT_TRUE(live_until([&] { return ExpRoom::cell_of(exp()->me()["cell"]) == bottle; }));
    exp()->dig(bottle);
    ASSERT_TRUE(
        live_until([&] { return std::find(events.begin(), events.end(), "dug") != events.end(); }));
    EXPECT_TRUE(std::find(events.begin(), events.end(), "boarded") != events.end());
    exp()->pick(bottle);
    ASSERT_TRUE(live_until([&] { return me()["bag"].contains("message_bottle"); }));
    exp()->stash();
    // The item leaving the bag is the sign that the stash went through; boarding waits for it, as
    // the result below must list the bottle.
    ASSERT_TRUE(live_until([&] { return !me()["bag"].contains("message_bottle"); }));
    exp()->board();
    ASSERT_TRUE(live_until([&] { return ended.count() == 1; }));

    EXPECT_FALSE(exp()->in_room);
    EXPECT_EQ(exp()->result["items"], (Json{{"message_bottle", 1}}));
    ASSERT_EQ(game()->island->dock.size(), dock + 1);
    EXPECT_EQ(game()->island->dock.back().item, "message_bottle");
    // Read back from disk, so the check covers the saved file and not just the island in memory.
    std::optional<IslandState> saved =
        Game::load_save(user_file("island.json"), game()->defs.get());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->dock, game()->island->dock);

    // An event is either still queued or already with the server, so both places are added up, and
    // the run must have been reported exactly once. The name is tested first, so "props" is read
    // on exp_start events alone.
    int modes = 0;
    for (const Json& e : net()->telemetry_queue())
        modes += e.value("name", "") == "exp_start" && e["props"]["mode"] == "party";
    for (const Json& e : server->telemetry())
        modes += e.value("name", "") == "exp_start" && e["props"]["mode"] == "party";
    EXPECT_EQ(modes, 1);
}
