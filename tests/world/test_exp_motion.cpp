// The avatar movement model on open ground and small fixtures.
#include "world/exp_motion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>

using namespace tavu;
using M = ExpMotion;

namespace {

// A map made of exceptions: a cell that is not listed lies at level 0, can be walked on, and has
// its surface 16 above 0 for each level.
struct Ground {
    std::map<std::pair<int, int>, int> levels;
    std::map<std::pair<int, int>, bool> blocked;
    // A height listed here replaces the one from the level. It moves the surface without turning
    // the step into a climb, because climbs are read from the levels.
    std::map<std::pair<int, int>, double> surfaces;
    double surface(Cell c) const {
        auto it = surfaces.find({c.x, c.y});
        return it == surfaces.end() ? 16.0 * level(c) : it->second;
    }
    int level(Cell c) const {
        auto it = levels.find({c.x, c.y});
        return it == levels.end() ? 0 : it->second;
    }
    bool walkable(Cell c) const {
        // The bounds keep searches for an unreachable cell small. A cell is blocked by having an
        // entry at all, whatever bool it holds.
        return std::abs(c.x) <= 30 && std::abs(c.y) <= 30 && !blocked.contains({c.x, c.y});
    }
};

// The model asks the ground through three callbacks that read the fixture's maps at each call, so
// a test can change the ground between steps.
class Motion : public ::testing::Test {
  protected:
    Ground ground;
    M m;
    void SetUp() override {
        m.level = [this](Cell c) { return ground.level(c); };
        m.surface = [this](Cell c) { return ground.surface(c); };
        m.walkable = [this](Cell c) { return ground.walkable(c); };
    }
    void place(Cell c) {
        // A next cell of (-1, -1) means the avatar stands still. The speed of 3000 units a second
        // makes a flat step of 1000 units last a third of a second.
        m.apply_server(c, {-1, -1}, 0, 3000);
        // Drops any blend left over from an earlier place, so that each test starts with the drawn
        // position on the cell.
        m.offset = {};
    }
};

}  // namespace

TEST_F(Motion, StepsTakeTheirProgressAndClimbsHaveTheirShape) {
    // One level up makes the step a climb: 1500 units instead of 1000.
    ground.levels[{1, 0}] = 1;
    place({0, 0});
    ASSERT_TRUE(m.predict({1, 0}));
    m.advance(0.25);
    EXPECT_TRUE(m.is_moving()) << "a climb takes 1500 units, half a second";
    EXPECT_DOUBLE_EQ(m.step_t(), 0.5);
    m.advance(0.25);
    EXPECT_FALSE(m.is_moving());
    EXPECT_EQ(m.cell, (Cell{1, 0}));
    EXPECT_EQ(m.landed, 1);

    ASSERT_TRUE(m.predict({2, 0}));
    // 750 of 1000 units, still under way. The next quarter second completes it, and landed gives
    // the change of level with its sign: 1 after the climb, -1 after this.
    m.advance(0.25);
    EXPECT_TRUE(m.is_moving()) << "a step down is as long as a flat one";
    m.advance(0.25);
    EXPECT_FALSE(m.is_moving());
    EXPECT_EQ(m.landed, -1);

    // The first 0.2 of a climb covers just 0.04 of the way, the rest is covered by 0.88, and the
    // avatar then stands on the far cell until the step ends. A flat step is even throughout.
    EXPECT_NEAR(M::step_s(0.1, true), 0.02, 1e-12) << "the crouch barely moves";
    EXPECT_NEAR(M::step_s(0.2, true), 0.04, 1e-12);
    EXPECT_DOUBLE_EQ(M::step_s(0.88, true), 1.0);
    EXPECT_DOUBLE_EQ(M::step_s(0.3, false), 0.3);
    EXPECT_DOUBLE_EQ(M::step_z(0, 40, 0.1), 0) << "no lift while crouching";
    // 0.54 is the middle between 0.2 and 0.88, where the rise happens: half of 40 is 20, and the
    // jump's arc adds its full 32.
    EXPECT_NEAR(M::step_z(0, 40, 0.54), 20 + 32, 1e-9) << "mid-climb: half way plus the arc";
    EXPECT_DOUBLE_EQ(M::step_z(0, 40, 0.9), 40);
    // A step down keeps its height until 0.4 and is on the ground by 0.8.
    EXPECT_DOUBLE_EQ(M::step_z(40, 0, 0.4), 40);
    // Half way through the drop a quarter of the 40 is lost, as in a fall that gathers speed, and
    // a small arc adds 8: 38 in all.
    EXPECT_NEAR(M::step_z(40, 0, 0.6), 40 - 10 + 8, 1e-9);
    EXPECT_NEAR(M::step_z(40, 0, 0.8), 0, 1e-9);
    // Sampled a hair before the crouch ends, where the squash is strongest; in the air the scale
    // is back to 1.
    const QPointF crouch = M::squash(0.2 - 1e-12, true, false);
    EXPECT_NEAR(crouch.x(), 1.14, 1e-6);
    EXPECT_NEAR(crouch.y(), 0.84, 1e-6);
    EXPECT_EQ(M::squash(0.5, true, false), QPointF(1, 1));
    // A step down squashes on landing, a flat step not at all. The two flags after the time say
    // whether the step goes up or down.
    EXPECT_NEAR(M::squash(0.9, false, true).y(), 0.9, 1e-9);
    EXPECT_EQ(M::squash(0.9, false, false), QPointF(1, 1));
}

