// The development server's expedition lobby over real WebSockets: parties, matchmaking,
// presence, tickets, refusals, and a run that resumes or reports its end after a lost
// connection.

#include <memory>
#include <string>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "services/exp_room.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;
using tavu::devtest::HttpReply;
using tavu::devtest::Login;
using tavu::devtest::WsClient;

namespace {

std::string device(int n) {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%08x%024x", 0xe7900000u + static_cast<unsigned>(n), 9u);
    return buf;
}

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One player: an account and a welcomed channel.
struct Player {
    Login login;
    std::unique_ptr<WsClient> ws = std::make_unique<WsClient>();
    int64_t id() const { return login.account_id; }

    void send(const std::string& t, const Json& d = Json::object()) {
        ws->send(Json{{"t", t}, {"id", 1}, {"d", d}});
    }
    // The next frame of a type; other frames pass by.
    Json next(const std::string& t, int timeout_ms = 5000) {
        for (;;) {
            std::optional<Json> f = ws->next(timeout_ms);
            if (!f) return Json();
            if ((*f)["t"] == t) return (*f)["d"];
        }
    }
    // Lets everything already sent arrive and forgets it.
    void drain() {
        while (ws->next(100)) {
        }
    }
    std::string refusal(const std::string& t, const Json& d = Json::object()) {
        send(t, d);
        return next("err").value("code", "");
    }
};

class LobbyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DevServer::Config config;
        config.args = {"--match-ms=300,900", "--exp-seconds=4", "--exp-size=12"};
        server_ = new DevServer(config);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server().ok());
        ASSERT_TRUE(server().reset());
    }
    static DevServer& server() { return *server_; }

    static Player join(int n, const std::string& name = "") {
        Player p;
        p.login = server().login(device(n), name.empty() ? "P" + std::to_string(n) : name);
        EXPECT_TRUE(p.login.ok);
        hello(p);
        return p;
    }
    static void hello(Player& p) {
        p.ws = std::make_unique<WsClient>();
        EXPECT_TRUE(p.ws->open(server().ws_url()));
        p.ws->send(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", p.login.token}}}});
        EXPECT_EQ(p.next("welcome")["player_id"], p.id());
    }
    // A party of the players, the first one leading.
    static int64_t party_of(std::vector<Player*> players) {
        players[0]->send("party.create");
        const int64_t party = players[0]->next("party.state")["id"].get<int64_t>();
        for (size_t i = 1; i < players.size(); ++i) {
            players[0]->send("party.invite", Json{{"id", players[i]->id()}});
            EXPECT_EQ(players[i]->next("party.invited")["party"], party);
            players[i]->send("party.join", Json{{"party", party}});
            EXPECT_EQ(players[i]->next("party.state")["members"].size(), i + 1);
        }
        return party;
    }

    static inline DevServer* server_ = nullptr;
};

}  // namespace

TEST_F(LobbyTest, APartyInvitesOnlyAccountsThatExistAndOnlyItsLeaderStarts) {
    Player a = join(1, "Ana");
    Player b = join(2);
    Player c = join(3);
    a.send("party.create");
    const Json state = a.next("party.state");
    EXPECT_EQ(state["leader"], a.id());
    const int64_t party = state["id"].get<int64_t>();

    EXPECT_EQ(a.refusal("party.invite", Json{{"id", 999999}}), "no_account");
    EXPECT_EQ(a.refusal("party.invite", Json{{"id", a.id()}}), "invalid");
    a.send("party.invite", Json{{"id", b.id()}});
    EXPECT_EQ(b.next("party.invited"),
              (Json{{"party", party}, {"from", Json{{"id", a.id()}, {"name", "Ana"}}}}));
    EXPECT_EQ(c.refusal("party.join", Json{{"party", party}}), "not_invited");
    EXPECT_EQ(c.refusal("party.join", Json{{"party", 424242}}), "no_party");
    b.send("party.join", Json{{"party", party}});
    EXPECT_EQ(a.next("party.state")["members"].size(), 2u);
    EXPECT_EQ(b.next("party.state")["members"][1]["id"], b.id());

    EXPECT_EQ(b.refusal("party.start"), "not_leader");
    EXPECT_EQ(a.refusal("party.start", Json{{"traitor", true}}), "too_few");
    EXPECT_EQ(b.refusal("exp.solo"), "in_party");
    a.send("party.start");
    const Json start = a.next("exp.start");
    EXPECT_EQ(start["players"].size(), 2u);
    EXPECT_EQ(b.next("exp.start")["you"], b.id());
    EXPECT_EQ(a.refusal("party.create"), "in_room");
}

TEST_F(LobbyTest, APartyHoldsFourAndClosesWhenItsLeaderLeaves) {
    Player p[5] = {join(11), join(12), join(13), join(14), join(15)};
    party_of({&p[0], &p[1], &p[2], &p[3]});
    for (Player& x : p)
        x.drain();
    EXPECT_EQ(p[0].refusal("party.invite", Json{{"id", p[4].id()}}), "party_full");
    p[3].send("party.leave");
    EXPECT_TRUE(p[3].next("party.left").is_object());
    EXPECT_EQ(p[1].next("party.state")["members"].size(), 3u);
    p[0].send("party.leave");
    EXPECT_TRUE(p[1].next("party.closed").is_object());
    EXPECT_TRUE(p[2].next("party.closed").is_object());
    EXPECT_EQ(p[1].refusal("party.leave"), "no_party");
}

