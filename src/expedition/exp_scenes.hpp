#pragma once
// Registers the expedition's scenes and developer scenes with the scene tree; called once by
// the program before the engine starts.

namespace tavu {

void register_expedition_scenes();

}  // namespace tavu
