// The game session against the real development server on an ephemeral port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>

#include "log_capture.hpp"
#include "services/exp_client.hpp"
#include "session_fixture.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;
using tavu::devtest::Fault;

namespace {

const Json SELL_WOOD = Json::parse(R"({"t": "sell", "item": "wood", "n": 1})");

// A coroutine keeps its parameters in its own frame, unlike a lambda's captures.
template <class Start>
QCoro::Task<void> mark_when_done(Start start, bool* done) {
    co_await start();
    *done = true;
}

QCoro::Task<void> fetch(Net* net, QString path, std::optional<NetReply>* out) {
    *out = co_await net->get_json(path);
}

class OnlineTest : public tavu::test::SessionTest {
  protected:
    std::unique_ptr<DevServer> server;

    void SetUp() override {
        SessionTest::SetUp();
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->ok());
    }

    void TearDown() override {
        SessionTest::TearDown();
        Net::http_timeout = Net::HTTP_TIMEOUT;
        Net::ws_keepalive = Net::WS_KEEPALIVE_SECONDS;
        server.reset();
    }

    QString server_arg() const { return QString::fromStdString("--server=" + server->base_url()); }

    // Starts the session online and waits for the server's island.
    void go_online(QStringList extra = {}) {
        start(QStringList{server_arg(), "--no-update-check"} + extra);
        ASSERT_TRUE(run_until([&] { return game()->online; })) << "never went online";
    }

    int64_t account_id() const { return to_int(net()->account.value("id", Json(0))); }

    Json server_state() const { return server->island(account_id())["state"]; }

    bool flushed() {
        return run_until([&] { return game()->is_idle(); }, 20.0, 0.25);
    }

    // Runs frames until the coroutine that `start` begins has finished.
    template <class Start>
    bool settle(Start start) {
        bool done = false;
        mark_when_done(std::move(start), &done);
        return run_until([&] { return done; }, 15.0, 0.001);
    }

    int posts(const char* path) const {
        int n = 0;
        for (const Json& r : server->request_log(path))
            n += r.value("method", "") == "POST";
        return n;
    }
};

}  // namespace

TEST_F(OnlineTest, LogsInFetchesAndAdoptsTheServersIsland) {
    start({server_arg(), "--no-update-check"});
    QSignalSpy mode(game(), &Game::mode_changed);
    QSignalSpy logged(net(), &Net::logged_in);
    ASSERT_TRUE(run_until([&] { return game()->online; }));
    EXPECT_EQ(mode.count(), 1);
    EXPECT_TRUE(mode[0][0].toBool());
    EXPECT_EQ(logged.count(), 1);
    EXPECT_TRUE(net()->is_logged_in());
    EXPECT_GT(account_id(), 0);
    ASSERT_TRUE(game()->island);
    EXPECT_EQ(game()->island->seed, server_state()["seed"].get<int64_t>());
    EXPECT_GT(game()->version, 0);
}

TEST_F(OnlineTest, ActionsAreFlushedAndTheAdoptedIslandEqualsTheLocalOne) {
    // Both clocks stopped at the same second: the server's island must come out the same.
    const int64_t t = 1'800'000'000;
    ASSERT_TRUE(server->set_clock(t, true));
    Game::system_clock = [t] { return t; };
    go_online();
    const int64_t coins = game()->island->coins;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    EXPECT_EQ(game()->_pending.size(), 3u);
    ASSERT_TRUE(QFile::exists(user_file("pending_ops.json")));
    const std::string local = game()->island->to_json_text();
    QSignalSpy failed(game(), &Game::action_failed);
    ASSERT_TRUE(flushed());
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(game()->island->to_json_text(), local);
    EXPECT_EQ(game()->island->coins, coins + 3);
    EXPECT_EQ(server_state()["coins"], coins + 3);
    EXPECT_EQ(posts("/v1/island/actions"), 1);              // one burst, one batch
    EXPECT_FALSE(QFile::exists(user_file("island.json")));  // online: no local save
}

