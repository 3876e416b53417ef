#pragma once
// The world's developer scenes, registered by name for the scene selector.

#include <QStringList>

namespace tavu {

void register_world_scenes();
// Options a scene implies, added before the services start: the terrain preview never saves
// and never goes online.
QStringList implied_options(const QString& scene);

}  // namespace tavu
