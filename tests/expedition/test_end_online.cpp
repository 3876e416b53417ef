// The end of a run against the real development server: a solo run played to its end feeds the
// statistics, its result shows on the results body and saves its logbook picture; an endless
// run ended at once is then on the leaderboard as the player's own.

#include <QImage>

#include "end_fixture.hpp"
#include "expedition/exp_hud_end.hpp"
#include "expedition/exp_hud_kit.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/exp_leaderboard.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

QCoro::Task<void> connect_into(ExpClient* exp, std::optional<bool>* out) {
    *out = co_await exp->ensure_connected();
}

class EndOnlineTest : public EndTest {
  protected:
    std::unique_ptr<devtest::DevServer> server;

    void SetUp() override {
        EndTest::SetUp();
        devtest::DevServer::Config config;
        config.args = {"--exp-size=12", "--exp-seconds=120"};
        server = std::make_unique<devtest::DevServer>(config);
        ASSERT_TRUE(server->ok());
        net()->base_url = QString::fromStdString(server->base_url());
        net()->set_device_id("0e0d0e0d0e0d0e0d0e0d0e0d0e0d0e0e");
    }
    void TearDown() override {
        EndTest::TearDown();
        server.reset();
    }
    // Frames at the game's own pace, so that frame time keeps up with the server's clock.
    bool live_until(const std::function<bool()>& done) { return settle(done); }
};

}  // namespace

TEST_F(EndOnlineTest, ASoloRunsEndShowsItsResultSavesItsPictureAndAnEndlessRunIsOnTheBoard) {
    std::optional<bool> connected;
    connect_into(client(), &connected);
    ASSERT_TRUE(live_until([&] { return connected.has_value(); }));
    ASSERT_EQ(connected, std::optional<bool>(true));
    auto* stats = new ExpHudStats(client(), scene);
    int ended = 0;
    QObject::connect(client(), &ExpClient::ended, [&] { ++ended; });
    QStringList errors;
    QObject::connect(client(), &ExpClient::error,
                     [&](const QString& code, const QString& re) { errors << code + " " + re; });

    // The tide left a bottle by the pier: walk there, dig, pick it up, stash it, board.
    client()->solo();
    ASSERT_TRUE(live_until([&] { return client()->in_room && !client()->me().empty(); }));
    const Cell from = ExpRoom::cell_of(client()->me()["cell"]);
    Cell bottle{-1, -1};
    for (const Json& g : client()->snap["ground"])
        if (g["item"] == "message_bottle") bottle = ExpRoom::cell_of(g["cell"]);
    ASSERT_GE(bottle.x, 0);
    client()->move(bottle);
    ASSERT_TRUE(live_until([&] { return ExpRoom::cell_of(client()->me()["cell"]) == bottle; }));
    client()->dig(bottle);
    ASSERT_TRUE(live_until([&] { return stats->digs == 1; }));
    client()->pick(bottle);
    ASSERT_TRUE(live_until([&] { return client()->snap["me"]["bag"].contains("message_bottle"); }));
    client()->stash();
    ASSERT_TRUE(
        live_until([&] { return !client()->snap["me"]["bag"].contains("message_bottle"); }));
    client()->board();
    ASSERT_TRUE(live_until([&] { return ended == 1; }));
    EXPECT_EQ(stats->distance, ExpHudKit::manhattan(from, bottle)) << "a walk seen step by step";

    auto* screen = new ToastScreen();
    scene->add_child(screen);
    auto* body = new ExpHudEnd();
    screen->add_child(body);
    body->setup(client()->result, stats);
    frame();
    EXPECT_TRUE(body->find_child("Tile_message_bottle"));
    EXPECT_EQ(texts(body->find_child("Stats")->find_child("Grid")->child(0)),
              (QStringList{"Digs", "1"}));
    emit body->find_child_of<Button>("exp.log.save")->pressed();
    ASSERT_TRUE(live_until([&] { return !body->is_saving(); }));
    ASSERT_EQ(logbook_files().size(), 1);
    EXPECT_EQ(QImage(dir.path() + "/logbook/" + logbook_files().front()).size(), QSize(1200, 800));
    EXPECT_EQ(screen->toasts, QStringList{"Logbook saved: logbook/" + logbook_files().front()});

    // An endless run that boards at once: no island cleared, yet a run on the board.
    // The day's free ticket went on the solo run: one from the island pays for this one.
    Json island = server->island(client()->my_id)["state"];
    island["inventory"]["expedition_ticket"] = 1;
    ASSERT_GT(server->set_island(client()->my_id, island), 0);
    client()->endless();
    ASSERT_TRUE(live_until([&] { return client()->in_room && !client()->me().empty(); }))
        << errors.join("; ");
    client()->board();
    ASSERT_TRUE(live_until([&] { return ended == 2; }));
    ASSERT_TRUE(client()->result["endless"].is_object());
    body->update(client()->result);
    frame();
    EXPECT_TRUE(body->find_child("exp.end.leaderboard"));

    auto* board = new ExpLeaderboard();
    screen->add_child(board);
    frame();
    board->load_board();
    ASSERT_TRUE(live_until([&] { return board->state() != "loading"; }));
    ASSERT_EQ(board->state(), "ok");
    Node* list = board->find_child("List");
    ASSERT_EQ(list->child_count(), 1);
    EXPECT_EQ(list->child(0)->name(), "OwnRow");
    EXPECT_TRUE(board->find_child_of<Label>("Me")->text().startsWith("Your best: rank 1 with"));
}
