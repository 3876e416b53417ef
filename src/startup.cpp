#include "startup.hpp"

#include "engine/dev_scenes.hpp"
#include "engine/scene_tree.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/platform.hpp"
#include "ui/island_link.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/ui_kit.hpp"
#include "world/sprite_map.hpp"
#include "world/world_icons.hpp"

namespace tavu {

namespace {

// The world's sprites for the item icons of buildings and nodes.
class CatalogueSprites : public ItemSprites {
  public:
    QString building_sprite(const QString& kind) override {
        Building b;
        b.def = kind.toStdString();
        return QString::fromStdString(
            SpriteMap::pick(SpriteMap::building_visual(b, true, false, 0).ids));
    }
    QString node_sprite(const QString& kind) override {
        const ResourceNode n{kind.toStdString(), 0};
        return QString::fromStdString(SpriteMap::pick(SpriteMap::node_visual(n.k, 0, n, 0, 0).ids));
    }
    TextureRef sprite_texture(const QString& sprite_id) override {
        return SpriteMap::texture(sprite_id.toStdString());
    }
};

}  // namespace

// The shared theme as every control's default; the interface's icon set and the world's sprite
// catalogue, each handed to the other floor.
void Startup::join_floors() {
    UiKit::theme();
    static CatalogueSprites sprites;
    ItemIcon::set_sprites(&sprites);
    WorldIcons::set_source([](const QString& id, int) { return UiKit::any_texture(id); });
    IslandLink::plug_in();
}

// Net before the session, the session (and the expedition client) before Platform, which
// hooks into them.
void Startup::declare_services() {
    SceneTree::declare_service("Locale", [] { return new Locale(); });
    SceneTree::declare_service("Net", [] { return new Net(); });
    SceneTree::declare_service("Game", [] { return new Game(); });
    SceneTree::declare_service("ExpClient", [] { return new ExpClient(); });
    SceneTree::declare_service("Platform", [] { return new Platform(); });
}

QStringList Startup::implied_options(const QString& scene, const QString& main_scene,
                                     const QStringList& args) {
    QStringList out = DevScenes::implied_options(scene);
    if (scene != main_scene) out += Net::dev_scene_options(args);
    return out;
}

}  // namespace tavu
