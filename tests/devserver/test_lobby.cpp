// The development server's expedition lobby over real WebSockets: parties of friends,
// matchmaking, presence, tickets, loadouts that leave the island and come back, refusals,
// the leaderboard, and a run that resumes or reports its end after a lost connection.

#include <map>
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

// Builds a 32-digit hex id: eight digits that carry n, then twenty-four that are the same for
// every player. device(1) is "e7900001" followed by 23 zeros and a 9. The buffer's 33rd byte holds
// the terminator. Different n give different ids, so each test player logs in as its own device.
std::string device(int n) {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%08x%024x", 0xe7900000u + static_cast<unsigned>(n), 9u);
    return buf;
}

// Waits inside a local event loop, so Qt goes on delivering timers and socket events meanwhile; a
// plain sleep would hold them back on this thread. The timer is armed before exec, and its quit is
// what ends the loop.
void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One player: an account and a welcomed channel.
struct Player {
    Login login;
    // Held by pointer so that a connection can be dropped with reset and replaced by hello. After
    // a reset it is null, and send, next and drain all dereference it, so hello has to come first.
    // It also makes a Player movable but not copyable.
    std::unique_ptr<WsClient> ws = std::make_unique<WsClient>();
    int64_t id() const { return login.account_id; }

    // Every command carries the same id, so an answer can't be matched to its command by id; the
    // tests tell frames apart by type and by the order they arrive in.
    void send(const std::string& t, const Json& d = Json::object()) {
        ws->send(Json{{"t", t}, {"id", 1}, {"d", d}});
    }
    // The next frame of a type; other frames pass by.
    Json next(const std::string& t, int timeout_ms = 5000) {
        // Frames passed over are gone, so a test has to ask for types in the order the server
        // sends them. The timeout starts anew with every frame and is not a limit on the whole
        // wait. When it runs out the result is a null Json, which compares unequal to whatever the
        // test expects.
        for (;;) {
            std::optional<Json> f = ws->next(timeout_ms);
            if (!f) return Json();
            if ((*f)["t"] == t) return (*f)["d"];
        }
    }
    // Lets everything already sent arrive and forgets it.
    void drain() {
        // A silence of 100 ms counts as "nothing more on its way".
        while (ws->next(100)) {
        }
    }
    // Takes the first err frame that comes, whichever command caused it, so an earlier error has
    // to be read before this is used. If the command is accepted and no err follows, next gives
    // null and value throws on it, which fails the test.
    std::string refusal(const std::string& t, const Json& d = Json::object()) {
        send(t, d);
        return next("err").value("code", "");
    }
};

// One server serves the whole suite and SetUp resets it before each test, so tests share the
// running server but not what earlier ones stored. Each test also uses device numbers of its own.
class LobbyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DevServer::Config config;
        // Other waits in this file rest on these values. The 4 s run has to be over within the
        // 4500 ms that the reconnect test sits out, and a lone player has to be started within the
        // 3000 ms the matchmaking test allows.
        config.args = {"--match-ms=300,900", "--exp-seconds=4", "--exp-size=12"};
        server_ = new DevServer(config);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // A failed assertion here keeps the test's body from running, so no test goes on against a
    // server that didn't start or still holds old data.
    void SetUp() override {
        ASSERT_TRUE(server().ok());
        ASSERT_TRUE(server().reset());
    }
    static DevServer& server() { return *server_; }

    static Player join(int n, const std::string& name = "") {
        Player p;
        // Without a name the player is called after its number, join(2) being "P2". Tests that
        // compare names in frames pass one.
        p.login = server().login(device(n), name.empty() ? "P" + std::to_string(n) : name);
        EXPECT_TRUE(p.login.ok);
        hello(p);
        return p;
    }
    // Opens a new connection with the token the player already has, so the server sees the same
    // account again; the reconnect tests rely on this. Frames before the welcome are skipped,
    // while those after it, such as a resumed run's exp.start, stay queued for the caller.
    static void hello(Player& p) {
        p.ws = std::make_unique<WsClient>();
        EXPECT_TRUE(p.ws->open(server().ws_url()));
        p.ws->send(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", p.login.token}}}});
        EXPECT_EQ(p.next("welcome")["player_id"], p.id());
    }
    // A party of the players, the first one leading; they are made friends of the leader.
    static int64_t party_of(std::vector<Player*> players) {
        // Friendship has to come before the invitation, which is refused as not_friend otherwise.
        // Only the leader is befriended with each of the others; they get no friendship among
        // themselves.
        for (size_t i = 1; i < players.size(); ++i)
            EXPECT_TRUE(server().befriend(players[0]->id(), players[i]->id()));
        players[0]->send("party.create");
        const int64_t party = players[0]->next("party.state")["id"].get<int64_t>();
        for (size_t i = 1; i < players.size(); ++i) {
            players[0]->send("party.invite", Json{{"id", players[i]->id()}});
            EXPECT_EQ(players[i]->next("party.invited")["party"], party);
            players[i]->send("party.join", Json{{"party", party}});
            // The player at index 1 joins as the second member and sees 2, the next one sees 3.
            // Only the joining player's state is read here. States sent to the others stay in
            // their queues, so a test that looks at party.state later drains them first.
            EXPECT_EQ(players[i]->next("party.state")["members"].size(), i + 1);
        }
        return party;
    }

    static inline DevServer* server_ = nullptr;
};

}  // namespace

