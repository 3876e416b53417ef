#include "world/world_scenes.hpp"

#include "engine/dev_scenes.hpp"
#include "world/island_view.hpp"
#include "world/island_view_demo.hpp"
#include "world/terrain_demo.hpp"
#include "world/vegetation_demo.hpp"

namespace tavu {

void register_world_scenes() {
    SceneTree::register_scene("scenes/world/IslandView", [] { return new IslandView(); });
    // The preview never writes the player's files and never goes online.
    DevScenes::add("TerrainDemo", [] { return new TerrainDemo(TerrainDemo::seed_option()); },
                   {"--no-save", "--offline"});
    // These two run with the services as the game starts them, and refuse to run without
    // "--no-save" rather than imply it: the player's island is never theirs to change.
    DevScenes::add(IslandViewDemo::NAME, [] { return new IslandViewDemo(); });
    DevScenes::add(VegetationDemo::NAME, [] { return new VegetationDemo(); });
}

bool world_scene_refuses(const QString& scene, const QStringList& args) {
    if (scene != IslandViewDemo::NAME && scene != VegetationDemo::NAME) return false;
    return IslandViewDemo::refuses(scene, args);
}

}  // namespace tavu
