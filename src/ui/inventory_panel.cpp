#include "ui/inventory_panel.hpp"

#include "core/build.hpp"
#include "services/game.hpp"
#include "ui/home_util.hpp"

namespace tavu {

InventoryPanel::InventoryPanel() : StandInPanel("InventoryPanel", "ui.inventory") {}

void InventoryPanel::set_tab(const QString& tab) {
    if (tab == _tab) return;
    _tab = tab;
    _sel.clear();
    refresh();
}

bool InventoryPanel::has_stall() {
    const Game* g = home::game();
    if (!g || !g->island) return false;
    const int64_t now = g->now();
    for (const Building* b : g->island->buildings_of("market_stall")) {
        if (Build::is_complete(*b, now)) return true;
    }
    return false;
}

}  // namespace tavu
