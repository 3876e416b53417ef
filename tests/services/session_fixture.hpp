#pragma once
// A scene tree holding the session services, in a folder of its own, driven frame by frame.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/files.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/user_prefs.hpp"

namespace tavu::test {

class SessionTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    std::unique_ptr<SceneTree> tree;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        UserPrefs::reset();
    }

    void TearDown() override {
        tree.reset();
        options::clear_override();
        Game::system_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    }

    QString user_file(const QString& name) const { return dir.path() + "/" + name; }

    void write_user_file(const QString& name, const QByteArray& bytes) const {
        QFile f(user_file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray read_user_file(const QString& name) const {
        QFile f(user_file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A user file that exists but cannot be read: a link to itself.
    void make_unreadable(const QString& name) const {
        QFile::remove(user_file(name));
        ASSERT_TRUE(QFile::link(name, user_file(name)));
    }
    bool is_still_unreadable(const QString& name) const {
        return QFileInfo(user_file(name)).isSymLink();
    }

    // Starts the services with these options, as the game does at start-up.
    void start(const QStringList& args, bool with_game = true) {
        options::override_for_tests(args);
        tree = std::make_unique<SceneTree>();
        tree->add_service("Locale", new Locale());
        tree->add_service("Net", new Net());
        if (with_game) tree->add_service("Game", new Game());
    }

    Net* net() const { return tree->service_as<Net>("Net"); }
    Game* game() const { return tree->service_as<Game>("Game"); }

    // One frame of `delta` seconds, with the network's events handled.
    void frame(double delta = 0.05) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tree->frame(delta);
    }

    // Frames until `done` holds, at most `seconds` of wall time.
    bool run_until(const std::function<bool()>& done, double seconds = 15.0, double delta = 0.05) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (static_cast<double>(t.elapsed()) > seconds * 1000) return false;
            frame(delta);
        }
        return true;
    }
};

}  // namespace tavu::test