TEST_F(OnlineTest, ARejectedOperationIsReportedAndUndoneByTheServersIsland) {
    go_online();
    Json state = server_state();
    state["inventory"].erase("wood");
    ASSERT_GT(server->set_island(account_id(), state), 0);
    QSignalSpy failed(game(), &Game::action_failed);
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);  // the local island still has wood
    ASSERT_TRUE(flushed());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][1].toString(), "missing_items");
    EXPECT_EQ(failed[0][0].value<Json>(), SELL_WOOD);
    EXPECT_EQ(Sim::count(*game()->island, "wood"), 0);
}

TEST_F(OnlineTest, AQuietOperationTheServerRefusesIsLoggedNotAnnounced) {
    go_online();
    Json state = server_state();
    state["inventory"].erase("wood");
    ASSERT_GT(server->set_island(account_id(), state), 0);
    QSignalSpy failed(game(), &Game::action_failed);
    ASSERT_TRUE(game()->act(SELL_WOOD, false).ok);
    ASSERT_TRUE(flushed());
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(Sim::count(*game()->island, "wood"), 0) << "the server's island still wins";
}

TEST_F(OnlineTest, ATimeoutAfterTheServerAppliedTheBatchAppliesNothingTwice) {
    go_online();
    const int64_t coins = game()->island->coins;
    Fault hang;
    hang.path = "/v1/island/actions";
    hang.mode = "applied_hang";
    ASSERT_GT(server->fail(hang), 0);
    // Only the batch that hangs waits a short while: a busy machine must not time out others.
    Net::http_timeout = 1.0;
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    ASSERT_TRUE(run_until([&] { return game()->_inflight; }));
    Net::http_timeout = Net::HTTP_TIMEOUT;
    ASSERT_TRUE(flushed());
    EXPECT_EQ(posts("/v1/island/actions"), 2);  // the same batch again
    EXPECT_EQ(server_state()["coins"], coins + 1);
    EXPECT_EQ(game()->island->coins, coins + 1);
}