TEST_F(Motion, DrawingRowAndGroundFollowTheStep) {
    place({1, 1});
    // A row is x + y. Going back, the avatar keeps the front row for the first half of the step,
    // so the cell it is still standing on does not cover it.
    ASSERT_TRUE(m.predict({1, 0}));  // towards the back: row 2 to row 1
    m.advance(0.4 / 3);
    EXPECT_EQ(m.sort_row(), 2);
    // 400 units and then 100 more reach the middle; the tiny extra keeps rounding from leaving it
    // just short.
    m.advance(0.1 / 3 + 1e-9);
    EXPECT_EQ(m.sort_row(), 1) << "from half way";
    m.advance(1);
    ASSERT_TRUE(m.predict({1, 1}));  // forwards: the larger row at once
    m.advance(0.01);
    EXPECT_EQ(m.sort_row(), 2);

    // The shadow's ground: the nearest cell, halves rounded away from zero.
    ground.surfaces[{-1, 1}] = 32;
    // The levels stay at 0, so these heights change the ground without making the steps climbs.
    ground.surfaces[{0, 1}] = 8;
    m.advance(1);
    // At 2000 units a second a quarter second is exactly 500 units, so the position is an exact
    // half and the rounding itself is tested.
    m.spd = 2000;
    ASSERT_TRUE(m.predict({0, 1}));
    m.advance(0.25);
    ASSERT_DOUBLE_EQ(m.pos().x(), 0.5);
    // x = 0.5 counts as cell 1, whose surface is 0; rounding down would give the 8 of cell 0.
    EXPECT_DOUBLE_EQ(m.ground_z(), 0) << "0.5 rounds to 1";
    m.advance(1);
    ASSERT_TRUE(m.predict({-1, 1}));
    m.advance(0.25);
    ASSERT_DOUBLE_EQ(m.pos().x(), -0.5);
    // Rounding halves upwards instead would pick cell 0 and its 8.
    EXPECT_DOUBLE_EQ(m.ground_z(), 32) << "-0.5 rounds to -1";
}

