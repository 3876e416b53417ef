// The game program itself on the real window platform against the development server: the
// expedition harness starts a solo run under a fresh identity and shows the map while the own
// avatar walks to a tapped cell, digs there and the tide rises.

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/devserver_harness.hpp"
#include "support/program_run.hpp"

namespace {

using tavu::test::GameRun;
using tavu::test::run_game;

// Pixels of the picture that are mostly green (grass) or mostly blue (the sea).
std::pair<double, double> green_and_blue(const QImage& img) {
    long green = 0, blue = 0, all = 0;
    for (int y = 0; y < img.height(); y += 4) {
        for (int x = 0; x < img.width(); x += 4) {
            const QColor c = img.pixelColor(x, y);
            ++all;
            green += c.green() > c.red() + 20 && c.green() > c.blue() + 20;
            blue += c.blue() > c.red() + 40 && c.blue() > c.green();
        }
    }
    return {double(green) / double(all), double(blue) / double(all)};
}

TEST(MapProgram, ASoloRunShowsTheIslandAWalkToATappedCellADigAndTheTide) {
    tavu::devtest::DevServer::Config config;
    // Six tide steps of six seconds each.
    config.args = {"--exp-seconds=36"};
    tavu::devtest::DevServer server(config);
    ASSERT_TRUE(server.ok());
    QTemporaryDir dir;
    const QString shot = dir.filePath("map.png");
    const GameRun r = run_game({"--scene=ExpeditionDemo",
                                QString::fromStdString("--server=" + server.base_url()),
                                "--tapwalk", "--dig", "--events", "--dump", "--shot=" + shot,
                                "--at=7"},
                               dir.path(), 60000);
    const std::string out = r.out.toStdString();
    ASSERT_EQ(r.status, 0) << out << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("demo: connected=true")) << out;
    EXPECT_TRUE(r.out.contains("demo: started kind=")) << out;
    const int rows = int(r.out.count(QRegularExpression("^map [.sgJR?]+$",
                                                        QRegularExpression::MultilineOption)));
    EXPECT_GE(rows, 8) << out;

    // The tapped cell is reached as predicted: the server never had to correct the walk.
    const QRegularExpression walked(
        R"(demo: walked to \((\d+), (\d+)\) arrived=true corrections=0)");
    const QRegularExpressionMatch m = walked.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << out;
    const QString dug = QString(R"("kind":"dug","cell":[%1,%2])").arg(m.captured(1), m.captured(2));
    EXPECT_TRUE(r.out.contains(dug)) << out;
    EXPECT_TRUE(r.out.contains(R"(demo: ev {"kind":"tide","step":1})")) << out;

    EXPECT_TRUE(r.out.contains("shot: " + shot + " (1280, 720) viewport (1280, 720)")) << out;
    const QImage img(shot);
    ASSERT_EQ(img.size(), QSize(1280, 720));
    const auto [green, blue] = green_and_blue(img);
    EXPECT_GT(green, 0.1) << "the island's grass";
    EXPECT_GT(blue, 0.2) << "the sea around it";

    // A fresh identity in memory only: nothing of the player's was written.
    EXPECT_FALSE(QFile::exists(dir.filePath("net.json")));
    EXPECT_FALSE(QFile::exists(dir.filePath("island.json")));
    EXPECT_FALSE(r.out.contains("device")) << "no identity printed";
}

}  // namespace
