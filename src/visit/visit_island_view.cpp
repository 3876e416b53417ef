#include "visit/visit_island_view.hpp"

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
        _follow_unlocks_and_tide();
    }
    _sync_objects();
}

}  // namespace tavu
