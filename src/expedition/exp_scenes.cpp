#include "expedition/exp_scenes.hpp"

#include "engine/scene_tree.hpp"
#include "expedition/exp_end_demo.hpp"
#include "expedition/expedition.hpp"

namespace tavu {

void register_expedition_scenes() {
    // The map.
    SceneTree::register_scene(Expedition::SCENE, [] { return new Expedition(); });
    // The end of a run, for a look.
    ExpEndDemo::register_scene();
}

}  // namespace tavu
