// The expedition client against a scripted peer: the exact frames it sends, how connections
// fail, close and resume, and the offline delivery of a run's loot.

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include "services/exp_client.hpp"
#include "session_fixture.hpp"
#include "support/scripted_peer.hpp"

using namespace tavu;
using tavu::devtest::ScriptedPeer;

namespace {

// The callable is taken by value, so it lives in the coroutine frame until the awaited task ends.
// Callers drop the returned task and watch `done`, which must outlive the wait.
template <class Start>
QCoro::Task<void> finish(Start start, bool* done) {
    co_await start();
    *done = true;
}

// `out` stays empty until the attempt ends, so a caller can tell a pending attempt from one that
// ended with false.
QCoro::Task<void> connect_into(ExpClient* exp, std::optional<bool>* out) {
    *out = co_await exp->ensure_connected();
}

// Runs the event loop for a while without a frame of the tree.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Keys in `extra` replace the defaults: passing {"t0", 90} changes t0 alone and leaves the seed at
// 5, the size at 4 and the rest as they are.
Json small_start(Json extra = Json::object()) {
    Json d{{"you", 7},
           {"size", 4},
           {"t0", 0},
           {"seed", 5},
           {"duration", 60},
           {"tide_steps", 3},
           {"players", Json::array({Json{{"id", 7}, {"name", "Peer"}}})}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d[it.key()] = it.value();
    return d;
}

// Telemetry events of a name, queued or already posted to the peer.
int tracked(const Net* net, const ScriptedPeer& peer, const std::string& name) {
    int n = 0;
    for (const Json& e : net->telemetry_queue())
        n += e.value("name", "") == name;
    for (const Json& e : peer.telemetry())
        n += e.value("name", "") == name;
    return n;
}

// Adds a scripted peer to the session fixture. A test makes the peer before it calls
// start_against, because the peer's address goes into the start options, and before welcome(),
// which reads the account id from it.
class ExpClientTest : public tavu::test::SessionTest {
  protected:
    std::unique_ptr<ScriptedPeer> peer;

    // The base class destroys the tree first, so the client and the network service are gone
    // before the peer they talk to.
    void TearDown() override {
        SessionTest::TearDown();
        peer.reset();
    }

    ExpClient* exp() const { return tree->service_as<ExpClient>("ExpClient"); }

    void start_against(const ScriptedPeer& p) {
        start(
            {QString::fromStdString("--server=" + p.base_url()), "--offline", "--no-update-check"});
        tree->add_service("ExpClient", new ExpClient());
    }

    // Waits for ensure_connected, frame by frame.
    std::optional<bool> connect_now(double seconds = 15.0) {
        // An empty result means that no answer came within `seconds` of wall time. It differs from
        // both true and false, so a comparison with either one fails on a timeout.
        std::optional<bool> result;
        connect_into(exp(), &result);
        run_until([&] { return result.has_value(); }, seconds);
        return result;
    }

    Json welcome() const { return Json{{"player_id", peer->options().account_id}}; }
};

}  // namespace

TEST_F(ExpClientTest, FramesOfASendSequenceAndTheirIds) {
    peer = std::make_unique<ScriptedPeer>();
    peer->expect("hello").send("welcome", welcome());
    start_against(*peer);
    ASSERT_EQ(connect_now(), std::optional<bool>(true));
    EXPECT_EQ(exp()->my_id, 7);
    EXPECT_EQ(connect_now(), std::optional<bool>(true));  // already welcomed: nothing sent
    EXPECT_EQ(peer->connections(), 1);

    exp()->party_join(9);  // before any loadout was chosen
    exp()->party_start(true, true);
    exp()->quick_match();
    exp()->vote_cast(false);  // no vote runs: nothing to mark
    // The hello, three pairs of a loadout and its request, and the vote make 1 + 3 * 2 + 1 = 8
    // frames. The hello takes no id, so the others are numbered 1 to 7.
    ASSERT_TRUE(run_until([&] { return peer->frames().size() == 8; }));
    EXPECT_TRUE(exp()->vote.empty());

    QSignalSpy gone(exp(), &ExpClient::disconnected);
    peer->close();
    ASSERT_TRUE(run_until([&] { return gone.count() == 1; }));
    exp()->move({1, 2});  // dropped, and it takes no id
    peer->expect("hello").send("welcome", welcome());
    ASSERT_EQ(connect_now(), std::optional<bool>(true));
    exp()->chat("qc.yes");
    // The second hello and the chat bring the total to 10. The chat has id 8, directly after the
    // vote's 7, which shows that the dropped move used none and that a reconnect does not restart
    // the count.
    ASSERT_TRUE(run_until([&] { return peer->frames().size() == 10; }));

    const std::string lang = Locale::current().toStdString();
    const std::string hello =
        R"({"t":"hello","d":{"protocol":1,"token":")" + peer->options().token + R"("}})";
    // The frames are compared as text, so key order, spacing and the absence of an id in the hello
    // are checked too.
    const std::vector<std::string> want = {
        hello,
        R"({"t":"lobby.loadout","id":1,"d":{"loadout":{}}})",
        R"({"t":"party.join","id":2,"d":{"party":9}})",
        R"({"t":"lobby.loadout","id":3,"d":{"loadout":{}}})",
        R"({"t":"party.start","id":4,"d":{"traitor":false,"endless":true}})",
        R"({"t":"lobby.loadout","id":5,"d":{"loadout":{}}})",
        R"({"t":"mm.join","id":6,"d":{"lang":")" + lang + R"("}})",
        R"({"t":"exp.vote","id":7,"d":{"yes":false}})",
        hello,
        R"({"t":"exp.chat","id":8,"d":{"phrase":"qc.yes"}})",
    };
    // The hello frames carry the token: compared without printing them.
    ASSERT_EQ(peer->frames().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(peer->frames()[i] == want[i]) << "frame " << i << "\n" << peer->describe();
    EXPECT_EQ(peer->logins(), 1);  // the token stayed good
}

TEST_F(ExpClientTest, AFastFailureIsReportedAtOnceWhileTheWaitRunsItsEightSeconds) {
    ScriptedPeer::Options refusing;
    refusing.refuse_ws = true;
    peer = std::make_unique<ScriptedPeer>(refusing);
    start_against(*peer);
    QSignalSpy gone(exp(), &ExpClient::disconnected);
    std::optional<bool> result;
    // Started without waiting for it, because the test has to see the disconnected signal while
    // `result` is still empty.
    connect_into(exp(), &result);
    int frames = 0;
    // Ten frames of 0.05 s are at most 0.5 s of tree time, far less than the whole wait. The spin
    // gives the socket real time to fail in between.
    while (gone.count() == 0 && frames < 10) {
        spin(20);
        frame(0.05);
        ++frames;
    }
    EXPECT_EQ(gone.count(), 1) << "not reported within " << frames << " frames";
    EXPECT_FALSE(result.has_value());
    // The wait counts frame time, not wall time.
    const double started = tree->time();
    ASSERT_TRUE(run_until([&] { return result.has_value(); }, 15.0, 0.05));
    EXPECT_EQ(result, std::optional<bool>(false));
    // The frames run before `started` was read belong to the wait and are added back: after 4 of
    // them, 4 * 0.05 = 0.2 s count as already waited. The 1e-9 absorbs the rounding of many summed
    // steps.
    EXPECT_GE(tree->time() - started + frames * 0.05, ExpClient::CONNECT_SECONDS - 1e-9);
    // A connection that ended before its welcome drops the token: the next attempt logs in.
    EXPECT_FALSE(net()->is_logged_in());
    // The peer still refuses the socket, so the result is ignored; the attempt is made for the
    // second login that it causes.
    connect_now();
    EXPECT_EQ(peer->logins(), 2);
}

TEST_F(ExpClientTest, AStaleTokenIsDroppedAndTheNextAttemptLogsInAgain) {
    peer = std::make_unique<ScriptedPeer>();
    // The script spans two connections: the first hello gets the error and a close, the second
    // gets the welcome.
    peer->expect("hello")
        .send("err", Json{{"code", "unauthorized"}, {"re", "hello"}})
        .close()
        .expect("hello")
        .send("welcome", welcome());
    start_against(*peer);
    QSignalSpy errors(exp(), &ExpClient::error);
    EXPECT_EQ(connect_now(), std::optional<bool>(false));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "unauthorized");
    EXPECT_FALSE(net()->is_logged_in());
    EXPECT_EQ(connect_now(), std::optional<bool>(true));
    EXPECT_EQ(peer->logins(), 2);
    EXPECT_EQ(exp()->my_id, 7);
}

TEST_F(ExpClientTest, FramesThatCameWithTheCloseAreHandledFirst) {
    peer = std::make_unique<ScriptedPeer>();
    peer->expect("hello").send("welcome", welcome());
    start_against(*peer);
    ASSERT_EQ(connect_now(), std::optional<bool>(true));
    // Both signals write to one list, because two separate spies would give their counts but not
    // their order relative to each other.
    std::vector<std::string> order;
    QObject::connect(exp(), &ExpClient::party_changed,
                     [&](const Json& party) { order.push_back("party " + party.dump()); });
    QObject::connect(exp(), &ExpClient::disconnected, [&] { order.push_back("disconnected"); });
    peer->send("party.state", Json{{"leader", 7}}).close();
    spin(300);  // both reach the socket before the next poll
    ASSERT_TRUE(run_until([&] { return !order.empty() && order.back() == "disconnected"; }));
    EXPECT_EQ(order, (std::vector<std::string>{R"(party {"leader":7})", "disconnected"}));
    EXPECT_TRUE(exp()->party.empty());  // the close came after it
    EXPECT_EQ(exp()->my_id, 0);
    // This connection had its welcome before it closed, so the token is kept, unlike after a close
    // that comes before the welcome.
    EXPECT_TRUE(net()->is_logged_in());
}

TEST_F(ExpClientTest, FramesHeldWhilePausedAreCapped) {
    peer = std::make_unique<ScriptedPeer>();
    peer->expect("hello").send("welcome", welcome());
    start_against(*peer);
    ASSERT_EQ(connect_now(), std::optional<bool>(true));
    QSignalSpy snaps(exp(), &ExpClient::snapped);
    QSignalSpy gone(exp(), &ExpClient::disconnected);
    tree->set_paused(true);
    // The `<=` sends one frame more than the inbox may hold.
    for (size_t i = 0; i <= Net::WS_INBOX_MAX; ++i)
        peer->send("exp.snap", Json{{"t", i}});
    // Twenty rounds of 20 ms let the frames arrive while the tree still runs its paused frames, so
    // a client that polled during a pause would be caught here.
    for (int i = 0; i < 20; ++i) {
        spin(20);
        frame();
    }
    EXPECT_EQ(snaps.count(), 0);  // nothing is polled while paused
    tree->set_paused(false);
    // The test closes nothing itself; the disconnect it waits for follows from the one frame too
    // many.
    ASSERT_TRUE(run_until([&] { return gone.count() == 1; }));
    EXPECT_LE(snaps.count(), static_cast<int>(Net::WS_INBOX_MAX));
}

TEST_F(ExpClientTest, ALostConnectionKeepsTheRoomAndReconnectingResumesIt) {
    peer = std::make_unique<ScriptedPeer>();
    // The second start repeats the first but writes the seed as 5.0. It is equal as a number
    // though not as text, and the client must still take it for the same run.
    peer->expect("hello")
        .send("welcome", welcome())
        .send("exp.start", small_start())
        .send("exp.snap", Json{{"t", 1000}})
        .idle(100)
        .close()
        .expect("hello")
        .send("welcome", welcome())
        .send("exp.start", small_start(Json{{"seed", 5.0}}))
        .send("exp.snap", Json{{"t", 1200}});
    start_against(*peer);
    QSignalSpy started(exp(), &ExpClient::started);
    QSignalSpy gone(exp(), &ExpClient::disconnected);
    ASSERT_EQ(connect_now(), std::optional<bool>(true));
    ASSERT_TRUE(run_until([&] { return gone.count() == 1; }));

    EXPECT_TRUE(exp()->in_room);
    EXPECT_EQ(exp()->size(), 4);
    // The clock stands at the last snapshot's t, so reading 1200 later proves that a snapshot of
    // the second connection was handled.
    EXPECT_EQ(exp()->now_ms(), 1000.0);

    bool done = false;
    finish([this] { return exp()->reconnect(); }, &done);
    // Both conditions are needed: the reconnect can finish before the start and the snapshot that
    // follow the welcome have been handled.
    ASSERT_TRUE(run_until([&] { return done && exp()->now_ms() == 1200.0; }));
    // The signal comes for each start message, the resumed one included, while the telemetry event
    // below is counted once per run.
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(tracked(net(), *peer, "exp_start"), 1);  // the same run, not a new one
    EXPECT_TRUE(exp()->in_room);

    // Losing the connection kept the room; leaving it on purpose is what clears the start and the
    // last snapshot.
    exp()->return_home();
    EXPECT_FALSE(exp()->in_room);
    EXPECT_TRUE(exp()->start.empty());
    EXPECT_TRUE(exp()->snap.empty());
}

TEST_F(ExpClientTest, OfflineLootIsDeliveredOnceAndSaved) {
    start({"--offline", "--no-update-check"});
    tree->add_service("ExpClient", new ExpClient());
    Game* g = game();
    ASSERT_TRUE(g->island);
    // The island may begin with items, coins and xp of its own, so later checks compare against
    // these values.
    const size_t dock = g->island->dock.size();
    const int64_t coins = g->island->coins;
    const int64_t xp = g->island->xp;
    QSignalSpy ended(exp(), &ExpClient::ended);
    QSignalSpy changed(g, &Game::state_changed);

    // Two of the four items reach the dock, pearl and gold_coin: no_such_item is unknown to the
    // game, and wood has a count of 0.
    const Json result = Json::parse(
        R"({"items": {"pearl": 2, "no_such_item": 5, "gold_coin": 1, "wood": 0},
            "coins": 40, "xp": 12})");
    exp()->_on_message("exp.start", small_start());
    exp()->_on_message("exp.end", Json{{"result", result}});
    // The repeated end is still signalled, so `ended` counts 2, but it must not deliver again:
    // `changed` stays at 1 and the coins rise by 40, not 80.
    exp()->_on_message("exp.end", Json{{"result", result}});
    EXPECT_EQ(ended.count(), 2);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(g->island->dock.size(), dock + 2);
    EXPECT_EQ(g->island->dock[dock].item, "pearl");  // the wire order of "items"
    EXPECT_EQ(g->island->dock[dock].count, 2);
    EXPECT_EQ(g->island->dock[dock + 1].item, "gold_coin");
    EXPECT_EQ(g->island->coins, coins + 40);
    EXPECT_EQ(g->island->xp, xp + 12);

