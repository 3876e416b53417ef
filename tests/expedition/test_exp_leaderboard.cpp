/*
 * Drives the leaderboard widget against a scripted server, and once against the real development
 * server. load_board() sends a request and takes the state from idle through loading to ok or
 * offline, while show_data() fills the list from JSON at once and asks nobody. What was asked for
 * or shown last wins, so several tests delay replies and check that an outdated one is dropped.
 * Loads finish during later frames, hence the waits on the state or on a flag. Own rows are
 * recognised by comparing player ids with the account held by net().
 */
#include "end_fixture.hpp"
#include "engine/style_box.hpp"
#include "expedition/exp_leaderboard.hpp"
#include "support/devserver_harness.hpp"
#include "support/scripted_peer.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// These serve both to script the replies and to count the calls, so they must match what the
// widget asks for, down to the order of the query.
const char* WEEK_SOLO = "/v1/leaderboard?scope=week&size=solo";
const char* ALL_SOLO = "/v1/leaderboard?scope=all&size=solo";

// A complete row of the board's top list. Tests of a missing field write their JSON out by hand
// instead.
Json entry(int64_t rank, const Json& players, int64_t islands, int64_t score) {
    return {{"rank", rank}, {"players", players}, {"islands", islands}, {"score", score}};
}

class BoardTest : public EndTest {
  protected:
    std::unique_ptr<devtest::ScriptedPeer> peer;
    ExpLeaderboard* board = nullptr;

    void SetUp() override {
        EndTest::SetUp();
        peer = std::make_unique<devtest::ScriptedPeer>();
        ASSERT_TRUE(peer->ok());
        net()->base_url = QString::fromStdString(peer->base_url());
        // The account takes the peer's own id, which the tests below write out as 7.
        net()->account = {{"id", peer->options().account_id}, {"name", "Peer"}};
    }
    void TearDown() override {
        // The peer goes last, so that whatever the base still winds up has its server until then.
        EndTest::TearDown();
        peer.reset();
    }
    // Puts a board on the scene without loading it, so a test can first look at the idle state or
    // choose what to show. The scene owns the board.
    ExpLeaderboard* place() {
        board = new ExpLeaderboard();
        board->set_custom_minimum_size(QSizeF(900, 0));
        scene->add_child(board);
        frame();
        return board;
    }
    QString all_text() const { return texts(board).join("\n"); }
    // Reads the list afresh on each call, because a load or new data replaces the rows. Without a
    // list the result is empty.
    std::vector<Control*> rows() const {
        std::vector<Control*> out;
        if (Node* list = board->find_child("List")) {
            for (Node* n : list->children())
                out.push_back(qobject_cast<Control*>(n));
        }
        return out;
    }
    // Waits for loading to end, well or badly, so the state must be checked afterwards. On an idle
    // board it is true at once and therefore belongs after load_board().
    bool loaded() {
        return settle([&] { return board->state() != "loading"; });
    }
    // Reads the colour from the disc's own override and not from the theme, so the row needs a
    // flat box set under "panel".
    static Color disc_colour(Control* row) {
        auto* disc = row->find_child_of<PanelContainer>("Disc");
        auto box = std::dynamic_pointer_cast<StyleBoxFlat>(disc->stylebox_overrides.at("panel"));
        return box->bg_color;
    }
};

}  // namespace

TEST_F(BoardTest, LoadsTheBoardAndFillsTheOwnStanding) {
    // The last argument delays the reply, which leaves time to look at the loading state below.
    peer->on("GET", WEEK_SOLO,
             {{"top",
               {entry(1, {{{"id", 3}, {"name", "Kai"}}}, 5, 900),
                entry(2, {{{"id", 7}, {"name", "Peer"}}}, 3, 340)}},
              {"me", {{"rank", 12}, {"score", 340}}}},
             200, -1, 200);
    place();
    EXPECT_EQ(board->state(), "idle");
    EXPECT_TRUE(all_text().contains("Loading…")) << "before any load";
    board->load_board();
    EXPECT_EQ(board->state(), "loading");
    EXPECT_TRUE(all_text().contains("Loading…"));
    EXPECT_FALSE(board->find_child("Me")) << "no standing while loading";
    ASSERT_TRUE(loaded());
    EXPECT_EQ(board->state(), "ok");
    ASSERT_EQ(rows().size(), 2u);
    // The standing comes from "me" and not from the rows: it says rank 12, although the player's
    // entry in the list has rank 2.
    EXPECT_EQ(board->find_child_of<Label>("Me")->text(), "Your best: rank 12 with 340 points");
    EXPECT_EQ(rows()[0]->find_child_of<Label>("Score")->text(), "900");
    EXPECT_TRUE(texts(rows()[0]).contains("5 islands"));
    const auto calls = peer->calls_to(WEEK_SOLO);
    // A single call shows that placing the board sent no request by itself.
    ASSERT_EQ(calls.size(), 1u);
}