TEST_F(OnlineTest, ATimeoutIsAnAnswerOfItsOwnWithoutWarnings) {
    go_online();
    Fault hang;
    hang.path = "/v1/tickets";
    hang.mode = "hang";
    ASSERT_GT(server->fail(hang), 0);
    tavu::test::LogCapture log;
    std::optional<NetReply> reply;
    Net::http_timeout = 1.0;  // the request that hangs, and no other
    fetch(net(), "/v1/tickets", &reply);
    Net::http_timeout = Net::HTTP_TIMEOUT;
    ASSERT_TRUE(run_until([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->err, "timeout");
    EXPECT_EQ(reply->status, 0);
    EXPECT_TRUE(log.all().isEmpty()) << log.all().join("\n").toStdString();
}

TEST_F(OnlineTest, TheFirstStateOfAnOnlineSessionIsSeenOnline) {
    // A handler of the first state_changed that acts must have its action queued, or the
    // next adopted island silently drops it.
    start({"--seed=4", server_arg(), "--no-update-check"});
    bool seen_online = false;
    QObject::connect(game(), &Game::state_changed, game(), [&] {
        if (seen_online || !game()->online) return;
        seen_online = true;
        game()->act(SELL_WOOD);
    });
    bool done = false;
    mark_when_done([this] { return game()->go_online(); }, &done);
    ASSERT_TRUE(run_until([&] { return done; }));
    EXPECT_TRUE(seen_online);
    ASSERT_EQ(game()->_pending.size(), 1u);
    EXPECT_EQ(game()->_pending[0]["action"], SELL_WOOD);
}

TEST_F(OnlineTest, AnEarlierRunsQueueIsReadBeforeTheFirstWriteWhateverTheStart) {
    // The unsent operation of an earlier run, then a session that starts offline and goes
    // online later (a harness, a visit).
    const std::string earlier = Net::_random_hex(12).toStdString();
    write_user_file("pending_ops.json", QByteArray::fromStdString(dump_json(Json::array(
                                            {Json{{"op_id", earlier}, {"action", SELL_WOOD}}}))));
    start({"--seed=4", server_arg(), "--no-update-check"});
    bool done = false;
    mark_when_done([this] { return game()->go_online(); }, &done);
    ASSERT_TRUE(run_until([&] { return done; }));
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    const Json file =
        parse_json(read_user_file("pending_ops.json").toStdString()).value_or(nullptr);
    ASSERT_TRUE(file.is_array());
    ASSERT_GE(file.size(), 1u);
    EXPECT_EQ(file[0]["op_id"], earlier);
    ASSERT_TRUE(flushed());
    bool sent = false;
    for (const Json& r : server->request_log("/v1/island/actions"))
        sent = sent || r.value("body", "").find(earlier) != std::string::npos;
    EXPECT_TRUE(sent);
}

TEST_F(OnlineTest, TheNextLoginUsesAnIdentitySwappedInMemory) {
    go_online();
    const int64_t first = account_id();
    const QByteArray file = read_user_file("net.json");
    net()->set_device_id(Net::_random_hex(16));
    NetReply r;
    bool done = false;
    mark_when_done([&]() -> QCoro::Task<void> { r = co_await net()->login(); }, &done);
    ASSERT_TRUE(run_until([&] { return done; }));
    ASSERT_TRUE(r.ok);
    EXPECT_NE(account_id(), first);  // a new account on the server
    EXPECT_TRUE(read_user_file("net.json") == file);
}

TEST_F(OnlineTest, ARevokedTokenLogsInAgain) {
    go_online();
    ASSERT_GT(server->revoke_account(account_id()), 0);
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    ASSERT_TRUE(flushed());
    EXPECT_GE(posts("/v1/auth/device"), 2);
    EXPECT_TRUE(net()->is_logged_in());
    EXPECT_TRUE(game()->_pending.empty());
}

TEST_F(OnlineTest, RefusalsSeenTogetherShareOneNewLogin) {
    go_online();
    ASSERT_TRUE(flushed());
    // A slow start can have a periodic flush under way; its refusal would log in before the
    // two below go out.
    ASSERT_TRUE(run_until([&] { return net()->requests_in_flight() == 0; }, 15.0, 0.0));
    const size_t fetches = server->request_log("/v1/island").size();
    ASSERT_GT(server->revoke_account(account_id()), 0);
    net()->track("tap");
    // A refresh and a telemetry batch both go out with the revoked token before either is
    // answered; the frame clock stands still, so nothing periodic joins them.
    game()->refresh_soon();
    frame(0.0);
    bool told = false;
    mark_when_done([this] { return net()->flush_telemetry(); }, &told);
    ASSERT_TRUE(run_until(
        [&] {
            const Json log = server->request_log("/v1/island");
            return told && log.size() >= fetches + 2 && log.back()["status"] == 200;
        },
        15.0, 0.0))
        << server->request_log().dump();
    EXPECT_EQ(posts("/v1/auth/device"), 2);
    ASSERT_TRUE(net()->is_logged_in());
    // The refused batches go again, with the new token: a flush sends one of them.
    for (int i = 0; i < 3 && !net()->telemetry_queue().empty(); ++i)
        ASSERT_TRUE(settle([&] { return net()->flush_telemetry(); }));
    EXPECT_TRUE(net()->telemetry_queue().empty()) << server->request_log("/v1/telemetry").dump();
}

TEST_F(OnlineTest, PendingOperationsSurviveARestart) {
    go_online();
    const int64_t coins = game()->island->coins;
    Fault down;
    down.path = "/v1/island/actions";
    down.count = -1;
    ASSERT_GT(server->fail(down), 0);
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    for (int i = 0; i < 10; ++i)
        frame(0.25);  // the flush fails and waits
    EXPECT_EQ(game()->_pending.size(), 2u);
    tree.reset();  // the game is closed

    ASSERT_TRUE(server->clear_faults());
    go_online();
    ASSERT_TRUE(flushed());
    EXPECT_EQ(server_state()["coins"], coins + 2);
    EXPECT_EQ(game()->island->coins, coins + 2);
    QFile f(user_file("pending_ops.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[]");
}

TEST_F(OnlineTest, WithTheServerDownANativeGameFallsBackToItsLocalSave) {
    start({"--seed=11", "--offline", "--no-update-check"});
    const std::string saved = game()->island->to_json_text();
    tree.reset();
    const QString gone = "--server=" + QString::fromStdString(server->base_url());
    server->stop();
    start({gone, "--no-update-check"});
    QSignalSpy mode(game(), &Game::mode_changed);
    ASSERT_TRUE(run_until([&] { return mode.count() > 0; }));
    EXPECT_FALSE(mode[0][0].toBool());
    EXPECT_FALSE(game()->online);
    ASSERT_TRUE(game()->island);
    EXPECT_EQ(game()->island->seed, 11);
}

TEST_F(OnlineTest, TheServersIslandAndClockAreCheckedBeforeTheyAreBelieved) {
    // Clocks 100 s and two days ahead are learned (a device clock can be days off); one two
    // years off is an absurd answer and is not.
    for (const auto& [offset, learned] : {std::pair<int64_t, int64_t>{100, 100},
                                          {2 * 86400, 2 * 86400},
                                          {-3 * 86400, -3 * 86400},
                                          {2 * 365 * 86400, 0}}) {
        ASSERT_TRUE(server->set_clock_offset(offset));
        go_online();
        EXPECT_NEAR(static_cast<double>(game()->time_offset), static_cast<double>(learned), 2.0)
            << offset;
        tree.reset();
    }

    // An island the rules refuse is a failed start, not an empty online session.
    Fault broken;
    broken.path = "/v1/island";
    broken.status = 200;
    broken.body =
        Json::parse(R"({"state": {"seed": 1, "size": [40, 40], "terrain": "!!"}, "now": 1})");
    ASSERT_GT(server->fail(broken), 0);
    start({server_arg(), "--no-update-check"});
    QSignalSpy mode(game(), &Game::mode_changed);
    ASSERT_TRUE(run_until([&] { return mode.count() > 0; }));
    EXPECT_FALSE(mode[0][0].toBool());
    EXPECT_FALSE(game()->online);
    ASSERT_TRUE(game()->island);  // the local save, or a new island
}

TEST_F(OnlineTest, RefreshesWhileIdleAndLogsInAgainWhenTheTokenExpired) {
    go_online();
    const int fetches = static_cast<int>(server->request_log("/v1/island").size());
    ASSERT_GT(server->revoke_account(account_id()), 0);
    for (int i = 0; i < 250; ++i)
        frame(0.25);  // a minute of play: telemetry and a refresh meet the revoked token
    ASSERT_TRUE(run_until([&] { return posts("/v1/auth/device") == 2; }));
    for (int i = 0; i < 250; ++i)
        frame(0.25);  // the next refresh gets through
    // Under load a second fetch with the old token can still be refused before the new one.
    ASSERT_TRUE(run_until([&] {
        const auto log = server->request_log("/v1/island");
        return static_cast<int>(log.size()) >= fetches + 2 && log.back()["status"] == 200;
    })) << "a refresh after the new login gets through";
}

TEST_F(OnlineTest, ComingHomeFromARunShowsTheLootTheServerDeliveredAtOnce) {
    go_online();
    auto* exp = new ExpClient();
    exp->_switch_scenes = false;
    tree->add_service("ExpClient", exp);
    ASSERT_TRUE(flushed());
    // The server puts the loot onto the island as the run ends and reports it with a notice.
    Json state = server_state();
    const int64_t coins = state["coins"].get<int64_t>() + 40;
    state["coins"] = coins;
    ASSERT_GT(server->set_island(account_id(), state), 0);
    ASSERT_TRUE(server->queue_notice(
        account_id(), Json{{"t", "expedition_loot"}, {"items", Json::object()}, {"coins", 40}}));
    QSignalSpy notices(game(), &Game::notices_received);
    exp->_on_message("exp.start",
                     Json{{"you", 7}, {"size", 4}, {"t0", 0}, {"seed", 5}, {"duration", 60}});
    exp->_on_message("exp.end", Json{{"result", Json{{"coins", 40}, {"xp", 0}}}});
    exp->return_home();
    // The frame clock stands still: no periodic refresh can come first.
    ASSERT_TRUE(run_until([&] { return game()->island->coins == coins; }, 15.0, 0.0));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].value<Json>()[0]["t"], "expedition_loot");
}

TEST_F(OnlineTest, NoticesArriveOnceWithTheirIsland) {
    go_online();
    ASSERT_TRUE(server->queue_notice(account_id(), Json::parse(R"({"t": "helped", "by": "Ada"})")));
    QSignalSpy notices(game(), &Game::notices_received);
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    ASSERT_TRUE(flushed());
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    ASSERT_TRUE(flushed());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].value<Json>()[0]["t"], "helped");
}

