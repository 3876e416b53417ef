#include "ui/dock_panel.hpp"

#include "services/game.hpp"
#include "ui/home_util.hpp"

namespace tavu {

DockPanel::DockPanel() : StandInPanel("DockPanel", "dock.title") {}

QString DockPanel::_signature() {
    const Game* g = home::game();
    if (!g || !g->island || g->island->dock.empty()) return GONE;
    return QString::number(qsizetype(g->island->dock.size()));
}

}  // namespace tavu
