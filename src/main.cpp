// The game: a window showing the engine's scene tree.
#include "engine/dev_scenes.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "main_scene.hpp"
#include "services/exp_client.hpp"
#include "services/files.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "services/platform.hpp"
#include "ui/hud.hpp"
#include "ui/hud_demo.hpp"
#include "ui/island_link.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit_demo.hpp"
#include "world/sprite_map.hpp"
#include "world/world_icons.hpp"
#include "world/world_scenes.hpp"

#include <QGuiApplication>

namespace {

// The world's sprites for the item icons of buildings and nodes.
class CatalogueSprites : public tavu::ItemSprites {
  public:
    QString building_sprite(const QString& kind) override {
        tavu::Building b;
        b.def = kind.toStdString();
        return QString::fromStdString(
            tavu::SpriteMap::pick(tavu::SpriteMap::building_visual(b, true, false, 0).ids));
    }
    QString node_sprite(const QString& kind) override {
        const tavu::ResourceNode n{kind.toStdString(), 0};
        return QString::fromStdString(
            tavu::SpriteMap::pick(tavu::SpriteMap::node_visual(n.k, 0, n, 0, 0).ids));
    }
    tavu::TextureRef sprite_texture(const QString& sprite_id) override {
        return tavu::SpriteMap::texture(sprite_id.toStdString());
    }
};

// The shared theme as every control's default; the interface's icon set and the world's sprite
// catalogue, each handed to the other floor.
void join_floors() {
    tavu::UiKit::theme();
    static CatalogueSprites sprites;
    tavu::ItemIcon::set_sprites(&sprites);
    tavu::WorldIcons::set_source(
        [](const QString& id, int) { return tavu::UiKit::any_texture(id); });
    tavu::IslandLink::plug_in();
}

}  // namespace

int main(int argc, char** argv) {
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    join_floors();
    tavu::Main::register_scene();
    tavu::Hud::register_scene();
    // Developer scenes, started with --scene=NAME: one registration call per floor.
    tavu::KitDemo::register_scene();
    tavu::HudDemo::register_scene();
    tavu::register_world_scenes();
    // The session's services, in the order they must exist: Net before the session, the
    // session (and the expedition client) before Platform, which hooks into them.
    tavu::SceneTree::declare_service("Locale", [] { return new tavu::Locale(); });
    tavu::SceneTree::declare_service("Net", [] { return new tavu::Net(); });
    tavu::SceneTree::declare_service("Game", [] { return new tavu::Game(); });
    tavu::SceneTree::declare_service("ExpClient", [] { return new tavu::ExpClient(); });
    tavu::SceneTree::declare_service("Platform", [] { return new tavu::Platform(); });
    tavu::Engine::Options opts;
    opts.main_scene = "scenes/Main";
#ifdef TAVU_EDITOR
    const std::optional<QString> scene =
        tavu::DevScenes::choose(tavu::Engine::user_args(), opts.main_scene);
    if (!scene) return 1;
    // Refused before any service starts, so nothing of the player's is touched.
    if (*scene == tavu::HudDemo::NAME && !tavu::HudDemo::check_options(tavu::Engine::user_args()))
        return 1;
    if (tavu::world_scene_refuses(*scene, tavu::Engine::user_args())) return 1;
    opts.main_scene = *scene;
    tavu::options::add_implied(tavu::DevScenes::implied_options(*scene));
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
    return engine.exec();
}
