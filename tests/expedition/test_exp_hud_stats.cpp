/*
 * Feeds server messages through the client and reads the counters that ExpHudStats keeps from
 * them: digs with their hints, chat, flares, keys and the distance walked. Player 2 is the one
 * counted for, and player 5 is a mate whose deeds must mostly leave the counters alone. Order
 * matters, since a hint counts only after the player's dig of that cell, and a walk is measured
 * from the snapshot before. The counters last for the whole run, the dug cells for one island.
 */
#include "end_fixture.hpp"
#include "expedition/exp_hud_stats.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class StatsTest : public EndTest {
  protected:
    std::unique_ptr<ExpHudStats> stats;
    void SetUp() override {
        EndTest::SetUp();
        // Made before the run begins, so it meets the start of the first island just as it later
        // meets that of the next.
        stats = std::make_unique<ExpHudStats>(client());
        start_run(2, Json::array({{{"id", 2}, {"name", "Ann"}}, {{"id", 5}, {"name", "Bo"}}}));
    }
    // The time is the same in every call, so the distance can only come from the order of the
    // snapshots and their cells.
    void snap_at(const Json& cell) {
        msg("exp.snap", {{"t", 2000}, {"players", Json::array({{{"id", 2}, {"cell", cell}}})}});
    }
};

}  // namespace

TEST_F(StatsTest, DigsCountForThePlayerNamedInByAndHintsOnlyForCellsTheyDugFirst) {
    ev({{"kind", "hint"}, {"cell", {6, 6}}, {"heat", "hot"}});  // before its dig
    ev({{"kind", "dug"}, {"cell", {3, 3}}, {"by", {2.0}}});
    ev({{"kind", "dug"}, {"cell", {6, 6}}, {"by", {5, 2}}});
    ev({{"kind", "dug"}, {"cell", {8, 8}}, {"by", {5}}});
    ev({{"kind", "dug"}, {"cell", {9, 9}}, {"by", {2.5}}});
    // The two are {3,3}, where the id came as 2.0, and {6,6}, dug together with player 5. An id of
    // 2.5 is nobody's and is not rounded to 2.
    EXPECT_EQ(stats->digs, 2);

    ev({{"kind", "hint"}, {"cell", {3, 3}}, {"heat", "hot"}});
    ev({{"kind", "hint"}, {"cell", {6, 6}}, {"heat", "warm"}});
    ev({{"kind", "hint"}, {"cell", {3, 3}}});                   // no heat reads as cold
    ev({{"kind", "hint"}, {"cell", {8, 8}}, {"heat", "hot"}});  // someone else's dig
    ev({{"kind", "hint"}, {"cell", {3, 3}}, {"heat", "scorching"}});
    // Three of the six hints count: {3,3} as hot, {6,6} as warm and {3,3} again as cold for want
    // of a heat. The hint ahead of its dig, the one for the mate's cell and the unknown heat add
    // nothing, not even to cold.
    EXPECT_EQ(stats->wrong.hot, 1);
    EXPECT_EQ(stats->wrong.warm, 1);
    EXPECT_EQ(stats->wrong.cold, 1);
    EXPECT_EQ(stats->wrong_total(), 3);

    start_run(2, Json::array(), {{"t0", 90000}});  // the next island of an endless run
    ev({{"kind", "hint"}, {"cell", {3, 3}}, {"heat", "hot"}});
    EXPECT_EQ(stats->wrong.hot, 1) << "a cell dug on the last island is not one of this one's";
    EXPECT_EQ(stats->digs, 2) << "the run's digs stay";

    // A key event names its finder as a bare number, where a dig has a list; a whole number
    // written as 2.0 matches here too.
    ev({{"kind", "key"}, {"by", 2.0}, {"key", "key_sea"}});
    ev({{"kind", "key"}, {"by", 5}, {"key", "key_crab"}});
    EXPECT_EQ(stats->keys, 1);
}

TEST_F(StatsTest, MessagesFromOthersCountParrotAndGarbledAndOnlyOwnFlaresCount) {
    msg("exp.msg", {{"kind", "chat"},
                    {"phrase", "qc.here"},
                    {"from", 5},
                    {"via_parrot", true},
                    {"garbled", true}});
    msg("exp.msg", {{"kind", "chat"},
                    {"phrase", "qc.here"},
                    {"from", 5},
                    {"via_parrot", 1},
                    {"garbled", false}});
    msg("exp.msg", {{"kind", "chat"}, {"phrase", "qc.here"}, {"from", 5}, {"via_parrot", "yes"}});
    msg("exp.msg", {{"kind", "chat"},
                    {"phrase", "qc.here"},
                    {"from", 2},
                    {"via_parrot", true},
                    {"garbled", true}});
    msg("exp.msg", {{"kind", "flare"}, {"from", 2.0}, {"color", "red"}});
    msg("exp.msg", {{"kind", "flare"}, {"from", 5}, {"color", "red"}});
    // A flag of true and one of 1 both count, the word "yes" does not. The player's own message is
    // left out although it carries both marks.
    EXPECT_EQ(stats->parrot, 2);
    EXPECT_EQ(stats->garbled, 1);
    EXPECT_EQ(stats->flares, 1);
}

TEST_F(StatsTest, DistanceAddsWalksOfAtMostThreeCellsBetweenSnapshots) {
    snap_at({1, 1});
    EXPECT_EQ(stats->distance, 0) << "the first snapshot only sets the start";
    // One cell across and two down make 3, the longest move that still counts as a walk.
    snap_at({2, 3});
    EXPECT_EQ(stats->distance, 3);
    snap_at({6, 3});
    EXPECT_EQ(stats->distance, 3) << "four cells at once is no walk";
    snap_at({6, 4});
    EXPECT_EQ(stats->distance, 4) << "counted on from where the jump landed";
    // Only the mate is in this snapshot, so the player's last cell stays {6,4} and the next step
    // adds 1.
    msg("exp.snap", {{"t", 3000}, {"players", Json::array({{{"id", 5}, {"cell", {0, 0}}}})}});
    snap_at({6, 5});
    EXPECT_EQ(stats->distance, 5) << "a snapshot without the player changes nothing";
}

TEST_F(StatsTest, LinesAreTheSevenRowsInOrderWithTheEmptyDigsByHeat) {
    stats->digs = 4;
    // In the order hot, warm, cold; the row shows their sum, 3, ahead of the three parts.
    stats->wrong = {1, 2, 0};
    stats->parrot = 3;
    stats->garbled = 1;
    stats->flares = 2;
    stats->keys = 1;
    stats->distance = 57;
    const auto lines = stats->lines();
    // Asserted rather than expected, because the loop below reads seven entries by index.
    ASSERT_EQ(lines.size(), 7);
    const QStringList labels = {"Digs",   "Empty digs", "Parrot messages", "Garbled messages",
                                "Flares", "Keys found", "Steps walked"};
    const QStringList values = {"4", "3  (hot 1 / warm 2 / cold 0)", "3", "1", "2", "1", "57"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(lines[i].first, labels[i]);
        EXPECT_EQ(lines[i].second, values[i]);
    }
}
