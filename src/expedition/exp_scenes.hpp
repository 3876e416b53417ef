#pragma once
// Registers the expedition's scenes and developer scenes with the scene tree; called once by
// the program before the engine starts.

#include <QString>
#include <QStringList>

namespace tavu {

void register_expedition_scenes();
// Whether the window of a run starting `scene` with `args` waits for the display's refresh;
// the timing runs of the harness don't.
bool expedition_scene_vsync(const QString& scene, const QStringList& args);

}  // namespace tavu
