// What the session says of the server and of the player's island when the server goes away,
// comes back, or comes back having forgotten the player: the connection follows the last
// answer within seconds, and an island the player played is never replaced without a word.

#include <QDir>
#include <QSignalSpy>

#include "core/sim.hpp"
#include "session_fixture.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;

namespace {

const Json SELL_WOOD = Json::parse(R"({"t": "sell", "item": "wood", "n": 1})");

class TrustTest : public tavu::test::SessionTest {
  protected:
    std::unique_ptr<DevServer> server;
    uint16_t port = 0;

    void SetUp() override {
        SessionTest::SetUp();
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->ok());
        port = server->port();
    }
    void TearDown() override {
        SessionTest::TearDown();
        Net::http_timeout = Net::HTTP_TIMEOUT;
        server.reset();
    }
    // The server stopped and started again where the game looks for it, empty, a while
    // later (a new island of it is made at another time).
    void restart_server() {
        server.reset();
        DevServer::Config c;
        c.args = {"--port=" + std::to_string(port)};
        server = std::make_unique<DevServer>(c);
        ASSERT_TRUE(server->ok());
        ASSERT_TRUE(server->set_clock_offset(100));
    }
    void go_online() {
        start({QString::fromStdString("--server=" + server->base_url()), "--no-update-check"});
        ASSERT_TRUE(run_until([&] { return game()->online; })) << "never went online";
    }
    bool flushed() { return run_until([&] { return game()->is_idle(); }, 20.0, 0.25); }
    // Play that leaves a mark: a tree gathered, some wood sold.
    void play() {
        IslandState& s = *game()->island;
        for (const auto& [index, node] : s.nodes) {
            const Cell c = s.cell_of(index);
            if (node.k == "tree" && s.is_unlocked(c.x, c.y)) {
                ASSERT_TRUE(game()->act(Json{{"t", "gather"}, {"x", c.x}, {"y", c.y}}).ok);
                break;
            }
        }
        ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    }
    QStringList kept_files() const {
        return QDir(dir.path()).entryList({QString(Game::KEPT_PREFIX) + "*.json"}, QDir::Files);
    }
    // Frame time passes while the clock of the wall barely moves.
    void seconds_of_play(double s) {
        for (double t = 0; t < s; t += 0.25)
            frame(0.25);
    }
};

}  // namespace

TEST_F(TrustTest, TheConnectionFollowsTheLastAnswerWithinSeconds) {
    go_online();
    EXPECT_TRUE(game()->connected());
    QSignalSpy changes(net(), &Net::reachability_changed);

    // Gone while nothing happens on the island: a few quiet seconds find out.
    server.reset();
    seconds_of_play(Game::PROBE_SECONDS + 2);
    ASSERT_TRUE(run_until([&] { return !game()->connected(); }, 5.0, 0.25));
    EXPECT_TRUE(game()->online) << "the session stays server-backed, its work waits";
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes[0][0].toBool());

    // Back: the next look sees it.
    ASSERT_NO_FATAL_FAILURE(restart_server());
    seconds_of_play(Game::PROBE_SECONDS + 2);
    EXPECT_TRUE(run_until([&] { return game()->connected(); }, 5.0, 0.25));

    // A gateway that answers for an absent server is no answer.
    devtest::Fault gateway;
    gateway.path = "/health";
    gateway.status = 502;
    gateway.count = -1;
    ASSERT_GT(server->fail(gateway), 0);
    seconds_of_play(Game::PROBE_SECONDS + 2);
    EXPECT_TRUE(run_until([&] { return !game()->connected(); }, 5.0, 0.25));
}

TEST_F(TrustTest, AServerThatForgotThePlayerMidRunKeepsTheIslandAsideAndTellsIt) {
    go_online();
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(flushed());
    const IslandState played = *game()->island;
    QSignalSpy aside(game(), &Game::island_kept_aside);
    QStringList refused;
    QObject::connect(game(), &Game::action_failed,
                     [&](const Json&, const QString& err) { refused << err; });

    // The server starts again empty; the game's next sale finds its token unknown, logs in to
    // a new account (whose id may well be the old one's) and a new island.
    ASSERT_NO_FATAL_FAILURE(restart_server());
    ASSERT_TRUE(game()->act(SELL_WOOD).ok);
    ASSERT_TRUE(run_until([&] { return aside.count() > 0; }, 20.0, 0.25)) << "never told";
    ASSERT_TRUE(flushed());
    ASSERT_TRUE(run_until([&] { return game()->island->created_at != played.created_at; }));

    const QString path = aside[0][0].toString();
    EXPECT_EQ(kept_files(), QStringList{QFileInfo(path).fileName()});
    const std::optional<IslandState> kept = Game::load_save(path, game()->defs.get());
    ASSERT_TRUE(kept) << "kept in the island save's form";
    EXPECT_EQ(kept->xp, played.xp);
    EXPECT_EQ(Sim::count(*kept, "wood"), Sim::count(played, "wood") - 1)
        << "with the sale that never reached the server";
    EXPECT_EQ(game()->take_island_kept_aside(), path);
    EXPECT_EQ(game()->take_island_kept_aside(), QString()) << "told once";

    // The old island's sale went nowhere: the new island has what a new island has.
    const int64_t account = to_int(net()->account["id"]);
    const auto fresh = IslandState::from_dict(server->island(account)["state"], game()->defs.get());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->xp, 0);
    EXPECT_EQ(game()->island->xp, 0);
    EXPECT_TRUE(refused.isEmpty()) << refused.join(", ").toStdString();
}

TEST_F(TrustTest, AtTheNextStartAnotherAccountOrANewIslandIsNoticedToo) {
    go_online();
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(flushed());
    const int64_t xp = game()->island->xp;
    emit tree->close_requested();  // the window closes
    tree.reset();
    EXPECT_TRUE(QFile::exists(user_file(Game::SYNCED_PATH)));
    EXPECT_FALSE(QFile::exists(user_file(Game::SAVE_PATH))) << "online: no local save";

    ASSERT_NO_FATAL_FAILURE(restart_server());
    // Someone else comes first: this device's new account has another id than before.
    ASSERT_TRUE(server->login("0123456789abcdef0123456789abcdef").ok);
    go_online();
    EXPECT_NE(to_int(net()->account["id"]), 1);
    ASSERT_EQ(kept_files().size(), 1);
    const std::optional<IslandState> kept =
        Game::load_save(user_file(kept_files()[0]), game()->defs.get());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->xp, xp);
    EXPECT_FALSE(game()->take_island_kept_aside().isEmpty());
    EXPECT_EQ(game()->island->xp, 0);
}

TEST_F(TrustTest, ANewIslandReplacingOneNobodyPlayedNeedsNoWord) {
    go_online();
    QSignalSpy aside(game(), &Game::island_kept_aside);
    const int64_t created = game()->island->created_at;
    ASSERT_NO_FATAL_FAILURE(restart_server());
    // Nothing played: the next refresh logs in again and shows the new island silently.
    seconds_of_play(Game::REFRESH_SECONDS + 2);
    ASSERT_TRUE(run_until([&] { return game()->island->created_at != created; }, 20.0, 0.25));
    EXPECT_EQ(aside.count(), 0);
    EXPECT_TRUE(kept_files().isEmpty());
}
