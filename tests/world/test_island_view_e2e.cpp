// The walk-then-act road end to end: the real session (offline, on a fixed clock, saving
// nothing) and a real island view in a headless tree stepped at 1/64 s on a small island.

#include "view_fixture.hpp"

#include "core/build.hpp"
#include "core/sim.hpp"
#include "engine/controls.hpp"
#include "world/camera_rig.hpp"

#include <QSignalSpy>

namespace tavu::testing {
namespace {

Json gather_at(Cell c) {
    return Json{{"t", "gather"}, {"x", c.x}, {"y", c.y}};
}

// Each test starts with the avatar at (25, 25) and a fresh tree on either side of it, and the
// walks and frame counts below depend on that start. One step() is 1/64 s of frame time; the
// session's clock stands still until a test moves it.
class IslandViewE2E : public ViewTest {
  protected:
    const Cell tree_a{22, 25};
    const Cell tree_b{27, 21};

    void SetUp() override {
        ViewTest::SetUp();
        // Nothing listens there: an operation sent online never gets an answer.
        start({"--no-save", "--offline", "--server=http://127.0.0.1:9"});
        IslandState s = fixture();
        s.nodes[s.idx(tree_a.x, tree_a.y)] = ResourceNode{"tree", 0};
        s.nodes[s.idx(tree_b.x, tree_b.y)] = ResourceNode{"tree", 0};
        s.inventory.set("wood", 20);
        use_island(std::move(s));
        tree->change_scene_to(new IslandView());
        // The scene change takes effect in a frame, so the view is fetched from the tree only
        // after this step.
        step();
        view = qobject_cast<IslandView*>(tree->current_scene());
        ASSERT_TRUE(view);
        ASSERT_EQ(view->player->cell(), Cell(25, 25));
    }

    bool moving() const { return view->player->motion.is_moving(); }
    std::int64_t wood() const { return Sim::count(island(), "wood"); }
    const ResourceNode* node(Cell c) const { return island().node_at(c.x, c.y); }
    // A gathered node stays in the island, so a missing node does not count as gathered here.
    bool gathered(Cell c) const { return node(c) && node(c)->r > 0; }

