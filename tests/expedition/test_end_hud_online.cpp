// The end of an endless run on the development server as the player meets it in the HUD: the
// results card's save button writes the logbook picture and says so in a toast, and its
// leaderboard button opens the board with that run on it as the player's own.

#include <QDir>
#include <QImage>

#include "expedition/exp_hud_end.hpp"
#include "expedition/exp_leaderboard.hpp"
#include "hud_fixture.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using namespace tavu::test;

TEST_F(HudTest, AnEndlessRunsResultsSaveThePictureAndLeadToTheBoardThatListsIt) {
    devtest::DevServer::Config config;
    config.args = {"--exp-size=12", "--exp-seconds=120"};
    devtest::DevServer server(config);
    ASSERT_TRUE(server.ok());
    start_against(server.base_url());

    std::optional<bool> connected;
    [](ExpClient* c, std::optional<bool>* out) -> QCoro::Task<void> {
        *out = co_await c->ensure_connected();
    }(exp(), &connected);
    ASSERT_TRUE(live_until([&] { return connected.has_value(); }));
    ASSERT_EQ(connected, std::optional<bool>(true));
    exp()->endless();
    ASSERT_TRUE(live_until([&] { return exp()->in_room && !exp()->me().empty(); }));
    make_hud();
    exp()->board();  // nothing loaded: the run ends on its first island
    ASSERT_TRUE(live_until([&] { return hud->card_kind() == "end"; }));
    run(0.6);  // the card has popped in

    ExpHudEnd* body = hud->end_body();
    ASSERT_TRUE(body);
    tap(named<Button>(body, "exp.log.save"));
    ASSERT_TRUE(
        live_until([&] { return !body->is_saving() && !body->status_label()->text().isEmpty(); }));
    const QStringList files = QDir(dir.path() + "/logbook").entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QImage(dir.path() + "/logbook/" + files.front()).size(), QSize(1200, 800));
    EXPECT_EQ(body->status_label()->text(), "Logbook saved: logbook/" + files.front());

    tap(named<Button>(body, "exp.end.leaderboard"));
    ASSERT_EQ(hud->modal_kind(), "leaderboard");
    auto boards = all_of<ExpLeaderboard>(hud->sheet());
    ASSERT_EQ(boards.size(), 1u);
    ExpLeaderboard* board = boards.front();
    EXPECT_EQ(board->size_kind, "solo");
    ASSERT_TRUE(live_until([&] { return board->state() == "ok"; })) << board->state();
    auto* own = named<Control>(board, "OwnRow");
    ASSERT_TRUE(own) << texts(board).join(" | ");
    EXPECT_TRUE(named<Label>(board, "Me")->text().startsWith("Your best: rank 1 with"));
}