TEST_F(LobbyTest, MatchesFormByLanguageAndALonePlayerStartsAlone) {
    Player a = join(21);
    Player b = join(22);
    Player c = join(23);
    a.send("mm.join", Json{{"lang", "en"}});
    c.send("mm.join", Json{{"lang", "tr"}});
    b.send("mm.join", Json{{"lang", "en"}});
    for (Player* x : {&a, &b, &c})
        EXPECT_TRUE(x->next("mm.queued").is_object());
    const Json start = a.next("exp.start");
    EXPECT_EQ(start["players"].size(), 2u);
    EXPECT_EQ(b.next("exp.start")["players"], start["players"]);
    EXPECT_EQ(c.next("exp.start", 3000)["players"].size(), 1u);

    Player d = join(24);
    d.send("mm.join", Json{{"lang", "en"}});
    EXPECT_TRUE(d.next("mm.queued").is_object());
    d.send("mm.leave");
    EXPECT_TRUE(d.next("mm.left").is_object());
    EXPECT_EQ(d.refusal("mm.leave"), "not_queued");
}

TEST_F(LobbyTest, PresenceNamesOnlyConnectedPartyMembers) {
    Player a = join(31);
    Player b = join(32);
    Player stranger = join(33);
    Player away = join(34);
    party_of({&a, &b, &away});
    b.drain();
    away.ws.reset();  // leaves the party as it goes
    EXPECT_EQ(b.next("party.state")["members"].size(), 2u);
    a.send("presence", Json{{"ids", {b.id(), stranger.id(), away.id(), 777}}});
    EXPECT_EQ(a.next("presence"), (Json{{"online", {b.id()}}}));
    stranger.send("presence", Json{{"ids", {a.id(), b.id()}}});
    EXPECT_EQ(stranger.next("presence"), (Json{{"online", Json::array()}}));
}

TEST_F(LobbyTest, AFreeRunADayThenATicketThenNone) {
    Player a = join(41);
    a.send("exp.solo");
    ASSERT_TRUE(a.next("exp.start").is_object());
    a.send("exp.board");  // everyone starts on the pier
    const Json end = a.next("exp.end");
    EXPECT_EQ(end["result"]["coins"], 10);
    EXPECT_EQ(a.refusal("exp.solo"), "no_ticket");
    EXPECT_EQ(server().get("/v1/tickets", a.login.token).json["free_left"], 0);

    // The loot went to the island's dock with a notice; a ticket pays the next run.
    HttpReply island = server().get("/v1/island", a.login.token);
    EXPECT_EQ(island.json["notices"][0]["t"], "expedition_loot");
    Json state = island.json["state"];
    state["inventory"]["expedition_ticket"] = 1;
    ASSERT_GT(server().set_island(a.id(), state), 0);
    a.send("exp.endless");
    const Json start = a.next("exp.start");
    EXPECT_EQ(start["endless"], (Json{{"island", 1}, {"score", 0}}));
    EXPECT_EQ(server().island(a.id())["state"]["inventory"].value("expedition_ticket", 0), 0);
}

TEST_F(LobbyTest, CommandsAreCheckedInAndOutOfARoom) {
    Player a = join(51);
    EXPECT_EQ(a.refusal("exp.move", Json{{"cell", {1, 1}}}), "no_room");
    EXPECT_EQ(a.refusal("exp.chat", Json{{"phrase", "qc.yes"}}), "no_room");
    EXPECT_EQ(a.refusal("lobby.loadout", Json{{"loadout", {{"unobtainium", 1}}}}), "unknown_item");
    EXPECT_EQ(a.refusal("lobby.loadout", Json{{"loadout", {{"shovel", 9}}}}), "invalid");
    EXPECT_EQ(a.refusal("mm.join", Json{{"lang", std::string(40, 'x')}}), "invalid");
    a.send("exp.solo");
    ASSERT_TRUE(a.next("exp.start").is_object());
    EXPECT_EQ(a.refusal("exp.move", Json{{"cell", {99, 1}}}), "bad_cell");
    EXPECT_EQ(a.refusal("exp.chat", Json{{"phrase", "<b>hi</b>"}}), "bad_phrase");
    EXPECT_EQ(a.refusal("exp.drop", Json{{"item", "unobtainium"}}), "unknown_item");
    a.send("exp.chat", Json{{"phrase", "qc.yes"}});
    EXPECT_EQ(a.next("exp.msg"),
              (Json{{"kind", "chat"}, {"from", a.id()}, {"phrase", "qc.yes"}, {"garbled", false}}));
}

TEST_F(LobbyTest, AReconnectResumesTheRunAndAMissedEndArrivesLater) {
    Player a = join(61);
    a.send("exp.solo");
    const Json start = a.next("exp.start");
    a.ws.reset();
    hello(a);
    const Json again = a.next("exp.start");
    EXPECT_EQ(again["t0"], start["t0"]);
    EXPECT_EQ(again["seed"], start["seed"]);
    EXPECT_EQ(a.next("exp.role")["mode"], "crew");
    EXPECT_TRUE(a.next("exp.snap")["players"][0]["connected"].get<bool>());

    a.ws.reset();
    wait_ms(4500);  // the island's 4 s run out meanwhile
    hello(a);
    const Json end = a.next("exp.end");
    EXPECT_TRUE(end["result"].is_object());
    EXPECT_EQ(end["result"]["marooned"], false);
}