TEST_F(OnlineTest, AFloodOfNoticesIsReadOnlyForItsNewest) {
    go_online();
    QSignalSpy notices(game(), &Game::notices_received);
    Json many = Json::array();
    for (int i = 0; i < 5000; ++i)
        many.push_back(Json{{"t", "helped"}, {"from", "F" + std::to_string(i)}});
    ASSERT_TRUE(game()->_adopt(Json{{"state", server_state()}, {"notices", many}}));
    ASSERT_EQ(notices.count(), 1);
    const Json read = notices[0][0].value<Json>();
    EXPECT_EQ(read.size(), Game::MAX_NOTICES);
    EXPECT_EQ(read.back()["from"], "F4999");
}

TEST_F(OnlineTest, TelemetryGoesInBatchesAndWaitsThroughOutages) {
    go_online();
    // The periodic flush sends what start-up queued, and is then 30 s of frames away: no
    // flush of its own comes between the ones below.
    frame(Net::TELEMETRY_SECONDS);
    ASSERT_TRUE(run_until([&] { return posts("/v1/telemetry") == 1; }, 15.0, 0.001));
    ASSERT_TRUE(net()->telemetry_queue().empty());
    for (int i = 0; i < 60; ++i)
        net()->track("tap", Json{{"i", i}});
    Fault cut;
    cut.path = "/v1/telemetry";
    cut.mode = "truncate";  // the answer breaks off: no answer, "offline"
    cut.count = -1;         // every post until cleared
    ASSERT_GT(server->fail(cut), 0);
    ASSERT_TRUE(settle([&] { return net()->flush_telemetry(); }));
    ASSERT_TRUE(server->clear_faults());
    EXPECT_EQ(net()->telemetry_queue().size(), 60u);  // back in front
    for (int i = 0; i < 10; ++i)
        net()->track("newer");
    ASSERT_TRUE(settle([&] { return net()->flush_telemetry(); }));
    const Json log = server->request_log("/v1/telemetry");
    ASSERT_GE(log.size(), 3u);
    // The batch after the outage is the very batch that was cut off: the first 50 taps.
    EXPECT_EQ(log[log.size() - 1]["body"], log[log.size() - 2]["body"]);
    const Json stored = server->telemetry();
    ASSERT_GE(stored.size(), 50u);
    EXPECT_EQ(stored[stored.size() - 50]["props"]["i"], 0);
    EXPECT_EQ(stored.back()["props"]["i"], 49);
    EXPECT_EQ(net()->telemetry_queue().size(), 20u);

    Fault broken;
    broken.path = "/v1/telemetry";
    broken.status = 500;
    ASSERT_GT(server->fail(broken), 0);
    ASSERT_TRUE(settle([&] { return net()->flush_telemetry(); }));
    EXPECT_TRUE(net()->telemetry_queue().empty());  // a server error drops its batch
}

