// The terrain preview: built in a headless tree, and run as the real program with a window.
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/terrain_demo.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace tavu;

TEST(TerrainDemo, ShowsTheIslandItsObjectsAndWalksTheKnightToATap) {
    SceneTree tree;
    auto* demo = new TerrainDemo(42);
    tree.root()->add_child(demo);
    tree.frame(1.0 / 60);
    EXPECT_EQ(demo->terrain()->row_count(), 95);
    EXPECT_GT(demo->object_count(), 10);
    EXPECT_LE(demo->art_count() + demo->placeholder_count(), demo->object_count());
    EXPECT_TRUE(demo->summary().startsWith("terrain preview: seed=42 rows=95 objects="));
    // The camera sits on the start cell at zoom 1, inside the island view's bounds.
    EXPECT_EQ(demo->camera()->position(), DioramaTerrain::ground_local({25, 25}));
    EXPECT_EQ(demo->camera()->zoom_level(), 1.0);
    EXPECT_EQ(demo->camera()->bounds, QRectF(QPointF(-2232, 132), QPointF(2360, 2428)));

    // Avatars walk their loops.
    Node* knight = demo->objects()->find_child("Avatar_knight", false);
    ASSERT_NE(knight, nullptr);
    const QPointF before = static_cast<Node2D*>(knight)->position();
    for (int i = 0; i < 60; ++i)
        tree.frame(1.0 / 60);
    EXPECT_NE(static_cast<Node2D*>(knight)->position(), before);

    // A tap on a walkable cell a few steps from the start: outlined, and the knight heads there.
    Cell target{-1, -1};
    for (int dx = 3; dx <= 6 && target.x < 0; ++dx) {
        for (int dy = -2; dy <= 2 && target.x < 0; ++dy) {
            if (demo->walkable({25 + dx, 25 + dy})) target = {25 + dx, 25 + dy};
        }
    }
    ASSERT_GE(target.x, 0);
    const QPointF screen = demo->camera()->world_to_screen(demo->terrain()->top_local(target));
    demo->tap(screen);
    EXPECT_EQ(demo->outlined(), target);
    for (int i = 0; i < 600; ++i)
        tree.frame(1.0 / 60);
    const QPointF g = DioramaTerrain::ground_local(target);
    EXPECT_NEAR(static_cast<Node2D*>(knight)->position().x(), g.x(), 1e-6);
}

TEST(TerrainDemo, TheProgramPrintsItsLineSavesTheShotAndWritesNoPlayerFiles) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display";
    QTemporaryDir user, out;
    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_USER_DIR", user.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    game.setProcessEnvironment(env);
    const QString shot = out.filePath("t.png");
    game.start(TAVU_GAME,
               {"--scene=TerrainDemo", "--seed=42", "--shot=" + shot, "--shot-delay=0.5"});
    ASSERT_TRUE(game.waitForFinished(60000));
    const QString stdout_text = QString::fromUtf8(game.readAllStandardOutput());
    EXPECT_EQ(game.exitCode(), 0) << stdout_text.toStdString();
    EXPECT_TRUE(stdout_text.contains(QRegularExpression(
        "terrain preview: seed=42 rows=95 objects=\\d+ art=\\d+ placeholders=\\d+")))
        << stdout_text.toStdString();
    EXPECT_TRUE(stdout_text.contains("shot saved: " + shot)) << stdout_text.toStdString();
    const QImage img(shot);
    ASSERT_FALSE(img.isNull());
    // The picture shows the island: sea at the bottom, land in the middle.
    const QColor sea = img.pixelColor(img.width() / 2, img.height() - 20);
    EXPECT_GT(sea.blue(), sea.red() + 40);
    // No save, no pending operations, no settings (the network identity is written regardless).
    for (const char* f : {"island.json", "island.json.tmp", "pending_ops.json", "settings.json"})
        EXPECT_FALSE(QFileInfo::exists(user.filePath(f))) << f;
}
