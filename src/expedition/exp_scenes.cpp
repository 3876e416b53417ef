#include "expedition/exp_scenes.hpp"

#include "engine/scene_tree.hpp"
#include "expedition/exp_end_demo.hpp"

namespace tavu {

void register_expedition_scenes() {
    ExpEndDemo::register_scene();
}

}  // namespace tavu