    // A workbench site at (20, 20), placed as the player places one, with the avatar beside it.
    std::int64_t build_site() {
        // Returns the new site's uid, or 0 as soon as a step fails, which is why callers assert a
        // value above 0 before going on. The spy has to exist before the tap, since it records
        // only later signals.
        QSignalSpy confirmed(view, &IslandView::placement_confirmed);
        view->camera->set_position(view->cell_local({21, 21}));
        view->begin_placement("workbench");
        // One tap is enough: with the camera on (21, 21) the ghost starts with its top at (20,
        // 20), so the tapped cell is already inside it.
        view->tap(view->screen_of_cell({20, 20}));
        if (confirmed.count() != 1) return 0;
        const Cell top = confirmed[0][1].value<Cell>();
        const auto r = game->act_at(
            top, Json{{"t", "build"}, {"def", "workbench"}, {"x", top.x}, {"y", top.y}});
        if (!r.queued) return 0;
        // The build is a queued task, so the building exists only once the avatar has walked there
        // and acted.
        if (!step_until([&] { return view->pending_tasks() == 0; })) return 0;
        // Taking the first one is right only while the island has no other workbench.
        const auto b = island().buildings_of("workbench");
        return b.empty() ? 0 : b.front()->uid;
    }
};

TEST_F(IslandViewE2E, ATapWalksTheAvatarAndIsAnnouncedOnce) {
    QSignalSpy tapped(view, &IslandView::cell_tapped);
    view->tap(view->screen_of_cell({22, 22}));
    // The signal comes with the tap itself, before the walk; the second count after arrival shows
    // that stopping does not announce the cell again.
    ASSERT_EQ(tapped.count(), 1);
    EXPECT_EQ(tapped[0][0].value<Cell>(), Cell(22, 22));
    EXPECT_TRUE(moving());
    ASSERT_TRUE(step_until([&] { return !moving(); }));
    EXPECT_EQ(view->player->cell(), Cell(22, 22));
    EXPECT_EQ(tapped.count(), 1);
}

// A point on a drawn picture, as fractions of its width and height from its top-left corner.
QPointF on_picture(const QRectF& r, double fx, double fy) {
    return {r.x() + fx * r.width(), r.y() + fy * r.height()};
}

TEST_F(IslandViewE2E, ATapOnWhatIsDrawnSelectsItAndEmptySpaceFallsToTheGround) {
    IslandState& s = island();
    const Cell rock{24, 22}, bench{20, 24}, front_tree{23, 26};
    s.nodes[s.idx(rock.x, rock.y)] = ResourceNode{"rock", 0};
    s.nodes[s.idx(front_tree.x, front_tree.y)] = ResourceNode{"tree", 0};
    s.buildings[2] = Building{2, "workbench", bench.x, bench.y, 0, 0, {}, std::nullopt,
                              std::nullopt};
    s.mark_buildings_changed();
    emit game->state_changed();
    view->camera->set_position(view->cell_local({23, 24}));
    step();

    struct Case {
        const char* what;
        Cell object;
        double fx, fy;        // where on its picture
        Cell behind{-1, -1};  // an object whose picture lies under the point too
    };
    // The upper half of each picture: the leaves, the rock's top, the bench's lid.
    for (const Case& c : {Case{"tree's leaves", tree_a, 0.5, 0.3},
                          Case{"rock's top", rock, 0.5, 0.35},
                          Case{"bench's lid", bench, 0.5, 0.4},
                          // Its leaves hide the trunk of the tree behind it.
                          Case{"front tree over the back one", front_tree, 0.5, 0.2, tree_a}}) {
        const QRectF pic = view->object_screen_rect(c.object);
        ASSERT_FALSE(pic.isEmpty()) << c.what;
        const QPointF at = on_picture(pic, c.fx, c.fy);
        // Proves that the case tests the picture: looking up the ground under this point would
        // give a different cell, so only a hit on the drawn object can select the right one.
        EXPECT_NE(view->cell_at_screen(at), c.object) << c.what << ": the ground there is another cell";
        // The back tree's picture contains the point as well, so the choice between the two has to
        // go to the one drawn in front.
        if (c.behind.x >= 0) {
            EXPECT_TRUE(view->object_screen_rect(c.behind).contains(at)) << c.what;
        }
        QSignalSpy tapped(view, &IslandView::cell_tapped);
        view->tap(at);
        ASSERT_EQ(tapped.count(), 1);
        EXPECT_EQ(tapped[0][0].value<Cell>(), c.object) << c.what;
        // Lets the walk started by the tap finish, so the next case begins with an avatar at rest.
        step_until([&] { return !moving(); });
    }

    // A tree picture's empty corner is not the tree.
    const QPointF corner = on_picture(view->object_screen_rect(tree_a), 0.97, 0.03);
    QSignalSpy tapped(view, &IslandView::cell_tapped);
    view->tap(corner);
    ASSERT_EQ(tapped.count(), 1);
    EXPECT_EQ(tapped[0][0].value<Cell>(), view->cell_at_screen(corner));
    EXPECT_NE(tapped[0][0].value<Cell>(), tree_a);
}

TEST_F(IslandViewE2E, AGatherWalksFirstAndActsSixFramesAfterArrival) {
    const std::int64_t before = wood();
    const ActionResult r = game->act_at(tree_a, gather_at(tree_a));
    EXPECT_TRUE(r.ok && r.queued);
    ASSERT_TRUE(view->player->badge->is_visible());
    EXPECT_EQ(view->player->badge->icon, "hands");
    EXPECT_EQ(view->player->badge->count, 1);
    while (moving()) {
        EXPECT_EQ(wood(), before) << "nothing acts while walking";
        step();
    }
    // From (25, 25) the nearest free cell beside the tree at (22, 25) is (23, 25), two steps away.
    EXPECT_EQ(view->player->cell(), Cell(23, 25)) << "beside the tree, on the side nearest";
    int frames = 0;
    // Counting starts at arrival. The wait of 0.08 s is 0.08 * 64 = 5.12 frames, so the sixth
    // frame is the first to reach it. The limit of 64 ends the loop if the task never runs.
    while (view->pending_tasks() > 0 && frames < 64) {
        step();
        ++frames;
    }
    EXPECT_EQ(frames, 6) << "0.08 s of standing, counted in whole frames";
    EXPECT_GT(wood(), before);
    EXPECT_TRUE(gathered(tree_a));
    EXPECT_FALSE(view->player->badge->is_visible());
    // The acted cell becomes the last cell, not the one the avatar stands on, and the chips below
    // take their place from it.
    EXPECT_EQ(view->last_cell(), tree_a);

    // One chip per item, and the experience and energy chips at the acted cell.
    const auto c = chips();
    ASSERT_GE(c.size(), 3u);
    // Up to eight item chips, plus one for experience and one for energy.
    EXPECT_LE(c.size(), 8u + 2u);
    // They started together, so they still stand 34 px apart over the acted cell.
    const double x = view->cell_local(tree_a).x() - 36;
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        EXPECT_DOUBLE_EQ(c[i]->position().x(), x);
        // The chips have been rising for some frames, so the gap between them is compared with a
        // small tolerance for rounding.
        EXPECT_NEAR(c[i]->position().y() - c[i + 1]->position().y(), 34, 1e-9);
    }
}

TEST_F(IslandViewE2E, TwoTasksRunFirstInFirstOut) {
    game->act_at(tree_a, gather_at(tree_a));
    game->act_at(tree_b, gather_at(tree_b));
    // The badge counts the running task together with the waiting ones, so it drops to 1 when the
    // first is done and hides after the last.
    EXPECT_EQ(view->player->badge->count, 2);
    ASSERT_TRUE(step_until([&] { return gathered(tree_a); }));
    EXPECT_FALSE(gathered(tree_b));
    EXPECT_EQ(view->pending_tasks(), 1);
    EXPECT_EQ(view->player->badge->count, 1);
    EXPECT_TRUE(moving()) << "on its way to the second at once";
    ASSERT_TRUE(step_until([&] { return gathered(tree_b); }));
    EXPECT_FALSE(view->player->badge->is_visible());
}

TEST_F(IslandViewE2E, ATaskWithoutAWalkActsAfterItsStartWait) {
    island().nodes[island().idx(25, 26)] = ResourceNode{"tree", 0};
    island().nodes[island().idx(30, 25)] = ResourceNode{"rock", 0};  // on locked land
    view->player->place({25, 27});
    // Two reasons not to walk: the avatar already stands on the first target, and the second lies
    // on locked land. Both tasks must still leave the queue, after 0.06 * 64 = 3.84, so four
    // frames.
    for (const Cell target : {Cell{25, 27}, Cell{30, 25}}) {
        game->act_at(target, gather_at(target));
        EXPECT_FALSE(moving());
        int frames = 0;
        while (view->pending_tasks() > 0 && frames < 64) {
            step();
            ++frames;
        }
        EXPECT_EQ(frames, 4) << "0.06 s without a walk, to " << target.x;
        EXPECT_EQ(view->player->cell(), Cell(25, 27));
    }
}

TEST_F(IslandViewE2E, TapsOnLockedLandOrWhileATaskRunsOnlyAnnounce) {
    QSignalSpy tapped(view, &IslandView::cell_tapped);
    view->tap(view->screen_of_cell({30, 25}));
    view->tap(view->screen_of_cell({36, 36}));
    EXPECT_FALSE(moving());
    game->act_at(tree_a, gather_at(tree_a));
    // Read after act_at() has set the walk to the tree; the tap that follows must leave it as it
    // is.
    const Cell target = view->player->motion.target;
    view->tap(view->screen_of_cell({20, 30}));
    EXPECT_EQ(view->player->motion.target, target) << "the avatar keeps to its task";
    // Two taps that lead nowhere and one during the task. act_at() is not a tap and adds none.
    EXPECT_EQ(tapped.count(), 3);
}

TEST_F(IslandViewE2E, AnAvatarWithNowhereToStandIsLoggedOnce) {
    // Static because a Qt message handler is a plain function pointer, so the lambda cannot
    // capture a local. It is set to 0 again below since a static is initialised only once, even if
    // the test is repeated in one process.
    static int warnings = 0;
    warnings = 0;
    const QtMessageHandler old =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            warnings += m.contains("no walkable cell");
        });
    IslandState& s = island();
    std::fill(s.terrain.begin(), s.terrain.end(), Terrain::WATER);
    // Three changes with a second of frames after each, so a warning given per change or per frame
    // would be counted more than once.
    for (int i = 0; i < 3; ++i) {
        emit game->state_changed();
        step(64);
    }
    // Put back before the check, so that later messages reach the usual handler again.
    qInstallMessageHandler(old);
    EXPECT_EQ(warnings, 1);
}

