// The game program's developer switches, run as a separate process on the real window
// platform.

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/program_run.hpp"

using tavu::test::GameRun;
using tavu::test::run_game;

// A wrong scene name must end the process with an error that helps, hence the check for a known
// name in the message.
TEST(Program, AnUnknownSceneNamesTheKnownOnesAndExitsWithOne) {
    QTemporaryDir dir;
    const GameRun r = run_game({"--scene=NoSuchScene"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("unknown scene: NoSuchScene")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("KitDemo")) << r.err.toStdString();
}

TEST(Program, TheKitGalleryIsCapturedAndNeverTouchesTheSave) {
    QTemporaryDir dir;
    const QString shot = dir.filePath("kit.png");
    // Waits 0.3 s before the capture; the output line and the written image must agree on the
    // window's size.
    const GameRun r =
        run_game({"--scene=KitDemo", "--card", "--shot=" + shot, "--shot-delay=0.3"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("shot saved: " + shot + " (0) (1280, 720)")) << r.out.toStdString();
    EXPECT_EQ(QImage(shot).size(), QSize(1280, 720));
    // The run was given this directory, so a save would have left its file here.
    EXPECT_FALSE(QFile::exists(dir.filePath("island.json")));
}

TEST(Program, AShotThatCannotBeSavedSaysSoAndExitsWithOne) {
    QTemporaryDir dir;
    // The first path has a .jpg name in a directory that exists, the second a .png name in one
    // that does not. Both must fail the same way: exit status 1, the path in the message, and no
    // file left behind.
    for (const QString& shot : {dir.filePath("kit.jpg"), dir.filePath("missing/kit.png")}) {
        const GameRun r =
            run_game({"--scene=KitDemo", "--shot=" + shot, "--shot-delay=0"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.out.contains("shot saved")) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains("shot failed: " + shot + " could not be written ("))
            << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(shot));
    }
}
