// The game program's developer switches, run as a separate process.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Program, AnUnknownSceneNamesTheKnownOnesAndExitsWithOne) {
    QTemporaryDir dir;
    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_USER_DIR", dir.path());
    game.setProcessEnvironment(env);
    game.start(TAVU_GAME, {"--scene=NoSuchScene"});
    ASSERT_TRUE(game.waitForFinished(15000));
    EXPECT_EQ(game.exitCode(), 1);
    const QString err = QString::fromUtf8(game.readAllStandardError());
    EXPECT_TRUE(err.contains("unknown scene: NoSuchScene")) << err.toStdString();
    EXPECT_TRUE(err.contains("known scenes:")) << err.toStdString();
}
