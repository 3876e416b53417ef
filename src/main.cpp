// The game: a window showing the engine's scene tree.
#include "engine/dev_scenes.hpp"
#include "engine/engine.hpp"
#include "engine/missing_assets.hpp"
#include "engine/scene_tree.hpp"
#include "expedition/exp_scenes.hpp"
#include "help_text.hpp"
#include "main_scene.hpp"
#include "services/files.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "startup.hpp"
#include "ui/hud.hpp"
#include "ui/hud_demo.hpp"
#include "ui/kit_demo.hpp"
#include "visit/visit_scene.hpp"
#include "world/world_scenes.hpp"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Before the window system and the user folder: the help needs neither.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (tavu::HelpText::asked(args)) {
        std::fputs(qUtf8Printable(tavu::HelpText::text()), stdout);
        return 0;
    }
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    tavu::Startup::join_floors();
    tavu::Main::register_scene();
    tavu::Hud::register_scene();
    tavu::VisitScene::register_scene();
    tavu::register_expedition_scenes();
    // Developer scenes, started with --scene=NAME: one registration call per floor.
    tavu::KitDemo::register_scene();
    tavu::HudDemo::register_scene();
    tavu::register_world_scenes();
    tavu::Startup::declare_services();
    tavu::Engine::Options opts;
    opts.main_scene = "scenes/Main";
    // "--visit=ID" starts on that player's island; the scene reads the id itself.
    for (const QString& a : tavu::Engine::user_args()) {
        if (a.startsWith("--visit=")) opts.main_scene = tavu::VisitScene::SCENE;
    }
#ifdef TAVU_EDITOR
    const std::optional<QString> scene =
        tavu::DevScenes::choose(tavu::Engine::user_args(), opts.main_scene);
    if (!scene) return 1;
    // Refused before any service starts, so nothing of the player's is touched.
    if (*scene == tavu::HudDemo::NAME && !tavu::HudDemo::check_options(tavu::Engine::user_args()))
        return 1;
    if (tavu::world_scene_refuses(*scene, tavu::Engine::user_args())) return 1;
    tavu::options::add_implied(
        tavu::Startup::implied_options(*scene, opts.main_scene, tavu::Engine::user_args()));
    opts.main_scene = *scene;
    opts.vsync = tavu::expedition_scene_vsync(*scene, tavu::Engine::user_args());
#endif
    // A game that writes the user folder holds its lock for the whole run: a second game on it
    // would mix its writes into the first one's files. A run that saves nothing
    // ("--no-save", given or implied by a developer scene) needs none.
    if (!tavu::options::user_args().contains("--no-save")) {
        const tavu::files::LockResult lock = tavu::files::lock_user_dir();
        if (lock == tavu::files::LockResult::Busy) {
            qCritical("Tavu is already running with the user folder %s",
                      qUtf8Printable(tavu::files::user_dir()));
            return 1;
        }
        if (lock == tavu::files::LockResult::Failed) {
            qCritical("Tavu cannot lock the user folder %s; nothing will be saved",
                      qUtf8Printable(tavu::files::user_dir()));
        }
    }
    tavu::Engine engine(opts);
    engine.start();
    const int status = engine.exec();
#ifdef TAVU_EDITOR
    // For screenshot runs: what the screens showed in place of a text or a picture.
    if (tavu::Engine::user_args().contains("--report-missing"))
        tavu::MissingAssets::print_report(stdout);
#endif
    return status;
}
