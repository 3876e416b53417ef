// The expedition harnesses as the game program runs them, on the real window platform against
// the development server: a run never touches the player's files or prints an identity, a
// screenshot that could not be written fails the run, and the walk over a step is never
// corrected by the server.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include "support/devserver_harness.hpp"
#include "support/program_run.hpp"

namespace {

using tavu::test::GameRun;
using tavu::test::run_game;

// Every file under a folder with its bytes.
std::map<QString, QByteArray> files_of(const QString& dir) {
    std::map<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out[QDir(dir).relativeFilePath(path)] = f.open(QIODevice::ReadOnly) ? f.readAll() : "?";
    }
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const char* PLAYER_ID = "0123456789abcdef0123456789abcdef";

// A player's folder: the identity, a save, operations waiting for the server, settings.
void fill_player_folder(const QString& user, const std::string& base_url) {
    ASSERT_TRUE(write_file(user + "/net.json",
                           QByteArray("{\"device_id\":\"") + PLAYER_ID + "\",\"base_url\":\"" +
                               QByteArray::fromStdString(base_url) + "\"}\n"));
    ASSERT_TRUE(write_file(user + "/island.json", "{\"version\":3,\"coins\":77}\n"));
    ASSERT_TRUE(write_file(user + "/pending_ops.json", "[{\"op\":\"collect\",\"id\":4}]\n"));
    ASSERT_TRUE(write_file(user + "/settings.json", "{\"lang\":\"tr\",\"text_large\":false}\n"));
    ASSERT_TRUE(write_file(user + "/tutorial.json", "{\"done\":true}\n"));
}

// Identities look like long runs of hexadecimal digits; none may reach the output.
void expect_no_identity(const GameRun& r) {
    const QRegularExpression hex("[0-9a-fA-F]{24,}");
    EXPECT_FALSE(hex.match(r.out).hasMatch()) << "an identity on the standard output";
    EXPECT_FALSE(hex.match(r.err).hasMatch()) << "an identity on the error output";
    EXPECT_FALSE(r.out.contains(PLAYER_ID) || r.err.contains(PLAYER_ID));
}

class HarnessProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<tavu::devtest::DevServer>();
        ASSERT_TRUE(server->ok());
        ASSERT_TRUE(user.isValid() && out.isValid());
        fill_player_folder(user.path(), server->base_url());
        before = files_of(user.path());
    }

    QString server_arg() const { return QString::fromStdString("--server=" + server->base_url()); }

    std::unique_ptr<tavu::devtest::DevServer> server;
    QTemporaryDir user, out;
    std::map<QString, QByteArray> before;
};

TEST_F(HarnessProgram, AMapRunLeavesThePlayersFilesAsTheyWereAndPrintsNoIdentity) {
    const QString shot = out.filePath("map.png");
    const GameRun r = run_game({"--scene=ExpeditionDemo", server_arg(), "--hud", "--mates=2",
                                "--chest", "--open=share", "--lang=en", "--shot=" + shot, "--at=1"},
                               user.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("demo: connected=true"));
    EXPECT_TRUE(r.out.contains("shot: " + shot + " (1280, 720) viewport (1280, 720)"));
    EXPECT_EQ(QImage(shot).size(), QSize(1280, 720));
    EXPECT_TRUE(files_of(user.path()) == before) << "the player's folder changed";
    expect_no_identity(r);
}

TEST_F(HarnessProgram, ARealSplashFromWhereTheRunStartsIsOfferedAndTaken) {
    // Every run starts on the pier, sand by the sea: the HUD offers the splash, and the server
    // takes it by the same rule. Its event is printed once, also where every event is.
    for (const QStringList& extra : {QStringList{}, QStringList{"--events"}}) {
        SCOPED_TRACE(extra.join(" ").toStdString());
        const QString shot = out.filePath("splash.png");
        const GameRun r =
            run_game(QStringList{"--scene=ExpeditionDemo", server_arg(), "--hud", "--lang=en",
                                 "--open=splash_real", "--shot=" + shot, "--at=3"} +
                         extra,
                     user.path());
        const std::string printed = r.out.toStdString();
        ASSERT_EQ(r.status, 0) << printed << r.err.toStdString();
        const QRegularExpressionMatch actions =
            QRegularExpression("^demo: actions (.*)$", QRegularExpression::MultilineOption)
                .match(r.out);
        ASSERT_TRUE(actions.hasMatch()) << printed;
        EXPECT_TRUE(actions.captured(1).contains("\"splash\"")) << printed;
        EXPECT_EQ(r.out.count(R"(demo: ev {"kind":"splash","from":)"), 1) << printed;
        EXPECT_FALSE(r.out.contains("demo: err")) << printed;
    }
}

TEST_F(HarnessProgram, AShotThatCannotBeWrittenFailsTheHudRun) {
    const QString shot = out.filePath("no/such/folder/hud.png");
    const GameRun r =
        run_game({"--scene=ExpHudDemo", server_arg(), "--open=bag", "--shot=" + shot, "--at=0.5"},
                 user.path());
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains("shot failed: " + shot)) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("shot: ")) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(shot));
    EXPECT_TRUE(files_of(user.path()) == before) << "the player's folder changed";
    expect_no_identity(r);
}

TEST_F(HarnessProgram, TheWalkOverAStepIsNeverCorrected) {
    const GameRun r = run_game({"--scene=ExpeditionDemo", server_arg(), "--stepwalk", "--frames=4",
                                "--shot=" + out.filePath("walk.png")},
                               user.path());
    const std::string text = r.out.toStdString() + r.err.toStdString();
    ASSERT_EQ(r.status, 0) << text;
    ASSERT_TRUE(r.out.contains("stepwalk: from ")) << text;
    if (r.out.contains("stepwalk: no step")) GTEST_SKIP() << "this server's island has no step";
    EXPECT_TRUE(r.out.contains("stepwalk: up leg corrections=0")) << text;
    EXPECT_TRUE(r.out.contains("stepwalk: down leg corrections=0")) << text;
    EXPECT_TRUE(r.out.contains("stepwalk: done")) << text;
    EXPECT_GT(r.out.count("walkframe up "), 0) << text;
    EXPECT_TRUE(QFile::exists(out.filePath("walk_up_00.png")));
    EXPECT_TRUE(QFile::exists(out.filePath("walk_down_00.png")));
    EXPECT_TRUE(files_of(user.path()) == before) << "the player's folder changed";
}

}  // namespace
