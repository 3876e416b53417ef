#include "expedition/exp_scenes.hpp"

#include "engine/scene_tree.hpp"
#include "engine/dev_scenes.hpp"
#include "expedition/exp_end_demo.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_demo.hpp"
#include "expedition/exp_lobby_road.hpp"
#include "expedition/expedition.hpp"
#include "expedition/expedition_demo.hpp"

namespace tavu {

void register_expedition_scenes() {
    // The map.
    SceneTree::register_scene(Expedition::SCENE, [] { return new Expedition(); });
    // The HUD, which the map's scene root takes in when it finds it.
    ExpHud::register_scene();
    // Developer scenes. The harnesses play under a fresh identity and never save.
    DevScenes::add(ExpeditionDemo::NAME, [] { return new ExpeditionDemo(); }, {"--no-save"});
    ExpHudDemo::register_scene();
    // The end of a run, for a look.
    ExpEndDemo::register_scene();
    // The lobby's road through the real game, for the program tests.
    ExpLobbyRoad::register_scene();
}

bool expedition_scene_vsync(const QString& scene, const QStringList& args) {
    return scene != ExpeditionDemo::NAME || ExpeditionDemo::wants_vsync(args);
}

}  // namespace tavu