TEST_F(Motion, PathSearchOrderEdgesAndCap) {
    auto open = [](Cell) { return true; };
    // Of two equally short ways the one through x comes first. The path leaves out the start and
    // ends with the target.
    EXPECT_EQ(M::find_path({0, 0}, {1, 1}, open), (std::vector<Cell>{{1, 0}, {1, 1}}));
    EXPECT_TRUE(M::find_path({3, 3}, {3, 3}, open).empty());
    // The target has to be walkable too, since the whole column x = 1 is closed here.
    EXPECT_TRUE(M::find_path({0, 0}, {1, 0}, [](Cell c) { return c.x != 1; }).empty());
    // An unset walk function yields no path instead of being called, which would throw.
    EXPECT_TRUE(M::find_path({0, 0}, {2, 0}, M::WalkFn{}).empty());
    const auto from_wall =
        M::find_path({0, 0}, {0, 2}, [](Cell c) { return c.x != 0 || c.y != 0; });
    EXPECT_EQ(from_wall, (std::vector<Cell>{{0, 1}, {0, 2}})) << "the start is never tested";

    // A target walled in on open ground: the search gives up instead of filling memory.
    auto walled = [](Cell c) {
        // Closes the four neighbours of (5, 5) but not the cell itself. The plane around them has
        // no edge, so without a cap the search would go on spreading.
        const int d = std::abs(c.x - 5) + std::abs(c.y - 5);
        return d != 1;
    };
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(M::find_path({0, 0}, {5, 5}, walled).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST_F(Motion, FirstServerPositionPlacesExactly) {
    // Nothing was shown before, so there is nothing to blend from: the position is taken over
    // without an offset or a counted correction.
    m.apply_server({4, 2}, {5, 2}, 400, 2000);
    EXPECT_EQ(m.cell, (Cell{4, 2}));
    EXPECT_EQ(m.path, (std::vector<Cell>{{5, 2}}));
    EXPECT_DOUBLE_EQ(m.prog, 400);
    EXPECT_DOUBLE_EQ(m.spd, 2000);
    EXPECT_EQ(m.offset, QPointF());
    EXPECT_EQ(m.corrections, 0);
    m.apply_server({4, 2}, {5, 2}, 400, 0);
    EXPECT_DOUBLE_EQ(m.spd, 2000) << "a speed of 0 keeps the speed";
}

TEST_F(Motion, CorrectionsBlendJumpOrPassUnnoticed) {
    struct Case {
        double prog;
        bool blends;
        int counted;
    };
    // From standing at (0, 0) to walking (1, 0) → (2, 0) with some progress: 1 + prog / 1000.
    const Case cases[] = {{200, true, 1}, {600, false, 0}};
    // 1.2 cells are blended and counted, 1.6 are jumped without either.
    for (const Case& c : cases) {
        M fresh;
        // The level and surface callbacks stay unset in this model, and its steps then count as
        // flat.
        fresh.walkable = m.walkable;
        // This first position merely places the avatar; the second one is the correction under
        // test.
        fresh.apply_server({0, 0}, {-1, -1}, 0, 3000);
        fresh.apply_server({1, 0}, {2, 0}, c.prog, 3000);
        EXPECT_EQ(fresh.corrections, c.counted) << c.prog;
        if (c.blends) {
            // The offset is the old drawn position minus the new one, 0 - 1.2, so the avatar
            // appears to stay where it was.
            EXPECT_NEAR(fresh.offset.x(), -1.2, 1e-9);
            EXPECT_NEAR(fresh.visual_pos().x(), 0, 1e-9) << "no visible jump";
            // Half of the 0.15 s leaves half of the offset: it shrinks evenly.
            fresh.advance(0.075);
            EXPECT_NEAR(fresh.offset.x(), -0.6, 1e-9);
            fresh.advance(0.075 + 1e-9);
            EXPECT_EQ(fresh.offset, QPointF()) << "gone after 0.15 s";
        } else {
            EXPECT_EQ(fresh.offset, QPointF());
        }
    }
    place({0, 0});
    // 5 units are 0.005 cells, too little to be worth a blend.
    m.apply_server({0, 0}, {1, 0}, 5, 3000);
    EXPECT_EQ(m.corrections, 0) << "under 0.01 cells";
}

TEST_F(Motion, ARemoteAvatarGuessesOneStepOnAndWaits) {
    m.apply_server({0, 0}, {1, 0}, 0, 3000);
    m.advance(0.5);  // 1500 units: arrives with 500 over
    // Of the 1500 units 1000 finish the step. The avatar then guesses that it goes straight on,
    // and the rest is cut to 350 so that a wrong guess costs little.
    EXPECT_EQ(m.cell, (Cell{1, 0}));
    EXPECT_TRUE(m.guess);
    EXPECT_EQ(m.path, (std::vector<Cell>{{2, 0}}));
    EXPECT_DOUBLE_EQ(m.prog, 350) << "35 % of the guessed step";
    m.advance(1);
    EXPECT_DOUBLE_EQ(m.prog, 350);
    // A progress of -1 and a speed of 0 both mean that the server gives no value, so the model
    // keeps its own.
    m.apply_server({1, 0}, {2, 0}, -1, 0);
    EXPECT_FALSE(m.guess);
    EXPECT_DOUBLE_EQ(m.prog, 350) << "confirmed: progress kept when the server gives none";
    EXPECT_EQ(m.corrections, 0);

    // 350 + 1500 units finish the step to (2, 0), and the avatar is already on a fresh guess
    // towards (3, 0) when the stop arrives.
    m.advance(0.5);
    EXPECT_EQ(m.cell, (Cell{2, 0}));
    m.apply_server({2, 0}, {-1, -1}, 0, 0);  // the server says it stopped
    EXPECT_FALSE(m.is_moving());
    EXPECT_EQ(m.corrections, 1) << "pulled back with a blend";
    // It was drawn ahead of (2, 0), so the offset points forwards and shrinks back to the cell.
    EXPECT_GT(m.offset.x(), 0);

    // No guess into a higher or unwalkable cell.
    ground.levels[{4, 0}] = 1;
    m.apply_server({2, 0}, {3, 0}, 0, 0);
    m.advance(0.34);
    EXPECT_EQ(m.cell, (Cell{3, 0}));
    EXPECT_FALSE(m.is_moving());
    ground.blocked[{4, 1}] = true;
    // 900 units plus 300 from the next 0.1 s reach (4, 2), with the blocked (4, 1) straight ahead.
    m.apply_server({4, 3}, {4, 2}, 900, 0);
    m.advance(0.1);
    EXPECT_EQ(m.cell, (Cell{4, 2}));
    EXPECT_FALSE(m.is_moving()) << "nor into an unwalkable one";
}

TEST_F(Motion, PredictionsSpeedUpOrEaseOffAgainstTheServer) {
    // The cell, its next cell and the progress give the server's place: 0.5, 1.9 and 1.0 against
    // the own 1.5.
    struct Case {
        const char* what;
        Cell c, nxt;
        double sprog, rate;
    };
    // Own place after 1500 units towards (5, 0): cell (1, 0) plus half a step, 1.5.
    const Case cases[] = {
        {"1.0 ahead", {0, 0}, {1, 0}, 500, 0.84},
        {"0.4 behind", {1, 0}, {2, 0}, 900, 1.18},
        {"0.5 ahead", {1, 0}, {2, 0}, 0, 1.0},
    };
    for (const Case& c : cases) {
        M fresh;
        fresh.walkable = m.walkable;
        fresh.apply_server({0, 0}, {-1, -1}, 0, 3000);
        ASSERT_TRUE(fresh.predict({5, 0}));
        fresh.advance(0.5);
        ASSERT_DOUBLE_EQ(fresh.step_t(), 0.5);
        fresh.apply_server(c.c, c.nxt, c.sprog, 0);
        // Small differences change the pace instead of the position: slower when ahead, faster
        // when behind. Half a step ahead is normal, because the server's word arrives late.
        EXPECT_NEAR(fresh._rate, c.rate, 1e-9) << c.what;
        EXPECT_TRUE(fresh.predicted) << c.what << ": the local walk goes on";
        EXPECT_EQ(fresh.cell, (Cell{1, 0})) << c.what;
        const double p0 = fresh.prog;
        fresh.advance(0.1);
        // 0.1 s is 300 units before the rate: 252, 354 or 300. From 500 none of them reaches 1000,
        // so the progress stays within one step and can be subtracted.
        EXPECT_NEAR(fresh.prog - p0, 300 * c.rate, 1e-6) << c.what;
    }
}

TEST_F(Motion, AWalkThatTurnsBackIsMatchedAtItsLatestPass) {
    // Over (1, 0) and (2, 0), back to (0, 0), and out again: the server's (1, 0) -> (2, 0)
    // is both the first step in the history and the one under way now.
    place({1, 0});
    // Walks all the way and then has the server confirm the stop, which ends the prediction but
    // leaves the history of the walk in place.
    auto walk_to = [this](Cell to) {
        ASSERT_TRUE(m.predict(to));
        // Leaves the loop after 2 s at the latest, so a walk that gets stuck fails the check below
        // instead of hanging.
        for (int i = 0; i < 40 && m.is_moving(); ++i) m.advance(0.05);
        m.apply_server(to, {-1, -1}, 0, 0);
        ASSERT_EQ(m.cell, to);
    };
    walk_to({2, 0});
    walk_to({0, 0});
    ASSERT_TRUE(m.predict({2, 0}));
    m.advance(0.5);
    ASSERT_EQ(m.cell, (Cell{1, 0}));
    // A tenth of a step behind the prediction: close enough to walk on unchanged.
    m.apply_server({1, 0}, {2, 0}, 400, 0);
    EXPECT_EQ(m.corrections, 0);
    EXPECT_DOUBLE_EQ(m.prog, 500);
    EXPECT_TRUE(m.predicted);
    EXPECT_DOUBLE_EQ(m._rate, 1.0);
}

TEST_F(Motion, APredictionTooFarOffRestartsFromTheServersCell) {
    place({0, 0});
    ASSERT_TRUE(m.predict({5, 0}));
    m.advance(0.5);
    // 0.2 against 1.5 is too much to make up by pace, so the path is planned again from the
    // server's cell to the same target.
    m.apply_server({0, 0}, {1, 0}, 200, 0);  // 1.3 steps behind the prediction
    EXPECT_DOUBLE_EQ(m._rate, 1.0);
    EXPECT_EQ(m.cell, (Cell{0, 0}));
    EXPECT_EQ(m.path.back(), (Cell{5, 0})) << "still heading for the target";
    EXPECT_TRUE(m.predicted);
    EXPECT_DOUBLE_EQ(m.prog, 200);
    EXPECT_EQ(m.corrections, 1) << "blended back, 1.3 cells";

    // Far behind, out of the history: re-planned from the server's cell, without a blend.
    M far;
    far.walkable = m.walkable;
    far.apply_server({0, 0}, {-1, -1}, 0, 3000);
    ASSERT_TRUE(far.predict({20, 0}));
    // 8000 units, eight cells ahead of what the server reports; too far to blend.
    far.advance(8.0 / 3);
    far.apply_server({0, 0}, {1, 0}, 0, 0);
    EXPECT_EQ(far.cell, (Cell{0, 0}));
    EXPECT_EQ(far.path.back(), (Cell{20, 0}));
    EXPECT_EQ(far.corrections, 0) << "a jump";

    // Standing at the target ends the prediction.
    M done;
    done.walkable = m.walkable;
    done.apply_server({0, 0}, {-1, -1}, 0, 3000);
    ASSERT_TRUE(done.predict({1, 0}));
    // More than enough time for the single step, so the avatar stands at its target when the
    // server confirms it.
    done.advance(1);
    done.apply_server({1, 0}, {-1, -1}, 0, 0);
    EXPECT_FALSE(done.predicted);
    EXPECT_EQ(done.target, (Cell{-1, -1}));
}

TEST_F(Motion, PredictRefusesUnreachableCellsAndMayStopAtItsOwnCell) {
    place({0, 0});
    ground.blocked[{3, 3}] = true;
    // The refusal must leave the state alone: no prediction is under way afterwards.
    EXPECT_FALSE(m.predict({3, 3}));
    EXPECT_FALSE(m.predicted);
    ASSERT_TRUE(m.predict({2, 0}));
    // 600 units into the first step. The cell last reached is still (0, 0), so asking for it means
    // stopping and going back 0.6 of a cell with a blend.
    m.advance(0.2);
    EXPECT_TRUE(m.predict({0, 0})) << "back to the cell last reached";
    EXPECT_FALSE(m.is_moving());
    EXPECT_DOUBLE_EQ(m.prog, 0);
    EXPECT_EQ(m.corrections, 1) << "the step under way is blended back";
}
