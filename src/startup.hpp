#pragma once
// What the program does before its engine starts, apart from the program so that a test can
// start the game the same way: the floors joined (theme, icon sources, the island view as the
// HUD's world) and the session's services declared in the order they must exist.

#include <QString>
#include <QStringList>

namespace tavu {

class Startup {
  public:
    static void join_floors();
    static void declare_services();
    // The options a run of `scene` implies besides the command line's; `main_scene` is the
    // scene the game would start without "--scene=". A developer scene plays on the local
    // development server unless "--server=" names another.
    static QStringList implied_options(const QString& scene, const QString& main_scene,
                                       const QStringList& args);
};

}  // namespace tavu
