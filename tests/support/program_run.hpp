#pragma once

// Runs the game program in a user folder of its own, on the real window platform (or with no
// display at all), and keeps what it printed and how it ended (-1 when it crashed or had to be
// killed).

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tavu::test {

struct GameRun {
    int status = -1;
    QString out, err;
};

enum class Display { Real, None };

inline GameRun run_game(const QStringList& args, const QString& user_dir, int timeout_ms = 60000,
                        Display display = Display::Real) {
    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_USER_DIR", user_dir);
    // The game's own packaged files, whatever an earlier test pointed the process at.
    env.remove("TAVU_RES_DIR");
    env.remove("QT_QPA_PLATFORM");
    if (display == Display::None) env.remove("DISPLAY");
    game.setProcessEnvironment(env);
    // Anything written next to the program lands in the test's folder, never in the checkout;
    // a user folder the run must not make is not made for it: the program runs beside it.
    game.setWorkingDirectory(QDir(user_dir).exists() ? user_dir
                                                     : QFileInfo(user_dir).absolutePath());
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

}  // namespace tavu::test
