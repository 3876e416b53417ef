#include "world/world_scenes.hpp"

#include "engine/scene_tree.hpp"
#include "world/terrain_demo.hpp"

namespace tavu {

void register_world_scenes() {
    SceneTree::register_scene("TerrainDemo",
                              [] { return new TerrainDemo(TerrainDemo::seed_option()); });
}

QStringList implied_options(const QString& scene) {
    if (scene == "TerrainDemo") return {"--no-save", "--offline"};
    return {};
}

}  // namespace tavu