TEST_F(LobbyTest, APartyInvitesOnlyFriendsAndOnlyItsLeaderStarts) {
    Player a = join(1, "Ana");
    Player b = join(2);
    Player c = join(3);
    a.send("party.create");
    const Json state = a.next("party.state");
    EXPECT_EQ(state["leader"], a.id());
    const int64_t party = state["id"].get<int64_t>();

    // Three different reasons get three codes: an account that doesn't exist, the leader itself,
    // and a real account that is no friend yet. None of these attempts invites anybody, so b's
    // first party.invited below belongs to the invitation that was accepted.
    EXPECT_EQ(a.refusal("party.invite", Json{{"id", 999999}}), "no_account");
    EXPECT_EQ(a.refusal("party.invite", Json{{"id", a.id()}}), "invalid");
    EXPECT_EQ(a.refusal("party.invite", Json{{"id", b.id()}}), "not_friend");
    ASSERT_TRUE(server().befriend(a.id(), b.id()));
    a.send("party.invite", Json{{"id", b.id()}});
    EXPECT_EQ(b.next("party.invited"),
              (Json{{"party", party}, {"from", Json{{"id", a.id()}, {"name", "Ana"}}}}));
    EXPECT_EQ(c.refusal("party.join", Json{{"party", party}}), "not_invited");
    EXPECT_EQ(c.refusal("party.join", Json{{"party", 424242}}), "no_party");
    b.send("party.join", Json{{"party", party}});
    EXPECT_EQ(a.next("party.state")["members"].size(), 2u);
    EXPECT_EQ(b.next("party.state")["members"][1]["id"], b.id());

    EXPECT_EQ(b.refusal("party.start"), "not_leader");
    EXPECT_EQ(b.refusal("party.kick", Json{{"id", a.id()}}), "not_leader");
    EXPECT_EQ(a.refusal("party.kick", Json{{"id", c.id()}}), "invalid");
    // The same two members are too few for a run with a traitor but enough for the plain start a
    // few lines below, so the minimum depends on the mode asked for.
    EXPECT_EQ(a.refusal("party.start", Json{{"traitor", true}}), "too_few");
    EXPECT_EQ(b.refusal("exp.solo"), "in_party");
    EXPECT_EQ(b.refusal("mm.join", Json{{"lang", "en"}}), "in_party");
    a.send("party.start");
    const Json start = a.next("exp.start");
    EXPECT_EQ(start["players"].size(), 2u);
    EXPECT_EQ(b.next("exp.start")["you"], b.id());
    // The start moved the players into a room, and the room now decides the answer: in_room, where
    // b got in_party before the start.
    EXPECT_EQ(a.refusal("party.create"), "in_room");
}

TEST_F(LobbyTest, APartyHoldsFourLosesWhomItsLeaderRemovesAndClosesWhenTheLeaderLeaves) {
    Player p[5] = {join(11), join(12), join(13), join(14), join(15)};
    party_of({&p[0], &p[1], &p[2], &p[3]});
    ASSERT_TRUE(server().befriend(p[0].id(), p[4].id()));
    // Later joins left states in the earlier members' queues. Without this, p[1] could read the
    // three-member state from p[2]'s joining and take it for the one after p[3] left.
    for (Player& x : p)
        x.drain();
    EXPECT_EQ(p[0].refusal("party.invite", Json{{"id", p[4].id()}}), "party_full");
    p[3].send("party.leave");
    EXPECT_TRUE(p[3].next("party.left").is_object());
    EXPECT_EQ(p[1].next("party.state")["members"].size(), 3u);
    p[0].send("party.kick", Json{{"id", p[2].id()}});
    EXPECT_TRUE(p[2].next("party.left").is_object());
    EXPECT_EQ(p[1].next("party.state")["members"].size(), 2u);
    EXPECT_EQ(p[2].refusal("party.leave"), "no_party");
    // A leader who leaves ends the party for everyone instead of passing it on: p[1] is told
    // party.closed and then has no party to leave.
    p[0].send("party.leave");
    EXPECT_TRUE(p[1].next("party.closed").is_object());
    EXPECT_EQ(p[1].refusal("party.leave"), "no_party");
}

