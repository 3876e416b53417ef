#pragma once
// The world's scenes: the island view's scene root, and the developer scenes registered by name
// for `--scene=NAME`.

#include <QString>
#include <QStringList>

namespace tavu {

void register_world_scenes();
// True, with the reason on the error output, when a world harness may not start with these
// options (the island harnesses require "--no-save"): the program then stops before the
// session starts.
bool world_scene_refuses(const QString& scene, const QStringList& args);

}  // namespace tavu