TEST_F(BoardTest, AnOwnRowIsHighlightedAndMarkedEvenInsideAParty) {
    place();
    board->show_data(
        {{"top",
          {entry(1, {{{"id", 3}, {"name", "Kai"}}, {{"id", 7.0}, {"name", "Peer"}}}, 2, 50),
           entry(2, {{{"id", 70}, {"name", "Other"}}, {{"id", 4}}}, 1, 20)}},
         {"me", nullptr}});
    frame();
    ASSERT_EQ(rows().size(), 2u);
    // One own player is enough to mark a party's row. The id arrives as 7.0 and still matches 7,
    // while 70 in the next row does not.
    EXPECT_EQ(rows()[0]->name(), "OwnRow");
    EXPECT_EQ(rows()[0]->find_child_of<Label>("Names")->text(), "Kai, Peer   (you)");
    EXPECT_EQ(rows()[1]->name(), "Row");
    // A player without a name is shown as a question mark and keeps the place in the party.
    EXPECT_EQ(rows()[1]->find_child_of<Label>("Names")->text(), "Other, ?");
    EXPECT_EQ(board->find_child_of<Label>("Me")->text(), "You're not on this board yet.");
}

TEST_F(BoardTest, RanksGetMedalDiscs) {
    place();
    board->show_data({{"top",
                       {entry(1, Json::array(), 0, 0),
                        entry(2, Json::array(), 0, 0),
                        entry(3, Json::array(), 0, 0),
                        entry(4, Json::array(), 0, 0),
                        {{"players", Json::array()}}}}});
    frame();
    // The first three ranks have colours of their own, and the fourth falls to sand. The last
    // entry has no rank at all and gets sand too.
    const std::vector<Color> want = {ExpLeaderboard::GOLD, ExpLeaderboard::SILVER,
                                     ExpLeaderboard::BRONZE, ExpLeaderboard::SAND,
                                     ExpLeaderboard::SAND};
    ASSERT_EQ(rows().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(disc_colour(rows()[i]), want[i]) << i;
    EXPECT_EQ(rows()[4]->find_child_of<Label>("Rank")->text(), "0") << "a missing rank reads 0";
}

TEST_F(BoardTest, AFailedRequestShowsOfflineWithARetryThatLoadsAgain) {
    // This failure is served for one call only, so the retry falls through to the reply set up
    // after it.
    peer->on("GET", WEEK_SOLO, {{"err", "server"}}, 500, 1);
    peer->on("GET", WEEK_SOLO, {{"me", nullptr}});
    place();
    board->load_board();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(board->state(), "offline");
    EXPECT_TRUE(all_text().contains("Can't reach the server"));
    // Without a reply nothing is known of the player's standing, so the line is left out rather
    // than saying that they are not on the board.
    EXPECT_FALSE(board->find_child("Me"));
    auto* retry = board->find_child_of<Button>("Retry");
    ASSERT_TRUE(retry);
    emit retry->pressed();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(board->state(), "ok");
    EXPECT_TRUE(all_text().contains("No runs on this board yet")) << "a reply without top";
    EXPECT_EQ(peer->calls_to(WEEK_SOLO).size(), 2u);
}

TEST_F(BoardTest, OnlyTheNewestLoadIsShownWhicheverReplyArrivesFirst) {
    struct Case {
        const char* what;
        int week_delay, all_delay;
    };
    // The delays are swapped between the two cases, so the week's reply once comes after the other
    // and once before it. The outcome must be the same.
    for (const Case c : {Case{"the older reply arrives last", 300, 0},
                         Case{"the older reply arrives first", 0, 300}}) {
        SCOPED_TRACE(c.what);
        // A new peer starts with no calls and no replies from the case before. It listens at an
        // address of its own, so base_url has to follow.
        peer = std::make_unique<devtest::ScriptedPeer>();
        net()->base_url = QString::fromStdString(peer->base_url());
        peer->on("GET", WEEK_SOLO, {{"top", {entry(1, {{{"name", "Weekly"}}}, 1, 10)}}}, 200, -1,
                 c.week_delay);
        peer->on("GET", ALL_SOLO, {{"top", {entry(1, {{{"name", "Forever"}}}, 1, 99)}}}, 200, -1,
                 c.all_delay);
        place();
        bool week_done = false;
        keep(board->load_board(), &week_done);
        // The week's request must have reached the server before the tab is pressed; only then are
        // two loads really under way at once.
        ASSERT_TRUE(settle([&] { return peer->calls_to(WEEK_SOLO).size() == 1; }));
        auto* all = board->find_child("Scope")->find_child_of<Button>("Tab_all");
        ASSERT_TRUE(all);
        emit all->pressed();
        EXPECT_EQ(board->scope, "all");
        EXPECT_EQ(board->state(), "loading");
        // Waits for the week's load to end as well, since a check made earlier would miss a late
        // reply that overwrites the newer board.
        ASSERT_TRUE(settle([&] { return week_done && board->state() == "ok"; }));
        EXPECT_TRUE(all_text().contains("Forever"));
        EXPECT_FALSE(all_text().contains("Weekly"));
        board->queue_free();
        frame();
    }
}

TEST_F(BoardTest, RepliesAfterShownDataOrAfterLeavingTheScreenAreDropped) {
    peer->on("GET", WEEK_SOLO, {{"top", {entry(1, {{{"name", "Late"}}}, 1, 10)}}}, 200, -1, 100);
    place();
    bool done = false;
    keep(board->load_board(), &done);
    // Shown while the request is still open, which must make its reply outdated.
    board->show_data({{"top", {entry(1, {{{"name", "Shown"}}}, 1, 5)}}});
    // The flag tells that the reply has been dealt with. The state would not do, as the shown data
    // has already taken it out of loading.
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_TRUE(all_text().contains("Shown"));
    EXPECT_FALSE(all_text().contains("Late"));

    done = false;
    keep(board->load_board(), &done);
    // Taken out of the tree but not freed, so its state can still be read once the reply is in.
    scene->remove_child(board);
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_EQ(board->state(), "loading") << "the reply found the widget gone";
    // The scene no longer owns the detached board, so the test frees it.
    delete board;
}

// The real development server, its board built from stored runs.
TEST_F(EndTest, TheDevelopmentServersBoardListsTheOwnRun) {
    devtest::DevServer server;
    ASSERT_TRUE(server.ok());
    net()->base_url = QString::fromStdString(server.base_url());
    net()->set_device_id("0e0d0e0d0e0d0e0d0e0d0e0d0e0d0e0d");
    bool logged = false;
    // The pointers are passed as parameters because a coroutine keeps those in its own frame.
    // Captures would live in this temporary lambda, which is gone before the login returns.
    [](Net* n, bool* done) -> QCoro::Task<void> {
        co_await n->login("Ann");
        *done = true;
    }(net(), &logged);
    ASSERT_TRUE(settle([&] { return logged; }));
    const int64_t me = to_int(net()->account.value("id", Json(0)));
    // A login that failed would leave no id, read as 0 here, and the own run would then be stored
    // for nobody.
    ASSERT_GT(me, 0);
    const devtest::Login other = server.login("0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", "Bo");
    ASSERT_TRUE(server.add_run("solo", 500, {other.account_id}, 3));
    // With 340 against 500 the own run has to come second: child 1 of the list and rank 2 in the
    // standing.
    ASSERT_TRUE(server.add_run("solo", 340, {me}, 2));

    auto* board = new ExpLeaderboard();
    scene->add_child(board);
    frame();
    board->load_board();
    ASSERT_TRUE(settle([&] { return board->state() != "loading"; }));
    ASSERT_EQ(board->state(), "ok");
    auto* list = board->find_child("List");
    ASSERT_EQ(list->child_count(), 2);
    EXPECT_EQ(list->child(1)->name(), "OwnRow");
    EXPECT_EQ(list->child(1)->find_child_of<Label>("Names")->text(), "Ann   (you)");
    EXPECT_EQ(list->child(0)->find_child_of<Label>("Score")->text(), "500");
    EXPECT_EQ(board->find_child_of<Label>("Me")->text(), "Your best: rank 2 with 340 points");
}

TEST_F(BoardTest, InAHostThatGivesOnlyWhatItAsksForTheRowsShowAndALongListScrolls) {
    // As a scrolling panel holds it: a column as tall as its content wants.
    auto* column = new VBoxContainer("Column");
    scene->add_child(column);
    board = new ExpLeaderboard();
    board->set_custom_minimum_size(QSizeF(900, 0));
    column->add_child(board);
    // The same board takes both lists in turn, so the second round also checks that it grows from
    // a short list to a long one.
    for (const int n : {2, 50}) {
        SCOPED_TRACE(n);
        Json top = Json::array();
        for (int i = 1; i <= n; ++i)
            top.push_back(entry(i, {{{"id", i}, {"name", "P"}}}, 1, 100 - i));
        board->show_data({{"top", top}});
        // The heights read below exist only after frames have laid out the new rows.
        frame();
        frame();
        auto* scroll = board->find_child_of<ScrollContainer>("Scroll");
        const double screen = tree().root()->visible_size().height();
        const double list = board->find_child_of<Control>("List")->size().height();
        // In a host that hands out no spare room a scrolling list could shrink to nothing, so the
        // height of a row itself is checked.
        EXPECT_GT(rows().front()->global_rect().height(), 40) << "the rows are there";
        EXPECT_GT(scroll->size().height(), 0);
        EXPECT_LE(scroll->size().height(), screen) << "a long list scrolls inside";
        // The long list is exempt because it is held to the screen's height and scrolls instead.
        if (n == 2) {
            EXPECT_GE(scroll->size().height(), list) << "a short one shows whole";
        }
    }
}