TEST_F(LobbyTest, MatchesFormByLanguageAndALonePlayerStartsAlone) {
    Player a = join(21);
    Player b = join(22);
    Player c = join(23);
    // The Turkish player queues between the two English ones, so pairing by arrival alone would
    // put a and c together. The match has to skip c, who then starts alone after a longer wait.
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

TEST_F(LobbyTest, PresenceNamesOnlyConnectedFriendsAndPartyMembers) {
    Player a = join(31);
    Player b = join(32);
    Player stranger = join(33);
    Player away = join(34);
    Player friend_ = join(35);
    party_of({&a, &b, &away});
    ASSERT_TRUE(server().befriend(a.id(), friend_.id()));
    b.drain();
    away.ws.reset();  // leaves the party as it goes
    // This wait is needed as well as checked: the two-member state shows that the server has
    // noticed the closed connection. Asking for presence earlier could still find the player
    // online. The drain above removes the older three-member state.
    EXPECT_EQ(b.next("party.state")["members"].size(), 2u);
    // Of the five ids only two come back, in the order asked: the stranger is connected but no
    // friend, away is a friend but gone, and 777 is none of the players. Ids left out raise no
    // error, so the stranger's own question below gets an empty list.
    a.send("presence", Json{{"ids", {b.id(), stranger.id(), away.id(), friend_.id(), 777}}});
    EXPECT_EQ(a.next("presence"), (Json{{"online", {b.id(), friend_.id()}}}));
    stranger.send("presence", Json{{"ids", {a.id(), b.id()}}});
    EXPECT_EQ(stranger.next("presence"), (Json{{"online", Json::array()}}));
    EXPECT_EQ(stranger.refusal("presence", Json{{"ids", "all"}}), "invalid");
}

TEST_F(LobbyTest, AFreeRunADayThenATicketThenNone) {
    Player a = join(41);
    EXPECT_EQ(server().get("/v1/tickets", a.login.token).json,
              (Json{{"free_left", 1}, {"free_per_day", 1}}));
    a.send("exp.solo");
    ASSERT_TRUE(a.next("exp.start").is_object());
    a.send("exp.board");  // everyone starts on the pier
    const Json end = a.next("exp.end");
    EXPECT_EQ(end["result"]["coins"], 10);
    // The day's free run is spent when the first run starts, and there is no ticket yet. Running
    // alone and joining the queue are both refused, so neither is a way round the payment.
    EXPECT_EQ(a.refusal("exp.solo"), "no_ticket");
    EXPECT_EQ(a.refusal("mm.join", Json{{"lang", "en"}}), "no_ticket");
    EXPECT_EQ(server().get("/v1/tickets", a.login.token).json["free_left"], 0);

    // A watched advertisement is a ticket, once per advertisement.
    const Json ad{{"placement", "ticket"}, {"reward_id", "0123456789abcdef01234567"}};
    // Both posts carry the same reward_id and both are answered with 200, yet the inventory ends
    // at one ticket. Repeating a request is harmless, but it counts once.
    ASSERT_EQ(server().post("/v1/ads/reward", ad, a.login.token).status, 200);
    ASSERT_EQ(server().post("/v1/ads/reward", ad, a.login.token).status, 200);
    EXPECT_EQ(server().island(a.id())["state"]["inventory"].value("expedition_ticket", 0), 1);
    a.send("exp.solo");
    ASSERT_TRUE(a.next("exp.start").is_object());
    // The ticket is taken when the run starts, before anything is known about how it ends.
    EXPECT_EQ(server().island(a.id())["state"]["inventory"].value("expedition_ticket", 0), 0);
    a.send("exp.board");
    ASSERT_TRUE(a.next("exp.end").is_object());

    // The loot went to the island's dock with a notice; a ticket pays the next run.
    HttpReply island = server().get("/v1/island", a.login.token);
    EXPECT_EQ(island.json["notices"][0]["t"], "expedition_loot");
    // The state just fetched is changed and written back as a whole, so the loot on the dock and
    // everything else on the island stay as they were.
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
    // A loadout can be set outside a room, so only its contents are judged here. A name the game
    // doesn't know is unknown_item; a known item in a count or of a kind that can't be taken, or a
    // loadout that is no object, is invalid.
    EXPECT_EQ(a.refusal("lobby.loadout", Json{{"loadout", {{"unobtainium", 1}}}}), "unknown_item");
    EXPECT_EQ(a.refusal("lobby.loadout", Json{{"loadout", {{"shovel", 9}}}}), "invalid");
    EXPECT_EQ(a.refusal("lobby.loadout", Json{{"loadout", {{"pearl", 1}}}}), "invalid");
    EXPECT_EQ(a.refusal("lobby.loadout", Json{{"loadout", {{"shovel", -1}}}}), "invalid");
    EXPECT_EQ(a.refusal("lobby.loadout", Json{{"loadout", "shovel"}}), "invalid");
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
    // The same start time and seed show that this is the old run going on. A new run would also
    // send exp.start, so the frame's type alone proves nothing.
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

TEST_F(LobbyTest, FloodsOfCommandsAreRefusedOnceASecond) {
    // On a stopped clock the counts hold however slowly the flood arrives.
    ASSERT_TRUE(server().set_clock(server().server_now(), true));
    Player a = join(71);
    // What the server answers to n commands: waits for the frames awaited, then a moment for
    // any beyond them.
    auto flood = [&](int n, int awaited) {
        for (int i = 0; i < n; ++i)
            a.send("presence", Json{{"ids", Json::array()}});
        std::pair<int, int> seen{0, 0};  // answers, refusals
        for (std::optional<Json> f; (f = a.ws->next(seen.first + seen.second < awaited ? 10000
                                                                                       : 300));) {
            if ((*f)["t"] == "presence") ++seen.first;
            if ((*f)["t"] == "err" && (*f)["d"]["code"] == "too_fast") ++seen.second;
        }
        return seen;
    };
    // The rows have to run in this order, since they share one player and each starts with what
    // the one before left over. The second row gets no answer only because the first has used up
    // the burst in the same second.
    const struct {
        int64_t advance;  // seconds before the flood
        int sent;
        int answers, refusals;
    } cases[] = {
        {0, 200, 60, 1},   // the burst, then one refusal
        {0, 20, 0, 0},     // no second refusal within the second
        {1, 100, 30, 1},   // a second refills thirty, and the flood is told again
        {10, 1, 1, 0},
    };
    for (const auto& c : cases) {
        if (c.advance > 0) {
            ASSERT_TRUE(server().set_clock(server().server_now() + c.advance, true));
        }
        const auto [answers, refusals] = flood(c.sent, c.answers + c.refusals);
        EXPECT_EQ(answers, c.answers) << c.advance << "+" << c.sent;
        EXPECT_EQ(refusals, c.refusals) << c.advance << "+" << c.sent;
    }
}

// Items only move between the islands and the room: a run with loadouts, gives, a stash, drops
// and pick-ups leaves every item's count over both islands and what stays on the island
// where it was.
TEST_F(LobbyTest, TheLoadoutLeavesTheIslandAndWhatIsLeftComesBack) {
    Player a = join(81);
    Player b = join(82);
    // Adds up the inventory and the dock, because a run's loot comes home to the dock and not to
    // the inventory. Several lots of one item add up to a single count.
    auto holdings = [](const Json& state) {
        std::map<std::string, int64_t> out;
        for (auto it = state["inventory"].begin(); it != state["inventory"].end(); ++it)
            out[it.key()] += it.value().get<int64_t>();
        for (const Json& lot : state["dock"])
            out[lot["item"].get<std::string>()] += lot["count"].get<int64_t>();
        return out;
    };
    Json sa = server().island(a.id())["state"];
    sa["inventory"]["coconut"] = 3;
    sa["inventory"]["torch"] = 1;
    ASSERT_GT(server().set_island(a.id(), sa), 0);
    Json sb = server().island(b.id())["state"];
    sb["inventory"]["fish"] = 2;
    ASSERT_GT(server().set_island(b.id(), sb), 0);
    std::map<std::string, int64_t> before = holdings(server().island(a.id())["state"]);
    for (const auto& [item, n] : holdings(server().island(b.id())["state"]))
        before[item] += n;

    // A loadout beyond the island brings what it holds; one that left meanwhile is refused.
    a.send("lobby.loadout", Json{{"loadout", {{"coconut", 4}, {"torch", 1}}}});
    b.send("lobby.loadout", Json{{"loadout", {{"fish", 2}}}});
    party_of({&a, &b});
    // Takes one fish away after the loadout with two was accepted, so the check at the start
    // fails. Both members are told, and since the start goes through once the fish is back, the
    // refused one took nothing.
    Json gone = server().island(b.id())["state"];
    gone["inventory"]["fish"] = 1;
    ASSERT_GT(server().set_island(b.id(), gone), 0);
    EXPECT_EQ(a.refusal("party.start"), "missing_items");
    EXPECT_EQ(b.next("err")["code"], "missing_items");
    gone["inventory"]["fish"] = 2;
    ASSERT_GT(server().set_island(b.id(), gone), 0);

    a.send("party.start");
    ASSERT_TRUE(a.next("exp.start").is_object());
    ASSERT_TRUE(b.next("exp.start").is_object());
    const Json ia = server().island(a.id())["state"]["inventory"];
    EXPECT_EQ(ia.value("coconut", 0), 0);
    EXPECT_EQ(ia.value("torch", 0), 0);
    EXPECT_EQ(server().island(b.id())["state"]["inventory"].value("fish", 0), 0);

    // Each player's commands are taken in order; a presence answer marks those before it done.
    auto settle = [](Player& p) {
        p.send("presence", Json{{"ids", Json::array()}});
        ASSERT_TRUE(p.next("presence").is_object());
    };
    a.send("exp.give", Json{{"to", b.id()}, {"item", "coconut"}, {"n", 2}});
    a.send("exp.drop", Json{{"item", "torch"}});
    // Commands on two connections have no fixed order between them. Without this wait, b's stash
    // could reach the room before a's gift and leave the two coconuts out of the boat.
    settle(a);
    b.send("exp.stash");
    b.send("exp.drop", Json{{"item", "fish"}});  // stashed: refused
    EXPECT_EQ(b.next("err")["code"], "no_item");
    a.send("exp.drop", Json{{"item", "coconut"}});
    settle(a);
    a.send("exp.board");
    settle(b);
    b.send("exp.board");
    const Json ra = a.next("exp.end")["result"];
    const Json rb = b.next("exp.end")["result"];
    EXPECT_EQ(ra["items"], Json::object());
    EXPECT_EQ(rb["items"], (Json{{"coconut", 2}, {"fish", 2}}));

    // For coconuts the sum is 0 on a's island, 2 on b's and 1 left behind, which makes the 3 from
    // before. The dropped torch is likewise added by hand, since no island holds it any more.
    std::map<std::string, int64_t> after = holdings(server().island(a.id())["state"]);
    for (const auto& [item, n] : holdings(server().island(b.id())["state"]))
        after[item] += n;
    // Left on the island: the torch and a coconut.
    after["torch"] += 1;
    after["coconut"] += 1;
    // Tickets pay for runs instead of travelling with a loadout, so they are left out of the
    // comparison on both sides.
    after.erase("expedition_ticket");
    before.erase("expedition_ticket");
    EXPECT_EQ(after, before);
}

TEST_F(LobbyTest, TheLeaderboardRanksStoredEndlessRuns) {
    Player a = join(91, "Ada");
    Player b = join(92, "Bo");
    // A plain run is no endless result: it is not ranked.
    a.send("exp.solo");
    ASSERT_TRUE(a.next("exp.start").is_object());
    a.send("exp.board");
    ASSERT_TRUE(a.next("exp.end").is_object());
    EXPECT_EQ(server().get("/v1/leaderboard?scope=all&size=solo", a.login.token).json["top"],
              Json::array());
    b.send("exp.endless");
    ASSERT_TRUE(b.next("exp.start")["endless"].is_object());
    b.send("exp.board");
    const Json r = b.next("exp.end")["result"];
    EXPECT_EQ(r["endless"], (Json{{"islands", 0}, {"score", 0}}));
    // Puts a better result in after b's run has been stored, so the order expected below can only
    // come from the score: Ada's 300 ranks before Bo's earlier 0. "me" is the rank of b, whose
    // token asks.
    ASSERT_TRUE(server().add_run("solo", 300, {a.id()}, 3));
    for (const char* scope : {"week", "all"}) {
        const HttpReply board =
            server().get(std::string("/v1/leaderboard?scope=") + scope + "&size=solo", b.login.token);
        ASSERT_EQ(board.status, 200);
        EXPECT_EQ(board.json["top"],
                  (Json::array({Json{{"rank", 1},
                                     {"players", {Json{{"id", a.id()}, {"name", "Ada"}}}},
                                     {"islands", 3},
                                     {"score", 300}},
                                Json{{"rank", 2},
                                     {"players", {Json{{"id", b.id()}, {"name", "Bo"}}}},
                                     {"islands", 0},
                                     {"score", 0}}})));
        EXPECT_EQ(board.json["me"], (Json{{"rank", 2}, {"score", 0}}));
    }
    EXPECT_EQ(server().get("/v1/leaderboard?scope=all&size=party", b.login.token).json,
              (Json{{"top", Json::array()}, {"me", nullptr}}));
}
