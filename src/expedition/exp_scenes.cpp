#include "expedition/exp_scenes.hpp"

#include "engine/scene_tree.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_demo.hpp"

namespace tavu {

void register_expedition_scenes() {
    ExpHud::register_scene();
    ExpHudDemo::register_scene();
}

}  // namespace tavu
