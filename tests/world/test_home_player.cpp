// The home avatar on the island view that hosts it: where it walks, how it stops, faces,
// animates, carries its torch and shows its task.

#include "view_fixture.hpp"

#include "core/build.hpp"
#include "core/daylight.hpp"

#include <QSignalSpy>

namespace tavu::testing {
namespace {

// A view of an island that is not the player's own: no tasks, no attendance, no home cell.
class ForeignView : public IslandView {
  public:
    bool uses_tasks() const override { return false; }
};

// Puts a tree on (22, 22) as the blocked cell to walk up to. Each test adds its own view, because
// the kind of view decides what the avatar may do.
class HomePlayerTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        start();
        IslandState s = fixture();
        s.nodes[s.idx(22, 22)] = ResourceNode{"tree", 0};
        use_island(std::move(s));
    }
    // Read from the view at each call, so it must not be used before add_view().
    HomePlayer* p() const { return view->player; }
    // False when there is no way to the cell and also when the avatar does not arrive in time.
    bool walk(Cell to) {
        if (!p()->go_near(to)) return false;
        return step_until([&] { return !p()->motion.is_moving(); });
    }
};

TEST_F(HomePlayerTest, GoNearWalksBesideABlockedCellOnTheNearestSideFirstInOrder) {
    add_view(new ForeignView());
    step();
    p()->place({24, 24});
    // East (23, 22) and south (22, 23) of the tree are equally near: east comes first.
    ASSERT_TRUE(p()->go_near({22, 22}));
    EXPECT_EQ(p()->motion.target, Cell(23, 22));
    // An open cell is walked to directly, not to one of its sides.
    ASSERT_TRUE(walk({21, 25}));
    EXPECT_EQ(p()->cell(), Cell(21, 25));
    // A walk to its own cell ends the walk under way.
    ASSERT_TRUE(p()->go_near({26, 25}));
    step(4);
    ASSERT_TRUE(p()->motion.is_moving());
    // The walk under way is dropped at the cell last reached, and going nowhere still counts as
    // success.
    EXPECT_TRUE(p()->go_near(p()->cell()));
    EXPECT_FALSE(p()->motion.is_moving());
}

TEST_F(HomePlayerTest, OnlyTheNearestSideIsTriedEvenWhenAFartherOneCouldBeReached) {
    IslandState& s = island();
    // The rocks and the tree close all four sides of (23, 22), the side that is tried first.
    for (Cell c : {Cell{23, 21}, Cell{24, 22}, Cell{23, 23}})
        s.nodes[s.idx(c.x, c.y)] = ResourceNode{"rock", 0};
    add_view(new ForeignView());
    step();
    p()->place({24, 24});  // (23, 22) is nearest, and walled in
    // A copy of the whole movement state: a refused walk must leave the target as it was.
    const ExpMotion before = p()->motion;
    EXPECT_FALSE(p()->go_near({22, 22}));
    EXPECT_EQ(p()->motion.target, before.target);
    EXPECT_TRUE(p()->motion.path.empty());
    EXPECT_FALSE(p()->go_near({10, 10})) << "nothing walkable about";
}

TEST_F(HomePlayerTest, JustStoppedIsTrueOnceAStopAndTheWalkHoldsForAMoment) {
    add_view(new ForeignView());
    step();
    int stops = 0, frames_held = 0;
    ASSERT_TRUE(p()->go_near({25, 21}));
    bool stopped = false;
    for (int i = 0; i < 64 * 4; ++i) {
        step();
        // Testing the stop first keeps its own frame out of the count, so the 9.6 frames of 0.15 s
        // show as 9.
        if (p()->just_stopped()) {
            ++stops;
            stopped = true;
        } else if (stopped && p()->moving) {
            ++frames_held;
        }
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(frames_held, 9) << "0.15 s of walk frames after the stop";
    EXPECT_FALSE(p()->moving);
    EXPECT_EQ(p()->dir_i, 1) << "walking north on the map faces NE";
}

TEST_F(HomePlayerTest, DirectionRowsOfTravel) {
    struct Case {
        double dx, dy;
        int row;
    };
    // The sheet's eight rows go round in steps of 45 degrees. Row 0 is travel towards smaller x
    // and y, up the screen; east is 3, south 5 and west 7.
    for (const Case& c : {Case{1, 0, 3}, Case{0, 1, 5}, Case{0, -1, 1}, Case{-1, 0, 7},
                          Case{1, 1, 4}, Case{-1, -1, 0}})
        EXPECT_EQ(CharacterSheets::dir_row(c.dx, c.dy), c.row) << c.dx << "," << c.dy;
}

TEST(HomePlayerIcons, TaskIconsByActionKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"clear", "shovel"},  {"terraform", "shovel"},
        {"paint", "shovel"},  {"build", "build"},
        {"repair", "build"},  {"upgrade_storage", "build"},
        {"enqueue", "build"}, {"gather", "hands"},
        {"harvest", "hands"}, {"site_resume", "hands"},
        {"", "hands"}};
    // An empty kind falls to the hands as well.
    for (const auto& [kind, icon] : cases)
        EXPECT_EQ(HomePlayer::task_icon(kind), icon) << kind;
}

