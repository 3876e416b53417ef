/*
 * Builds comma-separated signature parts, reads the running game's clock, and puts scroll offsets
 * back after layout.
 */
#include "ui/panel_util.hpp"

#include "services/game.hpp"
#include "ui/kit/kit_util.hpp"

namespace tavu::panel {

QString counts(const std::vector<int64_t>& values) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(values.size()));
    for (int64_t v : values)
        parts << QString::number(v);
    // Zeros stay in, so positions hold: 4 and 0 give "4,0", and an empty list gives an empty
    // string.
    return parts.join(',');
}

int64_t now() {
    const Game* g = kit::game();
    return g ? g->now() : 0;
}

void restore_h_scroll(ScrollContainer* area, double offset) {
    if (!area) return;
    area->call_after_layout([area, offset] { area->set_h_scroll(offset); });
}

void restore_v_scroll(ScrollContainer* area, double offset) {
    if (!area) return;
    area->call_after_layout([area, offset] { area->set_v_scroll(offset); });
}

}  // namespace tavu::panel