    // Saved at once: quitting now loses nothing.
    std::optional<IslandState> saved = Game::load_save(user_file("island.json"), g->defs.get());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->dock, g->island->dock);
    EXPECT_EQ(saved->coins, coins + 40);

    // Online the server's island carries the loot.
    g->online = true;
    // Another t0 makes this a different run, so it is `online` that keeps the loot off the dock
    // here, not the delivery already made.
    exp()->_on_message("exp.start", small_start(Json{{"t0", 5}}));
    exp()->_on_message("exp.end", Json{{"result", result}});
    EXPECT_EQ(g->island->dock.size(), dock + 2);
    EXPECT_EQ(g->island->coins, coins + 40);
}

TEST_F(ExpClientTest, TheFirstStartEntersTheExpeditionSceneAndReturnHomeLeavesIt) {
    // Static, so that the scene factory can count without capturing a local that would be gone
    // once the test returns. It is set to 0 separately because a static keeps its value when the
    // test is repeated in one process.
    static int made = 0;
    made = 0;
    SceneTree::register_scene("scenes/Main", [] { return new Node("Main"); });
    SceneTree::register_scene(ExpClient::EXPEDITION_SCENE, [] {
        ++made;
        return new Node();
    });
    start({"--offline", "--no-update-check"});
    tree->add_service("ExpClient", new ExpClient());
    tree->change_scene("scenes/Main");
    frame();
    exp()->_on_message("exp.start", small_start());
    EXPECT_EQ(tree->current_scene()->name(), "Main");  // at the end of the frame
    frame();
    EXPECT_EQ(tree->current_scene()->name(), "Expedition");
    exp()->_on_message("exp.start", small_start());                  // the same island again
    exp()->_on_message("exp.start", small_start(Json{{"t0", 90}}));  // the next island
    frame();
    // Three starts have come by now, yet the factory ran once: a start that arrives inside the
    // expedition scene, even for another island, keeps that scene.
    EXPECT_EQ(made, 1);
    exp()->return_home();
    frame();
    EXPECT_EQ(tree->current_scene()->name(), "Main");

    // With switching off, a start leaves the current scene alone, so Main stays and `made` remains
    // 1.
    exp()->_switch_scenes = false;
    exp()->_on_message("exp.start", small_start());
    frame();
    EXPECT_EQ(tree->current_scene()->name(), "Main");
    EXPECT_EQ(made, 1);
}
