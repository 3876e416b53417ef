#include "expedition/exp_scenes.hpp"

#include "engine/scene_tree.hpp"

namespace tavu {

void register_expedition_scenes() {
}

}  // namespace tavu