TEST_F(IslandViewE2E, ASiteAdvancesOnlyWhileTheAvatarStandsBesideIt) {
    QSignalSpy events(game, &Game::events_emitted);
    // Each recorded signal holds a whole batch, so the inner loop counts the site events inside
    // the batches.
    auto site_events = [&] {
        int n = 0;
        for (const auto& args : events) {
            for (const Json& e : args[0].value<Json>())
                n += e.value("t", "") == "site_paused" || e.value("t", "") == "site_resumed";
        }
        return n;
    };
    const std::int64_t uid = build_site();
    ASSERT_GT(uid, 0);
    const Building* b = island().building(uid);
    ASSERT_FALSE(Build::is_paused(*b)) << "the builder stands beside its new site";
    EXPECT_TRUE(view->player_walkable(view->player->cell()));
    EXPECT_FALSE(moving());

    const int quiet = site_events();
    step(3 * 64);
    EXPECT_EQ(site_events(), quiet) << "standing still adds no site action";

    // Frames do not move this clock, so building time passes only where the test adds it.
    test_clock() += 5;  // five seconds of building
    view->tap(view->screen_of_cell({26, 27}));
    ASSERT_TRUE(moving());
    ASSERT_TRUE(step_until([&] { return Build::is_paused(*island().building(uid)); }, 40));
    const std::int64_t left = *island().building(uid)->pause;
    // The site takes 20 s and ran for 5, so the pause keeps the 15 that remain.
    EXPECT_EQ(left, 20 - 5);

    ASSERT_TRUE(step_until([&] { return !moving(); }));
    test_clock() += 30;                         // no progress while away
    view->tap(view->screen_of_cell({22, 21}));  // beside the footprint (20..21, 20..21)
    ASSERT_TRUE(step_until([&] { return !moving(); }));
    // The arrival and the check that resumes the site may fall in different frames, so one more is
    // run.
    step();
    b = island().building(uid);
    ASSERT_FALSE(Build::is_paused(*b));
    // With the site begun at T, it pauses at T + 5 with 15 s left. The avatar is back at T + 35,
    // so it is ready at T + 50; the 30 s away push the end back and are not counted as work.
    EXPECT_EQ(b->ready_at, test_clock() + left);
}

