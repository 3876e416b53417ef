// The island view and vegetation harnesses: their options in a headless tree, and the program
// started with them on the real window platform.

#include "view_fixture.hpp"

#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/island_view_demo.hpp"
#include "world/vegetation_demo.hpp"

#include <QFileInfo>
#include <QImage>

#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cstdio>

namespace tavu::testing {
namespace {

// demo() starts a session with the given arguments, makes a new harness the scene and steps once
// before returning, so a test can use view() straight away. A second call within a test replaces
// the scene, so finish with the earlier harness first.
class HarnessTest : public ViewTest {
  protected:
    // The harness as the scene root, over the session's seed-42 island.
    IslandViewDemo* demo(const QStringList& args) {
        start(args);
        auto* d = new IslandViewDemo(args);
        tree->change_scene_to(d);
        step();
        return d;
    }
};

TEST_F(HarnessTest, CameraAndPlacementOptionsActInCommandLineOrder) {
    const Cell c{24, 22};
    // The ghost starts under the camera as it stands when --place is handled. With --focus first
    // that is (24, 22).
    IslandViewDemo* focus_first =
        demo({"--no-save", "--unlock-all", "--focus=24,22", "--place=farm_plot"});
    ASSERT_TRUE(focus_first->view() && focus_first->view()->is_placing());
    EXPECT_EQ(focus_first->view()->ghost_top(), c);
    const QPointF start_pos = DioramaTerrain::ground_local({25, 25});

    IslandViewDemo* place_first =
        demo({"--no-save", "--unlock-all", "--place=farm_plot", "--focus=24,22"});
    // With --place first the ghost starts at the cell picked under the camera's start position;
    // the later --focus moves the camera but leaves the ghost behind.
    EXPECT_EQ(place_first->view()->ghost_top(), place_first->view()->terrain->pick(start_pos));
    EXPECT_EQ(place_first->view()->camera->position(), place_first->view()->cell_local(c));
}

TEST_F(HarnessTest, TapsAndPlacementsPrintTheirLinesAndActNot) {
    IslandViewDemo* d = demo({"--no-save"});
    use_island(fixture());
    IslandView* v = d->view();
    QTemporaryFile out;
    ASSERT_TRUE(out.open());
    // Text already buffered has to go to the real output before descriptor 1 is pointed at the
    // file, or it would end up in the comparison.
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(out.handle(), 1);
    // Keep fatal assertions out of the lines up to the restore: they return from the test at once
    // and would leave standard output redirected.
    v->tap(v->screen_of_cell({24, 22}));
    v->begin_placement("farm_plot");
    v->tap(v->screen_of_cell({26, 23}));
    v->tap(v->screen_of_cell({26, 23}));
    // Flushed again while descriptor 1 is still the file; otherwise the harness's lines could come
    // out after the restore.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Opened anew by name to read from the start, since the duplicated descriptor shares its
    // offset with out and has moved it to the end.
    QFile f(out.fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comparison is exact: the two taps on (26, 23) give one place line and no tap line.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "tap (24, 22)\nplace farm_plot(26, 23)\n");
    EXPECT_TRUE(island().buildings.empty()) << "nothing is built";
}

TEST_F(HarnessTest, ZoomIsClampedAndMalformedValuesAreIgnored) {
    struct Case {
        QStringList args;
        double zoom;
    };
    // Zoom is held within 0.35 and 1.6, and text that is no number leaves the starting zoom. In
    // the last case three malformed cells are dropped without disturbing the valid zoom beside
    // them.
    const Case cases[] = {
        {{"--zoom=3"}, 1.6},
        {{"--zoom=0.1"}, 0.35},
        {{"--zoom=wide"}, IslandView::START_ZOOM},
        {{"--zoom=1.2", "--focus=7", "--highlight=a,b", "--reshape=3,x"}, 1.2},
    };
    for (const Case& k : cases) {
        IslandViewDemo* d = demo(QStringList{"--no-save"} + k.args);
        EXPECT_DOUBLE_EQ(d->view()->camera->zoom_level(), k.zoom) << k.args.join(' ').toStdString();
        EXPECT_TRUE(d->view()->highlight->cells.empty());
    }
    IslandViewDemo* lit = demo({"--no-save", "--highlight=20,20"});
    // The highlight is a 3 by 3 block around the given cell, listed from its lowest corner.
    EXPECT_EQ(lit->view()->highlight->cells.size(), 9u);
    EXPECT_EQ(lit->view()->highlight->cells.front(), Cell(19, 19));
}

TEST_F(HarnessTest, UnlockAllAndTheFakeFloodComeBeforeTheView) {
    // Of two --flood options the later one counts.
    IslandViewDemo* d = demo({"--no-save", "--unlock-all", "--flood=99", "--flood=2"});
    const IslandState& s = island();
    EXPECT_EQ(s.unlocked.size(), s.regions.size());
    EXPECT_TRUE(s.flood.active);
    EXPECT_EQ(s.flood.level, 2);
    EXPECT_EQ(s.flood.end_at, test_clock() + 4350);
    // The view's water level already matches after the first step, which needs the flood in the
    // state before the view reads it.
    EXPECT_EQ(d->view()->terrain->water_px, IslandView::flood_surface(2));

    // Works on a duplicate, so these extreme levels leave the session's island as it was.
    IslandState copy = s.duplicate_state();
    IslandViewDemo::fake_flood(copy, 0, T0);
    EXPECT_TRUE(copy.flood.active);
    EXPECT_TRUE(copy.flood.cells.empty()) << "no land lies at height 0";
    IslandViewDemo::fake_flood(copy, 99, T0);
    std::int64_t land = 0;
    for (std::int64_t i = 0; i < copy.cell_count(); ++i)
        land += copy.is_land(copy.cell_of(i).x, copy.cell_of(i).y);
    // Level 99 covers the land completely, and the equal counts show that water cells are not
    // listed as flooded.
    EXPECT_EQ(std::int64_t(copy.flood.cells.size()), land);
}

TEST_F(HarnessTest, TheReshapeLeavesNodesAndTheSeaAlone) {
    start();
    IslandState s = fixture();
    // The nodes must be in place before the reshape, which skips their cells: (21, 24) and (24,
    // 25) stay grass while (22, 24) and (23, 25) change.
    s.nodes[s.idx(21, 24)] = ResourceNode{"tree", 0};  // c + (-3, 0)
    s.nodes[s.idx(24, 25)] = ResourceNode{"tree", 0};  // c + (0, 1)
    IslandViewDemo::reshape(s, {24, 24});
    EXPECT_EQ(s.terrain_at(21, 24), Terrain::GRASS);
    EXPECT_EQ(s.terrain_at(22, 24), Terrain::PATH);
    EXPECT_EQ(s.height_at(22, 24), 1);
    EXPECT_EQ(s.terrain_at(24, 25), Terrain::GRASS);
    EXPECT_EQ(s.terrain_at(23, 25), Terrain::STONE);
    EXPECT_EQ(s.height_at(23, 26), 3);
    EXPECT_EQ(s.terrain_at(26, 22), Terrain::WATER);
    // Passes by returning normally; there is no result to compare.
    IslandViewDemo::reshape(s, {-1, 60});  // off the grid: nothing to change
    // Spaces around the numbers are accepted, but a wrong count of parts, a non-number or empty
    // text gives no cell.
    EXPECT_EQ(IslandViewDemo::parse_cell(" 3, 4"), Cell(3, 4));
    for (const char* bad : {"3", "3,4,5", "x,4", ""})
        EXPECT_FALSE(IslandViewDemo::parse_cell(bad)) << bad;
}

TEST_F(HarnessTest, TheVegetationPlateau) {
    start({"--no-save"});
    auto* veg = new VegetationDemo({"--no-save"});
    tree->change_scene_to(veg);
    step();
    const IslandState& s = island();
    EXPECT_EQ(s.nodes.size(), 4u);
    int growing = 0, ripe = 0;
    // A crop is ripe once ready_at is no later than the clock. Growing plots stand in row 18 and
    // ripe ones in row 20, and only the ripe ones carry a bubble.
    for (const auto& [uid, b] : s.buildings) {
        ASSERT_TRUE(b.crop);
        (b.crop->ready_at > test_clock() ? growing : ripe) += 1;
        EXPECT_EQ(b.y, b.crop->ready_at > test_clock() ? 18 : 20);
        ObjEntry* e = veg->view()->entry("b" + QString::number(uid));
        ASSERT_TRUE(e);
        EXPECT_EQ(bool(e->bubble), b.y == 20);
    }
    EXPECT_EQ(growing, 4);
    EXPECT_EQ(ripe, 4);
    EXPECT_EQ(s.buildings.begin()->second.crop->id, "wheat");
    EXPECT_EQ(std::next(s.buildings.begin())->second.y, 20) << "wheat's two plots first";
    EXPECT_EQ(s.unlocked.size(), s.regions.size());
    EXPECT_EQ(s.terrain_at(12, 17), Terrain::SAND);
    EXPECT_EQ(s.height_at(13, 13), 2);
    EXPECT_EQ(s.terrain_at(11, 17), Terrain::WATER);
    EXPECT_DOUBLE_EQ(veg->view()->camera->zoom_level(), 1.0);
}

// The program, as a developer starts it.
struct Program {
    // The directories are declared before the process, so they are destroyed after it: a program
    // still running is killed before its folders are removed.
    QTemporaryDir user, out;
    QProcess process;
    QString stdout_text, stderr_text;

