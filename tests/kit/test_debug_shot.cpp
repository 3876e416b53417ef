// The screenshot hook on the real window: it saves the drawn frame and quits, and a save that
// cannot be made quits with status 1.

#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/engine.hpp"
#include "engine/viewport.hpp"
#include "engine/window.hpp"
#include "services/options.hpp"
#include "ui/kit/debug_shot.hpp"

using namespace tavu;

namespace {

struct ShotCase {
    const char* name;  // the case's name in the test list
    const char* file;
    int status;
};

// Found by GoogleTest through argument lookup, so it has to stay in the namespace of ShotCase.
void PrintTo(const ShotCase& c, std::ostream* os) {
    *os << c.file << " -> " << c.status;
}

class DebugShotTest : public ::testing::TestWithParam<ShotCase> {
  protected:
    QTemporaryDir dir;
    // Options and the arming are process-wide; without the reset the next case could not arm its
    // own shot.
    void TearDown() override {
        options::clear_override();
        DebugShot::reset();
    }
};

}  // namespace

TEST_P(DebugShotTest, SavesTheDrawnWindowOrQuitsWithStatusOne) {
    const QString path = dir.filePath(GetParam().file);
    options::override_for_tests({"--shot=" + path, "--shot-delay=0"});
    Engine engine{Engine::Options{}};
    engine.start();
    DebugShot::install(engine.tree().root());
    // Ends a run in which the hook never quits. 99 is no case's status, so the test fails instead
    // of hanging.
    QTimer::singleShot(20000, [&] { engine.quit(99); });
    const int status = engine.exec();
    EXPECT_EQ(status, GetParam().status);
    const QImage saved(path);
    if (GetParam().status == 0) {
        // The picture is in device pixels: a 1280x720 window at a ratio of 2 is saved as
        // 2560x1440.
        EXPECT_EQ(saved.size(), engine.window()->size() * engine.window()->devicePixelRatio());
    } else {
        // QImage is null when its file is missing or cannot be read.
        EXPECT_TRUE(saved.isNull());
    }
}

// The second case fails because Qt picks the image format from the suffix, the third because the
// folder is not there.
INSTANTIATE_TEST_SUITE_P(Paths, DebugShotTest,
                         ::testing::Values(ShotCase{"Png", "shot.png", 0},
                                           ShotCase{"NotPng", "shot.txt", 1},
                                           ShotCase{"MissingFolder", "no/such/folder/shot.png", 1}),
                         [](const ::testing::TestParamInfo<ShotCase>& p) {
                             // GoogleTest takes only letters, digits and underscores here, so the
                             // paths themselves would not do.
                             return std::string(p.param.name);
                         });

TEST(DebugShot, OnlyTheFirstArmingCallOfARunCounts) {
    options::override_for_tests({"--shot=x.png", "--shot-delay=2"});
    Engine engine{Engine::Options{}};
    SceneTree& tree = engine.tree();
    DebugShot::install(tree.root());
    // The second call sees another path and no delay, yet the first call's values must stand.
    options::override_for_tests({"--shot=y.png"});
    DebugShot::install(tree.root());
    // Far less than the 2 s delay, so the hook is still waiting when it is looked up.
    tree.frame(0.01);
    int hooks = 0;
    for (Node* n : tree.root()->children())
        hooks += n->name() == "DebugShot";
    EXPECT_EQ(hooks, 1);
    auto* shot = tree.root()->find_child_of<DebugShot>("DebugShot", false);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->path(), "x.png");
    EXPECT_DOUBLE_EQ(shot->delay(), 2.0);
    options::clear_override();
    DebugShot::reset();
}

TEST(DebugShot, WithoutTheOptionNothingIsArmed) {
    options::override_for_tests({"--shot-delay=0"});
    Engine engine{Engine::Options{}};
    DebugShot::install(engine.tree().root());
    engine.tree().frame(0.01);
    // A delay alone arms nothing; it takes a path.
    EXPECT_EQ(engine.tree().root()->find_child("DebugShot", false), nullptr);
    options::clear_override();
    DebugShot::reset();
}