TEST_F(IslandViewE2E, PressingResumeEndsWithTheSiteRunningAndNoFailure) {
    const std::int64_t uid = build_site();
    ASSERT_GT(uid, 0);
    view->tap(view->screen_of_cell({27, 27}));
    ASSERT_TRUE(step_until([&] { return !moving(); }));
    ASSERT_TRUE(Build::is_paused(*island().building(uid)));
    QSignalSpy failed(game, &Game::action_failed);
    const Json resume{{"t", "site_resume"}, {"uid", uid}};
    // Arriving beside the site already resumes it, as the test before shows, so the queued resume
    // may find it running. That must not be reported as a failure to the player.
    EXPECT_TRUE(game->act_at({20, 20}, resume).queued);
    ASSERT_TRUE(step_until([&] { return view->pending_tasks() == 0; }));
    EXPECT_FALSE(Build::is_paused(*island().building(uid)));
    EXPECT_EQ(failed.count(), 0);

    // A building that is gone still goes to the rules, which refuse it.
    const Json gone{{"t", "site_resume"}, {"uid", 999}};
    game->act_at({20, 20}, gone);
    ASSERT_TRUE(step_until([&] { return view->pending_tasks() == 0; }));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][1].toString(), "invalid");
}

TEST_F(IslandViewE2E, AutomaticPausesAreOrdinaryOperationsOnlineAndAdoptionKeepsThePicture) {
    const std::int64_t uid = build_site();
    ASSERT_GT(uid, 0);
    // Switched on only after the site stands, so the build itself does not add to the operations
    // counted from here.
    game->online = true;
    const size_t ops = game->_pending.size();
    view->tap(view->screen_of_cell({27, 27}));
    ASSERT_TRUE(step_until([&] { return Build::is_paused(*island().building(uid)); }, 40));
    // Leaving the site adds exactly one operation, the pause; the later second of standing away
    // from it adds no more.
    ASSERT_EQ(game->_pending.size(), ops + 1);
    EXPECT_EQ(game->_pending.back()["action"], (Json{{"t", "site_pause"}, {"uid", uid}}));
    ASSERT_TRUE(step_until([&] { return !moving(); }));
    step(64);
    EXPECT_EQ(game->_pending.size(), ops + 1) << "one operation per change, none per check";

    const auto regions = view->cloud_regions();
    ASSERT_TRUE(regions.contains(1) && regions.at(1)[0]);
    Cloud* cloud = regions.at(1)[0].data();
    const double opacity = cloud->opacity;
    const Cell at = view->player->cell();
    const IslandState* old = game->island.get();
    // A round trip through to_dict() gives an equal state in a new object, as an answer from the
    // server would.
    ASSERT_TRUE(game->_adopt(Json{{"state", island().to_dict()}}));
    ASSERT_NE(game->island.get(), old);
    EXPECT_EQ(view->_island.get(), game->island.get());
    EXPECT_EQ(view->player->cell(), at);
    EXPECT_EQ(view->cloud_regions().at(1)[0].data(), cloud);
    // No frame runs between the two readings, so the opacity must be identical and not merely
    // close.
    EXPECT_DOUBLE_EQ(cloud->opacity, opacity);
}

