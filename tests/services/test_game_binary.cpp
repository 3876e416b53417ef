// The game program itself starts a session, offline and against the development server.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "support/devserver_harness.hpp"

namespace {

// Starts `tavu` with its own data folder and no display; stops it when done.
class GameProcess {
  public:
    QTemporaryDir dir;
    QProcess process;

    explicit GameProcess(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVU_USER_DIR", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(TAVU_GAME, args);
    }
    ~GameProcess() {
        process.kill();
        process.waitForFinished(5000);
    }

    static bool wait_for(const std::function<bool()>& done, int ms = 15000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QThread::msleep(50);
        }
        return true;
    }
};

}  // namespace

TEST(GameProgram, StartsOfflineOnTheLocalSave) {
    GameProcess game({"--offline"});
    ASSERT_TRUE(game.process.waitForStarted(5000));
    EXPECT_TRUE(
        GameProcess::wait_for([&] { return QFile::exists(game.dir.path() + "/island.json"); }));
    EXPECT_EQ(game.process.state(), QProcess::Running);
}

TEST(GameProgram, StartsOnlineAgainstTheDevelopmentServer) {
    tavu::devtest::DevServer server;
    ASSERT_TRUE(server.ok());
    GameProcess game(
        {QString::fromStdString("--server=" + server.base_url()), "--no-update-check"});
    ASSERT_TRUE(game.process.waitForStarted(5000));
    EXPECT_TRUE(GameProcess::wait_for([&] {
        for (const tavu::Json& r : server.request_log("/v1/island")) {
            if (r.value("status", 0) == 200) return true;
        }
        return false;
    }));
    EXPECT_EQ(game.process.state(), QProcess::Running);
    // Online, the island lives on the server: nothing is saved locally.
    EXPECT_FALSE(QFile::exists(game.dir.path() + "/island.json"));
}
