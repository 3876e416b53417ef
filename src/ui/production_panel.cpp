#include "ui/production_panel.hpp"

#include "services/game.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

ProductionPanel::ProductionPanel() : StandInPanel("ProductionPanel", {}) {}

void ProductionPanel::show_building(int64_t u) {
    uid = u;
    open();
}

QString ProductionPanel::_title() {
    const Game* g = home::game();
    const Building* b = g && g->island ? g->island->building(uid) : nullptr;
    return b ? UiText::name_of(home::q(b->def)) : QString();
}

QString ProductionPanel::_signature() {
    const Game* g = home::game();
    if (!g || !g->island || !g->island->building(uid)) return GONE;
    return QString::number(uid);
}

}  // namespace tavu
