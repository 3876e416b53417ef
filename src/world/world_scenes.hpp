#pragma once
// The world's developer scenes, registered by name for `--scene=NAME`.

namespace tavu {

void register_world_scenes();

}  // namespace tavu