TEST_F(OnlineTest, RepliesKeepTheirShapeAndRedirectsAreNotFollowed) {
    go_online();
    struct Case {
        int status;
        std::optional<Json> body;
        const char* content_type;
        const char* err;
        bool data_null;
    };
    const Case cases[] = {
        {204, std::nullopt, "", "", true},
        {401, Json::parse(R"({"err": "unauthorized"})"), "", "unauthorized", false},
        {500, Json("<html>oops</html>"), "text/html", "http_500", true},
        {302, std::nullopt, "", "http_302", true},
        {400, Json::parse(R"({"err": 5.0})"), "", "5", false}};  // read back as every number is
    for (const Case& c : cases) {
        Fault f;
        f.path = "/v1/tickets";
        f.status = c.status;
        f.body = c.body;
        f.content_type = c.content_type;
        if (c.status == 302) f.headers["Location"] = server->base_url() + "/v1/redirected";
        ASSERT_GT(server->fail(f), 0);
        std::optional<NetReply> reply;
        fetch(net(), "/v1/tickets", &reply);
        ASSERT_TRUE(run_until([&] { return reply.has_value(); }));
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->ok, c.status == 204);
        EXPECT_EQ(reply->err, c.err);
        EXPECT_EQ(reply->data.is_null(), c.data_null);
    }
    EXPECT_TRUE(server->request_log("/v1/redirected").empty());  // never followed
    std::optional<NetReply> down;
    server->stop();
    fetch(net(), "/v1/tickets", &down);
    ASSERT_TRUE(run_until([&] { return down.has_value(); }));
    EXPECT_EQ(down->err, "offline");
    EXPECT_EQ(down->status, 0);
}

