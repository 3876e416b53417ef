#pragma once

// Runs the game program in a user folder of its own, on the real window platform, and keeps what
// it printed and how it ended (-1 when it crashed or had to be killed).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tavu::exptest {

struct GameRun {
    int status = -1;
    QString out, err;
};

inline GameRun run_game(const QStringList& args, const QString& user_dir, int timeout_ms = 60000) {
    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_USER_DIR", user_dir);
    // The game's own packaged files, whatever an earlier test pointed the process at.
    env.remove("TAVU_RES_DIR");
    env.remove("QT_QPA_PLATFORM");
    game.setProcessEnvironment(env);
    // Anything written next to the program lands in the test's folder, never in the checkout.
    game.setWorkingDirectory(user_dir);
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

}  // namespace tavu::exptest
