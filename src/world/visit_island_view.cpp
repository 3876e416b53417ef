#include "world/visit_island_view.hpp"

#include "core/tide.hpp"

namespace tavu {

VisitIslandView::VisitIslandView(const QString& name) : IslandView(name) {}

void VisitIslandView::show_state(std::shared_ptr<IslandState> state) {
    visit_state = std::move(state);
    _on_state_changed();
}

// Also runs on every tick of the player's own session, so the visited island's crops ripen,
// nodes regrow and tides turn on screen.
void VisitIslandView::_on_state_changed() {
    if (!visit_state) return;
    if (visit_state != _island) {
        _island = visit_state;
        _clear_entries();
        _rebuild_terrain();
        // Every load is a new state: the avatar starts afresh on it.
        _spawn_player();
    } else {
        if (unlock_signature(*_island) != _unlock_sig) {
            _rebuild_terrain();
            _clear_entries();
        }
        const Defs* defs = _defs();
        const bool tide = defs && Tide::is_active(*_island, *defs, _now());
        if (tide != _tide_active) {
            _tide_active = tide;
            _update_tide_tiles();
        }
    }
    _sync_objects();
}

}  // namespace tavu