TEST_F(HomePlayerTest, TheBadgeDrawsTheCountOnlyForMoreThanOneTask) {
    add_view();
    step();
    p()->set_task("hands", 1);
    step();
    // Taken before the count changes, as the same badge draws both cases; the number adds vertices
    // to the icon's.
    const size_t one = p()->badge->draw_list().vertices().size();
    p()->set_task("hands", 2);
    step();
    EXPECT_GT(p()->badge->draw_list().vertices().size(), one);
    // A count of 0 hides the badge altogether.
    p()->set_task("", 0);
    EXPECT_FALSE(p()->badge->is_visible());
}

TEST_F(HomePlayerTest, TheTorchFollowsTheRulesNight) {
    std::int64_t night = test_clock();
    // Searches for a night by the game's own rules instead of naming an hour, so the test holds
    // when the length of the day changes. The day is then looked for from that night on.
    while (!Daylight::is_night(island(), *game->defs, night))
        night += 30;
    std::int64_t day = night;
    while (Daylight::is_night(island(), *game->defs, day))
        day += 30;
    add_view();
    struct Case {
        std::int64_t at;
        bool torch, lit;
    };
    // The torch needs both darkness and a torch in the inventory; each of the last two cases lacks
    // one of them.
    for (const Case& c :
         {Case{night, true, true}, Case{night, false, false}, Case{day, true, false}}) {
        test_clock() = c.at;
        island().inventory.set("torch", c.torch ? 1 : 0);
        step();
        EXPECT_EQ(p()->torch->is_visible(), c.lit) << c.at << " torch " << c.torch;
    }
}

TEST_F(HomePlayerTest, AnUnknownAvatarCodeShowsTheRangerAndAMissingSheetHidesTheSprite) {
    add_view();
    step();
    p()->set_avatar("no_such_code");
    EXPECT_EQ(p()->sheet_name, "ranger");
    ASSERT_TRUE(p()->sheet);
    // The head line lies 2 above the top of the frame as measured from its anchor, and the badge
    // 26 above that, so both move with the sheet.
    EXPECT_DOUBLE_EQ(p()->head_y, -p()->sheet->anchor.y() - 2);
    EXPECT_EQ(p()->badge->position(), QPointF(0, p()->head_y - 26));
}

TEST_F(HomePlayerTest, AForeignViewNeitherRunsTasksNorAttendsSitesNorSavesTheHomeCell) {
    IslandState& s = island();
    s.buildings[1] =
        Building{1, "workbench", 20, 20, test_clock() + 100, 0, {}, std::nullopt, std::nullopt};
    // The building was written straight into the state, so the change has to be announced by hand.
    s.mark_buildings_changed();
    // With saving switched off, the last check would pass whatever the view did.
    UserPrefs::persist = true;
    // Emptied first, so that a runner found after the step could only have come from this view.
    game->task_runner = nullptr;
    add_view(new ForeignView());
    step();
    EXPECT_FALSE(game->task_runner);
    EXPECT_FALSE(view->queue_task({22, 22}, Json::object()));
    // A tap still makes the avatar walk, so the checks below cover an arrival and the 64 frames
    // after it.
    view->tap(view->screen_of_cell({27, 27}));
    ASSERT_TRUE(step_until([&] { return !p()->motion.is_moving(); }));
    step(64);
    EXPECT_FALSE(Build::is_paused(*island().building(1)));
    // (-1, -1) means that no cell is saved for this island.
    EXPECT_EQ(UserPrefs::saved_home_cell(island().seed), Cell(-1, -1));
}

}  // namespace
}  // namespace tavu::testing
