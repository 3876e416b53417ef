// The game program on the real window platform against the development server: the HUD
// harness plays a solo run under a fresh identity, over the map, and shows the bag sheet.

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/devserver_harness.hpp"
#include "support/program_run.hpp"

using tavu::test::GameRun;
using tavu::test::run_game;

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
