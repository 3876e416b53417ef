// The game program itself on the real window platform against the development server: the
// end-of-run scene plays a solo run to its end, shows its results and saves the logbook picture
// into the user folder; after an endless run the board lists that run as the player's own.

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/devserver_harness.hpp"
#include "support/program_run.hpp"

namespace {

using tavu::test::GameRun;
using tavu::test::run_game;

}  // namespace

TEST(EndProgram, ASoloRunsSaveWritesThePictureAndTheBoardAfterAnEndlessRunListsIt) {
    tavu::devtest::DevServer::Config config;
    config.args = {"--exp-size=12", "--exp-seconds=120"};
    tavu::devtest::DevServer server(config);
    ASSERT_TRUE(server.ok());
    const QString at = QString::fromStdString("--server=" + server.base_url());
    QTemporaryDir dir;

    const GameRun solo = run_game({"--scene=ExpEndDemo", "--online", "--end-run=success",
                                   "--save", "--lang=en", at, "--shot=" + dir.filePath("end.png"),
                                   "--shot-delay=0.5"},
                                  dir.path(), 90000);
    const std::string out = solo.out.toStdString() + solo.err.toStdString();
    ASSERT_EQ(solo.status, 0) << out;
    EXPECT_TRUE(solo.out.contains(R"(ExpEndDemo: result {"items":{"message_bottle":1})")) << out;
    const QRegularExpression saved(
        R"(ExpEndDemo: save: Logbook saved: logbook/(logbook_\d+\.png)\n)");
    const QRegularExpressionMatch m = saved.match(solo.out);
    ASSERT_TRUE(m.hasMatch()) << out;
    const QStringList files = QDir(dir.filePath("logbook")).entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(files, QStringList{m.captured(1)});
    const QImage picture(dir.filePath("logbook/" + files.front()));
    EXPECT_EQ(picture.size(), QSize(1200, 800));
    EXPECT_FALSE(picture.hasAlphaChannel());

    const GameRun board = run_game({"--scene=ExpEndDemo", "--online", "--end-view=board",
                                    "--scope=all", at, "--shot=" + dir.filePath("board.png"),
                                    "--shot-delay=0.5"},
                                   dir.path(), 90000);
    ASSERT_EQ(board.status, 0) << board.out.toStdString() << board.err.toStdString();
    // Only endless runs are ranked: the board holds this game's run alone, as its own.
    EXPECT_TRUE(board.out.contains("ExpEndDemo: board all solo: ok rows=1 own=1"))
        << board.out.toStdString();
}
