// The game program on the real window platform against the development server: the HUD
// harness plays a solo run under a fresh identity, over the map, and shows the bag sheet.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/devserver_harness.hpp"

namespace {

struct GameRun {
    int status = -1;
    QString out, err;
};

GameRun run_game(const QStringList& args, const QString& user_dir, int timeout_ms) {
    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_USER_DIR", user_dir);
    env.remove("QT_QPA_PLATFORM");
    game.setProcessEnvironment(env);
    game.start(TAVU_GAME, args);
    GameRun r;
    if (!game.waitForFinished(timeout_ms)) {
        game.kill();
        game.waitForFinished(5000);
    } else {
        r.status = game.exitStatus() == QProcess::NormalExit ? game.exitCode() : -1;
    }
    r.out = QString::fromUtf8(game.readAllStandardOutput());
    r.err = QString::fromUtf8(game.readAllStandardError());
    return r;
}

}  // namespace

TEST(HudProgram, TheHudHarnessShowsTheBagOverTheMapOfARealRun) {
    tavu::devtest::DevServer server;
    ASSERT_TRUE(server.ok());
    QTemporaryDir dir;
    const QString shot = dir.filePath("bag.png");
    const GameRun r = run_game(
        {"--scene=ExpHudDemo", "--map", "--open=bag", "--lang=en",
         QString::fromStdString("--server=" + server.base_url()), "--shot=" + shot, "--at=1"},
        dir.path(), 60000);
    const std::string out = r.out.toStdString();
    ASSERT_EQ(r.status, 0) << out << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("shot: " + shot + " (1280, 720) viewport (1280, 720)")) << out;
    const QImage img(shot);
    ASSERT_EQ(img.size(), QSize(1280, 720));
    // The bag sheet's header, in the primary tone, across the middle of the screen.
    const QColor header = img.pixelColor(640, 250);
    EXPECT_LT(std::abs(header.red() - 0x1F), 30) << header.name().toStdString();
    EXPECT_LT(std::abs(header.green() - 0xB5), 30) << header.name().toStdString();
    // A fresh identity in memory only: nothing of the player's was written.
    EXPECT_FALSE(QFile::exists(dir.filePath("net.json")));
    EXPECT_FALSE(QFile::exists(dir.filePath("island.json")));
}
