// The game program's developer switches, run as a separate process on the real window
// platform.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct GameRun {
    int status = -1;
    QString out, err;
};

GameRun run_game(const QStringList& args, const QString& user_dir) {
    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_USER_DIR", user_dir);
    env.remove("QT_QPA_PLATFORM");
    game.setProcessEnvironment(env);
    game.start(TAVU_GAME, args);
    GameRun r;
    if (!game.waitForFinished(30000)) {
        game.kill();
        game.waitForFinished(5000);
        return r;
    }
    r.status = game.exitStatus() == QProcess::NormalExit ? game.exitCode() : -1;
    r.out = QString::fromUtf8(game.readAllStandardOutput());
    r.err = QString::fromUtf8(game.readAllStandardError());
    return r;
}

}  // namespace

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
    const GameRun r =
        run_game({"--scene=KitDemo", "--card", "--shot=" + shot, "--shot-delay=0.3"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("shot saved: " + shot + " (0) (1280, 720)")) << r.out.toStdString();
    EXPECT_EQ(QImage(shot).size(), QSize(1280, 720));
    EXPECT_FALSE(QFile::exists(dir.filePath("island.json")));
}

TEST(Program, AShotThatCannotBeSavedSaysSoAndExitsWithOne) {
    QTemporaryDir dir;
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
