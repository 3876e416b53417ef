#pragma once
// The session services on a headless tree, offline on a small seeded island that is never
// saved, with the expedition client and the English catalogue: what the HUD's and the
// lobby's tests stand on. The frame clock is the test's.

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/user_prefs.hpp"

namespace tavu::exptest {

class ServicesTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    TestDevice device;
    std::unique_ptr<Engine> engine;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        UserPrefs::reset();
        Haptics::enabled = false;
        Device::set_backend(&device);
    }

    void TearDown() override {
        engine.reset();
        Device::set_backend(nullptr);
        options::clear_override();
        Game::system_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
        Haptics::enabled = true;
        UserPrefs::reset();
    }

    // Locale, Net, Game and the expedition client, which switches no scenes; `server` is the
    // address the client talks to, none for a client that is handed its messages.
    void add_services(const std::string& server = {}) {
        QStringList args{"--no-save", "--offline", "--seed=7", "--no-update-check"};
        if (!server.empty()) args << QString::fromStdString("--server=" + server);
        options::override_for_tests(args);
        engine = std::make_unique<Engine>(Engine::Options{});
        tree().add_service("Locale", new Locale());
        Locale::set_catalogue_dir(QString(TAVU_SOURCE_DIR) + "/data/i18n");
        Locale::set_language("en");
        tree().add_service("Net", new Net());
        tree().add_service("Game", new Game());
        tree().add_service("ExpClient", new ExpClient());
        exp()->_switch_scenes = false;
    }

    // The icons, read once the services are in; then the first frame, after which the island
    // stands still: its ticks are no part of these tests.
    void finish_start() {
        UiKit::reload_icons();
        ItemIcon::reload();
        frame();
        game()->set_process(false);
    }

    SceneTree& tree() { return engine->tree(); }
    ExpClient* exp() { return tree().service_as<ExpClient>("ExpClient"); }
    Net* net() { return tree().service_as<Net>("Net"); }
    Game* game() { return tree().service_as<Game>("Game"); }

    void frame(double dt = 1.0 / 60) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tree().frame(dt);
    }
    void run(double seconds, double dt = 1.0 / 60) {
        for (double t = 0; t < seconds - 1e-9; t += dt)
            frame(dt);
    }
};

}  // namespace tavu::exptest
