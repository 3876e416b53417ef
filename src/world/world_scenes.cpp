#include "world/world_scenes.hpp"

#include "engine/dev_scenes.hpp"
#include "world/terrain_demo.hpp"

namespace tavu {

void register_world_scenes() {
    // The preview never writes the player's files and never goes online.
    DevScenes::add("TerrainDemo", [] { return new TerrainDemo(TerrainDemo::seed_option()); },
                   {"--no-save", "--offline"});
}

}  // namespace tavu