TEST_F(OnlineTest, UpdateStatesFromHealthAndTheManifest) {
    struct Case {
        int protocol;
        const char* platform;
        const char* state;
    };
    const Case cases[] = {{2, "android", "required"},
                          {0, "android", "server_old"},
                          {1, "android", "available"},
                          {1, "", "none"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(server->set_protocol(c.protocol));
        ASSERT_TRUE(server->set_manifest(Json::parse(R"({"version": "99.0.0", "android": {}})")));
        start({server_arg(), "--update-check", QString("--update-platform=") + c.platform});
        QSignalSpy status(net(), &Net::update_status_changed);
        ASSERT_TRUE(run_until([&] { return status.count() > 0; })) << c.state;
        EXPECT_EQ(net()->update_info["state"], c.state);
        EXPECT_EQ(net()->update_info["url"], server->base_url() + "/indir/");
        tree.reset();
    }
}

TEST_F(OnlineTest, WebSocketHelloWelcomeAndFrameIds) {
    go_online();
    EXPECT_EQ(net()->send("lobby.ping"), 0);  // not open yet
    QSignalSpy connected(net(), &Net::ws_connected);
    QSignalSpy closed(net(), &Net::ws_closed);
    std::vector<std::pair<QString, Json>> messages;
    QObject::connect(net(), &Net::ws_message,
                     [&](const QString& t, const Json& d) { messages.emplace_back(t, d); });
    net()->ws_open();
    ASSERT_TRUE(run_until([&] { return !messages.empty(); }));
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(messages[0].first, "welcome");
    EXPECT_EQ(to_int(messages[0].second["player_id"]), account_id());
    const int64_t first = net()->send("lobby.nope");
    EXPECT_EQ(first, 1);
    ASSERT_TRUE(run_until([&] { return messages.size() >= 2; }));
    EXPECT_EQ(messages[1].first, "err");
    net()->ws_close();
    ASSERT_TRUE(run_until([&] { return closed.count() > 0; }));
    EXPECT_FALSE(net()->ws_is_open());
    net()->ws_open();  // ids run on across connections
    ASSERT_TRUE(run_until([&] { return connected.count() == 2; }));
    EXPECT_EQ(net()->send("lobby.nope"), 2);
}

TEST_F(OnlineTest, TheWebSocketCountsAsThePlayersAndKeepsItselfAlive) {
    server = std::make_unique<DevServer>(
        DevServer::Config{.args = {"--ws-idle-timeout=1", "--peer-connections=1"}});
    ASSERT_TRUE(server->ok());
    Net::ws_keepalive = 0.3;
    go_online();
    // Someone else holds every connection this machine may have without an account.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server->port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    QSignalSpy closed(net(), &Net::ws_closed);
    std::vector<QString> types;
    QObject::connect(net(), &Net::ws_message,
                     [&](const QString& t, const Json&) { types.push_back(t); });
    net()->ws_open();
    ASSERT_TRUE(run_until([&] { return !types.empty() || closed.count() > 0; }));
    ASSERT_EQ(types, std::vector<QString>{"welcome"});
    // Three idle times of the server's pass; the keepalive is not answered.
    EXPECT_FALSE(run_until([&] { return closed.count() > 0; }, 3.0));
    EXPECT_TRUE(net()->ws_is_open());
    EXPECT_EQ(types.size(), 1u);
    ::close(held);
}
