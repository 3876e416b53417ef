// The screens' benchmarks stand on the session services of a game that is offline, in a user
// folder of its own that it never writes, with the English catalogue.
#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "services/platform.hpp"

namespace tavu::bench {

struct Session {
    QTemporaryDir dir;
    std::unique_ptr<Engine> engine;

    // The folder and the options only; nothing runs until `start`, so that a benchmark can
    // time the start alone.
    explicit Session(const QStringList& options) {
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        options::override_for_tests(options);
    }

    // The engine, then the services in the game's order; the expedition client switches no
    // scenes.
    void start(bool with_platform = false) {
        engine = std::make_unique<Engine>(Engine::Options{});
        SceneTree& t = tree();
        t.add_service("Locale", new Locale());
        Locale::set_catalogue_dir(QString(TAVU_SOURCE_DIR) + "/data/i18n");
        Locale::set_language("en");
        t.add_service("Net", new Net());
        t.add_service("Game", new Game());
        auto* exp = new ExpClient();
        exp->_switch_scenes = false;
        t.add_service("ExpClient", exp);
        if (with_platform) t.add_service("Platform", new Platform());
    }

    SceneTree& tree() { return engine->tree(); }
    Game* game() { return tree().service_as<Game>("Game"); }
    ExpClient* exp_client() { return tree().service_as<ExpClient>("ExpClient"); }
};

}  // namespace tavu::bench