    int run(const QStringList& args, int ms = 60000) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVU_USER_DIR", user.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        process.start(TAVU_GAME, args);
        // -1 covers a timeout as well as a program that could not start. Both texts then stay
        // empty, so checks on the output fail too.
        if (!process.waitForFinished(ms)) return -1;
        stdout_text = QString::fromUtf8(process.readAllStandardOutput());
        stderr_text = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    }
    QString shot() const { return out.filePath("shot.png"); }
};

TEST(HarnessProgram, TheIslandViewHarnessShowsItsSceneAndPrintsItsLines) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display";
    Program p;
    ASSERT_EQ(p.run({"--scene=IslandViewDemo", "--no-save", "--unlock-all", "--highlight=20,20",
                     "--place=workbench", "--perf", "--reshape=22,22", "--shot-delay=3.3",
                     "--shot=" + p.shot()}),
              0)
        << p.stderr_text.toStdString();
    for (const char* line : {"reshape sync: ", "rebuild: data+objects ", "fps ", "shot saved: "})
        EXPECT_TRUE(p.stdout_text.contains(line)) << line << "\n" << p.stdout_text.toStdString();
    EXPECT_TRUE(p.stdout_text.contains(
        QRegularExpression("fps \\d+  draw_calls \\d+  items \\d+  objects \\d+")));
    const QImage img(p.shot());
    ASSERT_FALSE(img.isNull());
    for (const char* f : {"island.json", "pending_ops.json", "settings.json"})
        EXPECT_FALSE(QFileInfo::exists(p.user.filePath(f))) << f;
}

TEST(HarnessProgram, WithoutNoSaveTheHarnessesRefuseBeforeTheSessionStarts) {
    for (const char* scene : {"IslandViewDemo", "VegetationDemo"}) {
        // A fresh Program per scene gives a fresh user directory, so a file found below can only
        // come from this run.
        Program p;
        EXPECT_EQ(p.run({QString("--scene=") + scene, "--offline"}), 1) << scene;
        EXPECT_TRUE(p.stderr_text.contains(QString(scene) +
                                           " requires --no-save to protect the player's island"))
            << p.stderr_text.toStdString();
        // Stricter than a list of named files: a refused start may not leave a single file, which
        // holds only if the refusal comes before anything is written.
        EXPECT_TRUE(QDir(p.user.path()).entryList(QDir::Files).isEmpty()) << scene;
    }
    Program unknown;
    // A timeout would also differ from 0; the message check below tells a real refusal from that.
    EXPECT_NE(unknown.run({"--scene=NoSuchDemo"}), 0);
    EXPECT_TRUE(unknown.stderr_text.contains("unknown scene: NoSuchDemo"));
}

}  // namespace
}  // namespace tavu::testing