TEST_F(IslandViewE2E, AHiddenViewLetsActionsApplyAtOnce) {
    view->hide();
    const ActionResult r = game->act_at(tree_a, gather_at(tree_a));
    // Without a visible avatar to walk there, the action skips the queue and has taken effect by
    // the time act_at() returns.
    EXPECT_FALSE(r.queued);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(gathered(tree_a));
}

TEST_F(IslandViewE2E, LeavingTheSceneCancelsQueuedTasks) {
    QSignalSpy failed(game, &Game::action_failed);
    ASSERT_TRUE(game->act_at(tree_a, gather_at(tree_a)).queued);
    step(4);
    ASSERT_TRUE(moving());
    tree->change_scene_to(new Node2D("Elsewhere"));
    step();
    // The old view is gone after this step, and with it the fixture's view pointer; the rest of
    // the test goes through the tree and the session.
    EXPECT_FALSE(game->task_runner);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][1].toString(), "cancelled");
    // The failure hands back the original action, so a listener can tell which request was
    // dropped.
    EXPECT_EQ(failed[0][0].value<Json>(), gather_at(tree_a));
    EXPECT_FALSE(gathered(tree_a)) << "the task never reached the rules";

    // With no runner left the session falls back to acting at once; a new view takes over the role
    // of runner below.
    EXPECT_FALSE(game->act_at(tree_a, gather_at(tree_a)).queued);
    EXPECT_TRUE(gathered(tree_a));

    tree->change_scene_to(new IslandView());
    step();
    EXPECT_EQ(game->task_runner.data(), tree->current_scene());
    EXPECT_TRUE(game->act_at(tree_b, gather_at(tree_b)).queued);
}

TEST_F(IslandViewE2E, TheHomeCellIsWrittenOnlyWhenItChanges) {
    UserPrefs::persist = true;
    const QString settings = dir.path() + "/settings.json";
    auto walk = [&](Cell to) {
        // Starts the walk directly, without a tap. The step after the stop gives the view a frame
        // in which to save the home cell; the comma then makes the result true.
        view->player->motion.predict(to);
        return step_until([&] { return !moving(); }) && (step(), true);
    };
    ASSERT_TRUE(walk({22, 22}));
    EXPECT_EQ(UserPrefs::saved_home_cell(island().seed), Cell(22, 22));
    // Removing the file proves that it had been written, and from here on its mere presence shows
    // that there was another write.
    ASSERT_TRUE(QFile::remove(settings));
    view->player->place({22, 23});
    ASSERT_TRUE(walk({22, 22}));  // a stop on the saved cell
    EXPECT_FALSE(QFile::exists(settings));
    ASSERT_TRUE(walk({22, 21}));
    EXPECT_TRUE(QFile::exists(settings));
    EXPECT_EQ(UserPrefs::saved_home_cell(island().seed), Cell(22, 21));
}

TEST(GameQuietActs, ARefusedAutomaticActionIsLoggedNotAnnounced) {
    // A session of its own: the refusal path runs before any view exists.
    QTemporaryDir dir;
    // The directories and options have to be set before the session is created, since it loads its
    // island while being added to the tree.
    qputenv("TAVU_USER_DIR", dir.path().toUtf8());
    qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
    options::override_for_tests({"--no-save", "--offline"});
    auto tree = std::make_unique<SceneTree>();
    auto* game = new Game();
    tree->add_service("Game", game);
    ASSERT_TRUE(game->island);
    QSignalSpy failed(game, &Game::action_failed);
    const Json pause{{"t", "site_pause"}, {"uid", 12345}};
    // The second argument asks for silence: the rules refuse the unknown uid in both calls, but
    // only the second call, with the default, emits action_failed.
    EXPECT_FALSE(game->act(pause, false).ok);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(game->act(pause).ok);
    EXPECT_EQ(failed.count(), 1);
    // The session is destroyed while the test options still hold, so nothing it does on the way
    // out runs under the ordinary ones.
    tree.reset();
    options::clear_override();
}

}  // namespace
}  // namespace tavu::testing
